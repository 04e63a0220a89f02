#!/usr/bin/env python3
"""A crashed kova's draft, found whether or not its parent has reaped it yet.

Under Xvfb with openbox, keys through XTEST one at a time. Each round starts kova on a.md from a
parent process that does not wait for it (so a killed kova stays a zombie until the parent is
told to reap it), types at the end of the text, kills kova with SIGKILL and starts it again:

  zombie   the new kova starts while the killed one is still a zombie (its process id answers);
  reaped   the new kova starts after the parent reaped it.

Both times: the draft is offered by itself over a.md; Tab four times and Return answer that
offer with Later from the keyboard; File > "Recover unsaved documents" lists a.md; Tab and
Return choose it, Tab, Tab (to "Restore draft") and Return restore it; Ctrl+S then writes a.md
with exactly the bytes the killed kova had. Then, with a zombie again:

  offer-keys    Tab, Tab, Return on the offer itself restore the draft, byte for byte;
  edited-first  typed into and saved before the offer shows, the document gets no offer later,
                and the list marks the draft older than the saved file.

Screenshots go to --out; exit status 0 only when every check held.

  bench/workspace/zombie_recovery_walk.py [--kova PATH] [--display :N] [--out DIR]
"""

import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

ORIGINAL = "# Alpha\n\nalpha text\n"
TYPED = "zq walk 42"
# Ctrl+End puts the caret at the end of the last line of text, before its line break.
EXPECTED = ORIGINAL[:-1] + TYPED + "\n"

# Starts argv[1:] as its child, prints the child's id and sleeps without waiting for it: a child
# that dies stays a zombie until SIGUSR1 makes this parent reap it.
PARENT = r"""
import os, signal, sys, time
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
signal.signal(signal.SIGUSR1, lambda *_: os.waitpid(pid, 0))
print(pid, flush=True)
while True:
    time.sleep(3600)
"""


def state(pid):
    """The process's state letter ("Z" for a zombie), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


class Child:
    """A process started by the non-waiting parent, as DesktopWalk.window_of looks at it."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if state(self.pid) not in (None, "Z") else 0


class Walk:
    def __init__(self, args):
        self.args = args
        self.walk = DesktopWalk("kova-zombie-", args.display, args.out)
        self.failures = self.walk.failures
        self.x = self.walk.x
        self.box = None

    def check(self, what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f" ({detail})" if detail and not ok else ""))
        if not ok:
            self.failures.append(what + (f": {detail}" if detail else ""))
        return ok

    def keys(self, *names, pause=0.3):
        for k in names:
            self.x("key", k)
            time.sleep(pause)

    def read(self, name):
        self.walk.shot(name)
        return " ".join(w[0] for w in self.walk.words(name, self.box))

    def wait_words(self, name, *words, seconds=8.0):
        """Screenshots until every word is read (or the time is up); the last reading."""
        deadline = time.monotonic() + seconds
        text = ""
        while time.monotonic() < deadline:
            text = self.read(name)
            if all(w in text for w in words):
                break
            time.sleep(0.4)
        return text

    def window(self, proc):
        win = self.walk.window_of(proc, name="a.md", seconds=60)
        if not win:
            raise RuntimeError("no kova window")
        time.sleep(2.0)
        self.x("windowactivate", "--sync", win)
        self.box = self.walk.geometry(win)
        return win

    def click(self, px, py, pause=0.6):
        self.x("mousemove", int(px), int(py))
        self.x("click", 1)
        time.sleep(pause)

    def click_word(self, name, word):
        self.walk.shot(name)
        found = [w for w in self.walk.words(name, self.box) if w[0].startswith(word)]
        if not found:
            return False
        w = min(found, key=lambda w: (w[2], w[1]))
        self.click(w[1], w[2])
        return True

    def crashed(self, tag, reap_first):
        """kova on a fresh a.md from the non-waiting parent, typed into and killed; reaped or
        left a zombie. The parent, the killed kova's id and a.md."""
        walk = self.walk
        doc = os.path.join(walk.docs, "a.md")
        with open(doc, "w", encoding="utf-8") as f:
            f.write(ORIGINAL)
        parent = walk.launch([sys.executable, "-c", PARENT, self.args.kova, doc], f"parent-{tag}.log")
        # The parent's first line is its child's id.
        log = os.path.join(walk.out, f"parent-{tag}.log")
        pid = None
        for _ in range(100):
            with open(log) as f:
                first = f.readline().strip()
            if first.isdigit():
                pid = int(first)
                break
            time.sleep(0.1)
        if not pid:
            raise RuntimeError("the parent did not start kova")
        self.window(Child(pid))
        X, Y, W, H = self.box
        self.click(X + W // 2, Y + H // 2)
        self.keys("ctrl+End")
        for ch in TYPED:
            self.keys("space" if ch == " " else ch, pause=0.08)
        time.sleep(2.5)  # the edits reach the recovery folder
        walk.shot(f"{tag}-01-typed.png")
        os.kill(pid, signal.SIGKILL)
        for _ in range(50):
            if state(pid) in ("Z", None):
                break
            time.sleep(0.1)
        if reap_first:
            parent.send_signal(signal.SIGUSR1)
            for _ in range(50):
                if state(pid) is None:
                    break
                time.sleep(0.1)
            self.check(f"{tag}: the killed kova was reaped", state(pid) is None, state(pid))
        else:
            self.check(f"{tag}: the killed kova is a zombie", state(pid) == "Z", state(pid))
        return parent, pid, doc

    def end(self, kova, parent):
        kova.kill()
        kova.wait()
        parent.send_signal(signal.SIGUSR1)
        parent.kill()
        parent.wait()

    def saved_draft(self, tag, doc):
        self.keys("ctrl+s", pause=1.5)
        with open(doc, encoding="utf-8") as f:
            saved = f.read()
        self.check(f"{tag}: Ctrl+S wrote the draft byte for byte", saved == EXPECTED, repr(saved))

    def round(self, n, reap_first):
        """Offered, Later by keys, listed, chosen and restored by keys."""
        walk, tag = self.walk, f"{n}-{'reaped' if reap_first else 'zombie'}"
        parent, pid, doc = self.crashed(tag, reap_first)
        kova = walk.launch([self.args.kova, doc], f"kova-{tag}.log")
        self.window(kova)
        text = self.wait_words(f"{tag}-02-offer.png", "Unsaved", "content")
        self.check(f"{tag}: the draft is offered by itself", "Unsaved" in text, text)
        if not reap_first:
            self.check(f"{tag}: the old kova was still a zombie when the offer showed", state(pid) == "Z", state(pid))
        # Into the offer with Tab, on to Later, and Return.
        time.sleep(0.6)
        self.keys("Tab", "Tab", "Tab", "Tab")
        walk.shot(f"{tag}-03-later-focused.png")
        self.keys("Return", pause=1.0)
        text = self.read(f"{tag}-04-later.png")
        self.check(f"{tag}: Later answered from the keyboard", "Unsaved" not in text, text)
        self.check(f"{tag}: the disk text is shown, not the draft", "zq" not in text, text)

        if not self.click_word(f"{tag}-05-window.png", "File"):
            self.check(f"{tag}: the File menu", False, "no File word read")
        time.sleep(0.5)
        if not self.click_word(f"{tag}-06-file-menu.png", "Recover"):
            self.check(f"{tag}: the Recover unsaved documents item", False, "not read")
        text = self.wait_words(f"{tag}-07-chooser.png", "Choose", "a.md")
        self.check(f"{tag}: File > Recover unsaved documents lists a.md", "Choose" in text and "a.md" in text, text)
        time.sleep(0.6)
        self.keys("Tab", "Return", pause=1.0)
        text = self.wait_words(f"{tag}-08-prompt.png", "Unsaved", "content")
        self.check(f"{tag}: choosing it asks about it", "Unsaved" in text, text)
        time.sleep(0.6)
        self.keys("Tab", "Tab")
        walk.shot(f"{tag}-09-restore-focused.png")
        self.keys("Return", pause=2.0)
        text = self.read(f"{tag}-10-restored.png")
        self.check(f"{tag}: the prompt closed on Return", "Unsaved" not in text, text)
        self.saved_draft(tag, doc)
        self.end(kova, parent)

    def offer_restored(self, n):
        """The offer itself answered Tab, Tab, Return: the draft restored."""
        walk, tag = self.walk, f"{n}-offer-keys"
        parent, pid, doc = self.crashed(tag, False)
        kova = walk.launch([self.args.kova, doc], f"kova-{tag}.log")
        self.window(kova)
        text = self.wait_words(f"{tag}-02-offer.png", "Unsaved", "content")
        self.check(f"{tag}: the draft is offered by itself", "Unsaved" in text, text)
        time.sleep(0.6)
        self.keys("Tab", "Tab")
        walk.shot(f"{tag}-03-restore-focused.png")
        self.keys("Return", pause=2.0)
        text = self.read(f"{tag}-04-restored.png")
        self.check(f"{tag}: Tab, Tab, Return restored the draft", "Unsaved" not in text and "zq" in text, text)
        self.saved_draft(tag, doc)
        self.end(kova, parent)

    def edited_first(self, n):
        """Typed into and saved before the offer shows: no offer comes later; the list shows the
        draft as older than the saved file."""
        walk, tag = self.walk, f"{n}-edited-first"
        parent, pid, doc = self.crashed(tag, False)
        kova = walk.launch([self.args.kova, doc], f"kova-{tag}.log")
        win = walk.window_of(kova, name="a.md", seconds=60)
        self.box = walk.geometry(win)
        X, Y, W, H = self.box
        self.click(X + W // 2, Y + H // 2, pause=0.2)
        self.keys("ctrl+Home")
        for ch in "NEW":
            self.keys(ch, pause=0.08)
        self.keys("ctrl+s", pause=1.0)
        with open(doc, encoding="utf-8") as f:
            saved = f.read()
        offer_first = "Unsaved" in self.read(f"{tag}-02-typed.png")
        if offer_first:
            print(f"note {tag}: the offer came before the keys; round not conclusive")
        self.check(f"{tag}: the typed letters were saved", "NEW" in saved or offer_first, repr(saved))
        time.sleep(6)
        text = self.read(f"{tag}-03-no-offer.png")
        self.check(f"{tag}: no offer over the saved document", "Unsaved" not in text or offer_first, text)
        if offer_first:
            self.end(kova, parent)
            return
        self.click_word(f"{tag}-04-window.png", "File")
        time.sleep(0.5)
        self.click_word(f"{tag}-05-file-menu.png", "Recover")
        text = self.wait_words(f"{tag}-06-chooser.png", "Choose", "Older")
        self.check(f"{tag}: the list marks the draft older than the saved file", "Older" in text, text)
        self.keys("Escape", pause=0.8)
        self.end(kova, parent)

    def run(self):
        try:
            self.walk.write_settings({"interfaceLanguage": '"en-US"', "themeMode": '"light"',
                                      "softwareUpdateAutoCheckEnabled": "false",
                                      "markdownLintEnabled": "false"})
            self.walk.start()
            self.round(1, reap_first=False)
            self.round(2, reap_first=True)
            self.offer_restored(3)
            self.edited_first(4)
        finally:
            self.walk.stop()
        return self.walk.report()


def main():
    ap = walk_arguments(ROOT)
    ap.set_defaults(display=":62")
    return Walk(ap.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
