"""orvan-invoke's own line protocol: what a malformed argument and a wrong option say."""

import json
import subprocess
import unittest

from orvan_harness import die_with_parent, invoke_command, invoke_environment


def replies(lines):
    """One orvan-invoke run over these raw input lines; its exit status and replies."""
    done = subprocess.run(invoke_command(), input=b"".join(line + b"\n" for line in lines), capture_output=True,
                          env=invoke_environment(), timeout=120, preexec_fn=die_with_parent)
    return done.returncode, [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]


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

    def test_a_wrong_option_says_why_then_the_whole_usage(self):
        usage = ("usage: orvan-invoke [--watch] [--progress] < commands\n"
                 "       orvan-invoke --commands\n"
                 "       orvan-invoke --help\n")
        for args, reason in [
            (("--wach",), "unknown option --wach (commands come on standard input, one a line)"),
            (("--watch", "-x"), "unknown option -x (commands come on standard input, one a line)"),
            (("--commands", "--watch"), "--commands takes no other option"),
        ]:
            with self.subTest(args=args):
                done = self.run_invoke(*args)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (2, "", "orvan-invoke: %s\n%s" % (reason, usage)))
        self.assertTrue(self.run_invoke("--help").stdout.startswith(usage))

    def test_help_lines_up_every_option_with_its_text(self):
        options = [line for line in self.run_invoke("--help").stdout.splitlines() if line.startswith("  -")]
        self.assertEqual([line.split()[0] for line in options], ["--watch", "--progress", "--commands"])
        columns = {len(line) - len(line[2:].split(" ", 1)[1].lstrip()) for line in options}
        self.assertEqual(len(columns), 1, options)

    def test_commands_lists_the_table_and_each_listed_name_is_found(self):
        done = self.run_invoke("--commands")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout.splitlines(), [
            "update_check", 'update_download {"id":"..."}', "update_cancel", 'update_install {"id":"..."}',
            'app_launch {"id":"..."}', 'app_open_folder {"id":"..."}', 'open_external {"url":"..."}',
            "about_info", "app_version", "apps_status", "now_ts"])
        names = [line.split(" ")[0] for line in done.stdout.splitlines()]
        # Each name reaches its command: a missing argument is its own rejection, never "not found".
        _, answers = replies([name.encode() + b" {}" for name in names if name not in ("update_check",)])
        for answer in answers:
            self.assertNotIn("not found", json.dumps(answer))

if __name__ == "__main__":
    unittest.main()
