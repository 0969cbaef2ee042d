"""The screen audit: the real program on the demo store, driven through the screens a user reaches, each screen
read back from its drawn pixels.

For every screen the run waits until two screenshots of the whole window in a row are the same, cuts each
labelled control out of that screenshot (where the control lies comes from the automation channel), enlarges
the cut-out four times (the screenshot's pixels, nothing painted again) and reads it with tesseract. A text of
up to six letters must read exactly; a longer one within one character. Every check is run and recorded
(audit.txt next to the screenshots) before the run fails for those that did not read as expected.

Called from e2e_runs.py, whose run helpers it is given as `kit`.
"""
import json
import os
import re
import shutil
import subprocess
import time

# One fixed set of characters for every reading, whatever text is expected.
WHITELIST = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;?!'()/%&-"
ENLARGE = "400%"
PAD = 3  # pixels of the surroundings kept around a control's box


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        current = [i]
        for j, y in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x != y)))
        previous = current
    return previous[-1]


def reads_as(read, expected):
    """Whether the text read stands for the expected one: exactly for up to six letters, else within one
    character (white space runs count as one space)."""
    read = " ".join(read.split())
    expected = " ".join(expected.split())
    if sum(c.isalpha() for c in expected) <= 6:
        return read == expected
    return edit_distance(read, expected) <= 1


class Audit:
    def __init__(self, run, kit, channel, app):
        self.run = run
        self.kit = kit
        self.channel = channel
        self.app = app
        self.results = []
        self.shots = 0
        self.work = run.path("audit")
        os.makedirs(self.work, exist_ok=True)
        self.folder = run.artifacts

    # ------------------------------------------------------------------------------------------ pictures

    def window(self):
        return self.run.window_of(self.app)

    def grab(self, window):
        result = subprocess.run(["import", "-window", window, "ppm:-"], env=self.run.env, capture_output=True,
                                timeout=60)
        return result.stdout if result.returncode == 0 else b""

    def settled(self, name, timeout=60):
        """The whole window once two screenshots in a row are the same; kept as NN-name.png. Returns the
        path of the screenshot (PPM)."""
        window = self.window()
        deadline = time.monotonic() + timeout
        previous = self.grab(window)
        while True:
            time.sleep(0.3)
            current = self.grab(window)
            if current and current == previous:
                break
            if time.monotonic() > deadline:
                raise self.kit.Failure("the window did not stop changing on %s" % name)
            previous = current
        self.shots += 1
        stem = "%02d-%s" % (self.shots, name)
        path = os.path.join(self.work, stem + ".ppm")
        with open(path, "wb") as f:
            f.write(current)
        subprocess.run(["convert", path, os.path.join(self.folder, stem + ".png")], check=True, timeout=60)
        return path

    def bounds(self, component):
        answer = self.channel.ask("get-component-bounds", component_id=component)
        if not answer.get("success"):
            return None
        return answer["data"]

    def box_of(self, component):
        """The box of the control's own label when it has one (a button's caption), else the control's."""
        for candidate in (component + "/label", component):
            found = self.bounds(candidate)
            if found is not None and found["width"] > 0 and found["height"] > 0:
                return candidate, found
        return None, None

    def read(self, shot, box, stem, lines):
        """The text tesseract reads in the box of the screenshot, enlarged; the cut-out is kept."""
        x, y = max(0, box["x"] - PAD), max(0, box["y"] - PAD)
        width = min(box["window-width"], box["x"] + box["width"] + PAD) - x
        height = min(box["window-height"], box["y"] + box["height"] + PAD) - y
        if width <= 0 or height <= 0:
            return ""
        crop = os.path.join(self.work, stem + ".png")
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                        "-colorspace", "Gray", crop], check=True, timeout=60)
        # Light text on a dark ground is turned round: tesseract reads dark text on light best.
        mean = float(subprocess.run(["convert", crop, "-format", "%[fx:mean]", "info:"], capture_output=True,
                                    text=True, timeout=60).stdout or 1)
        enlarged = os.path.join(self.work, stem + "-x4.png")
        subprocess.run(["convert", crop, "-resize", ENLARGE] + (["-negate"] if mean < 0.5 else [])
                       + ["-bordercolor", "white", "-border", "20", enlarged], check=True, timeout=60)
        shutil.copy(enlarged, os.path.join(self.folder, "crops", stem + ".png"))
        result = subprocess.run(["tesseract", enlarged, "stdout", "-l", "eng", "--psm", "6" if lines else "7",
                                 "-c", "tessedit_char_whitelist=" + WHITELIST], capture_output=True, text=True,
                                timeout=120)
        return " ".join(result.stdout.split())

    # ------------------------------------------------------------------------------------------ checks

    def screen(self, name, controls, timeout=60):
        """Reads the controls of one settled screen: `controls` is a list of (component id, expected text) or
        (component id, expected text, True) for a text of several lines."""
        os.makedirs(os.path.join(self.folder, "crops"), exist_ok=True)
        shot = self.settled(name, timeout)
        for entry in controls:
            component, expected = entry[0], entry[1]
            lines = len(entry) > 2 and entry[2]
            stem = "%02d-%s-%s" % (self.shots, name, re.sub(r"[^A-Za-z0-9]+", "_", component).strip("_"))
            used, box = self.box_of(component)
            if box is None:
                self.record(name, component, expected, None, "not showing")
                continue
            if (box["window-width"], box["window-height"]) != self.window_size(shot):
                raise self.kit.Failure("the window is %r but the content %r" % (self.window_size(shot), box))
            text = self.read(shot, box, stem, lines)
            self.record(name, used, expected, text, None if reads_as(text, expected) else "misread",
                        [box["x"], box["y"], box["width"], box["height"]])
        return shot

    @staticmethod
    def window_size(shot):
        with open(shot, "rb") as f:
            header = f.read(64).split()
        return int(header[1]), int(header[2])

    def record(self, screen, component, expected, read, problem, box=None):
        self.results.append({"screen": screen, "control": component, "expected": expected, "read": read,
                             "box": box, "ok": problem is None, "problem": problem})

    def finish(self):
        lines = []
        for r in self.results:
            lines.append("%-4s %-22s %-48s expected %-28r read %r%s" % (
                "ok" if r["ok"] else "FAIL", r["screen"], r["control"], r["expected"], r["read"],
                "" if r["ok"] else " (%s)" % r["problem"]))
        with open(os.path.join(self.folder, "audit.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(self.folder, "audit.json"), "w") as f:
            json.dump(self.results, f, indent=1)
        print("\n".join(lines))
        failed = [r for r in self.results if not r["ok"]]
        if failed:
            raise self.kit.Failure("%d of %d texts did not read as drawn for a user: %s" % (
                len(failed), len(self.results), "; ".join("%s %s" % (r["screen"], r["control"]) for r in failed)))


# ---------------------------------------------------------------------------------------------- the run

def prepare_store(run, kit):
    """The demo data set, as the store writes it, with two changes for the downloads page: deliveries slowed
    down so that a download is still running while the page is read, and Copper Mallets delivered as a
    broken archive, so that its install fails."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("teststore", os.path.join(kit.TESTSTORE, "teststore.py"))
    teststore = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(teststore)
    data = run.path("store")
    os.makedirs(data)
    teststore.write_demo(data)
    with open(os.path.join(data, "store.json")) as f:
        store = json.load(f)
    with open(os.path.join(data, "content", "Copper Mallets.zip"), "wb") as f:
        f.write(b"PK\x03\x04 this is no archive " * 64)
    for library in store["libraries"]:
        if library["title_without_version_number"] == "Copper Mallets":
            library["files"] = [{"file_id": 9, "title": "Copper Mallets Samples", "source": "content/Copper Mallets.zip",
                                 "prebuilt": True}]
    store["content_bytes_per_second"] = 6000
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump(store, f, indent=2)


def audit(run, kit):
    for tool in ("tesseract", "import", "convert"):
        if not kit.have(tool):
            raise kit.Skip(tool + " is missing (scripts/setup installs it)")
    run.start_display()
    run.start_keyring()
    prepare_store(run, kit)
    for key, folder in (("VA_VST3_SYSTEM_DIR", "system-vst3"), ("VA_VST_SYSTEM_DIR", "system-vst")):
        os.makedirs(run.path(folder), mode=0o755)
        run.env[key] = run.path(folder)
    port = run.start_store()
    run.start_helper()
    libraries = run.path("Libraries")
    os.makedirs(libraries)
    with kit.Controller() as controller:
        app = run.launch("--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port)
        kit.check(controller.accept(90), "the application did not connect to the controller")
        channel = kit.Channel(controller)
        screens = Audit(run, kit, channel, app)
        try:
            walk(run, kit, channel, screens, app, libraries)
        except kit.Failure as stopped:
            # The checks made so far are reported with the reason the walk stopped.
            screens.record("walk", "-", "-", None, str(stopped))
            screens.finish()
            raise
        controller.send_command("quit")
        kit.check(run.ended(app) == 0, '"quit" did not end the program cleanly')
    screens.finish()


def walk(run, kit, channel, screens, app, libraries):
    Failure = kit.Failure
    wait_until = kit.wait_until

    # Consent, over the login screen of a first start.
    run.wait_for_log("Login screen shown")
    wait_until("the component finder", lambda: channel.ask("get-component-visibility", component_id="RevokeButton")
               .get("error") != "No component finder", timeout=60)
    channel.wait_showing("the consent screen", "RevokeButton")
    screens.screen("consent", [("RevokeButton", "DECLINE"), ("GiveButton", "ACCEPT"),
                               ("TitleLabel", "Help us improve our App and Plugins")])
    channel.click("RevokeButton")
    wait_until("the declined consent stored",
               lambda: re.search(r'"crash_report_consent"\s*:\s*0\b', run.config()) is not None, timeout=30)
    channel.wait_showing("the consent screen gone", "RevokeButton", showing=False)

    screens.screen("login", [("loginButton", "LOGIN"), ("rememberMeButton", "Remember me"),
                             ("forgotPasswordButton", "Forgot password?"), ("showLog", "SHOW LOGS"),
                             ("createAccountButton", "CREATE ACCOUNT")])
    channel.do("type-in-label", component_id="emailInput", type_string=kit.DEMO_EMAIL)
    channel.do("type-in-label", component_id="passwordInput", type_string=kit.DEMO_PASSWORD)
    channel.click("loginButton")
    run.wait_for_log("logged in", timeout=120)

    channel.wait_showing("the first-run pages", "OnBoardingView/nextButton", timeout=90)
    screens.screen("first-run", [("OnBoardingView/nextButton", "NEXT")])
    channel.click("OnBoardingView/nextButton")
    channel.wait_text("the last first-run page", "OnBoardingView/nextButton", lambda t: t == "FINISH")
    screens.screen("first-run-last", [("OnBoardingView/nextButton", "FINISH")])
    channel.click("OnBoardingView/nextButton")
    channel.wait_showing("the first-run pages closed", "OnBoardingView", showing=False)
    channel.wait_showing("the product grid", "MyProducts/productsMatrixScroll", timeout=90)

    # The grid: one tile per product, each offering INSTALL, with its picture once loaded.
    tiles = wait_until("the four product tiles", lambda: len(kit.grid_cells(channel)) >= 4 and kit.grid_cells(channel))
    wait_until("the pack shots loaded", lambda: len([r for r in kit.requests_made(run) if r.get("kind") == "image"]) >= 4,
               timeout=60)
    tabs = [("tabMenu/0", "My Products"), ("tabMenu/1", "KILN"), ("tabMenu/2", "Downloading"), ("tabMenu/3", "Settings")]
    grid = tabs + [("emailLabel", kit.DEMO_EMAIL)]
    grid += [("MyProducts/productsMatrixScroll/%d/actionButton" % index, "INSTALL") for index in sorted(tiles.values())]
    screens.screen("grid", grid)

