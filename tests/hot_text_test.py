#!/usr/bin/env python3
"""tools/hot_text.py reads nothing from a map that a full disk cut short,
and never advises remaking the script from it:

    python3 tests/hot_text_test.py BUILD_DIR SCRIPT

BUILD_DIR's marvolen.map, whole, is cut in half, at a line's end and in the
middle of one; each half is given to --check and to --write, with a copy of
SCRIPT, which must fail, say the map is cut short, and leave the copy as it
was.
"""

import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "hot_text.py")


def main(build, script):
    with open(os.path.join(build, "marvolen.map"), "rb") as f:
        whole = f.read()
    half = len(whole) // 2
    cuts = {"at a line's end": whole[:whole.index(b"\n", half) + 1], "mid-line": whole[:half]}
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "hot-text.ld")
        shutil.copyfile(script, copy)
        for where, data in cuts.items():
            with open(os.path.join(scratch, "marvolen.map"), "wb") as f:
                f.write(data)
            for mode in ("--check", "--write"):
                run = subprocess.run([sys.executable, TOOL, scratch, mode, copy],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                said = run.stdout.strip()
                with open(copy, "rb") as f, open(script, "rb") as g:
                    kept = f.read() == g.read()
                if run.returncode == 0 or "cut short" not in said or "--write" in said or not kept:
                    print("hot_text.py %s on a map cut %s: status %d, the script %s, and it said: %s"
                          % (mode, where, run.returncode, "kept" if kept else "changed", said), file=sys.stderr)
                    failed = 1
                    shutil.copyfile(script, copy)
    return failed


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
