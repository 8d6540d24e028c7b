"""The release preset refuses to configure without the publisher's origin,
key and roots, with the tests' certificates or the demo key (found by their
content, wherever a copy lives), or with automation on; it takes the
publisher's own."""
import os
import shutil
import tempfile
import textwrap
import unittest

from release_material import (ORIGIN, SOURCE_DIR, configure, make_publisher_key, make_root,
                              one_line)

TLS = os.path.join(SOURCE_DIR, 'tests', 'fixtures', 'tls')


def read(path):
    with open(path, encoding='ascii') as text:
        return text.read()


def rewrapped(pem, width):
    """The same certificate with its Base64 lines another length."""
    lines = pem.strip().splitlines()
    body = ''.join(lines[1:-1])
    return '\n'.join([lines[0]] + textwrap.wrap(body, width) + [lines[-1]]) + '\n'


class ReleaseSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='orvan-release-settings-')
        cls.key = make_publisher_key(cls.folder)
        cls.root = make_root(cls.folder)
        # A bundle of the publisher's root and a copy of the tests' root, wrapped
        # differently, under another name.
        cls.bundle = os.path.join(cls.folder, 'bundle.pem')
        with open(cls.bundle, 'w', encoding='ascii') as bundle:
            bundle.write(read(cls.root) + rewrapped(read(os.path.join(TLS, 'test-root-ca.pem')), 76))
        with open(os.path.join(SOURCE_DIR, 'tests', 'fixtures', 'keys', 'demo-publisher.pub'),
                  encoding='ascii') as demo:
            cls.demo_key = demo.read().strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def configure(self, **changes):
        settings = {'ORVAN_RELEASE_ORIGIN': ORIGIN, 'ORVAN_PUBLISHER_KEY': self.key,
                    'ORVAN_ROOTS_PEM': self.root}
        settings.update(changes)
        build = tempfile.mkdtemp(prefix='build-', dir=self.folder)
        return configure('release', build, settings)

    def test_refusals_name_what_is_wrong(self):
        cases = [
            ('no origin', {'ORVAN_RELEASE_ORIGIN': None},
             'A release build needs ORVAN_RELEASE_ORIGIN'),
            ('no key', {'ORVAN_PUBLISHER_KEY': None},
             'A release build needs ORVAN_PUBLISHER_KEY'),
            ('no roots', {'ORVAN_ROOTS_PEM': None}, 'A release build needs ORVAN_ROOTS_PEM'),
            ('empty key', {'ORVAN_PUBLISHER_KEY': ''}, 'A release build needs ORVAN_PUBLISHER_KEY'),
            ('the demo key', {'ORVAN_PUBLISHER_KEY': self.demo_key},
             'ORVAN_PUBLISHER_KEY is the demo key (tests/fixtures/keys/demo-publisher.pub)'),
            ("the tests' root", {'ORVAN_ROOTS_PEM': os.path.join(TLS, 'test-root-ca.pem')},
             "ORVAN_ROOTS_PEM holds the tests' certificate tests/fixtures/tls/test-root-ca.pem"),
            ("a copy of the tests' root in a bundle", {'ORVAN_ROOTS_PEM': self.bundle},
             "ORVAN_ROOTS_PEM holds the tests' certificate tests/fixtures/tls/test-root-ca.pem"),
            ("the tests' other root", {'ORVAN_ROOTS_PEM': os.path.join(TLS, 'other-ca.pem')},
             "ORVAN_ROOTS_PEM holds the tests' certificate tests/fixtures/tls/other-ca.pem"),
            ('automation', {'ORVAN_AUTOMATION': 'ON'},
             "ORVAN_AUTOMATION is on: a release build can't let WebDriver drive the window"),
        ]
        for name, changes, refusal in cases:
            with self.subTest(name):
                result = self.configure(**changes)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn('CMake Error', result.stdout)
                self.assertIn(refusal, one_line(result.stdout))

    def test_the_publishers_own_settings_configure(self):
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotIn('CMake Error', result.stdout)


if __name__ == '__main__':
    unittest.main()
