"""update_check and a download through orvan-invoke against nginx serving the
signed release files as static files, the way a publisher deploys them."""

import hashlib
import os
import shutil
import tempfile
import unittest

from orvan_harness import NginxService, Profile, make_demo_root, nginx_service, run_invoke

CHECKED = ["/downloads/orvan-shell/release.json", "/downloads/orvan-browser-windows/latest.json",
           "/downloads/orvan-nessik-node/PIN_MANIFEST.json", "/v1/kestrin/downloads"]
BROWSER_SETUP = "/downloads/orvan-browser-windows/OrvanBrowserSetup-1.4.0.exe"
STAGING = os.path.join("app.orvan.shell", "updates")


@unittest.skipIf(nginx_service.program() is None,
                 "nginx is not installed (Debian package nginx; scripts/install-deps.sh installs it)")
class AgainstNginx(unittest.TestCase):
    """Demo releases (shell 0.2.0, browser 1.4.0, node 2.1.0) served by nginx; a
    profile with the browser 1.2.0 and the node 2.0.0 installed."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvan-releases-")
        make_demo_root(self.root, shell="0.2.0", browser="1.4.0", node="2.1.0")
        self.profile = Profile()
        self.profile.install_browser("1.2.0")
        self.profile.install_node('CLIENT_VERSION = "2.0.0"')
        self.data = tempfile.mkdtemp(prefix="orvan-data-")
        self.env = {"XDG_DATA_HOME": self.data}

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.data, ignore_errors=True)
        self.profile.cleanup()

    def served(self, path):
        with open(os.path.join(self.root, *path.split("/")), "rb") as f:
            return f.read()

    def test_the_update_check_reads_every_signed_file_and_offers_all_three(self):
        with NginxService(self.root) as server:
            code, replies = run_invoke(self.profile, ["update_check"], env=self.env)
            answered = server.requests()
        self.assertEqual(code, 0)
        self.assertIn("ok", replies[0], replies)
        apps = {row["id"]: row for row in replies[0]["ok"]["apps"]}
        self.assertEqual({app: (row["available"], row["installedVersion"], row["latestVersion"])
                          for app, row in apps.items()},
                         {"orvan-shell-windows": (True, "0.1.0", "0.2.0"),
                          "orvan-browser-windows": (True, "1.2.0", "1.4.0"),
                          "orvan-nessik-node": (True, "2.0.0", "2.1.0")})
        self.assertEqual(sorted(answered), sorted((path, 200) for path in CHECKED))

    def test_a_download_is_staged_byte_for_byte(self):
        with NginxService(self.root) as server:
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-browser-windows"}'],
                                       env=self.env)
            answered = server.requests()
        self.assertEqual(code, 0)
        self.assertIn("ok", replies[0], replies)
        self.assertEqual(replies[0]["ok"]["file"], "OrvanBrowserSetup-1.4.0.exe")
        with open(os.path.join(self.data, STAGING, "OrvanBrowserSetup-1.4.0.exe"), "rb") as f:
            staged = f.read()
        self.assertEqual(hashlib.sha256(staged).hexdigest(),
                         hashlib.sha256(self.served(BROWSER_SETUP)).hexdigest())
        self.assertIn((BROWSER_SETUP, 200), answered)

    def test_an_installer_changed_on_the_server_is_refused_and_nothing_is_staged(self):
        installer = os.path.join(self.root, *BROWSER_SETUP.split("/"))
        with open(installer, "r+b") as f:
            first = f.read(1)
            f.seek(0)
            f.write(bytes([first[0] ^ 1]))
        with NginxService(self.root):
            code, replies = run_invoke(self.profile, ['update_download {"id":"orvan-browser-windows"}'],
                                       env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual(replies[0], {"error": "download does not match the signed manifest"})
        staging = os.path.join(self.data, STAGING)
        self.assertEqual(os.listdir(staging) if os.path.isdir(staging) else [], [])


if __name__ == "__main__":
    unittest.main()
