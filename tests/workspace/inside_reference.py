#!/usr/bin/env python3
# Prints the answers of PurePosixPath.is_relative_to for the table of
# OpenRoutingTest.InsideIsComponentWiseAsPythonSays (path, folder, inside).
from pathlib import PurePosixPath

CASES = [
    ("/home/u/notes/a.md", "/home/u/notes"),
    ("/home/u/notes2/a.md", "/home/u/notes"),
    ("/home/u/notes", "/home/u/notes"),
    ("/home/u/notes/a.md", "/home/u/notes/"),
    ("/home/u/notes/", "/home/u/notes"),
    ("/home/u/notes/../other/a.md", "/home/u/notes"),
    ("/home/u/other/a.md", "/home/u/notes/.."),
    ("/home/u/notes/../a.md", "/home/u/notes/.."),
    ("/home/u/note", "/home/u/notes"),
    ("/home/u", "/home/u/notes"),
    ("/home/u//notes/a.md", "/home/u/notes"),
    ("/home/u/./notes/a.md", "/home/u/notes"),
]

for path, folder in CASES:
    inside = PurePosixPath(path).is_relative_to(PurePosixPath(folder))
    print(f'{{"{path}", "{folder}", {"true" if inside else "false"}}},')
