#!/usr/bin/env python3
"""tools/link-with-map fails a link whose map was not written whole, with
each linker the compiler has, and leaves nothing ninja would take as built:

    python3 tests/link_with_map_test.py COMPILER

A small program is linked through it as the build links, -Wl,-Map=FILE:
whole, with the digest of its map beside it; with the map on /dev/full,
where every write fails as on a full disk (GNU ld itself exits 0 then);
and by a link that fails before any map is written, which must end rather
than wait. A linker the compiler cannot run is said, and skipped; the
build's own linker must run.
"""

import hashlib
import os
import subprocess
import sys
import tempfile

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "link-with-map")
LINKERS = [None, "bfd", "lld", "gold"]  # None: the compiler's own choice


def main(compiler):
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "main.cpp")
        with open(source, "w") as f:
            f.write("int main() { return 0; }\n")
        program = os.path.join(scratch, "program")
        map_file = program + ".map"
        digest = map_file + ".sha256"

        def link(linker, *extra):
            for leftover in (program, digest):
                if os.path.exists(leftover):
                    os.remove(leftover)
            choice = ["-fuse-ld=" + linker] if linker else []
            command = ["sh", LAUNCHER, compiler] + choice + [source, "-o", program, "-Wl,-Map=" + map_file]
            try:
                run = subprocess.run(command + list(extra), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, timeout=60)
            except subprocess.TimeoutExpired:
                return None, "(still running after 60 s, and killed)"
            return run.returncode, run.stdout.strip()

        def fault(linker, case, message):
            nonlocal failed
            print("%s, %s: %s" % (linker or "the compiler's linker", case, message), file=sys.stderr)
            failed += 1

        for linker in LINKERS:
            before = failed
            if os.path.lexists(map_file):
                os.remove(map_file)
            status, said = link(linker)
            if status is None:
                fault(linker, "a whole link", said)
                continue
            if status != 0:
                if linker is None:
                    fault(linker, "a whole link", "failed: " + said)
                else:
                    print("-fuse-ld=%s: not tried, as the link failed: %s" % (linker, said.splitlines()[-1:]))
                continue
            with open(map_file, "rb") as f, open(digest) as g:
                if not os.path.exists(program) or g.read().split()[:1] != [hashlib.sha256(f.read()).hexdigest()]:
                    fault(linker, "a whole link", "no program, or its map's digest is not the map's")

            os.remove(map_file)
            os.symlink("/dev/full", map_file)
            status, said = link(linker)
            if status in (0, None) or "is cut short" not in said or os.path.exists(program) or os.path.exists(digest):
                fault(linker, "the map on a full disk", "status %s, %s, and it said: %s" % (
                    status, "files left" if os.path.exists(program) or os.path.exists(digest) else "nothing left", said))

            status, said = link(linker, "-Wl,--no-such-option-marvolen")
            if status in (0, None) or any(os.path.lexists(f) for f in (program, map_file, digest)):
                fault(linker, "a link that fails before its map", "status %s, or it left files: %s" % (status, said))
            if failed == before:
                print("%s: a whole map passes, a cut one and a failed link fail" % (linker or "the compiler's linker"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
