#!/usr/bin/env python3
"""End-to-end runs of the application program under a private X display (Xvfb 1920x1080x24 with openbox), a
private session bus with an unlocked GNOME Keyring, a fresh home and XDG folders and the local test store over
HTTPS on loopback. The runs are driven with xdotool and wmctrl and read through "qw.log", "qw.conf", the
program's output and screenshots (import).

    e2e_runs.py --program PATH --helper PATH [--failing-program PATH] --artifacts DIR SCENARIO

Every wait has a generous deadline and ends as soon as what it waits for is there: the runs share a loaded
two-core machine in CI.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
TESTSTORE = os.path.join(REPO, "tools", "teststore")
KEYRING_PASSWORD = "e2e-keyring-password"
DEMO_EMAIL = "demo@example.com"
DEMO_PASSWORD = "demo-password"
LINK = "veltraneaudio://h?screen_id=downloads"
SKIPPED = 77  # ctest's SKIP_RETURN_CODE
RUN_MARK = "VA_E2E_RUN"
SYSTEM_HELPER_SOCKET = "/run/veltrane-audio/QuarrowHelper.sock"
sys.path.insert(0, os.path.join(REPO, "e2e", "tests"))
from controller import Closed as ControllerClosed, Controller  # noqa: E402


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def wait_until(what, condition, timeout=60.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(step)


def wait_for_value(read, done, timeout, step=0.2):
    """Reads until done(value) holds or the time is up; the last value read."""
    deadline = time.monotonic() + timeout
    value = read()
    while not done(value) and time.monotonic() < deadline:
        time.sleep(step)
        value = read()
    return value


def have(tool):
    return shutil.which(tool) is not None


class Run:
    """One scenario's private world; everything it starts is stopped again by close()."""

    def __init__(self, name, program, helper, artifacts):
        self.name = name
        self.program = program
        self.helper = helper
        self.artifacts = os.path.join(artifacts, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.root = tempfile.mkdtemp(prefix="va-e2e-")
        os.chmod(self.root, 0o755)
        self.processes = []
        self.x_server = None
        self.leftover_grace = 20  # seconds a process that is ending on its own is given
        self.home = self.path("home")
        self.runtime = self.path("runtime")
        os.makedirs(self.runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "VA_", "GNOME_KEYRING")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        })
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], exist_ok=True)
        self.env = env
        self.settings = os.path.join(self.home, "Music", "Veltrane Audio", "Settings")
        self.outputs = []
        # Every process of the run inherits this mark, so that what outlives the run can be found by it.
        self.env[RUN_MARK] = self.root
        self.helper_sockets = []
        self.system_socket_before = os.path.exists(SYSTEM_HELPER_SOCKET)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def spawn(self, args, name, env=None, stdin=None, keep=True):
        with open(os.path.join(self.artifacts, name + ".out"), "ab") as out:  # the process keeps its own copy
            process = subprocess.Popen(args, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                       stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                       start_new_session=True)
        self.outputs.append(out.name)
        if keep:
            self.processes.append(process)
        return process

    # ------------------------------------------------------------------------------------------ the world

    def start_display(self):
        read_end, write_end = os.pipe()
        output = open(os.path.join(self.artifacts, "xvfb.out"), "ab")
        process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp", "-auth", "/dev/null"],
                                   pass_fds=(write_end,), stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        output.close()
        os.close(write_end)
        self.processes.append(process)
        self.x_server = process
        number = b""
        deadline = time.monotonic() + 60
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Failure("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended at start")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        if have("openbox"):
            # On a loaded two-core machine openbox has been seen failing to open a display that took clients a
            # moment later: one that ends before it manages the display is started again.
            for _ in range(5):
                openbox = self.spawn(["openbox", "--sm-disable"], "openbox")
                managed = wait_until("openbox", lambda: openbox.poll() is not None or subprocess.run(
                    ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0)
                if openbox.poll() is None and managed:
                    return
                time.sleep(1)
            raise Failure("openbox ended at start five times")

    def start_keyring(self):
        if not (have("dbus-daemon") and have("gnome-keyring-daemon") and have("secret-tool")):
            raise Skip("dbus-daemon, gnome-keyring-daemon or secret-tool is missing (scripts/setup installs them)")
        bus = os.path.join(self.runtime, "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus], "dbus")
        wait_until("the session bus", lambda: os.path.exists(bus))
        read_end, write_end = os.pipe()
        self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], "keyring", stdin=read_end)
        os.close(read_end)
        os.write(write_end, KEYRING_PASSWORD.encode())
        os.close(write_end)

        def owned():
            reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True)
            return "boolean true" in reply.stdout
        wait_until("the Secret Service", owned)

    def start_store(self, folder="store", data_set=("--demo",), timeout=60.0):
        """A test store on the data folder of that name in the run (the data set given when it has no store.json);
        the stores of one run share one test CA."""
        ca = self.path("ca")
        if not os.path.exists(ca):
            subprocess.run(["sh", os.path.join(TESTSTORE, "make-test-ca"), ca], check=True, capture_output=True)
        port_file = self.path(folder + ".port")
        self.spawn([sys.executable, os.path.join(TESTSTORE, "teststore.py"), "--data", self.path(folder), *data_set,
                    "--tls", os.path.join(ca, "server.pem"), os.path.join(ca, "server.key"), "--port-file", port_file],
                   folder)
        port = wait_until("the test store", lambda: os.path.exists(port_file) and open(port_file).read().strip(),
                          timeout)
        self.env["VA_CA_FILE"] = os.path.join(ca, "ca.pem")
        return int(port)

    def start_scripted_store(self, name, replies):
        """scripted_server.py over TLS with a throw-away CA, answering the store requests from `replies` in order;
        returns its port."""
        ca = self.path("scripted-ca")
        if not os.path.exists(ca):
            subprocess.run(["sh", os.path.join(TESTSTORE, "make-test-ca"), ca], check=True, capture_output=True)
        folder = self.path("scripted-" + name)
        os.makedirs(folder)
        with open(os.path.join(folder, "script.json"), "w") as f:
            json.dump({"replies": replies}, f)
        port_file = os.path.join(folder, "port")
        self.spawn([sys.executable, os.path.join(TESTSTORE, "scripted_server.py"), "--script",
                    os.path.join(folder, "script.json"), "--record", os.path.join(folder, "requests"),
                    "--tls", os.path.join(ca, "server.pem"), os.path.join(ca, "server.key"), "--port-file", port_file],
                   "scripted-" + name)
        port = wait_until("the scripted store", lambda: os.path.exists(port_file) and open(port_file).read().strip())
        self.env["VA_CA_FILE"] = os.path.join(ca, "ca.pem")
        return int(port)

    def start_helper(self):
        """The real QuarrowHelper on a socket in this run's folder, accepting only this program; the program
        finds it through VA_HELPER_SOCKET. Returns the helper's process."""
        if os.geteuid() != 0:
            raise Skip("the helper's socket folder must belong to root")
        sockets = self.path("helper-run")
        os.makedirs(sockets, mode=0o755)
        socket_path = os.path.join(sockets, "QuarrowHelper.sock")
        logs = self.path("helper-logs")
        os.makedirs(logs, mode=0o755)
        helper_env = dict(self.env, VA_HELPER_SOCKET=socket_path, VA_SYSTEM_LOG_DIR=logs)
        helper = self.spawn([self.helper, "--socket", socket_path, "--allow-exe", os.path.realpath(self.program)],
                            "helper", env=helper_env)
        self.helper_sockets.append(socket_path)
        wait_until("the helper's socket", lambda: os.path.exists(socket_path))
        self.env["VA_HELPER_SOCKET"] = socket_path
        return helper

    def close(self):
        """Stops everything the run started, keeps the logs and removes the run's folder. Then raises Failure when
        anything of the run is left: a process (also one that left its process group or session), a helper's
        socket, the X display's lock, or the run's folder."""
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        problems = []
        # A process that is ending on its own is given time: only one still there after it counts.
        left = wait_for_value(self.leftovers_seen_twice, lambda found: not found, timeout=self.leftover_grace)
        if left:
            problems.append("processes still running: " + ", ".join("%d (%s)" % item for item in left.items()))
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for socket_path in self.helper_sockets:
            if os.path.lexists(socket_path):
                problems.append("the helper's socket " + socket_path)
        if not self.system_socket_before and os.path.lexists(SYSTEM_HELPER_SOCKET):
            problems.append("the system helper's socket " + SYSTEM_HELPER_SOCKET)
        problems += self.display_leftovers()
        for name in ("qw.log", "qw.conf"):
            source = os.path.join(self.settings, name)
            if os.path.exists(source):
                shutil.copy(source, os.path.join(self.artifacts, name))
        shutil.rmtree(self.root, ignore_errors=True)
        if os.path.lexists(self.root):
            problems.append("the run's folder " + self.root)
        if problems:
            raise Failure("the run left behind " + "; ".join(problems))

    def leftovers_seen_twice(self):
        """Leftover processes, or none when two scans a moment apart find none: a process caught in the middle
        of an exec shows no environment for that moment."""
        found = self.leftover_processes()
        if found:
            return found
        time.sleep(0.2)
        return self.leftover_processes()

    def leftover_processes(self):
        """Live processes of the run, by pid with their command line: those carrying the run's mark in their
        environment, and those in the session of a process the run started (a child that cleared its
        environment). Zombies are left to whoever reaps them."""
        sessions = {process.pid for process in self.processes}
        mark = ("%s=%s" % (RUN_MARK, self.root)).encode()
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            pid = int(entry)
            try:
                with open("/proc/%d/stat" % pid, "rb") as f:
                    stat = f.read()
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                # After the parenthesised name: state, parent, process group, session.
                fields = stat[stat.rindex(b")") + 2:].split()
                state, session = fields[0], int(fields[3])
            except (OSError, ValueError, IndexError):
                continue  # ended meanwhile
            if state == b"Z":
                continue
            try:
                with open("/proc/%d/environ" % pid, "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                environment = []  # another user's process: only its session can tell
            if session in sessions or mark in environment:
                found[pid] = command
        return found

    def display_leftovers(self):
        """The X server's lock file, when it still names this run's server (a later server of another run may
        have taken the same display number meanwhile)."""
        display = self.env.get("DISPLAY", "")
        if not display.startswith(":") or self.x_server is None:
            return []
        number = display[1:]
        server = self.x_server.pid
        lock = "/tmp/.X%s-lock" % number
        try:
            with open(lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return []
        return ["the X display's lock " + lock] if owner == server else []

    # ------------------------------------------------------------------------------------------ the program

    def launch(self, *arguments, env=None, name="app"):
        return self.spawn([self.program] + list(arguments), name, env=env)

    def log(self):
        try:
            with open(os.path.join(self.settings, "qw.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for_log(self, text, timeout=90):
        return wait_until('"%s" in qw.log' % text, lambda: text in self.log(), timeout)

    def output(self, name):
        with open(os.path.join(self.artifacts, name + ".out"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def config(self):
        with open(os.path.join(self.settings, "qw.conf"), encoding="utf-8") as f:
            return f.read()

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True, timeout=60)
        if check and result.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout.strip()

    def windows(self, pid=None):
        args = ["search", "--onlyvisible", "--name", "^Veltrane Audio$"]
        if pid is not None:
            args = ["search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Veltrane Audio$"]
        return [w for w in self.xdotool(*args, check=False).split() if w]

    def window_of(self, process, timeout=90):
        def shown():
            if process.poll() is not None:
                raise Failure("the program ended (status %s) before its window appeared" % process.returncode)
            return self.windows(process.pid)
        return wait_until("the main window", shown, timeout)[0]

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y):
        """A click at a point of the 1024 by 760 design, wherever the window shows it."""
        _, _, width, height = self.geometry(window)
        self.xdotool("mousemove", "--window", window, str(round(x * width / 1024)), str(round(y * height / 760)))
        self.xdotool("click", "1")

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def screenshot(self, name):
        if have("import"):
            subprocess.run(["import", "-window", "root", os.path.join(self.artifacts, name + ".png")],
                           env=self.env, capture_output=True, timeout=60)

    def xwd(self, name):
        """The whole X display as it stands, for a failure (xwd needs nothing beyond X itself)."""
        if have("xwd") and "DISPLAY" in self.env:
            subprocess.run(["xwd", "-root", "-silent", "-out", os.path.join(self.artifacts, name + ".xwd")],
                           env=self.env, capture_output=True, timeout=60)

    def close_window(self, window, process, timeout=90):
        """The window manager's close request (what the title bar's close button sends), until the program
        ends: a window that has only just been mapped may not be managed yet, and then the request is lost."""
        deadline = time.monotonic() + timeout
        while True:
            window = (self.windows(process.pid) or [window])[0]
            self.xdotool("windowactivate", "--sync", window, check=False)
            subprocess.run(["wmctrl", "-i", "-c", window], env=self.env, timeout=60)
            try:
                return process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise Failure("the program did not end after its window was closed")

    def ended(self, process, timeout=60):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s" % timeout)

    def secrets_absent(self, secrets):
        texts = {"qw.log": self.log(), "qw.conf": self.config()}
        for output in self.outputs:
            with open(output, encoding="utf-8", errors="replace") as f:
                texts[os.path.basename(output)] = f.read()
        for name, text in texts.items():
            for secret in secrets:
                if secret and secret in text:
                    raise Failure("a secret is in %s" % name)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def decline_consent(run, process):
    """The crash-report consent screen of a first start lies over the login screen: DECLINE, until the answer is
    stored. Returns the main window."""
    run.wait_for_log("Login screen shown")
    time.sleep(0.5)  # a frame to draw, for the screenshot only
    window = run.window_of(process)
    run.screenshot("consent")
    run.xdotool("windowactivate", "--sync", window, check=False)
    run.click(window, 382, 544)   # DECLINE
    wait_until("the declined consent stored",
               lambda: re.search(r'"crash_report_consent"\s*:\s*0\b', run.config()) is not None, timeout=30)
    time.sleep(0.5)  # the consent screen fades out before the login screen takes clicks
    return window


def sign_in(run, window):
    """Signs in through the login screen with remember-me on."""
    run.xdotool("windowactivate", "--sync", window, check=False)
    run.click(window, 512, 242)   # e-mail
    run.type_text(DEMO_EMAIL)
    run.click(window, 512, 302)   # password
    run.type_text(DEMO_PASSWORD)
    run.click(window, 378, 382)   # remember me
    run.screenshot("login-filled")
    run.click(window, 512, 444)   # LOGIN
    run.wait_for_log("logged in", timeout=120)


class Channel:
    """The program's automation channel, one command at a time: `ask` gives the first answer to a command (a
    second handler's later answer to the same command is passed over by the next read)."""

    def __init__(self, controller):
        self.controller = controller

    def ask(self, command, timeout=30, **args):
        try:
            return self.answer(command, timeout, args)
        except (ControllerClosed, BrokenPipeError, ConnectionResetError):
            raise Failure("the program closed the channel (ended?) during %s %r" % (command, args))

    def answer(self, command, timeout, args):
        uuid = self.controller.send_command(command, {k.replace("_", "-"): v for k, v in args.items()})
        deadline = time.monotonic() + timeout
        while True:
            message = self.controller.read_message(max(0.1, deadline - time.monotonic()))
            if message is not None and message.get("uuid") == uuid:
                return message
            if time.monotonic() > deadline:
                raise Failure("no answer to %s %r" % (command, args))

    def do(self, command, **args):
        """The command's data; a failed command fails the run."""
        answer = self.ask(command, **args)
        if not answer.get("success"):
            raise Failure("%s %r failed: %s" % (command, args, answer.get("error")))
        return answer.get("data", {})

    def probe(self):
        """A command of constant cost that the window answers on its message thread (asking for a component
        that does not exist walks every component instead, and costs more the larger the account)."""
        return self.ask("get-focus-component")

    def text(self, component):
        return self.do("get-component-text", component_id=component)["text"]

    def showing(self, component):
        return bool(self.do("get-component-visibility", component_id=component).get("showing"))

    def click(self, component):
        self.do("click-component", component_id=component)

    def wait_text(self, what, component, condition, timeout=60):
        """Waits until the component shows a text the condition accepts; gives that text."""
        def shown():
            answer = self.ask("get-component-text", component_id=component)
            return answer.get("success") and condition(answer["data"]["text"]) and answer["data"]["text"]
        return wait_until(what, shown, timeout)

    def wait_showing(self, what, component, showing=True, timeout=60):
        wait_until(what, lambda: self.showing(component) == showing, timeout)


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------------------------- scenarios

def scenario_offline(run):
    """No store: the alert with the core's message and QUIT, which quits through the quit guard."""
    run.start_display()
    run.start_keyring()
    app = run.launch("--skip-helper", "--testing-port=%d" % free_port())
    first = run.window_of(app)
    run.wait_for_log('Alert "Something went wrong"')
    time.sleep(0.5)  # a frame to draw, for the screenshot only
    window = run.window_of(app)
    check(window == first, "the program replaced the window it showed first")
    run.screenshot("offline-alert")
    run.click(window, 512, 544)  # the alert's QUIT button
    check(run.ended(app) == 0, "QUIT did not end the program cleanly")


def scenario_full_settings(run):
    """The settings folder fills up while the program runs (a small file system of its own, mounted only where
    the program sees it): QUIT still ends the program cleanly, and crash reporting, which writes the session's
    end as the program closes, leaves no half-written record behind."""
    if os.geteuid() != 0 or not (have("unshare") and have("nsenter")):
        raise Skip("a file system of the program's own needs root, unshare and nsenter")
    run.start_display()
    run.start_keyring()
    # A mount namespace held by a process of the run; the program is started into it, and the files it wrote
    # stay readable through the holder after it ended.
    holder = run.spawn(["unshare", "--mount", "--propagation", "private", "sleep", "infinity"], "namespace")
    wait_until("the private mount namespace",
               lambda: os.readlink("/proc/%d/ns/mnt" % holder.pid) != os.readlink("/proc/self/ns/mnt"))
    enter = ["nsenter", "--target", str(holder.pid), "--mount", "--"]
    os.makedirs(run.settings)
    subprocess.run(enter + ["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", run.settings], check=True, timeout=60)
    settings = "/proc/%d/root%s" % (holder.pid, run.settings)
    run.settings = settings  # read where the program writes

    app = run.spawn(enter + [run.program, "--skip-helper", "--testing-port=%d" % free_port()], "app")
    run.window_of(app)
    run.wait_for_log('Alert "Something went wrong"')
    with open(os.path.join(settings, "filler"), "wb") as filler:
        try:
            while True:
                filler.write(b"f" * 65536)
                filler.flush()
        except OSError:
            pass
    check(os.statvfs(settings).f_bavail == 0, "the settings folder is not full")
    window = run.window_of(app)
    run.click(window, 512, 544)  # the alert's QUIT button
    status = run.ended(app)
    check(status == 0, "QUIT with the settings folder full ended the program with status %s" % status)
    left = [os.path.join(folder, name) for folder, _, names in os.walk(settings) for name in names
            if name.endswith(".tmp")]
    check(not left, "half-written files were left: %r" % left)


def scenario_session(run):
    """Login screen, a deep link from a second launch, a second user runtime side by side, sign-in with
    remember-me, the window size kept by the close button, the silent sign-in of the next start, and no secret
    outside the keyring."""
    run.start_display()
    run.start_keyring()
    port = run.start_store()
    arguments = ["--skip-helper", "--testing-port=%d" % port]

    app = run.launch(*arguments)
    run.window_of(app)
    window = decline_consent(run, app)

    second = run.launch(LINK, name="second")
    check(run.ended(second, 60) == 0, "the second launch did not hand over and exit with 0")
    run.wait_for_log("App: anotherInstanceStarted")
    run.wait_for_log("Received url arguments " + LINK)
    check(app.poll() is None, "the first instance ended")

    other_env = dict(run.env)
    other_runtime = run.path("runtime-2")
    os.makedirs(other_runtime, mode=0o700)
    other_env["XDG_RUNTIME_DIR"] = other_runtime
    # Its settings and log apart, so that the two logs do not write over each other.
    other_env["VA_SETTINGS_DIR"] = run.path("settings-2")
    other = run.launch(*arguments, env=other_env, name="side-by-side")
    run.window_of(other)
    check(other.poll() is None and app.poll() is None, "two runtimes did not run side by side")
    run.screenshot("side-by-side")
    check(run.close_window(run.windows(other.pid)[0], other) == 0, "the side-by-side instance did not quit cleanly")

    sign_in(run, window)
    wait_until("remember-me stored", lambda: '"true"' in run.config() and "remember_me_enabled" in run.config())

    run.xdotool("windowsize", "--sync", window, "900", "668", check=False)
    size_after_resize = run.geometry(window)[2:]
    check(run.close_window(window, app) == 0, "the close button did not quit cleanly")

    app = run.launch(*arguments, name="restart")
    first = run.window_of(app)
    # This start's own lines (the program writes its log to its output as well).
    wait_until("the silent sign-in", lambda: "logged in" in run.output("restart"), timeout=120)
    wait_until("the signed-in home view", lambda: "Signed in with the stored login" in run.output("restart"), timeout=60)
    check("Login screen shown" not in run.output("restart"), "the login screen showed despite the stored login")
    window = run.window_of(app)
    check(window == first, "the program replaced the window it showed first")
    x, y, width, height = run.geometry(window)
    check(abs(width - size_after_resize[0]) <= 4 and abs(height - size_after_resize[1]) <= 4,
          "the window reopened at %dx%d, not at %dx%d" % (width, height, *size_after_resize))
    # Centred on the 1920x1080 display (the frame's title bar shifts it down a little), not where it was.
    check(abs(x + width / 2 - 960) <= 16 and abs(y + height / 2 - 540) <= 40,
          "the window reopened at %d,%d, not centred" % (x, y))
    run.screenshot("restarted")
    check(run.close_window(window, app) == 0, "the second start did not quit cleanly")

    lookup = subprocess.run(["secret-tool", "search", "--all", "service", "com.veltraneaudio.quarrow"],
                            env=run.env, capture_output=True, text=True)
    check("secret = " in lookup.stdout, "the keyring holds no login token")
    token = re.search(r"secret = (\S+)", lookup.stdout).group(1)
    run.secrets_absent([DEMO_PASSWORD, token])


def scenario_command_line(run):
    """The headless staff mode: usage, a missing e-mail, and a sign-in whose password stays out of every log."""
    run.start_display()
    run.start_keyring()
    port = run.start_store()
    # Every start points at the test store: the start-up greeting must never look for the real one.
    helped = run.launch("--commandLine", "--help", "--skip-helper", "--testing-port=%d" % port, name="help")
    check(run.ended(helped, 120) == 0, "--help did not exit with 0")
    missing = run.launch("--commandLine", "--skip-helper", "--testing-port=%d" % port, name="missing")
    check(run.ended(missing, 120) == 1, "a run without e-mail did not exit with 1")
    signed = run.launch("--commandLine", "--skip-helper", "--testing-port=%d" % port, "--email=admin@example.com",
                        "--password=admin-password", name="signin")
    check(run.ended(signed, 180) == 1, "a sign-in without a payload did not exit with 1")
    outputs = {os.path.basename(o): open(o, encoding="utf-8", errors="replace").read() for o in run.outputs}
    check("Usage :" in outputs["help.out"], "no usage text")
    check("Error: No email/username provided" in outputs["missing.out"], "no missing e-mail message")
    check("Server responded to hello" in outputs["signin.out"]
          and "Logged In as : admin@example.com" in outputs["signin.out"], "the sign-in lines are missing")
    check("App: anotherInstanceStarted" not in run.log() and "Received url arguments" not in outputs["signin.out"],
          "the command line reached the link handler")
    run.secrets_absent(["admin-password"])


def scenario_headless(run):
    """No display at all: the command-line mode runs (without installing the helper) and the window mode ends
    with a message and a failing status instead of a crash."""
    check("DISPLAY" not in run.env, "the run has a display")
    port = run.start_store()
    helped = run.launch("--commandLine", "--help", name="help")
    status = run.ended(helped, 120)
    check(status == 0, "--commandLine --help without a display ended with %r, not 0" % status)
    signed = run.launch("--commandLine", "--testing-port=%d" % port, "--email=admin@example.com",
                        "--password=admin-password", name="signin")
    status = run.ended(signed, 180)
    check(status == 1, "a headless sign-in without a payload ended with %r, not 1" % status)
    window = run.launch("--skip-helper", name="window")
    status = run.ended(window, 120)
    check(status > 0, "the window mode without a display ended with %r" % status)
    outputs = {os.path.basename(o): open(o, encoding="utf-8", errors="replace").read() for o in run.outputs}
    check("Usage :" in outputs["help.out"], "no usage text")
    check("Logged In as : admin@example.com" in outputs["signin.out"], "the headless sign-in lines are missing")
    check("needs a graphical display" in outputs["window.out"], "the window mode gave no message")
    for name in ("help.out", "signin.out"):
        for line in ("Error installing Helper", "Helper version mismatch", "No helper application found"):
            check(line not in outputs[name], "the command-line mode tried to install the helper: " + line)
    run.secrets_absent(["admin-password"])


def scenario_hostile_store(run):
    """The command-line mode against a store whose greeting or login reply is malformed: every run ends with
    status 1 and the error in its output, never with a crash or a wait without end."""
    def api(body, times=None):
        reply = {"path": "/api/", "status": 200, "body": body if isinstance(body, str) else json.dumps(body)}
        if times is not None:
            reply["times"] = times
        return reply
    deep = "[" * 100000 + "]" * 100000
    update = {"download_from_url": "https://127.0.0.1/u.zip", "file_checksum": "abc", "file_is_compressed": 1,
              "file_name": "u.zip", "file_size": 12, "release_date_formatted": "1 May", "release_notes": "n",
              "version_number": "9.0.0"}  # no "file_name_in_archive"
    cases = [
        ("deep_greeting", [api('{"status":true,"required_update":' + deep + "}")], "The JSON response was invalid"),
        ("status_as_text", [api({"status": "true"})], "type must be boolean, but is string"),
        ("update_without_name", [api({"status": True, "required_update": update})], "file_name_in_archive"),
        ("token_as_number", [api({"status": True}, times=1), api({"status": True, "login_token": 5, "person_id": 1})],
         "type must be string, but is number"),
        ("number_beyond_double", [api('{"status":true,"n":1e400}')], "The JSON response was invalid"),
        ("greeting_array", [api("[true]")], "The JSON response was invalid"),
        ("greeting_null_status", [api({"status": None})], "The JSON response was invalid"),
    ]
    for name, replies, text in cases:
        port = run.start_scripted_store(name, replies)
        process = run.launch("--commandLine", "--skip-helper", "--testing-port=%d" % port, "--email=staff@example.com",
                             "--password=staff-password", name=name)
        status = run.ended(process, 120)
        check(status == 1, "%s: the run ended with %r, not 1" % (name, status))
        check(text in run.output(name), "%s: the output does not name the fault (%r)" % (name, text))

    # Files a careless hand left in the settings folder: sections of qw.conf of the wrong type, and a crash
    # record whose members are not of the crash handler's form. The start goes on to the store's refusal.
    os.makedirs(run.settings, exist_ok=True)
    with open(os.path.join(run.settings, "qw.conf"), "w") as f:
        json.dump({"data": {"ui": [], "admin": [1], "user": {"log_level": "info", "logs": []}}}, f)
    record = os.path.join(run.settings, "App", "CrashReports", "pending", "hand-made.crash")
    os.makedirs(record)
    with open(os.path.join(record, "event.json"), "w") as f:
        json.dump({"event_id": "x", "signal": "eleven"}, f)
    port = run.start_scripted_store("hostile_files", [api({"status": True}, times=1),
                                                      api({"status": False, "error_message": "Invalid credentials"})])
    process = run.launch("--commandLine", "--skip-helper", "--testing-port=%d" % port, "--email=staff@example.com",
                         "--password=staff-password", name="hostile_files")
    status = run.ended(process, 120)
    check(status == 1, "hostile_files: the run ended with %r, not 1" % status)
    check("Invalid credentials" in run.output("hostile_files"),
          "hostile_files: the store's refusal was not reached: %r" % run.output("hostile_files")[-300:])
    check(not os.path.exists(record), "hostile_files: the unreadable crash record is still pending")


def scenario_desktop_entry(run):
    """The install step registers the scheme for the user."""
    for tool in ("desktop-file-validate", "xdg-mime"):
        if not have(tool):
            raise Skip(tool + " is missing (scripts/setup installs it)")
    subprocess.run(["bash", os.path.join(REPO, "scripts", "install-desktop-entry"), run.program], env=run.env,
                   check=True, capture_output=True)
    entry = os.path.join(run.env["XDG_DATA_HOME"], "applications", "veltraneaudio.desktop")
    validation = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(validation.returncode == 0 and not validation.stdout.strip(), "desktop-file-validate: " + validation.stdout)
    text = open(entry).read()
    check("MimeType=x-scheme-handler/veltraneaudio;" in text, "no scheme in the entry")
    exec_line = re.search(r'^Exec=(\S+) %u$', text, re.M)
    check(exec_line, "the Exec line does not start one plain program path with %u")
    check(os.path.realpath(exec_line.group(1)) == os.path.realpath(run.program),
          exec_line.group(1) + " does not lead to the program")
    query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/veltraneaudio"], env=run.env,
                           capture_output=True, text=True)
    check(query.stdout.strip() == "veltraneaudio.desktop", "xdg-mime names " + repr(query.stdout.strip()))

    # A link through xdg-open itself, whose generic handler runs the entry's Exec line: the program's name has a
    # space, as the real one has. A stand-in records what it was started with.
    if not have("xdg-open"):
        raise Skip("xdg-open is missing (scripts/setup installs it)")
    stand_in = run.path("stand-in", "Veltrane Audio")
    received = run.path("stand-in", "arguments")
    os.makedirs(os.path.dirname(stand_in))
    with open(stand_in, "w") as script:
        script.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s.tmp" && mv "%s.tmp" "%s"\n' % (received, received, received))
    os.chmod(stand_in, 0o755)
    subprocess.run(["bash", os.path.join(REPO, "scripts", "install-desktop-entry"), stand_in], env=run.env,
                   check=True, capture_output=True)
    link = "veltraneaudio://open?screen_id=preference"
    desktop = {k: v for k, v in run.env.items()
               if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID")}
    desktop["DISPLAY"] = ":9"  # the generic handler only asks whether there is a display
    opened = subprocess.run(["xdg-open", link], env=desktop, capture_output=True, text=True, timeout=60)
    check(opened.returncode == 0, "xdg-open failed (%d): %s" % (opened.returncode, opened.stderr.strip()))
    wait_until("the stand-in to be started", lambda: os.path.exists(received), timeout=30)
    check(open(received).read().splitlines() == [link], "the program got " + repr(open(received).read()))


def scenario_helper(run):
    """Without --skip-helper, with the real helper on a temporary socket: start-up finds it, quitting asks it to
    shut down."""
    run.start_display()
    run.start_keyring()
    helper = run.start_helper()

    skipping = run.launch("--skip-helper", "--testing-port=%d" % free_port(), name="skipping")
    check(run.close_window(run.window_of(skipping), skipping) == 0, "the program with --skip-helper did not quit cleanly")
    # The shutdown request is sent and answered before the program ends, so its absence shows now.
    check(helper.poll() is None and "Shutdown Received" not in run.output("helper"),
          "--skip-helper still asked the helper to shut down")

    app = run.launch("--testing-port=%d" % free_port())
    window = run.window_of(app)
    run.wait_for_log('Alert "Something went wrong"')
    check("Error installing Helper" not in run.log(), "the helper was not accepted")
    check(run.close_window(window, app) == 0, "the program did not quit cleanly")
    check(run.ended(helper, 30) == 0, "the helper did not shut down when the application quit")


def scenario_helper_missing(run):
    """Without --skip-helper, with no helper answering and none packaged: the failure's box stays until it is
    closed, and only then does the program quit, with a failure status."""
    run.start_display()
    empty = run.path("no-helper")
    os.makedirs(empty)
    env = dict(run.env, VA_HELPER_SOCKET=os.path.join(empty, "QuarrowHelper.sock"), VA_BUNDLED_HELPER_DIR=empty,
               VA_PRIVILEGED_TOOLS_DIR=empty, VA_SYSTEMD_UNIT_DIR=empty)
    app = run.launch("--testing-port=%d" % free_port(), env=env)
    box = wait_until('the "Error installing Helper" box', lambda: run.xdotool(
        "search", "--onlyvisible", "--name", "^Error installing Helper$", check=False).split(), timeout=120)[0]
    time.sleep(2)  # long enough for a program that quits beside its box to have gone
    run.screenshot("helper-missing")
    check(app.poll() is None, "the program quit while its box was still shown")
    check("Error installing Helper" in run.output("app"), "the failure was not logged")
    run.xdotool("windowactivate", "--sync", box, check=False)
    run.xdotool("key", "--window", box, "Return", check=False)
    status = run.ended(app, 60)
    check(status not in (0, None), "the program quit with status %s once the box was closed" % status)


def scenario_startup_exception(run):
    """An exception in start-up: logged as one blank and its message, an "Error" box, and the program quits."""
    run.start_display()
    failing = run.spawn([run.failing_program, "--skip-helper"], "failing")
    box = wait_until('the "Error" box', lambda: run.xdotool("search", "--onlyvisible", "--name", "^Error$", check=False)
                     .split(), timeout=120)[0]
    run.screenshot("error-box")
    check(failing.poll() is None, "the program quit before the box could be read")
    run.xdotool("windowactivate", "--sync", box, check=False)
    run.xdotool("key", "--window", box, "Return", check=False)
    check(run.ended(failing, 120) == 0, "the program did not quit once the box was closed")
    check(re.search(r"\[(E|error)\]  boom$", run.output("failing"), re.M), "the failure was not logged as ' boom'")


def scenario_automation(run):
    """The application's own commands through the channel of "--e2e-test-port=": answered before the kit's
    default handler, their failure texts on the login screen's widgets, the channel kept through a sign-in, and
    "quit"."""
    run.start_display()
    run.start_keyring()
    port = run.start_store()
    with Controller() as controller:
        app = run.launch("--skip-helper", "--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port)
        check(controller.accept(90), "the application did not connect to the controller")
        run.window_of(app)
        window = decline_consent(run, app)

        def answers(command, args):
            uuid = controller.send_command(command, args)
            messages = controller.read_messages(1.0)
            check(all(m.get("uuid") == uuid for m in messages), "an answer without the command's uuid: %r" % messages)
            return messages

        # The finder is handed over a moment after the window content is built: wait until it answers.
        wait_until("the component finder", lambda: (answers("get-child-count", {"component-id": "LoginView"}) or [{}])[0]
                   .get("error", "none") != "No component finder", timeout=30)
        both = answers("get-child-count", {"component-id": "createAccountButton"})
        check(len(both) == 2 and all(m["success"] for m in both),
              "get-child-count was not answered by both handlers: %r" % both)
        expected = [
            ("get-product-name", {"component-id": "createAccountButton"}, "Found component wasn't a product cell"),
            ("selector-set-location", {"component-id": "createAccountButton", "location": run.root},
             "Component was not a LocationSelector: createAccountButton"),
            ("selector-set-location", {"component-id": "nothing", "location": run.root}, "Component not found: nothing"),
        ]
        for command, args, error in expected:
            first = answers(command, args)[0]
            check(not first["success"] and first.get("error") == error,
                  "%s answered %r, not %r" % (command, first, error))
        run.screenshot("automation")
        # The channel stays with the program through the sign-in and its change of screens.
        sign_in(run, window)
        signed_in = answers("get-child-count", {"component-id": "nothing"})
        check(len(signed_in) == 2 and signed_in[0].get("error") == "No matching component",
              "after signing in the channel answered %r" % signed_in)
        controller.send_command("quit")
        check(run.ended(app) == 0, '"quit" did not end the program cleanly')


# ---------------------------------------------------------------------------------------------- library runs
# The store's own data set for these runs: one product per display group, so that the grid shows a
# one-library product (single installer), a three-library product (multiple installer) and a library whose
# samples come in containers laid out the old way (optimisation).

ORGAN, SOPRANOS, ALTOS, BASSES, PADS = 301, 311, 312, 313, 321
CHOIR = "Tide Choir Collection"


def veltrane(entries):
    """A sample container in the layout that needs optimising: each entry's 40-byte record straight before
    its data block. `entries` is a list of (record, data)."""
    count = len(entries)
    offset = 16 + 32 * count
    index, blocks = b"", b""
    for number, (record, data) in enumerate(entries):
        index += (struct.pack("<Q", 0x5600 + number) + struct.pack("<i", len(data)) + b"\0" * 4
                  + struct.pack("<QQ", offset + 40, offset))
        blocks += record + data
        offset += 40 + len(data)
    return b"Veltrane" + struct.pack("<ii", 1, count) + index + blocks


def read_veltrane(data):
    """(record offset, record, data offset, data) of each entry, read through the index."""
    count = struct.unpack_from("<i", data, 12)[0]
    entries = []
    for number in range(count):
        size = struct.unpack_from("<i", data, 16 + 32 * number + 8)[0]
        data_offset, record_offset = struct.unpack_from("<QQ", data, 16 + 32 * number + 16)
        entries.append((record_offset, data[record_offset:record_offset + 40], data_offset,
                        data[data_offset:data_offset + size]))
    return entries


def write_library_store(run):
    """The store folder of this run, before the store starts: content, store.json and the demo account owning
    every library. Returns {relative path: bytes} of every content file, for the checks on disk."""
    data = run.path("store")
    rng = random.Random(62)
    files = {}

    def put(relative, content):
        path = os.path.join(data, "content", relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        files[relative] = content

    put("Harbour Organ/Samples/Low.wav", rng.randbytes(300_000))
    put("Harbour Organ/Samples/High.wav", rng.randbytes(200_000))
    put("Harbour Organ/Instruments/Harbour Organ.nki", rng.randbytes(10_000))
    put("Harbour Organ Plugin/Harbour Organ.vst3/Contents/x86_64-linux/Harbour Organ.so", rng.randbytes(60_000))
    for voice in ("Sopranos", "Altos", "Basses"):
        put("Tide Choir %s/Samples/%s.wav" % (voice, voice), rng.randbytes(120_000))
    for number in (1, 2):
        put("Ember Pads/Samples/Pads-%d.veltrane" % number,
            veltrane([(rng.randbytes(40), rng.randbytes(size)) for size in (5_000, 7_000, 3_000)]))
    put("Ember Pads/Instruments/Ember Pads.nki", rng.randbytes(8_000))

    def library(map_id, title, group, sources, **extra):
        record = {"download_library_map_id": map_id, "library_id": map_id - 200, "product_id": map_id + 1000,
                  "title_without_version_number": title, "display_group": group, "installation_folder": title,
                  "version_number": "1.0.0", "sampler": 20, "files": []}
        for number, (source, more) in enumerate(sources):
            record["files"].append(dict({"file_id": map_id * 10 + number, "title": source, "archive": True,
                                         "source": "content/" + source, "part_size": 131072}, **more))
        record.update(extra)
        return record

    store = {
        "accounts": [{"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "person_id": 501, "admin": False,
                      "resets_left": 3, "owns": [ORGAN, SOPRANOS, ALTOS, BASSES, PADS]}],
        "libraries": [
            library(ORGAN, "Harbour Organ", "Harbour Organ",
                    [("Harbour Organ", {}), ("Harbour Organ Plugin/Harbour Organ.vst3", {"installation_target": 4})],
                    orvane_settings_key="harbour-organ"),
            library(SOPRANOS, "Tide Choir Sopranos", CHOIR, [("Tide Choir Sopranos", {})]),
            library(ALTOS, "Tide Choir Altos", CHOIR, [("Tide Choir Altos", {})]),
            library(BASSES, "Tide Choir Basses", CHOIR, [("Tide Choir Basses", {})]),
            library(PADS, "Ember Pads", "Ember Pads",
                    [("Ember Pads", {"orvane_registration_key": "samples", "orvane_registration_path": "Ember Pads/Samples"})],
                    orvane_settings_key="ember-pads"),
        ],
        "orvane_settings": [{"key": "harbour-organ", "path": "Veltrane/Harbour Organ"},
                            {"key": "ember-pads", "path": "Veltrane/Ember Pads"}],
        "logs_enabled": False,
    }
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump(store, f, indent=2)
    return files


def requests_made(run):
    """The store's record of the requests it served."""
    with open(run.path("store", "requests.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def store_parts(run, map_id):
    """The content keys of every part of the library, as the store generated them."""
    folder = run.path("store", "generated", str(map_id))
    return {"/content/%d/%s/%s" % (map_id, file_id, name) for file_id in os.listdir(folder)
            for name in os.listdir(os.path.join(folder, file_id)) if name.endswith(".part")}


def api_calls(run, method):
    return [r for r in requests_made(run) if r.get("kind") == "api" and r.get("method") == method]


def content_fetched(run, map_id):
    """The content keys of the library delivered with the payload's cookies."""
    prefix = "/content/%d/" % map_id
    return {r["path"].split("?")[0] for r in requests_made(run)
            if r.get("kind") == "content" and r["path"].startswith(prefix) and r.get("allowed", True)}


def library_world(run):
    """Display, keyring, the store with this data set, the real helper, and plug-in folders inside the run.
    Returns the content files of the data set."""
    run.start_display()
    run.start_keyring()
    files = write_library_store(run)
    # Plug-ins go to folders of this run, the machine-wide ones too (the helper reads the same places).
    for key, folder in (("VA_VST3_SYSTEM_DIR", "system-vst3"), ("VA_VST_SYSTEM_DIR", "system-vst")):
        os.makedirs(run.path(folder), mode=0o755)
        run.env[key] = run.path(folder)
    run.store_port = run.start_store()
    run.start_helper()
    return files


def at_login_screen(run, controller, channel, arguments=()):
    """A first start of the program on the channel, up to its login screen with the crash-report consent
    declined. Returns the program's process."""
    app = run.launch(*arguments, "--testing-port=%d" % run.store_port, "--e2e-test-port=%d" % controller.port)
    check(controller.accept(90), "the application did not connect to the controller")
    run.wait_for_log("Login screen shown")
    wait_until("the component finder",
               lambda: channel.ask("get-component-visibility", component_id="RevokeButton").get("error")
               != "No component finder", timeout=60)
    channel.wait_showing("the consent screen", "RevokeButton")
    channel.click("RevokeButton")
    wait_until("the declined consent stored",
               lambda: re.search(r'"crash_report_consent"\s*:\s*0\b', run.config()) is not None, timeout=30)
    return app


def signed_in_program(run, controller):
    """The program on the channel, the consent declined and the demo user signed in through the channel, the
    product grid showing. Returns (the program's process, its channel)."""
    channel = Channel(controller)
    app = at_login_screen(run, controller, channel)
    channel.do("type-in-label", component_id="emailInput", type_string=DEMO_EMAIL)
    channel.do("type-in-label", component_id="passwordInput", type_string=DEMO_PASSWORD)
    channel.click("loginButton")
    run.wait_for_log("logged in", timeout=120)
    # A first run asks for the default folders over the grid: the proposed ones are taken (NEXT, FINISH).
    channel.wait_showing("the first-run pages", "OnBoardingView/nextButton", timeout=90)
    check(channel.text("OnBoardingView/nextButton") == "NEXT", "the first-run pages do not start with NEXT")
    channel.click("OnBoardingView/nextButton")
    channel.wait_text("the last first-run page", "OnBoardingView/nextButton", lambda t: t == "FINISH")
    channel.click("OnBoardingView/nextButton")
    channel.wait_showing("the first-run pages closed", "OnBoardingView", showing=False)
    channel.wait_showing("the product grid", "MyProducts/productsMatrixScroll", timeout=90)
    return app, channel


def grid_cell_count(channel):
    """How many product cells the grid holds, each counted by its picture, which every cell has. (get-child-count
    is answered by both handlers, and the first answer may be the framework's count of the grid's own children.)"""
    return channel.do("get-component-count", root_id="MyProducts/productsMatrixScroll",
                      component_id="*/productsMatrixScroll/*/productImage")["count"]


def grid_cells(channel):
    """{library version id: cell index} of the product cells the grid has built from its first cell on (the grid
    shown from its top)."""
    count = grid_cell_count(channel)
    cells = {}
    for index in range(count):
        answer = channel.ask("get-library-version-id", component_id="MyProducts/productsMatrixScroll/%d" % index)
        if answer.get("success"):
            cells[int(answer["data"]["text"])] = index
    return cells


def version_id(map_id):
    """The library version id the store gives the library (its library id times 100, plus 1)."""
    return 100 * (map_id - 200) + 1


def cell_of(channel, map_id, timeout=60):
    """The grid's cell path of the product whose first library is `map_id`."""
    def found():
        index = grid_cells(channel).get(version_id(map_id))
        return index is not None and "MyProducts/productsMatrixScroll/%d" % index
    return wait_until("the grid's cell of library %d" % map_id, found, timeout)


def show_my_products(channel):
    channel.click("tabMenu/0")
    channel.wait_showing("the product grid", "MyProducts/productsMatrixScroll")


def wait_installed(channel, map_id, timeout=180):
    """Until the grid's cell of the library reports it installed: its action button gone (it shows no INSTALL,
    PAUSE or other state any more)."""
    def installed():
        cell = cell_of(channel, map_id)
        answer = channel.ask("get-component-visibility", component_id=cell + "/actionButton")
        return answer.get("success") and not answer["data"]["showing"]
    wait_until("library %d reported installed by its cell" % map_id, installed, timeout)


def tree(folder):
    """{path relative to the folder: bytes} of every file below it."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def check_installed_files(run, files, source, installed_at):
    """Every content file of `source` (a content folder) is at `installed_at` with its bytes."""
    wanted = {k[len(source) + 1:]: v for k, v in files.items() if k.startswith(source + "/")}
    found = tree(installed_at)
    for relative, content in wanted.items():
        check(relative in found, "%s is not installed in %s (found %s)" % (relative, installed_at, sorted(found)))
        check(found[relative] == content, "%s was installed with other bytes" % relative)


def check_reported(run, map_id, location):
    """The store heard of the whole install of the library: payload asked, start and finish reported, the
    finish with the chosen folder."""
    for method in ("getLibraryPayload", "startLibraryDownload", "startLibraryInstall", "finishLibraryInstall"):
        check(any(r["data"].get("download_library_map_id") == map_id for r in api_calls(run, method)),
              "the store was not sent %s for library %d" % (method, map_id))
    finished = [r["data"] for r in api_calls(run, "finishLibraryInstall")
                if r["data"].get("download_library_map_id") == map_id]
    check(any(d.get("install_location") == location for d in finished),
          "the finish report of library %d did not name %s: %r" % (map_id, location, finished))


def choose_folder_and_press(run, channel, view, folder, destination, shot):
    """On an installer-like screen: the folder set through the channel, the screen's destination text and its
    enabled action button awaited, then the action button pressed."""
    channel.do("selector-set-location", component_id=view + "/locationSelector", location=folder)
    channel.wait_text("the screen's destination", view + "/locationLabel", lambda t: t == destination)
    wait_until("the action button enabled",
               lambda: channel.do("get-component-enablement", component_id=view + "/downloadButton")["enabled"])
    run.screenshot(shot)
    channel.click(view + "/downloadButton")


def install_single(run, channel, map_id, title, location, installed=True):
    """Opens the library's single installer from its grid cell, chooses the folder through the channel,
    presses the action button and, with `installed`, waits until the cell reports the library installed."""
    cell = cell_of(channel, map_id)
    check(channel.do("get-product-name", component_id=cell)["text"] == title,
          "the cell of library %d is not named %s" % (map_id, title))
    check(channel.text(cell + "/actionButton") == "INSTALL", "the cell of %s offers no INSTALL" % title)
    channel.click(cell + "/actionButton")
    channel.wait_text("the single installer", "SingleLibraryInstaller/titleLabel", lambda t: t == title)
    check(channel.text("InstallerDownloadView/subtitleLabel") == "Please select a location to install " + title,
          "the installer's subtitle is wrong")
    os.makedirs(location, exist_ok=True)
    check(channel.text("InstallerDownloadView/downloadButton") == "DOWNLOAD", "the action button is not DOWNLOAD")
    choose_folder_and_press(run, channel, "InstallerDownloadView", location,
                            "Files will be saved in: " + os.path.join(location, title), "single-installer")
    # The installer closes and the downloads tab shows; the grid tells when the library is in.
    channel.wait_showing("the installer closed", "SingleLibraryInstaller", showing=False, timeout=90)
    show_my_products(channel)
    if installed:
        wait_installed(channel, map_id)


def quit_program(run, controller, app):
    controller.send_command("quit")
    check(run.ended(app) == 0, '"quit" did not end the program cleanly')


def scenario_install_single(run):
    """One library through its single installer: the folder chosen through the channel, installed until its
    grid cell says so; its files on disk and the store's record of the download."""
    files = library_world(run)
    location = run.path("Libraries")
    with Controller() as controller:
        app, channel = signed_in_program(run, controller)
        install_single(run, channel, ORGAN, "Harbour Organ", location)
        run.screenshot("installed")
        check(channel.text("tabMenu/0") == "My Products", "the first tab is not My Products")
        quit_program(run, controller, app)
    # The archive's folder inside the library's folder, the plug-in in the plug-in folder.
    check_installed_files(run, files, "Harbour Organ", os.path.join(location, "Harbour Organ", "Harbour Organ"))
    check_installed_files(run, files, "Harbour Organ Plugin", run.path("system-vst3"))
    check_reported(run, ORGAN, location)
    check(content_fetched(run, ORGAN) == store_parts(run, ORGAN),
          "the delivered parts were not the library's parts: %r" % sorted(content_fetched(run, ORGAN)))
    others = {r["data"].get("download_library_map_id") for r in api_calls(run, "getLibraryPayload")} - {ORGAN}
    check(not others, "the payload of other libraries was asked for: %r" % others)
    check(os.listdir(location) == ["Harbour Organ"], "more than the library was installed: %r" % os.listdir(location))


def installer_rows(channel):
    """{library title: row index} of the multiple installer's library rows (not its group headers)."""
    count = channel.do("get-child-count", component_id="MultipleProductInstaller/productsInstallScroll")["count"]
    rows = {}
    for index in range(count):
        row = "MultipleProductInstaller/productsInstallScroll/%d" % index
        label = channel.ask("get-component-text", component_id=row + "/label")
        if label.get("success") and channel.showing(row + "/checkBox"):
            rows[label["data"]["text"].split(" (")[0]] = index
    return rows


def scenario_install_multiple(run):
    """A three-library product through the multiple installer with one row unticked: only the ticked two are
    installed (disk, store record), and the product's cell then offers the third alone."""
    files = library_world(run)
    location = run.path("Libraries")
    os.makedirs(location)
    ticked, unticked = {SOPRANOS: "Tide Choir Sopranos", ALTOS: "Tide Choir Altos"}, (BASSES, "Tide Choir Basses")
    with Controller() as controller:
        app, channel = signed_in_program(run, controller)
        # The product's cell stands for its first library in title order.
        cell = cell_of(channel, ALTOS)
        check(channel.do("get-product-name", component_id=cell)["text"] == CHOIR, "the cell is not the collection's")
        check(channel.text(cell + "/actionButton") == "INSTALL", "the collection's cell offers no INSTALL")
        channel.click(cell + "/actionButton")
        channel.wait_text("the multiple installer", "MultipleProductInstaller/titleLabel", lambda t: t == CHOIR)
        check(channel.text("MultipleProductInstaller/subtitleLabel") == "Please select a location to install",
              "the multiple installer's subtitle is wrong")
        rows = wait_until("the installer's three library rows", lambda: len(installer_rows(channel)) == 3
                          and installer_rows(channel))
        check(set(rows) == set(ticked.values()) | {unticked[1]}, "the installer lists %r" % sorted(rows))
        for title, index in rows.items():
            box = "MultipleProductInstaller/productsInstallScroll/%d/checkBox" % index
            check(channel.do("get-component-toggled", component_id=box)["toggled"], "%s is not ticked at first" % title)
        box = "MultipleProductInstaller/productsInstallScroll/%d/checkBox" % rows[unticked[1]]
        channel.click(box)
        wait_until("the row unticked", lambda: not channel.do("get-component-toggled", component_id=box)["toggled"])
        choose_folder_and_press(run, channel, "MultipleProductInstaller", location,
                                "Files will be saved in: " + location, "multiple-installer")
        channel.wait_showing("the installer closed", "MultipleProductInstaller", showing=False, timeout=90)
        wait_until("both ticked libraries finished", lambda: {r["data"].get("download_library_map_id") for r in
                   api_calls(run, "finishLibraryInstall")} >= set(ticked), timeout=180)
        show_my_products(channel)
        # Idle again with one library still to install: the cell offers INSTALL, and for the third alone. Its
        # INSTALL may still be the one from before the run until the grid hears of both installs: an installer
        # for the whole collection is cancelled and the cell asked again.
        def offers_third_alone():
            cell = cell_of(channel, ALTOS)
            channel.wait_text("the collection's cell idle", cell + "/actionButton", lambda t: t == "INSTALL", timeout=120)
            channel.click(cell + "/actionButton")
            shown = wait_until("an installer", lambda: next((view for view in ("SingleLibraryInstaller", "MultipleProductInstaller")
                                                             if channel.showing(view)), None))
            if shown == "MultipleProductInstaller":
                channel.click("MultipleProductInstaller/cancelButton")
                channel.wait_showing("the installer cancelled", shown, showing=False)
                return False
            return True
        wait_until("the collection's cell offering the third library alone", offers_third_alone, timeout=120, step=1.0)
        run.screenshot("third-offered")
        check(channel.text("SingleLibraryInstaller/titleLabel") == unticked[1], "the installer offered is not the third's")
        channel.click("InstallerDownloadView/cancelButton")
        channel.wait_showing("the installer cancelled", "SingleLibraryInstaller", showing=False)
        quit_program(run, controller, app)
    for map_id, title in ticked.items():
        check_installed_files(run, files, title, os.path.join(location, title, title))
        check_reported(run, map_id, location)
        check(content_fetched(run, map_id) == store_parts(run, map_id), "not every part of %s was delivered" % title)
    check(sorted(os.listdir(location)) == sorted(ticked.values()), "installed: %r" % sorted(os.listdir(location)))
    check(not any(r.get("data", {}).get("download_library_map_id") == unticked[0] for r in requests_made(run)
                  if r.get("kind") == "api" and r.get("method") != "getLibraries"),
          "the store was asked about the unticked library")
    check(not content_fetched(run, unticked[0]), "content of the unticked library was delivered")


def scenario_repair_quick(run):
    """A library installed as in install_single, its plug-in removed, then a quick repair through the repair
    screen (folder set through the channel, REPAIR): the screen's texts, the plug-in back with its bytes, and
    only the plug-in fetched again from the store."""
    files = library_world(run)
    location = run.path("Libraries")
    plugin = run.path("system-vst3", "Harbour Organ.vst3", "Contents", "x86_64-linux", "Harbour Organ.so")
    library_folder = os.path.join(location, "Harbour Organ")
    with Controller() as controller:
        app, channel = signed_in_program(run, controller)
        install_single(run, channel, ORGAN, "Harbour Organ", location)
        check(os.path.isfile(plugin), "the plug-in was not installed")
        os.remove(plugin)
        before = len(requests_made(run))

        open_product_page(run, channel, app, cell_of(channel, ORGAN))
        channel.wait_showing("the library row's repair button", "ProductDetailsView/repairButton")
        run.screenshot("product-page")
        channel.click("ProductDetailsView/repairButton")
        channel.wait_text("the repair screen", "RepairLocationView/titleLabel", lambda t: t == "Harbour Organ")
        check(channel.text("RepairLocationView/subtitleLabel") == "If the plugin has stopped working, select the "
              "location of the \u201cHarbour Organ\u201d folder below and click REPAIR.", "the repair screen's subtitle is wrong")
        check(channel.text("RepairLocationView/downloadButton") == "REPAIR", "the repair screen's button is not REPAIR")
        choose_folder_and_press(run, channel, "RepairLocationView", library_folder,
                                "Files will be repaired in: " + library_folder, "repair-screen")
        channel.wait_showing("the repair screen closed", "RepairLocationView", showing=False, timeout=90)
        wait_until("the repair's finish report", lambda: any(
            r.get("method") == "finishLibraryInstall" for r in requests_made(run)[before:]), timeout=180)
        show_my_products(channel)
        wait_installed(channel, ORGAN)
        quit_program(run, controller, app)
    relative = "Harbour Organ Plugin/Harbour Organ.vst3/Contents/x86_64-linux/Harbour Organ.so"
    check(os.path.isfile(plugin), "the repair did not bring the plug-in back")
    with open(plugin, "rb") as f:
        check(f.read() == files[relative], "the restored plug-in has other bytes")
    check_installed_files(run, files, "Harbour Organ", os.path.join(library_folder, "Harbour Organ"))
    after = requests_made(run)[before:]
    fetched = {r["path"] for r in after if r.get("kind") == "content"}
    plugin_parts = {p for p in store_parts(run, ORGAN) if p.startswith("/content/%d/%d/" % (ORGAN, ORGAN * 10 + 1))}
    check(fetched == plugin_parts, "the quick repair fetched %r, not the plug-in's parts %r" % (sorted(fetched), sorted(plugin_parts)))
    # A repair resets the library through the store, then fetches and reports it again.
    calls = [(r["method"], r["data"]) for r in after if r.get("kind") == "api"]
    for method in ("resetLibrary", "getLibraryPayload", "startLibraryDownload", "finishLibraryInstall"):
        check(any(m == method and d.get("download_library_map_id") == ORGAN for m, d in calls),
              "the repair did not send %s for the library" % method)
    check(any(m == "resetLibrary" and d.get("reset_entire_library") == 1 for m, d in calls), "the reset was not whole")
    # The library is now registered at the folder the repair was given.
    check(any(m == "finishLibraryInstall" and d.get("install_location") == library_folder for m, d in calls),
          "the repair's finish report did not name " + library_folder)



def scenario_optimise(run):
    """A library whose samples come in containers laid out the old way: once installed its cell offers
    OPTIMISE; the optimisation screen runs to its result (the screen closes on success, the cell no longer
    offers it) and every container on disk is in the new layout with each record and data block unchanged."""
    files = library_world(run)
    location = run.path("Libraries")
    samples = os.path.join(location, "Ember Pads", "Ember Pads", "Samples")
    with Controller() as controller:
        app, channel = signed_in_program(run, controller)
        install_single(run, channel, PADS, "Ember Pads", location, installed=False)
        wait_until("the library installed", lambda: PADS in {r["data"].get("download_library_map_id")
                                                             for r in api_calls(run, "finishLibraryInstall")}, timeout=180)
        check_installed_files(run, files, "Ember Pads", os.path.join(location, "Ember Pads", "Ember Pads"))
        # The background check finds the containers to optimise.
        cell = cell_of(channel, PADS)
        channel.wait_text("the cell offering OPTIMISE", cell + "/actionButton", lambda t: t == "OPTIMISE", timeout=120)
        run.screenshot("optimise-offered")
        channel.click(cell + "/actionButton")
        channel.wait_text("the optimisation screen", "OptimiseLocationView/TitleLabel", lambda t: t == "Optimise files")
        check(channel.text("OptimiseLocationView/ActionButton1") == "OPTIMISE", "the screen's button is not OPTIMISE")
        check(channel.showing("OptimiseLocationView/CancelButton"), "the screen offers no CANCEL")
        check(not channel.showing("OptimiseLocationView/OptimiseProgress"), "the progress shows before the start")
        run.screenshot("optimise-screen")
        channel.click("OptimiseLocationView/ActionButton1")
        channel.wait_showing("the optimisation's result (the screen closes on success)", "OptimiseLocationView",
                             showing=False, timeout=120)
        cell = cell_of(channel, PADS)
        wait_until("the cell no longer offering OPTIMISE", lambda: not channel.showing(cell + "/actionButton"), timeout=120)
        quit_program(run, controller, app)
    containers = sorted(name for name in os.listdir(samples) if name.endswith(".veltrane"))
    check(containers == ["Pads-1.veltrane", "Pads-2.veltrane"], "the samples folder holds %r" % containers)
    for name in containers:
        with open(os.path.join(samples, name), "rb") as f:
            now = f.read()
        before = read_veltrane(files["Ember Pads/Samples/" + name])
        after = read_veltrane(now)
        check([(e[1], e[3]) for e in after] == [(e[1], e[3]) for e in before],
              "%s lost or changed a record or data block" % name)
        records = 16 + 32 * len(after)
        check([e[0] for e in after] == [records + 40 * i for i in range(len(after))],
              "%s has its records apart: %r" % (name, [e[0] for e in after]))
        check(len(now) == len(files["Ember Pads/Samples/" + name]), "%s changed its size" % name)
    check(content_fetched(run, PADS) == store_parts(run, PADS), "not every part of the library was delivered")
    for name in containers:
        check("Optimise - Optimising: " + os.path.join(samples, name) in run.log(), "%s was not logged as optimised" % name)
    check(not re.search(r"Optimise - (Unable|Corrupt)", run.log()), "the optimisation logged a failure")


def scenario_admin_hdd_builder(run):
    """An administrator opens the admin tab's hard-drive builder and renames a customer drive's part files in
    place for a map id: the screen's texts and states through the channel, the drive on disk, and the store's
    record (the builder asks only for the privileges, nothing is downloaded); then "quit"."""
    if not have("xclip"):
        raise Skip("xclip is missing (scripts/setup installs it)")
    run.start_display()
    run.start_keyring()
    port = run.start_store()
    helper = run.start_helper()

    def privileges():
        return [r for r in requests_made(run) if r.get("method") == "getPrivileges"]

    # The customer's drive: two part files to rename, and what the builder must leave alone.
    drive = run.path("customer-drive")
    os.makedirs(drive)
    originals = {"a.part": b"part a", "b.part": b"part b, longer", "notes.txt": b"not a part", ".hidden.part": b"h"}
    for name, content in originals.items():
        with open(os.path.join(drive, name), "wb") as f:
            f.write(content)

    with Controller() as controller:
        app = run.launch("--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port)
        check(controller.accept(90), "the application did not connect to the controller")
        run.window_of(app)
        decline_consent(run, app)

        def ask(command, args=None, timeout=30):
            """The first answer to the command (a second handler's answer, or a late one, is passed over)."""
            uuid = controller.send_command(command, args or {})
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                try:
                    message = controller.read_message(max(0.1, deadline - time.monotonic()))
                except ControllerClosed:
                    raise Failure("the application closed the channel (status %s)" % app.poll())
                if message is not None and message.get("type") == "response" and message.get("uuid") == uuid:
                    return message
            raise Failure("no answer to %s %r" % (command, args))

        def do(command, args):
            answer = ask(command, args)
            check(answer["success"], "%s %r failed: %r" % (command, args, answer))

        def text(component):
            answer = ask("get-component-text", {"component-id": component})
            return answer["data"]["text"] if answer["success"] else None

        def flag(command, component, key):
            return ask(command, {"component-id": component})["data"][key]

        def wait_for_text(component, expected, timeout=60):
            wait_until('"%s" showing "%s"' % (component, expected), lambda: text(component) == expected, timeout)

        output_id = "HDDBuilderView/locationLabel/*"

        def output():
            """The builder's output as the user would copy it: all of it selected and copied, then read from the
            X clipboard."""
            do("key-press", {"focus-component": output_id, "key-code": "a", "modifiers": "control"})
            do("key-press", {"focus-component": output_id, "key-code": "c", "modifiers": "control"})
            copied = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=run.env, capture_output=True,
                                    timeout=30)
            return copied.stdout.decode("utf-8", errors="replace") if copied.returncode == 0 else None

        # Signed in through the login screen's own fields.
        wait_until("the finder", lambda: ask("get-component-text", {"component-id": "loginButton"})
                   .get("error") != "No component finder", timeout=30)
        do("type-in-label", {"component-id": "emailInput", "type-string": "admin@example.com"})
        do("type-in-label", {"component-id": "passwordInput", "type-string": "admin-password"})
        do("click-component", {"component-id": "loginButton"})
        run.wait_for_log("logged in", timeout=120)

        # A first start shows the onboarding over the home screen: through it with its defaults.
        wait_for_text("nextButton", "NEXT", timeout=90)
        do("click-component", {"component-id": "nextButton"})
        wait_for_text("nextButton", "FINISH")
        do("click-component", {"component-id": "nextButton"})
        wait_until("the onboarding gone", lambda: text("nextButton") is None, timeout=60)

        # The admin tab is offered once the administrator turns the admin menu on in the settings.
        wait_for_text("tabMenu/3", "Settings")
        check(text("tabMenu/4") is None, "an admin tab before the admin menu was turned on")
        do("click-component", {"component-id": "tabMenu/3"})
        wait_for_text("admin_menu/label", "Admin menu")
        check(not flag("get-component-toggled", "admin_menu/toggleSwitch", "toggled"), "the admin menu was on")
        do("click-component", {"component-id": "admin_menu/toggleSwitch"})
        wait_for_text("tabMenu/4", "Admin")
        check(re.search(r'"show_admin_panel"\s*:\s*"true"', run.config()), "the admin menu setting was not stored")
        do("click-component", {"component-id": "tabMenu/4"})
        wait_for_text("sectionButtons/2", "HDD Builder")
        do("click-component", {"component-id": "sectionButtons/2"})
        wait_for_text("hdd_builder/label", "Hard Drive Builder")
        check(text("hdd_builder/openButton") == "OPEN", "the card has no OPEN button")
        do("click-component", {"component-id": "hdd_builder/openButton"})

        # The builder as it opens from the admin tab: map id 0, copy mode, no folder.
        wait_for_text("AdminHDDInstaller/titleLabel", "HDD Builder")
        shown = {
            "HDDBuilderView/hddLabel": "Select the master HDD with part files, then select the destination HDD to "
                                       "which the files should be written to",
            "HDDBuilderView/mapIdLabel": "Map ID",
            "HDDBuilderView/copyRenameLabel": "Copy files (off: rename files on the destination)",
            "HDDBuilderView/sourceLabel": "Source HDD",
            "HDDBuilderView/destLabel": "Destination HDD",
            "HDDBuilderView/userMapID": "0",
            "HDDBuilderView/downloadButton": "GO",
            "HDDBuilderView/sourceSelector/label": "Click here to select location",
            "HDDBuilderView/destSelector/label": "Click here to select location",
        }
        for component, expected in shown.items():
            check(text(component) == expected, "%s shows %r, not %r" % (component, text(component), expected))
        check(flag("get-component-toggled", "HDDBuilderView/toggleSwitch", "toggled"), "the builder opened in rename mode")
        run.screenshot("hdd-builder")

        # GO with map id 0 is refused on the screen, before the store is asked anything.
        asked_before = len(privileges())
        do("click-component", {"component-id": "HDDBuilderView/downloadButton"})
        wait_until("the map id refused", lambda: output() == "Map-ID must be more than 0!", timeout=60)
        check(len(privileges()) == asked_before, "a refused start asked the store")

        # Rename mode needs only the destination: GO waits for it, the source chooser is off.
        do("type-in-label", {"component-id": "HDDBuilderView/userMapID", "type-string": "4321"})
        check(text("HDDBuilderView/userMapID") == "4321", "the map id was not taken")
        do("click-component", {"component-id": "HDDBuilderView/toggleSwitch"})
        wait_until("rename mode", lambda: not flag("get-component-toggled", "HDDBuilderView/toggleSwitch", "toggled"))
        check(not flag("get-component-enablement", "HDDBuilderView/sourceSelector", "enabled"),
              "the source chooser stayed enabled in rename mode")
        check(not flag("get-component-enablement", "HDDBuilderView/downloadButton", "enabled"),
              "GO was enabled in rename mode without a destination")
        do("selector-set-location", {"component-id": "HDDBuilderView/destSelector", "location": drive})
        wait_for_text("HDDBuilderView/destSelector/label", "customer-drive")
        check(flag("get-component-enablement", "HDDBuilderView/downloadButton", "enabled"),
              "GO stayed disabled with the destination chosen")

        do("click-component", {"component-id": "HDDBuilderView/downloadButton"})
        expected_output = "".join("Renaming %s to %s\n" % (os.path.join(drive, name), os.path.join(drive, "4321-" + name))
                                  for name in ("a.part", "b.part")) + "Renaming complete\n"
        # The order of the renames is the listing's: compare the lines as a set, the last one exactly.
        wait_until("the build's end", lambda: (output() or "").endswith("Renaming complete\n"), timeout=120)
        shown_output = output()
        check(sorted(shown_output.splitlines()) == sorted(expected_output.splitlines())
              and shown_output.splitlines()[-1] == "Renaming complete",
              "the builder's output was %r" % shown_output)
        check(ask("get-slider-value", {"component-id": "HDDBuilderView/ProgressBar"})["data"]["value"] == 1.0,
              "the progress bar did not reach its end")
        run.screenshot("hdd-built")

        # On disk: the part files renamed for the map id with their contents, the rest untouched, and the
        # note that lets the installer skip the checksum.
        expected_files = {"4321-a.part": b"part a", "4321-b.part": b"part b, longer", "notes.txt": b"not a part",
                          ".hidden.part": b"h"}
        names = sorted(os.listdir(drive))
        check(names == sorted(list(expected_files) + ["checksum.config"]), "the drive holds %r" % names)
        for name, content in expected_files.items():
            with open(os.path.join(drive, name), "rb") as f:
                check(f.read() == content, "%s changed its content" % name)
        with open(os.path.join(drive, "checksum.config"), "rb") as f:
            check(f.read().rstrip(b"\r\n") == b"Remove this file if you want to force a checksum on hard-drive",
                  "checksum.config does not hold its line")

        # The store: the start was checked once for the administrator's privileges, and nothing was downloaded.
        asked = privileges()[asked_before:]
        check(len(asked) == 1 and asked[0].get("data", {}).get("email_address") == "admin@example.com",
              "the start asked the store for privileges %d times: %r" % (len(asked), asked))
        fetched = [r for r in requests_made(run) if r.get("path", "").startswith(("/content/", "/parts/"))
                   or r.get("method") in ("getLibraryPayload", "getLibraryFilePartUrl", "adminGetLibraryFilePartUrl")]
        check(not fetched, "the build fetched content: %r" % fetched)

        controller.send_command("quit")
        check(run.ended(app) == 0, '"quit" did not end the program cleanly')
    check(run.ended(helper, 30) == 0, "the helper did not shut down when the application quit")


# Store HTML with a document type whose entity names itself: the XML parser once followed it until the stack was
# gone, a crash at every start as release notes and on opening the product as its description.
SELF_NAMING_ENTITY = '<!DOCTYPE d [<!ENTITY a "x&a;">]><html>&a;</html>'


def open_product_page(run, channel, app, cell):
    """Opens the product page of the grid's cell. A cell takes no channel click (it is no button): the mouse
    clicks its picture where the window shows it."""
    picture = channel.do("get-component-bounds", component_id=cell + "/productImage")
    window = run.window_of(app)
    run.xdotool("windowactivate", "--sync", window, check=False)
    run.xdotool("mousemove", "--window", window, str(picture["x"] + picture["width"] // 2),
                str(picture["y"] + picture["height"] // 2))
    run.xdotool("click", "1")
    channel.wait_showing("the product page", "ProductDetailsView")


def start_update_store(run, release_notes):
    """A second store of the run, "store-update", that requires version 9.0.0 with these release notes and
    serves its package. Returns its port."""
    data = run.path("store-update")
    os.makedirs(data)
    with zipfile.ZipFile(os.path.join(data, "VeltraneAudio-9.0.0.zip"), "w") as package:
        package.writestr("Veltrane Audio/app", "#!/bin/sh\n")
    with open(os.path.join(data, "store.json"), "w", encoding="utf-8") as f:
        json.dump({"accounts": [], "libraries": [], "update": {
            "file": "VeltraneAudio-9.0.0.zip", "version_number": "9.0.0", "file_is_compressed": True,
            "file_name_in_archive": "Veltrane Audio", "release_date_formatted": "1 May",
            "release_notes": release_notes}}, f)
    return run.start_store("store-update")


def hostile_release_notes(run):
    """A store that requires an update, with the entity in its release notes: the self-update screen shows at
    start, and the program answers and quits cleanly."""
    port = start_update_store(run, SELF_NAMING_ENTITY)
    with Controller() as controller:
        app = run.launch("--skip-helper", "--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port,
                         name="app-update")
        check(controller.accept(90), "the program did not connect to the controller")
        channel = Channel(controller)
        wait_until("the component finder", lambda: channel.ask("get-component-visibility", component_id="AutoUpdateScreen")
                   .get("error") != "No component finder", timeout=60)
        channel.wait_showing("the self-update screen", "AutoUpdateScreen", timeout=90)
        channel.wait_text("the self-update message", "AutoUpdateScreen/SubTitleLabel", lambda t: "9.0.0" in t)
        # The package is fetched and unpacked behind the screen; quitting waits for nothing once it is ready.
        wait_until("the update ready to install", lambda: channel.do(
            "get-component-enablement", component_id="AutoUpdateScreen/ActionButton")["enabled"], timeout=120)
        run.screenshot("hostile-release-notes")
        quit_program(run, controller, app)


def hostile_description(run):
    """A library whose description is the entity: its product page opens from the grid, and the program answers
    and quits cleanly."""
    write_library_store(run)
    store_file = run.path("store", "store.json")
    with open(store_file, encoding="utf-8") as f:
        store = json.load(f)
    for library in store["libraries"]:
        if library["download_library_map_id"] == ORGAN:
            library["html"] = SELF_NAMING_ENTITY
    with open(store_file, "w", encoding="utf-8") as f:
        json.dump(store, f)
    run.store_port = run.start_store()
    run.start_helper()
    with Controller() as controller:
        app, channel = signed_in_program(run, controller)
        open_product_page(run, channel, app, cell_of(channel, ORGAN))
        title = "ProductDetailsView/ProductScrollView/ProductInfoBar/titleLabel"
        check(channel.text(title) == "Harbour Organ", "the product page is not the Harbour Organ's")
        run.screenshot("hostile-description")
        check(app.poll() is None, "the program ended on the product page")
        quit_program(run, controller, app)


def scenario_hostile_html(run):
    """The self-naming entity as the release notes of a required update shown at start, and as a product's
    description opened from the grid."""
    run.start_display()
    run.start_keyring()
    hostile_release_notes(run)
    hostile_description(run)


def scenario_screen_audit(run):
    """The screens a user of the demo account reaches, read back from their drawn pixels (screen_audit.py)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import screen_audit
    screen_audit.audit(run, sys.modules[__name__])


# ---------------------------------------------------------------------------------------------- a large account

COLLECTOR = ("collector@example.com", "collector-password")


class TimedChannel(Channel):
    """A channel that notes how long each answer took: while the window is busy the program answers nothing."""

    def __init__(self, controller):
        super().__init__(controller)
        self.longest = (0.0, "")
        self.waiting_for = ""

    def ask(self, command, timeout=300, **args):
        started = time.monotonic()
        try:
            answer = super().ask(command, timeout=timeout, **args)
        except ControllerClosed:
            raise Failure("the program closed the channel while %s was asked (it ended?)" % command)
        took = time.monotonic() - started
        if took > self.longest[0]:
            self.longest = (took, "%s, waiting for %s" % (command, self.waiting_for or "nothing"))
        return answer

    def wait(self, what, condition, timeout=120):
        """Until the condition holds, asking the program something between two looks at it."""
        self.waiting_for = what
        deadline = time.monotonic() + timeout
        while True:
            self.probe()
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            time.sleep(0.02)


def image_requests(run):
    return [r for r in requests_made(run) if r.get("kind") == "image"]


def first_sign_in_watched(run, controller, credentials, arguments=("--skip-helper",), shown=6):
    """A first start on the channel signing in through the login screen with remember-me, the consent declined
    and the first-run pages taken as proposed, until the grid shows its cells and the store has served the
    pack shots of the cells shown at the window's first size (six of a large account). Returns (the process,
    its TimedChannel), whose `longest` covers the time from the LOGIN click on."""
    channel = TimedChannel(controller)
    app = at_login_screen(run, controller, channel, arguments)
    channel.do("type-in-label", component_id="emailInput", type_string=credentials[0])
    channel.do("type-in-label", component_id="passwordInput", type_string=credentials[1])
    channel.click("rememberMeButton")
    channel.longest = (0.0, "")
    channel.click("loginButton")
    channel.wait("the sign-in", lambda: "logged in" in run.log(), timeout=120)
    channel.wait("the first-run pages", lambda: channel.showing("OnBoardingView/nextButton"), timeout=120)
    channel.click("OnBoardingView/nextButton")
    channel.wait("the last first-run page", lambda: channel.text("OnBoardingView/nextButton") == "FINISH")
    channel.click("OnBoardingView/nextButton")
    channel.wait("the product grid", lambda: channel.showing("MyProducts/productsMatrixScroll"), timeout=120)
    channel.wait("the grid's cells", lambda: len(grid_cells(channel)) >= shown)
    channel.wait("the shown cells' pack shots", lambda: len(image_requests(run)) >= shown, timeout=120)
    return app, channel


def scenario_large_account(run):
    """The first sign-in of an account of 500 products (the store's drawn pack shots, an empty image cache): the
    window keeps answering the automation channel throughout, the grid shows, and the pack shots of the shown
    cells arrive. A generous bound: this is about the window never freezing, not about speed (bench/run)."""
    longest_allowed = 2.0
    run.start_display()
    run.start_keyring()
    run.store_port = run.start_store(data_set=("--collector", "500", "800"))
    with Controller() as controller:
        app, channel = first_sign_in_watched(run, controller, COLLECTOR)
        time.sleep(1.0)
        channel.probe()
        run.screenshot("large-account")
        took, command = channel.longest
        print("longest answer during the sign-in: %.2f s (%s); %d pictures fetched"
              % (took, command, len(image_requests(run))))
        check(took <= longest_allowed, "the window did not answer for %.1f s during the sign-in (%s)" % (took, command))
        # The pictures of the shown cells first, not every product's at once.
        check(len(image_requests(run)) < 500, "every product's picture was fetched at once, not the shown ones")
        quit_program(run, controller, app)


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) / 1024.0


def cpu_seconds(pid, thread=None):
    """CPU time of the process, or of one of its threads (the first thread, numbered as the process, is the
    message thread)."""
    with open("/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def scenario_large_account_under_load(run):
    """The first sign-in of an account of 5,000 products and 8,000 libraries while every core is kept busy (as a
    parallel build would), then a minute signed in: the window catches up within seconds of the sign-in and
    then answers at once, it does not spend its time on the status ticks, and its memory stops growing."""
    catch_up_allowed = 10.0  # seconds after the grid and its pictures, until the window answers promptly
    prompt = 0.5  # an answer within this counts as prompt, under load
    run.start_display()
    run.start_keyring()
    run.store_port = run.start_store(data_set=("--collector", "5000", "8000"), timeout=400)
    load = [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
            for _ in range(os.cpu_count() or 1)]
    try:
        with Controller() as controller:
            app, channel = first_sign_in_watched(run, controller, COLLECTOR)
            signed_in = time.monotonic()
            print("5,000 products under load: longest answer during the sign-in %.2f s (%s)" % channel.longest)
            caught_up = None
            samples = []  # (seconds since the grid, resident MiB)
            cpu_at, cpu_start = None, None
            while time.monotonic() - signed_in < 60.0:
                started = time.monotonic()
                channel.probe()
                took = time.monotonic() - started
                now = time.monotonic() - signed_in
                if took > prompt:
                    caught_up = None
                elif caught_up is None:
                    caught_up = now
                if cpu_start is None and now >= 20.0:
                    cpu_at, cpu_start = time.monotonic(), cpu_seconds(app.pid)
                samples.append((now, resident_mib(app.pid)))
                time.sleep(0.25)
            cpu = (cpu_seconds(app.pid) - cpu_start) / (time.monotonic() - cpu_at)
            run.screenshot("large-account-under-load")
            settled = [mib for at, mib in samples if at >= 20.0]
            growth = settled[-1] - settled[0]
            print("caught up %.1f s after the grid; resident %.0f MiB at 20 s, %.0f MiB at 60 s; "
                  "CPU over the last 40 s %.0f %% of a core" % (caught_up if caught_up is not None else -1,
                                                                settled[0], settled[-1], 100 * cpu))
            check(caught_up is not None and caught_up <= catch_up_allowed,
                  "the window did not catch up within %.0f s after the sign-in" % catch_up_allowed)
            check(growth <= 16.0, "memory kept growing while signed in: %.0f MiB in 40 s" % growth)
            # The status ticks of 8,000 idle libraries cost the window next to nothing.
            check(cpu <= 0.25, "the window used %.0f %% of a core while signed in and idle" % (100 * cpu))
            quit_program(run, controller, app)
    finally:
        for process in load:
            process.kill()
            process.wait()


def image_cache_name(address, version):
    """The image cache's file name of a picture address and version: the 64-bit hash of the address followed by
    the version in decimal (h = h * 101 + code point), written as a signed number."""
    value = 0
    for c in address + str(version):
        value = (value * 101 + ord(c)) % (1 << 64)
    return str(value - (1 << 64) if value >= 1 << 63 else value)


DAMAGES = ("truncated", "flipped byte", "signature and garbage")


def scenario_damaged_images(run):
    """Damaged pack shots, served by the store and found in the image cache (cut short, one byte changed, a
    signature and garbage): the program neither crashes nor keeps them; the next start fetches the damaged
    cache files again and the cache ends up holding the store's pictures."""
    run.start_display()
    run.start_keyring()
    run.store_port = run.start_store()
    sys.path.insert(0, TESTSTORE)
    import teststore
    groups = ("dust-strings", "northern-brass", "copper-mallets")
    with open(run.path("store", "faults.json"), "w") as f:
        json.dump({"images/%s-pack-shot-2x.png" % group: {"damage": damage, "times": 1}
                   for group, damage in zip(groups, DAMAGES)}, f)
    with Controller() as controller:
        app, channel = first_sign_in_watched(run, controller, (DEMO_EMAIL, DEMO_PASSWORD), shown=4)
        channel.wait("the damaged deliveries", lambda: sum(1 for r in image_requests(run) if r.get("fault")) == 3)
        time.sleep(1.0)
        check(app.poll() is None, "the program ended after receiving damaged pictures")
        served = {r["path"].rsplit("/", 1)[1]: r for r in image_requests(run)}
        cache = os.path.join(run.settings, ".ImageCache")
        kept = {name: open(os.path.join(cache, name), "rb").read() for name in os.listdir(cache)
                if not name.startswith("default")}
        pictures = {name: open(run.path("store", "generated", "images", name), "rb").read() for name in served}
        check(all(data in pictures.values() for data in kept.values()),
              "the image cache holds a file that is not one of the store's pictures")
        check(not any(name.endswith(".download") for name in os.listdir(cache)), "a partial download was left behind")
        run.screenshot("damaged-served")
        quit_program(run, controller, app)

    # The cache files of the three damaged ones hold the store's pictures, damaged in the three ways.
    damaged = {}
    for group, damage in zip(groups, DAMAGES):
        name = "%s-pack-shot-2x.png" % group
        damaged[plant_in_image_cache(run, name, teststore.damaged_picture(pictures[name], damage))] = pictures[name]
    with Controller() as controller:
        app, channel = start_over_planted_cache(run, controller, damaged)
        run.screenshot("damaged-cache")
        quit_program(run, controller, app)


def plant_in_image_cache(run, name, data):
    """Writes the data as the image cache's file of the store's picture of that name (as the program fetched it,
    version 1) and returns the file's path."""
    addresses = {}
    for record in image_requests(run):
        addresses[record["path"].rsplit("/", 1)[1]] = "http://127.0.0.1:%s%s" % (
            record["headers"].get("Host", "").rsplit(":", 1)[-1], record["path"])
    check(name in addresses, "the store served no %s" % name)
    target = os.path.join(run.settings, ".ImageCache", image_cache_name(addresses[name], 1))
    with open(target, "wb") as f:
        f.write(data)
    return target


def start_over_planted_cache(run, controller, planted):
    """Starts the program again over the planted cache files ({path: the store's picture}), until the store has
    served each again, the cache holds the store's pictures and every cell of the grid (of 4) shows its pack
    shot, the program still running. Returns (the process, its TimedChannel)."""
    before = len(image_requests(run))
    app = run.launch("--skip-helper", "--testing-port=%d" % run.store_port, "--e2e-test-port=%d" % controller.port,
                     name="again")
    check(controller.accept(90), "the application did not connect to the controller")
    channel = TimedChannel(controller)
    channel.wait("the product grid", lambda: channel.showing("MyProducts/productsMatrixScroll"), timeout=120)
    channel.wait("the planted cache files fetched again", lambda: len(image_requests(run)) >= before + len(planted))
    channel.wait("the cache holding the store's pictures", lambda: all(
        os.path.exists(path) and open(path, "rb").read() == data for path, data in planted.items()), timeout=60)
    check(app.poll() is None, "the program ended over the planted cache files")
    # Each cell shows its picture (the name label stands in only over the default one).
    cells = ["MyProducts/productsMatrixScroll/%d/productName" % index for index in grid_cells(channel).values()]
    check(len(cells) == 4, "the grid shows %d cells, not 4" % len(cells))
    channel.wait("every cell showing its pack shot", lambda: not any(channel.showing(name) for name in cells), 30)
    return app, channel


def gif_picture(width, height):
    """A GIF of 256 shades in a pattern, its pixels written as LZW literals: a clear code every 250 codes keeps
    every code 9 bits wide, so no compressor is needed."""
    clear, end = 256, 257
    codes = []
    for i in range(width * height):
        if i % 250 == 0:
            codes.append(clear)
        x, y = i % width, i // width
        codes.append((x * 3 + y * 7) & 0xFF)
    codes.append(end)
    codes += [0] * (-len(codes) % 8)
    packed = bytearray()
    for n in range(0, len(codes), 8):  # eight 9-bit codes make nine bytes
        packed += sum(code << (9 * k) for k, code in enumerate(codes[n:n + 8])).to_bytes(9, "little")
    blocks = b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255] for i in range(0, len(packed), 255))
    palette = bytes(v for i in range(256) for v in (i, 255 - i, (i * 5) & 0xFF))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + blocks + b"\x00;")


def black_png(side):
    """A black grey-scale PNG of side x side pixels, compressed row by row: a few hundred KB however large."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    compressor = zlib.compressobj(9)
    row = bytes(side + 1)
    data = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def quit_within(run, controller, app, seconds):
    started = time.monotonic()
    controller.send_command("quit")
    status = run.ended(app)
    took = time.monotonic() - started
    print("QUIT ended the program in %.2f s" % took)
    check(status == 0, '"quit" ended the program with status %s' % status)
    check(took <= seconds, '"quit" took %.1f s to end the program' % took)


def scenario_hostile_pictures(run):
    """A GIF cut short and a PNG of 16384 x 16384 pixels, served by the store as two pack shots and then found
    in the image cache: the program signs in, its window answers within 200 ms throughout, neither picture is
    kept, the next start fetches the cache files again, and QUIT ends the program within 2 s each time."""
    longest_allowed = 0.2
    run.start_display()
    run.start_keyring()
    run.store_port = run.start_store()
    cut_gif = gif_picture(464, 464)
    hostile = {"dust-strings": ("a GIF cut short", cut_gif[:len(cut_gif) * 3 // 10]),
               "northern-brass": ("a PNG of 16384 x 16384", black_png(16384))}
    faults = {}
    for group, (_, data) in hostile.items():
        served = run.path("store", group + "-hostile")
        with open(served, "wb") as f:
            f.write(data)
        faults["images/%s-pack-shot-2x.png" % group] = {"serve": served, "times": 1}
    with open(run.path("store", "faults.json"), "w") as f:
        json.dump(faults, f)
    cache = os.path.join(run.settings, ".ImageCache")

    def check_answering(channel, when):
        took, command = channel.longest
        print("longest answer %s: %.3f s (%s)" % (when, took, command))
        check(took <= longest_allowed, "the window did not answer for %.2f s %s (%s)" % (took, when, command))

    def cache_holds_no_hostile_picture():
        kept = [open(os.path.join(cache, name), "rb").read() for name in os.listdir(cache)]
        check(not any(data == bad for data in kept for _, bad in hostile.values()),
              "the image cache kept a hostile picture")
        check(not any(name.endswith(".download") for name in os.listdir(cache)), "a partial download was left behind")

    with Controller() as controller:
        app, channel = first_sign_in_watched(run, controller, (DEMO_EMAIL, DEMO_PASSWORD), shown=4)
        channel.wait("the hostile deliveries", lambda: sum(1 for r in image_requests(run) if r.get("fault")) == 2)
        settled = time.monotonic() + 2.0
        channel.wait("two seconds after them", lambda: time.monotonic() > settled)
        check(app.poll() is None, "the program ended after receiving the hostile pictures")
        check_answering(channel, "from the sign-in on")
        cache_holds_no_hostile_picture()
        run.screenshot("hostile-served")
        quit_within(run, controller, app, 2.0)

    # The same pictures as the cache files of those pack shots, for the next start.
    planted = {}
    for group, (_, data) in hostile.items():
        name = "%s-pack-shot-2x.png" % group
        with open(run.path("store", "generated", "images", name), "rb") as f:
            planted[plant_in_image_cache(run, name, data)] = f.read()
    with Controller() as controller:
        app, channel = start_over_planted_cache(run, controller, planted)
        check_answering(channel, "from the start on")
        cache_holds_no_hostile_picture()
        run.screenshot("hostile-cached")
        quit_within(run, controller, app, 2.0)


SCENARIOS = {
    "automation": scenario_automation,
    "screen_audit": scenario_screen_audit,
    "hostile_html": scenario_hostile_html,
    "install_single": scenario_install_single,
    "install_multiple": scenario_install_multiple,
    "repair_quick": scenario_repair_quick,
    "optimise": scenario_optimise,
    "admin_hdd_builder": scenario_admin_hdd_builder,
    "offline": scenario_offline,
    "full_settings": scenario_full_settings,
    "session": scenario_session,
    "command_line": scenario_command_line,
    "headless": scenario_headless,
    "hostile_store": scenario_hostile_store,
    "desktop_entry": scenario_desktop_entry,
    "helper": scenario_helper,
    "helper_missing": scenario_helper_missing,
    "startup_exception": scenario_startup_exception,
    "large_account": scenario_large_account,
    "large_account_under_load": scenario_large_account_under_load,
    "damaged_images": scenario_damaged_images,
    "hostile_pictures": scenario_hostile_pictures,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--failing-program", default="")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    run = Run(args.scenario, os.path.abspath(args.program), os.path.abspath(args.helper), args.artifacts)
    run.failing_program = os.path.abspath(args.failing_program) if args.failing_program else ""
    return run_scenario(run, SCENARIOS[args.scenario])


def run_scenario(run, scenario):
    """Runs one scenario under its Run and returns the exit status: 0 passed, SKIPPED, or 1 with the reason
    printed."""
    for tool in ("Xvfb", "xdotool", "wmctrl"):
        if not have(tool):
            print("SKIP: %s is missing (scripts/setup installs it)" % tool)
            return SKIPPED
    status = 1
    try:
        scenario(run)
        status = 0
    except Skip as reason:
        print("SKIP: %s" % reason)
        status = SKIPPED
    except Failure as failure:
        run.screenshot("failure")
        run.xwd("failure")
        print("FAILED: %s (artefacts in %s)" % (failure, run.artifacts))
    finally:
        # Whatever the scenario's outcome, what it leaves behind fails the run.
        try:
            run.close()
        except Failure as leftover:
            print("FAILED: %s" % leftover)
            status = 1
    if status == 0:
        print("passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
