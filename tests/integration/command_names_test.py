"""Unknown command names through the headless command host, bytes as they come."""

import json
import subprocess
import unittest

from orvan_harness import die_with_parent, invoke_command, invoke_environment


def replies(lines):
    done = subprocess.run(invoke_command(), input=b"".join(line + b"\n" for line in lines),
                          env=invoke_environment(removed=("USERPROFILE",)), capture_output=True, timeout=120,
                          preexec_fn=die_with_parent)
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
