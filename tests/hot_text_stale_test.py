#!/usr/bin/env python3
"""tools/hot_text.py --check fails a stale script on the release it was
made on, and only there:

    python3 tests/hot_text_stale_test.py BUILD_DIR SCRIPT

SCRIPT is copied with every section it names renamed, so that none is in
BUILD_DIR's link, and its "Made on" line set to each case's: this release
must fail it, another must skip it (77), saying so, and a script that
names no release must fail it.
"""

import os
import re
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
sys.path.insert(0, TOOLS)
import hot_text  # noqa: E402


def main(build, script):
    with open(script) as f:
        text = f.read()
    if not hot_text.MADE_ON.search(text):
        print("%s names no release it was made on" % script, file=sys.stderr)
        return 1
    stale = re.sub(r"^(    \S+)\((\S+)\)$", r"\1(\2.gone)", text, flags=re.M)
    here = hot_text.this_release()
    cases = [
        ("made on this release, %s" % here, "Made on: " + here + " */", 1, "only 0 of"),
        ("made on another release", "Made on: debian no-such-release */", hot_text.SKIPPED, "skipped"),
        ("made on a release it does not name", "*/", 1, "only 0 of"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "hot-text.ld")
        for case, line, expected, said_word in cases:
            with open(copy, "w") as f:
                f.write(hot_text.MADE_ON.sub(lambda _: "   " + line, stale))
            run = subprocess.run([sys.executable, os.path.join(TOOLS, "hot_text.py"), build, "--check", copy],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if run.returncode != expected or said_word not in run.stdout:
                print("a stale script %s: status %d (wanted %d), and it said: %s"
                      % (case, run.returncode, expected, run.stdout.strip()), file=sys.stderr)
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
