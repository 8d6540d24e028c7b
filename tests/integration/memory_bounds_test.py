"""Inputs whose size would decide the memory used, run under an address-space
limit: the answers stay what the program says of a bad input, and nothing aborts."""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from orvan_harness import (BUILD_DIR, TARGET_WINDOWS, Profile, ReleaseService,
                           die_with_parent, invoke_command, invoke_environment, make_demo_root)

NOT_JSON = "kestrin sent something that is not JSON"
MIB = 1024 * 1024


def sanitized_build():
    """Sanitizers reserve far more address space than any limit here allows."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            return "-fsanitize" in f.read()
    except OSError:
        return False


def limited(command, limit_bytes):
    return ["prlimit", "--as=%d" % limit_bytes, "--", *command]


def run_limited(limit_bytes, chunks, env):
    """orvan-invoke under an address-space limit, its input written piece by
    piece from `chunks` (an iterable of bytes); the exit status, the reply
    lines and standard error."""
    with tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(limited(invoke_command(), limit_bytes), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=errors, env=env,
                                   preexec_fn=die_with_parent)

        def feed():
            try:
                for chunk in chunks:
                    process.stdin.write(chunk)
                process.stdin.close()
            except BrokenPipeError:
                pass

        writer = threading.Thread(target=feed)
        writer.start()
        out = process.stdout.read()
        writer.join()
        process.stdout.close()
        process.wait(timeout=60)
        errors.seek(0)
        err = errors.read().decode("utf-8", "replace")
    return process.returncode, [json.loads(line) for line in out.decode("utf-8").splitlines()], err


def repeated(piece, total):
    """`total` bytes of `piece` repeated, in pieces of about a mebibyte."""
    block = piece * max(1, MIB // len(piece))
    sent = 0
    while sent + len(block) <= total:
        yield block
        sent += len(block)
    yield piece * ((total - sent) // len(piece))


@unittest.skipIf(TARGET_WINDOWS, "address-space limits are Linux's")
@unittest.skipIf(sanitized_build(), "the sanitizers need more address space than the limits give")
class UnderAnAddressSpaceLimit(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.env = invoke_environment(self.profile.environment())

    def tearDown(self):
        self.profile.cleanup()

    def test_a_line_longer_than_memory_is_answered_and_the_next_one_read(self):
        line = repeated(b"x", 600 * MIB)
        code, replies, err = run_limited(1024 * MIB, [*line, b"\napp_version\n"], self.env)
        self.assertEqual(code, 0, err)
        self.assertEqual(replies, [{"error": "the line is longer than 1048576 bytes"},
                                   {"ok": "0.1.0"}])

    def test_a_large_shell_manifest_is_not_json_and_the_other_apps_are_checked(self):
        # A body of tiny values once cost some thirty times its size as a tree.
        bodies = {
            "empty objects, just under 64 MiB": b"[" + b"{}," * (64 * MIB // 3 - 2) + b"{}]",
            "empty arrays, just under 64 MiB": b"[" + b"[]," * (64 * MIB // 3 - 2) + b"[]]",
            "empty objects, just under 4 MiB": b"[" + b"{}," * (4 * MIB // 3 - 2) + b"{}]",
            "one long string": b'{"schema":"' + b"a" * (60 * MIB) + b'"}',
        }
        root = tempfile.mkdtemp(prefix="orvan-releases-")
        self.addCleanup(shutil.rmtree, root, True)
        make_demo_root(root)
        manifest = os.path.join(root, "downloads", "orvan-shell", "release.json")
        for shape, body in bodies.items():
            with self.subTest(shape), ReleaseService(root):
                with open(manifest, "wb") as f:
                    f.write(body)
                code, replies, err = run_limited(1200 * MIB, [b"update_check\n"], self.env)
                self.assertEqual(code, 0, err)
                apps = replies[0]["ok"]["apps"]
                self.assertEqual(apps[0]["why"], NOT_JSON)
                self.assertTrue(apps[1]["available"], apps[1])
                self.assertTrue(apps[2]["available"], apps[2])

    def test_a_large_profile_keeps_the_browser_entry(self):
        self.profile.install_browser("1.4.0")
        self.profile.install_node('CLIENT_VERSION = "2.1.0"')
        registry = os.path.join(self.profile.folder, "NTUSER.reg")
        with open(registry, "ab") as f:
            # Odd lines, then deep keys, each path new, to some 60 MiB.
            f.write(b"stray text\r\n[HKEY_CURRENT_USER\\Unclosed\r\n\"A\"=\"\xff\"\r\n")
            levels = "\\".join("k" for _ in range(500))
            line = 0
            while f.tell() < 60 * MIB:
                f.write(("[HKEY_CURRENT_USER\\Flood%d\\%s]\r\n" % (line, levels)).encode())
                line += 1
        script = os.path.join(self.profile.folder, "OrvanNessikNode", "orvan_nessik_node.py")
        with open(script, "a", encoding="utf-8") as f:
            f.write(("# bundled\n" * (MIB // 2)))  # a 5 MiB script, its version on line 2
        code, replies, err = run_limited(1024 * MIB, [b"apps_status\n"], self.env)
        self.assertEqual(code, 0, err)
        browser, node = replies[0]["ok"][1:]
        self.assertEqual((browser["installed"], browser["version"]), (True, "1.4.0"))
        self.assertEqual((node["installed"], node["version"]), (True, "2.1.0"))


if __name__ == "__main__":
    unittest.main()
