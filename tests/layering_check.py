#!/usr/bin/env python3
"""The rules of the tree that the build alone does not hold: libcurl is
included in src/http/ only, the operating system is told apart in
src/platform/ only, and no include runs up or across the layers."""

import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

# What each layer may include of the others; the shared headers at src/ are
# open to all.
MAY_INCLUDE = {
    "platform": set(),
    "customers": {"platform"},
    "net": {"platform"},
    "http": {"platform", "net"},
    "registration": {"platform", "customers", "net", "http"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems():
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(SRC)
        layer = relative.parts[0] if len(relative.parts) > 1 else None
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"src/{relative}:{number}"
            if "_WIN32" in line and layer != "platform":
                yield f"{where}: _WIN32 outside src/platform/"
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            if bracket == "<" and name.startswith("curl/") and layer != "http":
                yield f"{where}: libcurl included outside src/http/"
            target = name.split("/")[0] if "/" in name else None
            if bracket == '"' and layer and target in MAY_INCLUDE and target != layer:
                if target not in MAY_INCLUDE[layer]:
                    yield f"{where}: {layer}/ includes {name}"


def main():
    found = list(problems())
    for problem in found:
        print(problem)
    print(f"{len(found)} problems")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
