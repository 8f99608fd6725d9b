#!/usr/bin/env python3
"""Makes the rows of the generated edge tables in main.cpp: mediumDG and marvolen_roads.

    python3 tools/gen_tables.py                  print the generated block
    python3 tools/gen_tables.py --write main.cpp replace the block in main.cpp
    python3 tools/gen_tables.py --check main.cpp fail if main.cpp's block differs
    python3 tools/gen_tables.py --figures [FILE] print the figures of each table
                                                 (of FILE's tables, if given)
    python3 tools/gen_tables.py --header FILE    write the tables as C++ constants,
                                                 which the tests look for in the program

Deterministic: a fixed seed and a random generator of its own, and integer
arithmetic throughout, so every Python from 3.7 on (for dataclasses) gives the
same bytes. Every figure is
checked before anything is written, with errors of its own, so that python3 -O
checks them too.
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field

SEED = 20261220
HEADER = "// Made by tools/gen_tables.py; remake with: python3 tools/gen_tables.py --write main.cpp"
FENCE_OFF = "// clang-format off"
FENCE_ON = "// clang-format on"
ROWS_PER_LINE = 8


class Rng:
    """splitmix64: small, well mixed, and the same everywhere."""

    MASK = (1 << 64) - 1

    def __init__(self, seed):
        self.state = seed & self.MASK

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & self.MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & self.MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & self.MASK
        return z ^ (z >> 31)

    def below(self, n):
        limit = (1 << 64) - (1 << 64) % n  # reject the biased tail
        while True:
            x = self.next64()
            if x < limit:
                return x % n

    def choice(self, seq):
        return seq[self.below(len(seq))]

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]

    def sample(self, seq, k):
        items = list(seq)
        self.shuffle(items)
        return items[:k]


def degrees(rows):
    """How many rows leave and how many enter each vertex that has any."""
    out, inn = {}, {}
    for s, t in rows:
        out[s] = out.get(s, 0) + 1
        inn[t] = inn.get(t, 0) + 1
    return out, inn


def figures(rows):
    """The figures a table is specified by, computed one way for every table."""
    vertices = {v for row in rows for v in row}
    seen, repeated = set(), 0
    for row in rows:
        repeated += row in seen
        seen.add(row)
    pairs = {frozenset(r) for r in seen if r[0] != r[1] and (r[1], r[0]) in seen}
    outdeg, indeg = degrees(rows)
    return {
        "rows": len(rows),
        "min": min(vertices),
        "max": max(vertices),
        "distinct": len(vertices),
        "self_loops": sum(s == t for s, t in rows),
        "repeated": repeated,
        "two_way": len(pairs),
        "max_out": max(outdeg.values()),
        "max_in": max(indeg.values()),
        "no_out": len(vertices - outdeg.keys()),
        "no_in": len(vertices - indeg.keys()),
    }


class FigureError(Exception):
    """A generated table that is not what it must be."""


def require(table, what, expected, found):
    if found != expected:
        raise FigureError("%s: %s: expected %r, found %r" % (table, what, expected, found))


def require_figures(table, rows, expected):
    found = figures(rows)
    for name, value in expected.items():
        require(table, name, value, found[name])


# mediumDG ------------------------------------------------------------------

MEDIUM_FIGURES = dict(rows=147, min=0, max=49, distinct=50, self_loops=3, repeated=11, two_way=4)
MEDIUM_V = MEDIUM_FIGURES["max"] + 1
MEDIUM_FIXED = {  # source -> its whole list of targets, in order
    0: [7, 34],
    1: [14, 45, 21, 22, 22, 49],
    49: [34, 22, 49],
}
MEDIUM_48_LAST = [33, 33]
MEDIUM_NO_IN, MEDIUM_NO_OUT = {1, 10}, {21}
MEDIUM_LOOPS = {9, 38}  # besides the fixed 49->49


def make_medium(rng):
    free = [s for s in range(MEDIUM_V) if s not in MEDIUM_FIXED and s not in MEDIUM_NO_OUT]
    targets = [t for t in range(MEDIUM_V) if t not in MEDIUM_NO_IN]
    edges = {(s, t) for s, ts in MEDIUM_FIXED.items() for t in ts}
    edges.add((48, 33))
    edges |= {(v, v) for v in MEDIUM_LOOPS}

    # The two-way pairs are planned; every other edge avoids closing a pair.
    pair_ends = [v for v in free if v not in MEDIUM_NO_IN]
    pairs = set()
    while len(pairs) < MEDIUM_FIGURES["two_way"]:
        a, b = rng.sample(pair_ends, 2)
        pairs.add(frozenset((a, b)))
    for a, b in sorted(tuple(sorted(p)) for p in pairs):
        edges |= {(a, b), (b, a)}

    def add_edge(s, t):
        if s == t or (s, t) in edges or (t, s) in edges:
            return False
        edges.add((s, t))
        return True

    for s in free:  # every free source gets an outgoing row
        while not any(e[0] == s for e in edges):
            add_edge(s, rng.choice(targets))
    for t in targets:  # every vertex but 1 and 10 gets an incoming row
        while not any(e[1] == t for e in edges):
            add_edge(rng.choice(free), t)
    while len(edges) < MEDIUM_FIGURES["rows"] - MEDIUM_FIGURES["repeated"]:
        add_edge(rng.choice(free), rng.choice(targets))

    # 1->22 and 48->33 already repeat; the rest of the repeats come from free sources.
    twice = sorted(e for e in edges if e[0] in free and e[0] != e[1] and e != (48, 33))
    doubled = rng.sample(twice, MEDIUM_FIGURES["repeated"] - 2)

    rows = [(0, t) for t in MEDIUM_FIXED[0]] + [(1, t) for t in MEDIUM_FIXED[1]]
    for s in range(2, 49):
        out = [e for e in sorted(edges) if e[0] == s and e != (48, 33)]
        out += [e for e in doubled if e[0] == s]
        rng.shuffle(out)
        rows += out
    rows += [(48, t) for t in MEDIUM_48_LAST] + [(49, t) for t in MEDIUM_FIXED[49]]
    return rows


def check_medium(rows):
    require_figures("mediumDG", rows, MEDIUM_FIGURES)
    require("mediumDG", "sources in order", sorted(s for s, _ in rows), [s for s, _ in rows])
    for s, ts in MEDIUM_FIXED.items():
        require("mediumDG", "targets of %d" % s, ts, [t for v, t in rows if v == s])
    require("mediumDG", "rows of 48", [(48, t) for t in MEDIUM_48_LAST], rows[-5:-3])
    require("mediumDG", "self-loops at", MEDIUM_LOOPS | {49}, {s for s, t in rows if s == t})
    require("mediumDG", "no outgoing row", MEDIUM_NO_OUT, set(range(MEDIUM_V)) - {s for s, _ in rows})
    require("mediumDG", "no incoming row", MEDIUM_NO_IN, set(range(MEDIUM_V)) - {t for _, t in rows})


# marvolen_roads ------------------------------------------------------------

ROADS_ABSENT = {194, 348, 706, 826}
ROADS_LABELS = [v for v in range(1000) if v not in ROADS_ABSENT]
ROADS_FIRST = [(396, 138), (138, 396), (396, 200), (396, 987),
               (138, 928), (928, 138), (138, 611), (138, 269)]
ROADS_LAST = [(419, 991), (262, 822), (363, 344), (305, 343), (938, 975)]
ROADS_FIGURES = dict(rows=3984, min=0, max=999, distinct=996, self_loops=40, repeated=68, two_way=171,
                     max_out=12, max_in=11, no_in=12, no_out=14)
ROADS_LOOPS, ROADS_REPEATED, ROADS_TWO_WAY = (ROADS_FIGURES[k] for k in ("self_loops", "repeated", "two_way"))
ROADS_SOURCES, ROADS_SINKS = ROADS_FIGURES["no_in"], ROADS_FIGURES["no_out"]
ROADS_MAX_OUT, ROADS_MAX_IN = ROADS_FIGURES["max_out"], ROADS_FIGURES["max_in"]
# Each segment is one road between two points; a row is one direction of it.
ROADS_SEGMENTS = ROADS_FIGURES["rows"] - ROADS_LOOPS - ROADS_REPEATED - ROADS_TWO_WAY
SEGMENT_DEGREE_CAP = 9  # roads meeting at one junction, before loops and repeats
MAP_SIZE = 100_000


def place_points(rng, n):
    """Towns of clustered junctions with scattered ones in the country between."""
    towns = [(rng.below(MAP_SIZE), rng.below(MAP_SIZE), 2_000 + rng.below(6_000)) for _ in range(14)]
    points, taken = [], set()
    while len(points) < n:
        if rng.below(4):
            cx, cy, r = rng.choice(towns)
            x = cx + sum(rng.below(2 * r + 1) - r for _ in range(3))
            y = cy + sum(rng.below(2 * r + 1) - r for _ in range(3))
        else:
            x, y = rng.below(MAP_SIZE), rng.below(MAP_SIZE)
        if 0 <= x < MAP_SIZE and 0 <= y < MAP_SIZE and (x, y) not in taken:
            taken.add((x, y))
            points.append((x, y))
    return points


def build_segments(points):
    """Join near neighbours: each point to its two nearest, then the shortest of
    the rest of the eight nearest until the map has its number of segments."""
    n = len(points)
    near = []
    for i, (x, y) in enumerate(points):
        d = sorted(((x - u) ** 2 + (y - v) ** 2, j) for j, (u, v) in enumerate(points) if j != i)
        near.append(d[:8])
    degree = [0] * n
    segments = set()

    def join(i, j):
        seg = (min(i, j), max(i, j))
        if seg in segments or degree[i] >= SEGMENT_DEGREE_CAP or degree[j] >= SEGMENT_DEGREE_CAP:
            return
        segments.add(seg)
        degree[i] += 1
        degree[j] += 1

    for i in range(n):
        for _, j in near[i][:2]:
            join(i, j)
    if min(degree) < 2:
        raise FigureError("marvolen_roads: a junction has fewer than two roads")
    rest = sorted((d, min(i, j), max(i, j)) for i in range(n) for d, j in near[i][2:])
    for _, i, j in rest:
        if len(segments) == ROADS_SEGMENTS:
            break
        join(i, j)
    require("marvolen_roads", "segments", ROADS_SEGMENTS, len(segments))
    return sorted(segments)


@dataclass
class RoadMap:
    """The junctions and roads as the steps below build them up. Junctions are
    indices into points until name_junctions gives them their vertex numbers."""

    points: list  # (x, y) of each junction
    segments: list  # (i, j) with i < j: one road between two junctions
    adj: list = field(default_factory=list)  # the junctions next to each one
    label: list = field(default_factory=list)  # the vertex number of each junction
    where: dict = field(default_factory=dict)  # vertex number -> junction
    direction: dict = field(default_factory=dict)  # segment -> (from, to), or None: two-way
    fixed: set = field(default_factory=set)  # segments whose direction is settled
    hub_out: int = -1  # the junction that sends out the most rows
    hub_in: int = -1  # the junction that takes in the most
    ends: list = field(default_factory=list)  # the sources, then the sinks
    loops: set = field(default_factory=set)  # junctions with a self-loop

    def __post_init__(self):
        self.adj = [[] for _ in self.points]
        for i, j in self.segments:
            self.adj[i].append(j)
            self.adj[j].append(i)

    def settle(self, seg, direction):
        self.direction[seg] = direction
        self.fixed.add(seg)

    def degrees(self):
        n = len(self.points)
        out, inn = [0] * n, [0] * n
        for seg, d in self.direction.items():
            for s, t in [seg, seg[::-1]] if d is None else [d]:
                out[s] += 1
                inn[t] += 1
        for p in self.loops:
            out[p] += 1
            inn[p] += 1
        return out, inn


def segment(p, q):
    return (min(p, q), max(p, q))


def make_roads(rng):
    """The road map's rows, and where each vertex lies on the map."""
    points = place_points(rng, len(ROADS_LABELS))
    roads = RoadMap(points, build_segments(points))
    name_junctions(rng, roads)
    orient_roads(rng, roads)
    roads.loops = choose_loops(rng, roads)
    make_junctions_passable(rng, roads)
    rows = road_rows(roads)
    rows += repeated_rows(rng, roads, rows)
    rows = ordered_rows(rng, roads, rows)
    return rows, {roads.label[p]: xy for p, xy in enumerate(points)}


def name_junctions(rng, roads):
    """The stated first and last rows need a junction (396) beside another (138),
    each with its own neighbours, and five more roads apart from everything."""
    adj, n = roads.adj, len(roads.points)
    label = [None] * n
    while True:
        a = rng.choice([p for p in range(n) if len(adj[p]) >= 4])
        b = rng.choice(adj[a])
        others_a = [p for p in adj[a] if p != b]
        others_b = [p for p in adj[b] if p != a and p not in others_a]
        if len(others_b) >= 3:
            break
    near_a = rng.sample(others_a, 2)
    near_b = rng.sample(others_b, 3)
    for p, v in zip([a, b] + near_a + near_b, [396, 138, 200, 987, 928, 611, 269]):
        label[p] = v
    for s, t in ROADS_LAST:
        while True:
            i, j = rng.choice(roads.segments)
            if rng.below(2):
                i, j = j, i
            if label[i] is None and label[j] is None and all(label[k] is None for k in adj[i] + adj[j]):
                label[i], label[j] = s, t
                break
    named = set(v for v in label if v is not None)
    rest = [v for v in ROADS_LABELS if v not in named]
    rng.shuffle(rest)
    roads.label = [v if v is not None else rest.pop() for v in label]
    roads.where = {v: p for p, v in enumerate(roads.label)}


def orient_roads(rng, roads):
    """The stated rows, the two busiest junctions, the sources and sinks, the
    two-way roads, then a random way for each road left."""
    where = roads.where
    for s, t in ROADS_FIRST + ROADS_LAST:
        i, j = where[s], where[t]
        roads.settle(segment(i, j), None if (t, s) in ROADS_FIRST else (i, j))
    stated = {where[v] for row in ROADS_FIRST + ROADS_LAST for v in row}
    choose_hubs(rng, roads, stated)
    choose_ends(rng, roads, stated)
    loose = [seg for seg in roads.segments if seg not in roads.fixed]
    for seg in rng.sample(loose, ROADS_TWO_WAY - 2):
        roads.settle(seg, None)
    for seg in roads.segments:
        if seg not in roads.fixed:
            roads.direction[seg] = seg if rng.below(2) else seg[::-1]


def choose_hubs(rng, roads, stated):
    """Two junctions carry the busiest roads: one sends out the most, one takes in the most."""
    adj = roads.adj
    busy = [p for p in range(len(adj)) if len(adj[p]) == SEGMENT_DEGREE_CAP and p not in stated]
    roads.hub_out = rng.choice(busy)
    roads.hub_in = rng.choice([p for p in busy if p != roads.hub_out and p not in adj[roads.hub_out]])
    for hub, outward in ((roads.hub_out, True), (roads.hub_in, False)):
        for q in adj[hub]:
            seg = segment(hub, q)
            if seg not in roads.fixed:
                roads.settle(seg, (hub, q) if outward else (q, hub))


def choose_ends(rng, roads, stated):
    """Roads that only enter the map, or only leave it, end at far-apart quiet points."""
    adj = roads.adj
    hubs_near = adj[roads.hub_out] + adj[roads.hub_in]
    quiet = [p for p in range(len(adj)) if len(adj[p]) <= 3 and p not in stated and p not in hubs_near]
    rng.shuffle(quiet)
    ends, beside_ends = [], set()
    for p in quiet:
        # Their neighbours keep other roads free to turn, so they can still be left and entered.
        if all(q not in beside_ends and len(adj[q]) >= 3 and q not in ends for q in adj[p]):
            ends.append(p)
            beside_ends |= set(adj[p])
        if len(ends) == ROADS_SOURCES + ROADS_SINKS:
            break
    roads.ends = ends
    for k, p in enumerate(ends):
        outward = k < ROADS_SOURCES
        for q in adj[p]:
            roads.settle(segment(p, q), (p, q) if outward else (q, p))


def choose_loops(rng, roads):
    """Self-loops at both hubs and at junctions that are neither hub nor end."""
    hubs = (roads.hub_out, roads.hub_in)
    candidates = [p for p in range(len(roads.points)) if p not in roads.ends and p not in hubs]
    return set(list(hubs) + rng.sample(candidates, ROADS_LOOPS - 2))


def make_junctions_passable(rng, roads):
    """Turns one-way roads round until every junction but the ends can be both
    entered and left."""
    adj = roads.adj
    for _ in range(100_000):
        out, inn = roads.degrees()
        stuck = [p for p in range(len(adj)) if p not in roads.ends and (out[p] == 0 or inn[p] == 0)]
        if not stuck:
            return
        p = rng.choice(stuck)
        lacking_in = inn[p] == 0
        flippable = []
        for q in adj[p]:
            seg = segment(p, q)
            if seg in roads.fixed:
                continue
            # Turning a road round takes an entry (or an exit) from q, which must have another.
            if lacking_in and roads.direction[seg] == (p, q) and inn[q] >= 2:
                flippable.append(seg)
            if not lacking_in and roads.direction[seg] == (q, p) and out[q] >= 2:
                flippable.append(seg)
        if not flippable:  # no safe turn: turn any loose one and go on
            flippable = [segment(p, q) for q in adj[p] if segment(p, q) not in roads.fixed]
            if not flippable:
                raise FigureError("marvolen_roads: junction %d has no road left to turn" % roads.label[p])
        seg = rng.choice(flippable)
        roads.direction[seg] = roads.direction[seg][::-1]
    raise FigureError("marvolen_roads: could not orient the roads")


def road_rows(roads):
    rows = []
    for seg in roads.segments:
        d = roads.direction[seg]
        rows += [seg, seg[::-1]] if d is None else [d]
    return rows + [(p, p) for p in sorted(roads.loops)]


def repeated_rows(rng, roads, rows):
    """Roads given twice. The hubs take theirs first, to their limits; no
    junction goes past them."""
    out, inn = roads.degrees()
    repeats = []

    def repeat(s, t):
        if (s, t) in repeats or s == t or out[s] >= ROADS_MAX_OUT or inn[t] >= ROADS_MAX_IN:
            return
        repeats.append((s, t))
        out[s] += 1
        inn[t] += 1

    for t in rng.sample(roads.adj[roads.hub_out], ROADS_MAX_OUT - out[roads.hub_out]):
        repeat(roads.hub_out, t)
    for s in rng.sample(roads.adj[roads.hub_in], ROADS_MAX_IN - inn[roads.hub_in]):
        repeat(s, roads.hub_in)
    plain = sorted(set(rows) - {(p, p) for p in roads.loops})
    while len(repeats) < ROADS_REPEATED:
        repeat(*rng.choice(plain))
    return repeats


def ordered_rows(rng, roads, rows):
    """The stated rows first and last; between them, the junctions one by one
    as a walk outward from the first one reaches them, in vertex numbers."""
    label, adj = roads.label, roads.adj
    rows = [(label[s], label[t]) for s, t in rows]
    for row in ROADS_FIRST + ROADS_LAST:
        rows.remove(row)
    by_source = {}
    for s, t in rows:
        by_source.setdefault(roads.where[s], []).append((s, t))
    order, seen = [], set()
    for start in [roads.where[396]] + list(range(len(adj))):
        if start in seen:
            continue
        seen.add(start)
        queue = [start]
        while queue:
            p = queue.pop(0)
            order.append(p)
            for q in sorted(adj[p], key=lambda q: label[q]):
                if q not in seen:
                    seen.add(q)
                    queue.append(q)
    middle = []
    for p in order:
        mine = by_source.get(p, [])
        rng.shuffle(mine)
        middle += mine
    return ROADS_FIRST + middle + ROADS_LAST


def check_roads(rows):
    require_figures("marvolen_roads", rows, ROADS_FIGURES)
    vertices = {v for row in rows for v in row}
    require("marvolen_roads", "absent vertices present", set(), vertices & ROADS_ABSENT)
    require("marvolen_roads", "first rows", ROADS_FIRST, rows[:8])
    require("marvolen_roads", "last rows", ROADS_LAST, rows[-5:])
    require("marvolen_roads", "sorted by source", False, [s for s, _ in rows] == sorted(s for s, _ in rows))


# output --------------------------------------------------------------------

def c_table(name, rows):
    cells = ["{%d, %d}," % row for row in rows]
    lines = [" ".join(cells[i:i + ROWS_PER_LINE]) for i in range(0, len(cells), ROWS_PER_LINE)]
    body = "\n".join("    " + line for line in lines)
    return "int %s[%d][2] = {\n%s\n};\n" % (name, len(rows), body)


def generate():
    """The generated tables, each checked, and where each vertex of the road map lies."""
    rng = Rng(SEED)
    medium = make_medium(rng)
    check_medium(medium)
    roads, positions = make_roads(rng)
    check_roads(roads)
    return {"mediumDG": medium, "marvolen_roads": roads}, positions


def generated_tables():
    return generate()[0]


def generated_block(tables):
    parts = [c_table(name, rows) for name, rows in tables.items()]
    return "%s\n%s\n%s%s\n" % (FENCE_OFF, HEADER, "\n".join(parts), FENCE_ON)


def constants(tables):
    """The tables as the tests know them, constants with internal linkage."""
    parts = ["const " + c_table(name, rows) for name, rows in tables.items()]
    return "// Made by tools/gen_tables.py --header, for the tests\n%s" % "\n".join(parts)


def split_source(text):
    """Splits a source into what comes before, the generated block, and what comes after."""
    start = text.find(FENCE_OFF + "\n" + HEADER + "\n")
    end = text.find(FENCE_ON + "\n", start)
    if start < 0 or end < 0:
        raise SystemExit("gen_tables: no generated block (%r ... %r) found" % (HEADER, FENCE_ON))
    end += len(FENCE_ON) + 1
    return text[:start], text[start:end], text[end:]


def parse_tables(text):
    tables = {}
    for name, count, body in re.findall(r"^int (\w+)\[(\d+)\]\[2\] = \{(.*?)\};", text, re.S | re.M):
        rows = [(int(s), int(t)) for s, t in re.findall(r"\{\s*(-?\d+)\s*,\s*(-?\d+)\s*\}", body)]
        require(name, "rows read", int(count), len(rows))
        tables[name] = rows
    return tables


def print_figures(tables):
    keys = list(figures([(0, 0)]))
    print("%-16s" % "table" + "".join("%11s" % k for k in keys))
    for name, rows in tables.items():
        f = figures(rows)
        print("%-16s" % name + "".join("%11d" % f[k] for k in keys))


def main(argv):
    parser = argparse.ArgumentParser(
        prog="gen_tables.py", description="Makes the rows of mediumDG and marvolen_roads in main.cpp; "
        "with no option, prints the generated block.")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", metavar="FILE", help="replace the generated block in FILE")
    mode.add_argument("--check", metavar="FILE", help="fail if FILE's generated block differs")
    mode.add_argument("--figures", metavar="FILE", nargs="?", const="",
                      help="print the figures of each table (of FILE's tables, if given)")
    mode.add_argument("--header", metavar="FILE", help="write the tables as C++ constants to FILE")
    args = parser.parse_args(argv)
    try:
        if args.figures is not None:
            print_figures(parse_tables(open(args.figures).read()) if args.figures else generated_tables())
            return 0
        if args.header:
            with open(args.header, "w") as f:
                f.write(constants(generated_tables()))
            return 0
        block = generated_block(generated_tables())
    except FigureError as error:
        print("gen_tables: %s" % error, file=sys.stderr)
        return 1
    path = args.write or args.check
    if path is None:
        sys.stdout.write(block)
        return 0
    with open(path) as f:
        before, old, after = split_source(f.read())
    if args.check:
        if old != block:
            print("gen_tables: %s: generated tables differ; remake with: "
                  "python3 tools/gen_tables.py --write %s" % (path, path), file=sys.stderr)
            return 1
        return 0
    with open(path, "w") as f:
        f.write(before + block + after)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BrokenPipeError:
        # A reader such as head(1) that stops early is no error of ours.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(0)
