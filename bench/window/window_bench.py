#!/usr/bin/env python3
"""The window beside its floor: orvan-shell and a bare WebKitGTK window showing
the same page files (orvan-window-floor), and that window drawing the same Apps
view from fixed answers, run interleaved on a private Xvfb.

    bench/window/run.sh [--runs N] [--idle-seconds S] [--port N] [--no-build]

Prints only table rows on standard output, `metric | ours | floor | ratio |
median/spread`; everything else goes to standard error. Builds what it needs in
build/bench-window (Release, for a release service on loopback), serves demo
releases signed by orvan-sign there, and times each program from exec to what
the X server shows (orvan-window-timer reads single pixels of the screen).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import demo  # noqa: E402  the demo's releases, profile, service and Xvfb

BUILD = os.path.join(SOURCE, "build", "bench-window")
RUN = os.path.join(BUILD, "run")
SHELL = os.path.join(BUILD, "orvan-shell")
FLOOR = os.path.join(BUILD, "bench", "window", "orvan-window-floor")
TIMER = os.path.join(BUILD, "bench", "window", "orvan-window-timer")
SIGN = os.path.join(BUILD, "tools", "orvan-sign", "orvan-sign")
INVOKE = os.path.join(BUILD, "tools", "orvan-invoke")
ANSWERED = ["apps_status", "app_version", "update_check"]
DEFAULT_PORT = 47690

# Where the window (at the screen's corner: Xvfb has no window manager) shows
# what is awaited, in the window's 1080x760 layout. The rail's own surface,
# below its buttons: the page's first content, the same in both programs.
FIRST_CONTENT = "40,400,22140f"
# Inside the first app card, which the Apps view draws only once the first
# update check has answered.
APPS_RENDERED = "1000,300,22140f"


def log(text):
    print("window-bench: " + text, file=sys.stderr, flush=True)


def local_preset():
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    return next(p for p in presets if p["name"] == "local")["cacheVariables"]


def build(port):
    env = dict(os.environ)
    if shutil.which("ccache") and "CMAKE_CXX_COMPILER_LAUNCHER" not in env:
        env["CMAKE_CXX_COMPILER_LAUNCHER"] = "ccache"
        env.setdefault("CCACHE_BASEDIR", os.path.dirname(SOURCE))
    local = local_preset()
    configure = ["cmake", "-S", SOURCE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                 "-DORVAN_RELEASE_ORIGIN=https://localhost:%d" % port,
                 "-DORVAN_PUBLISHER_KEY=" + local["ORVAN_PUBLISHER_KEY"],
                 "-DORVAN_ROOTS_PEM=" + local["ORVAN_ROOTS_PEM"].replace("${sourceDir}", SOURCE),
                 "-DORVAN_AUTOMATION=OFF", "-DORVAN_BUILD_TESTS=OFF", "-DORVAN_BUILD_BENCH=ON"]
    jobs = os.environ.get("ORVAN_JOBS") or str(len(os.sched_getaffinity(0)))
    targets = ["cmake", "--build", BUILD, "-j", jobs, "--target", "orvan-shell", "orvan-window-floor",
               "orvan-window-timer", "orvan-sign", "orvan-invoke"]
    for step in (configure, targets):
        done = subprocess.run(step, env=env, stdin=subprocess.DEVNULL, stdout=sys.stderr, stderr=sys.stderr,
                              timeout=3600)
        if done.returncode != 0:
            raise demo.DemoError("the build failed (%s)" % " ".join(step[:3]))


def built_port():
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("ORVAN_RELEASE_ORIGIN:"):
                    return int(line.rsplit(":", 1)[1])
    except (OSError, ValueError):
        pass
    return None


def program_env(display):
    env = dict(os.environ)
    env.update(USERPROFILE=os.path.join(RUN, "profile"), XDG_DATA_HOME=os.path.join(RUN, "data"),
               XDG_CACHE_HOME=os.path.join(RUN, "cache"), DISPLAY=display,
               DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    return env


class RunMissed(demo.DemoError):
    """A timed run that missed its deadline: the display stopped answering."""


# The timer's status when its own deadline passed (orvan-window-timer).
TIMER_DEADLINE_STATUS = 3
# How often a run that missed its deadline is tried in all, and how many
# rounds in a row may be dropped before the benchmark stops.
RUN_TRIES = 3
DROPPED_ROUNDS_LIMIT = 3


def time_once(args, env, idle_seconds, quiet_seconds=5.0):
    timeout_ms, settle_ms, quiet_ms, idle_ms = 60000, 1000, int(quiet_seconds * 1000), int(idle_seconds * 1000)
    command = [TIMER, "--settle-ms", str(settle_ms), "--quiet-ms", str(quiet_ms),
               "--idle-ms", str(idle_ms), "--timeout-ms", str(timeout_ms), *args]
    # The timer ends itself ten seconds after all its waits; this is the
    # backstop should it not.
    deadline = (timeout_ms + settle_ms + quiet_ms + idle_ms) / 1000 + 30
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=deadline)
    except subprocess.TimeoutExpired:
        raise RunMissed("the timer did not end within %.0f s" % deadline) from None
    if done.returncode == TIMER_DEADLINE_STATUS:
        raise RunMissed("the run missed its deadline: " + done.stderr.strip().splitlines()[-1])
    fields = dict(item.split("=", 1) for item in done.stdout.split())
    if done.returncode != 0 or fields.get("ok") != "1":
        said = [line for line in done.stderr.splitlines() if line.strip()]
        raise demo.DemoError("a timed run did not finish: %s%s" % (done.stdout.strip(),
                             (" (it said: %s)" % said[-1]) if said else ""))
    by_name = fields.pop("content_cpu_by", "-")
    result = {k: float(v) for k, v in fields.items()}
    result["content_cpu_by"] = by_name
    return result


def time_with_retries(name, args, env, idle_seconds, quiet_seconds):
    """One run's results, tried again when it missed its deadline; None when every try did."""
    for attempt in range(1, RUN_TRIES + 1):
        try:
            return time_once(args, env, idle_seconds, quiet_seconds)
        except RunMissed as missed:
            log("%s, try %d/%d: %s" % (name, attempt, RUN_TRIES, missed))
    return None


def write_answers(env, path, delay_ms=0):
    """A script giving the page a stand-in __SHELL__ that answers the page's
    start-up commands with what the program answers now (orvan-invoke, the same
    build, profile and releases), so the floor can draw the same Apps view.
    With delay_ms, each answer comes that long after its call, as a real
    bridge's would, so the view is drawn after the page's first frame."""
    try:
        done = subprocess.run([INVOKE], input="".join(name + "\n" for name in ANSWERED), env=env,
                              capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        raise demo.DemoError("orvan-invoke did not answer the page's commands within 120 s") from None
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != len(ANSWERED):
        raise demo.DemoError("orvan-invoke could not answer the page's commands: " + done.stderr.strip())
    answers = {}
    for name, line in zip(ANSWERED, lines):
        reply = json.loads(line)
        if "ok" not in reply:
            raise demo.DemoError("orvan-invoke answered %s with an error: %s" % (name, reply))
        answers[name] = reply["ok"]
    with open(path, "w") as f:
        f.write("(() => {\n  const answers = %s;\n" % json.dumps(answers))
        answer = "later(answers[name])" if delay_ms > 0 else "Promise.resolve(answers[name])"
        f.write("  const later = (value) => new Promise((ok) => setTimeout(() => ok(value), %d));\n" % delay_ms)
        f.write("  const invoke = (name) => name in answers ? " + answer + "\n"
                "                                          : Promise.reject('Command ' + name + ' not found');\n"
                "  window.__SHELL__ = Object.freeze({core: Object.freeze({invoke}),\n"
                "    event: Object.freeze({listen: () => Promise.resolve(() => {})})});\n})();\n")


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def row(metric, unit, ours, floor, digits=0):
    """Medians of each side; the ratio is the median of the interleaved pairs'
    ratios, with its quartiles and each side's quartiles as the spread."""
    ratios = [o / f for o, f in zip(ours, floor) if f > 0]
    fmt = "%%.%df" % digits
    o_lo, o_hi = quartiles(ours)
    f_lo, f_hi = quartiles(floor)
    ratio = ("%.3f" % statistics.median(ratios)) if ratios else "n/a"
    spread = ("n=%d pairs; ratio IQR %.3f–%.3f; ours IQR %s–%s, floor IQR %s–%s %s"
              % (len(ours), *(quartiles(ratios) if ratios else (0, 0)),
                 fmt % o_lo, fmt % o_hi, fmt % f_lo, fmt % f_hi, unit))
    print("%s | %s %s | %s %s | %s | %s" % (metric, fmt % statistics.median(ours), unit,
                                             fmt % statistics.median(floor), unit, ratio, spread),
          flush=True)


def run(args):
    processes = demo.Processes()
    try:
        shutil.rmtree(RUN, ignore_errors=True)
        releases = os.path.join(RUN, "releases")
        for folder in (releases, os.path.join(RUN, "data"), os.path.join(RUN, "cache"),
                       os.path.join(RUN, "profile")):
            os.makedirs(folder)
        port = args.port or built_port() or DEFAULT_PORT
        if not demo.port_is_free(port):
            port = demo.any_free_port()
        demo.start_service(processes, port, releases, os.path.join(RUN, "nginx"))
        if not args.no_build or built_port() != port:
            log("building in %s for https://localhost:%d" % (BUILD, port))
            build(port)
        done = subprocess.run([sys.executable, demo.MAKE_DEMO_ROOT, "--sign", SIGN, "--out", releases],
                              capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise demo.DemoError("the demo releases could not be made: " + done.stderr.strip())
        demo.make_profile(os.path.join(RUN, "profile"))
        display = demo.start_xvfb(processes)
        env = program_env(display)

        answers = os.path.join(RUN, "answers.js")
        write_answers(env, answers, args.late_answers_ms)

        ours_args = ["--content", FIRST_CONTENT, "--rendered", APPS_RENDERED, "--", SHELL]
        floor_args = ["--content", FIRST_CONTENT, "--mark", "load-finished", "--", FLOOR]
        view_args = ["--content", FIRST_CONTENT, "--rendered", APPS_RENDERED, "--", FLOOR,
                     "--answers", answers]
        ours, floor, view = [], [], []
        dropped_in_a_row = dropped = 0
        for index in range(args.runs):
            # Interleaved, and each round in another order, so drift in the
            # machine's load falls on every side alike.
            round_ = [("ours", ours_args, ours), ("floor", floor_args, floor),
                      ("floor drawing the view", view_args, view)]
            shift = index % len(round_)
            round_ = round_[shift:] + round_[:shift]
            # A round is kept whole or dropped whole, so the sides stay paired.
            measured = []
            for name, program, results in round_:
                result = time_with_retries(name, program, env, args.idle_seconds, args.quiet_seconds)
                if result is None:
                    break
                measured.append((results, result))
                log("run %d/%d %s: %s" % (index + 1, args.runs, name, result))
            if len(measured) < len(round_):
                dropped += 1
                dropped_in_a_row += 1
                log("run %d/%d dropped: a run missed its deadline %d times" % (index + 1, args.runs, RUN_TRIES))
                if dropped_in_a_row >= DROPPED_ROUNDS_LIMIT:
                    raise demo.DemoError("%d rounds in a row missed their deadlines: the display no longer answers"
                                         % dropped_in_a_row)
                continue
            dropped_in_a_row = 0
            for results, result in measured:
                results.append(result)
        if not ours:
            raise demo.DemoError("every round was dropped")
        if dropped:
            log("%d of %d rounds dropped after missed deadlines" % (dropped, args.runs))

        def column(results, key, scale=1.0):
            return [r[key] * scale for r in results]

        row("exec to window on screen", "ms", column(ours, "window_ms"), column(floor, "window_ms"))
        row("exec to first content", "ms", column(ours, "first_content_ms"), column(floor, "first_content_ms"))
        row("exec to Apps view rendered (floor: page load-finished)", "ms",
            column(ours, "rendered_ms"), column(floor, "mark_ms"))
        row("exec to Apps view rendered (floor: the same view from fixed answers)", "ms",
            column(ours, "rendered_ms"), column(view, "rendered_ms"))
        row("CPU time of the process tree until first content", "ms", column(ours, "content_cpu_ms"),
            column(floor, "content_cpu_ms"))
        row("CPU time of the window process until first content", "ms", column(ours, "content_main_cpu_ms"),
            column(floor, "content_main_cpu_ms"))
        row("process tree PSS after first check", "MiB", column(ours, "pss_kib", 1 / 1024),
            column(floor, "pss_kib", 1 / 1024), 1)
        row("process tree RSS after first check", "MiB", column(ours, "rss_kib", 1 / 1024),
            column(floor, "rss_kib", 1 / 1024), 1)
        # The bare window above never draws the Apps view; this one does.
        row("process tree PSS after first check (floor: the same view from fixed answers)", "MiB",
            column(ours, "pss_kib", 1 / 1024), column(view, "pss_kib", 1 / 1024), 1)
        row("idle CPU over %g s, %g s after the first check" % (args.idle_seconds, 1 + args.quiet_seconds), "%",
            column(ours, "idle_cpu_percent"),
            column(floor, "idle_cpu_percent"), 2)
        load = os.getloadavg()
        log("machine: %d cores, load average %.2f %.2f %.2f" % (os.cpu_count(), *load))
        return 0
    finally:
        processes.stop_all()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=int(os.environ.get("ORVAN_BENCH_WINDOW_RUNS", "15")),
                        help="interleaved runs of each program (default 15)")
    parser.add_argument("--idle-seconds", type=float, default=3.0,
                        help="how long idle CPU is measured (default 3)")
    parser.add_argument("--quiet-seconds", type=float, default=5.0,
                        help="the wait after the memory figures before idle CPU is measured: a render "
                             "leaves a few seconds of work behind (default 5)")
    parser.add_argument("--port", type=int, help="the release service's port (default: as built, or %d)"
                        % DEFAULT_PORT)
    parser.add_argument("--no-build", action="store_true", help="use build/bench-window as it is")
    parser.add_argument("--late-answers-ms", type=int, default=0,
                        help="the floor drawing the view gets each answer this long after asking "
                             "(default 0: at once, so it draws the view in its first frame)")
    return demo.run_to_exit_status(run, parser.parse_args(argv), "window-bench")


if __name__ == "__main__":
    sys.exit(main())
