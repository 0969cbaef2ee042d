#!/usr/bin/env python3
"""End-to-end runs of the application program against a store over TLS (a throw-away test CA) that takes
connections and never answers them, not even the TLS handshake: the window keeps answering the automation channel,
and quitting (the channel's "quit", SIGTERM) ends the program cleanly within a couple of seconds whatever the
store does. The world of each run (display, keyring, home, test store) is e2e_runs.py's.

    silent_store_runs.py --program PATH --artifacts DIR SCENARIO
"""
import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_runs  # noqa: E402
from e2e_runs import (DEMO_EMAIL, DEMO_PASSWORD, TESTSTORE, Channel, Controller, Failure, Run,  # noqa: E402
                      check, open_product_page, wait_until)

# The longest the window may take to answer the channel while a store request stalls behind it.
LONGEST_ANSWER = 0.2
# The longest a quit may take, from the command or the signal to the end of the process.
LONGEST_QUIT = 3.0


class SilentStore:
    """A TCP listener on loopback in front of the test store: while `relaying`, it carries each connection through
    to the store; once silent, it takes each new connection and never sends a byte, so a TLS client waits in its
    handshake. Connections already carried go on."""

    def __init__(self, target_port=None):
        self.target_port = target_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.silent = threading.Event()
        if target_port is None:
            self.silent.set()
        self.held = []
        self.taken = 0  # connections taken while silent
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self.serve, daemon=True).start()

    def go_silent(self):
        self.silent.set()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                if self.closed:
                    connection.close()
                    return
                self.held.append(connection)
                if self.silent.is_set():
                    self.taken += 1
                    continue
            threading.Thread(target=self.relay, args=(connection,), daemon=True).start()

    def relay(self, client):
        try:
            server = socket.create_connection(("127.0.0.1", self.target_port))
        except OSError:
            client.close()
            return
        with self.lock:
            self.held.append(server)
        ends = {client: server, server: client}
        try:
            while True:
                readable, _, _ = select.select(list(ends), [], [], 1.0)
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    ends[end].sendall(data)
        except OSError:
            return
        finally:
            client.close()
            server.close()

    def silent_connections(self):
        with self.lock:
            return self.taken

    def close(self):
        with self.lock:
            self.closed = True
            held, self.held = self.held, []
        self.listener.close()
        for connection in held:
            try:
                connection.close()
            except OSError:
                pass


def test_ca(run):
    """The run's throw-away CA (the program trusts it through VA_CA_FILE), made when it is missing."""
    ca = run.path("ca")
    if not os.path.exists(ca):
        subprocess.run(["sh", os.path.join(TESTSTORE, "make-test-ca"), ca], check=True, capture_output=True)
    run.env["VA_CA_FILE"] = os.path.join(ca, "ca.pem")


def answer_times(channel, component, count=10, gap=0.3):
    """How long the window takes to answer each of `count` questions about the component, `gap` apart."""
    times = []
    for _ in range(count):
        started = time.monotonic()
        channel.ask("get-component-visibility", component_id=component)
        times.append(time.monotonic() - started)
        time.sleep(gap)
    return times


def check_answers(channel, component, what):
    times = answer_times(channel, component)
    print("%s: longest answer %.3f s over %d questions" % (what, max(times), len(times)))
    check(max(times) <= LONGEST_ANSWER, "the window took %.2f s to answer %s" % (max(times), what))


def quit_timed(controller, app, what):
    """Quits through the channel; the seconds it took, checked with the exit status."""
    started = time.monotonic()
    controller.send_command("quit")
    try:
        status = app.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure('"quit" %s did not end the program within 60 s' % what)
    took = time.monotonic() - started
    print('"quit" %s: status %s after %.2f s' % (what, status, took))
    check(status == 0, '"quit" %s ended the program with status %s' % (what, status))
    check(took <= LONGEST_QUIT, '"quit" %s took %.1f s' % (what, took))
    return took


def check_clean_end(run):
    log = run.log()
    check("Core application stopping" in log, "the core did not stop in order")
    check("killing thread" not in log.lower() and "exception not rethrown" not in run.output("app"),
          "a thread was killed at the end")


# ---------------------------------------------------------------------------------------------- scenarios

def scenario_silent_greeting(run):
    """The start's greeting waits in a TLS handshake with a silent store: the window answers throughout, "quit"
    ends the program with status 0 within a few seconds (it was once aborted after 6.6 s), and so does SIGTERM
    (it once ended the program at once, skipping the core's end and the settings' save)."""
    run.start_display()
    run.start_keyring()
    test_ca(run)
    store = SilentStore()
    try:
        with Controller() as controller:
            app = run.launch("--skip-helper", "--testing-port=%d" % store.port, "--e2e-test-port=%d" % controller.port)
            check(controller.accept(90), "the application did not connect to the controller")
            run.window_of(app)
            channel = Channel(controller)
            wait_until("the greeting waiting on the store", lambda: store.silent_connections() >= 1, timeout=60)
            time.sleep(2)  # well inside the handshake's wait
            check_answers(channel, "LoginView", "while the greeting waits")
            quit_timed(controller, app, "while the greeting waits")
        check_clean_end(run)

        # SIGTERM: the system's quit request, the same clean end.
        before = store.silent_connections()
        app = run.launch("--skip-helper", "--testing-port=%d" % store.port, name="sigterm")
        run.window_of(app)
        wait_until("the greeting waiting again", lambda: store.silent_connections() > before, timeout=60)
        time.sleep(2)
        started = time.monotonic()
        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("SIGTERM did not end the program within 60 s")
        took = time.monotonic() - started
        print("SIGTERM while the greeting waits: status %s after %.2f s" % (status, took))
        check(status == 0, "SIGTERM ended the program with status %s" % status)
        check(took <= LONGEST_QUIT, "SIGTERM took %.1f s to end the program" % took)
        output = run.output("sigterm")
        check("Quit requested by SIGTERM" in output and "Core application stopping" in output,
              "the SIGTERM run did not quit through the application")
    finally:
        store.close()


def scenario_silent_login(run):
    """The store answers the greeting and goes silent before the login: the login waits in a TLS handshake, the
    window answers, and "quit" ends the program cleanly within a few seconds."""
    run.start_display()
    run.start_keyring()
    store = SilentStore(run.start_store())
    try:
        with Controller() as controller:
            app, channel = past_consent(run, controller, store.port)
            channel.do("type-in-label", component_id="emailInput", type_string=DEMO_EMAIL)
            channel.do("type-in-label", component_id="passwordInput", type_string=DEMO_PASSWORD)
            store.go_silent()
            channel.click("loginButton")
            wait_until("the login waiting on the store", lambda: store.silent_connections() >= 1, timeout=60)
            time.sleep(2)  # inside the handshake's wait
            check_answers(channel, "loginButton", "while the login waits")
            quit_timed(controller, app, "while the login waits")
        check_clean_end(run)
        check("logged in" not in run.log(), "the login went through")
    finally:
        store.close()


INSTALLED = 401  # the map id of the library the store reports installed


def write_installed_store(run):
    """A store whose demo account owns one library that the store reports installed (so the product page offers
    its repair) and an administrator."""
    data = run.path("store")
    content = os.path.join(data, "content", "Quiet Strings", "Samples")
    os.makedirs(content)
    with open(os.path.join(content, "A.wav"), "wb") as f:
        f.write(b"\x11" * 50_000)
    store = {
        "accounts": [{"email": DEMO_EMAIL, "password": DEMO_PASSWORD, "person_id": 501, "admin": False,
                      "resets_left": 3, "owns": [INSTALLED]},
                     {"email": "admin@example.com", "password": "admin-password", "person_id": 502, "admin": True,
                      "resets_left": 3, "owns": [INSTALLED]}],
        "libraries": [{"download_library_map_id": INSTALLED, "library_id": INSTALLED - 200, "product_id": 4001,
                       "title_without_version_number": "Quiet Strings", "display_group": "Quiet Strings",
                       "installation_folder": "Quiet Strings", "version_number": "1.0.0", "is_installed": True, "sampler": 20,
                       "files": [{"file_id": 4011, "title": "Quiet Strings", "archive": True,
                                  "source": "content/Quiet Strings", "part_size": 131072}]}],
        "logs_enabled": False,
    }
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump(store, f, indent=2)


def past_consent(run, controller, port):
    """The program started on the channel against the store behind `port`, its crash-report consent declined:
    the login form is next. Returns (process, channel)."""
    channel = Channel(controller)
    app = run.launch("--skip-helper", "--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port)
    check(controller.accept(90), "the application did not connect to the controller")
    run.wait_for_log("Login screen shown")
    wait_until("the component finder",
               lambda: channel.ask("get-component-visibility", component_id="RevokeButton").get("error")
               != "No component finder", timeout=60)
    channel.wait_showing("the consent screen", "RevokeButton")
    channel.click("RevokeButton")
    return app, channel


def signed_in(run, controller, email, password, port):
    """The program on the channel and the store behind `port`, signed in as the account, through the first-run
    pages to the product grid. Returns (process, channel)."""
    app, channel = past_consent(run, controller, port)
    wait_until("the declined consent stored",
               lambda: re.search(r'"crash_report_consent"\s*:\s*0\b', run.config()) is not None, timeout=30)
    channel.do("type-in-label", component_id="emailInput", type_string=email)
    channel.do("type-in-label", component_id="passwordInput", type_string=password)
    channel.click("loginButton")
    run.wait_for_log("logged in", timeout=120)
    channel.wait_showing("the first-run pages", "OnBoardingView/nextButton", timeout=90)
    channel.click("OnBoardingView/nextButton")
    channel.wait_text("the last first-run page", "OnBoardingView/nextButton", lambda t: t == "FINISH")
    channel.click("OnBoardingView/nextButton")
    channel.wait_showing("the first-run pages closed", "OnBoardingView", showing=False)
    channel.wait_showing("the product grid", "MyProducts/productsMatrixScroll", timeout=90)
    return app, channel


def scenario_silent_repair(run):
    """A repair while the store has gone silent: the core's call runs off the message thread, so the window answers
    throughout and the button reads PLEASE WAIT; each transport gives up its handshake after 30 s (not after the
    reset's 300 s), so the "Repair Failed" alert comes within about a minute and a half; a second repair is then
    quit while it waits, and the program ends cleanly at once. The window once froze for ten minutes there."""
    run.start_display()
    run.start_keyring()
    write_installed_store(run)
    store = SilentStore(run.start_store())
    try:
        with Controller() as controller:
            app, channel = signed_in(run, controller, DEMO_EMAIL, DEMO_PASSWORD, store.port)
            cell = e2e_runs.cell_of(channel, INSTALLED)
            open_product_page(run, channel, app, cell)
            channel.wait_showing("the library row's repair button", "ProductDetailsView/repairButton")
            channel.click("ProductDetailsView/repairButton")
            channel.wait_text("the repair screen", "RepairLocationView/titleLabel", lambda t: t == "Quiet Strings")
            folder = run.path("Libraries", "Quiet Strings")
            os.makedirs(folder)
            channel.do("selector-set-location", component_id="RepairLocationView/locationSelector", location=folder)
            channel.wait_text("the repair's folder", "RepairLocationView/locationLabel",
                              lambda t: t == "Files will be repaired in: " + folder)

            store.go_silent()
            started = time.monotonic()
            channel.click("RepairLocationView/downloadButton")
            wait_until("the reset waiting on the store", lambda: store.silent_connections() >= 1, timeout=60)
            check(channel.text("RepairLocationView/downloadButton") == "PLEASE WAIT",
                  "the action button does not read PLEASE WAIT during the repair")
            check_answers(channel, "RepairLocationView/downloadButton", "during the repair")
            run.screenshot("repair-waiting")
            # Three transports, each giving up its handshake after 30 s.
            wait_until("the repair's failure", lambda: channel.ask("get-component-text", component_id="AlertDialouge/TitleLabel")
                       .get("data", {}).get("text") == "Repair Failed", timeout=150, step=1.0)
            took = time.monotonic() - started
            print("the repair failed after %.1f s" % took)
            check(took >= 85, "the repair gave up after %.1f s, before its transports' handshakes ran out" % took)
            run.screenshot("repair-failed")
            check_answers(channel, "RepairLocationView/downloadButton", "after the repair failed")
            # OKAY closes the screen; a second repair is quit while it waits on the store.
            channel.click("AlertDialouge/ActionButton")
            channel.wait_showing("the repair screen closed", "RepairLocationView", showing=False, timeout=30)
            channel.click("ProductDetailsView/repairButton")
            channel.wait_text("the repair screen again", "RepairLocationView/titleLabel", lambda t: t == "Quiet Strings")
            channel.do("selector-set-location", component_id="RepairLocationView/locationSelector", location=folder)
            channel.wait_text("the repair's folder again", "RepairLocationView/locationLabel",
                              lambda t: t == "Files will be repaired in: " + folder)
            waiting = store.silent_connections()
            channel.click("RepairLocationView/downloadButton")
            wait_until("the second reset waiting", lambda: store.silent_connections() > waiting, timeout=60)
            time.sleep(2)  # inside the handshake's wait
            quit_timed(controller, app, "during a repair that waits on the store")
        check_clean_end(run)
    finally:
        store.close()


def scenario_silent_staging(run):
    """An administrator stages a payload while the store goes silent: its manifest request waits in libcurl's
    handshake (30 s), then in the JUCE stream's; closing the payload builder a few seconds into the JUCE stream's
    handshake stops the staging at once (it once kept waiting past two minutes with the window frozen), and the
    window answers throughout; then "quit" ends the program cleanly."""
    run.start_display()
    run.start_keyring()
    write_installed_store(run)
    store = SilentStore(run.start_store())
    library = run.path("Staged Library")
    os.makedirs(os.path.join(library, "Samples"))
    with open(os.path.join(library, "Samples", "A.wav"), "wb") as f:
        f.write(b"\x22" * 20_000)
    try:
        with Controller() as controller:
            app, channel = signed_in(run, controller, "admin@example.com", "admin-password", store.port)
            # The admin tab, once the administrator turns the admin menu on in the settings.
            channel.wait_text("the settings tab", "tabMenu/3", lambda t: t == "Settings")
            channel.click("tabMenu/3")
            channel.wait_text("the admin menu row", "admin_menu/label", lambda t: t == "Admin menu")
            channel.click("admin_menu/toggleSwitch")
            channel.wait_text("the admin tab", "tabMenu/4", lambda t: t == "Admin")
            channel.click("tabMenu/4")
            channel.wait_text("the payload builder's section", "sectionButtons/0", lambda t: t == "Payload Builder")
            channel.click("sectionButtons/0")
            channel.wait_text("the payload builder's card", "payload_builder/label", lambda t: t == "Prepare Payload")
            channel.click("payload_builder/openButton")
            channel.wait_showing("the payload builder", "PreparePayloadView")
            channel.do("type-in-label", component_id="PreparePayloadView/libraryID", type_string=str(INSTALLED - 200))
            channel.do("type-in-label", component_id="PreparePayloadView/versionNumber", type_string="1.0.1")
            channel.do("selector-set-location", component_id="PreparePayloadView/locationSelector", location=library)
            wait_until("CONFIRM enabled", lambda: channel.do(
                "get-component-enablement", component_id="PreparePayloadView/downloadButton")["enabled"])
            channel.click("PreparePayloadView/downloadButton")
            # The store's library details, then the confirmation; the store goes silent before the staging.
            channel.wait_showing("the staging confirmation", "ConfirmationDialog/actionButton1", timeout=60)
            store.go_silent()
            channel.click("ConfirmationDialog/actionButton1")
            run.wait_for_log("falling back to JUCE request system", timeout=90)
            time.sleep(5)  # inside the JUCE stream's handshake
            check_answers(channel, "PreparePayloadView", "while the staging waits")
            started = time.monotonic()
            channel.click("PreparePayloadView/cancelButton")
            closed = time.monotonic() - started
            print("closing the payload builder took %.2f s" % closed)
            check(closed <= LONGEST_ANSWER, "closing the payload builder took %.2f s" % closed)
            channel.wait_showing("the payload builder closed", "PreparePayloadView", showing=False, timeout=30)
            check_answers(channel, "tabMenu/4", "after the payload builder closed")
            quit_timed(controller, app, "after the staging was stopped")
        check_clean_end(run)
    finally:
        store.close()


SCENARIOS = {name[len("scenario_"):]: function for name, function in globals().items()
             if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    run = Run(args.scenario, os.path.abspath(args.program), "", args.artifacts)
    return e2e_runs.run_scenario(run, SCENARIOS[args.scenario])


if __name__ == "__main__":
    sys.exit(main())
