#!/usr/bin/env python3
"""Writes, or checks, the linker script that packs the code a run of marvolen executes.

    python3 tools/hot_text.py BUILD_DIR --write linker/hot-text.ld
    python3 tools/hot_text.py BUILD_DIR --check linker/hot-text.ld

BUILD_DIR holds a built marvolen and the map its link wrote (marvolen.map),
by GNU ld or lld, with the digest tools/link-with-map wrote of it once it
was whole (marvolen.map.sha256). The kernel maps a file's pages around each one a process
touches, so code spread over the whole program makes much of it resident;
packed, a run maps few pages. A stale script costs memory, not correctness,
and no linker says so: --check fails when the packed section is empty, or
when most of the script's sections are no longer in the link of the release
the script was made on (its "Made on" line, from os-release(5)). On another
release, such as Debian testing, where remaking the script would make it
stale on its own, that is said and the check skips (exit 77).

--write traces one run natively (tools/trace_run.cpp, under ptrace), with the
benchmark's environment, and again as CPUs with fewer features would run it
(GLIBC_TUNABLES masking this one's), since glibc picks string functions by
the CPU. The map tells which input section holds each address. The script
lists those sections by name, sorted, so the same build gives the same
bytes; it is written whole or not at all.
"""

import argparse
import hashlib
import os
import platform
import re
import subprocess
import sys
import tempfile

HEADER = """\
/* Made by tools/hot_text.py from traced runs of marvolen; remake with:
     cmake --workflow --preset release && python3 tools/hot_text.py build/release --write linker/hot-text.ld
   The code that a run executes, packed ahead of the rest so that it takes few pages.
   Made on: %s */
"""
MADE_ON = re.compile(r"^   Made on: (.+) \*/$", re.M)
PACKED = ".text.hot"
SKIPPED = 77

# The runs traced: this CPU, then as an x86-64-v3 (AVX2) and an x86-64-v2 CPU
# would run, whose string functions are other variants. bench/run measures
# under the same masks.
ENVIRONMENT = {"PATH": "/usr/bin:/bin"}
CPU_MASKS = ["",
             "glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX512CD,-EVEX",
             "glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX512CD,-EVEX,-AVX,-AVX2,-BMI1,-BMI2,"
             "-LZCNT,-MOVBE,-FMA,-F16C"]

# GNU ld: an input section's name, then address, size and file, on one line
# or with the name alone on the line before.
GNU_SECTION = re.compile(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
GNU_NAME_ONLY = re.compile(r"^ (\.text\S*)$")
GNU_PLACE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
GNU_OUTPUT = re.compile(r"^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
# lld: VMA, LMA, size, alignment, then "file:(section)" for an input section,
# or the output section's name alone.
LLD_HEADER = re.compile(r"^\s+VMA\s+LMA\s+Size\s+Align\s+Out\s+In\s+Symbol")
LLD_LINE = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ (\s*)(.+)$")
LLD_INPUT = re.compile(r"^(.+):\((\.text[^)]*)\)$")


class NotWhole(Exception):
    """A map whose digest is missing, or is not the one its link recorded."""


def read_map(path):
    """(start, end, section name, file) of every code input section, and
    {output section: (start, end, [input sections it holds])}.

    The map must be the one whose digest its link wrote beside it: GNU ld
    exits 0 when a full disk cuts its map short, and what a map holds says
    nothing of whether it is whole, as its last line is whatever the
    linker's version ends with. tools/link-with-map writes the digest only
    once every byte reached the file."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        with open(path + ".sha256") as f:
            recorded = f.read().split()[:1]
    except FileNotFoundError:
        raise NotWhole("%s has no digest beside it, %s.sha256" % (path, path))
    if recorded != [hashlib.sha256(data).hexdigest()]:
        raise NotWhole("%s is not the map its link wrote whole: its digest differs from %s.sha256" % (path, path))
    lines = data.decode().splitlines()
    if any(LLD_HEADER.match(line) for line in lines[:3]):
        return read_lld_map(lines)
    return read_gnu_map(lines)


def read_gnu_map(lines):
    inputs, outputs = [], {}
    pending, output = None, None
    for line in lines:
        out = GNU_OUTPUT.match(line)
        if out:
            name, at, size = out.groups()
            output = outputs.setdefault(name, [int(at, 16), int(at, 16) + int(size, 16), []])
            continue
        one = GNU_SECTION.match(line)
        if one:
            name, at, size, file = one.groups()
        elif pending and GNU_PLACE.match(line):
            name = pending
            at, size, file = GNU_PLACE.match(line).groups()
        else:
            only = GNU_NAME_ONLY.match(line)
            pending = only.group(1) if only else None
            continue
        pending = None
        start, size = int(at, 16), int(size, 16)
        if size:
            section = (start, start + size, name, file.strip())
            inputs.append(section)
            if output is not None:
                output[2].append(section)
    return sorted(inputs), {name: tuple(o) for name, o in outputs.items()}


def read_lld_map(lines):
    inputs, outputs = [], {}
    output = None
    for line in lines:
        entry = LLD_LINE.match(line)
        if not entry:
            continue
        at, size, indent, rest = entry.groups()
        start, end = int(at, 16), int(at, 16) + int(size, 16)
        if not indent:
            output = outputs.setdefault(rest, [start, end, []])
            continue
        section = LLD_INPUT.match(rest.strip())
        if section and end > start and len(indent) == 8:
            found = (start, end, section.group(2), section.group(1))
            inputs.append(found)
            if output is not None:
                output[2].append(found)
    return sorted(inputs), {name: tuple(o) for name, o in outputs.items()}


def pattern(file):
    """The linker-script file pattern: archive:member, or the object's name."""
    member = re.fullmatch(r".*/([^/]+\.a)\((.+)\)", file)
    if member:
        return "*%s:%s" % member.groups()
    return "*" + os.path.basename(file)


def traced(build):
    """For each traced run, the address of every instruction it executed."""
    subprocess.run(["cmake", "--build", build, "--target", "marvolen", "marvolen_trace_run"],
                   stdout=subprocess.DEVNULL, check=True)
    tracer = os.path.join(build, "tools", "marvolen_trace_run")
    runs = []
    for mask in CPU_MASKS:
        env = dict(ENVIRONMENT, GLIBC_TUNABLES=mask) if mask else ENVIRONMENT
        run = subprocess.run([tracer, os.path.join(build, "marvolen")], env=env,
                             stdout=subprocess.PIPE, text=True, check=True)
        runs.append(sorted(int(line, 16) for line in run.stdout.split()))
    return runs


def hot_sections(sections, addresses):
    hot = set()
    i = 0
    for start, end, name, file in sections:
        while i < len(addresses) and addresses[i] < start:
            i += 1
        if i < len(addresses) and addresses[i] < end:
            hot.add((pattern(file), name))
    return sorted(hot)


def this_release():
    """The release whose compiler and libraries a build takes, as os-release(5) names it."""
    try:
        release = platform.freedesktop_os_release()
    except OSError:
        return "an unnamed system"
    return "%s %s" % (release.get("ID", "linux"), release.get("VERSION_CODENAME") or release.get("VERSION_ID", "?"))


def script_text(groups):
    body = "".join("    %s(%s)\n" % entry for group in groups for entry in group)
    return HEADER % this_release() + "SECTIONS\n{\n  %s :\n  {\n%s  }\n}\nINSERT BEFORE .text;\n" % (PACKED, body)


def script_entries(path):
    """The script's (file pattern, section) entries, and the release it was made on."""
    with open(path) as f:
        text = f.read()
    made_on = MADE_ON.search(text)
    return set(re.findall(r"^    (\S+)\((\S+)\)$", text, re.M)), made_on.group(1) if made_on else None


def write(build, path):
    sections, _ = read_map(os.path.join(build, "marvolen.map"))
    this_cpu, *other_cpus = traced(build)
    hot = hot_sections(sections, this_cpu)
    if not hot:
        print("hot_text.py: no executed code found in the map", file=sys.stderr)
        return 1
    # This CPU's code first, packed tight; then what other CPUs run instead.
    other = sorted(set(hot_sections(sections, sorted(a for run in other_cpus for a in run))) - set(hot))
    directory = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", dir=directory, prefix=".hot-text.", delete=False) as f:
        f.write(script_text([hot, other]))
    os.chmod(f.name, 0o644)
    os.replace(f.name, path)
    return 0


def check(build, path):
    """Fails when the linker packed nothing, or when most of the script's
    sections match nothing in the link: the toolchain has moved on. That
    fails only on the release the script was made on: elsewhere it is
    another toolchain's script, and the check skips, saying so."""
    _, outputs = read_map(os.path.join(build, "marvolen.map"))
    start, end, packed = outputs.get(PACKED, (0, 0, []))
    wanted, made_on = script_entries(path)
    matched = wanted & {(pattern(file), name) for _, _, name, file in packed}
    remake = "remake it: python3 tools/hot_text.py BUILD_DIR --write %s" % path
    if end <= start or not packed:
        print("hot_text.py: the link has no %s code at all; %s" % (PACKED, remake), file=sys.stderr)
        return 1
    here = this_release()
    if 2 * len(matched) < len(wanted) and made_on is not None and made_on != here:
        print("hot_text.py: only %d of the %d sections %s names are in the link, but it was made on %s, and this "
              "is %s: it packs less here, which costs memory, not correctness, and only a build on %s holds it "
              "to its sections (skipped)" % (len(matched), len(wanted), path, made_on, here, made_on))
        return SKIPPED
    if 2 * len(matched) < len(wanted):
        print("hot_text.py: only %d of the %d sections %s names are in the link; %s"
              % (len(matched), len(wanted), path, remake), file=sys.stderr)
        return 1
    print("%s, made on %s: %d of %d sections packed on %s, %d bytes from 0x%x"
          % (path, made_on or "a release it does not name", len(matched), len(wanted), here, end - start, start))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="hot_text.py", description=__doc__.splitlines()[0])
    parser.add_argument("build", metavar="BUILD_DIR", help="a release build with its marvolen.map")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", metavar="FILE", help="trace runs and write the script to FILE")
    mode.add_argument("--check", metavar="FILE", help="fail if the build's link did not pack FILE's sections")
    args = parser.parse_args(argv)
    try:
        if args.write:
            return write(args.build, args.write)
        return check(args.build, args.check)
    except NotWhole as cut:
        # Never advise remaking the tracked script from such a build.
        print("hot_text.py: %s: it may be cut short, as when a full disk stopped the link writing it, and "
              "nothing can be read from it; %s is left as it is. Make room, build again, and run this again."
              % (cut, args.write or args.check), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
