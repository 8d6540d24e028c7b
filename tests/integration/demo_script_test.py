"""The demo's own pieces: the port it serves on, the profile it prepares for the
probes, and its stand-in xdg-open."""

import contextlib
import importlib.util
import io
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from orvan_harness import INVOKE, SOURCE_DIR, die_with_parent

demo_location = importlib.util.spec_from_file_location("demo", os.path.join(SOURCE_DIR, "scripts", "demo.py"))
demo = importlib.util.module_from_spec(demo_location)
demo_location.loader.exec_module(demo)


def listener(family, host):
    server = socket.socket(family, socket.SOCK_STREAM)
    server.bind((host, 0))
    server.listen()
    return server


class Port(unittest.TestCase):
    def test_a_port_taken_on_either_loopback_address_is_not_free(self):
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            with self.subTest(host=host):
                try:
                    server = listener(family, host)
                except OSError:
                    self.skipTest("no %s here" % host)
                with server:
                    port = server.getsockname()[1]
                    self.assertFalse(demo.port_is_free(port))
                    with self.assertRaises(demo.DemoError) as refused:
                        demo.choose_port(port)
                    self.assertEqual(str(refused.exception),
                                     "port %d is in use by another program (--port 0 picks a free one)" % port)

    def test_when_the_default_port_is_taken_another_free_one_is_chosen(self):
        with listener(socket.AF_INET, "127.0.0.1") as server:
            taken = server.getsockname()[1]
            default, demo.DEFAULT_PORT = demo.DEFAULT_PORT, taken
            try:
                chosen = demo.choose_port(None)
            finally:
                demo.DEFAULT_PORT = default
            self.assertNotEqual(chosen, taken)
            self.assertTrue(demo.port_is_free(chosen))


class Arguments(unittest.TestCase):
    """Every argument is checked before anything is installed, deleted or started."""

    def test_a_wrong_argument_is_one_demo_line_and_nothing_is_touched(self):
        touched = []
        saved = demo.install_packages, demo.shutil.rmtree, demo.choose_port
        demo.install_packages = lambda: touched.append("install")
        demo.shutil.rmtree = lambda *a, **k: touched.append("rmtree")
        demo.choose_port = lambda port: touched.append("port")
        self.addCleanup(lambda: (setattr(demo, "install_packages", saved[0]), setattr(demo.shutil, "rmtree", saved[1]),
                                 setattr(demo, "choose_port", saved[2])))
        key = "A" * 86 + "=="
        folder = tempfile.mkdtemp(prefix="orvan-demo-args-")
        self.addCleanup(shutil.rmtree, folder)
        for argv, says in [
            (["--port", "99999"], "argument --port: '99999' is not a port: give a number from 1 to 65535"),
            (["--port", "-1"], "argument --port: '-1' is not a port"),
            (["--port", "47x"], "argument --port: '47x' is not a port"),
            (["--port"], "argument --port: expected one argument"),
            (["--bogus"], "unrecognized arguments: --bogus"),
            (["--releases", os.path.join(folder, "none")], "is not a folder"),
            (["--releases", folder, "--public-key", "abc"], "argument --public-key: 'abc' is not a publisher key"),
            (["--releases", folder, "--public-key", key[:-1]], "is not a publisher key"),
            (["--public-key", key], "--public-key needs --releases DIR"),
            (["--screenshot", folder], "is a folder: give the name of the PNG file to write"),
        ]:
            with self.subTest(argv=argv):
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit) as ended:
                    demo.main(argv)
                self.assertEqual(ended.exception.code, 2)
                lines = err.getvalue().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("demo: "), lines[0])
                self.assertIn(says, lines[0])
        self.assertEqual(touched, [])

    def test_a_publishers_folder_and_key_are_taken(self):
        folder = tempfile.mkdtemp(prefix="orvan-demo-args-")
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(SOURCE_DIR, "tests", "fixtures", "keys", "demo-publisher.pub")) as f:
            key = f.read().strip()
        args = demo.parse_arguments(["--releases", folder, "--public-key", key, "--port", "0"])
        self.assertEqual((args.releases, args.public_key, args.port), (os.path.abspath(folder), key, 0))


class CallersFolder(unittest.TestCase):
    """Relative paths name places in the folder demo.sh is run from, never in the checkout."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-demo-caller-")
        self.addCleanup(shutil.rmtree, self.folder)
        os.makedirs(os.path.join(self.folder, "my releases"))

    def test_the_arguments_are_taken_relative_to_the_callers_folder(self):
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.folder)
        args = demo.parse_arguments(["--releases", "my releases", "--screenshot", "shots/window.png"])
        self.assertEqual((args.releases, args.screenshot),
                         (os.path.join(self.folder, "my releases"), os.path.join(self.folder, "shots", "window.png")))

    def test_demo_sh_run_from_another_folder_finds_the_releases_there(self):
        # A refused key ends the run once every path has been checked, before
        # anything is installed or started.
        done = subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "demo.sh"), "--releases", "my releases",
                               "--public-key", "abc"], cwd=self.folder, capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stderr.splitlines(), ["demo: argument --public-key: 'abc' is not a publisher key: give "
                                                    "the 88-character text that orvan-sign pubkey prints "
                                                    "(scripts/demo.sh --help lists the options)"])


class DemoFolders(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-demo-test-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_the_profile_shows_both_apps_installed_and_older_than_the_demo_releases(self):
        profile = os.path.join(self.folder, "profile")
        os.makedirs(profile)
        demo.make_profile(profile)
        done = subprocess.run([INVOKE], input="apps_status\n", capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, USERPROFILE=profile), preexec_fn=die_with_parent)
        rows = {row["id"]: row for row in json.loads(done.stdout)["ok"]}
        browser, node = rows["orvan-browser-windows"], rows["orvan-nessik-node"]
        self.assertEqual((browser["installed"], browser["version"], browser["canLaunch"]), (True, "1.2.0", True))
        self.assertEqual((node["installed"], node["version"]), (True, "2.0.0"))
        # The browser the program would start is a harmless script.
        exe = os.path.join(profile, "Programs", "Orvan Browser", "orvan-browser.exe")
        ran = subprocess.run([exe, "--x"], capture_output=True, text=True, timeout=30)
        self.assertEqual(ran.stdout, "Orvan Browser 1.2.0 (demo stand-in) started with: --x\n")

    def xdg_open(self, target, pass_fds=()):
        data = os.path.join(self.folder, "data")
        os.makedirs(data, exist_ok=True)
        run = tempfile.mkdtemp(dir=self.folder)
        log = os.path.join(run, "xdg-open.log")
        demo.make_xdg_open(os.path.join(run, "bin"), data, log)
        done = subprocess.run([os.path.join(run, "bin", "xdg-open"), target], capture_output=True,
                              text=True, timeout=30, pass_fds=pass_fds)
        self.assertEqual(done.returncode, 0)
        with open(log) as f:
            self.assertEqual(f.read(), done.stderr)
        return done.stderr

    def installer(self, folder):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "OrvanBrowserSetup-1.4.0.exe")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n# Orvan demo stand-in installer: it installs nothing.\necho 'installer ran'\n")
        return path

    def test_xdg_open_runs_only_the_demos_installers_in_the_data_folder(self):
        staged = self.installer(os.path.join(self.folder, "data", "app.orvan.shell", "updates"))
        self.assertEqual(self.xdg_open(staged),
                         "xdg-open (demo stand-in) asked to open: %s\ninstaller ran\n" % staged)
        elsewhere = self.installer(os.path.join(self.folder, "elsewhere"))
        self.assertEqual(self.xdg_open(elsewhere), "xdg-open (demo stand-in) asked to open: %s\n" % elsewhere)
        for target in ("https://kestrin.orvan.app/", os.path.join(self.folder, "data")):
            self.assertEqual(self.xdg_open(target), "xdg-open (demo stand-in) asked to open: %s\n" % target)

    def test_xdg_open_runs_a_pinned_installer_the_program_hands_over(self):
        """The program hands a staged installer over as a sealed memory file
        that a process of its own holds, /proc/PID/fd/N (which the opener also
        inherits as /proc/self/fd/N); any other descriptor is left alone."""
        with open(self.installer(os.path.join(self.folder, "elsewhere")), "rb") as f:
            stand_in = f.read()
        for name, ran in (("orvan-staged", "installer ran\n"), ("something-else", "")):
            fd = os.memfd_create(name)
            try:
                os.write(fd, stand_in)
                for holder in ("self", str(os.getpid())):
                    target = "/proc/%s/fd/%d" % (holder, fd)
                    self.assertEqual(self.xdg_open(target, pass_fds=(fd,)),
                                     "xdg-open (demo stand-in) asked to open: %s\n%s" % (target, ran))
            finally:
                os.close(fd)


if __name__ == "__main__":
    unittest.main()
