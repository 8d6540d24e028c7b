"""update_check and about_info through orvan-invoke against the local release service."""

import os
import shutil
import subprocess
import tempfile
import unittest

from orvan_harness import (SOURCE_DIR, TARGET_WINDOWS, Invoke, Profile, ReleaseService,
                           die_with_parent, make_demo_root, origin_port, run_invoke, sign_pins)

SETUP_PIN = "OrvanNessikNodeSetup.cmd " + "a" * 64
OTHER_PIN = "nessik-node.js " + "b" * 64


class DemoReleases(unittest.TestCase):
    """A demo release folder (shell 0.2.0, browser 1.4.0, node 2.1.0) and an empty profile."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvan-releases-")
        make_demo_root(self.root, shell="0.2.0", browser="1.4.0", node="2.1.0")
        self.profile = Profile()

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        self.profile.cleanup()


class UpdateCheckThroughInvoke(DemoReleases):
    def plan(self):
        with ReleaseService(self.root):
            code, replies = run_invoke(self.profile, ["update_check"])
        self.assertEqual(code, 0)
        self.assertIn("ok", replies[0], replies)
        return replies[0]["ok"]

    def test_nothing_installed_every_app_is_offered(self):
        apps = self.plan()["apps"]
        self.assertEqual(apps, [
            {"available": True, "id": "orvan-shell-windows", "installedVersion": "0.1.0",
             "latestVersion": "0.2.0", "why": None},
            {"available": True, "id": "orvan-browser-windows", "installedVersion": None,
             "latestVersion": "1.4.0", "why": None},
            {"available": True, "id": "orvan-nessik-node", "installedVersion": None,
             "latestVersion": "2.1.0", "pinRevision": "2.1.0-demo", "why": None},
        ])

    def test_installed_at_the_released_versions(self):
        self.profile.install_browser("1.4.0")
        self.profile.install_node('CLIENT_VERSION = "2.1.0"  # current')
        browser, node = self.plan()["apps"][1:]
        self.assertEqual(browser, {"available": False, "id": "orvan-browser-windows",
                                   "installedVersion": "1.4.0", "latestVersion": None,
                                   "why": "1.4.0 is not newer than 1.4.0"})
        self.assertEqual(node, {"available": False, "id": "orvan-nessik-node",
                                "installedVersion": "2.1.0", "latestVersion": "2.1.0",
                                "pinRevision": "2.1.0-demo", "why": "up to date"})

    def test_out_of_date_node_without_a_pinned_setup_file(self):
        self.profile.install_node('CLIENT_VERSION="1.0.0"')
        sign_pins(self.root, [OTHER_PIN], "no-setup")
        node = self.plan()["apps"][2]
        self.assertEqual(node, {"available": False, "id": "orvan-nessik-node",
                                "installedVersion": "1.0.0", "latestVersion": "2.1.0",
                                "pinRevision": "no-setup", "why": "pin table has no setup file"})

    def test_release_list_missing(self):
        os.remove(os.path.join(self.root, "v1", "kestrin", "downloads"))
        node = self.plan()["apps"][2]
        self.assertEqual(node["why"], "could not read the kestrin's release list")
        self.assertIsNone(node["latestVersion"])
        self.assertEqual(node["pinRevision"], "2.1.0-demo")

    def test_a_tampered_manifest_is_refused_and_only_its_row_says_so(self):
        path = os.path.join(self.root, "downloads", "orvan-browser-windows", "latest.json")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace('"1.4.0"', '"1.4.1"'))
        apps = self.plan()["apps"]
        self.assertEqual(apps[1]["why"], "not installed (signature invalid)")
        self.assertTrue(apps[0]["available"])
        self.assertTrue(apps[2]["available"])

    def test_without_the_service_every_row_is_offline_and_the_check_is_recorded(self):
        # No service on the origin's port: connections are refused.
        code, replies = run_invoke(self.profile,
                                   ["about_info", "now_ts", "update_check", "about_info {}"])
        self.assertEqual(code, 0)
        before, started, plan, after = (r["ok"] for r in replies)
        self.assertIsNone(before["lastCheck"])
        self.assertEqual([row["why"] for row in plan["apps"]],
                         ["offline", "not installed (offline)", "offline"])
        self.assertFalse(any(row["available"] for row in plan["apps"]))
        self.assertNotIn("pinRevision", plan["apps"][2])
        self.assertIsInstance(after["lastCheck"], int)
        self.assertLessEqual(started, after["lastCheck"])
        self.assertLessEqual(after["lastCheck"], plan["checkedAt"])


# A system OpenSSL configuration that lets a client offer nothing but P-521.
ONLY_P521 = """openssl_conf = openssl_init
[openssl_init]
ssl_conf = ssl_sect
[ssl_sect]
system_default = system_default_sect
[system_default_sect]
Groups = P-521
"""

# A client that takes the system's configuration, as most programs do.
SYSTEM_CLIENT = """
import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[2])
with socket.create_connection(("localhost", int(sys.argv[1])), timeout=10) as raw:
    with context.wrap_socket(raw, server_hostname="localhost"):
        pass
"""


@unittest.skipIf(TARGET_WINDOWS, "the system's OpenSSL configuration concerns the Linux client only")
class KeyExchangeThroughInvoke(DemoReleases):
    """The client offers its own key exchange groups, whatever the system's
    OpenSSL configuration puts first or leaves out."""

    def setUp(self):
        super().setUp()
        self.conf = self.root + "-openssl.cnf"
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(ONLY_P521)

    def tearDown(self):
        os.remove(self.conf)
        super().tearDown()

    def test_each_group_a_server_may_insist_on(self):
        roots = os.path.join(SOURCE_DIR, "tests", "fixtures", "tls", "test-root-ca.pem")
        for curve in ["prime256v1", "secp384r1", "secp521r1"]:
            with self.subTest(curve=curve), ReleaseService(self.root, "--curve", curve):
                # The configuration is in force: a client that follows it gets
                # through only to the server that takes P-521.
                system = subprocess.run(["python3", "-c", SYSTEM_CLIENT, str(origin_port()), roots],
                                        env=dict(os.environ, OPENSSL_CONF=self.conf),
                                        capture_output=True, timeout=60, preexec_fn=die_with_parent)
                self.assertEqual(system.returncode == 0, curve == "secp521r1", system.stderr)
                code, replies = run_invoke(self.profile, ["update_check"],
                                           env={"OPENSSL_CONF": self.conf})
                self.assertEqual(code, 0)
                self.assertEqual([row["why"] for row in replies[0]["ok"]["apps"]],
                                 [None, None, None], replies)


class WatcherThroughInvoke(DemoReleases):
    """The real watcher schedule: its first check comes 20 seconds after start."""

    def test_first_check_sends_one_update_event_with_the_plan(self):
        with ReleaseService(self.root):
            session = Invoke(self.profile, "--watch")
            try:
                line = session.read_line()  # the watcher's first cycle ends after 20 s
                self.assertEqual(line["event"], "orvan-update")
                self.assertEqual([row["available"] for row in line["payload"]["apps"]],
                                 [True, True, True])
                about = session.call("about_info")["ok"]
                self.assertIsInstance(about["lastCheck"], int)
            finally:
                code = session.close()
            self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
