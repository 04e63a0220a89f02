#!/usr/bin/env python3
"""Failures as a person meets them, in en-US, ja-JP and zh-TW: an export into a path under a
plain file, the manual update check against a server that refuses, the home screen while another
process holds the library under an exclusive lock (and after it lets go), an unreadable settings
file (then Ctrl+Q), and a display that cannot be opened.

The real `kova` under Xvfb with openbox, keys through XTEST. Screenshots of every step go to
--out; on the en-US ones tesseract must find the failure's words, no Chinese and none of the
engines' own texts. Exit status 0 only when every check held.

  bench/workspace/failure_texts_walk.py [--kova PATH] [--display :N] [--out DIR]
"""

import json
import os
import re
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

LANGUAGES = {"en-US": "en_US", "ja-JP": "ja_JP", "zh-TW": "zh_TW"}
ENGINE_TEXTS = ["os error", "Not a directory", "Permission denied", "Couldn't", "database is locked",
                "unable to open", "readonly database", "Connection refused"]
CJK = re.compile("[\u3400-\u9fff\u3040-\u30ff]")


def ocr(walk, shot, box):
    return " ".join(w[0] for w in walk.words(shot, box))


def english_checks(walk, shot, box, wanted):
    """The en-US shot reads `wanted`, no engine text and no CJK."""
    text = ocr(walk, shot, box)
    for w in wanted:
        if w.lower() not in text.lower():
            walk.failures.append(f"{shot}: no \"{w}\" in: {text[:300]}")
    for raw in ENGINE_TEXTS:
        if raw.lower() in text.lower():
            walk.failures.append(f"{shot}: engine text \"{raw}\" in: {text[:300]}")
    if CJK.search(text):
        walk.failures.append(f"{shot}: Chinese or Japanese in: {text[:300]}")
    return text


def click_word(walk, shot, box, word):
    for text, x, y, _, _ in walk.words(shot, box):
        if text.startswith(word):
            walk.x("mousemove", int(x), int(y))
            walk.x("click", "1")
            return True
    return False


def pixel(walk, shot, x, y):
    return subprocess.run(["convert", os.path.join(walk.out, shot), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                          capture_output=True, text=True).stdout.strip()


def key(walk, *keys):
    for k in keys:
        walk.x("key", k)
        time.sleep(0.15)


def type_text(walk, text):
    walk.x("type", "--delay", "30", text)


def run_language(args, lang, locale, server_port):
    walk = DesktopWalk(f"kova-failures-{lang}-", args.display, os.path.join(args.out, lang),
                       extra_env={"LANGUAGE": locale, "LANG": "en_US.UTF-8",
                                  "KOVA_UPDATE_SOURCE": json.dumps({"api": f"http://127.0.0.1:{server_port}",
                                                                    "mirror": f"http://127.0.0.1:{server_port}"})})
    walk.write_settings({"interfaceLanguage": json.dumps(lang), "softwareUpdateAutoCheckEnabled": "false"})
    doc = os.path.join(walk.docs, "a.md")
    with open(doc, "w") as f:
        f.write("# Notes\n\nA paragraph.\n")
    with open(os.path.join(walk.docs, "plain.txt"), "w") as f:
        f.write("x")
    en = lang == "en-US"
    try:
        walk.start()
        # 1. Export into a path under a plain file; the chooser first.
        kova = walk.launch([args.kova, doc], "kova-export.log")
        win = walk.window_of(kova, "a.md")
        if not win:
            walk.failures.append("no window for a.md")
            return walk
        time.sleep(3)
        box = walk.geometry(win)
        key(walk, "ctrl+shift+e")
        time.sleep(2)
        walk.shot("chooser.png")
        chooser = walk.x("getactivewindow", "getwindowname").strip()
        want = {"en-US": "Export as HTML", "ja-JP": "HTML としてエクスポート", "zh-TW": "匯出為 HTML"}[lang]
        if chooser != want:
            walk.failures.append(f"the chooser is titled \"{chooser}\", not \"{want}\"")
        key(walk, "ctrl+a")
        type_text(walk, os.path.join(walk.docs, "plain.txt", "out.html"))
        key(walk, "Return")
        time.sleep(2.5)
        walk.shot("export-under-a-file.png")
        if en:
            english_checks(walk, "export-under-a-file.png", box, ["export", "plain.txt", "not a folder"])
        # 2. The manual update check against a server that refuses: Settings › About › Update check.
        key(walk, "ctrl+comma")
        time.sleep(2.5)
        settings_win = walk.x("getactivewindow").strip()
        sbox = walk.geometry(settings_win)
        walk.shot("settings.png")
        about = {"en-US": "About", "ja-JP": "Kova", "zh-TW": "關於"}[lang]
        if en and not click_word(walk, "settings.png", sbox, about):
            walk.failures.append("no About page in the settings window")
        elif not en:
            walk.x("mousemove", run_language.about_at[0], run_language.about_at[1])
            walk.x("click", "1")
        if en:
            for text, x, y, _, _ in walk.words("settings.png", sbox):
                if text.startswith(about):
                    run_language.about_at = (int(x), int(y))
        time.sleep(1.5)
        walk.shot("about.png")
        if en:
            found = [w for w in walk.words("about.png", sbox) if w[0] == "check"]
            buttons = [w for w in found if w[1] > sbox[0] + sbox[2] * 0.6]
            if buttons:
                # The button sits at the row's right end; its label's width differs by language.
                run_language.check_at = (sbox[0] + sbox[2] - 60, int(buttons[-1][2]))
        if getattr(run_language, "check_at", None):
            # The button's row moves down where the page's texts wrap: tried lower until the
            # failure prompt dims the settings window's sidebar.
            bx, by = run_language.check_at
            sidebar = (sbox[0] + 40, sbox[1] + sbox[3] - 60)
            calm = pixel(walk, "about.png", *sidebar)
            for dy in range(0, 120, 12):
                walk.x("mousemove", bx, by + dy)
                walk.x("click", "1")
                time.sleep(2.5)
                walk.shot("update-failed.png")
                if pixel(walk, "update-failed.png", *sidebar) != calm:
                    break
        else:
            walk.failures.append("no Update check button found")
        time.sleep(1)
        walk.shot("update-failed.png")
        if en:
            # The prompt's small text is read in a crop around the window's middle.
            x0, y0, w0, h0 = box
            english_checks(walk, "update-failed.png", (x0 + w0 // 4, y0 + h0 // 3, w0 // 2, h0 // 4),
                           ["Update check failed", "connect"])
        key(walk, "Escape")
        time.sleep(0.5)
        walk.x("windowclose", settings_win)
        time.sleep(0.5)
        key(walk, "ctrl+q")
        kova.wait(timeout=15)
        # 3. The library under another process's exclusive lock, then let go.
        lock = sqlite3.connect(os.path.join(walk.data, "document-library.sqlite3"), timeout=5, isolation_level=None)
        lock.execute("BEGIN EXCLUSIVE")
        kova = walk.launch([args.kova], "kova-home.log")
        win = walk.window_of(kova, "Kova")
        time.sleep(5)
        box = walk.geometry(win) if win else box
        walk.shot("home-locked.png")
        if en:
            english_checks(walk, "home-locked.png", box, ["in use by another program"])
        lock.execute("COMMIT")
        lock.close()
        time.sleep(6)
        walk.shot("home-after-lock.png")
        if en:
            text = ocr(walk, "home-after-lock.png", box)
            if "a.md" not in text and "Notes" not in text:
                walk.failures.append(f"home-after-lock.png: the recent document never came: {text[:300]}")
        key(walk, "ctrl+q")
        kova.wait(timeout=15)
        # 4. An unreadable settings file: the window's own notice, and Ctrl+Q quits.
        placement = os.path.join(walk.data, "kova-window-placement-v1.json")
        if os.path.exists(placement):
            os.remove(placement)
        with open(os.path.join(walk.data, "config.json"), "w") as f:
            f.write("[1, 2, 3]")
        kova = walk.launch([args.kova, doc], "kova-settings.log")
        win = walk.window_of(kova, "a.md")
        time.sleep(3)
        box = walk.geometry(win) if win else box
        walk.shot("settings-unreadable.png")
        if en:
            english_checks(walk, "settings-unreadable.png", box, ["Settings could not be read", "config.json"])
        key(walk, "ctrl+q")
        try:
            kova.wait(timeout=15)
        except subprocess.TimeoutExpired:
            walk.failures.append("Ctrl+Q did not quit while the settings notice showed")
        if not os.path.exists(placement):
            walk.failures.append("the window placement was not written on the way out")
        # 5. A display that cannot be opened.
        env = dict(walk.env, DISPLAY=":199")
        r = subprocess.run([args.kova, doc], env=env, capture_output=True, text=True, timeout=60)
        with open(os.path.join(walk.out, "no-display.txt"), "w") as f:
            f.write(r.stderr)
        want = {"en-US": "the display :199 could not be opened", "ja-JP": "ディスプレイ :199 を開けませんでした",
                "zh-TW": "無法開啟顯示器 :199"}[lang]
        if want not in r.stderr:
            walk.failures.append(f"no-display: no \"{want}\" in: {r.stderr[:400]}")
        if "初始化" in r.stderr and lang != "zh-TW":
            walk.failures.append("no-display: the start-up message is in Chinese")
    finally:
        walk.stop()
    return walk


def main():
    ap = walk_arguments(ROOT)
    args = ap.parse_args()
    args.out = args.out or "/tmp/kova-failure-texts"
    # A port nothing listens on: every request is refused.
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    failures = []
    for lang, locale in LANGUAGES.items():
        walk = run_language(args, lang, locale, port)
        failures += [f"{lang}: {f}" for f in walk.failures]
    for f in failures:
        print("FAIL: " + f)
    print("ok" if not failures else "FAILED", f"(evidence in {args.out})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
