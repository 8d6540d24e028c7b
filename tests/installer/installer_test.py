"""The Windows installer under Wine, in a prefix of its own with a display
(xvfb-run): silent installs and uninstalls, /D=, an upgrade over a running
shell, an older version over a newer one, a damaged installer, the signatures
(made with a code-signing certificate and a timestamp authority created here),
and the shell's own update from this build's version to the later one: the
Windows command host downloads and starts the served installer, whose pages
are driven as a user would."""

import getpass
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE_DIR = os.environ["ORVAN_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration"))
from orvan_harness import DEMO_KEY, ReleaseService, die_with_parent, program_path, wait_until  # noqa: E402

WINE = os.environ["ORVAN_WINE"]
PREFIX = os.environ["ORVAN_WINEPREFIX"]
BUILD = os.environ["ORVAN_WINDOWS_BUILD_DIR"]
VERSION = os.environ["ORVAN_VERSION"]
NEXT_VERSION = os.environ["ORVAN_NEXT_VERSION"]
DIST = os.environ["ORVAN_DIST_FOLDER"]
NEXT_DIST = os.environ["ORVAN_NEXT_DIST_FOLDER"]
BUILT_INSTALLER = os.environ["ORVAN_INSTALLER"]
PAGE_DRIVER = os.environ["ORVAN_PAGE_DRIVER"]
# The osslsigncode the signing script accepts (the Windows stage names it).
OSSLSIGNCODE = os.environ.get("ORVAN_OSSLSIGNCODE") or subprocess.run(
    ["bash", os.path.join(SOURCE_DIR, "scripts", "osslsigncode.sh")], check=True, capture_output=True,
    text=True).stdout.strip()
BUILD_INSTALLER = os.path.join(SOURCE_DIR, "installer", "build-installer.sh")
INVOKE = os.path.join(BUILD, "tools", "orvan-invoke.exe")
SIGN = os.path.join(BUILD, "tools", "orvan-sign", "orvan-sign.exe")

USER = os.path.join(PREFIX, "drive_c", "users", getpass.getuser())
LOCAL = os.path.join(USER, "AppData", "Local")
INSTALLED = os.path.join(LOCAL, "Programs", "Orvan Shell")
SHORTCUT = os.path.join(USER, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                        "Orvan Shell.lnk")
STAGED = os.path.join(LOCAL, "app.orvan.shell", "updates")
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvanShell"
PROGRAM_FILES = ["orvan-shell.exe", "WebView2Loader.dll", "README.txt", "Uninstall.exe", "licenses"]


def environment():
    return dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", LANG="C.UTF-8",
                WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")


def wine(*args, timeout=300, **kwargs):
    return subprocess.run([WINE, *args], env=environment(), capture_output=True, timeout=timeout,
                          preexec_fn=die_with_parent, **kwargs)


def run_cmd(line):
    """One command line through a .cmd file: the only way /D= reaches an
    installer under Wine intact. Its exit status is the command's."""
    script = os.path.join(PREFIX, "drive_c", "orvan-run.cmd")
    with open(script, "w", encoding="utf-8", newline="") as f:
        f.write("@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n" % line)
    return wine("cmd", "/c", r"C:\orvan-run.cmd").returncode


def registry():
    """The uninstall entry's values, or None when there is none."""
    done = wine("reg", "query", KEY)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def file_version(path):
    """The fixed file version of a Windows program's version information."""
    with open(path, "rb") as f:
        data = f.read()
    start = data.find("VS_VERSION_INFO".encode("utf-16-le"))
    at = data.find(struct.pack("<I", 0xFEEF04BD), start)
    if start < 0 or at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def is_pe32_plus(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ":
        return False
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return data[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", data, pe + 24)[0] == 0x20B


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


TSA_CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = .
serial = ./tsa-serial
signer_cert = ./tsa.pem
signer_key = ./tsa.key.pem
certs = ./tsa-ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


class Signing:
    """A code-signing certificate (issued by a root made here, in a PKCS#12
    file with a password) and an RFC 3161 timestamp authority answering on
    loopback through `openssl ts -reply`: nothing leaves the machine."""

    def __init__(self, folder):
        self.folder = folder
        run = lambda *a: openssl(*a, cwd=folder)  # noqa: E731
        for name, subject in (("ca", "/CN=Orvan Test Code Signing Root"), ("tsa-ca", "/CN=Orvan Test TSA Root")):
            run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key.pem", "-out", name + ".pem",
                "-days", "30", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.issue("publisher", "ca", "/CN=Orvan Test Publisher/O=Orvan",
                   "extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n")
        self.issue("tsa", "tsa-ca", "/CN=Orvan Test Timestamps",
                   "extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n")
        with open(os.path.join(folder, "password"), "w") as f:
            f.write("test-only password\n")
        run("pkcs12", "-export", "-in", "publisher.pem", "-inkey", "publisher.key.pem", "-certfile", "ca.pem",
            "-out", "publisher.p12", "-passout", "file:password")
        with open(os.path.join(folder, "tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG)
        with open(os.path.join(folder, "tsa-serial"), "w") as f:
            f.write("01\n")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self.handler())
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def issue(self, name, ca, subject, extensions):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key.pem", "-out", name + ".csr",
                "-subj", subject, cwd=self.folder)
        with open(os.path.join(self.folder, name + ".ext"), "w") as f:
            f.write(extensions)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key.pem",
                "-CAcreateserial", "-days", "30", "-extfile", name + ".ext", "-out", name + ".pem", cwd=self.folder)

    def handler(self):
        folder = self.folder

        class Timestamps(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                done = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "/dev/stdin",
                                       "-out", "/dev/stdout"], cwd=folder, input=query, capture_output=True)
                self.send_response(200 if done.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(done.stdout)))
                self.end_headers()
                self.wfile.write(done.stdout)

            def log_message(self, *args):
                pass

        return Timestamps

    def environment(self):
        return dict(os.environ, ORVAN_SIGN_PKCS12=os.path.join(self.folder, "publisher.p12"),
                    ORVAN_SIGN_PASSWORD_FILE=os.path.join(self.folder, "password"),
                    ORVAN_SIGN_TIMESTAMP_URL="http://127.0.0.1:%d/" % self.server.server_address[1],
                    ORVAN_OSSLSIGNCODE=OSSLSIGNCODE)

    def verify(self, path):
        """osslsigncode's verdict on the file's signature and timestamp, against the roots made here."""
        return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", os.path.join(self.folder, "ca.pem"),
                               "-TSA-CAfile", os.path.join(self.folder, "tsa-ca.pem"), "-in", path],
                              capture_output=True, text=True)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class WithPrefix(unittest.TestCase):
    """A Wine prefix of its own, made fresh, and the two installers signed."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orvan-installer-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.signing = Signing(cls.work)
        cls.addClassCleanup(cls.signing.close)
        cls.setup = {}
        for version, files in ((VERSION, DIST), (NEXT_VERSION, NEXT_DIST)):
            cls.setup[version] = os.path.join(cls.work, "OrvanShellSetup-%s.exe" % version)
            cls.build_installer(files, version, cls.setup[version], "--sign")
        cls.unsigned = os.path.join(cls.work, "unsigned.exe")
        cls.build_installer(DIST, VERSION, cls.unsigned)
        # The prefix is made last: after makensis had run beside a new prefix
        # (once its wineboot was done), every Windows program with a window
        # took 14 s to start there, for about two minutes.
        shutil.rmtree(PREFIX, ignore_errors=True)
        os.makedirs(PREFIX)
        # One server for the whole run; it and the first process of a new
        # prefix keep inherited pipes open, so they get none.
        subprocess.run(["wineserver", "-p"], env=environment(), check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(cls.end_wine)
        subprocess.run([WINE, "wineboot", "--init"], env=environment(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)

    @classmethod
    def build_installer(cls, files, version, out, *options):
        subprocess.run(["bash", BUILD_INSTALLER, "--files", files, "--version", version,
                        "--publisher", os.environ["ORVAN_COMPANY_NAME"], "--icon", os.environ["ORVAN_ICON_FILE"],
                        "--out", out, *options], env=cls.signing.environment(), check=True)

    @classmethod
    def end_wine(cls):
        subprocess.run(["wineserver", "-k"], env=environment())
        subprocess.run(["wineserver", "-w"], env=environment())

    def setUp(self):
        self.forget_installation()

    def tearDown(self):
        self.forget_installation()

    def forget_installation(self):
        wine("reg", "delete", KEY, "/f")
        for path in (INSTALLED, os.path.join(LOCAL, "Custom Place"), STAGED):
            shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(SHORTCUT):
            os.remove(SHORTCUT)

    def install_silently(self, version):
        self.assertEqual(wine(program_path(self.setup[version]), "/S").returncode, 0)

    def assert_installed(self, version, folder=INSTALLED):
        entry = registry()
        self.assertIsNotNone(entry, "no uninstall entry")
        where = program_path(folder)
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(entry["DisplayName"], "Orvan Shell")
        self.assertEqual(entry["Publisher"], os.environ["ORVAN_COMPANY_NAME"])
        self.assertEqual(entry["InstallLocation"].lower(), where.lower())
        self.assertEqual(entry["DisplayIcon"].lower(), (where + "\\orvan-shell.exe,0").lower())
        self.assertEqual(entry["UninstallString"].lower(), ('"%s\\Uninstall.exe"' % where).lower())
        self.assertEqual(entry["QuietUninstallString"].lower(), ('"%s\\Uninstall.exe" /S' % where).lower())
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)
        self.assertEqual(int(entry["EstimatedSize"], 16), size // 1024)
        self.assertEqual(sorted(os.listdir(folder)), sorted(PROGRAM_FILES))
        self.assertEqual(file_version(os.path.join(folder, "orvan-shell.exe")), version + ".0")
        self.assertTrue(os.path.exists(SHORTCUT), "no Start-menu shortcut")

    def uninstall_quietly(self):
        """The entry's QuietUninstallString, to the end: the uninstaller returns
        at once and finishes from a copy of itself."""
        self.assertEqual(run_cmd(registry()["QuietUninstallString"]), 0)
        self.assertTrue(wait_until(lambda: not os.path.exists(INSTALLED), 120), "the program's folder stayed")



class Installing(WithPrefix):
    def test_installers_are_pe32_plus_and_signed_with_timestamps(self):
        for path in (BUILT_INSTALLER, *self.setup.values()):
            self.assertTrue(is_pe32_plus(path), path)
        # The build's installer (unsigned in this build) comes out byte for byte the same again.
        with open(self.unsigned, "rb") as a, open(BUILT_INSTALLER, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the installer's bytes differ from the build's")
        self.assertEqual(file_version(self.setup[NEXT_VERSION]), NEXT_VERSION + ".0")
        for path in self.setup.values():
            verdict = self.signing.verify(path)
            self.assertEqual(verdict.returncode, 0, verdict.stdout + verdict.stderr)
            self.assertIn("Timestamp Server Signature verification: ok", verdict.stdout)
        # The program and the uninstaller it put there carry the signature too.
        self.install_silently(VERSION)
        for name in ("orvan-shell.exe", "Uninstall.exe"):
            verdict = self.signing.verify(os.path.join(INSTALLED, name))
            self.assertEqual(verdict.returncode, 0, name + ": " + verdict.stdout + verdict.stderr)
        # The loader keeps its maker's signature, which this test's roots don't cover: it is
        # signed, untouched.
        with open(os.path.join(INSTALLED, "WebView2Loader.dll"), "rb") as a, \
                open(os.path.join(DIST, "WebView2Loader.dll"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # A byte changed after signing: verification fails.
        changed = os.path.join(self.work, "changed.exe")
        with open(self.setup[VERSION], "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        with open(changed, "wb") as f:
            f.write(data)
        self.assertNotEqual(self.signing.verify(changed).returncode, 0)

    def test_the_signing_script_refuses_what_it_cannot_sign_as_set(self):
        other = os.path.join(self.work, "osslsigncode-2.9")
        with open(other, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho 'osslsigncode 2.9, using:'\n")
        os.chmod(other, 0o755)
        target = os.path.join(self.work, "unsigned.exe")
        shutil.copy(os.path.join(DIST, "orvan-shell.exe"), target)
        settings = self.signing.environment()
        no_certificate = {k: v for k, v in settings.items() if k != "ORVAN_SIGN_PKCS12"}
        cases = [
            ("another osslsigncode", dict(settings, ORVAN_OSSLSIGNCODE=other),
             "osslsigncode 2.5 is needed (Debian 12's package), %s is: osslsigncode 2.9, using:" % other),
            ("no certificate", no_certificate, "no certificate: set ORVAN_SIGN_PKCS12"),
            ("a token without its key", dict(no_certificate, ORVAN_SIGN_PKCS11_MODULE="/nonexistent.so"),
             "ORVAN_SIGN_PKCS11_KEY must name the key on the token"),
            ("a wrong password", dict(settings, ORVAN_SIGN_PASSWORD_FILE=other), "could not sign " + target),
        ]
        with open(target, "rb") as f:
            before = f.read()
        for name, env, said in cases:
            with self.subTest(name):
                done = subprocess.run(["bash", os.path.join(SOURCE_DIR, "installer", "sign-windows.sh"), target],
                                      env=env, capture_output=True, text=True)
                self.assertEqual(done.returncode, 1)
                self.assertIn(said, done.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), before)  # untouched
                self.assertEqual([n for n in os.listdir(self.work) if n.startswith(".signing")], [])

    def test_silent_install_then_quiet_uninstall_leaves_nothing_of_the_program(self):
        data = os.path.join(LOCAL, "orvan-shell", "WebView2")
        os.makedirs(data, exist_ok=True)
        self.install_silently(VERSION)
        self.assert_installed(VERSION)
        self.uninstall_quietly()
        self.assertIsNone(registry())
        self.assertFalse(os.path.exists(SHORTCUT))
        self.assertFalse(os.path.exists(INSTALLED))
        self.assertTrue(os.path.isdir(data), "the user's data went with the program")
        shutil.rmtree(os.path.join(LOCAL, "orvan-shell"))

    def test_the_folder_given_with_D_is_where_it_installs(self):
        folder = os.path.join(LOCAL, "Custom Place", "Orvan")
        self.assertEqual(run_cmd('"%s" /S /D=%s' % (program_path(self.setup[VERSION]), program_path(folder))), 0)
        self.assert_installed(VERSION, folder)
        self.assertFalse(os.path.exists(INSTALLED))
        # The upgrade finds it there.
        self.install_silently(NEXT_VERSION)
        self.assert_installed(NEXT_VERSION, folder)

    def test_an_older_version_over_a_newer_one_is_refused_when_silent(self):
        self.install_silently(NEXT_VERSION)
        self.assertEqual(wine(program_path(self.setup[VERSION]), "/S").returncode, 2)
        self.assert_installed(NEXT_VERSION)

    def test_an_older_version_over_a_newer_one_is_asked_about_in_the_window(self):
        self.install_silently(NEXT_VERSION)
        pages = self.drive(VERSION, "7")  # the question's No (IDNO)
        self.assertEqual(self.status, 2)
        self.assertIn("Orvan Shell %s is installed, which is newer than %s." % (NEXT_VERSION, VERSION), pages)
        self.assertIn("pressed: &No", pages)
        self.assert_installed(NEXT_VERSION)

    def test_the_installer_tells_of_a_missing_webview2_runtime_only(self):
        runtime = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        cases = [("installed", "120.0.2210.91", False), ("uninstalled", "0.0.0.0", True)]
        for name, recorded, told in cases:
            with self.subTest(name):
                self.forget_installation()
                self.assertEqual(wine("reg", "add", runtime, "/v", "pv", "/d", recorded, "/f").returncode, 0)
                try:
                    pages = self.drive(VERSION)
                finally:
                    wine("reg", "delete", runtime, "/f")
                self.assertEqual(self.status, 0)
                self.assertEqual("Microsoft Edge WebView2 Runtime" in pages, told, pages)
                self.assert_installed(VERSION)

    def drive(self, version, *answer):
        """Runs the installer in its window and drives its pages; returns what they said."""
        log = os.path.join(self.work, "pages-%s.txt" % version)
        if os.path.exists(log):
            os.remove(log)
        setup = subprocess.Popen([WINE, program_path(self.setup[version])], env=environment(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        try:
            driven = wine(program_path(PAGE_DRIVER), "Orvan Shell %s" % version, program_path(log), "120", *answer)
            self.status = setup.wait(120)
        finally:
            if setup.poll() is None:
                setup.kill()
            setup.wait()
        with open(log, encoding="utf-8") as f:
            pages = f.read()
        self.assertEqual(driven.returncode, 0, pages)
        return pages

    def test_a_damaged_installer_installs_nothing(self):
        damaged = os.path.join(self.work, "damaged.exe")
        with open(self.setup[VERSION], "rb") as f:
            data = bytearray(f.read())
        data[int(len(data) * 0.6)] ^= 0xFF  # inside the compressed files
        with open(damaged, "wb") as f:
            f.write(data)
        self.assertNotEqual(wine(program_path(damaged), "/S").returncode, 0)
        self.assertIsNone(registry())
        self.assertFalse(os.path.exists(INSTALLED))
        self.assertFalse(os.path.exists(SHORTCUT))

    def test_an_upgrade_waits_for_the_running_shell_to_end(self):
        self.install_silently(VERSION)
        # A program that keeps running until its input ends stands in for the
        # shell at the installed path (the window can't run without WebView2).
        running = os.path.join(INSTALLED, "orvan-shell.exe")
        shutil.copy(INVOKE, running)
        shell = subprocess.Popen([WINE, program_path(running)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=environment(), preexec_fn=die_with_parent)
        try:
            shell.stdin.write(b"app_version\n")
            shell.stdin.flush()
            # It runs, and its app_version is the version the installer recorded.
            self.assertEqual(json.loads(shell.stdout.readline()), {"ok": registry()["DisplayVersion"]})
            upgrade = subprocess.Popen([WINE, program_path(self.setup[NEXT_VERSION]), "/S"], env=environment(),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       preexec_fn=die_with_parent)
            # However long it is given, it replaces nothing while the shell runs.
            self.assertFalse(wait_until(lambda: upgrade.poll() is not None, 5))
            self.assertEqual(registry()["DisplayVersion"], VERSION)
            shell.stdin.close()
            self.assertEqual(shell.wait(60), 0)
            self.assertEqual(upgrade.wait(120), 0)
        finally:
            if shell.poll() is None:
                shell.kill()
            shell.wait()
            shell.stdout.close()
        self.assert_installed(NEXT_VERSION)



class OwnUpdate(WithPrefix):
    """From the local release service: the one part that needs its port."""

    def test_the_shells_own_update_from_the_release_service(self):
        self.install_silently(VERSION)
        root = os.path.join(self.work, "releases")
        folder = os.path.join(root, "downloads", "orvan-shell")
        os.makedirs(folder, exist_ok=True)
        name = "OrvanShellSetup-%s.exe" % NEXT_VERSION
        served = os.path.join(folder, name)
        shutil.copy(self.setup[NEXT_VERSION], served)
        params = os.path.join(self.work, "params.json")
        with open(params, "w", encoding="utf-8") as f:
            json.dump({"id": "orvan-shell-windows", "name": "Orvan Shell", "platform": "windows",
                       "version": NEXT_VERSION}, f)
        signed = wine(program_path(SIGN), "release", "--key", program_path(DEMO_KEY), "--schema",
                      "orvan-download-release/1", "--installer", program_path(served), program_path(params))
        self.assertEqual(signed.returncode, 0, signed.stderr)
        with open(os.path.join(folder, "release.json"), "wb") as f:
            f.write(signed.stdout)

        log = os.path.join(self.work, "pages.txt")
        with ReleaseService(root):
            # The installer inherits the command host's standard handles and
            # outlives it: files, not pipes, or reading them waits for it too.
            lines, out, err = (os.path.join(self.work, name) for name in ("in.txt", "out.txt", "err.txt"))
            with open(lines, "wb") as f:
                f.write(b'update_download {"id":"orvan-shell-windows"}\n'
                        b'update_install {"id":"orvan-shell-windows"}\n')
            with open(lines, "rb") as i, open(out, "wb") as o, open(err, "wb") as e:
                session = subprocess.run([WINE, program_path(INVOKE)], stdin=i, stdout=o, stderr=e,
                                         env=environment(), timeout=300, preexec_fn=die_with_parent)
            with open(out, encoding="utf-8") as o, open(err, encoding="utf-8", errors="replace") as e:
                answers = [json.loads(line) for line in o.read().splitlines()]
                said = e.read()
            self.assertEqual(session.returncode, 0, said)
            self.assertEqual(len(answers), 2, answers)
            self.assertIn("ok", answers[0])
            self.assertEqual(answers[1], {"ok": NEXT_VERSION})
            driven = wine(program_path(PAGE_DRIVER), "Orvan Shell %s" % NEXT_VERSION, program_path(log), "240",
                          timeout=300)
        with open(log, encoding="utf-8") as f:
            pages = f.read()
        sys.stderr.write(pages)
        self.assertEqual(driven.returncode, 0, pages)
        # No runtime in this prefix: the installer said what to install, then
        # its pages ran to the Finish page, whose offer to start the shell the
        # driver turned down.
        self.assertIn("Microsoft Edge WebView2 Runtime", pages)
        self.assertIn("cleared: Start Orvan Shell", pages)
        self.assertIn("pressed: &Finish", pages)
        self.assert_installed(NEXT_VERSION)
        # The staged installer stays where the download put it.
        with open(os.path.join(STAGED, name), "rb") as a, open(served, "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
