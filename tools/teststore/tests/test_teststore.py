"""The local store's content delivery, log service and demo account, over loopback."""

import concurrent.futures
import hashlib
import http.client
import json
import os
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
STORE = os.path.join(HERE, "..", "teststore.py")


class TestStore(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        port_file = os.path.join(cls.folder.name, "port")
        cls.process = subprocess.Popen([sys.executable, STORE, "--data", os.path.join(cls.folder.name, "data"),
                                        "--demo", "--port-file", port_file], stdout=subprocess.DEVNULL)
        deadline = time.time() + 30
        while not os.path.exists(port_file):
            if cls.process.poll() is not None or time.time() > deadline:
                raise RuntimeError("test store did not start")
            time.sleep(0.01)
        with open(port_file) as f:
            cls.port = int(f.read())
        token = cls.api("login", {"email_address": "demo@example.com", "password": "demo-password"})
        cls.token, cls.person = token["login_token"], token["person_id"]
        cls.payload = cls.api("getLibraryPayload", {"login_token": cls.token, "download_library_map_id": 101})
        cookies = cls.payload["cloudfront_cookies"][0]["cookies"]
        cls.cookie = "; ".join("%s=%s" % item for item in cookies.items())

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(10)
        cls.folder.cleanup()

    @classmethod
    def request(cls, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=30)
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data

    @classmethod
    def api(cls, method, data):
        body = "request=%s&data=%s" % (method, urllib.parse.quote(json.dumps(data)))
        status, _, reply = cls.request("POST", "/api/", body,
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        return json.loads(reply)

    def part(self, file_index=0, position=0):
        return self.payload["library"]["files"][file_index]["parts"][position]

    def test_content_needs_the_signed_cookies(self):
        path = "/" + self.part()["amazon_key"]
        self.assertEqual(self.request("GET", path)[0], 403)
        self.assertEqual(self.request("GET", path, headers={"Cookie": self.cookie.replace("Signature=", "Signature=x")})[0],
                         403)
        status, _, data = self.request("GET", path, headers={"Cookie": self.cookie})
        self.assertEqual(status, 200)
        self.assertEqual(hashlib.md5(data).hexdigest(), self.part()["checksum"])

    def test_cookies_of_one_library_open_no_other(self):
        other = self.api("getLibraryPayload", {"login_token": self.token, "download_library_map_id": 102})
        path = "/" + other["library"]["files"][0]["parts"][0]["amazon_key"]
        self.assertEqual(self.request("GET", path, headers={"Cookie": self.cookie})[0], 403)

    def test_ranges(self):
        path = "/" + self.part()["amazon_key"]
        size = self.part()["bytes"]
        whole = self.request("GET", path, headers={"Cookie": self.cookie})[2]
        cases = [("bytes=100-", 206, whole[100:], "bytes 100-%d/%d" % (size - 1, size)),
                 ("bytes=0-9", 206, whole[:10], "bytes 0-9/%d" % size),
                 ("bytes=-5", 206, whole[-5:], "bytes %d-%d/%d" % (size - 5, size - 1, size)),
                 ("bytes=%d-" % size, 416, b"", "bytes */%d" % size),
                 ("bytes=abc", 416, b"", "bytes */%d" % size)]
        for wanted, status, body, content_range in cases:
            got_status, headers, got = self.request("GET", path, headers={"Cookie": self.cookie, "Range": wanted})
            self.assertEqual((got_status, got, headers.get("Content-Range")), (status, body, content_range), wanted)

    def test_signed_addresses_cannot_be_altered(self):
        reply = self.api("getLibraryFilePartUrl", {"login_token": self.token, "download_library_map_id": 101,
                                                   "part_id": self.part()["part_id"], "content_source": 20})
        url = urllib.parse.urlsplit(reply["url"])
        target = url.path + "?" + url.query
        self.assertEqual(self.request("GET", target)[0], 200)
        other_key = self.part(0, 1)["amazon_key"]
        self.assertEqual(self.request("GET", target.replace(self.part()["amazon_key"], other_key))[0], 403)
        self.assertEqual(self.request("GET", target.replace("expires=", "expires=9"))[0], 403)

    def test_injected_faults_are_used_up_in_order(self):
        key = self.part(0, 2)["amazon_key"]
        path = "/" + key
        whole = self.request("GET", path, headers={"Cookie": self.cookie})[2]
        faults = os.path.join(self.folder.name, "data", "faults.json")
        with open(faults, "w") as f:
            json.dump({key: {"corrupt": 1}}, f)
        try:
            damaged = self.request("GET", path, headers={"Cookie": self.cookie})[2]
            self.assertEqual(len(damaged), len(whole))
            self.assertNotEqual(damaged, whole)
            self.assertEqual(self.request("GET", path, headers={"Cookie": self.cookie})[2], whole)

            other = self.part(0, 3)["amazon_key"]
            with open(faults, "w") as f:
                json.dump({other: {"stall": 0.5, "after_bytes": 10}}, f)
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            connection.request("GET", "/" + other, headers={"Cookie": self.cookie, "Range": "bytes=5-"})
            response = connection.getresponse()
            self.assertEqual(response.status, 206)
            with self.assertRaises(http.client.IncompleteRead) as cut:
                response.read()
            self.assertEqual(len(cut.exception.partial), 10)
            connection.close()
        finally:
            os.remove(faults)

    def test_many_parallel_range_requests(self):
        path = "/" + self.part()["amazon_key"]
        whole = self.request("GET", path, headers={"Cookie": self.cookie})[2]

        def fetch(offset):
            return self.request("GET", path, headers={"Cookie": self.cookie, "Range": "bytes=%d-" % offset})

        offsets = list(range(0, len(whole), len(whole) // 64))
        with concurrent.futures.ThreadPoolExecutor(32) as pool:
            for offset, (status, _, data) in zip(offsets, pool.map(fetch, offsets)):
                self.assertEqual((status, data), (206, whole[offset:]))

    def test_log_service(self):
        status, _, reply = self.request("POST", "/auth/login-tokens/exchange",
                                        "user_id=%d&login_token=%s" % (self.person, self.token),
                                        {"X-Veltrane-Client-Id": "7"})
        self.assertEqual(status, 200)
        access = json.loads(reply)["access_token"]
        headers = {"X-Veltrane-Client-Id": "7", "Authorization": "Bearer " + access}
        self.assertEqual(self.request("GET", "/logs/live/logs-enabled")[0], 401)
        self.assertEqual(self.request("GET", "/logs/live/logs-enabled", headers=headers)[0], 200)
        self.assertEqual(self.request("POST", "/logs/live/logs/qw.zip", b"PK\x05\x06", headers)[0], 200)
        self.assertEqual(self.request("POST", "/logs/live/logs/..", b"x", headers)[0], 400)
        uploaded = os.path.join(self.folder.name, "data", "uploads", str(self.person), "qw.zip")
        with open(uploaded, "rb") as f:
            self.assertEqual(f.read(), b"PK\x05\x06")
        bad = self.request("POST", "/auth/login-tokens/exchange", "user_id=%d&login_token=nope" % self.person,
                           {"X-Veltrane-Client-Id": "7"})
        self.assertEqual(bad[0], 401)


def start_store(data, port_file, *extra, data_set=("--demo",)):
    """The store on the data folder with the demo data set (or another); its process and port once it listens."""
    if os.path.exists(port_file):
        os.remove(port_file)
    process = subprocess.Popen([sys.executable, STORE, "--data", data, "--port-file", port_file, *data_set] + list(extra),
                               stdout=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not os.path.exists(port_file):
        if process.poll() is not None or time.time() > deadline:
            raise RuntimeError("test store did not start")
        time.sleep(0.01)
    with open(port_file) as f:
        return process, int(f.read())


def stop_store(process):
    process.terminate()
    process.wait(10)


class DemoAccount(unittest.TestCase):
    """The demo account over TLS as the application meets it, and what it keeps across a restart."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.data = os.path.join(self.folder.name, "data")
        ca = os.path.join(self.folder.name, "ca")
        subprocess.run(["sh", os.path.join(HERE, "..", "make-test-ca"), ca], check=True, capture_output=True)
        self.tls = ["--tls", os.path.join(ca, "server.pem"), os.path.join(ca, "server.key")]
        self.context = ssl.create_default_context(cafile=os.path.join(ca, "ca.pem"))
        self.start()

    def start(self):
        self.process, self.port = start_store(self.data, os.path.join(self.folder.name, "port"), *self.tls)
        self.addCleanup(lambda process=self.process: process.poll() is not None or stop_store(process))

    def restart(self):
        stop_store(self.process)
        self.start()

    def api(self, method, data):
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=30, context=self.context)
        connection.request("POST", "/api/", "request=%s&data=%s" % (method, urllib.parse.quote(json.dumps(data))),
                           {"Content-Type": "application/x-www-form-urlencoded"})
        reply = json.loads(connection.getresponse().read())
        connection.close()
        return reply

    def login(self):
        return self.api("login", {"email_address": "demo@example.com", "password": "demo-password"})["login_token"]

    def libraries(self, token):
        return {l["download_library_map_id"]: l for l in self.api("getLibraries", {"login_token": token})["libraries"]}

    def test_products_with_names_pictures_descriptions_and_registration_keys(self):
        token = self.login()
        libraries = self.libraries(token)
        groups = {}
        for record in libraries.values():
            groups.setdefault(record["display_group"], []).append(record["title_without_version_number"])
        self.assertNotIn("", groups)
        self.assertGreaterEqual(len(groups), 4)
        self.assertTrue(any(len(titles) >= 3 for titles in groups.values()), groups)
        files = {m: self.api("getLibrary", {"login_token": token, "download_library_map_id": m})["library"]["files"]
                 for m in libraries}
        self.assertTrue(any(f["installation_target"] == 4 for fs in files.values() for f in fs), "no plug-in")
        for map_id, record in libraries.items():
            self.assertIn("<h2>%s</h2>" % record["display_group"], record["html"], map_id)
            self.assertTrue(any(f["orvane_registration_key"] and f["orvane_registration_path"] for f in files[map_id]),
                            "library %d registers nothing" % map_id)
            self.assertTrue(record["orvane_settings_key"], map_id)
            # Pictures come over plain HTTP (a client's image download trusts only the system's certificates).
            for field, size in (("image_url_pack_shot_1x", (232, 232)), ("image_url_pack_shot_2x", (464, 464)),
                                ("image_url_cinemascope_1x", (1024, 300)), ("image_url_cinemascope_2x", (2048, 600))):
                url = urllib.parse.urlsplit(record[field])
                self.assertEqual(url.scheme, "http", record[field])
                connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
                connection.request("GET", url.path)
                response = connection.getresponse()
                image = response.read()
                connection.close()
                self.assertEqual(response.status, 200, record[field])
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", image[16:24]), size, field)
        # The plain listener serves the pictures only.
        url = urllib.parse.urlsplit(libraries[101]["image_url_pack_shot_1x"])
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
        connection.request("POST", "/api/", "request=login&data={}")
        self.assertEqual(connection.getresponse().status, 404)
        connection.close()

    def test_tokens_installs_and_resets_survive_a_restart(self):
        token = self.login()
        self.assertEqual(self.api("finishLibraryInstall", {"login_token": token, "download_library_map_id": 102,
                                                           "install_location": "/music/Dust Strings"})["status"], True)
        self.assertEqual(self.libraries(token)[102]["is_installed"], 1)
        self.restart()
        self.assertEqual(self.login(), token, "a new login token after the restart")
        libraries = self.libraries(token)
        self.assertEqual((libraries[102]["is_installed"], libraries[101]["is_installed"]), (1, 0))

        self.assertTrue(self.api("resetLibrary", {"login_token": token, "download_library_map_id": 102})["status"])
        self.restart()
        self.assertEqual(self.libraries(token)[102]["is_installed"], 0)
        # Three resets at first: two left after this one, one after the next, then none.
        for expected in (True, True, False):
            self.assertEqual(self.api("resetLibrary", {"login_token": token, "download_library_map_id": 102})["status"],
                             expected)
            self.restart()

    def test_an_older_demo_folder_is_written_again_and_an_own_one_kept(self):
        stop_store(self.process)
        old = {"accounts": [], "libraries": [{"title_without_version_number": t} for t in
                                            ("Glass Piano", "Dust Strings", "Kiln Bells")]}
        with open(os.path.join(self.data, "store.json"), "w") as f:
            json.dump(old, f)
        self.start()
        self.assertGreaterEqual(len(self.libraries(self.login())), 6)
        stop_store(self.process)
        own = {"accounts": [{"email": "demo@example.com", "password": "demo-password", "person_id": 9, "owns": []}],
               "libraries": []}
        with open(os.path.join(self.data, "store.json"), "w") as f:
            json.dump(own, f)
        self.start()
        self.assertEqual(self.libraries(self.login()), {})

    def test_an_update_whose_name_has_a_space_is_offered_at_an_address_that_serves_it(self):
        stop_store(self.process)
        content = b"PK\x05\x06" + bytes(18)
        with open(os.path.join(self.data, "Veltrane Audio 9.zip"), "wb") as f:
            f.write(content)
        own = {"accounts": [], "libraries": [],
               "update": {"file": "Veltrane Audio 9.zip", "file_is_compressed": 1, "file_name_in_archive": "App",
                          "release_date_formatted": "1 May", "release_notes": "n", "version_number": "9.0.0"}}
        with open(os.path.join(self.data, "store.json"), "w") as f:
            json.dump(own, f)
        self.start()
        update = self.api("hello", {"app_core_version": "3.4.17"})["required_update"]
        self.assertEqual(update["file_name"], "Veltrane Audio 9.zip")
        url = urllib.parse.urlsplit(update["download_from_url"])
        self.assertEqual(url.path, "/updates/Veltrane%20Audio%209.zip")
        connection = http.client.HTTPSConnection(url.hostname, url.port, timeout=30, context=self.context)
        connection.request("GET", url.path)
        response = connection.getresponse()
        self.assertEqual((response.status, response.read()), (200, content))
        connection.close()


class CollectorAccount(unittest.TestCase):
    """The generated account of many products: names, pictures and content sizes, and when it is written again."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.data = os.path.join(self.folder.name, "data")

    def start(self, *figures):
        process, port = start_store(self.data, os.path.join(self.folder.name, "port"),
                                    data_set=("--collector",) + figures[:2] + ("--collector-large", figures[2]))
        self.addCleanup(lambda: process.poll() is not None or stop_store(process))
        return process, port

    @staticmethod
    def get(port, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("POST" if body else "GET", path, body, {"Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def libraries(self, port):
        data = {"email_address": "collector@example.com", "password": "collector-password"}
        _, reply = self.get(port, "/api/", "request=getLibraries&data=" + urllib.parse.quote(json.dumps(data)))
        return json.loads(reply)["libraries"]

    def test_products_libraries_pictures_and_content(self):
        process, port = self.start("12", "20", "2")
        libraries = self.libraries(port)
        self.assertEqual(len(libraries), 20)
        groups = {}
        for record in libraries:
            groups.setdefault(record["product_id"], set()).add(record["display_group"])
        self.assertEqual(len(groups), 12)
        self.assertTrue(all(len(names) == 1 for names in groups.values()), groups)
        self.assertEqual(len({next(iter(n)) for n in groups.values()}), 12, "two products share a name")
        self.assertEqual(len({r["title_without_version_number"] for r in libraries}), 20, "two libraries share a title")
        large = [r for r in libraries if r["bytes_to_download"] > 1_000_000]
        # The first two products, with their extra libraries.
        self.assertEqual(len({r["product_id"] for r in large}), 2)
        self.assertTrue(all(r["bytes_to_download"] < 100_000 for r in libraries if r not in large))
        url = urllib.parse.urlsplit(libraries[0]["image_url_pack_shot_2x"])
        status, image = self.get(url.port, url.path)
        self.assertEqual((status, image[:8]), (200, b"\x89PNG\r\n\x1a\n"))
        self.assertEqual(struct.unpack(">II", image[16:24]), (464, 464))

        # Started again with the same figures the data set is kept; other figures write a new one.
        store_file = os.path.join(self.data, "store.json")
        written = os.stat(store_file).st_mtime_ns
        stop_store(process)
        process, port = self.start("12", "20", "2")
        self.assertEqual(os.stat(store_file).st_mtime_ns, written)
        stop_store(process)
        _, port = self.start("5", "5", "0")
        self.assertEqual(len(self.libraries(port)), 5)


if __name__ == "__main__":
    unittest.main()
