#!/usr/bin/env python3
"""Writes the linker script that packs the code a run of marvolen executes.

    python3 tools/hot_text.py BUILD_DIR > hot-text.ld

BUILD_DIR holds a built marvolen and the map its link wrote (marvolen.map).
Callgrind lists every instruction one run executes; the map tells which input
section (an archive member's function, or a whole object's .text) holds each.
The script puts those sections together ahead of the rest of the code. The
kernel maps a file's pages around each one a process touches, so code spread
over the whole program makes all of it resident; packed, a run maps a few
pages. Only resident memory changes: no instruction, and no table.

Where glibc picks a string function's variant by the CPU, valgrind's CPU,
with fewer features than most real ones, may get another variant than a
native run; that one then stays with the rest, which costs a page or two.
The result depends on the toolchain's libraries, and is sorted by name, so the
same build gives the same bytes. A stale script costs memory, not correctness:
a name that no longer exists matches nothing. Needs Debian's valgrind.
"""

import os
import re
import subprocess
import sys
import tempfile

HEADER = """\
/* Made by tools/hot_text.py from one run of marvolen; remake with:
     cmake --workflow --preset release && python3 tools/hot_text.py build/release > hot-text.ld
   The code that a run executes, packed ahead of the rest so that it takes few pages. */
"""

# An input section in the map: its name, then address, size and file, on one
# line or with the name alone on the line before.
SECTION = re.compile(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
NAME_ONLY = re.compile(r"^ (\.text\S*)$")
PLACE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")


def input_sections(map_path):
    """(start, end, section name, file) of every code input section."""
    found = []
    pending = None
    with open(map_path) as f:
        for line in f:
            line = line.rstrip("\n")
            one = SECTION.match(line)
            if one:
                name, at, size, file = one.groups()
            elif pending and PLACE.match(line):
                name = pending
                at, size, file = PLACE.match(line).groups()
            else:
                only = NAME_ONLY.match(line)
                pending = only.group(1) if only else None
                continue
            pending = None
            start, size = int(at, 16), int(size, 16)
            if size:
                found.append((start, start + size, name, file.strip()))
    return sorted(found)


def executed(program):
    """The address of every instruction one run of the program executes."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--compress-pos=no",
                        "--callgrind-out-file=" + out, program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            return {int(m.group(1), 16) for m in map(re.compile(r"^0x([0-9a-f]+) ").match, f) if m}


def pattern(file):
    """The linker-script file pattern: archive:member, or the object's name."""
    member = re.fullmatch(r".*/([^/]+\.a)\((.+)\)", file)
    if member:
        return "*%s:%s" % member.groups()
    return "*" + os.path.basename(file)


def hot_sections(sections, addresses):
    hot = set()
    addresses = sorted(addresses)
    i = 0
    for start, end, name, file in sections:
        while i < len(addresses) and addresses[i] < start:
            i += 1
        if i < len(addresses) and addresses[i] < end:
            hot.add((pattern(file), name))
    return sorted(hot)


def main(args):
    if len(args) != 1 or args[0].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program = os.path.join(args[0], "marvolen")
    sections = input_sections(os.path.join(args[0], "marvolen.map"))
    hot = hot_sections(sections, executed(program))
    if not hot:
        print("hot_text.py: no executed code found in the map", file=sys.stderr)
        return 1
    sys.stdout.write(HEADER)
    sys.stdout.write("SECTIONS\n{\n  .text.hot :\n  {\n")
    for file, name in hot:
        sys.stdout.write("    %s(%s)\n" % (file, name))
    sys.stdout.write("  }\n}\nINSERT BEFORE .text;\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
