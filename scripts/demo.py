#!/usr/bin/env python3
"""The demo: Orvan Shell's window against demo releases served on loopback.

    scripts/demo.sh [--screenshot FILE] [--port N] [--releases DIR [--public-key KEY]]

Builds orvan-shell (demo preset) for https://localhost:PORT, serves demo releases
signed by orvan-sign there as a publisher deploys them (static files from nginx
over TLS, with its own configuration, pid file, logs and temporary files in
build/demo/run/nginx; the system's nginx service is never touched), prepares a
demo profile and opens the window. Everything
the program stages or caches goes to build/demo/run/, never the user's own folders;
installers and folders it hands to xdg-open go to a stand-in that only reports them
(and runs the demo's own stand-in installers, which only say they ran).

Without a display, or with --screenshot, the window runs on a private Xvfb: once the
first update check has reached the service and the page has settled, a screenshot is
saved, its path printed, and everything stopped. Otherwise the demo ends when the
window is closed. Every process it starts is stopped by its process id.

With --releases DIR it serves a publisher's own release folder instead (laid out
as docs/publishing.md says), and with --public-key KEY the build pins that key
instead of the demo key. Every argument is checked before anything is installed,
built, deleted or started; a failure is one line starting "demo:".
"""

import argparse
import base64
import binascii
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.join(SOURCE, "build", "demo")
RUN = os.path.join(BUILD, "run")
SERVICE_DIR = os.path.join(SOURCE, "tools", "release-service")
MAKE_DEMO_ROOT = os.path.join(SERVICE_DIR, "make_demo_root.py")
sys.path.insert(0, SERVICE_DIR)
sys.path.insert(0, os.path.join(SOURCE, "tools", "profile"))
import nginx_service  # noqa: E402  serves the releases as a publisher deploys them
from ntuser_reg import browser_uninstall_entry  # noqa: E402
SHELL = os.path.join(BUILD, "orvan-shell")
SIGN = os.path.join(BUILD, "tools", "orvan-sign", "orvan-sign")
INSTALL_DEPS = os.path.join(SOURCE, "scripts", "install-deps.sh")
DEFAULT_PORT = 47443
PUBLIC_KEY_CHARACTERS = 88
WINDOW_TITLE = "Orvan Shell"
WINDOW_WAIT = 60
CHECK_WAIT = 90
SETTLE = 3.0
# What the first update check asks the service for.
CHECK_PATHS = ("/downloads/orvan-shell/release.json", "/downloads/orvan-browser-windows/latest.json",
               "/downloads/orvan-nessik-node/PIN_MANIFEST.json", "/v1/kestrin/downloads")
# Installed in the demo profile: older than the served releases, so both are offered.
INSTALLED_BROWSER = "1.2.0"
INSTALLED_NODE = "2.0.0"
XDG_OPEN = """#!/bin/sh
# The demo's stand-in for xdg-open: it reports what Orvan Shell asked to open and
# runs only the demo's own stand-in installers, never the desktop's handlers.
log={log}
data={data}
printf 'xdg-open (demo stand-in) asked to open: %s\\n' "$*" | tee -a "$log" >&2
case "$1" in
  /proc/[0-9]*/fd/*|/proc/self/fd/*)
    # A staged installer as Orvan Shell hands it over: the bytes it verified,
    # in a sealed memory file that a process of Orvan Shell's holds.
    case "$(readlink -- "$1")" in "/memfd:orvan-staged "*) target=$1 ;; *) exit 0 ;; esac ;;
  *)
    target=$(realpath -e -- "$1" 2>/dev/null) || exit 0
    case "$target" in "$data"/*) ;; *) exit 0 ;; esac ;;
esac
if [ -f "$target" ] && sed -n 2p "$target" | grep -q '^# Orvan demo stand-in installer'; then
  sh "$target" 2>&1 | tee -a "$log" >&2
fi
exit 0
"""
BROWSER_STAND_IN = "#!/bin/sh\necho 'Orvan Browser %s (demo stand-in) started with:' \"$@\"\n"


class DemoError(Exception):
    """A step failed; the text is the one line the user reads."""


def say(text):
    print("demo: " + text, flush=True)


# ---- processes, each stopped by its own id


class Processes:
    def __init__(self):
        self.started = []  # (name, Popen, own process group)

    def start(self, name, args, own_group=False, **kwargs):
        process = subprocess.Popen(args, start_new_session=own_group, **kwargs)
        self.started.append((name, process, own_group))
        return process

    def stop_all(self):
        for _, process, own_group in reversed(self.started):
            stop(process, own_group)
        self.started.clear()


def stop(process, own_group, grace=5):
    """Ends the process (and, when it leads its own group, the group's other
    members: the web engine's helper processes)."""
    def send(sig):
        try:
            if own_group:
                os.killpg(process.pid, sig)
            elif process.poll() is None:
                process.send_signal(sig)
        except ProcessLookupError:
            pass
    send(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    send(signal.SIGKILL)
    process.wait()


def leave_on_signal(signum, _frame):
    raise SystemExit(128 + signum)


def run_to_exit_status(run, args, name):
    """run(args) as a program's whole life: a termination signal unwinds it (so
    everything it started is stopped), and a failure becomes one line on
    standard error, "NAME: text", and status 1 (130 for Ctrl-C)."""
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave_on_signal)
    try:
        return run(args)
    except DemoError as error:
        print("%s: %s" % (name, error), file=sys.stderr, flush=True)
        return 1
    except OSError as error:
        print("%s: %s" % (name, error), file=sys.stderr, flush=True)
        return 1
    except KeyboardInterrupt:
        return 130


# ---- the port


def port_is_free(port):
    """Nothing answers on either loopback address ("localhost" may be either), and
    127.0.0.1 can be bound as the service binds it."""
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        try:
            with socket.socket(family, socket.SOCK_STREAM) as probe:
                probe.settimeout(1)
                if probe.connect_ex((host, port)) == 0:
                    return False
        except OSError:
            pass  # no IPv6 here
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def any_free_port():
    for _ in range(20):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port_is_free(port):
            return port
    raise DemoError("found no free port on loopback")


def choose_port(asked):
    if asked is None:
        if port_is_free(DEFAULT_PORT):
            return DEFAULT_PORT
        port = any_free_port()
        say("port %d is in use by another program; using port %d, and building the demo for it"
            % (DEFAULT_PORT, port))
        return port
    if asked == 0:
        return any_free_port()
    if not port_is_free(asked):
        raise DemoError("port %d is in use by another program (--port 0 picks a free one)" % asked)
    return asked


# ---- the steps


def start_service(processes, port, root, folder):
    """nginx serving root on port, its own files in folder; returns its access
    log. Ends the demo with one line if it can't serve."""
    try:
        command = nginx_service.command(nginx_service.write_config(folder, root, port))
        with open(os.path.join(folder, "nginx.out"), "w") as out:
            server = processes.start("nginx", command, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT)
        nginx_service.wait_listening(server, port, folder)
    except nginx_service.NginxError as error:
        raise DemoError(str(error)) from None
    return os.path.join(folder, "access.log")


def build(port, public_key):
    env = dict(os.environ)
    if shutil.which("ccache") and "CMAKE_CXX_COMPILER_LAUNCHER" not in env:
        env["CMAKE_CXX_COMPILER_LAUNCHER"] = "ccache"
    # As many build jobs as this process has cores (ORVAN_JOBS overrides it).
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = os.environ.get("ORVAN_JOBS") or str(len(os.sched_getaffinity(0)))
    origin = "https://localhost:%d" % port
    say("building orvan-shell (demo preset) for the release service at " + origin)
    configure = ["cmake", "--preset", "demo", "-DORVAN_RELEASE_ORIGIN=" + origin]
    if public_key:
        say("the build pins your publisher key instead of the demo key")
        configure.append("-DORVAN_PUBLISHER_KEY=" + public_key)
    steps = (configure,
             ["cmake", "--build", "--preset", "demo", "--target", "orvan-shell", "orvan-sign",
              "orvan-invoke"])
    for step in steps:
        if subprocess.run(step, cwd=SOURCE, env=env, stdin=subprocess.DEVNULL).returncode != 0:
            raise DemoError("the build failed (%s)" % " ".join(step[:3]))


def install_packages():
    if subprocess.run([INSTALL_DEPS], cwd=SOURCE, stdin=subprocess.DEVNULL).returncode != 0:
        raise DemoError("the packages it needs could not be installed (scripts/install-deps.sh failed)")


def say_fingerprint(public_key):
    """The fingerprint the About view shows, from the program's own code."""
    done = subprocess.run([SIGN, "fingerprint", "--public-key", public_key], capture_output=True, text=True)
    if done.returncode != 0:
        raise DemoError(done.stderr.strip().removeprefix("orvan-sign: ") or "orvan-sign fingerprint failed")
    say("the window's About view shows the publisher key %s… (fingerprint %s)"
        % (done.stdout.strip()[:16], done.stdout.strip()))


def make_releases(root):
    done = subprocess.run([sys.executable, MAKE_DEMO_ROOT, "--sign", SIGN, "--out", root],
                          capture_output=True, text=True)
    if done.returncode != 0:
        lines = (done.stderr or done.stdout).strip().splitlines()
        raise DemoError("the demo releases could not be made: " + (lines[-1] if lines else "no reason given"))


def make_profile(folder):
    """USERPROFILE for the probes: an installed Orvan Browser whose executable exists
    (a harmless script) and an Orvan Nessik Node folder with its CLIENT_VERSION."""
    exe = os.path.join(folder, "Programs", "Orvan Browser", "orvan-browser.exe")
    os.makedirs(os.path.dirname(exe))
    with open(exe, "w") as f:
        f.write(BROWSER_STAND_IN % INSTALLED_BROWSER)
    os.chmod(exe, 0o755)
    with open(os.path.join(folder, "NTUSER.reg"), "w", encoding="utf-8", newline="") as f:
        f.write(browser_uninstall_entry(INSTALLED_BROWSER, exe))
    node = os.path.join(folder, "OrvanNessikNode")
    os.makedirs(node)
    with open(os.path.join(node, "orvan_nessik_node.py"), "w") as f:
        f.write('# Orvan Nessik Node (demo profile)\nCLIENT_VERSION = "%s"\n' % INSTALLED_NODE)


def make_xdg_open(bin_folder, data_folder, log_path):
    os.makedirs(bin_folder)
    path = os.path.join(bin_folder, "xdg-open")
    with open(path, "w") as f:
        f.write(XDG_OPEN.format(log=shlex.quote(log_path), data=shlex.quote(os.path.realpath(data_folder))))
    os.chmod(path, 0o755)


def start_xvfb(processes):
    """A private X server; Xvfb picks a free display number and reports it."""
    read_end, write_end = os.pipe()
    try:
        processes.start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24",
                                 "-nolisten", "tcp"],
                        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        os.close(write_end)
        write_end = None
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise DemoError("the private X server (Xvfb) did not start within 30 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise DemoError("the private X server (Xvfb) ended at start")
            number += chunk
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    return ":" + number.decode().strip()


def program_env(display, private_display):
    env = dict(os.environ)
    env["USERPROFILE"] = os.path.join(RUN, "profile")
    env["XDG_DATA_HOME"] = os.path.join(RUN, "data")
    env["XDG_CACHE_HOME"] = os.path.join(RUN, "cache")
    env["PATH"] = os.path.join(RUN, "bin") + os.pathsep + env.get("PATH", "")
    if private_display:
        # A private display gets no session or accessibility bus, which GTK would
        # otherwise start and leave running.
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = display
        env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        env["NO_AT_BRIDGE"] = "1"
    return env


def window_id(display):
    done = subprocess.run(["xwininfo", "-display", display, "-name", WINDOW_TITLE],
                          capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if "Window id:" in line:
            return line.split("Window id:")[1].split()[0]
    return None


def wait_for(what, seconds, ready, program):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = ready()
        if found:
            return found
        if program.poll() is not None:
            raise DemoError("orvan-shell ended with status %d before %s" % (program.returncode, what))
        time.sleep(0.2)
    return None


def check_requested(service_log):
    text = read_text(service_log)
    return all('"GET %s ' % path in text for path in CHECK_PATHS)


def screenshot_run(processes, env, display, service_log, screenshot):
    log_path = os.path.join(RUN, "orvan-shell.log")
    log = open(log_path, "w")
    program = processes.start("orvan-shell", [SHELL], own_group=True, env=env, stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT)
    log.close()
    try:
        window = wait_for("its window appeared", WINDOW_WAIT, lambda: window_id(display), program)
        if window is None:
            raise DemoError("the window did not appear within a minute")
        if not wait_for("the first update check", CHECK_WAIT, lambda: check_requested(service_log), program):
            raise DemoError("the first update check did not reach the release service within %d s" % CHECK_WAIT)
    except DemoError as error:
        said = [line for line in read_text(log_path).splitlines() if line.strip()]
        raise DemoError(str(error) + (" (it said: %s)" % said[-1] if said else "")) from None
    time.sleep(SETTLE)  # the page renders the answers
    os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
    done = subprocess.run(["import", "-display", display, "-window", window, screenshot],
                          capture_output=True, text=True)
    if done.returncode != 0 or not os.path.isfile(screenshot):
        raise DemoError("the screenshot could not be saved: " + (done.stderr.strip() or "import failed"))
    print(os.path.abspath(screenshot), flush=True)


def window_run(processes, env):
    program = processes.start("orvan-shell", [SHELL], own_group=True, env=env, stdin=subprocess.DEVNULL)
    # On X the window can be looked for; a Wayland session has no such tool.
    display = None if env.get("WAYLAND_DISPLAY") else env.get("DISPLAY")
    if display and wait_for("its window appeared", WINDOW_WAIT, lambda: window_id(display), program) is None:
        raise DemoError("the window did not appear within a minute")
    say("the window is open; close it to end the demo (what it asks xdg-open to open is printed here)")
    if program.wait() != 0:
        raise DemoError("orvan-shell ended with status %d" % program.returncode)
    say("the window closed; stopping everything the demo started")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run(args):
    headless = args.screenshot is not None or not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    screenshot = args.screenshot or os.path.join(BUILD, "demo-screenshot.png")
    install_packages()
    port = choose_port(args.port)
    processes = Processes()
    try:
        shutil.rmtree(RUN, ignore_errors=True)
        releases, data = args.releases or os.path.join(RUN, "releases"), os.path.join(RUN, "data")
        for folder in (data, os.path.join(RUN, "cache"), os.path.join(RUN, "profile")):
            os.makedirs(folder)
        os.makedirs(releases, exist_ok=True)
        # The server holds the port from now on; it reads its files afresh for
        # every request, so the releases can be signed after the build.
        service_log = start_service(processes, port, releases, os.path.join(RUN, "nginx"))
        build(port, args.public_key)
        if args.public_key:
            say_fingerprint(args.public_key)
        if not args.releases:
            make_releases(releases)
        make_profile(os.path.join(RUN, "profile"))
        make_xdg_open(os.path.join(RUN, "bin"), data, os.path.join(RUN, "xdg-open.log"))
        say("nginx on https://localhost:%d serving %s; demo files in %s" % (port, releases, RUN))
        say("the profile has Orvan Browser %s and Orvan Nessik Node %s installed" % (INSTALLED_BROWSER, INSTALLED_NODE))

        if headless:
            display = start_xvfb(processes)
            screenshot_run(processes, program_env(display, True), display, service_log, screenshot)
        else:
            window_run(processes, program_env(None, False))
        return 0
    finally:
        processes.stop_all()


# ---- the arguments, all checked before anything is touched


class Arguments(argparse.ArgumentParser):
    """Its usage errors are one "demo:" line and status 2."""

    def error(self, message):
        print("demo: %s (scripts/demo.sh --help lists the options)" % message, file=sys.stderr, flush=True)
        sys.exit(2)


def port_number(text):
    try:
        port = int(text, 10)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError("%r is not a port: give a number from 1 to 65535 (0 picks a free one)"
                                         % text)
    return port


def release_folder(text):
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError("%r is not a folder" % text)
    return os.path.abspath(text)


def public_key_text(text):
    try:
        raw = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        raw = b""
    if len(text) != PUBLIC_KEY_CHARACTERS or len(raw) != 64:
        raise argparse.ArgumentTypeError("%r is not a publisher key: give the 88-character text that "
                                         "orvan-sign pubkey prints" % text)
    return text


def parse_arguments(argv):
    parser = Arguments(prog="scripts/demo.sh", description=__doc__.splitlines()[0])
    parser.add_argument("--screenshot", type=os.path.abspath, metavar="FILE",
                        help="run the window on a private display, save a screenshot there and stop")
    parser.add_argument("--port", type=port_number, metavar="N",
                        help="the release service's port (default %d, or a free one when that is "
                             "taken; 0 picks a free one)" % DEFAULT_PORT)
    parser.add_argument("--releases", type=release_folder, metavar="DIR",
                        help="serve this release folder (your own signed releases) instead of the demo's")
    parser.add_argument("--public-key", type=public_key_text, metavar="KEY",
                        help="pin this publisher key (what orvan-sign pubkey prints) instead of the demo key; "
                             "needs --releases")
    args = parser.parse_args(argv)
    if args.public_key and not args.releases:
        parser.error("--public-key needs --releases DIR: the demo's own releases are signed with the demo key")
    if args.screenshot is not None and os.path.isdir(args.screenshot):
        parser.error("--screenshot %r is a folder: give the name of the PNG file to write" % args.screenshot)
    return args


def main(argv=None):
    return run_to_exit_status(run, parse_arguments(argv), "demo")


if __name__ == "__main__":
    sys.exit(main())
