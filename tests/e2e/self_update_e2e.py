#!/usr/bin/python3
"""Self-update of an installed tar.gz release, end to end, with real packages.

Makes two packages of the same build with scripts/make-package, the installed version and a newer one, and
serves the newer one on a loopback update server. Then, as a person on a machine without a desktop would:
'orvale update --check' names both versions; 'orvale update --apply' refuses a tampered package and one signed
with another key and leaves the installation as it was, and installs the signed one. And as a person at the
desktop would: starts the installed program on a virtual display, opens the page "アプリ更新", presses
"ダウンロードして更新", and sees the program end and the new version start in its place.

Started by ctest inside its own session bus (dbus-run-session).
Usage: self_update_e2e.py SOURCE_FOLDER BUILD_FOLDER
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility as a11y  # noqa: E402

SOURCE, BUILD = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="orvale-update-e2e-")
NEW_VERSION = "99.1.0"
API_KEY = "test-publishable-key"
PRODUCT_ID = "00000000-0000-4000-8000-000000000001"
PACKAGE_PATH = "/storage/v1/object/public/apps/orvale/Orvale-linux-x86_64.tar.gz"
served = {}  # path -> bytes of what the update server answers
started = []


def fail(message):
    raise a11y.Failure(message)


def run(*arguments, **kwargs):
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=300, **kwargs)
    if done.returncode != 0:
        fail("%s failed: %s" % (" ".join(arguments), done.stderr))
    return done.stdout


def make_key(name):
    path = os.path.join(WORK, name + ".pem")
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", path)
    return path


def make_package(key, version, out):
    """The tar.gz and its signature of the build as version; returns its folder and the public key."""
    printed = run(os.path.join(SOURCE, "scripts/make-package"), "--key", key, "--build", BUILD, "--out", out,
                  "--version", version, "--no-deb", "--no-build")
    public = [line.split("=", 1)[1] for line in printed.splitlines() if line.startswith("ORVALE_UPDATE_PUBLIC_KEY=")]
    return os.path.join(out, "Orvale-linux-x86_64.tar.gz"), public[0]


class UpdateServer(BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.path != "/functions/v1/get-latest-version" or body.get("productId") != PRODUCT_ID or \
                self.headers["Authorization"] != "Bearer " + API_KEY:
            self.send_error(403)
            return
        self.answer(json.dumps({"latest_version_number": 2, "latest_version_text": NEW_VERSION}).encode())

    def do_GET(self):
        if self.path not in served:
            self.send_error(404)
            return
        self.answer(served[self.path])

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def serve(package, signature):
    with open(package, "rb") as file:
        served[PACKAGE_PATH] = file.read()
    with open(signature, "rb") as file:
        served[PACKAGE_PATH + ".sig"] = file.read()


def install(package, prefix):
    os.makedirs(prefix)
    run("tar", "-xzf", package, "-C", prefix)
    return os.path.join(prefix, "bin", "orvale")


def snapshot(folder):
    """Every entry under the folder beside it too (staging folders are made there), with a hash of each file."""
    entries = {}
    parent = os.path.dirname(folder)
    for root, dirs, files in os.walk(parent):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                entries[path] = "folder" if os.path.isdir(path) else "link " + os.readlink(path)
            else:
                with open(path, "rb") as file:
                    entries[path] = hashlib.sha256(file.read()).hexdigest()
    return entries


def orvale(program, env, *arguments):
    return subprocess.run([program, *arguments], env=env, capture_output=True, text=True, timeout=60)


def version_of(program, env):
    return orvale(program, env, "--version").stdout.strip()


def refused_and_unchanged(program, env, prefix, what):
    before = snapshot(prefix)
    applied = orvale(program, env, "update", "--apply")
    if applied.returncode != 1 or "署名" not in applied.stderr:
        fail("%s was not refused for its signature (exit %d): %s" % (what, applied.returncode, applied.stderr))
    if snapshot(prefix) != before:
        fail("refusing %s changed the installation" % what)
    print("refused %s; the installation is unchanged" % what)


def processes_of(program):
    """Process ids whose program is the given file."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == program:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def update_from_the_window(program, env):
    """Presses "ダウンロードして更新" on the update page; returns the process id of the new version."""
    data = os.path.join(WORK, "data")
    old = subprocess.Popen([program, "--data-dir", data], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    started.append(old)
    app = a11y.wait_for("the program in the accessibility tree", lambda: a11y.application(old.pid), 30)
    page_entry = a11y.wait_for("the page entry アプリ更新", lambda: a11y.find_one(app, name="アプリ更新"))
    a11y.press(page_entry)
    download = a11y.wait_for("the button ダウンロードして更新",
                             lambda: a11y.find_one(app, "push button", "ダウンロードして更新"), 20)
    a11y.press(download)
    code = old.wait(timeout=60)
    if code != 0:
        fail("the old version did not end cleanly (exit %d): %s" % (code, old.stderr.read().decode()))
    new = a11y.wait_for("the new version's window", lambda: a11y.application(), 30)
    pid = new.get_process_id()
    page_entry = a11y.wait_for("the new version's page entry", lambda: a11y.find_one(new, name="アプリ更新"))
    a11y.press(page_entry)
    a11y.wait_for("the new version's own version on its update page",
                  lambda: a11y.find_one(new, "label", "現在のバージョン: v" + NEW_VERSION), 20)
    return pid


def main():
    key, other_key = make_key("release"), make_key("other")
    old_package, public_key = make_package(key, "0.1.0", os.path.join(WORK, "old"))
    new_package, _ = make_package(key, NEW_VERSION, os.path.join(WORK, "new"))

    # The new package with one byte changed, and the new package signed with another key.
    tampered = os.path.join(WORK, "tampered.tar.gz")
    with open(new_package, "rb") as file:
        content = bytearray(file.read())
    content[len(content) // 2] ^= 0xFF
    with open(tampered, "wb") as file:
        file.write(content)
    other_signature = os.path.join(WORK, "other.sig")
    run("openssl", "pkeyutl", "-sign", "-rawin", "-inkey", other_key, "-in", new_package, "-out", other_signature)

    server = ThreadingHTTPServer(("127.0.0.1", 0), UpdateServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, HOME=WORK, TMPDIR=WORK, XDG_CONFIG_HOME=os.path.join(WORK, "config"),
               XDG_DATA_HOME=os.path.join(WORK, "share"), XDG_RUNTIME_DIR=WORK, ORVALE_QUIET="1",
               ORVALE_ENCRYPTION_KEY="0123456789abcdef0123456789ABCDEF", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb", ORVALE_UPDATE_BASE_URL="http://127.0.0.1:%d" % server.server_port,
               ORVALE_UPDATE_API_KEY=API_KEY, ORVALE_UPDATE_PRODUCT_ID=PRODUCT_ID,
               ORVALE_UPDATE_PUBLIC_KEY=public_key)

    program = install(old_package, os.path.join(WORK, "shell", "prefix"))
    if version_of(program, env) != "Orvale 0.1.0":
        fail("the installed release says " + version_of(program, env))
    checked = orvale(program, env, "update", "--check")
    if checked.returncode != 0 or "0.1.0" not in checked.stdout or NEW_VERSION not in checked.stdout:
        fail("update --check did not name both versions: %s %s" % (checked.stdout, checked.stderr))
    print("update --check: " + checked.stdout.strip())

    serve(tampered, new_package + ".sig")
    prefix = os.path.join(WORK, "shell", "prefix")
    refused_and_unchanged(program, env, prefix, "a tampered package")
    serve(new_package, other_signature)
    refused_and_unchanged(program, env, prefix, "a package signed with another key")

    serve(new_package, new_package + ".sig")
    applied = orvale(program, env, "update", "--apply")
    if applied.returncode != 0 or version_of(program, env) != "Orvale " + NEW_VERSION:
        fail("update --apply did not install the new version: %s %s" % (applied.stdout, applied.stderr))
    leftovers = [name for name in os.listdir(os.path.join(WORK, "shell")) if name != "prefix"]
    if leftovers:
        fail("the update left files beside the installation: %r" % leftovers)
    print("update --apply: " + applied.stdout.strip())

    program = install(old_package, os.path.join(WORK, "desktop", "prefix"))
    started.append(a11y.start_desktop(env))
    pid = update_from_the_window(program, env)
    if os.readlink("/proc/%d/exe" % pid) != program or version_of(program, env) != "Orvale " + NEW_VERSION:
        fail("the program that started after the update is not the installed new version")
    os.kill(pid, signal.SIGTERM)
    a11y.wait_for("the new version to end", lambda: not processes_of(program), 15)
    print("ダウンロードして更新: the window's program ended and version %s started in its place" % NEW_VERSION)
    print("PASS")


if __name__ == "__main__":
    code = 0
    try:
        main()
    except a11y.Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        code = 1
    finally:
        for process in started:
            if process.poll() is None:
                process.terminate()
        for folder in ("shell", "desktop"):
            for pid in processes_of(os.path.join(WORK, folder, "prefix", "bin", "orvale")):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(code)
