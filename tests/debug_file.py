"""Where a stripped program's debug file is, as Debian's dbgsym puts it."""

import os
import re
import subprocess
import sys

C_LOCALE = dict(os.environ, LC_ALL="C")


def debug_file(program):
    """The path of program's debug file, by its build id under /usr/lib/debug or the folder
    MARVOLEN_TEST_DEBUG_DIR names, whether it is there or not."""
    notes = subprocess.run(["readelf", "-n", program], env=C_LOCALE, stdout=subprocess.PIPE, text=True).stdout
    found = re.search(r"Build ID: ([0-9a-f]{3,})", notes)
    if not found:
        sys.exit("%s: stripped, and no build id to find its debug file by" % program)
    build_id = found.group(1)
    debug_dir = os.environ.get("MARVOLEN_TEST_DEBUG_DIR") or "/usr/lib/debug"
    return "%s/.build-id/%s/%s.debug" % (debug_dir, build_id[:2], build_id[2:])


def not_installed(program, path, what):
    """The reason a check that needs the names skips."""
    return "%s is stripped, and its debug file %s is not installed (marvolen-dbgsym): %s: not run" % (
        program, path, what)
