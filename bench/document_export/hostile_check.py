#!/usr/bin/env python3
"""Exports hostile raw HTML and pictures of each kind through `kova-tool export html` and reads
the page back with Python's html.parser (and `xmllint --html` when present).

  hostile_check.py KOVA_TOOL

Checks: no script, style, iframe, object, embed, meta, base or svg element, no on* attribute,
no javascript: or data:text/html URL anywhere; the text around each hostile piece is on the
page; a local PNG comes back as an image/png data URL holding the file's bytes; an image on a
server at 127.0.0.1 is never requested and its note is on the page.
"""
import base64
import html.parser
import http.server
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent.parent / "tests" / "document_export" / "fixtures"
ACTIVE = {"script", "style", "iframe", "object", "embed", "meta", "base", "svg", "math", "form", "input", "link",
          "textarea", "xmp"}
URL_ATTRS = {"href", "src", "action", "formaction", "xlink:href", "poster", "background", "data"}
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
LOCAL_NOTE = "部分网络图片指向本机或局域网地址，未下载"


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.problems, self.text, self.images = [], [], []
        self.in_body = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.in_body = True
        if tag == "input":  # the task boxes of the page itself
            if a.get("type") != "checkbox" or "disabled" not in a:
                self.problems.append("input element")
        elif tag in ACTIVE and (self.in_body or not self.head_allowed(tag, a)):
            self.problems.append(tag + " element")
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append("attribute " + name)
            v = re.sub(r"[\x00-\x20]", "", value or "").lower()
            if name in URL_ATTRS and (v.startswith("javascript:") or v.startswith("data:text/html") or
                                      v.startswith("vbscript:")):
                self.problems.append("%s=%s" % (name, value))
            if name == "style" and ("javascript:" in v or "url(" in v or "expression(" in v):
                self.problems.append("style=" + value)
        if tag == "img":
            self.images.append(a)

    @staticmethod
    def head_allowed(tag, a):
        # The page's own head: charset, viewport, its content-security policy and its style sheet.
        if tag == "style":
            return True
        return tag == "meta" and ("charset" in a or a.get("name") == "viewport" or
                                  a.get("http-equiv") == "Content-Security-Policy")

    def handle_data(self, data):
        self.text.append(data)


def main():
    tool = sys.argv[1]
    work = Path(tempfile.mkdtemp(prefix="kova-hostile-"))
    requests = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            requests.append(self.path)
            self.send_response(200)
            self.send_header("Content-Length", str(len(PNG)))
            self.end_headers()
            self.wfile.write(PNG)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    try:
        (work / "pic.png").write_bytes(PNG)
        hostile = (FIXTURES / "hostile.md").read_text()
        md = hostile + "\n\n".join([
            "",
            "Local ![local](pic.png) end-local",
            "Remote ![remote](http://127.0.0.1:%d/remote.png) end-remote" % port,
            "<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example\"><base href=\"https://evil.example/\">"
            "after-meta",
            "Frame <iframe srcdoc=\"<script>alert(20)</script>\"></iframe> after-frame "
            "<object data=\"x.swf\">inside-object</object> <embed src=\"x.swf\"> <form action=\"https://evil.example\">"
            "<input name=\"q\"></form> after-form",
            "Data <a href=\"data:text/html,<script>alert(21)</script>\">data-link</a> "
            "![page](data:text/html;base64,PHNjcmlwdD5hbGVydCgyMik8L3NjcmlwdD4=) after-data",
            "<img src=\"pic.png\" onerror=\"alert(23)\" onload=\"alert(24)\" alt=\"handlers\"> "
            "<span onmouseover=\"alert(25)\" style=\"color:red;background:url(javascript:alert(26))\">styled</span>",
            "Prose about the <script> tag stays, and so does this.",
            "<!-- never closed",
            "Last paragraph.",
            "",
        ])
        (work / "doc.md").write_text(md)
        out = work / "doc.html"
        r = subprocess.run([tool, "export", "html", str(work / "doc.md"), str(out)], capture_output=True, text=True)
        if r.returncode != 0:
            print("export failed:", r.stderr)
            return 1
        page = out.read_text()
        reader = Reader()
        reader.feed(page)
        reader.close()
        text = " ".join(" ".join(reader.text).split())
        failures = list(reader.problems)
        for needed in ["div", "raw link", "body", "after comment", "Inline", "end-local", "end-remote", "after-meta",
                       "after-frame", "after-form", "data-link", "after-data", "styled",
                       "Prose about the tag stays, and so does this.", "<!-- never closed", "Last paragraph.",
                       LOCAL_NOTE]:
            if needed not in text:
                failures.append("missing text: " + needed)
        want = "data:image/png;base64," + base64.b64encode(PNG).decode()
        if not any(i.get("src") == want and i.get("alt") == "handlers" for i in reader.images):
            failures.append("the img with handlers lost its picture")
        if "inside-object" in text:
            failures.append("the content of an object element is on the page")
        if not any(i.get("src") == want and i.get("alt") == "local" for i in reader.images):
            failures.append("the local PNG is not its data URL")
        if not any(i.get("src") == "http://127.0.0.1:%d/remote.png" % port for i in reader.images):
            failures.append("the refused remote image lost its address")
        if requests:
            failures.append("the server was asked for " + ", ".join(requests))
        if shutil.which("xmllint"):
            x = subprocess.run(["xmllint", "--html", "--noout", "--encode", "utf-8", str(out)], capture_output=True)
            lines = x.stderr.decode("utf-8", "replace").splitlines()
            # libxml2's HTML parser does not know the HTML5 elements the page uses.
            errors = [l for l in lines if "error" in l.lower() and "invalid" not in l.lower()]
            if errors:
                failures.append("xmllint: " + "; ".join(errors[:5]))
        for f in failures:
            print("FAIL", f)
        print("%d images, %d problems, %d requests" % (len(reader.images), len(failures), len(requests)))
        return 1 if failures else 0
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
