"""The bench build folder: one configuration for every benchmark in bench/,
configured and built the way bench/run.sh and bench/download_bench.py both use it."""

import os
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PORT = int(os.environ.get("ORVAN_BENCH_PORT", "47603"))
TARGETS = ["orvan-invoke", "orvan-sign", "orvan_bench", "orvan-download-bench",
           "orvan-update-check-bench", "update_check_floor"]
# A configure or a build that passes this ends the benchmark with
# subprocess.TimeoutExpired, naming the command, rather than holding it.
BUILD_SECONDS = 3600


def build(folder, port):
    """Configures and builds the benchmarks in `folder` against a release service on
    `port`; the programs' paths by role."""
    sys.stderr.write("bench: building %s in %s\n" % (", ".join(TARGETS), folder))
    sys.stderr.flush()
    subprocess.run(["cmake", "--preset", "test", "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                    "-DORVAN_BUILD_BENCH=ON", "-DORVAN_BUILD_TESTS=OFF", "-DORVAN_BUILD_GUI=OFF",
                    "-DORVAN_AUTOMATION=OFF", "-DORVAN_RELEASE_ORIGIN=https://localhost:%d" % port],
                   cwd=SOURCE, check=True, stdout=subprocess.DEVNULL, timeout=BUILD_SECONDS)
    jobs = os.environ.get("ORVAN_JOBS") or str(len(os.sched_getaffinity(0)))
    subprocess.run(["cmake", "--build", folder, "-j", jobs, "--target", *TARGETS], cwd=SOURCE, check=True,
                   stdout=subprocess.DEVNULL, timeout=BUILD_SECONDS)
    return {
        "invoke": os.path.join(folder, "tools", "orvan-invoke"),
        "sign": os.path.join(folder, "tools", "orvan-sign", "orvan-sign"),
        "core": os.path.join(folder, "bench", "orvan_bench"),
        "download": os.path.join(folder, "bench", "orvan-download-bench"),
        "check": os.path.join(folder, "bench", "orvan-update-check-bench"),
        "floor": os.path.join(folder, "bench", "update_check_floor"),
    }
