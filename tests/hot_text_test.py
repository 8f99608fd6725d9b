#!/usr/bin/env python3
"""tools/hot_text.py reads nothing from a map that is not whole, wherever a
full disk cut it, and never advises remaking the script from it:

    python3 tests/hot_text_test.py BUILD_DIR SCRIPT

BUILD_DIR's marvolen.map, whole, is cut at each place in CUTS, and given
beside its link's digest (marvolen.map.sha256) to --check and to --write,
with a copy of SCRIPT: each must fail, say so, and leave the copy as it
was. The whole map, beside its digest, must not be refused so, and without
its digest it must.
"""

import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "hot_text.py")
REFUSED = "nothing can be read from it"


def line_end(data, at):
    """data up to the end of the line that holds offset at."""
    return data[:data.index(b"\n", at) + 1]


# Where a full disk may stop the map: any line or byte. A map that ends
# with its last line lost looks as whole as one of a linker that writes one
# line less.
CUTS = {
    "to nothing": lambda whole: b"",
    "after its first line": lambda whole: line_end(whole, 0),
    "at a line's end, a quarter in": lambda whole: line_end(whole, len(whole) // 4),
    "mid-line, half way": lambda whole: whole[:len(whole) // 2],
    "at a line's end, three quarters in": lambda whole: line_end(whole, 3 * len(whole) // 4),
    "before its last line": lambda whole: whole[:whole.rindex(b"\n", 0, len(whole) - 1) + 1],
    "before its last two lines": lambda whole: whole[:whole.rindex(b"\n", 0, whole.rindex(b"\n", 0, len(whole) - 1)) + 1],
    "one byte short": lambda whole: whole[:-1],
}


def run(scratch, mode, copy):
    run = subprocess.run([sys.executable, TOOL, scratch, mode, copy],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout.strip()


def main(build, script):
    with open(os.path.join(build, "marvolen.map"), "rb") as f:
        whole = f.read()
    with open(os.path.join(build, "marvolen.map.sha256"), "rb") as f:
        digest = f.read()
    with open(script, "rb") as f:
        original = f.read()
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "hot-text.ld")
        map_file = os.path.join(scratch, "marvolen.map")

        def lay_out(data, with_digest=True):
            with open(map_file, "wb") as f:
                f.write(data)
            if os.path.exists(map_file + ".sha256"):
                os.remove(map_file + ".sha256")
            if with_digest:
                with open(map_file + ".sha256", "wb") as f:
                    f.write(digest)
            with open(copy, "wb") as f:
                f.write(original)

        cases = [("cut " + where, cut(whole), True) for where, cut in CUTS.items()]
        cases.append(("whole, with no digest beside it", whole, False))
        for where, data, with_digest in cases:
            if data == whole and with_digest:
                print("the cut %s leaves the map whole: no case" % where, file=sys.stderr)
                failed = 1
                continue
            for mode in ("--check", "--write"):
                lay_out(data, with_digest)
                status, said = run(scratch, mode, copy)
                with open(copy, "rb") as f:
                    kept = f.read() == original
                if status == 0 or REFUSED not in said or "--write" in said or not kept:
                    print("hot_text.py %s on a map %s: status %d, the script %s, and it said: %s"
                          % (mode, where, status, "kept" if kept else "changed", said), file=sys.stderr)
                    failed = 1
        # The cases fail for the cut alone: the whole map, with its digest,
        # is read (whether the script is current is hot_text_is_current's).
        lay_out(whole)
        status, said = run(scratch, "--check", copy)
        if REFUSED in said:
            print("hot_text.py --check refused the whole map beside its digest: %s" % said, file=sys.stderr)
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
