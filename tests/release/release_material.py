"""What a release build is configured with in the tests: a publisher key and
a root certificate made for each run (never the tests' fixtures, which a
release build refuses), and the configure step itself."""
import base64
import os
import subprocess

SOURCE_DIR = os.environ['ORVAN_SOURCE_DIR']
ORIGIN = 'https://releases.example'


def make_publisher_key(folder):
    """The public half of a new P-256 key, as ORVAN_PUBLISHER_KEY takes it:
    Base64 of the point's X||Y (the last 64 bytes of its DER public key)."""
    private = os.path.join(folder, 'publisher.key.pem')
    subprocess.run(['openssl', 'ecparam', '-name', 'prime256v1', '-genkey', '-noout',
                    '-out', private], check=True, capture_output=True)
    public = subprocess.run(['openssl', 'ec', '-in', private, '-pubout', '-outform', 'DER'],
                            check=True, capture_output=True).stdout
    return base64.b64encode(public[-64:]).decode()


def make_root(folder):
    """A self-made root certificate's PEM file."""
    root = os.path.join(folder, 'root.pem')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt',
                    'ec_paramgen_curve:prime256v1', '-nodes',
                    '-keyout', os.path.join(folder, 'root.key.pem'), '-out', root,
                    '-days', '2', '-subj', '/CN=Orvan release test root'],
                   check=True, capture_output=True)
    return root


def configure(preset, build_dir, settings, env=None):
    """cmake --preset PRESET into BUILD_DIR with -D NAME=VALUE for each setting
    (None leaves it out); the finished process, its output in .stdout."""
    args = ['cmake', '--preset', preset, '-B', build_dir]
    args += ['-D%s=%s' % item for item in settings.items() if item[1] is not None]
    return subprocess.run(args, cwd=SOURCE_DIR, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def one_line(text):
    """CMake wraps its messages: the words on one line."""
    return ' '.join(text.split())
