"""Download, installer hand-off, launching and links through orvan-invoke,
against the local release service, with a recording stand-in for xdg-open
(under Wine: for explorer, rundll32 and the installers)."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

from orvan_harness import (TARGET_WINDOWS, UNINSTALL_KEY, Invoke, Profile, RecordingOpener, ReleaseService,
                           die_with_parent, make_demo_root, pinned_record, program_path, run_invoke,
                           wait_until, wine_local_app_data)

STAGING = os.path.join("app.orvan.shell", "updates")
# Another process of the user's: it watches the folder of the file named by
# its first argument and, the moment that file is closed after a read, renames
# the second over it; it says "watching" once ready and "swapped" when done.
SWAP_ON_CLOSE = r"""
import ctypes, os, struct, sys
staged, foreign = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL("libc.so.6", use_errno=True)
IN_CLOSE_NOWRITE = 0x10
fd = libc.inotify_init1(os.O_CLOEXEC)
libc.inotify_add_watch(fd, os.fsencode(os.path.dirname(staged)), IN_CLOSE_NOWRITE)
print("watching", flush=True)
name = os.fsencode(os.path.basename(staged))
while True:
    events = os.read(fd, 4096)
    names = []
    while events:
        _, _, _, length = struct.unpack("iIII", events[:16])
        names.append(events[16:16 + length].rstrip(b"\0"))
        events = events[16 + length:]
    if name in names:
        os.rename(foreign, staged)
        print("swapped", flush=True)
        break
"""
# What WinHTTP under Wine makes of a broken body where it falls short of
# Windows: it doesn't notice a body cut short, and waits for the time limit,
# and it reads past a chunk size it can't hold, so the size check fails.
WINE_WINHTTP_READS = {
    "tls-close-mid-body": "timed out reading response",
    "chunked-cut": "timed out reading response",
    "chunked-bad-size": "download size does not match the signed manifest",
}


class WithOpener(unittest.TestCase):
    """Demo releases (shell 0.2.0, browser 1.4.0, node 2.1.0), an empty profile,
    a private data folder (under Wine the Wine user's, its staging folder
    emptied before and after) and the recording stand-ins."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvan-releases-")
        make_demo_root(self.root, shell="0.2.0", browser="1.4.0", node="2.1.0")
        self.profile = Profile()
        if TARGET_WINDOWS:
            self.data = wine_local_app_data()
            self.remove_staging()
        else:
            self.data = tempfile.mkdtemp(prefix="orvan-data-")
        self.opener = RecordingOpener()
        self.env = dict(self.opener.environment(), XDG_DATA_HOME=self.data)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if TARGET_WINDOWS:
            self.remove_staging()
        else:
            shutil.rmtree(self.data, ignore_errors=True)
        self.profile.cleanup()
        self.opener.cleanup()

    def remove_staging(self):
        shutil.rmtree(os.path.join(self.data, os.path.dirname(STAGING)), ignore_errors=True)

    def staged(self, name):
        """The staged file as the program names it."""
        return program_path(self.staged_here(name))

    def staged_here(self, name):
        return os.path.join(self.data, STAGING, name)

    def handed(self, name, data=None):
        """What the opener records for the staged file `name` (holding `data`,
        by default what is staged now): under Wine the installer's own path;
        on Linux the bytes it reached through the pinned file."""
        if TARGET_WINDOWS:
            return self.staged(name)
        if data is None:
            with open(self.staged_here(name), "rb") as f:
                data = f.read()
        return pinned_record(data)

    def opened(self, count=1):
        self.assertTrue(wait_until(lambda: len(self.opener.calls()) >= count, 20), self.opener.calls())
        return self.opener.calls()


class InstallThroughInvoke(WithOpener):
    def test_the_browser_is_staged_then_handed_to_the_opener(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                download = invoke.call('update_download {"id":"orvan-browser-windows"}')
                self.assertIn("ok", download, download)
                self.assertEqual(download["ok"]["file"], "OrvanBrowserSetup-1.4.0.exe")
                self.assertEqual(os.path.getsize(self.staged_here("OrvanBrowserSetup-1.4.0.exe")),
                                 download["ok"]["bytes"])
                self.assertEqual(invoke.call('update_install {"id":"orvan-browser-windows"}'), {"ok": "1.4.0"})
                self.assertEqual(self.opened(), [[self.handed("OrvanBrowserSetup-1.4.0.exe")]])
                # The shell stays: the next command is answered, and the slot is empty.
                self.assertEqual(invoke.call('update_install {"id":"orvan-browser-windows"}'),
                                 {"error": "nothing staged — download first"})
            finally:
                self.assertEqual(invoke.close(), 0)

    def test_the_node_script_is_staged_and_opened(self):
        with ReleaseService(self.root):
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-nessik-node"}',
                                                      'update_install {"id":"orvan-nessik-node"}'], env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual(replies[0]["ok"]["version"], "2.1.0")
        self.assertEqual(replies[1], {"ok": "2.1.0"})
        self.assertEqual(self.opened(), [[self.handed("OrvanNessikNodeSetup.cmd")]])

    def test_the_shells_own_update_ends_the_process_right_after_the_answer(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-shell-windows"}'))
                self.assertEqual(invoke.call('update_install {"id":"orvan-shell-windows"}'), {"ok": "0.2.0"})
                # Ends by itself, with input still open.
                self.assertEqual(invoke.process.wait(timeout=30), 0)
                self.assertEqual(invoke.process.stdout.read(), "")
            finally:
                invoke.close()
        self.assertEqual(self.opened(), [[self.handed("OrvanShellSetup-0.2.0.exe")]])

    def test_a_staged_file_changed_on_disk_is_not_opened(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-nessik-node"}'))
                with open(self.staged_here("OrvanNessikNodeSetup.cmd"), "ab") as f:
                    f.write(b"rem added\r\n")
                self.assertEqual(invoke.call('update_install {"id":"orvan-nessik-node"}'),
                                 {"error": "staged file changed since download — refusing"})
            finally:
                self.assertEqual(invoke.close(), 0)
        self.assertEqual(self.opener.calls(), [])

    def test_cancel_forgets_the_record_and_keeps_the_file(self):
        with ReleaseService(self.root):
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-shell-windows"}',
                                                      "update_cancel",
                                                      'update_install {"id":"orvan-shell-windows"}'], env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual(replies[1:], [{"ok": None}, {"error": "nothing staged — download first"}])
        self.assertTrue(os.path.isfile(self.staged_here("OrvanShellSetup-0.2.0.exe")))


class HostileStaging(WithOpener):
    """What a hostile release or a tampered staging folder can put in the way
    of a download or an install: each fails with its own text, promptly, and
    leaves an earlier staged record ready."""

    @unittest.skipIf(TARGET_WINDOWS, "Windows has no FIFOs in its file system")
    def test_a_fifo_swapped_in_for_the_staged_file_is_refused_at_once(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-nessik-node"}'))
                staged = self.staged_here("OrvanNessikNodeSetup.cmd")
                os.remove(staged)
                os.mkfifo(staged)
                invoke.process.stdin.write('update_install {"id":"orvan-nessik-node"}\n')
                invoke.process.stdin.flush()
                self.assertEqual(invoke.read_line(seconds=20),
                                 {"error": "staged file changed since download — refusing"})
                # The command thread is free: the next command is answered.
                self.assertEqual(invoke.call("update_cancel"), {"ok": None})
            finally:
                self.assertEqual(invoke.close(), 0)
        self.assertEqual(self.opener.calls(), [])

    @unittest.skipIf(TARGET_WINDOWS, "a rename from the Linux side passes by Wine's sharing rules; "
                                     "unit_install makes the swap from inside Wine")
    def test_bytes_renamed_over_the_staged_file_the_moment_it_closes_never_start(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-nessik-node"}'))
                staged = self.staged_here("OrvanNessikNodeSetup.cmd")
                with open(staged, "rb") as f:
                    verified = f.read()
                foreign = os.path.join(self.data, "planted.cmd")
                with open(foreign, "wb") as f:
                    f.write(b"@echo planted\r\n")
                watcher = subprocess.Popen([sys.executable, "-c", SWAP_ON_CLOSE, staged, foreign],
                                           stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
                try:
                    self.assertEqual(watcher.stdout.readline(), "watching\n")
                    self.assertEqual(invoke.call('update_install {"id":"orvan-nessik-node"}'), {"ok": "2.1.0"})
                    self.assertEqual(watcher.stdout.readline(), "swapped\n")
                finally:
                    watcher.kill()
                    watcher.wait()
                    watcher.stdout.close()
            finally:
                self.assertEqual(invoke.close(), 0)
        self.assertEqual(self.opened(), [[pinned_record(verified)]])
        with open(staged, "rb") as f:
            self.assertEqual(f.read(), b"@echo planted\r\n")  # the name was taken, the start was not

    @unittest.skipIf(TARGET_WINDOWS, "Windows paths are UTF-16; the unit tests try an unpaired surrogate")
    def test_a_data_folder_that_is_not_utf8_never_hands_over_the_converted_path(self):
        latin1 = os.path.join(self.data, os.fsdecode(b"donn\xe9es"))
        lossy = os.path.join(self.data, "donn\ufffdes")
        env = dict(self.env, XDG_DATA_HOME=latin1)
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-nessik-node"}'))
                with open(os.path.join(latin1, STAGING, "OrvanNessikNodeSetup.cmd"), "rb") as f:
                    verified = f.read()
                planted = os.path.join(lossy, STAGING, "OrvanNessikNodeSetup.cmd")
                os.makedirs(os.path.dirname(planted))
                with open(planted, "wb") as f:
                    f.write(b"@echo planted\r\n")
                self.assertEqual(invoke.call('update_install {"id":"orvan-nessik-node"}'), {"ok": "2.1.0"})
            finally:
                self.assertEqual(invoke.close(), 0)
        self.assertEqual(self.opened(), [[pinned_record(verified)]])

    def test_a_name_with_blanks_is_requested_and_staged_byte_for_byte(self):
        name = "Orvan Shell Setup #2 100%.exe"
        shutil.rmtree(self.root)
        make_demo_root(self.root, shell_file=name)
        with ReleaseService(self.root):
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-shell-windows"}'],
                                       env=self.env)
        self.assertEqual(code, 0)
        self.assertIn("ok", replies[0], replies)
        self.assertEqual(replies[0]["ok"]["file"], name)
        with open(os.path.join(self.root, "downloads", "orvan-shell", name), "rb") as f:
            served = f.read()
        with open(self.staged_here(name), "rb") as f:
            self.assertEqual(f.read(), served)

    @unittest.skipIf(TARGET_WINDOWS, "a file-size limit is a POSIX process's resource limit")
    def test_a_file_size_limit_fails_the_write_and_keeps_the_earlier_record(self):
        with ReleaseService(self.root):
            invoke = Invoke(self.profile, env=self.env)
            try:
                self.assertIn("ok", invoke.call('update_download {"id":"orvan-nessik-node"}'))
                resource.prlimit(invoke.process.pid, resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
                self.assertEqual(invoke.call('update_download {"id":"orvan-browser-windows"}'),
                                 {"error": "File too large (os error 27)"})
                self.assertEqual(sorted(os.listdir(os.path.dirname(self.staged_here("x")))),
                                 ["OrvanNessikNodeSetup.cmd"])  # no partial file left behind
                # The hand-off writes the installer into a sealed memory file, which
                # the limit counts as well: lifted before the install.
                resource.prlimit(invoke.process.pid, resource.RLIMIT_FSIZE,
                                 (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
                self.assertEqual(invoke.call('update_install {"id":"orvan-nessik-node"}'), {"ok": "2.1.0"})
            finally:
                self.assertEqual(invoke.close(), 0)
        self.assertEqual(self.opened(), [[self.handed("OrvanNessikNodeSetup.cmd")]])

    def test_a_body_broken_mid_way_is_reported_as_what_happened(self):
        cases = [
            ("tls-garbage-mid-body", "the secure channel failed while reading the body"),
            ("tls-alert-mid-body", "the secure channel failed while reading the body"),
            ("tls-close-mid-body", "the connection closed before the end of the body"),
            ("chunked-cut", "the connection closed before the end of the body"),
            ("chunked-bad-size", "the body's framing is malformed"),
        ]
        if TARGET_WINDOWS:
            cases = [(route, WINE_WINHTTP_READS.get(route, text)) for route, text in cases]
        installer = os.path.join(self.root, "downloads", "orvan-browser-windows", "OrvanBrowserSetup-1.4.0.exe")
        with ReleaseService(self.root):
            for route, text in cases:
                with self.subTest(route=route):
                    with open(installer + ".fault", "w", encoding="utf-8") as f:
                        f.write(route)
                    code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-browser-windows"}'],
                                               env=self.env)
                    self.assertEqual((code, replies), (0, [{"error": text}]))
        self.assertFalse(os.path.exists(self.staged_here("OrvanBrowserSetup-1.4.0.exe")))

    def test_a_link_with_an_escaped_nul_is_not_opened(self):
        origin = os.environ.get("ORVAN_RELEASE_ORIGIN", "https://localhost:47443")
        code, replies = run_invoke(self.profile, [
            'open_external {"url":"%s/a\\u0000b"}' % origin,
            'open_external {"url":"%s/a\\nb"}' % origin,
        ], env=self.env)
        self.assertEqual((code, replies), (0, [{"error": "not an allowed link"}] * 2))
        self.assertEqual(self.opener.calls(), [])


class DownloadProgressThroughInvoke(WithOpener):
    """Installers sent in slow pieces; orvan-invoke --progress writes the events."""

    def send_slowly(self, folder, name):
        with open(os.path.join(self.root, "downloads", folder, name + ".fault"), "w", encoding="utf-8") as f:
            f.write("pieces?count=6&seconds=1.5")
        return os.path.getsize(os.path.join(self.root, "downloads", folder, name))

    def download_events(self, invoke, app_id):
        """The events written before the download's answer, and the answer."""
        invoke.process.stdin.write('update_download {"id":"%s"}\n' % app_id)
        invoke.process.stdin.flush()
        events = []
        while True:
            line = invoke.read_line()
            if "event" not in line:
                return events, line
            events.append(line)

    def test_events_grow_to_the_size_and_stop_with_the_answer(self):
        cases = [("orvan-browser-windows", "orvan-browser-windows", "OrvanBrowserSetup-1.4.0.exe", True),
                 ("orvan-nessik-node", "orvan-nessik-node", "OrvanNessikNodeSetup.cmd", False)]
        with ReleaseService(self.root):
            for app_id, folder, name, signed_size in cases:
                with self.subTest(app_id):
                    size = self.send_slowly(folder, name)
                    invoke = Invoke(self.profile, "--progress", env=self.env)
                    try:
                        events, answer = self.download_events(invoke, app_id)
                        self.assertEqual(answer["ok"]["bytes"], size, answer)
                        # Nothing more once the command has answered: the next line is the next answer.
                        self.assertEqual(invoke.call("now_ts").keys(), {"ok"})
                    finally:
                        self.assertEqual(invoke.close(), 0)
                    self.assertGreaterEqual(len(events), 2, events)
                    self.assertEqual({e["event"] for e in events}, {"orvan-download"})
                    payloads = [e["payload"] for e in events]
                    self.assertEqual({p["id"] for p in payloads}, {app_id})
                    self.assertEqual({p["total"] for p in payloads}, {size if signed_size else None})
                    received = [p["received"] for p in payloads]
                    self.assertEqual(received, sorted(set(received)), "counts grow")
                    self.assertTrue(0 < received[0] and received[-1] <= size, received)

    def test_without_the_option_a_download_answers_with_one_line(self):
        self.send_slowly("orvan-shell", "OrvanShellSetup-0.2.0.exe")
        with ReleaseService(self.root):
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-shell-windows"}', "update_cancel"],
                                       env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual([list(r) for r in replies], [["ok"], ["ok"]])


class LaunchThroughInvoke(WithOpener):
    def test_the_node_folder_and_allowed_links_go_to_the_opener(self):
        self.profile.install_node('CLIENT_VERSION = "2.0.0"')
        link = os.environ.get("ORVAN_RELEASE_ORIGIN", "https://localhost:47443") + "/downloads-hub.html"
        code, replies = run_invoke(self.profile, [
            'app_open_folder {"id":"orvan-nessik-node"}',
            'open_external {"url":"%s"}' % link,
            'open_external {"url":"https://evil.test/"}',
            'app_open_folder {"id":"orvan-browser-windows"}',
        ], env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual(replies, [{"ok": "opened"}, {"ok": None}, {"error": "not an allowed link"},
                                   {"error": "nothing to open for that app"}])
        calls = self.opened(2)
        self.assertCountEqual(calls, [[program_path(os.path.join(self.profile.folder, "OrvanNessikNode"))], [link]])

    def test_the_browser_runs_directly_from_the_profile(self):
        self.profile.install_browser("1.4.0")
        exe = os.path.join(self.profile.folder, "Programs", "Orvan Browser", "orvan-browser.exe")
        marker = os.path.join(self.data, "browser-ran")
        if TARGET_WINDOWS:
            self.opener.copy_recorder_to(exe)
        else:
            with open(exe, "w", encoding="utf-8") as f:
                f.write('#!/bin/sh\necho "$#" > "%s"\n' % marker)
            os.chmod(exe, 0o755)
        env = dict(self.env, LOCALAPPDATA="", ProgramFiles="")
        code, replies = run_invoke(self.profile, ['app_launch {"id":"orvan-browser-windows"}'], env=env)
        self.assertEqual((code, replies), (0, [{"ok": "launched"}]))
        if TARGET_WINDOWS:
            self.assertTrue(wait_until(lambda: self.opener.records(), 20))
            self.assertEqual(self.opener.records(), [[program_path(exe)]])  # no arguments
            return
        self.assertTrue(wait_until(lambda: os.path.exists(marker), 20))
        with open(marker, encoding="utf-8") as f:
            self.assertEqual(f.read(), "0\n")  # no arguments

    def test_a_browser_outside_every_root_is_refused(self):
        other = tempfile.mkdtemp(prefix="orvan-other-root-")
        try:
            exe = os.path.join(other, "orvan-browser.exe")
            with open(exe, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n")
            os.chmod(exe, 0o755)
            location = program_path(other).replace("\\", "\\\\")
            with open(os.path.join(self.profile.folder, "NTUSER.reg"), "w", encoding="utf-8") as f:
                f.write("Windows Registry Editor Version 5.00\r\n\r\n[%s\\Orvan Browser]\r\n"
                        '"DisplayName"="Orvan Browser"\r\n"InstallLocation"="%s"\r\n' % (UNINSTALL_KEY, location))
            self.profile.load_registry()
            env = dict(self.env, LOCALAPPDATA="", ProgramFiles="/nowhere", **{"ProgramFiles(x86)": ""})
            code, replies = run_invoke(self.profile, ['app_launch {"id":"orvan-browser-windows"}'], env=env)
            self.assertEqual((code, replies),
                             (0, [{"error": "the installed exe is not in an expected location — refusing"}]))
        finally:
            shutil.rmtree(other, ignore_errors=True)

    @unittest.skipIf(TARGET_WINDOWS, "Windows always has explorer in its own folder")
    def test_without_an_opener_on_path_the_program_is_not_found(self):
        self.profile.install_node('CLIENT_VERSION = "2.0.0"')
        code, replies = run_invoke(self.profile, ['app_open_folder {"id":"orvan-nessik-node"}'],
                                   env={"PATH": self.opener.folder + "-missing"})
        self.assertEqual((code, replies), (0, [{"error": "program not found"}]))


if __name__ == "__main__":
    unittest.main()
