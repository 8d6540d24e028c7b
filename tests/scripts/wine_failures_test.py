"""scripts/wine_failures.py: which failures of a run under Wine are Wine's own."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)

import wine_failures  # noqa: E402


def report(*cases):
    """A CTest JUnit report of (name, status, output) cases."""
    body = "".join('<testcase name="%s" classname="%s" status="%s"><system-out>%s</system-out></testcase>'
                   % (name, name, status, output) for name, status, output in cases)
    return '<?xml version="1.0" encoding="UTF-8"?><testsuite>%s</testsuite>' % body


class IsWinesOwn(unittest.TestCase):
    def test_an_assertion_is_never_wines_even_beside_a_wine_message(self):
        cases = [
            ("GoogleTest expectation", "x_test.cpp:12: Failure\nExpected equality", False),
            ("GoogleTest summary", "[  FAILED  ] Suite.Case (3 ms)", False),
            ("unittest failure", "FAIL: test_reply (invoke_lines_test.Lines)", False),
            ("Python assert", "Traceback ...\nAssertionError: 1 != 2", False),
            ("assertion after a lost server",
             "wine client error:0: write: Broken pipe\nx_test.cpp:3: Failure", False),
            ("a crash under Wine", "wine: Unhandled page fault on read access to 0000000000000000", False),
            ("a plain non-zero exit", "Running main() from gmock_main.cc\n", False),
            ("the wineserver went away", "wine client error:a8: read: Connection reset by peer", True),
            ("the program did not load", "wine: could not load kernel32.dll, status c0000135", True),
            ("nothing at all", "  \n", True),
            ("passed, then kept alive", "[ RUN      ] S.C\n[       OK ] S.C (10297 ms)\n[  PASSED  ] 1 test.\n",
             True),
            ("passed, then crashed", "[  PASSED  ] 1 test.\nwine: Unhandled page fault on read access", False),
            ("stopped in Wine's cmd start",
             "[----------] 1 test from StartedProcesses\n"
             "[ RUN      ] StartedProcesses.AScriptRunsThroughCmdStart\n\n", True),
            ("stopped in another case", "[ RUN      ] StartedProcesses.AnInstallerStarts\n", False),
            ("the cmd case failed", "[ RUN      ] StartedProcesses.AScriptRunsThroughCmdStart\n"
             "p.cpp:81: Failure\nValue of: appears(folder / \"marker.txt\")", False),
            ("the cmd case ended, a later one stopped",
             "[ RUN      ] StartedProcesses.AScriptRunsThroughCmdStart\n"
             "[       OK ] StartedProcesses.AScriptRunsThroughCmdStart (40 ms)\n"
             "[ RUN      ] StartedProcesses.AnInstallerStarts\n", False),
        ]
        for label, output, expected in cases:
            with self.subTest(label):
                self.assertEqual(wine_failures.is_wines_own(output), expected)

    def test_the_pattern_matches_the_failed_names_and_no_other(self):
        pattern = wine_failures.exact_name_pattern(["Suite.Case/0", "wine.sessions.install_test"])
        self.assertEqual(pattern, "^(Suite[.]Case[/]0|wine[.]sessions[.]install_test)$")


class Main(unittest.TestCase):
    def run_on(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
            f.write(text)
        try:
            return subprocess.run([sys.executable, os.path.join(SCRIPTS, "wine_failures.py"), f.name],
                                  capture_output=True, text=True, timeout=60)
        finally:
            os.unlink(f.name)

    def test_only_wines_own_failures_are_given_to_run_again(self):
        done = self.run_on(report(("A.pass", "run", "ok"), ("A.lost", "fail", "wine client error:0: write")))
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "^(A[.]lost)$"))

    def test_one_failure_of_the_tests_own_fails_the_whole_run(self):
        done = self.run_on(report(("A.lost", "fail", "wine client error:0: write"),
                                  ("A.bad", "fail", "a.cpp:1: Failure")))
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertIn("A.bad", done.stderr)

    def test_a_report_without_failures_or_unreadable_fails(self):
        for label, text in [("no failure", report(("A.pass", "run", ""))), ("not XML", "<testsuite")]:
            with self.subTest(label):
                self.assertEqual(self.run_on(text).returncode, 1)


if __name__ == "__main__":
    unittest.main()
