"""Start-up failures of the window program end it with status 101 and one line on standard error."""

import os
import subprocess
import unittest

from orvan_harness import BUILD_DIR

SHELL = os.path.join(BUILD_DIR, "orvan-shell")
BROKEN_START = 101  # kBrokenStartExitStatus in app/startup.hpp


@unittest.skipUnless(os.path.exists(SHELL), "the window program is not built")
class StartUp(unittest.TestCase):
    def test_without_a_display_the_program_says_why_and_exits_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([SHELL], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, BROKEN_START)
        self.assertEqual(done.stdout, "")
        self.assertTrue(done.stderr.startswith("Orvan Shell failed to start: "), done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)


if __name__ == "__main__":
    unittest.main()
