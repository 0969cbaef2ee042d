#!/usr/bin/env python3
"""A local store for development and tests: the store API, content delivery with ranges and signed cookies,
the auth and log services, and self-update downloads, answered from a data folder.

    python3 teststore.py --data DIR [--port N] [--tls CERT KEY] [--demo] [--port-file FILE]

Prints "serving on URL" once listening (127.0.0.1 only). See README.md for the data folder's layout.
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import os
import random
import re
import secrets
import shutil
import signal
import socket
import ssl
import sys
import threading
import time
import struct
import urllib.parse
import zipfile
import zlib

BLOCK = 1 << 20  # bytes per send when sendfile cannot be used (TLS)
SLOW_BLOCK = 16384  # bytes per send when the content is throttled
SIGNATURE_LIFETIME = 24 * 3600


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(BLOCK), b""):
            digest.update(block)
    return digest.hexdigest()


def b64(data):
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


# ---------------------------------------------------------------------------------------------- demo data

DEMO_VERSION = 2  # raised whenever the demo data set changes, so that an older demo folder is written again


def write_demo(data_dir):
    """A demo account that looks like a customer's: a handful of products with names, pack shots and
    descriptions, one product of several libraries, one library with a plug-in, registration keys. Only small
    generated files; the same bytes every time."""
    rng = random.Random(20)
    content = os.path.join(data_dir, "content")

    def make_folder(name, files):
        for relative, size in files:
            path = os.path.join(content, name, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))

    make_folder("Glass Piano", [("Samples/C3.wav", 900_000), ("Samples/C4.wav", 700_000),
                                ("Instruments/Glass Piano.nki", 20_000)])
    make_folder("Glass Piano Plugin/Glass Piano.vst3", [("Contents/x86_64-linux/Glass Piano.so", 150_000)])
    make_folder("Dust Strings", [("Samples/Long/A2.wav", 1_500_000), ("Samples/Short/A2.wav", 400_000)])
    make_folder("Kiln Bells", [("Samples/Bell.wav", 300_000)])
    for section, size in (("Trumpets", 500_000), ("Horns", 450_000), ("Trombones", 400_000)):
        make_folder("Northern Brass " + section, [("Samples/Sustain.wav", size), ("Samples/Staccato.wav", size // 4),
                                                  ("Instruments/Northern Brass %s.nki" % section, 12_000)])
    make_folder("Copper Mallets", [("Samples/Marimba.wav", 600_000), ("Samples/Vibraphone.wav", 500_000),
                                   ("Instruments/Copper Mallets.nki", 15_000)])
    make_folder("Copper Mallets Presets/Presets", [("Soft Mallets.zpreset", 2_000), ("Hard Mallets.zpreset", 2_000)])
    with open(os.path.join(content, "Notes.txt"), "w") as f:
        f.write("A file delivered as it is, without an archive.\n")

    def library(map_id, library_id, product_id, title, folder, files, **extra):
        record = {"download_library_map_id": map_id, "library_id": library_id, "product_id": product_id,
                  "title_without_version_number": title, "version_number": "1.0.0",
                  "installation_folder": folder, "files": files}
        record.update(extra)
        return record

    def samples(file_id, title, folder, **extra):
        """A content folder delivered as an archive whose Samples folder is registered."""
        return dict({"file_id": file_id, "title": title, "source": "content/" + folder, "archive": True,
                     "orvane_registration_key": "samples", "orvane_registration_path": folder + "/Samples"}, **extra)

    def description(lead, points):
        # The way the store writes them: "<p>" and "<br>" only break lines, they enclose nothing.
        return "<h2>%s</h2>%s<p>%s" % (lead[0], lead[1], "<br>".join("\u2022 " + p for p in points))

    brass_html = description(("Northern Brass", "A brass section recorded in a timber concert hall on the coast: "
                               "trumpets, horns and trombones, each a library of its own."),
                             ["Sustains and staccatos at three dynamics", "Close and hall microphones",
                              "Install the whole section or one library at a time"])
    store = {
        "demo_version": DEMO_VERSION,
        "accounts": [
            {"email": "demo@example.com", "password": "demo-password", "person_id": 501, "admin": False,
             "resets_left": 3, "owns": [101, 102, 104, 105, 106, 107]},
            {"email": "admin@example.com", "password": "admin-password", "person_id": 502, "admin": True,
             "resets_left": 1, "owns": [101, 102, 103]},
        ],
        "libraries": [
            library(101, 11, 1001, "Glass Piano", "Glass Piano", [
                samples(1, "Glass Piano Samples", "Glass Piano", part_size=524288),
                {"file_id": 2, "title": "Glass Piano VST3", "source": "content/Glass Piano Plugin/Glass Piano.vst3",
                 "archive": True, "installation_target": 4},
                {"file_id": 3, "title": "Notes", "source": "content/Notes.txt", "archive": False,
                 "installation_path": "Documentation"},
            ], sampler=20, orvane_settings_key="glass-piano", range_name="Keys", display_group="Glass Piano",
                pack_shot={"top": "#2b4c7e", "bottom": "#0b1320", "accent": "#9ad1f5"},
                html=description(("Glass Piano", "A felt-muted upright recorded through glass, with its own "
                                  "plug-in."), ["Two velocity layers per key", "VST3 plug-in included",
                                                "Notes on the recording in Documentation"])),
            library(102, 12, 1002, "Dust Strings", "Dust Strings", [
                samples(4, "Dust Strings Samples", "Dust Strings", part_size=1048576),
            ], sampler=20, orvane_settings_key="dust-strings", range_name="Strings", display_group="Dust Strings",
                prerequisite_download_library_map_ids=[101],
                pack_shot={"top": "#7a4b2a", "bottom": "#1c120b", "accent": "#f2c48d"},
                html=description(("Dust Strings", "A small string ensemble bowing worn instruments in a dry room."),
                                 ["Long and short articulations", "Needs Glass Piano for its shared impulse responses"])),
            library(103, 13, 1003, "Kiln Bells", "Kiln Bells", [
                {"file_id": 5, "title": "Kiln Bells Samples", "source": "content/Kiln Bells", "archive": True},
            ], is_kiln=True, range_name="Kiln", display_group="Kiln Bells",
                pack_shot={"top": "#8c2f1b", "bottom": "#1f0a05", "accent": "#ffb36b"},
                html=description(("Kiln Bells", "Free with Kiln: hand-cast bells struck with soft mallets."),
                                 ["One velocity layer", "Free for every account"])),
            library(104, 14, 1004, "Northern Brass Trumpets", "Northern Brass Trumpets", [
                samples(6, "Northern Brass Trumpets Samples", "Northern Brass Trumpets"),
            ], sampler=20, orvane_settings_key="northern-brass-trumpets", range_name="Brass",
                display_group="Northern Brass", pack_shot={"top": "#b8860b", "bottom": "#2a1d02", "accent": "#ffe8a3"},
                html=brass_html),
            library(105, 15, 1004, "Northern Brass Horns", "Northern Brass Horns", [
                samples(7, "Northern Brass Horns Samples", "Northern Brass Horns"),
            ], sampler=20, orvane_settings_key="northern-brass-horns", range_name="Brass",
                display_group="Northern Brass", pack_shot={"top": "#b8860b", "bottom": "#2a1d02", "accent": "#ffe8a3"},
                html=brass_html),
            library(106, 16, 1004, "Northern Brass Trombones", "Northern Brass Trombones", [
                samples(8, "Northern Brass Trombones Samples", "Northern Brass Trombones"),
            ], sampler=20, orvane_settings_key="northern-brass-trombones", range_name="Brass",
                display_group="Northern Brass", pack_shot={"top": "#b8860b", "bottom": "#2a1d02", "accent": "#ffe8a3"},
                html=brass_html),
            library(107, 17, 1007, "Copper Mallets", "Copper Mallets", [
                samples(9, "Copper Mallets Samples", "Copper Mallets"),
                {"file_id": 10, "title": "Copper Mallets Presets", "source": "content/Copper Mallets Presets/Presets",
                 "archive": True, "installation_path": "Copper Mallets",
                 "orvane_registration_key": "presets", "orvane_registration_path": "Copper Mallets/Presets"},
            ], sampler=20, orvane_settings_key="copper-mallets", range_name="Percussion",
                display_group="Copper Mallets", pack_shot={"top": "#2e7d6b", "bottom": "#06201a", "accent": "#f0a868"},
                html=description(("Copper Mallets", "Marimba and vibraphone, played with yarn and rubber mallets."),
                                 ["Two instruments, four mallet types", "Presets for the free player"])),
        ],
        "orvane_settings": [{"key": key, "path": "Veltrane/" + name} for key, name in (
            ("glass-piano", "Glass Piano"), ("dust-strings", "Dust Strings"),
            ("northern-brass-trumpets", "Northern Brass Trumpets"), ("northern-brass-horns", "Northern Brass Horns"),
            ("northern-brass-trombones", "Northern Brass Trombones"), ("copper-mallets", "Copper Mallets"))],
        "logs_enabled": True,
    }
    with open(os.path.join(data_dir, "store.json"), "w") as f:
        json.dump(store, f, indent=2)


# ---------------------------------------------------------------------------------------------- a collector

COLLECTOR_EMAIL, COLLECTOR_PASSWORD = "collector@example.com", "collector-password"
COLLECTOR_WORDS = (
    ["Amber", "Ashen", "Bright", "Cinder", "Copper", "Crystal", "Dark", "Deep", "Dusk", "Ember", "Frost", "Gilded",
     "Granite", "Hollow", "Iron", "Ivory", "Jade", "Lunar", "Misty", "Night", "Northern", "Opal", "Pale", "Quiet",
     "Rust", "Silver", "Solar", "Stone", "Velvet", "Wild"],
    ["Bells", "Bowls", "Brass", "Cellos", "Choir", "Drums", "Flutes", "Gongs", "Guitars", "Harps", "Horns", "Keys",
     "Lutes", "Mallets", "Organ", "Pads", "Piano", "Pipes", "Reeds", "Strings", "Synths", "Tablas", "Violas",
     "Voices", "Whistles", "Winds", "Zithers", "Marimba", "Celesta", "Dulcimer"])


def collector_name(index):
    """A display group of letters only (the pack shots' font has no digits), different for every index."""
    first, second = COLLECTOR_WORDS
    name = "%s %s" % (first[index % len(first)], second[(index // len(first)) % len(second)])
    lap = index // (len(first) * len(second))
    while lap:
        name += " " + first[lap % len(first)]
        lap //= len(first)
    return name


def write_collector(data_dir, products, libraries, large_products):
    """One account owning `products` products of `libraries` libraries in all (the first products get the
    extra libraries), each product with its drawn pack shots; the libraries of the first `large_products`
    products carry 2 MB of content, the others 16 KB. Only small generated files; the same bytes every time."""
    rng = random.Random(81)
    content = os.path.join(data_dir, "content", "collector")
    for name, size in (("Small", 16_000), ("Large", 2_000_000)):
        path = os.path.join(content, name, "Samples", "Sample.wav")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(size))
    definitions, owned = [], []
    library_count = max(libraries, products)
    for index in range(library_count):
        product = index % products
        group = collector_name(product)
        map_id, library_id = 10000 + index, 5000 + index
        # A product's further libraries are its extras, textures and so on.
        part = index // products
        suffixes = ("", " Extras", " Textures", " Ensembles", " Solo", " Effects")
        title = group + (suffixes[part] if part < len(suffixes) else " " + collector_name(part))
        shade = rng.randrange(0x20, 0xa0)
        definitions.append({
            "download_library_map_id": map_id, "library_id": library_id, "product_id": 700000 + product,
            "title_without_version_number": title, "installation_folder": title, "version_number": "1.0.0",
            "sampler": 20, "display_group": group, "range_name": COLLECTOR_WORDS[1][product % len(COLLECTOR_WORDS[1])],
            "pack_shot": {"top": "#%02x%02x%02x" % (shade, rng.randrange(0x20, 0xa0), rng.randrange(0x20, 0xa0)),
                          "bottom": "#101418", "accent": "#%02x%02x%02x" % (0xf0, rng.randrange(0x80, 0xf0), 0x60)},
            "files": [{"file_id": 20000 + index, "title": title + " Samples", "archive": True,
                       "source": "content/collector/" + ("Large" if product < large_products else "Small")}],
        })
        owned.append(map_id)
    store = {
        "collector": [products, libraries, large_products],
        "accounts": [{"email": COLLECTOR_EMAIL, "password": COLLECTOR_PASSWORD, "person_id": 801, "admin": False,
                      "resets_left": 3, "owns": owned}],
        "libraries": definitions,
        "logs_enabled": False,
    }
    with open(os.path.join(data_dir, "store.json"), "w") as f:
        json.dump(store, f)


def collector_written(store_file, wanted):
    try:
        with open(store_file, encoding="utf-8") as f:
            return json.load(f).get("collector") == wanted
    except (OSError, ValueError):
        return False


def is_old_demo(store_file):
    """Whether store.json was written by an earlier version of the demo data set (the first one carried no
    version; it is known by its three libraries)."""
    try:
        with open(store_file, encoding="utf-8") as f:
            store = json.load(f)
    except (OSError, ValueError):
        return False
    if "demo_version" in store:
        return store["demo_version"] < DEMO_VERSION
    titles = [l.get("title_without_version_number") for l in store.get("libraries", [])]
    return titles == ["Glass Piano", "Dust Strings", "Kiln Bells"] and "update" not in store


# ---------------------------------------------------------------------------------------------- pack shots

# A 5 by 7 pixel font for the names drawn on the pack shots: each glyph is seven rows of five bits.
GLYPHS = {
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001", "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001", "N": "10001 10001 11001 10101 10011 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101", "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110", "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110", "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010", "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100", "Z": "11111 00001 00010 00100 01000 10000 11111",
    " ": "00000 00000 00000 00000 00000 00000 00000", "-": "00000 00000 00000 11111 00000 00000 00000",
}


def colour_of(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def png_bytes(width, height, rows):
    """A truecolour PNG from `rows` (height rows of width * 3 bytes)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def draw_pack_shot(width, height, name, style):
    """A vertical gradient with an accent band and the product's name in block letters across its middle,
    drawn row by row (no image library: the store uses the standard library only)."""
    top, bottom, accent = (colour_of(style[k]) for k in ("top", "bottom", "accent"))
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        colour = bytes(round(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(bytearray(colour * width))
    band = max(2, height // 60)
    for y in range(int(height * 0.68), int(height * 0.68) + band):
        rows[y][:] = bytes(accent) * width
    lines = [name.upper()]
    longest = max(len(line) for line in lines)
    scale = max(1, min(width * 5 // (6 * 6 * longest), height // 14))
    while len(name) > 10 and scale > 1 and 6 * scale * longest > width * 0.9:
        scale -= 1
    if 6 * scale * len(lines[0]) > width * 0.9 and " " in name:
        words = name.upper().split(" ")
        lines = [" ".join(words[:len(words) // 2 + len(words) % 2]), " ".join(words[len(words) // 2 + len(words) % 2:])]
        longest = max(len(line) for line in lines)
        scale = max(1, min(width * 5 // (6 * 6 * longest), height // 14))
    white = b"\xf4\xf4\xf4"
    block_height = len(lines) * 9 * scale
    first_row = int(height * 0.4) - block_height // 2
    for number, line in enumerate(lines):
        left = (width - (6 * len(line) - 1) * scale) // 2
        for glyph_row in range(7):
            spans = []
            for index, letter in enumerate(line):
                bits = GLYPHS.get(letter, GLYPHS[" "]).split(" ")[glyph_row]
                for column, bit in enumerate(bits):
                    if bit == "1":
                        spans.append(left + (index * 6 + column) * scale)
            for dy in range(scale):
                row = rows[first_row + (number * 9 + glyph_row) * scale + dy]
                for x in spans:
                    row[3 * x:3 * (x + scale)] = white * scale
    return png_bytes(width, height, rows)


# The pack shot in two resolutions and the product page's wide banner in two, by the record's image fields.
IMAGE_SIZES = {"pack-shot-1x": (232, 232), "pack-shot-2x": (464, 464),
               "cinemascope-1x": (1024, 300), "cinemascope-2x": (2048, 600)}


def damaged_picture(data, kind):
    """A picture as a broken transfer or disk leaves it: "truncated" (the first 90 %), "flipped byte" (its
    middle byte changed) or "signature and garbage" (its first 8 bytes, then 600 bytes of a pattern)."""
    if kind == "truncated":
        return data[:len(data) * 9 // 10]
    if kind == "flipped byte":
        middle = len(data) // 2
        return data[:middle] + bytes([data[middle] ^ 0x5A]) + data[middle + 1:]
    if kind == "signature and garbage":
        return data[:8] + bytes((i * 37 + 11) & 0xFF for i in range(600))
    raise ValueError("unknown damage: %s" % kind)


# ---------------------------------------------------------------------------------------------- catalogue

class Catalogue:
    """The libraries of store.json with their generated files and parts (sizes and MD5 digests computed)."""

    def __init__(self, data_dir, store):
        self.data_dir = data_dir
        self.generated = os.path.join(data_dir, "generated")
        self.libraries = {}   # map id -> library record as the store sends it (files with parts)
        self.part_paths = {}  # content key -> local path of the part
        self.parts = {}       # part id -> (map id, part record)
        self.update = None
        stamp = self.stamp(store)
        stamp_file = os.path.join(self.generated, "stamp.json")
        fresh = not (os.path.exists(stamp_file) and open(stamp_file).read() == stamp)
        if fresh:
            shutil.rmtree(self.generated, ignore_errors=True)
            os.makedirs(self.generated)
        next_part = 1
        self.images = {}  # image name -> (local path, width, height, display group, colours)
        self.image_lock = threading.Lock()
        self.image_names = {}  # map id -> {record field: image name}
        for definition in sorted(store.get("libraries", []), key=lambda d: d["download_library_map_id"]):
            record, next_part = self.build_library(definition, next_part, fresh)
            self.libraries[record["download_library_map_id"]] = record
            if definition.get("pack_shot"):
                self.build_images(definition, fresh)
        if store.get("update"):
            self.update = dict(store["update"])
            path = os.path.join(data_dir, self.update.pop("file"))
            self.update.update({"file_name": os.path.basename(path), "file_size": os.path.getsize(path),
                                "file_checksum": md5_of(path), "path": path})
        if fresh:
            with open(stamp_file, "w") as f:
                f.write(stamp)

    def stamp(self, store):
        """What the generated files depend on: the definitions and every source file's size and time."""
        sources = []
        for definition in store.get("libraries", []):
            for item in definition.get("files", []):
                root = os.path.join(self.data_dir, item["source"])
                for folder, _, names in os.walk(root):
                    for name in names:
                        st = os.stat(os.path.join(folder, name))
                        sources.append([os.path.join(folder, name), st.st_size, st.st_mtime_ns])
                if os.path.isfile(root):
                    st = os.stat(root)
                    sources.append([root, st.st_size, st.st_mtime_ns])
        return json.dumps({"libraries": store.get("libraries", []), "sources": sorted(sources)}, sort_keys=True)

    def build_images(self, d, fresh):
        """The pack shots and banners of the library's product (one set per display group), drawn when first
        asked for: a large account's thousands of pictures would otherwise hold up the start."""
        group = d.get("display_group") or d["title_without_version_number"]
        slug = re.sub(r"[^a-z0-9]+", "-", group.lower()).strip("-")
        names = {}
        for kind, (width, height) in IMAGE_SIZES.items():
            name = "%s-%s.png" % (slug, kind)
            self.images[name] = (os.path.join(self.generated, "images", name), width, height, group, d["pack_shot"])
            names["image_url_" + kind.replace("-", "_")] = name
        names["pack_shot_url"] = names["image_url_pack_shot_1x"]
        names["banner_url"] = names["image_url_cinemascope_1x"]
        self.image_names[d["download_library_map_id"]] = names

    def image_path(self, name):
        """The drawn picture's file (drawn now when it is not there yet), or None for an unknown name."""
        spec = self.images.get(name)
        if spec is None:
            return None
        path, width, height, group, style = spec
        with self.image_lock:
            if not os.path.exists(path):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path + ".tmp", "wb") as f:
                    f.write(draw_pack_shot(width, height, group, style))
                os.replace(path + ".tmp", path)
        return path

    def build_library(self, d, next_part, fresh):
        map_id = d["download_library_map_id"]
        files = []
        total = uncompressed_total = largest = 0
        for item in d.get("files", []):
            built, next_part = self.build_file(map_id, item, next_part, fresh)
            files.append(built)
            size = sum(p["bytes"] for p in built["parts"])
            total += size
            uncompressed_total += built["bytes_uncompressed"]
            largest = max(largest, size)
        record = {
            "product_id": d["product_id"], "release_date": d.get("release_date", 1700000000),
            "is_kiln": 1 if d.get("is_kiln") else 0, "download_library_map_id": map_id,
            "internal_version_number": d.get("internal_version_number", 1), "order_id": d.get("order_id", 9000 + map_id),
            "order_item_id": d.get("order_item_id", 19000 + map_id), "library_id": d["library_id"],
            "library_version_id": d.get("library_version_id", 100 * d["library_id"] + 1),
            "is_installed": 1 if d.get("is_installed") else 0, "is_resettable": 0 if d.get("is_resettable") is False else 1,
            "installation_folder": d["installation_folder"],
            "sampler": d.get("sampler", 0), "orvane_settings_key": d.get("orvane_settings_key", ""),
            "orvane_plugin_id": str(d["orvane_plugin_id"]) if "orvane_plugin_id" in d else None, "display_group": d.get("display_group", ""),
            "title_without_version_number": d["title_without_version_number"],
            "range_name": d.get("range_name", ""), "version_number": d.get("version_number", "1.0.0"),
            "pack_shot_url": "", "banner_url": "", "html": d.get("html", ""), "delivery_media": 0,
            "bytes_uncompressed": uncompressed_total, "bytes_to_download": total,
            "bytes_required_on_disk": uncompressed_total + largest, "size_fallback": total,
            "bytes_largest_file": largest,
            "image_url_pack_shot_1x": "", "image_url_pack_shot_2x": "",
            "image_url_cinemascope_1x": "", "image_url_cinemascope_2x": "",
            "prerequisite_download_library_map_ids": d.get("prerequisite_download_library_map_ids", []),
            "files": files,
        }
        return record, next_part

    def build_file(self, map_id, item, next_part, fresh):
        file_id = item["file_id"]
        source = os.path.join(self.data_dir, item["source"])
        folder = os.path.join(self.generated, str(map_id), str(file_id))
        # A prebuilt archive is delivered as it is, as an archive (tests use it for hostile archives).
        prebuilt = item.get("prebuilt", False)
        archive = prebuilt or item.get("archive", os.path.isdir(source))
        filename = item.get("filename") or (os.path.basename(source) + (".zip" if archive and not prebuilt else ""))
        whole = os.path.join(folder, filename)
        if fresh:
            os.makedirs(folder, exist_ok=True)
            if archive and not prebuilt:
                self.make_zip(source, whole)
            else:
                shutil.copyfile(source, whole)
        if archive:
            with zipfile.ZipFile(whole) as z:
                uncompressed = sum(info.file_size for info in z.infolist())
        else:
            uncompressed = os.path.getsize(whole)

        part_size = item.get("part_size", 262144)
        size = os.path.getsize(whole)
        parts = []
        with open(whole, "rb") as f:
            for position in range(max(1, -(-size // part_size))):
                data = f.read(part_size)
                key = "content/%d/%d/%d.part" % (map_id, file_id, position)
                path = os.path.join(folder, "%d.part" % position)
                if fresh:
                    with open(path, "wb") as out:
                        out.write(data)
                part = {"part_id": next_part, "amazon_key": key, "checksum": hashlib.md5(data).hexdigest(),
                        "part_position": position, "bytes": len(data),
                        "temporary_filename": "%s.%d.part" % (filename, position)}
                self.part_paths[key] = path
                self.parts[next_part] = (map_id, part)
                parts.append(part)
                next_part += 1
        record = {
            "title": item.get("title", filename), "version_number": item.get("version_number", "1.0.0"),
            "file_id": file_id, "filename": filename, "temporary_filename": filename + ".part",
            "cloudfront_hostname": "", "amazon_bucket": "test-bucket", "is_compressed": 1 if archive else 0,
            "bytes_uncompressed": uncompressed, "operating_system_target": item.get("operating_system_target", 0),
            "installation_target": item.get("installation_target", 0),
            "installation_path": item.get("installation_path", ""),
            "installation_order": item.get("installation_order", file_id),
            "orvane_registration_key": item.get("orvane_registration_key", ""),
            "orvane_registration_path": item.get("orvane_registration_path", ""),
            "checksum": md5_of(whole), "parts": parts,
        }
        return record, next_part

    @staticmethod
    def make_zip(source, target):
        """A zip archive whose one top-level folder is the source folder's name."""
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
            for folder, dirs, names in os.walk(source):
                dirs.sort()
                relative = os.path.relpath(folder, os.path.dirname(os.path.normpath(source)))
                z.write(folder, relative + "/")
                for name in sorted(names):
                    z.write(os.path.join(folder, name), os.path.join(relative, name))


# ---------------------------------------------------------------------------------------------- the store

class Store:
    """Accounts and their state, guarded by one lock; every request is appended to requests.jsonl."""

    def __init__(self, data_dir, scheme):
        self.data_dir = data_dir
        self.scheme = scheme
        with open(os.path.join(data_dir, "store.json"), encoding="utf-8") as f:
            self.config = json.load(f)
        self.catalogue = Catalogue(data_dir, self.config)
        self.lock = threading.Lock()
        self.secret = secrets.token_bytes(32)
        self.image_base = ""  # where the images are served, once known
        self.accounts = self.config.get("accounts", [])
        # What an account's use changed is kept in the data folder, so that a restarted store still knows it:
        # login tokens (remember-me), resets left, Kiln libraries granted, and libraries installed or reset.
        self.state_file = os.path.join(data_dir, "state.json")
        try:
            with open(self.state_file, encoding="utf-8") as f:
                kept = json.load(f).get("accounts", {})
        except (OSError, ValueError):
            kept = {}
        for account in self.accounts:
            mine = kept.get(str(account["person_id"]), {})
            account.setdefault("token", mine.get("token") or "token-" + secrets.token_hex(16))
            account.setdefault("owns", [])
            account.setdefault("resets_left", 0)
            if "resets_left" in mine:
                account["resets_left"] = mine["resets_left"]
            account["granted"] = [m for m in mine.get("granted", []) if m not in account["owns"]]
            account["owns"] = account["owns"] + account["granted"]
            # map id (as text) -> the install location reported, or None once the library was reset
            account["installed"] = dict(mine.get("installed", {}))
            account["access_token"] = None
        self.save_state()
        self.state = {}  # (person id, map id) -> {"download": ..., "percentage": ..., ...}
        self.record_file = open(os.path.join(data_dir, "requests.jsonl"), "a", encoding="utf-8")
        self.sequence = 0
        self.stages = 0
        self.update_url = None
        self.faults_used = {}  # content key -> deliveries that had their fault injected
        os.makedirs(os.path.join(data_dir, "uploads"), exist_ok=True)

    def save_state(self):
        """Writes what the accounts' use changed (the caller holds the lock, or no other thread runs yet)."""
        kept = {str(a["person_id"]): {"token": a["token"], "resets_left": a["resets_left"], "granted": a["granted"],
                                      "installed": a["installed"]} for a in self.accounts}
        with open(self.state_file + ".tmp", "w", encoding="utf-8") as f:
            json.dump({"accounts": kept}, f, indent=2, sort_keys=True)
        os.replace(self.state_file + ".tmp", self.state_file)

    # -- the record of requests

    def record(self, entry):
        with self.lock:
            self.sequence += 1
            entry = dict(entry, seq=self.sequence, time=time.time())
            self.record_file.write(json.dumps(entry, sort_keys=True) + "\n")
            self.record_file.flush()

    # -- injected faults

    def take_fault(self, key):
        """The fault to inject into this delivery of `key`, if faults.json names one with uses left.

        faults.json maps a content key to {"corrupt": N} (the next N deliveries have one byte changed) or
        {"stall": SECONDS, "after_bytes": B, "times": N} (the next N deliveries stop after B bytes for
        SECONDS, then the connection is closed), and a picture's key ("images/<name>") to {"damage": KIND,
        "times": N} (see damaged_picture) or {"serve": FILE, "times": N} (the bytes of that file instead). It is
        read at every delivery, so a test can change it."""
        path = os.path.join(self.data_dir, "faults.json")
        try:
            with open(path, encoding="utf-8") as f:
                faults = json.load(f)
        except (OSError, ValueError):
            return None
        fault = faults.get(key)
        if not isinstance(fault, dict):
            return None
        with self.lock:
            used = self.faults_used.get(key, 0)
            limit = fault.get("corrupt", fault.get("times", 1) if {"stall", "damage", "serve"} & fault.keys() else 0)
            if used >= limit:
                return None
            self.faults_used[key] = used + 1
        return fault

    # -- signing

    def sign(self, text):
        return b64(hmac.new(self.secret, text.encode("utf-8"), hashlib.sha256).digest())

    def cookies_for(self, map_id):
        policy = b64(json.dumps({"map": map_id, "expires": int(time.time()) + SIGNATURE_LIFETIME}).encode())
        return {"CloudFront-Policy": policy, "CloudFront-Signature": self.sign(policy),
                "CloudFront-Key-Pair-Id": "TESTSTOREKEY"}

    def cookie_allows(self, cookie_header, map_id):
        cookies = {}
        for piece in (cookie_header or "").split(";"):
            name, _, value = piece.strip().partition("=")
            cookies[name] = value
        policy = cookies.get("CloudFront-Policy", "")
        if not policy or not hmac.compare_digest(self.sign(policy), cookies.get("CloudFront-Signature", "")):
            return False
        try:
            claims = json.loads(base64.urlsafe_b64decode(policy + "=" * (-len(policy) % 4)))
        except ValueError:
            return False
        return claims.get("map") == map_id and claims.get("expires", 0) > time.time()

    def signed_path(self, key, source):
        expires = int(time.time()) + SIGNATURE_LIFETIME
        query = "expires=%d&source=%d" % (expires, source)
        return "/parts/%s?%s&signature=%s" % (key, query, self.sign(key + "?" + query))

    def signed_path_allows(self, key, query):
        params = urllib.parse.parse_qs(query)
        signature = params.get("signature", [""])[0]
        unsigned = re.sub(r"&signature=[^&]*", "", query)
        try:
            expires = int(params.get("expires", ["0"])[0])
        except ValueError:
            return False
        return hmac.compare_digest(self.sign(key + "?" + unsigned), signature) and expires > time.time()

    # -- accounts

    def authenticate(self, data):
        token = data.get("login_token") or ""
        email = data.get("email_address") or ""
        password = data.get("password") or ""
        for account in self.accounts:
            if token and hmac.compare_digest(token, account["token"]):
                return account
            if email and password and email.lower() == account["email"].lower() \
                    and hmac.compare_digest(password, account["password"]):
                return account
        return None

    def library_json(self, map_id, with_files, account=None):
        record = json.loads(json.dumps(self.catalogue.libraries[map_id]))
        if not with_files:
            record["files"] = []
        if account is not None and str(map_id) in account["installed"]:
            record["is_installed"] = 1 if account["installed"][str(map_id)] is not None else 0
        for field, name in self.catalogue.image_names.get(map_id, {}).items():
            record[field] = "%s/images/%s" % (self.image_base, name) if self.image_base else ""
        return record

    def owned(self, account, data):
        map_id = data.get("download_library_map_id")
        if map_id not in account["owns"] or map_id not in self.catalogue.libraries:
            return None
        return map_id

    # -- the store API

    def api(self, method, data, base_url, host):
        handler = getattr(self, "api_" + method, None)
        if handler is None:
            return {"status": False, "error_message": "Unknown request " + method}
        if method == "hello":
            return handler(data)
        account = self.authenticate(data)
        if account is None:
            return {"status": False, "error_message": "Invalid email address, password or login token"}
        if method.startswith("admin") and not account["admin"]:
            return {"status": False, "error_message": "Not an administrator"}
        return handler(data, account, base_url=base_url, host=host)

    def api_hello(self, data):
        reply = {"status": True}
        update = self.catalogue.update
        if update and not data.get("skip_updates") and \
                version_key(data.get("app_core_version", "")) < version_key(update["version_number"]):
            reply["required_update"] = {k: v for k, v in update.items() if k != "path"}
            reply["required_update"]["download_from_url"] = self.update_url
        return reply

    def api_login(self, data, account, **_):
        return {"status": True, "login_token": account["token"], "person_id": account["person_id"]}

    def api_getPrivileges(self, data, account, **_):
        return {"status": True, "is_admin": bool(account["admin"])}

    def api_getLibraries(self, data, account, **_):
        return {"status": True, "libraries": [self.library_json(m, False, account) for m in account["owns"]
                                              if m in self.catalogue.libraries]}

    def api_getLibrary(self, data, account, **_):
        map_id = self.owned(account, data)
        if map_id is None:
            return {"status": False, "error_message": "Library not found"}
        return {"status": True, "library": self.library_json(map_id, True, account)}

    def api_getLibraryPayload(self, data, account, host, **_):
        map_id = self.owned(account, data)
        if map_id is None:
            return {"status": False, "error_message": "Library not found"}
        library = self.library_json(map_id, True, account)
        for f in library["files"]:
            f["cloudfront_hostname"] = host
        hostname = host.rsplit(":", 1)[0]
        cookies = self.cookies_for(map_id)
        return {"status": True, "library": library,
                "cloudfront_cookies": [{"hostname": name, "cookies": cookies}
                                       for name in sorted({hostname, "127.0.0.1", "localhost"})]}

    def part_of(self, account, part_id, map_id=None):
        entry = self.catalogue.parts.get(part_id)
        if entry is None or (map_id is not None and entry[0] != map_id):
            return None
        if not account["admin"] and entry[0] not in account["owns"]:
            return None
        return entry[1]

    def api_getLibraryFilePartUrl(self, data, account, base_url, **_):
        map_id = self.owned(account, data)
        part = self.part_of(account, data.get("part_id"), map_id) if map_id is not None else None
        if part is None:
            return {"status": False, "error_message": "Part not found"}
        source = data.get("content_source", 10)
        return {"status": True, "url": base_url + self.signed_path(part["amazon_key"], source)}

    def api_adminGetLibraryFilePartUrl(self, data, account, base_url, **_):
        part = self.part_of(account, data.get("part_id"))
        if part is None:
            return {"status": False, "error_message": "Part not found"}
        return {"status": True, "checksum": part["checksum"], "size": part["bytes"],
                "url": base_url + self.signed_path(part["amazon_key"], 20)}

    def api_getOrvaneSettings(self, data, account, **_):
        map_id = self.owned(account, data)
        if map_id is None:
            return {"status": False, "error_message": "Library not found"}
        key = self.catalogue.libraries[map_id]["orvane_settings_key"]
        return {"status": True, "settings": [s for s in self.config.get("orvane_settings", []) if s["key"] == key]}

    def api_resetLibrary(self, data, account, **_):
        map_id = self.owned(account, data)
        if map_id is None:
            return {"status": False, "error_message": "Library not found"}
        with self.lock:
            if account["resets_left"] <= 0:
                return {"status": False, "error_message": "No resets left"}
            account["resets_left"] -= 1
            self.state.pop((account["person_id"], map_id), None)
            account["installed"][str(map_id)] = None
            self.save_state()
        return self.api_getLibraries(data, account)

    def api_requestKilnLibrary(self, data, account, **_):
        for map_id, library in self.catalogue.libraries.items():
            if library["product_id"] == data.get("product_id") and library["is_kiln"]:
                with self.lock:
                    if map_id not in account["owns"]:
                        account["owns"].append(map_id)
                        account["granted"].append(map_id)
                        self.save_state()
                return {"status": True, "download_map_id": map_id}
        return {"status": False, "error_message": "Not a Kiln product"}

    def report(self, data, account, **changes):
        map_id = self.owned(account, data)
        if map_id is None:
            return {"status": False, "error_message": "Library not found"}
        with self.lock:
            self.state.setdefault((account["person_id"], map_id), {}).update(changes)
        return {"status": True}

    def api_startLibraryDownload(self, data, account, **_):
        return self.report(data, account, download="started", full=data.get("is_full_download"))

    def api_pauseLibraryDownload(self, data, account, **_):
        return self.report(data, account, download="paused")

    def api_resumeLibraryDownload(self, data, account, **_):
        return self.report(data, account, download="resumed")

    def api_updateLibraryDownloadPercentage(self, data, account, **_):
        return self.report(data, account, percentage=data.get("percentage"))

    def api_startLibraryInstall(self, data, account, **_):
        return self.report(data, account, install="started")

    def api_finishLibraryInstall(self, data, account, **_):
        reply = self.report(data, account, install="finished", location=data.get("install_location"))
        if reply["status"]:
            with self.lock:
                account["installed"][str(data["download_library_map_id"])] = data.get("install_location") or ""
                self.save_state()
        return reply

    def api_adminGetLibrary(self, data, account, **_):
        for library in self.catalogue.libraries.values():
            if library["library_id"] == data.get("library_id"):
                return {"status": True, "library": {
                    "next_internal_version_number": library["internal_version_number"] + 1,
                    "title": library["title_without_version_number"], "sampler": library["sampler"]}}
        return {"status": False, "error_message": "Library not found"}

    def api_adminStageManifest(self, data, account, **_):
        library = next((l for l in self.catalogue.libraries.values() if l["library_id"] == data.get("library_id")),
                       None)
        if library is None:
            return {"status": False, "error_message": "Library not found"}
        current = {f["filename"]: f for f in library["files"]}
        staged = {f["path"]: f for f in (data.get("files") or [])}
        entry = lambda path, f: {"path": path, "size": f.get("size_compressed", f.get("bytes", 0)),
                                 "checksum": f["checksum"]}
        diff = {"added": [entry(p, f) for p, f in staged.items() if p not in current],
                "edited": [entry(p, f) for p, f in staged.items()
                           if p in current and current[p]["checksum"] != f["checksum"]],
                "deleted": [] if data.get("ignore_deleted") else
                [entry(p, {"bytes": sum(x["bytes"] for x in f["parts"]), "checksum": f["checksum"]})
                 for p, f in current.items() if p not in staged]}
        with self.lock:
            self.stages += 1
            stage_id = self.stages
        return {"status": True, "diff": diff, "stage_id": stage_id,
                "library_version_id": library["library_version_id"] + 1,
                "s3_location": "test-bucket/staging/%d/%s" % (library["library_id"], data.get("version_number"))}


def version_key(text):
    return tuple(int(p) if p.isdigit() else 0 for p in re.split(r"[.\-]", text or "0"))


# ---------------------------------------------------------------------------------------------- HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120  # an idle keep-alive connection is closed after this many seconds
    server_version = "VeltraneTestStore/1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(self.timeout)
            self.request.do_handshake()
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError, socket.timeout, OSError):
            pass  # a client that went away or refused our certificate

    def log_message(self, format, *args):
        pass  # the request record replaces the access log

    @property
    def store(self):
        return self.server.store

    def base_url(self):
        return "%s://%s" % (self.store.scheme, self.host())

    def host(self):
        return self.headers.get("Host") or "127.0.0.1:%d" % self.server.server_address[1]

    def recorded(self, **extra):
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("cookie", "authorization")}
        entry = {"verb": self.command, "path": self.path, "version": self.request_version, "headers": headers,
                 "has_cookie": "Cookie" in self.headers, "has_authorization": "Authorization" in self.headers}
        entry.update(extra)
        self.store.record(entry)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    # -- routes

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        raw = self.body()
        if self.server.images_only:
            self.recorded(status=404)
            return self.reply(404, {"error": "not found"})
        if path == "/api/":
            return self.post_api(raw)
        if path.endswith("/login-tokens/exchange"):
            return self.post_exchange(raw)
        match = re.fullmatch(r".*/logs/([^/]+)", path)
        if match:
            return self.post_log_upload(match.group(1), raw)
        self.recorded(status=404)
        self.reply(404, {"error": "not found"})

    def do_GET(self):
        split = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(split.path)
        if path.startswith("/images/"):
            image = self.store.catalogue.image_path(path[len("/images/"):])
            fault = self.store.take_fault(path[1:]) if image else None
            self.recorded(kind="image", status=200 if image else 404, **({"fault": fault} if fault else {}))
            if image is None:
                return self.reply(404, {"error": "not found"})
            if fault and "serve" in fault:
                with open(fault["serve"], "rb") as f:
                    return self.reply(200, f.read(), "image/png")
            if fault:
                with open(image, "rb") as f:
                    return self.reply(200, damaged_picture(f.read(), fault["damage"]), "image/png")
            return self.send_file(image, content_type="image/png")
        if self.server.images_only:
            self.recorded(status=404)
            return self.reply(404, {"error": "not found"})
        if path.startswith("/content/"):
            return self.get_content_by_cookie(path[1:])
        if path.startswith("/parts/"):
            return self.get_content_by_signature(path[len("/parts/"):], split.query)
        if path.endswith("/logs-enabled"):
            return self.get_logs_enabled()
        update = self.store.catalogue.update
        if update and path == "/updates/" + update["file_name"]:
            self.recorded(kind="update")
            return self.send_file(update["path"])
        self.recorded(status=404)
        self.reply(404, {"error": "not found"})

    do_HEAD = do_GET

    def post_api(self, raw):
        form = urllib.parse.parse_qs(raw.decode("latin-1"), keep_blank_values=True, encoding="utf-8")
        method = form.get("request", [""])[0]
        try:
            data = json.loads(form.get("data", ["{}"])[0])
        except ValueError:
            data = None
        self.recorded(kind="api", method=method, data=data, body=raw.decode("latin-1"))
        # A slow store, for clients that must not wait on their user interface's thread.
        time.sleep(self.store.config.get("api_delays_ms", {}).get(method, 0) / 1000.0)
        if not isinstance(data, dict):
            return self.reply(200, {"status": False, "error_message": "Invalid data"})
        self.reply(200, self.store.api(method, data, self.base_url(), self.host()))

    def post_exchange(self, raw):
        form = urllib.parse.parse_qs(raw.decode("latin-1"), keep_blank_values=True)
        self.recorded(kind="auth", client_id=self.headers.get("X-Veltrane-Client-Id"))
        person = form.get("user_id", [""])[0]
        token = form.get("login_token", [""])[0]
        if not self.headers.get("X-Veltrane-Client-Id"):
            return self.reply(400, {"error": "missing client id"})
        for account in self.store.accounts:
            if str(account["person_id"]) == person and token and hmac.compare_digest(token, account["token"]):
                with self.store.lock:
                    account["access_token"] = "access-" + secrets.token_hex(16)
                return self.reply(200, {"access_token": account["access_token"]})
        self.reply(401, {"error": "invalid token"})

    def bearer_account(self):
        value = self.headers.get("Authorization", "")
        if not value.startswith("Bearer ") or not self.headers.get("X-Veltrane-Client-Id"):
            return None
        token = value[len("Bearer "):]
        return next((a for a in self.store.accounts
                     if a["access_token"] and hmac.compare_digest(a["access_token"], token)), None)

    def get_logs_enabled(self):
        self.recorded(kind="logs-enabled")
        if self.bearer_account() is None:
            return self.reply(401, {"error": "unauthorised"})
        self.reply(200 if self.store.config.get("logs_enabled", True) else 204, b"")

    def post_log_upload(self, name, raw):
        self.recorded(kind="log-upload", name=name, bytes=len(raw))
        account = self.bearer_account()
        if account is None:
            return self.reply(401, {"error": "unauthorised"})
        if not re.fullmatch(r"[A-Za-z0-9._-]+", name) or name.startswith("."):
            return self.reply(400, {"error": "bad name"})
        folder = os.path.join(self.store.data_dir, "uploads", str(account["person_id"]))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(raw)
        self.reply(200, {"status": "ok"})

    def get_content_by_cookie(self, key):
        match = re.fullmatch(r"content/(\d+)/\d+/\d+\.part", key)
        allowed = match is not None and self.store.cookie_allows(self.headers.get("Cookie"), int(match.group(1)))
        fault = self.store.take_fault(key) if allowed else None
        self.recorded(kind="content", allowed=allowed, range=self.headers.get("Range"),
                      fault=("corrupt" if "corrupt" in fault else "stall") if fault else None)
        if not allowed:
            return self.reply(403, b"<Error>AccessDenied</Error>", "text/xml")
        self.send_part(key, fault)

    def get_content_by_signature(self, key, query):
        allowed = self.store.signed_path_allows(key, query)
        self.recorded(kind="part", allowed=allowed, range=self.headers.get("Range"))
        if not allowed:
            return self.reply(403, b"<Error>AccessDenied</Error>", "text/xml")
        self.send_part(key)

    def send_part(self, key, fault=None):
        path = self.store.catalogue.part_paths.get(key)
        if path is None:
            return self.reply(404, b"<Error>NoSuchKey</Error>", "text/xml")
        self.send_file(path, fault)

    def send_file(self, path, fault=None, content_type="application/octet-stream"):
        size = os.path.getsize(path)
        start, end = 0, size - 1
        status = 200
        wanted = self.headers.get("Range")
        if wanted:
            match = re.fullmatch(r"bytes=(\d*)-(\d*)", wanted.strip())
            if not match or (match.group(1) == "" and match.group(2) == ""):
                return self.reply(416, b"", "text/plain", [("Content-Range", "bytes */%d" % size)])
            if match.group(1) == "":
                start = max(0, size - int(match.group(2)))
            else:
                start = int(match.group(1))
                if match.group(2) != "":
                    end = min(end, int(match.group(2)))
            if start >= size or start > end:
                return self.reply(416, b"", "text/plain", [("Content-Range", "bytes */%d" % size)])
            status = 206
        count = end - start + 1
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(count))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.flush()
        if fault:
            return self.send_with_fault(path, start, count, fault)
        rate = self.store.config.get("content_bytes_per_second")
        with open(path, "rb") as f:
            if rate:
                # A slow network, so that a test can interrupt a transfer in its middle.
                f.seek(start)
                while count > 0:
                    block = f.read(min(SLOW_BLOCK, count))
                    if not block:
                        break
                    self.connection.sendall(block)
                    count -= len(block)
                    time.sleep(len(block) / rate)
            elif isinstance(self.connection, ssl.SSLSocket):
                f.seek(start)
                while count > 0:
                    block = f.read(min(BLOCK, count))
                    if not block:
                        break
                    self.connection.sendall(block)
                    count -= len(block)
            else:
                # The socket has a time-out, so it is non-blocking underneath: socket.sendfile waits for
                # room where a bare os.sendfile would stop with EAGAIN and cut the body short.
                self.connection.sendfile(f, start, count)

    def send_with_fault(self, path, start, count, fault):
        with open(path, "rb") as f:
            f.seek(start)
            body = bytearray(f.read(count))
        if "corrupt" in fault:
            if body:
                body[len(body) // 2] ^= 0xFF
            self.connection.sendall(bytes(body))
            return
        # A stalled network: some bytes, then nothing until the client gives up or the time is over.
        self.connection.sendall(bytes(body[:fault.get("after_bytes", 0)]))
        deadline = time.time() + fault["stall"]
        while time.time() < deadline:
            time.sleep(0.05)
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, port, tls_context, images_only=False):
        self.tls_context = tls_context
        self.images_only = images_only
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        conn, address = super().get_request()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls_context is not None:
            # The handshake runs in the handler's thread, so a stuck client never blocks the others.
            conn = self.tls_context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        return conn, address


def main():
    parser = argparse.ArgumentParser(description="local store for development and tests")
    parser.add_argument("--data", required=True, help="data folder (see README.md)")
    parser.add_argument("--port", type=int, default=0, help="0: an ephemeral port")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--demo", action="store_true", help="write the demo data set when DIR has no store.json")
    parser.add_argument("--port-file", help="write the bound port here once listening")
    parser.add_argument("--collector", nargs=2, type=int, metavar=("PRODUCTS", "LIBRARIES"),
                        help="write a collector's account of that many products and libraries (see README.md)")
    parser.add_argument("--collector-large", type=int, default=50, metavar="N",
                        help="with --collector: the first N products carry 2 MB of content (default 50)")
    args = parser.parse_args()
    if args.demo and args.collector:
        parser.error("--demo and --collector each write their own data set")

    os.makedirs(args.data, exist_ok=True)
    store_file = os.path.join(args.data, "store.json")
    if args.demo and (not os.path.exists(store_file) or is_old_demo(store_file)):
        # What the accounts did with an older data set does not fit the new one.
        if os.path.exists(os.path.join(args.data, "state.json")):
            os.remove(os.path.join(args.data, "state.json"))
        write_demo(args.data)
    if args.collector:
        wanted = [args.collector[0], args.collector[1], args.collector_large]
        if args.collector[0] < 1 or args.collector[1] < args.collector[0]:
            parser.error("--collector needs at least one product and no fewer libraries than products")
        if not collector_written(store_file, wanted):
            if os.path.exists(os.path.join(args.data, "state.json")):
                os.remove(os.path.join(args.data, "state.json"))
            write_collector(args.data, *wanted)
    if not os.path.exists(os.path.join(args.data, "store.json")):
        parser.error("%s has no store.json (use --demo for the demo data set)" % args.data)

    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])

    server = Server(args.port, context)
    port = server.server_address[1]
    scheme = "https" if context else "http"
    server.store = Store(args.data, scheme)
    # Images are fetched the way a client fetches any picture of the web, which trusts only the system's
    # certificates, not the throw-away CA of --tls: under TLS they come from a second, plain listener that
    # serves nothing else.
    image_server = server
    if context is not None:
        image_server = Server(0, None, images_only=True)
        image_server.store = server.store
        threading.Thread(target=image_server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    server.store.image_base = "http://127.0.0.1:%d" % image_server.server_address[1]
    if server.store.catalogue.update:
        # The file's name may hold spaces and other characters an address cannot carry as they are.
        server.store.update_url = "%s://127.0.0.1:%d/updates/%s" % (
            scheme, port, urllib.parse.quote(server.store.catalogue.update["file_name"]))

    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print("serving on %s://127.0.0.1:%d" % (scheme, port), flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
