"""The screen audit: the real program on the demo store, driven through the screens a user reaches, each screen
read back from its drawn pixels.

For every screen the run waits until two screenshots of the whole window in a row are the same, cuts each
labelled control out of that screenshot (where the control lies comes from the automation channel), enlarges
the cut-out four times (the screenshot's pixels, nothing painted again) and reads it with tesseract. A text of
up to six letters must read exactly; a longer one within one character. Reading alone says nothing about how
well a person sees the text (the cut-out is turned round and its levels stretched for tesseract), so the
contrast of the text against its ground is measured in the cut-out as drawn: at least 4.5:1, except for the few
disabled actions listed in DIM_DISABLED_ACTIONS. Pages whose document hides controls (the KILN page hides the
product grid) are checked for any of those controls shown. Every check is run and recorded (audit.txt next to
the screenshots) before the run fails for those that did not pass.

Called from e2e_runs.py, whose run helpers it is given as `kit`.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

# One fixed set of characters for every reading, whatever text is expected.
WHITELIST = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;?!'\"\u201c\u201d()/%&@_-"
SCALE = 4
BORDER = 20  # the white border put around the enlarged cut-out
PAD = 3  # pixels of the surroundings kept around a control's box
SMALLEST_CONTRAST = 4.5
# Actions that may look dim while they cannot be pressed (the component path's ending). A state or a path the
# user reads is information, never listed here.
DIM_DISABLED_ACTIONS = ("/downloadButton", "/ActionButton1", "/defaultButton")
# The alpha a label draws its placeholder with (an empty field's hint).
PLACEHOLDER_ALPHA = 0.4
READERS = 3  # readings made at once
# Texts made up at run time beside this run's folders: an identifier made for this installation.
MADE_UP = r"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
SAME_SHAPE = str.maketrans("COSVWXZ", "cosvwxz")
# The pages whose documents hide controls, by view name: none of those may be shown, however the page is reached.
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "resources")


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        current = [i]
        for j, y in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x != y)))
        previous = current
    return previous[-1]


def luminance(rgb):
    """Relative luminance of an sRGB colour (0..255 channels)."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(float(c)) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast_ratio(a, b):
    light, dark = max(a, b), min(a, b)
    return (light + 0.05) / (dark + 0.05)


def read_ppm(data):
    """(width, height, pixel bytes) of a binary PPM with 8-bit channels."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def text_contrast(width, height, pixels, box=None, alpha=1.0):
    """The contrast of the text in the box (x, y, w, h; the whole picture when None) against its ground, as drawn:
    the ground is the colour most of the box shows, the text the strong end of the marks that differ from it
    (the 97th percentile, so that a few stray pixels do not count and anti-aliased edges do not pull it down).
    With `alpha` below 1 (a text drawn that faint on purpose) each mark's colour is taken back to the colour
    drawn at full strength first. None when nothing stands out."""
    x0, y0, w, h = box if box is not None else (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(width, x0 + w), min(height, y0 + h)
    counts = {}
    for y in range(y0, y1):
        row = pixels[(y * width + x0) * 3:(y * width + x1) * 3]
        for i in range(0, len(row), 3):
            colour = row[i:i + 3]
            counts[colour] = counts.get(colour, 0) + 1
    if not counts:
        return None
    ground_colour = max(counts.items(), key=lambda item: item[1])[0]
    ground = luminance(ground_colour)
    ratios = []
    for colour, count in counts.items():
        if alpha < 1.0:
            colour = [min(255, max(0, g + (c - g) / alpha)) for c, g in zip(colour, ground_colour)]
        ratio = contrast_ratio(luminance(colour), ground)
        if ratio > 1.05:
            ratios.extend([ratio] * count)
    if len(ratios) < 4:
        return None
    ratios.sort()
    return ratios[int(0.97 * (len(ratios) - 1))]


class Unsettled(Exception):
    """The window kept changing."""


def masked(ppm, boxes):
    """The PPM's pixels with the boxes (x, y, w, h) blanked, for comparing what is left."""
    width, height, pixels = read_ppm(ppm)
    pixels = bytearray(pixels)
    for x, y, w, h in boxes:
        x0, x1 = max(0, x), min(width, x + w)
        if x1 <= x0:
            continue
        for row in range(max(0, y), min(height, y + h)):
            pixels[(row * width + x0) * 3:(row * width + x1) * 3] = bytes(3 * (x1 - x0))
    return bytes(pixels)


def cut_ppm(ppm, x, y, w, h):
    """The part (x, y, w, h) of a PPM as a PPM of its own."""
    width, _, pixels = read_ppm(ppm)
    rows = [pixels[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3] for row in range(h)]
    return b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows)


def close(a, b, slack=4):
    """Whether two boxes (x, y, w, h) are the same but for a few pixels (a button's caption and the button)."""
    return all(abs(p - q) <= slack for p, q in zip(a, b))


def legible(text):
    """The text as tesseract may give it: characters beyond its fixed set (a bullet, an ellipsis) left out."""
    return "".join(c if c in WHITELIST or c.isspace() else " " for c in text)


def mean_brightness(ppm):
    """The mean brightness (0..1) of a PPM's pixels, as a grey picture of it would have."""
    _, _, pixels = read_ppm(ppm)
    count = len(pixels) // 3
    if count == 0:
        return 1.0
    return (0.2126 * sum(pixels[0::3]) + 0.7152 * sum(pixels[1::3]) + 0.0722 * sum(pixels[2::3])) / (255.0 * count)


def hidden_by_document(view):
    """The ids of the controls that the view's screen document creates hidden (the document's own choice)."""
    import glob
    for path in glob.glob(os.path.join(RESOURCES, "*.svg")):
        with open(path, encoding="utf-8") as f:
            document = f.read()
        if re.search(r'<svg[^>]*\bid="%s::class:' % re.escape(view), document):
            return [found.split("::")[0] for found in re.findall(r'<g id="([^"]*::visible:false[^"]*)"', document)]
    raise ValueError("no screen document for " + view)


def reads_as(read, expected, tolerant=False):
    """Whether the text read stands for the expected one: exactly for up to six letters, else within one
    character (white space runs count as one space). A long text found on the screen rather than named (a
    paragraph, a list) is allowed one character in forty."""
    read = " ".join(read.split())
    expected = " ".join(expected.split())
    if tolerant:
        # Letters whose capital differs from the small one by size alone, and spaces narrower than a letter; an
        # "@" in small print is read as another letter.
        read, expected = (t.translate(SAME_SHAPE).replace(" ", "") for t in (read, expected))
        if sum(c.isalpha() for c in expected) > 6:
            return edit_distance(read, expected) <= max(1 + expected.count("@"), len(expected) // 40)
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
        self.pictures = {}
        # Texts that contain these were made up by this run (its folders): checked by their boxes.
        self.made_up = [os.path.dirname(run.path("audit"))]

    # ------------------------------------------------------------------------------------------ pictures

    def window(self):
        return self.run.window_of(self.app)

    def grab(self, window):
        result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.run.env, capture_output=True,
                                timeout=60)
        return result.stdout if result.returncode == 0 else b""

    def settled(self, name, timeout=60, mask=None):
        """The whole window once two screenshots in a row are the same (outside the boxes `mask` gives, parts
        that the program keeps changing); kept as NN-name.png. Returns the path of the screenshot (PPM)."""
        window = self.window()
        deadline = time.monotonic() + timeout
        previous = self.grab(window)
        while True:
            time.sleep(0.15)
            current = self.grab(window)
            if current and current == previous:
                break
            if current and previous and mask is not None and masked(current, mask()) == masked(previous, mask()):
                break
            if time.monotonic() > deadline:
                raise Unsettled("the window did not stop changing on %s" % name)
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
            if found is not None and found["shown-width"] > 0 and found["shown-height"] > 0:
                return candidate, found
        return None, None

    def read(self, shot, box, stem, lines, contrast_only=False, alpha=1.0, scale=SCALE):
        """The text tesseract reads in the part of the box that the window shows (its parents clip the rest),
        enlarged, and the contrast of its marks as drawn; the cut-out is kept. With `contrast_only` nothing is
        read (the text is one the program makes up as it runs)."""
        x, y = max(0, box["shown-x"] - PAD), max(0, box["shown-y"] - PAD)
        width = min(box["window-width"], box["shown-x"] + box["shown-width"] + PAD) - x
        height = min(box["window-height"], box["shown-y"] + box["shown-height"] + PAD) - y
        if width <= 0 or height <= 0:
            return "", None
        picture = self.picture(shot)
        colour = cut_ppm(picture, x, y, width, height)
        crop = os.path.join(self.work, stem + ".ppm")
        with open(crop, "wb") as f:
            f.write(colour)
        # Light text on a dark ground is turned round: tesseract reads dark text on light best.
        enlarged = os.path.join(self.work, stem + "-x4.png")
        subprocess.run(["convert", crop, "-colorspace", "Gray", "-resize", "%d%%" % (100 * scale)]
                       + (["-negate"] if mean_brightness(colour) < 0.5 else [])
                       + ["-auto-level", "-bordercolor", "white", "-border", str(BORDER), enlarged],
                       check=True, timeout=60)
        glyphs = self.glyph_box(enlarged, width * scale + 2 * BORDER, height * scale + 2 * BORDER)
        if glyphs is None:
            # Nothing tesseract could be given: the middle of the cut-out (where the text is, clear of a button's
            # outline or a pill's edge) still says how faint the text is.
            shutil.copy(enlarged, os.path.join(self.folder, "crops", stem + ".png"))
            return "", text_contrast(*read_ppm(colour), box=(width // 4, height // 4, width // 2, height // 2),
                                     alpha=alpha)
        gx, gy, gw, gh = glyphs
        # The marks' box in the cut-out as drawn, for the contrast the eye gets.
        contrast = text_contrast(*read_ppm(colour), box=((gx - BORDER) // scale, (gy - BORDER) // scale,
                                                          -(-gw // scale), -(-gh // scale)), alpha=alpha)
        subprocess.run(["convert", enlarged, "-crop", "%dx%d+%d+%d" % (gw, gh, gx, gy), "+repage", "-bordercolor",
                        "white", "-border", "40", enlarged], check=True, timeout=60)
        shutil.copy(enlarged, os.path.join(self.folder, "crops", stem + ".png"))
        if contrast_only:
            return None, contrast
        # One thread: tesseract's OpenMP threads on a busy machine turn a reading of half a second into minutes.
        result = subprocess.run(["tesseract", enlarged, "stdout", "-l", "eng", "--psm", "6" if lines else "7",
                                 "-c", "tessedit_char_whitelist=" + WHITELIST], capture_output=True, text=True,
                                env=dict(os.environ, OMP_THREAD_LIMIT="1"), timeout=300)
        return " ".join(result.stdout.split()), contrast

    def picture(self, shot):
        if self.pictures.get("path") != shot:
            with open(shot, "rb") as f:
                self.pictures = {"path": shot, "data": f.read()}
        return self.pictures["data"]

    @staticmethod
    def glyph_box(image, width, height):
        """The box around the dark marks of the image (width x height) that are not a frame around the whole of
        it (a button's outline, a field's border), with a margin; None when nothing is drawn there."""
        listing = subprocess.run(["convert", image, "-threshold", "60%", "-define", "connected-components:verbose=true",
                                  "-connected-components", "8", "null:"], capture_output=True, text=True, timeout=60)
        boxes = []
        for line in listing.stdout.splitlines():
            found = re.match(r"\s*\d+: (\d+)x(\d+)\+(\d+)\+(\d+) \S+ (\d+) (\S+)", line)
            if not found or found.group(6) not in ("gray(0)", "black", "srgb(0,0,0)"):
                continue
            w, h, x, y, area = (int(found.group(i)) for i in range(1, 6))
            band = 20 + 4 * PAD + 4
            # A frame around the whole box, a hollow outline around the text (a button's, in a box that is
            # taller than the button), or a piece of one cut by the box's edge.
            hollow = area < 0.3 * w * h and w > 0.5 * width and h > 0.4 * height
            frame = (w > 0.6 * width and h > 0.6 * height) or hollow or \
                (h > 0.45 * height and w < 0.15 * width and (x < band or x + w > width - band))
            if frame or area < 6:
                continue
            boxes.append((x, y, x + w, y + h))
        if not boxes:
            return None
        left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
        right, bottom = max(b[2] for b in boxes), max(b[3] for b in boxes)
        margin = 16
        left, top = max(0, left - margin), max(0, top - margin)
        right, bottom = min(width, right + margin), min(height, bottom + margin)
        return left, top, right - left, bottom - top

    # ------------------------------------------------------------------------------------------ checks

    def visible(self):
        """Every control the window shows, as the program lists them (see get-visible-controls)."""
        return self.channel.do("get-visible-controls")

    @staticmethod
    def geometry(listing):
        return sorted((c["id"], c["kind"], c["x"], c["y"], c["width"], c["height"]) for c in listing["controls"])

    def changing_parts(self):
        """The boxes of what the program keeps changing by itself (progress bars, and the texts that change within
        a second: a download's sizes and state)."""
        first = self.visible()
        time.sleep(1.0)
        second = self.visible()
        texts = {(c["id"], c["x"], c["y"]): c["text"] for c in first["controls"]}
        return [(c["x"], c["y"], c["width"], c["height"]) for c in second["controls"]
                if c["kind"] == "slider" or texts.get((c["id"], c["x"], c["y"]), c["text"]) != c["text"]]

    def take(self, name, timeout):
        """The settled screenshot: the whole window the same twice in a row or, on a screen that the program keeps
        changing (downloads running), everything but the changing parts."""
        try:
            return self.settled(name, min(timeout, 10))
        except Unsettled:
            pass
        parts = self.changing_parts()
        try:
            return self.settled(name, timeout, mask=lambda: parts)
        except Unsettled as unsettled:
            raise self.kit.Failure(str(unsettled))

    def screen(self, name, controls, timeout=60):
        """Reads the controls of one settled screen: `controls` is a list of (component id, expected text) or
        (component id, expected text, True) for a text of several lines, or (component id, expected text, "path")
        for a folder path on one line; or a function giving that list from what the program says now, for a
        screen whose rows may move. Every other control the window shows is checked too (see check_all). What the
        program says is asked before and after the screenshot, which is taken again until both answers agree, so
        that a screen that closes or moves meanwhile is never read from a picture of another."""
        os.makedirs(os.path.join(self.folder, "crops"), exist_ok=True)
        listing = controls if callable(controls) else (lambda: controls)
        for _ in range(10):
            controls = listing()
            boxes = {entry[0]: self.box_of(entry[0]) for entry in controls}
            before = self.visible()
            shot = self.take(name, timeout)
            after = self.visible()
            if listing() == controls and self.geometry(before) == self.geometry(after) and \
                    boxes == {entry[0]: self.box_of(entry[0]) for entry in controls}:
                break
            self.shots -= 1  # taken again under the same number
        else:
            raise self.kit.Failure("the controls of %s kept moving while the screen was taken" % name)
        if (after["window-width"], after["window-height"]) != self.window_size(shot):
            raise self.kit.Failure("the window is %r but the content %r" % (self.window_size(shot), after))
        self.picture(shot)
        read_boxes = set()
        jobs = []
        for entry in controls:
            component, expected = entry[0], entry[1]
            lines = len(entry) > 2 and entry[2]
            stem = "%02d-%s-%s" % (self.shots, name, re.sub(r"[^A-Za-z0-9]+", "_", component).strip("_"))
            used, box = boxes[component]
            if box is None:
                self.record(name, component, expected, None, "not showing")
                continue
            read_boxes.add((box["shown-x"], box["shown-y"], box["shown-width"], box["shown-height"]))
            # A folder path holds names made up at run time ("/" read as "t", "1" beside "l"): its box is checked
            # for ink and contrast, its letters are the program's.
            jobs.append((name, used, expected, box, stem, lines is True, lines == "path", self.may_be_dim(component),
                         1.0, False))
        jobs += self.check_all(name, shot, before, after, read_boxes)
        def reading(job):
            text, contrast = self.read(shot, job[3], job[4], job[5], job[6], job[8])
            # A text found on the screen that reads wrong at one enlargement is read again at others: tesseract's
            # slips ("@" as "g") depend on the size of the letters. A named text has one chance.
            for scale in (3, 5) if job[9] and not job[6] and not reads_as(text, job[2], True) else ():
                again = self.read(shot, job[3], "%s-x%d" % (job[4], scale), job[5], False, job[8], scale)
                if reads_as(again[0], job[2], True):
                    return again
            return text, contrast
        with concurrent.futures.ThreadPoolExecutor(max_workers=READERS) as pool:
            outcomes = list(pool.map(reading, jobs))
        for job, (text, contrast) in zip(jobs, outcomes):
            screen, used, expected, box, _, _, box_only, dim, _, tolerant = job
            smallest = SMALLEST_CONTRAST
            problems = []
            if box_only:
                if contrast is None:
                    problems.append("no text drawn in its box")
            elif not reads_as(text, expected, tolerant):
                problems.append("misread")
            if not dim and (contrast is None or contrast < smallest):
                problems.append("contrast %s below %.1f:1" % ("unmeasured" if contrast is None else "%.2f:1" % contrast,
                                                             smallest))
            self.record(screen, used, expected, text, "; ".join(problems) or None,
                        [box["shown-x"], box["shown-y"], box["shown-width"], box["shown-height"]], contrast)
        return shot

    def check_all(self, name, shot, before, after, read_boxes):
        """Every control the window shows, beyond those named: none that takes clicks lies under another one, no
        text is cut by its box, and every text is read back as the program gives it. A text the program makes
        up as it runs (a folder of this run, a password's dots, a download's changing sizes) or one partly
        scrolled out of view is checked for ink and contrast in its box only. Placeholders are drawn at 40 %
        alpha on purpose: their contrast is judged at full strength. Gives the readings to make."""
        earlier = {(c["id"], c["x"], c["y"]): c["text"] for c in before["controls"]}
        with open(os.path.join(self.folder, "%02d-%s-controls.json" % (self.shots, name)), "w") as f:
            json.dump(after, f, indent=1)
        jobs = []
        for number, control in enumerate(after["controls"]):
            if control.get("under") is not None:
                continue  # not seen whole: a dialogue lies over it
            label = control["id"] or control["kind"]
            if control["interactive"] and control.get("covered-by") is not None:
                self.record(name, label, "nothing over it", control["covered-by"],
                            "lies under " + (control["covered-by"] or "another control"),
                            [control["x"], control["y"], control["width"], control["height"]])
            text = control["text"]
            if control["kind"] not in ("label", "html", "editor") or not text.strip():
                continue
            if control["cut"]:
                self.record(name, label, text, None, "text cut by its box",
                            [control["x"], control["y"], control["width"], control["height"]])
            shown = (control["x"], control["y"], control["width"], control["height"])
            if any(close(shown, other) for other in read_boxes):
                continue
            read_boxes.add(shown)
            made_up = control["hidden-text"] or earlier.get((control["id"], control["x"], control["y"])) != text \
                or any(part in text for part in self.made_up) or re.search(MADE_UP, text) \
                or (control["width"], control["height"]) != (control["whole-width"], control["whole-height"])
            box = {"shown-x": control["x"], "shown-y": control["y"], "shown-width": control["width"],
                   "shown-height": control["height"], "window-width": after["window-width"],
                   "window-height": after["window-height"]}
            stem = "%02d-%s-%d-%s" % (self.shots, name, number, re.sub(r"[^A-Za-z0-9]+", "_", label).strip("_")[-60:])
            lines = control["kind"] == "html" or "\n" in text or control["height"] >= 36
            dim = not control["enabled"] and any(action + "/" in "/" + control["id"] + "/"
                                                 for action in DIM_DISABLED_ACTIONS)
            jobs.append((name, label, " ".join(legible(text).split()), box, stem, lines, made_up, dim,
                         PLACEHOLDER_ALPHA if control["placeholder"] else 1.0, True))
        return jobs

    def may_be_dim(self, component):
        """A listed action that cannot be pressed now."""
        if not component.endswith(DIM_DISABLED_ACTIONS):
            return False
        answer = self.channel.ask("get-component-enablement", component_id=component)
        return bool(answer.get("success")) and not answer["data"].get("enabled", True)

    def clear_below(self, name, component, above, gap=12):
        """The component's box starts at least `gap` pixels below the bottom of the `above` one (a title does not
        touch the tab bar)."""
        box, bar = self.bounds(component), self.bounds(above)
        if box is None or bar is None:
            self.record(name, component, "below " + above, None, "not showing")
            return
        space = box["shown-y"] - (bar["shown-y"] + bar["shown-height"])
        self.record(name, component, "%d px below %s" % (gap, above), "%d px" % space,
                    None if space >= gap else "too close to " + above)

    def nothing_hidden_shown(self, name, view):
        """Every control the view's document hides is still hidden (a grid drawn over a notice is a fault however
        the page was reached)."""
        for control in hidden_by_document(view):
            component = view + "/" + control
            answer = self.channel.ask("get-component-visibility", component_id=component)
            shown = bool(answer.get("success") and answer["data"].get("showing"))
            self.record(name, component, "hidden", "shown" if shown else "hidden",
                        "shown where its document hides it" if shown else None)

    @staticmethod
    def window_size(shot):
        with open(shot, "rb") as f:
            header = f.read(64).split()
        return int(header[1]), int(header[2])

    def record(self, screen, component, expected, read, problem, box=None, contrast=None):
        self.results.append({"screen": screen, "control": component, "expected": expected, "read": read,
                             "box": box, "contrast": contrast, "ok": problem is None, "problem": problem})

    def finish(self):
        lines = []
        for r in self.results:
            lines.append("%-4s %-22s %-48s expected %-28r read %r%s%s" % (
                "ok" if r["ok"] else "FAIL", r["screen"], r["control"], r["expected"], r["read"],
                "" if r["contrast"] is None else " contrast %.2f:1" % r["contrast"],
                "" if r["ok"] else " (%s)" % r["problem"]))
        with open(os.path.join(self.folder, "audit.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(self.folder, "audit.json"), "w") as f:
            json.dump(self.results, f, indent=1)
        print("\n".join(lines))
        failed = [r for r in self.results if not r["ok"]]
        if failed:
            raise self.kit.Failure("%d of %d checks did not pass as drawn for a user: %s" % (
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
    # An archive whose entry would land outside the library's folder: the install refuses it.
    broken = os.path.join(data, "content", "Copper Mallets.zip")
    with zipfile.ZipFile(broken, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("Copper Mallets/Samples/Marimba.wav", bytes(range(256)) * 80)
        archive.writestr("../../Outside.wav", bytes(range(256)) * 8)
    for library in store["libraries"]:
        if library["title_without_version_number"] == "Copper Mallets":
            library["files"] = [{"file_id": 9, "title": "Copper Mallets Samples", "source": "content/Copper Mallets.zip",
                                 "prebuilt": True}]
    # A library whose sample containers are laid out the old way, so that its tile offers OPTIMISE once it is in.
    for number in (1, 2):
        path = os.path.join(data, "content", "Ember Pads", "Samples", "Pads-%d.veltrane" % number)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(kit.veltrane([(bytes([number, i]) * 20, bytes(range(256)) * (4 + i)) for i in range(3)]))
    with open(os.path.join(data, "content", "Ember Pads", "Ember Pads.nki"), "wb") as f:
        f.write(bytes(range(256)) * 8)
    store["libraries"].append({
        "download_library_map_id": 108, "library_id": 18, "product_id": 1008, "title_without_version_number": "Ember Pads",
        "version_number": "1.0.0", "installation_folder": "Ember Pads", "sampler": 20, "orvane_settings_key": "ember-pads",
        "range_name": "Pads", "display_group": "Ember Pads",
        "pack_shot": {"top": "#5b2a6e", "bottom": "#150a1c", "accent": "#e3a6ff"},
        "html": "<h2>Ember Pads</h2>Slow pads from bowed metal.",
        "files": [{"file_id": 11, "title": "Ember Pads Samples", "source": "content/Ember Pads", "archive": True,
                   "orvane_registration_key": "samples", "orvane_registration_path": "Ember Pads/Samples"}]})
    store["orvane_settings"].append({"key": "ember-pads", "path": "Veltrane/Ember Pads"})
    for account in store["accounts"]:
        if account["email"] == kit.DEMO_EMAIL:
            account["owns"].append(108)
    store["content_bytes_per_second"] = 6000
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump(store, f, indent=2)
    # Northern Brass Trombones never arrives (each delivery stops after a few bytes until the program gives up and
    # asks again): a download runs for the whole walk, however slowly the machine takes it, so the downloads page
    # and the quit guard are read while one is running.
    with open(os.path.join(data, "faults.json"), "w") as f:
        json.dump({"content/106/8/%d.part" % position: {"stall": 30, "after_bytes": 4096, "times": 100000}
                   for position in range(4)}, f)


def audit(run, kit):
    for tool in ("tesseract", "import", "convert"):
        if not kit.have(tool):
            raise kit.Skip(tool + " is missing (scripts/setup installs it)")
    run.start_display()
    run.start_keyring()
    prepare_store(run, kit)
    port = run.start_store()
    libraries = run.path("Libraries")
    os.makedirs(libraries)
    with kit.Controller() as controller:
        # The libraries the walk installs have no plug-in: nothing needs the privileged helper.
        app = run.launch("--skip-helper", "--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port)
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
    try:
        walk_self_update(run, kit, screens)
    except kit.Failure as stopped:
        screens.record("walk", "-", "-", None, str(stopped))
        screens.finish()
        raise
    screens.finish()


def walk_self_update(run, kit, screens):
    """The self-update screen: the program started again against a store that requires a newer version."""
    port = kit.start_update_store(run, "<p>Faster downloads.</p>")
    with kit.Controller() as controller:
        app = run.launch("--skip-helper", "--testing-port=%d" % port, "--e2e-test-port=%d" % controller.port,
                         name="app-update")
        kit.check(controller.accept(90), "the restarted application did not connect to the controller")
        channel = kit.Channel(controller)
        screens.app = app
        kit.wait_until("the component finder", lambda: channel.ask("get-component-visibility", component_id="AutoUpdateScreen")
                       .get("error") != "No component finder", timeout=60)
        channel.wait_showing("the self-update screen", "AutoUpdateScreen", timeout=90)
        subtitle = channel.wait_text("the self-update message", "AutoUpdateScreen/SubTitleLabel", lambda t: "9.0.0" in t)
        kit.check("Version :" not in subtitle, "the message names the version with its caption: %r" % subtitle)
        # The package is fetched and unpacked first: the screen is read once its button can be pressed.
        kit.wait_until("the update ready to install", lambda: channel.do(
            "get-component-enablement", component_id="AutoUpdateScreen/ActionButton")["enabled"], timeout=120)
        action = channel.text("AutoUpdateScreen/ActionButton/label")
        kit.check(action in ("INSTALL AND RESTART", "RUN INSTALLER"), "the action button reads %r" % action)
        screens.channel = channel
        screens.screen("self-update", [("AutoUpdateScreen/TitleLabel", "Veltrane Audio Update"),
                                       ("AutoUpdateScreen/SubTitleLabel", subtitle, True),
                                       ("AutoUpdateScreen/ActionButton", action)])
        controller.send_command("quit")
        kit.check(run.ended(app) == 0, '"quit" did not end the restarted program cleanly')


def tile_of(kit, channel, name, timeout=60):
    """The grid's cell path of the product of that name."""
    def found():
        count = kit.grid_cell_count(channel)
        for index in range(count):
            cell = "MyProducts/productsMatrixScroll/%d" % index
            answer = channel.ask("get-product-name", component_id=cell)
            if answer.get("success") and answer["data"]["text"] == name:
                return cell
        return None
    return kit.wait_until("the grid's tile of " + name, found, timeout)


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

    # A filter switched on: its label on the light pill the chosen filter draws; switched off again.
    tag = "MyProducts/productFilterMenu/0"
    tag_text = channel.text(tag)
    channel.click(tag)
    wait_until("the filter %s chosen" % tag_text, lambda: channel.do("get-component-toggled", component_id=tag)["toggled"])
    screens.screen("grid-filter", [(tag, tag_text)])
    channel.click(tag)
    wait_until("the filter %s off" % tag_text, lambda: not channel.do("get-component-toggled", component_id=tag)["toggled"])

    # The downloads page before anything is downloaded: its empty-list text.
    channel.click("tabMenu/2")
    channel.wait_showing("the empty downloads page", "DownloadsView/emptyLabel")
    screens.screen("downloads-empty", [("DownloadsView/emptyLabel", "No downloads in progress"),
                                       ("tabMenu/2", "Downloading")])
    # The free line's page, with its tab's label as the chosen tab draws it.
    channel.click("tabMenu/1")
    channel.wait_showing("the KILN page", "Kiln")
    screens.screen("kiln", [("tabMenu/1", "KILN")])
    kit.show_my_products(channel)

    # The product page of the product of several libraries: its name, and each library row's name and INSTALL.
    brass = tile_of(kit, channel, "Northern Brass")
    kit.open_product_page(run, channel, app, brass)
    # The first library row (the finder takes the first match of the rows' common name): its title, version
    # and size as the page puts them, and its INSTALL.
    row = "ProductDetailsView/ProductScrollView/QWProductLibraryRow"
    kit.check(channel.text(row + "/label").startswith("Northern Brass Horns ("), "the first row is not the Horns'")
    rows = [("ProductDetailsView/ProductScrollView/ProductInfoBar/titleLabel", "Northern Brass"),
            (row + "/label", channel.text(row + "/label")), (row + "/actionButton", "INSTALL")]
    screens.screen("product-page", rows)
    channel.click("ProductDetailsView/closeButton")
    channel.wait_showing("the product page closed", "ProductDetailsView", showing=False)

    # The single installer, and the alert of a folder that cannot be made.
    glass = tile_of(kit, channel, "Glass Piano")
    channel.click(glass + "/actionButton")
    channel.wait_text("the single installer", "SingleLibraryInstaller/titleLabel", lambda t: t == "Glass Piano")
    installer = [("SingleLibraryInstaller/titleLabel", "Glass Piano"),
                 ("InstallerDownloadView/subtitleLabel", "Please select a location to install Glass Piano"),
                 ("InstallerDownloadView/downloadButton", "DOWNLOAD"), ("InstallerDownloadView/cancelButton", "CANCEL")]
    # The folder picker, opened with a click and closed again: the installer is drawn again at once, not left under
    # the picker's picture (a window manager need not expose the window again).
    selector = screens.bounds("InstallerDownloadView/locationSelector")
    window = run.window_of(app)

    def windows():
        return set(run.xdotool("search", "--onlyvisible", "--name", ".", check=False).split())
    before = windows()
    run.xdotool("windowactivate", "--sync", window, check=False)
    run.xdotool("mousemove", "--window", window, str(selector["shown-x"] + selector["shown-width"] // 2),
                str(selector["shown-y"] + selector["shown-height"] // 2))
    run.xdotool("click", "1")
    wait_until("the folder picker", lambda: windows() - before, timeout=60)
    time.sleep(1)  # drawn whole before it goes
    run.xdotool("key", "Escape")
    wait_until("the folder picker closed", lambda: not windows() - before, timeout=30)
    screens.screen("single-installer", installer)
    channel.do("selector-set-location", component_id="InstallerDownloadView/locationSelector", location="/proc/va-audit")
    wait_until("DOWNLOAD enabled", lambda: channel.do("get-component-enablement",
                                                     component_id="InstallerDownloadView/downloadButton")["enabled"])
    channel.click("InstallerDownloadView/downloadButton")
    alert = wait_until("an alert", lambda: next((view for view in ("AlertDialouge", "ErrorDialouge")
                                                if channel.showing(view)), None), timeout=60)
    if alert == "AlertDialouge":
        screens.screen("alert", [("AlertDialouge/ActionButton", "OKAY")])
        channel.click("AlertDialouge/ActionButton")
    else:
        screens.screen("alert", [("ErrorDialouge/CancelButton", "CANCEL")])
        channel.click("ErrorDialouge/CancelButton")
    channel.wait_showing("the alert closed", alert, showing=False)
    channel.click("InstallerDownloadView/cancelButton")
    channel.wait_showing("the installer closed", "SingleLibraryInstaller", showing=False)

    # The multiple installer; its three libraries are then downloaded, slowly.
    channel.click(tile_of(kit, channel, "Northern Brass") + "/actionButton")
    channel.wait_text("the multiple installer", "MultipleProductInstaller/titleLabel", lambda t: t == "Northern Brass")
    multiple = [("MultipleProductInstaller/titleLabel", "Northern Brass"),
                ("MultipleProductInstaller/subtitleLabel", "Please select a location to install"),
                ("MultipleProductInstaller/downloadButton", "DOWNLOAD"), ("MultipleProductInstaller/cancelButton", "CANCEL")]
    rows = wait_until("the installer's rows", lambda: len(kit.installer_rows(channel)) == 3 and kit.installer_rows(channel))
    for title, number in sorted(rows.items()):
        # The row names the library and its size, as the installer writes it.
        label = "MultipleProductInstaller/productsInstallScroll/%d/label" % number
        text = channel.text(label)
        kit.check(text.startswith(title + " ("), "the row of %s reads %r" % (title, text))
        multiple.append((label, text))
    screens.screen("multiple-installer", multiple)
    kit.choose_folder_and_press(run, channel, "MultipleProductInstaller", libraries, "Files will be saved in: " + libraries,
                                "multiple-installer-chosen")
    channel.wait_showing("the installer closed", "MultipleProductInstaller", showing=False, timeout=90)

    # Copper Mallets comes as a broken archive: its install fails.
    kit.show_my_products(channel)
    channel.click(tile_of(kit, channel, "Copper Mallets") + "/actionButton")
    channel.wait_text("the single installer", "SingleLibraryInstaller/titleLabel", lambda t: t == "Copper Mallets")
    kit.choose_folder_and_press(run, channel, "InstallerDownloadView", libraries,
                                "Files will be saved in: " + os.path.join(libraries, "Copper Mallets"), "copper-installer")
    channel.wait_showing("the installer closed", "SingleLibraryInstaller", showing=False, timeout=90)
    # Ember Pads, to be optimised later.
    kit.show_my_products(channel)
    channel.click(tile_of(kit, channel, "Ember Pads") + "/actionButton")
    channel.wait_text("the single installer", "SingleLibraryInstaller/titleLabel", lambda t: t == "Ember Pads")
    kit.choose_folder_and_press(run, channel, "InstallerDownloadView", libraries,
                                "Files will be saved in: " + os.path.join(libraries, "Ember Pads"), "ember-installer")
    channel.wait_showing("the installer closed", "SingleLibraryInstaller", showing=False, timeout=90)
    # The grid with the downloads running: PAUSE on the product's tile.
    kit.show_my_products(channel)
    channel.wait_text("PAUSE on the tile", tile_of(kit, channel, "Northern Brass") + "/actionButton", lambda t: t == "PAUSE", timeout=90)
    screens.screen("grid-downloading", [(tile_of(kit, channel, "Northern Brass") + "/actionButton", "PAUSE")])

    # The downloads page: a running and a failed row. A failed row has no pause toggle; its text is markup,
    # which the channel does not give, so only the drawn text tells what it says.
    channel.click("tabMenu/2")
    channel.wait_showing("the downloads page", "DownloadsView/downloadsList")

    def rows_now():
        found = {}
        for number in range(channel.do("get-child-count", component_id="DownloadsView/downloadsList")["count"]):
            row = "DownloadsView/downloadsList/%d" % number
            name = channel.ask("get-component-text", component_id=row + "/productName")
            if name.get("success") and name["data"]["text"]:
                toggle = channel.ask("get-component-visibility", component_id=row + "/pauseResume")
                found[row] = (name["data"]["text"], bool(toggle.get("success") and toggle["data"].get("showing")))
        return found
    wait_until("a failed and a running row", lambda: (lambda rows: any(r for _, r in rows.values())
               and not all(r for _, r in rows.values()) and rows)(rows_now()), timeout=60, step=0.5)

    # Rows move as downloads end or fail: the names are those the list held when the screen was taken.
    def downloads():
        shown = rows_now()
        listed = [(row + "/productName", name) for row, (name, _) in sorted(shown.items())]
        return listed + [(row + "/downloadInfo", "FAILED! Please try again later. Open log for details.")
                         for row, (_, running) in sorted(shown.items()) if not running]
    screens.screen("downloads", downloads)

    # The quit guard, asked for by the window manager's close while the downloads run; CANCEL keeps the program.
    window = run.window_of(app)
    run.xdotool("windowactivate", "--sync", window, check=False)
    subprocess.run(["wmctrl", "-i", "-c", window], env=run.env, timeout=60)
    channel.wait_showing("the quit guard", "ErrorDialouge")
    screens.screen("quit-guard", [("ErrorDialouge/TitleLabel", "Active download in progress"),
                                  ("ErrorDialouge/CancelButton", "CANCEL"), ("ErrorDialouge/ActionButton2", "QUIT ANYWAY"),
                                  ("ErrorDialouge/ActionButton1", "MINIMISE")])
    channel.click("ErrorDialouge/CancelButton")
    channel.wait_showing("the quit guard closed", "ErrorDialouge", showing=False)

    # Every settings page: the section list, and each page's captions.
    channel.click("tabMenu/3")
    channel.wait_showing("the settings", "sectionButtons")
    sections = ["General", "Default Content Path", "VST2 Install Location", "VST3 Install Location",
                "Troubleshooting", "Analytics", "About"]
    found = []
    for number in range(channel.do("get-child-count", component_id="sectionButtons")["count"]):
        text = channel.ask("get-component-text", component_id="sectionButtons/%d" % number)
        if text.get("success"):
            found.append(("sectionButtons/%d" % number, text["data"]["text"]))
    kit.check([t for _, t in found] and all(t in sections + ["AU Install Location", "AAX Install Location"]
                                            for _, t in found), "the settings sections are %r" % found)
    screens.screen("settings", found)
    for component, title in found:
        channel.click(component)
        checks = [(component, title)]
        kit.wait_until("the section %s chosen" % title, lambda: channel.do("get-component-toggled",
                                                                           component_id=component)["toggled"])
        # A folder page's path, read-only or not, is information the user reads.
        path = channel.ask("get-component-text", component_id="locationSelector/label")
        if path.get("success") and path["data"]["text"] and channel.showing("locationSelector/label"):
            checks.append(("locationSelector", path["data"]["text"], "path"))
        screens.screen("settings-" + re.sub(r"[^a-z0-9]+", "-", title.lower()), checks)

    walk_optimise(kit, channel, screens)
    walk_installed_product(run, kit, channel, screens, app)
    walk_library_screens(run, kit, channel, screens, app, libraries)
    walk_admin(run, kit, channel, screens)


def open_product_page(run, kit, channel, screens, app, name):
    """The product page of the product of that name, opened from its tile on My Products."""
    kit.show_my_products(channel)
    kit.open_product_page(run, channel, app, tile_of(kit, channel, name))


def walk_optimise(kit, channel, screens):
    """Ember Pads, installed with its containers in the old layout: its tile offers OPTIMISE, which opens the
    optimisation screen; read and cancelled."""
    kit.show_my_products(channel)
    button = channel.wait_text("OPTIMISE on the tile", tile_of(kit, channel, "Ember Pads") + "/actionButton",
                               lambda t: t == "OPTIMISE", timeout=180) and tile_of(kit, channel, "Ember Pads") + "/actionButton"
    screens.screen("grid-optimise", [(button, "OPTIMISE")])
    channel.click(button)
    channel.wait_text("the optimisation screen", "OptimiseLocationView/TitleLabel", lambda t: t == "Optimise files")
    screens.screen("optimise", [("OptimiseLocationView/TitleLabel", "Optimise files"),
                                ("OptimiseLocationView/SubTitleLabel", "This will optimise all samples that make up this "
                                 "library Please ensure you don't have the plugin open in your DAW", True),
                                ("OptimiseLocationView/ActionButton1", "OPTIMISE"),
                                ("OptimiseLocationView/CancelButton", "CANCEL")])
    channel.click("OptimiseLocationView/CancelButton")
    channel.wait_showing("the optimisation screen closed", "OptimiseLocationView", showing=False)


def walk_installed_product(run, kit, channel, screens, app):
    """The product page of an installed library (Ember Pads): its row's state, INSTALLED, is read like any text."""
    open_product_page(run, kit, channel, screens, app, "Ember Pads")
    row = "ProductDetailsView/ProductScrollView/QWProductLibraryRow"
    state = channel.wait_text("the installed row's state", row + "/actionButton", lambda t: t not in ("", "INSTALL"))
    kit.check(state == "INSTALLED", "the installed row's state reads %r" % state)
    screens.screen("product-page-installed", [(row + "/label", channel.text(row + "/label")),
                                              (row + "/actionButton", "INSTALLED")])
    channel.click("ProductDetailsView/closeButton")
    channel.wait_showing("the product page closed", "ProductDetailsView", showing=False)


def choose_from_menu(channel, combo, item):
    """An item of a combo box chosen as a click in its menu chooses it: its index and its text."""
    items = [str(i) for i in channel.do("get-combo-items", component_id=combo)["items"]]
    channel.do("combo-selected-id", component_id=combo, selected=str(items.index(item)))
    channel.do("combo-selected-text", component_id=combo, selected=item)


def walk_library_screens(run, kit, channel, screens, app, libraries):
    """Locate and repair on the product page of Glass Piano, which is not installed: the locate screen finds it
    in a folder chosen for it and says so in an alert with OKAY; the repair screen is read and cancelled."""
    open_product_page(run, kit, channel, screens, app, "Glass Piano")
    row = "ProductDetailsView/ProductScrollView/QWProductLibraryRow"
    choose_from_menu(channel, row + "/fileManagementButton", "Locate")
    channel.wait_text("the locate screen", "SingleProductInstaller/titleLabel", lambda t: t == "Glass Piano")
    found_in = os.path.join(libraries, "Glass Piano")
    os.makedirs(found_in, exist_ok=True)
    # Read once a folder is chosen: LOCATE is enabled then, as a user sees it before pressing it.
    channel.do("selector-set-location", component_id="SingleProductInstaller/locationSelector", location=found_in)
    wait_until = kit.wait_until
    wait_until("LOCATE enabled", lambda: channel.do("get-component-enablement",
                                                   component_id="SingleProductInstaller/downloadButton")["enabled"])
    screens.screen("locate", [("SingleProductInstaller/titleLabel", "Glass Piano"),
                              ("SingleProductInstaller/subtitleLabel", 'Please select the location of your "Glass Piano" folder.', True),
                              ("SingleProductInstaller/downloadButton", "LOCATE"), ("SingleProductInstaller/cancelButton", "CANCEL")])
    channel.click("SingleProductInstaller/downloadButton")
    channel.wait_showing("the relocation's alert", "AlertDialouge")
    outcome = channel.text("AlertDialouge/TitleLabel")
    kit.check(outcome in ("The library was relocated successfully.", "Product relocation was unsuccessful."),
              "the relocation's alert says %r" % outcome)
    screens.screen("alert-located", [("AlertDialouge/TitleLabel", outcome), ("AlertDialouge/ActionButton", "OKAY")])
    channel.click("AlertDialouge/ActionButton")
    channel.wait_showing("the alert closed", "AlertDialouge", showing=False)
    channel.wait_showing("the locate screen closed", "SingleProductInstaller", showing=False)

    # Repair, from the same menu (offered whether or not the library counts as installed now).
    choose_from_menu(channel, row + "/fileManagementButton", "Repair")
    channel.wait_text("the repair screen", "RepairLocationView/titleLabel", lambda t: t == "Glass Piano")
    channel.do("selector-set-location", component_id="RepairLocationView/locationSelector", location=found_in)
    wait_until("REPAIR enabled", lambda: channel.do("get-component-enablement",
                                                   component_id="RepairLocationView/downloadButton")["enabled"])
    screens.screen("repair", [("RepairLocationView/titleLabel", "Glass Piano"),
                              ("RepairLocationView/subtitleLabel", "If the plugin has stopped working, select the "
                               "location of the \u201cGlass Piano\u201d folder below and click REPAIR.", True),
                              ("RepairLocationView/downloadButton", "REPAIR"), ("RepairLocationView/cancelButton", "CANCEL")])
    channel.click("RepairLocationView/cancelButton")
    channel.wait_showing("the repair screen closed", "RepairLocationView", showing=False)
    channel.click("ProductDetailsView/closeButton")
    channel.wait_showing("the product page closed", "ProductDetailsView", showing=False)


def walk_admin(run, kit, channel, screens):
    """Signed out and in again as an administrator: the admin menu turned on in the settings, the admin tab
    with its three tools, each opened, read and cancelled."""
    channel.do("invoke-menu", title="Logout")
    channel.wait_showing("the login screen", "loginButton", timeout=60)
    channel.do("type-in-label", component_id="emailInput", type_string="admin@example.com")
    channel.do("type-in-label", component_id="passwordInput", type_string="admin-password")
    channel.click("loginButton")
    channel.wait_text("the administrator's header", "emailLabel", lambda t: t.strip() == "admin@example.com", timeout=120)
    channel.wait_showing("the product grid", "MyProducts/productsMatrixScroll", timeout=90)
    channel.click("tabMenu/3")
    channel.wait_text("the admin menu switch", "admin_menu/label", lambda t: t == "Admin menu")
    channel.click("admin_menu/toggleSwitch")
    channel.wait_text("the admin tab", "tabMenu/4", lambda t: t == "Admin")
    channel.click("tabMenu/4")
    tools = [
        ("Payload Builder", "payload_builder", "Prepare Payload", "PreparePayloadView",
         [("PreparePayloadView/titleLabel", "Prepare Payload"), ("PreparePayloadView/libraryIdLabel", "Library ID"),
          ("PreparePayloadView/versionLabel", "Version Number"), ("PreparePayloadView/uploadLabel", "Upload to S3"),
          ("PreparePayloadView/cancelButton", "CANCEL"), ("PreparePayloadView/downloadButton", "CONFIRM")]),
        ("S3 Uploader", "s3_uploader", "S3 Uploader", "AmazonS3View",
         [("AmazonS3View/titleLabel", "S3 Upload"), ("AmazonS3View/s3KeyLabel", "Access Key"),
          ("AmazonS3View/s3SecretLabel", "Secret Key"), ("AmazonS3View/s3BucketLabel", "Bucket"),
          ("AmazonS3View/s3RegionLabel", "Region"), ("AmazonS3View/cancelButton", "CANCEL")]),
        ("HDD Builder", "hdd_builder", "Hard Drive Builder", "AdminHDDInstaller",
         [("AdminHDDInstaller/titleLabel", "HDD Builder"), ("HDDBuilderView/mapIdLabel", "Map ID"),
          ("HDDBuilderView/sourceLabel", "Source HDD"), ("HDDBuilderView/destLabel", "Destination HDD"),
          ("HDDBuilderView/copyRenameLabel", "Copy files (off: rename files on the destination)"),
          ("HDDBuilderView/cancelButton", "CANCEL"), ("HDDBuilderView/downloadButton", "GO")]),
    ]
    for number, (section, card, title, view, checks) in enumerate(tools):
        channel.wait_text("the admin section " + section, "sectionButtons/%d" % number, lambda t: t == section)
        channel.click("sectionButtons/%d" % number)
        channel.wait_text("the card of " + title, card + "/label", lambda t: t == title)
        screens.screen("admin-" + card, [("sectionButtons/%d" % number, section), (card + "/label", title),
                                          (card + "/openButton", "OPEN")])
        channel.click(card + "/openButton")
        channel.wait_showing("the tool " + title, view)
        screens.screen("admin-" + card + "-tool", checks)
        screens.clear_below("admin-" + card + "-tool", checks[0][0], "tabMenu")
        cancel = [c for c, _ in checks if c.endswith("/cancelButton")][0]
        channel.click(cancel)
        channel.wait_showing("the tool %s closed" % title, view, showing=False)

    # The administrator's free-line instrument is on My Products with the others, and found by a search.
    kit.show_my_products(channel)
    channel.do("type-in-label", component_id="searchArea/searchField", type_string="bells")
    bells = tile_of(kit, channel, "Kiln Bells")
    kit.wait_until("the search's one tile", lambda: len(kit.grid_cells(channel)) == 1)
    screens.screen("grid-kiln-bells", [(bells + "/actionButton", "INSTALL")])
    # Then the KILN page: its notice alone, whichever products the search found.
    channel.click("tabMenu/1")
    channel.wait_showing("the KILN page", "Kiln")
    screens.screen("kiln-search", [("tabMenu/1", "KILN")])
    screens.nothing_hidden_shown("kiln-search", "Kiln")

    # A search that finds nothing: the grid's empty-list text, centred as the page lays it out.
    kit.show_my_products(channel)
    channel.do("type-in-label", component_id="searchArea/searchField", type_string="zzzz")
    channel.wait_showing("the empty-list text", "MyProducts/emptyLabel")
    screens.screen("grid-empty", [("MyProducts/emptyLabel", "You do not have any products")])
    label = screens.bounds("MyProducts/emptyLabel")
    kit.check(abs(label["x"] + label["width"] / 2 - label["window-width"] / 2) <= 8,
              "the empty-list text is not centred in the window: %r" % label)
