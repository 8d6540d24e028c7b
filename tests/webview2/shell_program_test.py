"""orvan-shell.exe under Wine, where no WebView2 runtime can be: the real
program with the real loader ends with the shell's own start-up failure,
naming what is missing, a loader planted outside the program's folder
is never loaded, and neither is a system DLL planted beside the program."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

PROGRAM = os.environ['ORVAN_SHELL_PROGRAM']
LOADER = os.environ['ORVAN_WEBVIEW2_LOADER']
PLANTED = os.environ['ORVAN_PLANTED_LOADER']
PROBE = os.environ['ORVAN_DLL_SEARCH_PROBE']
WINE = os.environ['ORVAN_WINE']
DIST = os.environ['ORVAN_DIST_FOLDER']
DIST_ZIP = os.environ['ORVAN_DIST_ZIP']
PREFIX = 'Orvan Shell failed to start: '
# Windows 10's and 11's known DLLs (the KnownDLLs key): always the system's own.
KNOWN_DLLS = {
    'advapi32.dll', 'clbcatq.dll', 'combase.dll', 'comdlg32.dll', 'coml2.dll', 'difxapi.dll',
    'gdi32.dll', 'gdiplus.dll', 'imagehlp.dll', 'imm32.dll', 'kernel32.dll', 'msctf.dll',
    'msvcrt.dll', 'normaliz.dll', 'nsi.dll', 'ole32.dll', 'oleaut32.dll', 'psapi.dll',
    'rpcrt4.dll', 'sechost.dll', 'setupapi.dll', 'shcore.dll', 'shell32.dll', 'shlwapi.dll',
    'user32.dll', 'wldap32.dll', 'ws2_32.dll'}
# What the program calls into besides those, delay-loaded from the system folder.
DELAY_LOADED = ('winhttp.dll', 'crypt32.dll', 'bcrypt.dll')


def load_time_imports(path):
    """The DLLs a 64-bit PE file's import directory names, in lower case."""
    with open(path, 'rb') as file:
        data = file.read()
    header = struct.unpack_from('<I', data, 0x3C)[0]
    if data[header:header + 4] != b'PE\0\0':
        raise ValueError(f'{path} is no PE file')
    count, = struct.unpack_from('<H', data, header + 6)
    optional_size, = struct.unpack_from('<H', data, header + 20)
    optional = header + 24
    if struct.unpack_from('<H', data, optional)[0] != 0x20B:
        raise ValueError(f'{path} is no 64-bit PE file')
    sections = [struct.unpack_from('<IIII', data, optional + optional_size + 40 * i + 8)
                for i in range(count)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_offset in sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f'{path}: address {rva:#x} is in no section')

    imports_rva, = struct.unpack_from('<I', data, optional + 112 + 8)
    names = set()
    descriptor = offset(imports_rva)
    while any(struct.unpack_from('<5I', data, descriptor)):
        name = offset(struct.unpack_from('<I', data, descriptor + 12)[0])
        names.add(data[name:data.index(b'\0', name)].decode('ascii').lower())
        descriptor += 20
    return names


def run(program, cwd, extra_env=None, arguments=()):
    env = dict(os.environ, WINEPREFIX=os.environ['ORVAN_WINEPREFIX'], WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=')
    env.pop('DISPLAY', None)
    env.update(extra_env or {})
    return subprocess.run([WINE, program, *arguments], cwd=cwd, env=env, capture_output=True, text=True,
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


class PlantedSystemDlls(unittest.TestCase):
    """A DLL named like a system DLL the program uses, beside the program, with
    Wine told to prefer such a file to its own: never loaded."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='orvan-shell-')
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program_folder = os.path.join(self.folder, 'Downloads')
        os.makedirs(self.program_folder)
        for planted in DELAY_LOADED:
            shutil.copy(PLANTED, os.path.join(self.program_folder, planted))
        self.marker = os.path.join(self.folder, 'planted-dll-ran')
        overrides = ','.join(name[:-len('.dll')] for name in DELAY_LOADED)
        self.env = {'ORVAN_PLANTED_MARKER': 'Z:' + self.marker.replace('/', '\\'),
                    'WINEDLLOVERRIDES': f'mscoree,mshtml=;{overrides}=n,b'}

    def test_the_program_imports_only_known_dlls_at_load_time(self):
        imports = load_time_imports(PROGRAM)
        self.assertLessEqual(imports, KNOWN_DLLS, imports - KNOWN_DLLS)
        self.assertTrue(imports.isdisjoint(DELAY_LOADED), imports)

    def test_the_program_starts_without_loading_them(self):
        program = os.path.join(self.program_folder, 'orvan-shell.exe')
        shutil.copy(PROGRAM, program)
        shutil.copy(LOADER, self.program_folder)
        result = run(program, self.program_folder, self.env)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertEqual(result.stderr.splitlines(),
                         [PREFIX + 'the Microsoft Edge WebView2 Runtime is not installed'])
        self.assertFalse(os.path.exists(self.marker), 'a planted DLL was loaded')

    def test_their_first_calls_load_the_systems_own(self):
        probe = os.path.join(self.program_folder, 'dll_search_probe.exe')
        shutil.copy(PROBE, probe)
        result = run(probe, self.program_folder, self.env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(os.path.exists(self.marker), 'a planted DLL was loaded')
        # The standard search finds them: they are there to be found.
        result = run(probe, self.program_folder, self.env, ['--standard-search'])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.exists(self.marker), result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
