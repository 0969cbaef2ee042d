#!/usr/bin/env python3
"""A collector's account measured on the real program: the test store's generated account (tools/teststore/README.md,
--collector) of 500 products and 800 libraries, or of 5,000 and 8,000 (`--products 5000`: 1.6 libraries a
product), on a private X display.

    python3 bench/large_account_bench.py [--build DIR] [--products N] [--json] [--screens-only | --downloads-only]

- first sign-in with an empty image cache: the longest time the window does not answer the automation channel,
  from the LOGIN click until the grid shows its cells and the shown cells' pack shots were served;
- the message thread's CPU while signed in and idle (the core's status ticks only), over 10 s;
- resident memory once signed in, and after scrolling the whole grid to its last cell and back to its first
  (the pictures fetched), with the cells the grid holds then and the growth per product scrolled past; the
  longest unanswered stretch and the message thread's CPU time while scrolling;
- clearing a search (from "Amber" back to all), median of 5: the channel's answer to the cleared text and to
  the next command, which the window answers only after the list was rebuilt;
- exec to the signed-in grid with the stored login (the grid showing its first cells), median of 3;
- twenty downloads from a throttled store at once through the core (qwcore_e2e_driver, the core the program
  runs): the CPU the process used over 15 s, and the bytes it received meanwhile.

The window's answers are timed with a command of constant cost (the focused component), and the grid's cells
are counted and found by their names (cell N is "MyProducts/productsMatrixScroll/N"). Run by hand after a build
(not by ctest), or through bench/run.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(REPO, "app", "application", "tests", "e2e"))
import e2e_runs  # noqa: E402
from controller import Controller  # noqa: E402

DOWNLOADS = 20
THROTTLE = 262144  # bytes a second per delivery


def log(text):
    print(text, file=sys.stderr, flush=True)


def settle(run, seconds=3.0, timeout=180):
    """Until the store has served no picture for a few seconds."""
    deadline = time.monotonic() + timeout
    count, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = len(e2e_runs.image_requests(run))
        if now != count:
            count, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return count
        time.sleep(0.2)
    return count


def cell_built(channel, index):
    return bool(channel.ask("get-library-version-id",
                            component_id="MyProducts/productsMatrixScroll/%d" % index).get("success"))


def scroll_until(run, channel, index, button, timeout):
    """Turns the mouse wheel over the grid (button 5 down, 4 up) until cell `index` is built."""
    deadline = time.monotonic() + timeout
    while not cell_built(channel, index):
        if time.monotonic() > deadline:
            raise e2e_runs.Failure("the grid did not reach cell %d while scrolling" % index)
        run.xdotool("click", "--repeat", "20", "--delay", "15", button)


def screens(program, work, products, libraries):
    run = e2e_runs.Run("large-account-bench", program, "", work)
    result = {}
    try:
        run.start_display()
        run.start_keyring()
        log("the store with %d products and %d libraries" % (products, libraries))
        run.store_port = run.start_store(data_set=("--collector", str(products), str(libraries)), timeout=600)
        with Controller() as controller:
            log("first sign-in, empty image cache")
            app, channel = e2e_runs.first_sign_in_watched(run, controller, e2e_runs.COLLECTOR)
            result["first_sign_in_longest_ms"] = channel.longest[0] * 1000
            result["first_sign_in_longest_during"] = channel.longest[1]
            settle(run)
            time.sleep(2)
            result["resident_signed_in_mib"] = e2e_runs.resident_mib(app.pid)

            log("idle, signed in")
            started, cpu = time.monotonic(), e2e_runs.cpu_seconds(app.pid, app.pid)
            time.sleep(10)
            result["idle_message_thread_cpu_percent"] = \
                100.0 * (e2e_runs.cpu_seconds(app.pid, app.pid) - cpu) / (time.monotonic() - started)

            log("clearing a search")
            search = "NavigationView/searchArea/searchField"
            if not channel.ask("get-component-text", component_id=search).get("success"):
                search = "searchField"
            cleared = []
            for _ in range(5):
                channel.do("type-in-label", component_id=search, type_string="Amber")
                channel.probe()
                started = time.monotonic()
                channel.do("type-in-label", component_id=search, type_string="")
                channel.probe()
                cleared.append(time.monotonic() - started)
            result["clear_search_ms"] = statistics.median(cleared) * 1000

            log("scrolling the whole grid and back")
            window = run.window_of(app)
            channel.longest = (0.0, "")
            run.xdotool("windowactivate", "--sync", window, check=False)
            _, _, width, height = run.geometry(window)
            run.xdotool("mousemove", "--window", window, str(width // 3), str(height * 2 // 3))
            cells_before = e2e_runs.grid_cell_count(channel)
            cpu = e2e_runs.cpu_seconds(app.pid, app.pid)
            scroll_until(run, channel, products - 1, "5", 1800)
            scroll_until(run, channel, 0, "4", 1800)
            result["scroll_message_thread_cpu_s"] = e2e_runs.cpu_seconds(app.pid, app.pid) - cpu
            result["scroll_longest_ms"] = channel.longest[0] * 1000
            result["scroll_longest_during"] = channel.longest[1]
            result["pictures_after_scroll"] = settle(run)
            time.sleep(2)
            result["resident_scrolled_mib"] = e2e_runs.resident_mib(app.pid)
            result["cells_held_before_scroll"] = cells_before
            result["cells_held_after_scroll"] = e2e_runs.grid_cell_count(channel)
            result["growth_per_product_scrolled_kib"] = \
                1024.0 * (result["resident_scrolled_mib"] - result["resident_signed_in_mib"]) / products
            e2e_runs.quit_program(run, controller, app)

        log("starts with the stored login")
        starts = []
        for index in range(3):
            with Controller() as controller:
                started = time.monotonic()
                app = run.launch("--skip-helper", "--testing-port=%d" % run.store_port,
                                 "--e2e-test-port=%d" % controller.port, name="start%d" % index)
                e2e_runs.check(controller.accept(90), "the application did not connect to the controller")
                channel = e2e_runs.Channel(controller)

                def grid_shown():
                    answer = channel.ask("get-component-count", root_id="MyProducts/productsMatrixScroll",
                                         component_id="*/productsMatrixScroll/*/productImage")
                    return answer.get("success") and answer["data"]["count"] >= 6

                e2e_runs.wait_until("the signed-in grid", grid_shown, timeout=120, step=0.005)
                starts.append(time.monotonic() - started)
                e2e_runs.quit_program(run, controller, app)
        result["signed_in_grid_ms"] = statistics.median(starts) * 1000
    finally:
        run.close()
    return result


def downloads(build, work):
    """CPU and bytes of twenty throttled downloads through the core."""
    data = os.path.join(work, "downloads-store")
    os.makedirs(data, exist_ok=True)
    certs = os.path.join(work, "certs")
    subprocess.run([os.path.join(REPO, "tools/teststore/make-test-ca"), certs], check=True, capture_output=True)
    store_script = os.path.join(REPO, "tools/teststore/teststore.py")
    # Every library carries 2 MB, delivered at a throttled rate.
    sys.path.insert(0, os.path.join(REPO, "tools", "teststore"))
    import teststore
    teststore.write_collector(data, DOWNLOADS, DOWNLOADS, DOWNLOADS)
    with open(os.path.join(data, "store.json")) as f:
        store = json.load(f)
    store["content_bytes_per_second"] = THROTTLE
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump(store, f)
    port_file = os.path.join(work, "downloads-port")
    output = open(os.path.join(work, "downloads-store.log"), "w")
    server = subprocess.Popen([sys.executable, store_script, "--data", data, "--port-file", port_file, "--tls",
                               os.path.join(certs, "server.pem"), os.path.join(certs, "server.key")],
                              stdout=output, stderr=subprocess.STDOUT)
    try:
        e2e_runs.wait_until("the store", lambda: os.path.exists(port_file), timeout=300)
        port = int(open(port_file).read())
        places = os.path.join(work, "core")
        drive = os.path.join(work, "core-drive")
        os.makedirs(drive, exist_ok=True)
        env = dict(os.environ)
        for name in ("https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update({
            "VA_SETTINGS_DIR": os.path.join(places, "Settings"), "VA_APP_SUPPORT_DIR": os.path.join(places, "support"),
            "VA_USER_LOGS_DIR": os.path.join(places, "logs"), "VA_SYSTEM_LOG_DIR": os.path.join(places, "system-logs"),
            "VA_HELPER_SOCKET": os.path.join(places, "no-helper.sock"), "HOME": places,
            "VA_CA_FILE": os.path.join(certs, "ca.pem")})
        driver = subprocess.Popen([os.path.join(build, "qwcore/app/qwcore_e2e_driver")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=open(os.path.join(work, "driver.txt"), "w"),
                                  env=env, text=True)

        def send(command):
            driver.stdin.write(json.dumps(command) + "\n")
            driver.stdin.flush()
            answer = json.loads(driver.stdout.readline())
            if not answer.get("ok"):
                raise SystemExit("driver: %s failed: %s" % (command["op"], answer))
            return answer

        send({"op": "endpoint", "host": "localhost", "port": port})
        send({"op": "hello"})
        if not send({"op": "login", "email": teststore.COLLECTOR_EMAIL, "password": teststore.COLLECTOR_PASSWORD})["success"]:
            raise SystemExit("login failed")
        ids = [100 * (5000 + index) + 1 for index in range(DOWNLOADS)]
        for library in ids:
            send({"op": "locate", "id": library, "path": drive})
        for library in ids:
            send({"op": "download", "id": library})

        def received():
            return sum(send({"op": "status", "id": library})["status"].get("bytesDownloaded", 0) for library in ids)

        time.sleep(3)  # under way
        threads = len(os.listdir("/proc/%d/task" % driver.pid))
        cpu, bytes_before, started = e2e_runs.cpu_seconds(driver.pid), received(), time.monotonic()
        time.sleep(15)
        cpu, bytes_after, elapsed = e2e_runs.cpu_seconds(driver.pid) - cpu, received(), time.monotonic() - started
        driver.stdin.write(json.dumps({"op": "quit"}) + "\n")
        driver.stdin.flush()
        try:
            driver.wait(60)
        except subprocess.TimeoutExpired:
            driver.kill()
        return {"downloads_cpu_percent": 100.0 * cpu / elapsed,
                "downloads_bytes_per_second": (bytes_after - bytes_before) / elapsed,
                "downloads_throttle_bytes_per_second": THROTTLE * DOWNLOADS, "downloads_threads": threads}
    finally:
        server.terminate()
        server.wait(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--products", type=int, default=500, help="products of the account (500 or 5000)")
    parser.add_argument("--libraries", type=int, help="libraries in all (default 1.6 a product)")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    parser.add_argument("--screens-only", action="store_true")
    parser.add_argument("--downloads-only", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="va-large-", dir=os.environ.get("VA_BENCH_DIR", "/tmp"))
    result = {}
    try:
        if not args.downloads_only:
            libraries = args.libraries or args.products * 8 // 5
            result.update(screens(os.path.join(build, "app", "application", "Veltrane Audio"), work, args.products,
                                  libraries))
        if not args.screens_only:
            log("twenty throttled downloads")
            result.update(downloads(build, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        print(json.dumps(result))
    else:
        for key, value in result.items():
            print("%-36s %10.1f" % (key, value) if isinstance(value, (int, float)) else "%-36s %s" % (key, value))


if __name__ == "__main__":
    main()
