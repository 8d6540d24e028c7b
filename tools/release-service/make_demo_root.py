#!/usr/bin/env python3
"""Lays out a demo release folder for the local release service, signed with orvan-sign.

    python3 tools/release-service/make_demo_root.py --sign build/demo/tools/orvan-sign/orvan-sign \\
        --out DIR [--key tests/fixtures/keys/demo-publisher.key.pem]
        [--shell-version 0.2.0] [--browser-version 1.4.0] [--node-version 2.1.0]

The installers are harmless stand-ins: shell scripts that only say they ran
(the demo's stand-in xdg-open runs them). orvan-sign reads each installer's
name, size and SHA-256 itself. Whatever the folder held before under the paths
written here is replaced. Serve the result with
    python3 tools/release-service/release_service.py --root DIR
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
DEMO_KEY = os.path.join(SOURCE, "tests", "fixtures", "keys", "demo-publisher.key.pem")

SHELL_SCHEMA = "orvan-download-release/1"
BROWSER_SCHEMA = "orvan-browser-windows-release/1"
NODE_SETUP = "OrvanNessikNodeSetup.cmd"


STAND_IN_MARK = "# Orvan demo stand-in installer"


def stand_in_installer(title, version):
    """A harmless script that only says it ran, padded to 64 KiB with comment
    lines; deterministic, so the same options always give the same digests."""
    head = ("#!/bin/sh\n%s: it installs nothing.\n"
            "echo '%s %s demo installer ran (a stand-in: nothing was installed)'\nexit 0\n"
            % (STAND_IN_MARK, title, version)).encode()
    filler = b""
    block = hashlib.sha256(head).hexdigest().encode()
    while len(head) + len(filler) < 64 * 1024:
        filler += b"# " + block + b"\n"
    return head + filler


# The node's setup for tests under Wine: Windows starts it through cmd, and it
# notes its own full path and that it was given no arguments in the file
# %ORVAN_RECORD% names, as the recording stand-in programs do.
RECORDING_CMD = ("@echo off\r\n"
                 "rem Orvan demo stand-in installer: it installs nothing.\r\n"
                 "if not defined ORVAN_RECORD exit /b 0\r\n"
                 ">>\"%ORVAN_RECORD%\" echo %~f0\r\n"
                 ">>\"%ORVAN_RECORD%\" echo 0\r\n").encode()


class StandIns:
    """What the installers hold: shell scripts the demo's stand-in xdg-open runs,
    or for tests under Wine a Windows program (the .exe installers) and a batch
    file (the node's .cmd)."""

    def __init__(self, windows_program=None):
        self.windows_program = None
        if windows_program:
            with open(windows_program, "rb") as f:
                self.windows_program = f.read()

    def exe(self, title, version):
        return self.windows_program or stand_in_installer(title, version)

    def cmd(self, title, version):
        return RECORDING_CMD if self.windows_program else stand_in_installer(title, version)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run_sign(sign, args):
    result = subprocess.run([sign, *args], capture_output=True, check=False)
    if result.returncode != 0:
        sys.exit("orvan-sign %s failed: %s" % (args[0], result.stderr.decode(errors="replace").strip()))
    return result.stdout


def is_plain_version(text):
    """Numbers of ASCII digits, each below 2^64, separated by single dots."""
    return all(re.fullmatch(r"[0-9]{1,20}", piece) and int(piece) < 2 ** 64 for piece in text.split("."))


def signed_release(sign, key, schema, params, installer, work_file):
    """orvan-sign fills in the installer's name, size and SHA-256 from the file.
    A version that isn't numbers separated by dots is signed as written, for
    tests of what the program makes of it."""
    write(work_file, json.dumps(params).encode())
    as_written = [] if is_plain_version(params["version"]) else ["--any-version"]
    try:
        return run_sign(sign, ["release", "--key", key, "--schema", schema, "--installer", installer,
                               *as_written, work_file])
    finally:
        os.remove(work_file)


def make_shell(out, sign, key, version, stand_ins, file_name=None):
    folder = os.path.join(out, "downloads", "orvan-shell")
    installer = os.path.join(folder, file_name or "OrvanShellSetup-%s.exe" % version)
    write(installer, stand_ins.exe("Orvan Shell", version))
    params = {"id": "orvan-shell-windows", "name": "Orvan Shell", "platform": "windows",
              "version": version}
    manifest = signed_release(sign, key, SHELL_SCHEMA, params, installer,
                              os.path.join(out, ".params.json"))
    write(os.path.join(folder, "release.json"), manifest)


def make_browser(out, sign, key, version, stand_ins):
    folder = os.path.join(out, "downloads", "orvan-browser-windows")
    installer = os.path.join(folder, "OrvanBrowserSetup-%s.exe" % version)
    write(installer, stand_ins.exe("Orvan Browser", version))
    manifest = signed_release(sign, key, BROWSER_SCHEMA, {"version": version}, installer,
                              os.path.join(out, ".params.json"))
    write(os.path.join(folder, "latest.json"), manifest)


def make_node(out, sign, key, version, stand_ins):
    folder = os.path.join(out, "downloads", "orvan-nessik-node")
    setup = os.path.join(folder, NODE_SETUP)
    write(setup, stand_ins.cmd("Orvan Nessik Node", version))
    script = os.path.join(folder, "nessik-node.js")
    write(script, ("// Orvan Nessik Node\nconst VERSION = '%s';\n" % version).encode())
    manifest = run_sign(sign, ["pins", "--key", key, "--revision", "%s-demo" % version, setup, script])
    write(os.path.join(folder, "PIN_MANIFEST.json"), manifest)


def make_release_list(out, versions):
    items = [{"id": app_id, "release": {"version": version}} for app_id, version in versions]
    write(os.path.join(out, "v1", "kestrin", "downloads"), json.dumps({"items": items}, indent=2).encode())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sign", required=True, help="the orvan-sign program")
    parser.add_argument("--out", required=True, help="the folder to lay out")
    parser.add_argument("--key", default=DEMO_KEY, help="publisher private key (PEM)")
    parser.add_argument("--shell-version", default="0.2.0")
    parser.add_argument("--browser-version", default="1.4.0")
    parser.add_argument("--node-version", default="2.1.0")
    parser.add_argument("--shell-file", help="the shell installer's file name "
                        "(default OrvanShellSetup-VERSION.exe)")
    parser.add_argument("--windows-stand-in", help="a Windows program the .exe installers are copies of; "
                        "the node's .cmd then notes itself in %%ORVAN_RECORD%%")
    args = parser.parse_args(argv)

    if not (os.path.isfile(args.sign) and os.access(args.sign, os.X_OK)):
        parser.error("--sign %s is not a program" % args.sign)
    os.makedirs(args.out, exist_ok=True)
    stand_ins = StandIns(args.windows_stand_in)
    make_shell(args.out, args.sign, args.key, args.shell_version, stand_ins, args.shell_file)
    make_browser(args.out, args.sign, args.key, args.browser_version, stand_ins)
    make_node(args.out, args.sign, args.key, args.node_version, stand_ins)
    make_release_list(args.out, [("orvan-shell-windows", args.shell_version),
                                 ("orvan-browser-windows", args.browser_version),
                                 ("orvan-nessik-node", args.node_version)])
    print("demo release folder written to %s" % os.path.abspath(args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
