"""Unknown command names through the headless command host, bytes as they come."""

import json
import os
import subprocess
import unittest

SOURCE = os.environ.get("ORVAN_SOURCE_DIR",
                        os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.environ.get("ORVAN_BUILD_DIR", os.path.join(SOURCE, "build"))
INVOKE = os.path.join(BUILD, "tools", "orvan-invoke")


def replies(lines):
    env = {k: v for k, v in os.environ.items() if k != "USERPROFILE"}
    done = subprocess.run([INVOKE], input=b"".join(l + b"\n" for l in lines), env=env,
                          capture_output=True, timeout=120)
    return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]


class UnknownCommandNames(unittest.TestCase):
    def test_invalid_utf8_in_a_name_is_answered_not_found_with_replacements(self):
        cases = [
            (b"apps\xffstatus", "Command apps\ufffdstatus not found"),
            (b"\xc3(x", "Command \ufffd(x not found"),
            (b"\xe2\x9c", "Command \ufffd not found"),
            (b"\xed\xa0\x80 {}", "Command \ufffd\ufffd\ufffd not found"),
            (b"caf\xc3\xa9", "Command caf\u00e9 not found"),
        ]
        answers = replies([line for line, _ in cases])
        self.assertEqual(answers, [{"error": text} for _, text in cases])


if __name__ == "__main__":
    unittest.main()
