#!/usr/bin/env python3
"""Holds every include under src/ and tests/ to the layer table in cmake/VestrelLayers.cmake.

A file may include headers of its own folder's layer and of the layers below it; a test may also
include tests/support and the headers beside it. Prints every include outside the table as
"file:line: ..." and exits non-zero when there is one.

Usage: check_layers.py [ROOT]   (ROOT holds src/ and tests/; the project root by default)
"""
import os
import re
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "VestrelLayers.cmake")
ROW = re.compile(r"^vestrel_layer\(([\w/]+)(?:\s+OVER\s+([^)]*))?\)", re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Inputs of the tests, not code.
SKIPPED = ("fixtures", "fuzz_regressions")


def read_table():
    """Each folder with the set of folders its code may include, itself included."""
    with open(TABLE, encoding="utf-8") as table:
        text = table.read()
    allowed = {}
    for folder, over in ROW.findall(text):
        below = {folder}
        for lower in over.split():
            below |= allowed[lower]
        allowed[folder] = below
    return allowed


def layer_of(path, allowed):
    """The table folder holding a path relative to src/ or tests/: the longest prefix, or None."""
    matches = [folder for folder in allowed if path == folder or path.startswith(folder + "/")]
    return max(matches, key=len) if matches else None


def check_file(root, tree, relative, allowed):
    folder = layer_of(relative, allowed)
    permitted = set(allowed[folder]) if folder else set()
    if tree == "tests":
        permitted.add("support")
        if relative.startswith("support/"):
            permitted |= allowed["math"]
    faults = []
    path = os.path.join(root, tree, relative)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            if tree == "tests" and os.path.exists(os.path.join(os.path.dirname(path), header)):
                continue
            target = "support" if header.startswith("support/") else layer_of(header, allowed)
            if target in permitted:
                continue
            where = folder or "the top of " + tree
            reach = ", ".join(sorted(permitted)) or "nothing"
            faults.append(f"{tree}/{relative}:{number}: includes \"{header}\", which lies outside the "
                          f"layers of {where} ({reach})")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(TABLE), ".."))
    allowed = read_table()
    faults = []
    for tree in ("src", "tests"):
        base = os.path.join(root, tree)
        for directory, folders, files in os.walk(base):
            relative_directory = os.path.relpath(directory, base)
            if tree == "tests" and relative_directory == ".":
                folders[:] = [folder for folder in folders if folder not in SKIPPED]
            folders.sort()
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    relative = os.path.normpath(os.path.join(relative_directory, name))
                    faults += check_file(root, tree, relative, allowed)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) outside the layer table (cmake/VestrelLayers.cmake)")
        return 1
    print("every include keeps to the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
