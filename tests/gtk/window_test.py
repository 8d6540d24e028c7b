"""The GTK shell in a real window under Xvfb: window_probe's page reports what
it saw through the bridge, one "PROBE <text>" line each."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import Display, display_env  # noqa: E402  (the e2e tests' private Xvfb)

PROBE = os.environ["ORVAN_SHELL_PROBE"]
RUN_LIMIT = 120  # seconds; only a broken shell comes near it (the probe gives up at 100)


def _kill_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_probe(*args, env=None, display=True, on_line=None):
    """Exit status, reported lines and standard error of one probe run.

    The probe runs on its own Xvfb (none when display is False) and in its own
    process group, which is killed whole when the run ends, so neither a
    timeout nor a crash leaves a process behind. on_line(text, pid) sees each
    report as it arrives.
    """
    screen = Display().start() if display else None
    try:
        with tempfile.TemporaryFile("w+") as errors:
            probe = subprocess.Popen([PROBE, *args], env=display_env(screen, env),
                                     stdout=subprocess.PIPE, stderr=errors, text=True,
                                     start_new_session=True)
            watchdog = threading.Timer(RUN_LIMIT, _kill_group, (probe.pid,))
            watchdog.start()
            lines = []
            try:
                for line in probe.stdout:
                    if line.startswith("PROBE "):
                        lines.append(line[len("PROBE "):].rstrip("\n"))
                        if on_line is not None:
                            on_line(lines[-1], probe.pid)
            finally:
                watchdog.cancel()
                # Before the probe is reaped, so its group id can't be taken by another.
                _kill_group(probe.pid)
                status = probe.wait()
                probe.stdout.close()
            errors.seek(0)
            return status, lines, errors.read()
    finally:
        if screen is not None:
            screen.stop()


def descendants(pid):
    """Process id and command name of every process below pid."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except (OSError, ValueError):
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        parents.setdefault(parent, []).append((int(entry), name))
    found, waiting = [], [pid]
    while waiting:
        for child in parents.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child[0])
    return found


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

    def test_an_event_name_the_page_could_not_listen_to_is_refused_when_emitted(self):
        self.assertEqual(self.report("emit-invalid"), "rejected:string:invalid event name no spaces")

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
                        self.lines.index(next(line for line in self.lines if line.startswith("reply:slow:"))))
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


class EndingTheProcessTest(unittest.TestCase):
    def test_closing_ends_the_process_with_0_without_waiting_for_threads(self):
        # A command that never answers is running, and another thread sleeps.
        status, lines, stderr = run_probe("--close-window")
        self.assertIn("event:during-slow", lines, stderr)
        self.assertFalse([line for line in lines if line.startswith("reply:slow")])
        self.assertEqual(status, 0, f"{lines}\n{stderr}")

    def test_closing_after_exit_was_asked_for_keeps_its_code(self):
        # The command that asked for exit(5) still runs when the user closes.
        status, lines, stderr = run_probe("--close-after-exit")
        self.assertFalse([line for line in lines if line.startswith("reply:exit_then_close")])
        self.assertEqual(status, 5, f"{lines}\n{stderr}")

    def test_exit_from_another_thread_while_no_command_runs(self):
        status, lines, stderr = run_probe("--exit-from-thread")
        self.assertEqual(lines[-2:], ["echo:resolved:{}", "idle"], stderr)
        self.assertEqual(status, 4, f"{lines}\n{stderr}")


class WebProcessCrashTest(unittest.TestCase):
    def test_the_page_is_loaded_again_and_answers_after_its_process_died(self):
        killed = []

        def kill_web_process(line, pid):
            if line != "loading" or killed:
                return
            for child, name in descendants(pid):
                if name.startswith("WebKitWebProces"):
                    os.kill(child, signal.SIGKILL)
                    killed.append(child)

        # The first load's command is still running when its page dies; its
        # answer goes nowhere, and the page loaded afresh gets its own.
        status, lines, stderr = run_probe("--reload-after-crash", on_line=kill_web_process)
        self.assertTrue(killed, f"no web process found: {lines}\n{stderr}")
        self.assertEqual(lines[1:], ["bridge:object", "loading", "web-process-ended",
                                     "bridge:object", "loading", "loaded:2"], stderr)
        self.assertEqual(status, 3, f"{lines}\n{stderr}")


class StartFailureTest(unittest.TestCase):
    def assert_refused(self, run, cause):
        status, lines, stderr = run
        self.assertEqual(status, 97, f"{lines}\n{stderr}")
        self.assertTrue(stderr.startswith("the shell did not start: " + cause), stderr)
        for noise in ("WARNING", "CRITICAL", "GdkPixbuf"):
            self.assertNotIn(noise, stderr)
        self.assertEqual(lines, [])

    def test_build_reports_that_gtk_cannot_start(self):
        self.assert_refused(run_probe(display=False), "GTK could not be initialised")

    def test_a_window_icon_that_cannot_be_read(self):
        for option, detail in (("--icon=not-png", "Not a PNG file"),
                               ("--icon=truncated", "Premature end-of-file")):
            with self.subTest(option):
                run = run_probe(option)
                self.assert_refused(run, "the window icon can't be read: ")
                self.assertIn(detail, run[2])

    def test_a_command_thread_that_cannot_start(self):
        self.assert_refused(run_probe("--no-threads"), "the command thread could not be started: ")


if __name__ == "__main__":
    unittest.main()
