#!/usr/bin/env python3
"""scripts/check-test-paths.py over a small made-up tree and ctest listing: a clean listing
passes, and each way of reaching outside the repository and the build fails and is named.

  test_paths_check.py SOURCE_DIR
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile


# Split so that the guard's run over this repository does not report this file.
SHARE = "/usr" + "/share"


def entry(command, environment=(), workdir=None):
    props = [{"name": "ENVIRONMENT", "value": list(environment)}]
    if workdir:
        props.append({"name": "WORKING_DIRECTORY", "value": workdir})
    return {"name": "area", "command": command, "properties": props}


def main():
    guard = pathlib.Path(sys.argv[1]) / "scripts" / "check-test-paths.py"
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "repo"
        build = root / "build" / "test"
        (root / "tests" / "area").mkdir(parents=True)
        (root / "scripts").mkdir()
        build.mkdir(parents=True)
        check = root / "tests" / "area" / "check.py"
        check.write_text("import sys\nprint(open(sys.argv[1]).read())\n")
        (root / "tests" / "area" / "area_test.cpp").write_text('const char* kFile = "corpus/a.md";\n')
        (root / "scripts" / "helper.py").write_text("print('ok')\n")
        binary, r, b = str(build / "tests" / "area" / "area_tests"), str(root), str(build)
        clean = [
            entry([binary], [f"LSAN_OPTIONS=suppressions={r}/tests/lsan.supp:print=0", f"KOVA_TOOL={b}/kova-tool",
                             "URL=https://example.org/a/b"], b + "/tests/area"),
            entry(["/usr/bin/python3", str(check), f"{r}/tests/area/corpus", "/dev/null"]),
        ]
        # (what reaches outside, the entries, a file written into the tree first, what the report names)
        cases = [
            ("nothing", clean, None, None),
            ("an argument", clean + [entry(["/usr/bin/python3", str(check), f"{SHARE}/doc"])], None,
             f"names {SHARE}/doc"),
            ("a folder list in the environment", [entry([binary], [f"DIRS={r}/tests:{SHARE}/doc/nodejs"])], None,
             f"names {SHARE}/doc/nodejs"),
            ("an option value in the environment", [entry([binary], ["LSAN_OPTIONS=suppressions=/etc/lsan.supp"])],
             None, "names /etc/lsan.supp"),
            ("the working folder", [entry([binary], [], "/tmp")], None, "names /tmp"),
            ("a path leaving the tree by ..", [entry([binary, f"{r}/../elsewhere/a.md"])], None, "elsewhere/a.md"),
            ("a program outside the tree", [entry(["/usr/bin/cat", f"{r}/tests/area/a.md"])], None,
             "runs /usr/bin/cat"),
            ("the script an entry runs", clean, ("tests/area/check.py", f'ROOT = "{SHARE}/doc"\n'),
             "tests/area/check.py:1"),
            ("a test source", clean, ("tests/area/area_test.cpp", f'const char* kFont = "{SHARE}/fonts/a.ttf";\n'),
             "tests/area/area_test.cpp:1"),
            ("a script a test source names", clean, ("scripts/helper.py", f"WORDS = '{SHARE}/dict/words'\n"),
             "scripts/helper.py:1"),
        ]
        helper_named = root / "tests" / "area" / "helper_test.cpp"
        helper_named.write_text('auto script = source_dir() / "scripts/helper.py";\n')
        listing = pathlib.Path(tmp) / "ctest.json"
        for name, tests, write, named in cases:
            saved = {}
            if write:
                path = root / write[0]
                saved[path] = path.read_text()
                path.write_text(write[1])
            listing.write_text(json.dumps({"kind": "ctestInfo", "tests": tests}))
            run = subprocess.run([sys.executable, str(guard), "--root", r, "--build", b, "--json", str(listing)],
                                 capture_output=True, text=True)
            for path, text in saved.items():
                path.write_text(text)
            if named is None and run.returncode != 0:
                problems.append(f"{name}: failed: {run.stdout}{run.stderr}")
            elif named is not None and (run.returncode != 1 or named not in run.stdout):
                problems.append(f"{name}: exit {run.returncode}, {named!r} not reported: {run.stdout}{run.stderr}")
    print(f"{len(cases)} listings, {len(problems)} problems")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
