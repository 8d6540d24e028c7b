"""orvan-shell.exe under Wine with a display, beside a loader whose runtime
never answers: start-up gives up after its wait and fails as every start-up
failure does, naming what didn't answer, with status 101."""
import os
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ['ORVAN_SHELL_PROGRAM']
SILENT = os.environ['ORVAN_SILENT_LOADER']
WITH_DISPLAY = os.environ['ORVAN_WITH_DISPLAY']
DISPLAY_PREFIX = os.environ['ORVAN_DISPLAY_PREFIX']
WINE = os.environ['ORVAN_WINE']


class StartUpWait(unittest.TestCase):
    def test_a_runtime_that_never_answers_fails_start_up(self):
        folder = tempfile.mkdtemp(prefix='orvan-shell-')
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, 'orvan-shell.exe')
        shutil.copy(PROGRAM, program)
        shutil.copy(SILENT, os.path.join(folder, 'WebView2Loader.dll'))
        result = subprocess.run([WITH_DISPLAY, DISPLAY_PREFIX, WINE, program], cwd=folder,
                                capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertIn('Orvan Shell failed to start: '
                      "the web view's environment didn't answer within 30 seconds",
                      result.stderr.splitlines())


if __name__ == '__main__':
    unittest.main()
