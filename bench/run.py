#!/usr/bin/env python3
"""Every benchmark beside its floor or peer, in one table.

    bench/run.sh [--runs 15] [--checks 10] [--port 47603] [--build build/bench]
                 [--server nginx|python] [--baseline FOLDER]

Builds what it needs in a Release build folder of its own (build/bench, with
the local test origin on --port, the test roots and the demo key), serves
signed demo releases on that port (from nginx, as the demo and a publisher
do, or with --server python from the bundled release service), and
prints one Markdown table: metric, our median, the floor's or peer's median,
their ratio, and the spread (min..max) of each over RUNS runs in which ours
and the floor alternate, so the machine's noise falls on both alike. If
bench/window/run.sh exists, its rows (same columns) are appended.

--baseline names another bench build folder, made from another commit with
the same --port (for example the commit before a change): its update check
and download then run in the same interleaved rounds, and rows compare ours
with it and it with the floor.

Not a test: nothing here passes or fails. Progress goes to standard error.
"""

import argparse
import json
import os
import resource
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import download_bench  # noqa: E402  (its service, ours and peer steps are reused as they are)
from bench_build import BUILD_SECONDS, DEFAULT_PORT, build  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import demo  # noqa: E402  (starts nginx as the demo does)

TLS = os.path.join(SOURCE, "tests", "fixtures", "tls")
ROOTS = os.path.join(TLS, "test-root-ca.pem")
KEY = os.path.join(SOURCE, "tests", "fixtures", "keys", "demo-publisher.key.pem")
SERVICE = os.path.join(SOURCE, "tools", "release-service", "release_service.py")
MAKE_DEMO_ROOT = os.path.join(SOURCE, "tools", "release-service", "make_demo_root.py")
WINDOW = os.path.join(HERE, "window", "run.sh")
CHECK_PATHS = ["/v1/kestrin/downloads", "/downloads/orvan-shell/release.json",
               "/downloads/orvan-browser-windows/latest.json",
               "/downloads/orvan-nessik-node/PIN_MANIFEST.json"]


# Every wait has a deadline: a run that misses it ends the benchmark with
# subprocess.TimeoutExpired, naming the command, rather than holding it.
STEP_SECONDS = 300  # one measured process, or a preparation step
WINDOW_SECONDS = 3600  # bench/window/run.sh with all its runs
SERVICE_START_SECONDS = 30


def first_line(process, seconds):
    """The first line a process prints, or "" when none comes within `seconds`."""
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline() if ready else ""


def note(text):
    sys.stderr.write("bench: %s\n" % text)
    sys.stderr.flush()


class Service:
    """The bundled release service serving `root` on `port` (0: any free port)."""

    def __init__(self, root, port):
        self.process = subprocess.Popen(["python3", SERVICE, "--root", root, "--port", str(port)],
                                        stdout=subprocess.PIPE, text=True)
        line = first_line(self.process, SERVICE_START_SECONDS)
        if "listening on " not in line:
            self.stop()
            sys.exit("bench: the release service did not start on port %d" % port)
        self.origin = line.split("listening on ", 1)[1].strip()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class NginxService:
    """nginx serving `root` on `port` (0: any free port), as the demo starts it,
    with its own files in a folder beside the root."""

    def __init__(self, root, port):
        port = port or demo.any_free_port()
        self.processes = demo.Processes()
        try:
            demo.start_service(self.processes, port, root, root + "-nginx")
        except demo.DemoError as error:
            self.stop()
            sys.exit("bench: %s" % error)
        self.origin = "https://localhost:%d" % port

    def stop(self):
        self.processes.stop_all()


SERVERS = {"nginx": NginxService, "python": Service}


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(args, **kwargs):
    """Wall seconds, CPU seconds and standard output of one process run to its end."""
    cpu = child_cpu()
    start = time.perf_counter()
    done = subprocess.run(args, check=True, capture_output=True, text=True, timeout=STEP_SECONDS, **kwargs)
    return time.perf_counter() - start, child_cpu() - cpu, done.stdout


class Row:
    def __init__(self, metric, unit, scale, ours, peer, peer_name, digits=2):
        self.metric, self.unit, self.scale, self.digits = metric, unit, scale, digits
        self.ours, self.peer, self.peer_name = ours, peer, peer_name

    def cells(self):
        def show(value):
            return "%.*f %s" % (self.digits, value * self.scale, self.unit)

        def spread(values):
            return "%.*f..%.*f" % (self.digits, min(values) * self.scale, self.digits,
                                   max(values) * self.scale)

        ours, peer = statistics.median(self.ours), statistics.median(self.peer)
        return [self.metric, show(ours), "%s (%s)" % (show(peer), self.peer_name),
                "%.2f" % (ours / peer), spread(self.ours), spread(self.peer),
                "%d / %d" % (len(self.ours), len(self.peer))]


def baseline_programs(folder):
    """The update check's programs of another bench build, or nothing."""
    if folder is None:
        return None
    programs = {"invoke": os.path.join(folder, "tools", "orvan-invoke"),
                "check": os.path.join(folder, "bench", "orvan-update-check-bench"),
                "download": os.path.join(folder, "bench", "orvan-download-bench")}
    for path in programs.values():
        if not os.access(path, os.X_OK):
            sys.exit("bench: --baseline: %s is missing" % path)
    return programs


def in_process_checks(program, checks, env):
    """One process's check times (the first, then the rest) and its CPU per check."""
    _, used, out = timed([program, str(checks)], env=env)
    times = [float(t) for t in out.split()]
    return times[0], times[1:], used / checks


def whole_process_check(invoke, env):
    took, _, out = timed([invoke], input="update_check\n", env=env)
    plan = json.loads(out)["ok"]
    if any(row["why"] is not None for row in plan["apps"]):
        sys.exit("bench: %s's update check failed: %s" % (invoke, out))
    return took


def baseline_rows(ours, base, floor, checks):
    """Ours beside the baseline build, and the baseline beside the floor."""
    later, cpu, whole = ours
    later_base, cpu_base, whole_base = base
    later_floor, cpu_floor, whole_floor = floor
    name, floor_name = "baseline build", "C/OpenSSL floor"
    return [
        Row("update check in-process (2nd..%dth check)" % checks, "ms", 1e3, later, later_base, name),
        Row("update check in-process, CPU per check", "ms", 1e3, cpu, cpu_base, name),
        Row("update check, whole process (orvan-invoke)", "ms", 1e3, whole, whole_base, name),
        Row("baseline: update check in-process (2nd..%dth check)" % checks, "ms", 1e3, later_base,
            later_floor, floor_name),
        Row("baseline: update check in-process, CPU per check", "ms", 1e3, cpu_base, cpu_floor, floor_name),
        Row("baseline: update check, whole process (orvan-invoke)", "ms", 1e3, whole_base, whole_floor,
            floor_name),
    ]


def update_check_rows(programs, origin, runs, checks, profile, baseline=None):
    env = dict(os.environ, USERPROFILE=profile)
    first, later, first_floor, later_floor = [], [], [], []
    cpu, cpu_floor = [], []
    whole, whole_floor, whole_curl = [], [], []
    later_base, cpu_base, whole_base = [], [], []
    curl_args = [["curl", "-sS", "--fail", "--curves", download_bench.KEY_EXCHANGE_GROUPS,
                  "--cacert", ROOTS, "-o", "/dev/null", origin + path]
                 for path in CHECK_PATHS]
    for run in range(runs):
        note("update check, run %d of %d" % (run + 1, runs))
        one, rest, used = in_process_checks(programs["check"], checks, env)
        first.append(one)
        later += rest
        cpu.append(used)

        _, used, out = timed([programs["floor"], origin, ROOTS, str(checks)])
        times = [float(t) for t in out.split()]
        first_floor.append(times[0])
        later_floor += times[1:]
        cpu_floor.append(used / checks)

        if baseline:
            _, rest, used = in_process_checks(baseline["check"], checks, env)
            later_base += rest
            cpu_base.append(used)

        whole.append(whole_process_check(programs["invoke"], env))
        whole_floor.append(timed([programs["floor"], origin, ROOTS, "1"])[0])
        if baseline:
            whole_base.append(whole_process_check(baseline["invoke"], env))

        start = time.perf_counter()
        for args in curl_args:
            subprocess.run(args, check=True, timeout=STEP_SECONDS)
        whole_curl.append(time.perf_counter() - start)
    floor = "C/OpenSSL floor"
    compared = []
    if baseline:
        compared = baseline_rows((later, cpu, whole), (later_base, cpu_base, whole_base),
                                 (later_floor, cpu_floor, whole_floor), checks)
    return compared + [
        Row("update check in-process (2nd..%dth check)" % checks, "ms", 1e3, later, later_floor, floor),
        Row("update check in-process, 1st check", "ms", 1e3, first, first_floor, floor),
        Row("update check in-process, CPU per check", "ms", 1e3, cpu, cpu_floor, floor),
        Row("update check, whole process (orvan-invoke)", "ms", 1e3, whole, whole_floor, floor),
        Row("update check, whole process (orvan-invoke)", "ms", 1e3, whole, whole_curl, "4 curl processes"),
    ]


def download_rows(programs, runs, work, server, baseline=None):
    root = os.path.join(work, "download-served")
    key = subprocess.run([programs["download"], "prepare", root, KEY], check=True, capture_output=True,
                         text=True, timeout=STEP_SECONDS).stdout.strip()
    service = server(root, 0)
    staging = os.path.join(work, "staging")
    mine, peer, growth, base = [], [], [], []
    try:
        for run in range(runs):
            note("download, run %d of %d" % (run + 1, runs))
            seconds, grew = download_bench.ours(programs["download"], service.origin, key, staging)
            mine.append(seconds)
            growth.append(grew)
            peer.append(download_bench.curl_and_sha256sum(service.origin, work))
            if baseline:
                base.append(download_bench.ours(baseline["download"], service.origin, key, staging)[0])
    finally:
        service.stop()
    # Memory has no floor here: the row shows ours against the body's own size.
    body = [64 * 2**20] * len(growth)
    compared = [Row("64 MiB download + verify + stage", "s", 1, mine, base, "baseline build", 3)] if base else []
    return compared + [
        Row("64 MiB download + verify + stage", "s", 1, mine, peer, "curl -o + sha256sum", 3),
        Row("64 MiB download: peak RSS above baseline", "MiB", 2**-20, growth, body, "body size", 1)]


CRYPTO_PAIRS = [
    ("SHA-256, 1 KiB, crypto seam", "BM_Sha256Seam/1024", "BM_Sha256Raw/1024", "µs", 1e-3),
    ("SHA-256, 64 MiB, crypto seam", "BM_Sha256Seam/67108864", "BM_Sha256Raw/67108864", "ms", 1e-6),
    ("verify_signed (P-256, one manifest)", "BM_VerifySigned", "BM_VerifyRaw", "µs", 1e-3),
]


def crypto_rows(programs, runs):
    note("crypto seam beside OpenSSL, %d interleaved repetitions" % runs)
    names = "|".join(name for _, ours, raw, _, _ in CRYPTO_PAIRS for name in (ours, raw))
    done = subprocess.run([programs["core"], "--benchmark_filter=^(%s)$" % names,
                           "--benchmark_repetitions=%d" % runs, "--benchmark_enable_random_interleaving=true",
                           "--benchmark_min_time=0.05", "--benchmark_format=json"],
                          capture_output=True, text=True, timeout=BUILD_SECONDS)
    if done.returncode != 0:
        note("orvan_bench failed (status %d), no crypto rows: %s" % (done.returncode, done.stderr.strip()))
        return []
    out = done.stdout
    times = {}
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("run_type") == "iteration":
            assert bench["time_unit"] == "ns"
            times.setdefault(bench["run_name"], []).append(bench["real_time"])
    return [Row(metric, unit, scale, times[ours], times[raw], "OpenSSL raw", 1 if unit == "µs" else 2)
            for metric, ours, raw, unit, scale in CRYPTO_PAIRS]


def window_cells(line):
    """One row of bench/window/run.sh, `metric | ours | floor | ratio | spread`, in this
    table's columns; its spread text (pairs, quartiles) fills the spread cells."""
    cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
    if len(cells) != 5:
        return None
    metric, ours, floor, ratio, spread = cells
    pairs = spread.split(" pairs", 1)[0].split("n=", 1)[-1] if "n=" in spread else "?"
    return [metric, ours, floor + " (bare WebKitGTK window)", ratio + " (median of pair ratios)",
            spread, "", "%s / %s" % (pairs, pairs)]


def window_rows():
    if not os.access(WINDOW, os.X_OK):
        return []
    note("window rows from %s" % os.path.relpath(WINDOW, SOURCE))
    out = subprocess.run([WINDOW], cwd=SOURCE, stdout=subprocess.PIPE, text=True, timeout=WINDOW_SECONDS)
    if out.returncode != 0:
        note("bench/window/run.sh failed (status %d); its rows are left out" % out.returncode)
        return []
    rows = [window_cells(line) for line in out.stdout.splitlines() if line.strip()]
    return [cells for cells in rows if cells is not None]


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/loadavg", encoding="utf-8") as f:
        load = " ".join(f.read().split()[:3])
    return "%d CPUs, %s, load %s" % (os.cpu_count(), model, load)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15, help="interleaved runs per metric")
    parser.add_argument("--checks", type=int, default=10, help="update checks per in-process run")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT,
                        help="the release service's port, built into the bench build's origin")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "bench"))
    parser.add_argument("--baseline", help="another bench build folder (same --port) to compare the check with")
    parser.add_argument("--only", choices=["check", "download", "crypto", "window"],
                        help="run one group of rows")
    parser.add_argument("--server", choices=sorted(SERVERS), default="nginx",
                        help="what serves the releases to the check and download rows")
    args = parser.parse_args()
    programs = build(args.build, args.port)
    baseline = baseline_programs(args.baseline)
    started = machine()
    work = tempfile.mkdtemp(prefix="orvan-bench-")
    rows = []
    try:
        if args.only in (None, "check"):
            served = os.path.join(work, "served")
            subprocess.run(["python3", MAKE_DEMO_ROOT, "--sign", programs["sign"], "--out", served],
                           check=True, capture_output=True, timeout=STEP_SECONDS)
            profile = os.path.join(work, "profile")
            os.makedirs(profile)
            service = SERVERS[args.server](served, args.port)
            try:
                rows += [row.cells() for row in
                         update_check_rows(programs, service.origin, args.runs, args.checks, profile,
                                           baseline)]
            finally:
                service.stop()
        if args.only in (None, "download"):
            rows += [row.cells() for row in download_rows(programs, args.runs, work, SERVERS[args.server],
                                                          baseline)]
        if args.only in (None, "crypto"):
            rows += [row.cells() for row in crypto_rows(programs, args.runs)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("machine: %s (at start); ended at load %s; releases served by %s"
          % (started, machine().rsplit("load ", 1)[1], args.server))
    print()
    print("| metric | ours | floor / peer | ratio | ours min..max | floor / peer min..max | runs |")
    print("|---|---|---|---|---|---|---|")
    for cells in rows:
        print("| " + " | ".join(cells) + " |")
    if args.only in (None, "window"):
        for cells in window_rows():
            print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
