"""The nginx configuration that nginx_service.py writes: any folder a publisher
can have (a blank, a ";") is served as that folder and adds no directive of its
own, what nginx can't be given is refused with a line that says why, and a
failure names this run's complaint."""

import http.client
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

from orvan_harness import SOURCE_DIR, die_with_parent, nginx_service, origin_port

TLS = os.path.join(SOURCE_DIR, "tests", "fixtures", "tls")


def fetch(port, path):
    """(status, body) of GET path over TLS, trusting only the tests' root."""
    context = ssl.create_default_context(cafile=os.path.join(TLS, "test-root-ca.pem"))
    connection = http.client.HTTPSConnection("localhost", port, context=context, timeout=30)
    try:
        connection.request("GET", path)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


@unittest.skipIf(nginx_service.program() is None,
                 "nginx is not installed (Debian package nginx; scripts/install-deps.sh installs it)")
class Paths(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="orvan-nginx-paths-")
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)

    def start(self, folder, root, port=None, cert=None, key=None):
        """nginx started as the demo and the tests start it; stopped at cleanup."""
        port = port or origin_port()
        config = nginx_service.write_config(folder, root, port, cert or nginx_service.CERT,
                                            key or nginx_service.KEY)
        process = subprocess.Popen(nginx_service.command(config), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=die_with_parent)

        def stop():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.addCleanup(stop)
        nginx_service.wait_listening(process, port, folder)
        return stop

    def test_folders_with_a_blank_or_a_semicolon_are_served_as_named(self):
        # Each case: the releases folder, and the folder of nginx's own files and
        # of the certificate (a checkout) beside it. The folder "rel" holds a
        # decoy: unquoted, "rel; gzip_vary on" would serve it and add a directive.
        write(os.path.join(self.base, "rel", "which.json"), b'"the decoy"')
        for name in ["my releases", "rel; gzip_vary on", "rel;x", 'say "hi" \\ {here} #1']:
            with self.subTest(folder=name):
                root = os.path.join(self.base, name)
                checkout = os.path.join(self.base, "check out;" + str(len(name)))
                write(os.path.join(root, "which.json"), b'"the releases"')
                write(os.path.join(root, "v1", "kestrin", "downloads"), b'{"items":[]}')
                os.makedirs(os.path.join(checkout, "tls"), exist_ok=True)
                for pem in ("localhost.pem", "localhost.key.pem"):
                    shutil.copy(os.path.join(TLS, pem), os.path.join(checkout, "tls", pem))
                stop = self.start(os.path.join(checkout, "nginx run"), root,
                                  cert=os.path.join(checkout, "tls", "localhost.pem"),
                                  key=os.path.join(checkout, "tls", "localhost.key.pem"))
                self.assertEqual(fetch(origin_port(), "/which.json"), (200, b'"the releases"'))
                self.assertEqual(fetch(origin_port(), "/v1/kestrin/downloads"), (200, b'{"items":[]}'))
                self.assertEqual(fetch(origin_port(), "/")[0], 404)
                stop()
                with open(os.path.join(checkout, "nginx run", "access.log")) as log:
                    self.assertEqual(len(log.read().splitlines()), 3)

    def test_what_nginx_cant_be_given_is_refused_before_anything_is_written(self):
        for name, says in [("cost $5", 'holds "$"'), ("line\nfeed", "control character"),
                           ("tab\there", "control character")]:
            with self.subTest(folder=name):
                root = os.path.join(self.base, name)
                os.makedirs(root)
                folder = os.path.join(self.base, "run of " + name.split()[0])
                with self.assertRaises(nginx_service.NginxError) as refused:
                    nginx_service.write_config(folder, root, origin_port())
                self.assertIn(says, str(refused.exception))
                self.assertIn(repr(root), str(refused.exception))
                self.assertFalse(os.path.exists(folder))

    def test_a_failure_in_a_reused_folder_names_this_runs_complaint(self):
        root = os.path.join(self.base, "releases")
        folder = os.path.join(self.base, "nginx")
        os.makedirs(root)
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            with self.assertRaises(nginx_service.NginxError) as first:
                self.start(folder, root, port=taken.getsockname()[1])
        self.assertIn("Address already in use", str(first.exception))
        missing = os.path.join(self.base, "no such.pem")
        with self.assertRaises(nginx_service.NginxError) as second:
            self.start(folder, root, cert=missing)
        self.assertIn(missing, str(second.exception))
        self.assertNotIn("Address already in use", str(second.exception))
        # The first run's log stays beside this one's.
        with open(os.path.join(folder, "error.log.previous")) as previous:
            self.assertIn("Address already in use", previous.read())


if __name__ == "__main__":
    unittest.main()
