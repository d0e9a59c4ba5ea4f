#!/usr/bin/python3
"""The real program, driven only through the accessibility tree and real key events.

Started by ctest inside its own session bus (dbus-run-session). Starts a virtual display and the
accessibility bus, then the built orvale on a fresh data folder holding one long task, and acts as a person
with a screen reader would: finds the page, runs the task from its card, stops it with "停止", reads the
card's status, and searches; chooses each status filter segment; checks that the editor holds the keyboard
while it covers the list; creates, runs, stops, reads, exports and deletes a task and changes a setting with
the keyboard alone; then creates a task in the editor, runs it, reads its output in its log, and deletes it;
then imports the user's crontab (a stand-in `crontab` program) from the page's menu, unticking one line.
After each step it checks what the program stored: its files, its git history, its own commands.

Usage: task_list_e2e.py ORVALE_BINARY
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from accessibility import application, find_all, find_one, has_state, press, showing, start_desktop  # noqa: E402


ORVALE = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="orvale-e2e-")
DATA = os.path.join(WORK, "data")
PID_FILE = os.path.join(WORK, "pid")
TASK_NAME = "長い処理"
ENV = dict(
    os.environ,
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
    QT_QPA_PLATFORM="xcb",
    ORVALE_QUIET="1",
    ORVALE_ENCRYPTION_KEY="0123456789abcdef0123456789ABCDEF",
    HOME=WORK,
    XDG_CONFIG_HOME=os.path.join(WORK, "config"),
    XDG_DATA_HOME=os.path.join(WORK, "share"),
    XDG_RUNTIME_DIR=WORK,
)
started = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    for process in started:
        if process.args[0] == ORVALE and process.poll() is None:
            process.terminate()
            print(process.stderr.read().decode(errors="replace"), file=sys.stderr)
    sys.exit(1)


def wait_for(what, check, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def start(arguments, **kwargs):
    process = subprocess.Popen(arguments, **kwargs)
    started.append(process)
    return process


def orvale(*arguments):
    """One command of the program on the data folder: its exit code and standard output."""
    done = subprocess.run([ORVALE, "--data-dir", DATA, *arguments], env=ENV, capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout


def write_data_folder():
    os.makedirs(DATA, mode=0o700)
    task = {
        "id": "long", "name": TASK_NAME,
        "command": "sleep 100 & echo $$ > %s; wait" % PID_FILE,
        "scheduleType": "cron", "cronExpression": "0 3 1 1 *", "enabled": True, "notifyMethod": "none",
        "createdAt": "2025-01-01T00:00:00.000", "updatedAt": "2025-01-01T00:00:00.000",
    }
    with open(os.path.join(DATA, "tasks.json"), "w") as file:
        json.dump({"version": 1, "tasks": [task]}, file, ensure_ascii=False)
    # The program writes its default settings; the test only keeps the machine's sleep alone.
    if orvale("check")[0] != 0:
        fail("orvale check failed on the fresh folder")
    path = os.path.join(DATA, "settings.json")
    with open(path) as file:
        settings = json.load(file)
    settings.update(preventSleep=False, executeMissedTasksOnWake=False)
    with open(path, "w") as file:
        json.dump(settings, file, ensure_ascii=False, separators=(",", ":"))


# ---- the accessibility tree

def card(page, task=TASK_NAME):
    return find_one(page, name=task)


def card_button(page, name, task=TASK_NAME):
    """A button of the task's card; the card is looked up again, as the list may bind it anew."""
    found = card(page, task)
    return find_one(found, "push button", name) if found else None


# ---- what the program stored

def stored_tasks():
    with open(os.path.join(DATA, "tasks.json")) as file:
        return json.load(file)["tasks"]


def last_commit():
    done = subprocess.run(["git", "-C", DATA, "log", "-1", "--format=%s"], capture_output=True, text=True)
    return done.stdout.strip()


def exported_runs(task_id):
    export = os.path.join(WORK, task_id + ".json")
    code, _ = orvale("logs", "export", task_id, "--format", "json", "--output", export)
    if code != 0:
        fail("orvale logs export failed for " + task_id)
    with open(export) as file:
        runs = json.load(file)
    return runs["logs"] if isinstance(runs, dict) else runs


def last_run():
    code, out = orvale("list", "--json")
    if code != 0:
        fail("orvale list failed")
    return json.loads(out)[0]["lastRun"]


def group_alive(group):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            return True
    return False


def main():
    write_data_folder()
    started.append(start_desktop(ENV))
    program = start([ORVALE, "--data-dir", DATA], env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    app = wait_for("the program in the accessibility tree", application, 30)
    page = wait_for("the task page", lambda: find_one(app, name="タスク一覧", role="filler"))
    for control in ("タスクを検索", "新規タスク"):
        if not find_one(page, name=control):
            fail("the page has no control named " + control)
    wait_for("the task's card", lambda: card(page))
    if find_one(card(page), "push button", "停止"):
        fail("a task that is not running shows a stop button")
    status = find_one(card(page), "push button", "未実行")
    if status is None:
        fail("the card does not say the task has not run")
    print("page and card found; the card says 未実行")

    # Run now from the card, then stop it with the card's stop button.
    press(card_button(page, "今すぐ実行"))
    wait_for("the run's process", lambda: os.path.exists(PID_FILE) and open(PID_FILE).read().strip())
    group = int(open(PID_FILE).read().strip())
    stop = wait_for("the stop button", lambda: card_button(page, "停止"))
    print("the running card shows 停止")
    press(stop)
    wait_for("the card's status 失敗", lambda: card_button(page, "失敗"))
    if card_button(page, "停止"):
        fail("the stopped card still shows its stop button")
    wait_for("the run's process group to end", lambda: not group_alive(group), 10)
    run = last_run()
    if run is None or run["status"] != "failed":
        fail("the stored run is not failed: %r" % run)
    stderr = exported_runs("long")[0]["stderr"]
    if not stderr.endswith("ユーザーにより停止されました\n"):
        fail("the run's stderr does not end with the stop line: %r" % stderr)
    print("stopped: run recorded failed with the stop line, no process of its group left")

    # The search narrows the list, and the grey line says nothing matches.
    field = find_one(page, "text", "タスクを検索")
    field.queryEditableText().setTextContents("見つからない")
    wait_for("the no-match line", lambda: find_one(page, "label", "該当するタスクが見つかりません。"))
    field.queryEditableText().setTextContents("")
    wait_for("the card back", lambda: card(page))
    print("search: no match shows its line; clearing brings the card back")

    choose_each_status_filter(page)
    editor_holds_the_keyboard(app, page)
    keyboard_alone(app, page)
    create_run_read_and_delete(app, page)
    import_crontab(app, page)

    program.send_signal(signal.SIGTERM)
    if program.wait(timeout=15) != 0:
        fail("the program did not end cleanly: " + program.stderr.read().decode())
    if [t["name"] for t in stored_tasks()] != [TASK_NAME, "日次バックアップ"]:
        fail("tasks.json does not hold the first task and the imported one: %r" % stored_tasks())
    print("PASS")


NEW_TASK = "毎分の挨拶"


def create_run_read_and_delete(app, page):
    # A new cron task, typed into the editor.
    press(find_one(page, "push button", "新規タスク"))
    name = wait_for("the editor's name field", lambda: find_one(app, "text", "タスク名 (必須)"))
    name.queryEditableText().setTextContents(NEW_TASK)
    find_one(app, "text", "実行コマンド (必須)").queryEditableText().setTextContents("echo e2e-$((6*7))")
    press(find_one(app, "radio button", "Cron"))
    catch_up = wait_for("the catch-up switch", lambda: find_one(app, "check box", "見逃した実行を後から実行"))
    press(catch_up)
    wait_for("the catch-up switch on", lambda: has_state(catch_up, "CHECKED"))
    press(find_one(app, "push button", "作成する"))
    created = wait_for("the new task in tasks.json",
                       lambda: [t for t in stored_tasks() if t["name"] == NEW_TASK])[0]
    if created["command"] != "echo e2e-$((6*7))" or created["scheduleType"] != "cron":
        fail("the stored task is not what was typed: %r" % created)
    if created.get("catchUpMissed") is not True or "requireAcPower" in created:
        fail("the catch-up switch turned on in the editor is not what is stored: %r" % created)
    wait_for("its commit", lambda: NEW_TASK in last_commit())
    print("created in the editor: stored in tasks.json and committed (%s)" % last_commit())

    # Run it from its card and read its output in its log.
    wait_for("the new task's card", lambda: card(page, NEW_TASK))
    press(card_button(page, "今すぐ実行", NEW_TASK))
    status = wait_for("the card's status 成功", lambda: card_button(page, "成功", NEW_TASK), 30)
    runs = exported_runs(created["id"])
    if runs[0]["status"] != "success" or runs[0]["stdout"] != "e2e-42\n":
        fail("the stored run is not the successful one: %r" % runs[0])
    press(status)
    output = wait_for("the log's output", lambda: find_one(app, "text", "標準出力 (stdout)"))
    text = output.queryText()
    if "e2e-42" not in text.getText(0, text.characterCount):
        fail("the log detail does not show the run's output")
    press(find_one(app, "push button", "閉じる"))
    wait_for("the log dialog to close", lambda: not find_one(app, "text", "標準出力 (stdout)"))
    print("ran: the card says 成功, the stored run holds the output, its log shows it")

    # Delete it, answering the question.
    press(card_button(page, "削除", NEW_TASK))
    question = wait_for("the delete question", lambda: find_one(app, "dialog"))
    press(find_one(question, "push button", "削除"))
    wait_for("the task gone from tasks.json", lambda: not [t for t in stored_tasks() if t["name"] == NEW_TASK])
    wait_for("the card gone", lambda: not card(page, NEW_TASK))
    wait_for("the deletion's commit", lambda: NEW_TASK in last_commit() and last_commit() != "")
    print("deleted: gone from the page and tasks.json (%s)" % last_commit())


CRONTAB = """# 日次バックアップ
0 2 * * * echo backup
# 週次レポート
0 9 * * MON echo report
@reboot echo boot
"""


def install_crontab_stand_in():
    """A `crontab` first on the program's PATH whose -l prints CRONTAB."""
    folder = os.path.join(WORK, "bin")
    os.makedirs(folder)
    with open(os.path.join(WORK, "crontab.txt"), "w") as file:
        file.write(CRONTAB)
    script = os.path.join(folder, "crontab")
    with open(script, "w") as file:
        file.write("#!/bin/sh\n[ \"$1\" = -l ] && exec cat %s\nexit 1\n" % os.path.join(WORK, "crontab.txt"))
    os.chmod(script, 0o755)
    ENV["PATH"] = folder + ":" + ENV["PATH"]


def table_row_of(table, name):
    cells = table.queryTable()
    for row in range(cells.nRows):
        if cells.getAccessibleAt(row, 2).name == name:
            return row
    return None


def import_crontab(app, page):
    # Qt keeps a popup menu out of the tree it offers: its entry is chosen by key, as a person would.
    press(find_one(page, "push button", "その他の操作"))
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "Down", "Return"], env=ENV, check=True)
    table = wait_for("the import table", lambda: find_one(app, "table", "取り込む行"))
    rows = wait_for("the crontab's lines", lambda: table.queryTable().nRows == 3 and table.queryTable())
    verdicts = [(rows.getAccessibleAt(row, 0).name, rows.getAccessibleAt(row, 1).name) for row in range(3)]
    if verdicts != [("2", "取り込み"), ("4", "取り込み"), ("5", "取り込めません")]:
        fail("the import table does not show each line's verdict: %r" % verdicts)
    report = rows.getAccessibleAt(table_row_of(table, "週次レポート"), 0)
    if not has_state(report, "CHECKED"):
        fail("a line to import is not ticked at first")
    # A cell's "Toggle" selects its row (Qt's meaning); Space, the table's key, ticks or unticks it.
    press(report)
    table.queryComponent().grabFocus()
    wait_for("the row selected", lambda: has_state(report, "SELECTED"))
    subprocess.run(["xdotool", "key", "space"], env=ENV, check=True)
    wait_for("the line unticked", lambda: not has_state(report, "CHECKED"))
    if find_one(app, "label", "1 件のタスクを取り込みます。") is None:
        fail("the summary does not count the one ticked line")
    press(find_one(app, "push button", "取り込む"))
    wait_for("the import's commit", lambda: last_commit().endswith("crontab -l から 1 件のタスクを取り込み"))
    imported = [t for t in stored_tasks() if t.get("tags") == ["crontab"]]
    if [(t["name"], t["cronExpression"], t["command"]) for t in imported] != [("日次バックアップ", "0 2 * * *", "echo backup")]:
        fail("the stored import is not the ticked line alone: %r" % imported)
    wait_for("the imported task's card", lambda: card(page, "日次バックアップ"))
    print("imported from the menu: the unticked line left out, one task stored and committed")


# ---- segments and the keyboard

def choose_segment(page, control, segment):
    """Presses one segment of a segmented control through its own accessible item."""
    group = find_one(page, name=control)
    if group is None:
        fail("no control named " + control)
    radios = [child for child in group if child is not None and child.getRoleName() == "radio button"]
    if [radio.name for radio in radios] != [SEGMENTS[control][i] for i in range(len(radios))]:
        fail("the segments of %s are %r" % (control, [radio.name for radio in radios]))
    chosen = [radio for radio in radios if radio.name == segment][0]
    press(chosen)
    wait_for(segment + " checked", lambda: has_state(chosen, "CHECKED"))
    checked = [radio.name for radio in radios if has_state(radio, "CHECKED")]
    if checked != [segment]:
        fail("checked segments of %s: %r" % (control, checked))


SEGMENTS = {"状態で絞り込み": ["未実行", "実行中", "実行完了", "すべて"]}


def choose_each_status_filter(page):
    # The long task has run (and failed) but is an enabled cron task: it will run again by itself.
    shown = {"未実行": True, "実行中": False, "実行完了": False, "すべて": True}
    for segment, listed in shown.items():
        choose_segment(page, "状態で絞り込み", segment)
        wait_for("the list under " + segment, lambda: bool(card(page)) == listed)
    choose_segment(page, "状態で絞り込み", "未実行")
    print("status filter: each segment chosen through its accessible radio button lists what it should")


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "40", *names], env=ENV, check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], env=ENV, check=True)


def focused(root):
    """The showing node that has the keyboard focus. Its focus proxies (a text box's viewport, a segment)
    say so too: the outermost is the control."""
    def walk(node, depth):
        if depth > 60 or not showing(node):
            return None
        # A tab of a tab bar keeps saying it is focused after the focus has left the bar.
        if has_state(node, "FOCUSED") and (
                node.getRoleName() != "page tab" or has_state(node.parent, "FOCUSED")):
            return node
        for child in node:
            if child is not None:
                found = walk(child, depth + 1)
                if found:
                    return found
        return None

    for child in root:
        if child is not None:
            found = walk(child, 0)
            if found:
                return found
    return None


def within(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.parent
    return False


def tab_to(app, what, wanted, limit=120):
    """Presses Tab until the focused node is the wanted one; no pointer, no accessibility action."""
    passed = []
    for _ in range(limit):
        key("Tab")
        time.sleep(0.05)
        node = focused(app)
        if node is not None and wanted(node):
            return node
        passed.append("%s (%s)" % (node.name, node.getRoleName()) if node is not None else "nothing")
    fail("Tab never reached %s; it passed %s" % (what, ", ".join(passed[:30])))


def named(name, role=None, inside=None):
    return lambda node: node.name == name and (role is None or node.getRoleName() == role) and (
        inside is None or within(node, inside()))


def focus_the_window():
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Orvale$"], env=ENV, capture_output=True,
                            text=True).stdout.split()
    if not window:
        fail("no window named Orvale")
    subprocess.run(["xdotool", "windowfocus", window[0]], env=ENV, check=True)
    time.sleep(0.3)


def editor_holds_the_keyboard(app, page):
    focus_the_window()
    key("ctrl+n")
    name = wait_for("the editor's name field", lambda: find_one(app, "text", "タスク名 (必須)"))
    wait_for("the name field focused", lambda: has_state(name, "FOCUSED"))
    if showing(page):
        fail("the list is still reported as showing under the editor")
    editor = name
    while editor.parent is not None and editor.parent.getRoleName() != "frame":
        editor = editor.parent
    # Round the whole form forwards, then backwards: every stop is the editor's, the last control included.
    stops = set()
    for step in range(90):
        key("Tab" if step < 60 else "shift+Tab")
        time.sleep(0.03)
        node = wait_for("a focused control", lambda: focused(app))
        if not within(node, editor):
            fail("Tab left the editor for %r (%s)" % (node.name, node.getRoleName()))
        stops.add(node.name)
    if not {"作成する", "キャンセル", "タスク名 (必須)"} <= stops:
        fail("Tab did not go round the editor: %r" % sorted(stops))
    key("ctrl+n")
    key("ctrl+f")
    time.sleep(0.5)
    if len(find_all(app, "text", "タスク名 (必須)")) != 1:
        fail("Ctrl+N inside the editor opened a second editor")
    if not within(focused(app), editor):
        fail("Ctrl+F inside the editor moved the focus out of it")
    key("Escape")
    wait_for("the editor to close", lambda: not find_one(app, "text", "タスク名 (必須)"))
    wait_for("the list back", lambda: showing(page))
    print("editor: Tab stays in it (%d controls), Ctrl+N and Ctrl+F do nothing beneath it" % len(stops))


KEYBOARD_TASK = "kbd-e2e"


def keyboard_alone(app, page):
    focus_the_window()
    # Create: the editor opens on its name field; the command is the next field.
    key("ctrl+n")
    wait_for("the editor", lambda: find_one(app, "text", "タスク名 (必須)"))
    wait_for("the name field focused",
             lambda: has_state(find_one(app, "text", "タスク名 (必須)"), "FOCUSED"))
    type_text(KEYBOARD_TASK)
    tab_to(app, "the command field", named("実行コマンド (必須)"))
    type_text("echo started; sleep 60")
    tab_to(app, "作成する", named("作成する", "push button"))
    key("Return")
    created = wait_for("the task in tasks.json",
                       lambda: [t for t in stored_tasks() if t["name"] == KEYBOARD_TASK])[0]
    if created["command"] != "echo started; sleep 60":
        fail("the stored command is not what was typed: %r" % created["command"])
    print("keyboard: created with Ctrl+N, typing, Tab and Enter")

    # Run, then stop, from the task's card.
    in_card = lambda: card(page, KEYBOARD_TASK)
    wait_for("its card", in_card)
    tab_to(app, "its run button", named("今すぐ実行", "push button", in_card))
    key("space")
    wait_for("its stop button", lambda: card_button(page, "停止", KEYBOARD_TASK))
    tab_to(app, "its stop button", named("停止", "push button", in_card))
    key("Return")
    wait_for("the run stopped", lambda: (last_run_of(created["id"]) or {}).get("status") == "failed")
    print("keyboard: run with Space and stopped with Enter on its card")

    # A once task that has run is listed as completed; its status opens its runs, and they export.
    tab_to(app, "the status filter", named("状態で絞り込み"))
    key("Right", "Right")
    wait_for("実行完了 chosen", lambda: has_state(find_one(page, "radio button", "実行完了"), "CHECKED"))
    wait_for("its card under 実行完了", in_card)
    tab_to(app, "its status", named("失敗", "push button", in_card))
    key("Return")
    output = wait_for("its log", lambda: find_one(app, "text", "標準エラー出力 (stderr)"))
    tab_to(app, "the export button", named("ログをエクスポート", "push button"))
    key("Return")
    time.sleep(0.5)
    key("Down", "Return")
    exported = wait_for("the exported file", lambda: exported_files(KEYBOARD_TASK))
    with open(exported[0], encoding="utf-8") as file:
        if "started" not in file.read():
            fail("the exported CSV does not hold the run's output")
    key("Escape")
    wait_for("the log to close", lambda: not showing(output))
    # Without a window manager nothing hands the keyboard back to the window when a dialog closes.
    focus_the_window()
    print("keyboard: chose 実行完了 with the arrow keys, opened the log with Enter, exported it (%s)"
          % os.path.basename(exported[0]))

    # A setting, on the settings page reached from the sidebar.
    tab_to(app, "the settings page", named("環境設定", "push button"))
    key("Return")
    tab_to(app, "the timeout field", named("デフォルトのタスクタイムアウト時間 (秒)"))
    key("ctrl+a")
    type_text("900")
    tab_to(app, "設定を保存", named("設定を保存", "push button"))
    key("Return")
    wait_for("the setting stored", lambda: stored_settings().get("defaultTimeout") == 900)
    tab_to(app, "the task page", named("タスク一覧", "push button"))
    key("Return")
    wait_for("the task page back", lambda: showing(page))
    print("keyboard: the timeout setting changed and saved from the settings page")

    press(card_button(page, "削除", KEYBOARD_TASK))
    question = wait_for("the delete question", lambda: find_one(app, "dialog"))
    press(find_one(question, "push button", "削除"))
    wait_for("the task gone", lambda: not [t for t in stored_tasks() if t["name"] == KEYBOARD_TASK])
    choose_segment(page, "状態で絞り込み", "未実行")


def last_run_of(task_id):
    code, out = orvale("list", "--json")
    for entry in json.loads(out) if code == 0 else []:
        if entry.get("id") == task_id:
            return entry.get("lastRun")
    return None


def stored_settings():
    with open(os.path.join(DATA, "settings.json")) as file:
        return json.load(file)


def exported_files(task_name):
    found = []
    for folder, _, files in os.walk(WORK):
        found += [os.path.join(folder, name) for name in files
                  if name.startswith("orvale_log_" + task_name + "_") and name.endswith(".csv")]
    return found


install_crontab_stand_in()
try:
    main()
finally:
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
    shutil.rmtree(WORK, ignore_errors=True)
