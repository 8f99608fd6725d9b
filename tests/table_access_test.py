#!/usr/bin/env python3
"""Fails when a run of marvolen reads or writes any of its edge tables.

    table_access_test.py PROGRAM TABLE...

valgrind's lackey traces every data access of one run (loads, stores and
modifies, each an address and a size); every one is held against the
address ranges of the tables in PROGRAM's symbol table, or, when PROGRAM is
stripped, in its debug file, found by build id under /usr/lib/debug, or
the folder MARVOLEN_TEST_DEBUG_DIR names. The run is of a stripped
copy, as the program ships, so that what is traced is what is installed.
MARVOLEN_TEST_PROGRAM, when set, names the program instead. Exits 77, a
skip, without valgrind, or without the debug file of a stripped program.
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
# nm and readelf are read in English, whatever the caller's language.
C_LOCALE = dict(os.environ, LC_ALL="C")
ACCESS = re.compile(r"^ [LSM] ([0-9a-f]+),(\d+)$")


def symbols(path):
    """{name: (start, size)} of the defined symbols nm finds in path."""
    out = subprocess.run(["nm", "--defined-only", "-S", path], env=C_LOCALE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    found = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            found[fields[3]] = (int(fields[0], 16), int(fields[1], 16))
    return found


def symbol_file(program):
    if symbols(program):
        return program
    path = debug_file(program)
    if not os.path.exists(path):
        print(not_installed(program, path, "the tables cannot be found by name"))
        sys.exit(SKIP)
    return path


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: table_access_test.py PROGRAM TABLE...")
    program = os.environ.get("MARVOLEN_TEST_PROGRAM") or argv[0]
    if shutil.which("valgrind") is None:
        print("valgrind is not installed (apt-get install valgrind, where the architecture has it): not run")
        return SKIP
    known = symbols(symbol_file(program))
    missing = [name for name in argv[1:] if name not in known]
    if missing:
        sys.exit("%s: no symbol for %s" % (program, ", ".join(missing)))
    tables = sorted((known[name][0], known[name][0] + known[name][1], name) for name in argv[1:])

    scratch = tempfile.mkdtemp(prefix="marvolen-table-access.")
    try:
        shipped = os.path.join(scratch, "marvolen")
        subprocess.run(["strip", "-o", shipped, program], check=True)
        trace = os.path.join(scratch, "trace")
        subprocess.run(["valgrind", "--vgdb=no", "--tool=lackey", "--trace-mem=yes", "--log-file=" + trace, shipped],
                       env=ENVIRONMENT, stdout=subprocess.DEVNULL, check=True)
        with open(trace) as f:
            accesses = [(int(m.group(1), 16), int(m.group(2)))
                        for m in map(ACCESS.match, f) if m]
    finally:
        shutil.rmtree(scratch)

    # A trace with hardly any data accesses traced nothing worth the name.
    if len(accesses) < 1000:
        sys.exit("only %d data accesses traced: lackey did not follow the run" % len(accesses))
    touched = {}
    for at, size in accesses:
        for start, end, name in tables:
            if at < end and at + size > start:
                touched.setdefault(name, []).append(at)
    for name, where in sorted(touched.items()):
        print("%s touched %d times, first at 0x%x" % (name, len(where), where[0]))
    if touched:
        return 1
    print("%d data accesses, none to the %d tables" % (len(accesses), len(tables)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
