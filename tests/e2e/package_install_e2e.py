#!/usr/bin/python3
"""The Debian package, as a user installs it.

Makes the package of the build with scripts/make-package, checks it with lintian (no error; every warning
explained in the README's packaging section), installs it, and then uses what was installed: orvale --version,
check and list on a fresh folder; the manual page, the completions of bash, zsh and fish, the metainfo
(appstreamcli validate) and the icon where the system looks for them, the desktop entry (desktop-file-validate,
no hint); the installed program's window on a virtual display. Then removes the package and finds nothing left.

Installs into a scratch root with dpkg --root; as root with ORVALE_THROWAWAY_MACHINE=1 (CI's fresh machine)
into the system with apt-get, which also installs what the package depends on.
Exits 77 (skipped) with a line saying why when the machine lacks what the test needs.
Usage: package_install_e2e.py SOURCE_FOLDER BUILD_FOLDER
"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE, BUILD = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="orvale-package-e2e-")
APP_ID = "dev.orvale.Orvale"
TOOLS = ["dpkg-deb", "dpkg-shlibdeps", "lintian", "desktop-file-validate", "appstreamcli", "man", "bash", "zsh",
         "fish", "Xvfb", "xdotool", "objcopy", "openssl"]


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def run(*arguments, check=True, **kwargs):
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=600, **kwargs)
    if check and done.returncode != 0:
        fail("%s failed (exit %d): %s%s" % (" ".join(arguments), done.returncode, done.stdout, done.stderr))
    return done


def make_deb():
    key = os.path.join(WORK, "release.pem")
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", key)
    out = os.path.join(WORK, "dist")
    run(os.path.join(SOURCE, "scripts/make-package"), "--key", key, "--build", BUILD, "--out", out, "--no-build")
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    return os.path.join(out, debs[0])


def packaging_section():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    match = re.search(r"^## Updates and packages\n(.*?)(?=^## )", readme, re.M | re.S)
    return match.group(1) if match else ""


def check_lintian(deb):
    done = run("lintian", "--no-tag-display-limit", deb, check=False)
    print(done.stdout.strip() or "lintian: no tags")
    tags = [line.split()[:3] for line in done.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    errors = [tag for kind, _, tag in tags if kind == "E:"]
    if errors or done.returncode not in (0, 2):
        fail("lintian reports errors: %s %s" % (errors, done.stderr))
    explained = packaging_section()
    unexplained = sorted({tag for kind, _, tag in tags if kind == "W:" and "`%s`" % tag not in explained})
    if unexplained:
        fail("lintian warnings the README's packaging section does not explain: %s" % unexplained)


def install(deb):
    """Installs the package; returns the root it went into and how to remove it."""
    if os.getuid() == 0 and os.environ.get("ORVALE_THROWAWAY_MACHINE") == "1":
        run("apt-get", "install", "-y", "-qq", "--no-install-recommends", deb,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        return "/", ["apt-get", "purge", "-y", "-qq", "orvale"]
    root = os.path.join(WORK, "root")
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder))
    for name in ("status", "available"):
        open(os.path.join(admin, name), "w").close()
    # The scratch root holds no other package: what it depends on is this machine's.
    dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root", "--force-depends"]
    run(*dpkg, "--install", deb)
    return root, dpkg + ["--purge", "orvale"]


def under(root, path):
    return os.path.join(root, path.lstrip("/"))


def use_the_program(root, env):
    program = under(root, "/usr/bin/orvale")
    with open(os.path.join(SOURCE, "packaging/changelog")) as file:
        version = re.match(r"orvale \(([^)]+)\)", file.readline()).group(1)
    said = run(program, "--version", env=env).stdout.strip()
    if said != "Orvale " + version:
        fail("the installed program says %r, not Orvale %s" % (said, version))
    data = os.path.join(WORK, "data")
    checked = run(program, "--data-dir", data, "check", env=env).stdout
    if "tasks.json: 0 tasks" not in checked or "settings.json: created with defaults" not in checked:
        fail("check on a fresh folder said: " + checked)
    listed = run(program, "--data-dir", data, "list", "--json", env=env).stdout
    if json.loads(listed) != []:
        fail("list on a fresh folder said: " + listed)
    library = glob.glob(under(root, "/usr/lib/*/orvale/libOrvaleApp.so"))
    if len(library) != 1:
        fail("the private library is not in /usr/lib/<triplet>/orvale: %r" % library)
    sections = run("readelf", "-S", "-d", program, library[0]).stdout
    if ".debug_info" in sections or ".symtab" in sections:
        fail("the installed program or library carries debug information or symbols")
    triplet = library[0].split("/")[-3]
    if "[$ORIGIN/../lib/%s/orvale]" % triplet not in sections:
        fail("the program's run path does not lead to its private library")
    print("installed: %s; check and list on a fresh folder work; stripped, run path to the private library" % said)
    return program, data


def add_task(program, data, env):
    """A task whose name has a space and Japanese, for the completions to offer."""
    with open(os.path.join(data, "tasks.json"), "w") as file:
        json.dump({"version": 1, "tasks": [{
            "id": "nightly-1", "name": "夜の バックアップ", "command": "true", "scheduleType": "cron",
            "cronExpression": "0 3 * * *", "enabled": True, "notifyMethod": "none",
            "createdAt": "2025-01-01T00:00:00.000", "updatedAt": "2025-01-01T00:00:00.000"}]}, file,
            ensure_ascii=False)
    listed = run(program, "--data-dir", data, "list", env=env).stdout
    if "nightly-1" not in listed:
        fail("list does not show the task: " + listed)


def check_found_where_the_system_looks(root, env, data):
    manual = run("man", "-w", "orvale", env=dict(env, MANPATH=under(root, "/usr/share/man"))).stdout.strip()
    if manual != under(root, "/usr/share/man/man1/orvale.1.gz"):
        fail("man -w orvale found %r" % manual)
    page = run("man", "-P", "cat", "orvale", env=dict(env, MANPATH=under(root, "/usr/share/man"), MANWIDTH="200")).stdout
    for line in ("update --apply", "ORVALE_UPDATE_PUBLIC_KEY", "encryption.key", "--data-dir DIR"):
        if line not in page.replace("\u2010", "-"):
            fail("the manual page does not mention " + line)

    bash = """source /usr/share/bash-completion/bash_completion
_completion_loader orvale
complete -p orvale >/dev/null || exit 3
offer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _orvale; printf '%s\\n' "${COMPREPLY[@]}"; }
offer orvale ""; echo ---; offer orvale --data-dir "$DATA" run ""; echo ---; offer orvale logs export x --format ""
"""
    offered = run("bash", "-c", bash, env=dict(env, DATA=data)).stdout.split("---\n")
    if not {"check", "update", "logs", "export"} <= set(offered[0].split()):
        fail("bash does not offer the commands: %r" % offered[0])
    if "nightly-1" not in offered[1] or "夜の\\ バックアップ" not in offered[1]:
        fail("bash does not offer the task's id and name after run: %r" % offered[1])
    if offered[2].split() != ["csv", "json"]:
        fail("bash does not offer the formats: %r" % offered[2])

    fish = run("fish", "-c", 'complete -C "orvale --data-dir %s history "; echo ---; '
               'complete -C "orvale logs export x --format "' % data, env=env).stdout.split("---\n")
    formats = [line.split("\t")[0] for line in fish[1].splitlines()]
    if "nightly-1" not in fish[0] or "夜の バックアップ" not in fish[0] or formats != ["csv", "json"]:
        fail("fish does not offer the task or the formats: %r" % fish)

    zsh = run("zsh", "-f", "-c", "fpath=(%s $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[orvale]"
              % under(root, "/usr/share/zsh/vendor-completions"), env=env).stdout.strip()
    if zsh != "_orvale":
        fail("zsh's compinit did not pick up the completion: %r" % zsh)

    metainfo = under(root, "/usr/share/metainfo/%s.metainfo.xml" % APP_ID)
    run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
    desktop = under(root, "/usr/share/applications/%s.desktop" % APP_ID)
    said = run("desktop-file-validate", desktop).stdout.strip()
    if said:
        fail("desktop-file-validate says: " + said)
    with open(desktop) as file:
        icon = re.search(r"^Icon=(.*)$", file.read(), re.M).group(1)
    if not os.path.isfile(under(root, "/usr/share/icons/hicolor/scalable/apps/%s.svg" % icon)):
        fail("the desktop entry's icon %s is not in the hicolor theme" % icon)
    print("found where the system looks: manual page (man -w), bash, fish and zsh completions offering commands, "
          "formats and tasks, the metainfo and the desktop entry (both valid), the icon")


def window_shows(program, data, env):
    display = ":%d" % (100 + os.getpid() % 800)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        deadline = time.time() + 10
        while not os.path.exists("/tmp/.X11-unix/X" + display[1:]) and time.time() < deadline:
            time.sleep(0.1)
        env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        app = subprocess.Popen([program, "--data-dir", data], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        deadline = time.time() + 30
        while time.time() < deadline:
            found = run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "^Orvale$",
                        check=False, env=env)
            if found.returncode == 0 and found.stdout.strip():
                break
            if app.poll() is not None:
                fail("the installed program ended: " + app.stderr.read().decode())
            time.sleep(0.2)
        else:
            fail("no window titled Orvale appeared")
        app.send_signal(signal.SIGTERM)
        code = app.wait(timeout=20)
        if code != 0:
            fail("the installed program did not end cleanly (exit code %d): %s" % (code, app.stderr.read().decode()))
        print("the installed program showed its window and ended cleanly on SIGTERM")
    finally:
        if app and app.poll() is None:
            app.kill()
        xvfb.terminate()


def remove(deb, root, removal):
    files = [line.split()[-1].lstrip(".") for line in run("dpkg-deb", "-c", deb).stdout.splitlines()]
    run(*removal)
    left = [path for path in files if path.startswith("/usr/") and os.path.lexists(under(root, path))
            and not os.path.isdir(under(root, path))]
    if root != "/":
        # Nothing but the package database is left in the scratch root.
        for folder, dirs, names in os.walk(root):
            if not folder.startswith(os.path.join(root, "var")):
                left += [os.path.join(folder, name) for name in names]
                left += [os.path.join(folder, name) for name in dirs
                         if folder == root and name != "var"]
    if left:
        fail("removing the package left: %r" % left)
    print("removed: nothing of the package is left")


def main():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing or not os.path.exists("/usr/share/bash-completion/bash_completion"):
        print("SKIPPED: the package test needs %s (scripts/setup installs them)" % ", ".join(missing or
              ["bash-completion"]))
        return 77
    deb = make_deb()
    print("made %s: %d KiB" % (os.path.basename(deb), os.path.getsize(deb) // 1024))
    check_lintian(deb)
    root, removal = install(deb)
    env = dict(os.environ, HOME=WORK, XDG_CONFIG_HOME=os.path.join(WORK, "config"),
               XDG_DATA_HOME=os.path.join(WORK, "share"), XDG_RUNTIME_DIR=WORK, ORVALE_QUIET="1",
               ORVALE_ENCRYPTION_KEY="0123456789abcdef0123456789ABCDEF",
               PATH=under(root, "/usr/bin") + ":" + os.environ["PATH"], XDG_DATA_DIRS=under(root, "/usr/share"))
    env.pop("DISPLAY", None)
    try:
        program, data = use_the_program(root, env)
        add_task(program, data, env)
        check_found_where_the_system_looks(root, env, data)
        window_shows(program, data, env)
    finally:
        remove(deb, root, removal)
    print("PASS")
    return 0


if __name__ == "__main__":
    code = 1
    try:
        code = main()
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(code)
