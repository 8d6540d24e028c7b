"""orvan-invoke.exe under Wine answers the same lines as the Linux build, against
the same release service and the same user profile."""

import getpass
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from orvan_harness import INVOKE, SIGN, Profile, ReleaseService, die_with_parent, make_demo_root, run_invoke  # noqa: E402

WINDOWS_INVOKE = os.path.join(os.environ.get("ORVAN_WINDOWS_BUILD_DIR", ""), "tools", "orvan-invoke.exe")
WINE_ENV = {"WINEPREFIX": os.environ.get("ORVAN_WINEPREFIX", ""), "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml="}
LINES = ["app_version", "now_ts", "about_info", "apps_status", "update_check", "about_info"]


class WineProfile(Profile):
    """The Wine user's own profile folder, which Wine hands its programs as USERPROFILE
    whatever the environment says; the Linux run is pointed at the same folder."""

    def __init__(self):  # pylint: disable=super-init-not-called
        self.folder = os.path.join(WINE_ENV["WINEPREFIX"], "drive_c", "users", getpass.getuser())

    def cleanup(self):
        shutil.rmtree(os.path.join(self.folder, "OrvanNessikNode"), ignore_errors=True)


def run_windows_invoke(profile, lines):
    env = dict(os.environ, USERPROFILE=profile.folder, **WINE_ENV)
    done = subprocess.run([os.environ.get("ORVAN_WINE", "wine"), WINDOWS_INVOKE],
                          input="".join(line + "\n" for line in lines), env=env, capture_output=True, text=True,
                          timeout=300, preexec_fn=die_with_parent)
    return done.returncode, done.stdout.splitlines()


def comparable(replies):
    """The replies with the moments in them (now_ts, the check's time) checked for shape and
    blanked, since the two runs happen one after the other."""
    out = []
    for reply in replies:
        ok = reply.get("ok") if isinstance(reply, dict) else None
        if isinstance(ok, int) and not isinstance(ok, bool):
            assert ok > 1_600_000_000_000, reply
            reply = {"ok": "<ms>"}
        elif isinstance(ok, dict):
            moments = {key: "<ms>" for key in ("lastCheck", "checkedAt") if isinstance(ok.get(key), int)}
            reply = {"ok": dict(ok, **moments)}
        out.append(reply)
    return out


class SameLinesAsLinux(unittest.TestCase):
    def setUp(self):
        for program in (INVOKE, SIGN):
            self.assertTrue(os.path.exists(program), "no Linux build of " + program)
        self.assertTrue(os.path.exists(WINDOWS_INVOKE), "no orvan-invoke.exe at " + WINDOWS_INVOKE)
        self.root = tempfile.mkdtemp(prefix="orvan-releases-")
        make_demo_root(self.root, shell="0.2.0", browser="1.4.0", node="2.1.0")
        self.assertTrue(os.path.isdir(WineProfile().folder), "no Wine profile at " + WineProfile().folder)
        self.profile = WineProfile()
        self.profile.install_node('CLIENT_VERSION = "2.0.0"')

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        self.profile.cleanup()

    def test_the_same_replies_line_for_line(self):
        import json
        with ReleaseService(self.root):
            linux_code, linux = run_invoke(self.profile, LINES)
            windows_code, windows_lines = run_windows_invoke(self.profile, LINES)
        self.assertEqual((linux_code, windows_code), (0, 0), windows_lines)
        windows = [json.loads(line) for line in windows_lines]
        self.assertEqual(len(linux), len(LINES), linux)
        # The update check went through, on both.
        self.assertIn("ok", linux[4], linux[4])
        self.assertEqual(comparable(windows), comparable(linux))


if __name__ == "__main__":
    unittest.main()
