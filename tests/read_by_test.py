#!/usr/bin/env python3
"""Fails when a tool of the field cannot read marvolen, or complains as it does.

    read_by_test.py TOOL PROGRAM

TOOL is one of valgrind, gdb, readelf or eu-readelf. Each reads PROGRAM,
and, when PROGRAM is stripped, the debug file found by its build id, as a
developer would: nothing may be said on standard error, or in valgrind's
log but its banner, and valgrind's callgrind must name main and
std::ios_base::Init::Init, and gdb must find main's line and type.
valgrind reads no debug information at all of a program whose layout it
cannot make sense of, such as two .data sections, and says so only as a
warning. MARVOLEN_TEST_PROGRAM, when set, names the program instead. Exits
77, a skip, without the tool, or, for valgrind and gdb, which need the
names, without the debug file of a stripped program.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from debug_file import debug_file, not_installed

SKIP = 77
# As the benchmark runs it: glibc's start-up reads the environment.
ENVIRONMENT = {"PATH": "/usr/bin:/bin"}
# The tools are read in English, whatever the caller's language.
C_LOCALE = dict(os.environ, LC_ALL="C")
PACKAGES = {"valgrind": "valgrind", "gdb": "gdb", "readelf": "binutils", "eu-readelf": "elfutils"}
# What callgrind must name: main.cpp's own function, and the library's,
# which the C++ start runs.
FUNCTIONS = ["main", "std::ios_base::Init::Init()"]


def has_symbol_table(path):
    sections = subprocess.run(["readelf", "-S", "-W", path], env=C_LOCALE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
    return re.search(r"\] \.symtab ", sections) is not None


def run(command, **kwargs):
    """Runs command; its exit status, standard output and standard error."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    return done.returncode, done.stdout, done.stderr


def complaints(tool, stderr):
    lines = [line for line in stderr.splitlines() if line.strip()]
    return ["%s: %s" % (tool, line) for line in lines]


def read_by_valgrind(program, _files):
    scratch = tempfile.mkdtemp(prefix="marvolen-read-by.")
    try:
        log = os.path.join(scratch, "log")
        profile = os.path.join(scratch, "callgrind.out")
        # The variables', types' and inlined calls' DWARF too, which
        # callgrind would otherwise leave unread.
        status, _, stderr = run(["valgrind", "--vgdb=no", "--tool=callgrind", "--read-var-info=yes", "--read-inline-info=yes",
                                 "--log-file=" + log, "--callgrind-out-file=" + profile, program],
                                env=ENVIRONMENT)
        with open(log) as f:
            said = f.read()
        names = set()
        if os.path.exists(profile):
            with open(profile) as f:
                names = {m.group(1) for m in map(re.compile(r"^c?fn=\(\d+\) (.*)$").match, f) if m}
    finally:
        shutil.rmtree(scratch)
    found = complaints("the program", stderr)
    if status != 0:
        found.append("valgrind exited %d" % status)
    # Its banner is ==PID== lines; a warning about the program's debug
    # information is a --PID-- line, and the run goes on without it.
    found += ["valgrind: " + line for line in said.splitlines() if not re.match(r"^==\d+==", line)]
    found += ["callgrind names no function %s, of the %d it counted" % (name, len(names))
              for name in FUNCTIONS if name not in names]
    return found


def read_by_gdb(program, _files):
    # Not run: read only. Its own start files and debuginfod are left out,
    # so that only this program's own debug information is read.
    status, stdout, stderr = run(["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off",
                                  "-ex", "info line main", "-ex", "ptype main", program], env=C_LOCALE)
    found = complaints("gdb", stderr)
    if status != 0:
        found.append("gdb exited %d" % status)
    if not re.search(r'^Line \d+ of "[^"]*main\.cpp" starts at address', stdout, re.M):
        found.append("gdb finds no line of main.cpp for main:\n" + stdout)
    if not re.search(r"^type = int \(void\)$", stdout, re.M):
        found.append("gdb finds no type for main:\n" + stdout)
    return found


def readelf_options(tool, program, path):
    """Every header, note and table, and every DWARF section decoded, of path."""
    if tool == "eu-readelf":
        # It fails on a stripped program, which has no DWARF to decode.
        holds_dwarf = path != program or has_symbol_table(program)
        return ["--all"] + (["--debug-dump"] if holds_dwarf else [])
    if path == program:
        # The debug file is read next, and not through the program's link
        # to it.
        return ["--all", "--wide", "--debug-dump", "--debug-dump=no-follow-links"]
    # All but the frames: a debug file's .eh_frame is NOBITS, as in every
    # Debian debug file, and readelf fails on it; the program's own was read.
    return ["--all", "--wide", "--debug-dump=abbrev,addr,aranges,cu_index,decodedline,gdb_index,info,loc,"
            "macro,pubnames,pubtypes,Ranges,rawline,str,str-offsets,no-follow-links"]


def read_by_readelf(tool):
    def read(program, files):
        found = []
        for path in files:
            status, stdout, stderr = run([tool] + readelf_options(tool, program, path) + [path], env=C_LOCALE)
            found += complaints("%s %s" % (tool, path), stderr)
            if status != 0:
                found.append("%s %s exited %d" % (tool, path, status))
            holds_dwarf = path != program or has_symbol_table(program)
            if holds_dwarf and "main.cpp" not in stdout:
                found.append("%s %s shows no DWARF of main.cpp" % (tool, path))
        return found
    return read


READERS = {"valgrind": read_by_valgrind, "gdb": read_by_gdb,
           "readelf": read_by_readelf("readelf"), "eu-readelf": read_by_readelf("eu-readelf")}


def main(argv):
    if len(argv) != 2 or argv[0] not in READERS:
        sys.exit("usage: read_by_test.py %s PROGRAM" % "|".join(READERS))
    tool = argv[0]
    program = os.environ.get("MARVOLEN_TEST_PROGRAM") or argv[1]
    if shutil.which(tool) is None:
        print("%s is not installed (apt-get install %s): not run" % (tool, PACKAGES[tool]))
        return SKIP
    files = [program]
    if not has_symbol_table(program):
        found = debug_file(program)
        if os.path.exists(found):
            files.append(found)
        elif tool in ("valgrind", "gdb"):
            print(not_installed(program, found, "%s has no names to read" % tool))
            return SKIP
        else:
            print("%s is stripped, and its debug file %s is not installed (marvolen-dbgsym): "
                  "only the program is read" % (program, found))
    problems = READERS[tool](program, files)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("%s read %s without a complaint" % (tool, " and ".join(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
