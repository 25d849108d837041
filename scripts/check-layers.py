#!/usr/bin/env python3
"""Rejects #include lines that point up the layer order.

Each layer folder may include its own headers and those of the layers
before it; folders on the same tier do not include each other. Reports
every offending line as path:line and exits 1 when there is one.
Usage: check-layers.py [ROOT] (default: the repository holding this script).
"""
import os
import re
import sys

# Lowest first.
TIERS = [
    ["platform"],
    ["core"],
    ["crypto", "codecs", "diagnostics"],
    ["persistence"],
    ["archive"],
    ["vfs", "grammar"],
    ["qvl"],
    ["startup"],
    ["installer"],
    ["apps"],
]
RANK = {folder: rank for rank, tier in enumerate(TIERS) for folder in tier}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
SOURCE_SUFFIXES = (".h", ".cc", ".cpp", ".hpp")


def upward_includes(root):
    for folder, rank in sorted(RANK.items()):
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target != folder and RANK.get(target, -1) >= rank:
                            yield f"{os.path.relpath(path, root)}:{number}: {folder} includes {line.strip()}"


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = list(upward_includes(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up the layer order", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
