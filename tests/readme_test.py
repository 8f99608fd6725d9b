#!/usr/bin/env python3
"""The README's apt-get line installs exactly the "build" packages of
.ci/debian-packages, which the scripts read.

    python3 tests/readme_test.py
"""

import os
import subprocess
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def main():
    with open(os.path.join(TOP, ".ci", "debian-packages")) as f:
        build = [[name.strip() for name in line.split(":", 1)[1].split(",")]
                 for line in f if line.startswith("build:")]
    lines = subprocess.run([os.path.join(TOP, ".ci", "readme-commands")],
                           stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines()
    if len(build) != 1:
        print(".ci/debian-packages has %d \"build:\" lines, not one" % len(build), file=sys.stderr)
        return 1
    if not lines:
        print(".ci/readme-commands printed nothing", file=sys.stderr)
        return 1
    expected = " ".join(["sudo apt-get install --no-install-recommends"] + build[0])
    if lines[0] != expected:
        print("README.md's apt-get line is\n  %s\nnot, as .ci/debian-packages says,\n  %s" % (lines[0], expected),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
