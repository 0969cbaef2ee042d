#!/usr/bin/env python3
"""Start-up of the application program, timed from outside on a private X display with the demo test store:
exec to the main window mapped (first frame), exec to the signed-in home view with the stored login, the time
the program reports for registering the embedded screen documents, and its resident memory once signed in.

    python3 bench/app_startup_bench.py [--program PATH] [--runs N] [--json]

Run by hand after a build (not by ctest), or through bench/run. The first start declines the crash-report consent
and signs in through the login screen with remember-me, as the end-to-end runs do; the timed starts after it sign
in silently. With --json the medians are printed as one JSON object (milliseconds and MiB).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "app", "application", "tests", "e2e"))
import e2e_runs  # noqa: E402


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(REPO, "build", "app", "application", "Veltrane Audio"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json", action="store_true", help="print the medians as one JSON object")
    args = parser.parse_args()

    run = e2e_runs.Run("startup-bench", os.path.abspath(args.program), "", tempfile.mkdtemp(prefix="va-bench-"))
    try:
        run.start_display()
        run.start_keyring()
        port = run.start_store()
        arguments = ["--skip-helper", "--testing-port=%d" % port]
        app = run.launch(*arguments, name="first")
        run.window_of(app)
        # A first start asks for the crash-report consent over the login screen.
        window = e2e_runs.decline_consent(run, app)
        e2e_runs.sign_in(run, window)
        run.close_window(run.window_of(app), app)

        first_frame, signed_in, registration, resident = [], [], [], []
        for index in range(args.runs):
            name = "run%d" % index
            started = time.monotonic()
            app = run.launch(*arguments, name=name)
            window = e2e_runs.wait_until("the window", lambda: run.windows(app.pid), timeout=120, step=0.005)[0]
            first_frame.append(time.monotonic() - started)
            e2e_runs.wait_until("the home view", lambda: "Signed in with the stored login" in run.output(name),
                                timeout=120, step=0.005)
            signed_in.append(time.monotonic() - started)
            resident.append(resident_kib(app.pid) / 1024.0)
            registration.append(float(re.search(r"Screen documents registered: \d+ in ([\d.]+) ms",
                                                run.output(name)).group(1)))
            run.close_window(window, app)

        if args.json:
            print(json.dumps({"runs": args.runs, "first_frame_ms": statistics.median(first_frame) * 1000,
                              "signed_in_ms": statistics.median(signed_in) * 1000,
                              "registration_ms": statistics.median(registration),
                              "resident_mib": statistics.median(resident)}))
            return
        print("runs: %d" % args.runs)
        print("exec to window mapped:        median %6.0f ms  (min %.0f, max %.0f)"
              % (statistics.median(first_frame) * 1000, min(first_frame) * 1000, max(first_frame) * 1000))
        print("exec to signed-in home view:  median %6.0f ms  (min %.0f, max %.0f)"
              % (statistics.median(signed_in) * 1000, min(signed_in) * 1000, max(signed_in) * 1000))
        print("registering screen documents: median %6.1f ms" % statistics.median(registration))
        print("resident memory, signed in:   median %6.1f MiB" % statistics.median(resident))
    finally:
        run.close()


if __name__ == "__main__":
    main()
