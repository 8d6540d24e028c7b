"""Two Windows release builds of one commit, in two folders of different
paths, give the same bytes: the program, the loader beside it and the ZIP.
What they give is stripped, stamped with the commit's time, and carries no
test build's notice; the Windows preset refuses the tests' material as the
Linux one does."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

from release_material import (ORIGIN, SOURCE_DIR, configure, make_publisher_key, make_root,
                              one_line)

BUILD_DIR = os.environ['ORVAN_BUILD_DIR']
OBJDUMP = os.environ['ORVAN_OBJDUMP']
SDK = os.environ['ORVAN_WEBVIEW2_SDK']
ZIP_NAME = os.path.join('dist', 'Orvan Shell.zip')
PRODUCTS = ['orvan-shell.exe', 'WebView2Loader.dll', ZIP_NAME]


def commit_time():
    return int(subprocess.run(['git', 'log', '-1', '--format=%ct'], cwd=SOURCE_DIR, check=True,
                              capture_output=True, text=True).stdout)


def pe_time_stamp(path):
    with open(path, 'rb') as program:
        data = program.read(4096)
    (header,) = struct.unpack_from('<I', data, 0x3c)
    assert data[header:header + 4] == b'PE\0\0', path
    (stamp,) = struct.unpack_from('<I', data, header + 8)
    return stamp


class ReproducibleWindowsRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root_dir = os.path.join(BUILD_DIR, 'reproducible')
        shutil.rmtree(cls.root_dir, True)
        os.makedirs(cls.root_dir)
        cls.settings = {'ORVAN_RELEASE_ORIGIN': ORIGIN,
                        'ORVAN_PUBLISHER_KEY': make_publisher_key(cls.root_dir),
                        'ORVAN_ROOTS_PEM': make_root(cls.root_dir),
                        'ORVAN_WEBVIEW2_SDK': SDK}
        # The commit's time, not the caller's.
        cls.env = dict(os.environ)
        cls.env.pop('SOURCE_DATE_EPOCH', None)
        cls.builds = [os.path.join(cls.root_dir, 'a'),
                      os.path.join(cls.root_dir, 'second build', 'b')]
        for build in cls.builds:
            result = configure('windows-release', build, cls.settings, cls.env)
            if result.returncode != 0:
                raise AssertionError(result.stdout)
            # The program, the loader copied beside it, and the ZIP; not the tools.
            built = subprocess.run(['cmake', '--build', build, '--target', 'windows-dist'],
                                   env=cls.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            if built.returncode != 0:
                raise AssertionError(built.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root_dir, True)

    def test_two_builds_give_the_same_bytes(self):
        first, second = self.builds
        for product in PRODUCTS:
            with self.subTest(product):
                with open(os.path.join(first, product), 'rb') as a, \
                        open(os.path.join(second, product), 'rb') as b:
                    self.assertTrue(a.read() == b.read(), product + ' differs between the builds')

    def test_the_program_is_stripped_stamped_with_the_commit_and_names_no_folder(self):
        program = os.path.join(self.builds[0], 'orvan-shell.exe')
        sections = subprocess.run([OBJDUMP, '-h', program], check=True, capture_output=True,
                                  text=True).stdout
        self.assertNotIn('.debug', sections)
        symbols = subprocess.run([OBJDUMP, '-t', program], check=True, capture_output=True,
                                 text=True).stdout
        self.assertIn('no symbols', symbols)
        self.assertEqual(pe_time_stamp(program), commit_time())
        with open(program, 'rb') as built:
            data = built.read()
        for folder in (SOURCE_DIR, self.builds[0]):
            self.assertNotIn(folder.encode(), data, 'the program names ' + folder)

    def test_the_zip_is_the_release_in_a_fixed_order_and_time(self):
        with zipfile.ZipFile(os.path.join(self.builds[0], ZIP_NAME)) as archive:
            names = archive.namelist()
            self.assertEqual(names[:3], ['Orvan Shell/orvan-shell.exe',
                                         'Orvan Shell/WebView2Loader.dll',
                                         'Orvan Shell/README.txt'])
            self.assertIn('Orvan Shell/licenses/Orvan-Shell.txt', names)
            stamp = commit_time() // 2 * 2  # a ZIP's times have two-second steps
            for info in archive.infolist():
                self.assertEqual(info.date_time, time.gmtime(stamp)[:6], info.filename)
                self.assertEqual(info.extra, b'', info.filename)
            readme = archive.read('Orvan Shell/README.txt')
        self.assertNotIn(b'TEST BUILD', readme)
        self.assertTrue(readme.startswith(b'Orvan Shell '), readme[:80])
        self.assertEqual(readme.count(b'\n'), readme.count(b'\r\n'))

    def test_the_windows_preset_refuses_the_tests_material(self):
        key_file = os.path.join(SOURCE_DIR, 'tests', 'fixtures', 'keys', 'demo-publisher.pub')
        with open(key_file, encoding='ascii') as demo:
            demo_key = demo.read().strip()
        cases = [('no key', {'ORVAN_PUBLISHER_KEY': None},
                  'A release build needs ORVAN_PUBLISHER_KEY'),
                 ('the demo key', {'ORVAN_PUBLISHER_KEY': demo_key},
                  'ORVAN_PUBLISHER_KEY is the demo key')]
        for name, changes, refusal in cases:
            with self.subTest(name):
                settings = dict(self.settings, **changes)
                build = tempfile.mkdtemp(prefix='refused-', dir=self.root_dir)
                result = configure('windows-release', build, settings, self.env)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(refusal, one_line(result.stdout))


if __name__ == '__main__':
    unittest.main()
