"""The local store's content delivery and log service, over loopback, against the demo data set."""

import concurrent.futures
import hashlib
import http.client
import json
import os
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


if __name__ == "__main__":
    unittest.main()
