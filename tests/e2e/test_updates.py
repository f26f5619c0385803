"""Updates from a release manifest on a local HTTPS server: the toast for a
new release, the refusals, and an install that restarts into the new build.

The test makes its own certificate authority, server certificate and minisign
key pair; the program (a build that reads its updater settings from a file
beside its executable) trusts only that authority and that key."""
import hashlib
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import DisplayTestCase, PageActions, Program, wait_until

RELEASE_BIN = os.environ.get("PELBO_RELEASE_BIN", os.path.join(os.path.dirname(__file__),
                                                               "../../build/tests/pelbo_release_current"))
NEXT_BIN = os.environ.get("PELBO_NEXT_RELEASE_BIN", os.path.join(os.path.dirname(__file__),
                                                                  "../../build/tests/pelbo_release_next"))
SIGN_TOOL = os.environ.get("PELBO_MINISIGN_TOOL", os.path.join(os.path.dirname(__file__),
                                                               "../../build/tests/minisign_tool"))
NEXT_VERSION = "9.9.9"
INSTALL_FAILED = "설치하지 못했습니다. 잠시 뒤 다시 시도해 주세요."
CHECK_FAILED = "확인하지 못했습니다. 인터넷 연결을 확인해 주세요."


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_authority(folder):
    """A certificate authority and a certificate for 127.0.0.1 signed by it."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Pelbo Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=folder)
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)


class Routes:
    """What the servers answer, changed by the tests as they go: path ->
    (status, headers, body)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.table = {}

    def set(self, path, body=b"", status=200, headers=None):
        with self.lock:
            self.table[path] = (status, headers or {}, body)

    def get(self, path):
        with self.lock:
            return self.table.get(path, (404, {}, b"not here"))


def serve(routes, tls_context=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            status, headers, body = routes.get(self.path)
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if tls_context:
        server.socket = tls_context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Updates(DisplayTestCase, PageActions):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="pelbo-update-")
        make_authority(cls.work)
        for name in ("key", "other-key"):
            os.makedirs(os.path.join(cls.work, name))
            subprocess.run([SIGN_TOOL, "keygen", os.path.join(cls.work, name)], check=True, timeout=30)
        with open(os.path.join(cls.work, "key", "public.b64")) as f:
            public_key = f.read()

        cls.routes = Routes()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cls.work, "server.pem"), os.path.join(cls.work, "server.key"))
        cls.https = serve(cls.routes, context)
        cls.http = serve(cls.routes)
        cls.https_base = f"https://127.0.0.1:{cls.https.server_address[1]}"
        cls.http_base = f"http://127.0.0.1:{cls.http.server_address[1]}"
        with open(NEXT_BIN, "rb") as f:
            cls.package = f.read()
        cls.routes.set("/pelbo", cls.package)

        # The installed copy: a folder the user owns, with the settings beside it.
        cls.app_dir = os.path.join(cls.work, "app")
        os.makedirs(cls.app_dir)
        cls.exe = os.path.join(cls.app_dir, "pelbo")
        shutil.copy(RELEASE_BIN, cls.exe)
        os.chmod(cls.exe, 0o755)
        cls.original = file_hash(cls.exe)
        with open(os.path.join(cls.app_dir, "update-settings.json"), "w") as f:
            json.dump({"endpoint": cls.https_base + "/latest.json", "pubkey": public_key,
                       "roots": os.path.join(cls.work, "ca.pem")}, f)

        cls.serve_manifest(NEXT_VERSION)
        cls.p = Program(cls.display, binary=cls.exe)
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        cls.https.shutdown()
        cls.http.shutdown()
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    @classmethod
    def signature(cls, comment_version, key="key"):
        package = os.path.join(cls.work, "package")
        with open(package, "wb") as f:
            f.write(cls.package)
        return subprocess.run([SIGN_TOOL, "sign", os.path.join(cls.work, key), package,
                               f"timestamp:{int(time.time())}\tfile:pelbo\tversion:{comment_version}"],
                              check=True, capture_output=True, text=True, timeout=30).stdout

    @classmethod
    def serve_manifest(cls, version, signed_version=None, key="key", url=None):
        manifest = {"version": version, "notes": "고친 점", "pub_date": "2026-12-01T00:00:00Z",
                    "platforms": {"linux-x86_64": {
                        "url": url or cls.https_base + "/pelbo",
                        "signature": cls.signature(signed_version or version, key)}}}
        body = json.dumps(manifest).encode()
        cls.routes.set("/latest.json", body)
        cls.routes.set("/plain/latest.json", body)

    # --- helpers ---------------------------------------------------------------
    def toast(self):
        return self.p.js("main", """({
            shown: document.getElementById('toast').classList.contains('show'),
            text: document.getElementById('toast-text').textContent,
            button: document.getElementById('toast-undo').hidden ? null : document.getElementById('toast-undo').textContent })""")

    def wait_toast(self, text, button, timeout=30):
        return wait_until(lambda: (lambda t: t if t["shown"] and t["text"] == text and t["button"] == button else None)(
            self.toast()), timeout=timeout, what=f"toast {text!r}")

    def ask_from_tray(self):
        """What the tray's "업데이트 확인" sends to the pages."""
        self.p.js("main", "document.getElementById('toast').classList.remove('show')")
        self.p.eval("main", "window.__PELBO__.emit('update:check-requested'); return true;")

    def offer_and_press_install(self):
        self.ask_from_tray()
        self.wait_toast(f"새 버전({NEXT_VERSION})이 있습니다", "지금 설치")

    def press_install(self):
        self.click(self.p, "#toast-undo")

    def log_has(self, prefix):
        return any(prefix in line for line in self.p.log_lines())

    # --- the cases, in name order ----------------------------------------------
    def test_1_start_announces_the_new_release(self):
        self.wait_toast(f"새 버전({NEXT_VERSION})이 있습니다", "지금 설치")

    def test_2_refusals_leave_the_executable_alone(self):
        signed_install_failures = [
            ("bad signature", dict(version=NEXT_VERSION, key="other-key")),
            ("signature for another version", dict(version=NEXT_VERSION, signed_version="9.9.8")),
            ("package over plain HTTP", dict(version=NEXT_VERSION, url=self.http_base + "/pelbo")),
        ]
        for name, manifest in signed_install_failures:
            with self.subTest(name):
                self.serve_manifest(**manifest)
                self.offer_and_press_install()
                self.press_install()
                self.wait_toast(INSTALL_FAILED, None)
                wait_until(lambda: self.log_has("업데이트 설치 실패: "), what="install failure logged")
                self.assertEqual(file_hash(self.exe), self.original)

        with self.subTest("package redirected to HTTP"):
            self.serve_manifest(NEXT_VERSION, url=self.https_base + "/moved")
            self.routes.set("/moved", status=302, headers={"Location": self.http_base + "/pelbo"})
            self.offer_and_press_install()
            self.press_install()
            self.wait_toast(INSTALL_FAILED, None)
            self.assertEqual(file_hash(self.exe), self.original)

        with self.subTest("manifest redirected to HTTP"):
            self.serve_manifest(NEXT_VERSION)
            self.offer_and_press_install()
            self.routes.set("/latest.json", status=301, headers={"Location": self.http_base + "/plain/latest.json"})
            self.press_install()
            self.wait_toast(CHECK_FAILED, None)
            wait_until(lambda: self.log_has("업데이트 확인 실패: "), what="check failure logged")
            # The check itself answers nothing new.
            self.ask_from_tray()
            self.wait_toast("이미 최신 버전입니다", None)
            self.assertEqual(file_hash(self.exe), self.original)

        with self.subTest("an older release"):
            self.serve_manifest(NEXT_VERSION)
            self.offer_and_press_install()
            self.serve_manifest("1.0.0")
            self.press_install()
            self.wait_toast("이미 최신 버전입니다.", None)
            self.ask_from_tray()
            self.wait_toast("이미 최신 버전입니다", None)
            self.assertEqual(file_hash(self.exe), self.original)

    def test_3_install_restarts_into_the_signed_build(self):
        self.serve_manifest(NEXT_VERSION)
        self.offer_and_press_install()
        mode = os.stat(self.exe).st_mode
        self.press_install()
        self.p.follow_restart()
        self.assertEqual(file_hash(self.exe), hashlib.sha256(self.package).hexdigest())
        self.assertEqual(os.stat(self.exe).st_mode, mode)
        self.assertEqual([f for f in os.listdir(self.app_dir) if f.endswith(".tmp")], [])
        wait_until(lambda: self.log_has(f"=== 시작 v{NEXT_VERSION} "), what="the new version's start line")
        self.assertTrue(self.log_has(f"업데이트 내역: 1.1.1 -> {NEXT_VERSION}"))
        self.assertEqual(self.p.read_json("settings.json")["lastSeenVersion"], NEXT_VERSION)
        wait_until(lambda: "patchnotes" in self.p.windows(), what="the patch notes of the new version")
        # The new version finds nothing newer and says nothing.
        time.sleep(2)
        self.assertFalse(self.toast()["shown"])


if __name__ == "__main__":
    unittest.main()
