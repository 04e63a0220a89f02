#!/usr/bin/env python3
"""Runs `kova-tool update fetch` and `update check --automatic` against a release API and mirror
served by Python's http.server on 127.0.0.1, one case at a time, and checks each answer, the
requests the server saw and the settings the check wrote.
  tests/shell/release_server_check.py path/to/kova-tool
"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

TOOL = sys.argv[1]
LATEST = "/repos/kova-app/kova/releases/latest"
RUNNING = "/repos/kova-app/kova/releases/tags/v0.7.3"
WEB = "https://web.test"
PAGE = WEB + "/kova-app/kova/releases/tag/v9.9.9"


def release(tag="v9.9.9", page=PAGE, **extra):
    return json.dumps({"tag_name": tag, "html_url": page, **extra}).encode()


class State:
    api = None      # (status, body bytes, declared length or None)
    mirror = (200, release("v1.2.3"), None)
    requests = []


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        mirror = self.path.startswith("/mirror/")
        State.requests.append((self.path, dict(self.headers)))
        status, body, declared = State.mirror if mirror else State.api
        self.send_response(status)
        self.send_header("Content-Length", str(declared if declared is not None else len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
origin = f"http://127.0.0.1:{server.server_address[1]}"
SOURCE = ["--api", origin, "--web", WEB, "--owner", "kova-app", "--mirror", origin + "/mirror/", "--version", "0.7.3"]
failures = []


def run(args, api, data=None):
    State.api = api
    State.requests = []
    done = subprocess.run([TOOL, "update", *args, *SOURCE], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    line = json.loads(done.stdout.strip().splitlines()[-1])
    return done.returncode, line, done.stderr


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def mirror_requests():
    return sum(1 for path, _ in State.requests if path.startswith("/mirror/"))


# The notes: "é" starts at byte 65,535, so it would straddle the cap of 65,536.
notes = "a" * 65535 + "é" + "b" * (70000 - 65537)
code, line, err = run(["fetch"], (200, release(body=notes), None))
check("good", code == 0 and line["tag_name"] == "v9.9.9", line)
check("good notes", len(line.get("body", "").encode()) == 65535 and line["body"].endswith("a"), len(line.get("body", "")))
check("good mirror", mirror_requests() == 0)
path, headers = State.requests[0]
check("agent", headers.get("User-Agent") == "Kova/0.7.3", headers)
check("accept", headers.get("Accept") == "application/vnd.github+json", headers)
check("latest path", path == LATEST, path)

for size, ok in ((1048576, True), (1048577, False)):
    body = release()
    body += b" " * (size - len(body))
    code, line, err = run(["fetch"], (200, body, None))
    if ok:
        check(f"budget {size}", code == 0 and line["tag_name"] == "v9.9.9", line)
    else:
        check(f"budget {size}", code == 1 and line["error"] == "update.metadataBudget", line)
        check("budget text", line["text"] == "Release information exceeds 1 MiB. Reading stopped.", line)
    check(f"budget {size} mirror", mirror_requests() == 0)

code, line, err = run(["fetch"], (200, b'{"tag_name": ', None))
# A body cut short is no release: said as such, the reader's detail after it.
check("malformed", code == 1 and line["error"] == "updates.releaseUnreadable"
      and line["text"].startswith("The release information could not be read: ")
      and len(line["text"]) > len("The release information could not be read: "), line)
check("malformed mirror", mirror_requests() == 0)
code, line, err = run(["fetch"], (404, b"{}", None))
check("404", code == 1 and line["error"] == "app.raw" and "404" in line["text"] and "127.0.0.1" not in line["text"], line)
check("404 mirror", mirror_requests() == 0)

for name, api in (("503", (503, b"", None)), ("truncated", (200, b"{" * 100, 5000))):
    code, line, err = run(["fetch"], api)
    check(name, code == 0 and line["tag_name"] == "v1.2.3", line)
    check(f"{name} mirror", mirror_requests() == 1, State.requests)
    lines = [l for l in err.splitlines() if l.startswith("[Update]")]
    check(f"{name} log", len(lines) == 1 and lines[0].endswith("kova-mirror"), err)
    check(f"{name} mirror path", State.requests[-1][0] == "/mirror/" + origin + LATEST, State.requests[-1][0])

code, line, err = run(["fetch"], (200, release(page="https://elsewhere.test/kova-app/kova/releases/tag/v9.9.9"), None))
check("foreign page", code == 1 and line["error"] == "update.invalidSource", line)
check("foreign page mirror", mirror_requests() == 0)

code, line, err = run(["fetch", "running"], (200, release("v0.7.3"), None))
check("running path", State.requests[0][0] == RUNNING, State.requests)


def config(dir, values):
    settings = {k: {"value_json": json.dumps(v)} for k, v in values.items()}
    with open(os.path.join(dir, "config.json"), "w") as f:
        json.dump({"app": {"settings": settings}}, f)


def stored(dir, key):
    with open(os.path.join(dir, "config.json")) as f:
        entry = json.load(f)["app"]["settings"].get(key)
    return json.loads(entry["value_json"]) if entry else None


with tempfile.TemporaryDirectory() as dir:
    config(dir, {})
    code, line, err = run(["check", "--data", dir, "--automatic"], (200, release("v0.7.3"), None))
    check("stale", line == {"fetched": "latest", "outcome": "none", "tag": "v0.7.3"}, line)
    check("stale notes", stored(dir, "nativeReleaseNotesVersion") == "0.7.3", stored(dir, "nativeReleaseNotesVersion"))

    config(dir, {"softwareUpdateDismissedVersion": "9.9.9"})
    code, line, err = run(["check", "--data", dir, "--automatic"], (200, release("v9.9.9"), None))
    check("dismissed", line["outcome"] == "none", line)
    check("dismissed kept", stored(dir, "softwareUpdateDismissedVersion") == "9.9.9")
    code, line, err = run(["check", "--data", dir, "--automatic"], (200, release("v9.9.10"), None))
    check("newer", line == {"fetched": "latest", "outcome": "notice", "tag": "v9.9.10"}, line)
    check("newer empties", stored(dir, "softwareUpdateDismissedVersion") == "", stored(dir, "softwareUpdateDismissedVersion"))

    config(dir, {"nativeReleaseNotesVersion": "0.7.2"})
    code, line, err = run(["check", "--data", dir, "--automatic"], (200, release("v0.7.3"), None))
    check("notes", line == {"fetched": "running", "outcome": "installed-dialog", "tag": "v0.7.3"}, line)
    check("notes path", [p for p, _ in State.requests] == [RUNNING], State.requests)

    config(dir, {"softwareUpdateAutoCheckEnabled": False})
    code, line, err = run(["check", "--data", dir, "--automatic"], (200, release("v9.9.9"), None))
    check("switched off", line["outcome"] == "none" and not State.requests, (line, State.requests))

server.shutdown()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
