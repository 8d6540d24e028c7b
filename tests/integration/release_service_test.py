"""The local release service itself: what it serves, what it refuses, and its TLS."""

import hashlib
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ORVAN_SOURCE_DIR",
                        os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
SERVICE = os.path.join(SOURCE, "tools", "release-service", "release_service.py")
TLS = os.path.join(SOURCE, "tests", "fixtures", "tls")
BUILD = os.environ.get("ORVAN_BUILD_DIR", "")
SIGN = os.path.join(BUILD, "tools", "orvan-sign", "orvan-sign")
INVOKE = os.path.join(BUILD, "tools", "orvan-invoke")
MAKE_DEMO_ROOT = os.path.join(SOURCE, "tools", "release-service", "make_demo_root.py")
ORIGIN = os.environ.get("ORVAN_RELEASE_ORIGIN", "https://localhost:47443")


def start_service(root, *extra, port=0):
    process = subprocess.Popen(
        [sys.executable, "-u", SERVICE, "--root", root, "--port", str(port), *extra],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline().strip()
    if not line.startswith("listening on https://localhost:"):
        process.kill()
        process.wait()
        raise RuntimeError("service did not start: %r" % line)
    return process, int(line.rsplit(":", 1)[1])


def client_context(**versions):
    context = ssl.create_default_context(cafile=os.path.join(TLS, "test-root-ca.pem"))
    for name, value in versions.items():
        setattr(context, name, value)
    return context


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orvan-service-")
        cls.outside = tempfile.mkdtemp(prefix="orvan-outside-")
        os.makedirs(os.path.join(cls.root, "downloads", "orvan-shell"))
        with open(os.path.join(cls.outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.symlink(os.path.join(cls.outside, "secret.txt"), os.path.join(cls.root, "link.txt"))
        cls.process, cls.port = start_service(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait()
        cls.process.stdout.close()
        shutil.rmtree(cls.root)
        shutil.rmtree(cls.outside)

    def request(self, path, method="GET"):
        connection = http.client.HTTPSConnection("localhost", self.port, timeout=10,
                                                 context=client_context())
        try:
            connection.putrequest(method, path, skip_accept_encoding=True)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, response.read(), response
        finally:
            connection.close()

    def write(self, relative, data):
        with open(os.path.join(self.root, relative), "wb") as f:
            f.write(data)

    def test_serves_files_read_afresh_for_each_request(self):
        self.write("downloads/orvan-shell/release.json", b'{"v":1}')
        self.assertEqual(self.request("/downloads/orvan-shell/release.json")[:2], (200, b'{"v":1}'))
        self.write("downloads/orvan-shell/release.json", b'{"v":2}')
        self.assertEqual(self.request("/downloads/orvan-shell/release.json")[:2], (200, b'{"v":2}'))

    def test_refuses_paths_outside_the_root_and_folders(self):
        for path in ["/downloads/../../etc/passwd", "/downloads/%2e%2e/%2e%2e/etc/passwd",
                     "/..%2f..%2fetc/passwd", "/link.txt", "/downloads", "/downloads/", "/",
                     "/downloads/orvan-shell/missing.json", "/a%00b"]:
            with self.subTest(path=path):
                status, body, _ = self.request(path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"secret", body)
                self.assertNotIn(b"root:", body)

    def test_answers_get_only(self):
        self.write("downloads/orvan-shell/release.json", b"{}")
        for method in ["POST", "PUT", "DELETE", "HEAD"]:
            with self.subTest(method=method):
                self.assertEqual(self.request("/downloads/orvan-shell/release.json", method)[0], 501)

    def test_fault_routes(self):
        cases = [
            ("/_fault/status/418", 418, b'{"status":418}'),
            ("/_fault/status/204", 204, b""),
            ("/_fault/empty", 200, b""),
            ("/_fault/garbage", 200, b'{"schema":"sample","value":1}x'),
            ("/_fault/string", 200, b'"just a string"'),
            ("/_fault/number", 200, b"42"),
            ("/_fault/big?bytes=5", 200, b'"aaa"'),
            ("/_fault/nonsense", 404, b'{"error":"no such fault"}'),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                self.assertEqual(self.request(path)[:2], (status, body))

    def test_redirect_carries_location_and_a_body(self):
        status, body, response = self.request("/_fault/redirect?code=301&to=/elsewhere")
        self.assertEqual((status, body), (301, b'{"redirect": 301}'))
        self.assertEqual(response.getheader("Location"), "/elsewhere")

    def test_connection_route_counts_connections_and_sees_resumption(self):
        """The route the HTTPS client's no-reuse test relies on must tell a
        resumed session from a fresh one, and one connection from the next."""
        context = client_context()

        def ask(session=None):
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as raw:
                with context.wrap_socket(raw, server_hostname="localhost", session=session) as tls:
                    tls.sendall(b"GET /_fault/connection HTTP/1.1\r\nHost: localhost\r\n\r\n")
                    answer = b""
                    while chunk := tls.recv(65536):
                        answer += chunk
                    return json.loads(answer.split(b"\r\n\r\n", 1)[1]), tls.session

        first, session = ask()
        fresh, _ = ask()
        resumed, _ = ask(session)
        self.assertFalse(first["sessionReused"])
        self.assertFalse(fresh["sessionReused"])
        self.assertTrue(resumed["sessionReused"])
        self.assertEqual([fresh["connection"], resumed["connection"]],
                         [first["connection"] + 1, first["connection"] + 2])

    def test_binds_loopback_only(self):
        # The address this machine would send from: its own, not loopback.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.connect(("198.51.100.1", 9))  # documentation range: nothing is sent
            except OSError:
                self.skipTest("this machine has no route off loopback")
            address = probe.getsockname()[0]
        if address.startswith("127."):
            self.skipTest("this machine has no non-loopback IPv4 address")
        with self.assertRaises(OSError):
            socket.create_connection((address, self.port), timeout=2).close()


class OldTlsServerTest(unittest.TestCase):
    def test_tls_1_1_server_speaks_only_tls_1_1(self):
        root = tempfile.mkdtemp(prefix="orvan-service-")
        process, port = start_service(root, "--tls-max", "1.1")
        try:
            old = client_context(minimum_version=ssl.TLSVersion.TLSv1_1,
                                 maximum_version=ssl.TLSVersion.TLSv1_1)
            old.set_ciphers("DEFAULT:@SECLEVEL=0")
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                with old.wrap_socket(raw, server_hostname="localhost") as tls:
                    self.assertEqual(tls.version(), "TLSv1.1")
            modern = client_context(minimum_version=ssl.TLSVersion.TLSv1_2)
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                with self.assertRaises(ssl.SSLError):
                    modern.wrap_socket(raw, server_hostname="localhost")
        finally:
            process.terminate()
            process.wait()
            process.stdout.close()
            shutil.rmtree(root)


@unittest.skipUnless(os.access(SIGN, os.X_OK) and os.access(INVOKE, os.X_OK),
                     "needs orvan-sign and orvan-invoke built in ORVAN_BUILD_DIR")
class DemoRootTest(unittest.TestCase):
    """The demo folder, served on the build's own origin, read by the program."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvan-demo-")
        self.profile = tempfile.mkdtemp(prefix="orvan-profile-")
        subprocess.run([sys.executable, MAKE_DEMO_ROOT, "--sign", SIGN, "--out", self.root,
                        "--shell-version", "0.3.1", "--node-version", "2.2.0"],
                       check=True, capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.root)
        shutil.rmtree(self.profile)

    def load(self, relative):
        with open(os.path.join(self.root, relative), "rb") as f:
            return f.read()

    def update_check(self):
        port = int(ORIGIN.rsplit(":", 1)[1])
        process, _ = start_service(self.root, port=port)
        try:
            environment = dict(os.environ, USERPROFILE=self.profile, HOME=self.profile)
            result = subprocess.run([INVOKE], input="update_check\n", capture_output=True,
                                    text=True, env=environment, timeout=120, check=True)
        finally:
            process.terminate()
            process.wait()
            process.stdout.close()
        return {row["id"]: row for row in json.loads(result.stdout.splitlines()[0])["ok"]["apps"]}

    def test_manifests_name_the_files_beside_them(self):
        shell = json.loads(self.load("downloads/orvan-shell/release.json"))["params"]
        data = self.load("downloads/orvan-shell/" + shell["file"])
        self.assertEqual((shell["sha256"], shell["bytes"]), (hashlib.sha256(data).hexdigest(), len(data)))
        browser = json.loads(self.load("downloads/orvan-browser-windows/latest.json"))["params"]
        data = self.load("downloads/orvan-browser-windows/" + browser["installerFile"])
        self.assertEqual((browser["installerSha256"], browser["installerBytes"]),
                         (hashlib.sha256(data).hexdigest(), len(data)))
        table = json.loads(self.load("downloads/orvan-nessik-node/PIN_MANIFEST.json"))["publisher"]["canonicalTable"]
        setup = hashlib.sha256(self.load("downloads/orvan-nessik-node/OrvanNessikNodeSetup.cmd")).hexdigest()
        self.assertIn("OrvanNessikNodeSetup.cmd " + setup, table)

    def test_the_program_offers_all_three_releases(self):
        rows = self.update_check()
        expected = {"orvan-shell-windows": "0.3.1", "orvan-browser-windows": "1.4.0", "orvan-nessik-node": "2.2.0"}
        for app_id, version in expected.items():
            with self.subTest(app=app_id):
                self.assertTrue(rows[app_id]["available"], rows[app_id])
                self.assertEqual(rows[app_id]["latestVersion"], version)

    def test_an_edited_manifest_is_no_longer_believed(self):
        path = os.path.join(self.root, "downloads", "orvan-shell", "release.json")
        document = json.loads(self.load("downloads/orvan-shell/release.json"))
        document["params"]["version"] = "9.9.9"
        with open(path, "w") as f:
            json.dump(document, f)
        self.assertEqual(self.update_check()["orvan-shell-windows"]["why"], "signature invalid")


if __name__ == "__main__":
    unittest.main()
