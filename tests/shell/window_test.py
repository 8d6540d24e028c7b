"""The GTK shell in a real window under Xvfb: window_probe's page reports what
it saw through the bridge, one "PROBE <text>" line each."""
import json
import os
import subprocess
import tempfile
import unittest

PROBE = os.environ["ORVAN_SHELL_PROBE"]


def run_probe(*args, env=None):
    """Exit status, reported lines and standard error of one probe run."""
    run = subprocess.run(["xvfb-run", "-a", PROBE, *args], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=300)
    lines = [line[len("PROBE "):] for line in run.stdout.splitlines() if line.startswith("PROBE ")]
    return run.returncode, lines, run.stderr


class ShellWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data_home = tempfile.mkdtemp(prefix="orvan-shell-probe-")
        cls.status, cls.lines, cls.stderr = run_probe(
            env=dict(os.environ, XDG_DATA_HOME=cls.data_home))

    def report(self, key):
        """The text after "key:" of the one report that starts so."""
        found = [line[len(key) + 1:] for line in self.lines if line.startswith(key + ":")]
        self.assertEqual(len(found), 1, f"{key}: {self.lines}\n{self.stderr}")
        return found[0]

    def test_exit_code_ends_the_process_after_the_reply_reached_the_page(self):
        self.assertEqual(self.status, 3, f"{self.lines}\n{self.stderr}")
        self.assertEqual(self.lines[-1], "reply:quit:bye")

    def test_calls_after_exit_are_not_run(self):
        self.assertFalse([line for line in self.lines if line.startswith("late:")])

    def test_setup_hook_runs_on_the_main_thread_before_the_page_calls(self):
        self.assertEqual(self.lines[0], "setup:on-main-thread:yes")

    def test_bridge_exists_before_the_page_script(self):
        self.assertEqual(self.report("bridge"), "object")

    def test_results_and_errors_reach_the_page_as_sent(self):
        echo = self.report("echo")
        self.assertTrue(echo.startswith("resolved:"), echo)
        self.assertEqual(json.loads(echo[len("resolved:"):]),
                         {"text": 'ünï ✦ "q" </script>', "n": 7})
        self.assertEqual(self.report("no-args"), "resolved:{}")
        # Rejections are plain strings, not Error objects.
        self.assertEqual(self.report("unknown"), "rejected:string:Command nope not found")
        self.assertEqual(self.report("fail"), 'rejected:string:a failure — with "text"')
        self.assertEqual(self.report("bad-listen"), "rejected:string:invalid event name no spaces")

    def test_event_from_another_thread_reaches_the_listener(self):
        event = json.loads(self.report("event:from-thread"))
        self.assertEqual(event, {"event": "from-thread",
                                 "payload": {"n": 42, "text": "ünï ✦ </script>"}})

    def test_a_removed_listener_hears_nothing(self):
        self.assertEqual(json.loads(self.report("unlisten")), ["second"])

    def test_a_slow_command_does_not_block_the_main_loop(self):
        # The event emitted by the running command reached the page, and the
        # main loop kept ticking, before the command answered.
        self.assertLess(self.lines.index("event:during-slow"),
                        self.lines.index(next(l for l in self.lines if l.startswith("reply:slow:"))))
        reply = self.report("reply:slow")
        self.assertTrue(reply.startswith("resolved:"), reply)
        self.assertEqual(json.loads(reply[len("resolved:"):]),
                         {"pageSawEvent": True, "mainLoopTicked": True, "onMainThread": False})

    def test_commands_run_one_at_a_time_in_arrival_order(self):
        replies = json.loads(self.report("order"))
        self.assertEqual([r["seen"] for r in replies],
                         [[1], [1, 2], [1, 2, 3], [1, 2, 3, 4], [1, 2, 3, 4, 5]])
        self.assertFalse(any(r["overlapped"] for r in replies))

    def test_messages_without_the_bridge_token_are_refused(self):
        for key in ("foreign", "forged"):
            outcome = self.report(key)
            self.assertTrue(outcome.startswith("rejected:"), outcome)
            self.assertIn("refused", outcome)

    def test_no_new_window_opens(self):
        self.assertEqual(self.report("opened"), "true")

    def test_local_data_dir_is_the_data_home_and_identifier(self):
        self.assertEqual(self.report("data-dir"),
                         "resolved:" + json.dumps(os.path.join(self.data_home, "app.orvan.shell.probe")))


class ClosingTheWindowTest(unittest.TestCase):
    def test_closing_ends_the_process_with_0_without_waiting_for_threads(self):
        # A command that never answers is running, and another thread sleeps.
        status, lines, stderr = run_probe("--close-window")
        self.assertIn("event:during-slow", lines, stderr)
        self.assertFalse([line for line in lines if line.startswith("reply:slow")])
        self.assertEqual(status, 0, f"{lines}\n{stderr}")


class WithoutDisplayTest(unittest.TestCase):
    def test_build_reports_that_gtk_cannot_start(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run([PROBE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 97)
        self.assertIn("the shell did not start: GTK could not be initialised", run.stderr)


if __name__ == "__main__":
    unittest.main()
