"""orvan-invoke's own line protocol: what a malformed argument and a wrong option say."""

import json
import subprocess
import unittest

from orvan_harness import die_with_parent, invoke_command, invoke_environment


def replies(lines):
    """One orvan-invoke run over these raw input lines; its exit status and replies."""
    done = subprocess.run(invoke_command(), input=b"".join(l + b"\n" for l in lines), capture_output=True,
                          env=invoke_environment(), timeout=120, preexec_fn=die_with_parent)
    return done.returncode, [json.loads(l) for l in done.stdout.decode("utf-8").splitlines()]


class MalformedArguments(unittest.TestCase):
    def test_the_reply_says_where_and_what_was_expected(self):
        cases = [
            (b'app_version {"a":}',
             "arguments are not JSON: at column 6: syntax error while parsing value - unexpected '}'; "
             "expected '[', '{', or a literal"),
            (b"app_version {a",
             "arguments are not JSON: at column 2: syntax error while parsing object key - invalid "
             "literal; last read: '{a'; expected string literal"),
            (b"app_version {} x",
             "arguments are not JSON: at column 4: syntax error while parsing value - invalid literal; "
             "last read: '{} x'; expected end of input"),
            (b"app_version {}\0",
             "arguments are not JSON: at column 3: a NUL byte"),
            (b"app_version \xef\xbb\xbf{}",
             "arguments are not JSON: at column 1: a byte-order mark"),
            (b"app_version " + b"[" * 200 + b"]" * 200,
             "arguments are not JSON: nesting too deep"),
        ]
        code, answers = replies([line for line, _ in cases])
        self.assertEqual(code, 0)
        self.assertEqual(answers, [{"error": text} for _, text in cases])

    def test_bytes_that_are_not_utf8_stay_out_of_the_reply(self):
        code, answers = replies([b'app_version {"\xff"}', b"app_version"])
        self.assertEqual(code, 0)
        self.assertEqual(len(answers), 2, answers)
        self.assertTrue(answers[0]["error"].startswith("arguments are not JSON: at column 3: "), answers)
        self.assertNotIn("last read", answers[0]["error"])
        self.assertIn("ok", answers[1])


class LongLines(unittest.TestCase):
    def test_a_line_too_long_to_keep_is_answered_and_the_next_one_read(self):
        limit = 1024 * 1024

        def padded(size):
            start, end = b'app_version {"pad":"', b'"}'
            return start + b"x" * (size - len(start) - len(end)) + end

        code, answers = replies([padded(limit), padded(limit + 1), b"x" * (3 * limit), b"app_version"])
        self.assertEqual(code, 0)
        self.assertEqual(answers, [{"ok": "0.1.0"},
                                   {"error": "the line is longer than 1048576 bytes"},
                                   {"error": "the line is longer than 1048576 bytes"},
                                   {"ok": "0.1.0"}])


class Options(unittest.TestCase):
    def run_invoke(self, *args):
        return subprocess.run(invoke_command(*args), input="", capture_output=True, text=True, timeout=60,
                              env=invoke_environment(), preexec_fn=die_with_parent)

    def test_help_says_when_the_watchers_first_check_comes(self):
        for option in ("--help", "-h"):
            done = self.run_invoke(option)
            self.assertEqual(done.returncode, 0, option)
            self.assertTrue(done.stdout.startswith("usage: orvan-invoke [--watch]"), done.stdout)
            self.assertIn("first check comes 20 s after start", done.stdout)

    def test_watch_says_it_on_standard_error(self):
        done = self.run_invoke("--watch")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, "orvan-invoke: the update watcher's first check comes 20 s after start\n")

    def test_an_unknown_option_is_a_usage_error(self):
        done = self.run_invoke("--wach")
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (2, "", "usage: orvan-invoke [--watch] < commands\n"))


if __name__ == "__main__":
    unittest.main()
