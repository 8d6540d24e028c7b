#!/usr/bin/env python3
"""The 64 MiB download + verify + stage beside `curl -o` + `sha256sum` of the
same file from the same local release service, interleaved in one run.

    python3 bench/download_bench.py [--runs 15] [--build build/bench]

bench/run.sh prints the same rows in its table, beside the other benchmarks.
Builds orvan-download-bench as bench/run.sh does, serves a signed
64 MiB release on a free loopback port, and prints one table: median and
spread (min..max) of each, their ratio, and our peak resident memory above
the process's baseline. Not a test: nothing here passes or fails.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench_build  # the table's build: one configuration for every benchmark in the folder

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TLS = os.path.join(SOURCE, "tests", "fixtures", "tls")
KEY = os.path.join(SOURCE, "tests", "fixtures", "keys", "demo-publisher.key.pem")
SERVICE = os.path.join(SOURCE, "tools", "release-service", "release_service.py")
INSTALLER = "downloads/orvan-shell/OrvanShellSetup-9.0.0.exe"
# Every wait has a deadline: one that passes ends the benchmark, naming the
# command (subprocess.TimeoutExpired), rather than holding it.
STEP_SECONDS = 300
SERVICE_START_SECONDS = 30


def build(folder):
    """The bench build folder, configured and built as bench/run.sh does it."""
    return bench_build.build(folder, bench_build.DEFAULT_PORT)["download"]


def start_service(root):
    service = subprocess.Popen(["python3", SERVICE, "--root", root, "--port", "0"],
                               stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([service.stdout], [], [], SERVICE_START_SECONDS)
    line = service.stdout.readline() if ready else ""
    if "listening on " not in line:
        service.kill()
        sys.exit("the release service did not start")
    return service, line.split("listening on ", 1)[1].strip()


def ours(program, origin, key, staging):
    out = subprocess.run([program, "run", origin, os.path.join(TLS, "test-root-ca.pem"), key, staging, "1"],
                         check=True, capture_output=True, text=True, timeout=STEP_SECONDS).stdout.split()
    return float(out[0]), int(out[1])


# The key exchange groups the program offers: curl is given the same, so the
# system's OpenSSL configuration weighs on neither side more.
KEY_EXCHANGE_GROUPS = "X25519:P-256:X448:P-521:P-384"


def curl_and_sha256sum(origin, work):
    target = os.path.join(work, "curl-download")
    start = time.perf_counter()
    subprocess.run(["curl", "-sS", "--fail", "--curves", KEY_EXCHANGE_GROUPS,
                    "--cacert", os.path.join(TLS, "test-root-ca.pem"),
                    "-o", target, origin + "/" + INSTALLER], check=True, timeout=STEP_SECONDS)
    subprocess.run(["sha256sum", target], check=True, stdout=subprocess.DEVNULL, timeout=STEP_SECONDS)
    return time.perf_counter() - start


def spread(values):
    return "%.3f..%.3f" % (min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "bench"))
    args = parser.parse_args()
    program = build(args.build)
    work = tempfile.mkdtemp(prefix="orvan-download-bench-")
    try:
        root = os.path.join(work, "served")
        key = subprocess.run([program, "prepare", root, KEY], check=True, capture_output=True,
                             text=True, timeout=STEP_SECONDS).stdout.strip()
        service, origin = start_service(root)
        try:
            mine, peer, growth = [], [], []
            for _ in range(args.runs):
                seconds, grew = ours(program, origin, key, os.path.join(work, "staging"))
                mine.append(seconds)
                growth.append(grew)
                peer.append(curl_and_sha256sum(origin, work))
        finally:
            service.kill()
            service.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ratio = statistics.median(mine) / statistics.median(peer)
    print("%-34s %12s %14s %7s %s" % ("metric", "ours (s)", "curl+sha (s)", "ratio", "spread ours / peer"))
    print("%-34s %12.3f %14.3f %7.2f %s / %s" % ("64 MiB download+verify+stage", statistics.median(mine),
                                                 statistics.median(peer), ratio, spread(mine), spread(peer)))
    print("%-34s %12.1f MiB (body 64 MiB; at most one copy held means <= 128 MiB)" % (
        "peak RSS above baseline", statistics.median(growth) / 2**20))


if __name__ == "__main__":
    main()
