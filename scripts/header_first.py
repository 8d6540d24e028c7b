#!/usr/bin/env python3
"""Each foo.cpp (or foo_posix.cpp / foo_windows.cpp) of the program includes its
own header foo.hpp first, so a header that doesn't stand on its own fails to
compile where it is defined, and a file's name says where its declarations are.
Files that have no header of their own are listed below.

    scripts/header_first.py    checks app/, src/, shell/ and tools/; exit 1 on a finding
"""
import re
import sys
from pathlib import Path

ROOTS = ("app", "src", "shell", "tools")
PLATFORM_SUFFIXES = ("_posix", "_windows")
# Mains and the backends' entry points: they define what another header declares.
NO_HEADER = {
    "app/main/orvan_shell_main.cpp",
    "tools/orvan-invoke/main.cpp",
    "tools/orvan-sign/main.cpp",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def own_headers(source: Path) -> list[str]:
    """foo.hpp, and for a backend foo_posix.cpp also foo_posix.hpp."""
    stem = source.stem
    headers = [stem + ".hpp"]
    for suffix in PLATFORM_SUFFIXES:
        if stem.endswith(suffix):
            headers.append(stem[: -len(suffix)] + ".hpp")
    return headers


def first_include(source: Path) -> str | None:
    for line in source.read_text(encoding="utf-8").splitlines():
        match = INCLUDE.match(line)
        if match:
            return match.group(1)
    return None


def findings(top: Path) -> list[str]:
    found = []
    for root in ROOTS:
        for source in sorted((top / root).rglob("*.cpp")):
            name = source.relative_to(top).as_posix()
            if name in NO_HEADER:
                continue
            headers = [h for h in own_headers(source) if (source.parent / h).is_file()]
            if not headers:
                found.append(f"{name}: no {' or '.join(own_headers(source))} beside it")
                continue
            first = first_include(source)
            if first is None or Path(first).name not in headers:
                found.append(f"{name}: includes {first or 'nothing'} first, not its own {headers[0]}")
    return found


def main() -> int:
    top = Path(__file__).resolve().parent.parent
    found = findings(top)
    for line in found:
        print(f"header-first: {line}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
