"""orvan-shell.exe under Wine, where no WebView2 runtime can be: the real
program with the real loader ends with the shell's own start-up failure,
naming what is missing, and a loader planted outside the program's folder
is never loaded."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

PROGRAM = os.environ['ORVAN_SHELL_PROGRAM']
LOADER = os.environ['ORVAN_WEBVIEW2_LOADER']
PLANTED = os.environ['ORVAN_PLANTED_LOADER']
WINE = os.environ['ORVAN_WINE']
DIST = os.environ['ORVAN_DIST_FOLDER']
DIST_ZIP = os.environ['ORVAN_DIST_ZIP']
PREFIX = 'Orvan Shell failed to start: '


def run(program, cwd, extra_env=None):
    env = dict(os.environ, WINEPREFIX=os.environ['ORVAN_WINEPREFIX'], WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=')
    env.pop('DISPLAY', None)
    env.update(extra_env or {})
    return subprocess.run([WINE, program], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)


class StartUpFailures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='orvan-shell-')
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = os.path.join(self.folder, 'program', 'orvan-shell.exe')
        os.makedirs(os.path.dirname(self.program))
        shutil.copy(PROGRAM, self.program)

    def assert_failed_start(self, result, description):
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertEqual(result.stderr.splitlines(), [PREFIX + description])

    def test_without_a_runtime_the_real_loader_says_so(self):
        shutil.copy(LOADER, os.path.dirname(self.program))
        self.assert_failed_start(run(self.program, self.folder),
                                 'the Microsoft Edge WebView2 Runtime is not installed')

    def test_the_distribution_folder_runs_as_it_is(self):
        self.assertEqual(sorted(os.listdir(DIST)),
                         ['README.txt', 'WebView2Loader.dll', 'licenses', 'orvan-shell.exe'])
        self.assertEqual(sorted(os.listdir(os.path.join(DIST, 'licenses'))),
                         ['Orvan-Shell.txt', 'WebView2.txt', 'gcc-runtime.txt',
                          'mingw-w64-runtime.txt', 'nlohmann-json.txt'])
        copy = os.path.join(self.folder, 'Orvan Shell')
        shutil.copytree(DIST, copy)
        self.assert_failed_start(run(os.path.join(copy, 'orvan-shell.exe'), self.folder),
                                 'the Microsoft Edge WebView2 Runtime is not installed')

    def test_the_test_builds_distribution_says_what_it_is(self):
        self.assertEqual(os.path.basename(DIST), 'Orvan Shell (test build)')
        self.assertEqual(os.path.basename(DIST_ZIP), 'Orvan Shell (test build).zip')
        with zipfile.ZipFile(DIST_ZIP) as archive:
            readme = archive.read('Orvan Shell (test build)/README.txt')
        with open(os.path.join(DIST, 'README.txt'), 'rb') as folder_copy:
            self.assertEqual(folder_copy.read(), readme)
        self.assertTrue(readme.startswith(b'TEST BUILD - NOT FOR USERS\r\n'), readme[:80])
        # Windows line ends throughout.
        self.assertEqual(readme.count(b'\n'), readme.count(b'\r\n'))

    def test_without_the_loader_file_beside_it(self):
        self.assert_failed_start(run(self.program, self.folder),
                                 'WebView2Loader.dll is missing beside the program')

    def test_a_loader_planted_elsewhere_is_never_loaded(self):
        marker = os.path.join(self.folder, 'planted-loader-ran')
        current = os.path.join(self.folder, 'current')
        on_path = os.path.join(self.folder, 'on-path')
        for where in (current, on_path):
            os.makedirs(where)
            shutil.copy(PLANTED, os.path.join(where, 'WebView2Loader.dll'))
        planted_env = {'ORVAN_PLANTED_MARKER': 'Z:' + marker.replace('/', '\\'),
                       'WINEPATH': 'Z:' + on_path.replace('/', '\\')}
        self.assert_failed_start(run(self.program, current, planted_env),
                                 'WebView2Loader.dll is missing beside the program')
        self.assertFalse(os.path.exists(marker), 'a planted loader was loaded')
        # The same DLL beside the program is loaded: the marker can show it.
        shutil.copy(PLANTED, os.path.join(os.path.dirname(self.program), 'WebView2Loader.dll'))
        result = run(self.program, current, planted_env)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertTrue(os.path.exists(marker), result.stderr)


if __name__ == '__main__':
    unittest.main()
