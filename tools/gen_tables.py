#!/usr/bin/env python3
"""Makes the rows of the generated edge tables in main.cpp: mediumDG and marvolen_roads.

    python3 tools/gen_tables.py                  print the generated block
    python3 tools/gen_tables.py --write main.cpp replace the block in main.cpp
    python3 tools/gen_tables.py --check main.cpp fail if main.cpp's block differs
    python3 tools/gen_tables.py --figures [FILE] print the figures of each table
                                                 (of FILE's tables, if given)

Deterministic: a fixed seed and a random generator of its own, and integer
arithmetic throughout, so every Python 3 gives the same bytes.
"""

import re
import sys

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


def figures(rows):
    """The figures a table is specified by, computed one way for every table."""
    vertices = {v for row in rows for v in row}
    seen, repeated = set(), 0
    for row in rows:
        repeated += row in seen
        seen.add(row)
    pairs = {frozenset(r) for r in seen if r[0] != r[1] and (r[1], r[0]) in seen}
    outdeg, indeg = {}, {}
    for s, t in rows:
        outdeg[s] = outdeg.get(s, 0) + 1
        indeg[t] = indeg.get(t, 0) + 1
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


# mediumDG ------------------------------------------------------------------

MEDIUM_ROWS, MEDIUM_V, MEDIUM_REPEATED, MEDIUM_PAIRS = 147, 50, 11, 4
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
    while len(pairs) < MEDIUM_PAIRS:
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
    while len(edges) < MEDIUM_ROWS - MEDIUM_REPEATED:
        add_edge(rng.choice(free), rng.choice(targets))

    # 1->22 and 48->33 already repeat; the rest of the repeats come from free sources.
    twice = sorted(e for e in edges if e[0] in free and e[0] != e[1] and e != (48, 33))
    doubled = rng.sample(twice, MEDIUM_REPEATED - 2)

    rows = [(0, t) for t in MEDIUM_FIXED[0]] + [(1, t) for t in MEDIUM_FIXED[1]]
    for s in range(2, 49):
        out = [e for e in sorted(edges) if e[0] == s and e != (48, 33)]
        out += [e for e in doubled if e[0] == s]
        rng.shuffle(out)
        rows += out
    rows += [(48, t) for t in MEDIUM_48_LAST] + [(49, t) for t in MEDIUM_FIXED[49]]
    return rows


def check_medium(rows):
    f = figures(rows)
    want = dict(rows=147, min=0, max=49, distinct=50, self_loops=3, repeated=11, two_way=4)
    assert {k: f[k] for k in want} == want, f
    assert [s for s, _ in rows] == sorted(s for s, _ in rows)
    for s, ts in MEDIUM_FIXED.items():
        assert [t for v, t in rows if v == s] == ts
    assert rows[-5:-3] == [(48, 33), (48, 33)]
    assert {s for s, t in rows if s == t} == {9, 38, 49}
    assert set(range(50)) - {s for s, _ in rows} == MEDIUM_NO_OUT
    assert set(range(50)) - {t for _, t in rows} == MEDIUM_NO_IN


# marvolen_roads ------------------------------------------------------------

ROADS_ABSENT = {194, 348, 706, 826}
ROADS_LABELS = [v for v in range(1000) if v not in ROADS_ABSENT]
ROADS_FIRST = [(396, 138), (138, 396), (396, 200), (396, 987),
               (138, 928), (928, 138), (138, 611), (138, 269)]
ROADS_LAST = [(419, 991), (262, 822), (363, 344), (305, 343), (938, 975)]
ROADS_ROWS, ROADS_LOOPS, ROADS_REPEATED, ROADS_TWO_WAY = 3984, 40, 68, 171
ROADS_SOURCES, ROADS_SINKS = 12, 14  # vertices with no incoming / no outgoing row
ROADS_MAX_OUT, ROADS_MAX_IN = 12, 11
# Each segment is one road between two points; a row is one direction of it.
ROADS_SEGMENTS = ROADS_ROWS - ROADS_LOOPS - ROADS_REPEATED - ROADS_TWO_WAY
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
    assert min(degree) >= 2
    rest = sorted((d, min(i, j), max(i, j)) for i in range(n) for d, j in near[i][2:])
    for _, i, j in rest:
        if len(segments) == ROADS_SEGMENTS:
            break
        join(i, j)
    assert len(segments) == ROADS_SEGMENTS, len(segments)
    return sorted(segments)


def make_roads(rng):
    n = len(ROADS_LABELS)
    points = place_points(rng, n)
    segments = build_segments(points)
    adj = [[] for _ in range(n)]
    for i, j in segments:
        adj[i].append(j)
        adj[j].append(i)

    # Name the points. The stated first and last rows need a junction (396)
    # beside another (138), each with its own neighbours, and five more roads.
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
            i, j = rng.choice(segments)
            if rng.below(2):
                i, j = j, i
            if label[i] is None and label[j] is None and all(label[k] is None for k in adj[i] + adj[j]):
                label[i], label[j] = s, t
                break
    named = set(v for v in label if v is not None)
    rest = [v for v in ROADS_LABELS if v not in named]
    rng.shuffle(rest)
    for p in range(n):
        if label[p] is None:
            label[p] = rest.pop()
    where = {v: p for p, v in enumerate(label)}

    # direction[seg] is (from, to), or None for a two-way road.
    direction = {}
    fixed = set()
    for s, t in ROADS_FIRST + ROADS_LAST:
        i, j = where[s], where[t]
        seg = (min(i, j), max(i, j))
        direction[seg] = None if (t, s) in ROADS_FIRST else (i, j)
        fixed.add(seg)
    stated = {where[v] for row in ROADS_FIRST + ROADS_LAST for v in row}

    # Two junctions carry the busiest roads: one sends out the most, one takes in the most.
    busy = [p for p in range(n) if len(adj[p]) == SEGMENT_DEGREE_CAP and p not in stated]
    hub_out = rng.choice(busy)
    hub_in = rng.choice([p for p in busy if p != hub_out and p not in adj[hub_out]])
    for hub, outward in ((hub_out, True), (hub_in, False)):
        for q in adj[hub]:
            seg = (min(hub, q), max(hub, q))
            if seg not in fixed:
                direction[seg] = (hub, q) if outward else (q, hub)
                fixed.add(seg)

    # Roads that only enter the map, or only leave it, end at far-apart quiet points.
    quiet = [p for p in range(n)
             if len(adj[p]) <= 3 and p not in stated and p not in adj[hub_out] + adj[hub_in]]
    rng.shuffle(quiet)
    ends, beside_ends = [], set()
    for p in quiet:
        # Their neighbours keep other roads free to turn, so they can still be left and entered.
        if all(q not in beside_ends and len(adj[q]) >= 3 and q not in ends for q in adj[p]):
            ends.append(p)
            beside_ends |= set(adj[p])
        if len(ends) == ROADS_SOURCES + ROADS_SINKS:
            break
    sources, sinks = ends[:ROADS_SOURCES], ends[ROADS_SOURCES:]
    for p, outward in [(p, True) for p in sources] + [(p, False) for p in sinks]:
        for q in adj[p]:
            seg = (min(p, q), max(p, q))
            direction[seg] = (p, q) if outward else (q, p)
            fixed.add(seg)

    loose = [seg for seg in segments if seg not in fixed]
    two_way = rng.sample(loose, ROADS_TWO_WAY - 2)
    for seg in two_way:
        direction[seg] = None
        fixed.add(seg)
    for seg in segments:
        if seg not in fixed:
            direction[seg] = seg if rng.below(2) else seg[::-1]

    candidates = [p for p in range(n) if p not in ends and p not in (hub_out, hub_in)]
    loops = set([hub_out, hub_in] + rng.sample(candidates, ROADS_LOOPS - 2))

    def degrees():
        out, inn = [0] * n, [0] * n
        for seg, d in direction.items():
            if d is None:
                for p in seg:
                    out[p] += 1
                    inn[p] += 1
            else:
                out[d[0]] += 1
                inn[d[1]] += 1
        for p in loops:
            out[p] += 1
            inn[p] += 1
        return out, inn

    # Turn one-way roads round until every other junction can be both entered and left.
    for _ in range(100_000):
        out, inn = degrees()
        stuck = [p for p in range(n) if p not in ends and (out[p] == 0 or inn[p] == 0)]
        if not stuck:
            break
        p = rng.choice(stuck)
        lacking_in = inn[p] == 0
        flippable = []
        for q in adj[p]:
            seg = (min(p, q), max(p, q))
            if seg in fixed:
                continue
            # Turning a road round takes an entry (or an exit) from q, which must have another.
            if lacking_in and direction[seg] == (p, q) and inn[q] >= 2:
                flippable.append(seg)
            if not lacking_in and direction[seg] == (q, p) and out[q] >= 2:
                flippable.append(seg)
        if flippable:
            seg = rng.choice(flippable)
            direction[seg] = direction[seg][::-1]
        else:  # no safe turn: turn any loose one and go on
            mine = [(min(p, q), max(p, q)) for q in adj[p]]
            mine = [seg for seg in mine if seg not in fixed]
            if not mine:
                raise RuntimeError("junction %d has no road left to turn" % label[p])
            seg = rng.choice(mine)
            direction[seg] = direction[seg][::-1]
    else:
        raise RuntimeError("could not orient the roads")

    rows = []
    for seg in segments:
        d = direction[seg]
        rows += [seg, seg[::-1]] if d is None else [d]
    rows += [(p, p) for p in sorted(loops)]

    # Repeated rows: a road given twice. The hubs take theirs first, to their limits.
    out, inn = degrees()
    repeats = []

    def repeat(s, t):
        if (s, t) in repeats or s == t or out[s] >= ROADS_MAX_OUT or inn[t] >= ROADS_MAX_IN:
            return
        repeats.append((s, t))
        out[s] += 1
        inn[t] += 1

    for t in rng.sample(adj[hub_out], ROADS_MAX_OUT - out[hub_out]):
        repeat(hub_out, t)
    for s in rng.sample(adj[hub_in], ROADS_MAX_IN - inn[hub_in]):
        repeat(s, hub_in)
    plain = sorted(set(rows) - {(p, p) for p in loops})
    while len(repeats) < ROADS_REPEATED:
        repeat(*rng.choice(plain))
    rows += repeats

    # Order: the stated rows first and last; between them, the junctions one by
    # one as a walk outward from the first one reaches them.
    rows = [(label[s], label[t]) for s, t in rows]
    for row in ROADS_FIRST + ROADS_LAST:
        rows.remove(row)
    by_source = {}
    for s, t in rows:
        by_source.setdefault(where[s], []).append((s, t))
    order, seen = [], set()
    for start in [where[396]] + list(range(n)):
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
    f = figures(rows)
    want = dict(rows=3984, min=0, max=999, distinct=996, self_loops=40, repeated=68, two_way=171,
                max_out=12, max_in=11, no_in=12, no_out=14)
    assert {k: f[k] for k in want} == want, f
    vertices = {v for row in rows for v in row}
    assert not vertices & ROADS_ABSENT
    assert rows[:8] == ROADS_FIRST and rows[-5:] == ROADS_LAST
    assert rows != sorted(rows) and [s for s, _ in rows] != sorted(s for s, _ in rows)


# output --------------------------------------------------------------------

def c_table(name, rows):
    cells = ["{%d, %d}," % row for row in rows]
    lines = [" ".join(cells[i:i + ROWS_PER_LINE]) for i in range(0, len(cells), ROWS_PER_LINE)]
    body = "\n".join("    " + line for line in lines)
    return "int %s[%d][2] = {\n%s\n};\n" % (name, len(rows), body)


def generated_tables():
    rng = Rng(SEED)
    medium = make_medium(rng)
    check_medium(medium)
    roads = make_roads(rng)
    check_roads(roads)
    return {"mediumDG": medium, "marvolen_roads": roads}


def generated_block(tables):
    parts = [c_table(name, rows) for name, rows in tables.items()]
    return "%s\n%s\n%s%s\n" % (FENCE_OFF, HEADER, "\n".join(parts), FENCE_ON)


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
        assert len(rows) == int(count), name
        tables[name] = rows
    return tables


def main(argv):
    if argv[:1] == ["--figures"] and len(argv) <= 2:
        tables = parse_tables(open(argv[1]).read()) if len(argv) == 2 else generated_tables()
        keys = list(figures([(0, 0)]))
        print("%-16s" % "table" + "".join("%11s" % k for k in keys))
        for name, rows in tables.items():
            f = figures(rows)
            print("%-16s" % name + "".join("%11d" % f[k] for k in keys))
        return 0
    block = generated_block(generated_tables())
    if not argv:
        sys.stdout.write(block)
        return 0
    if len(argv) == 2 and argv[0] in ("--write", "--check"):
        with open(argv[1]) as f:
            before, old, after = split_source(f.read())
        if argv[0] == "--check":
            if old != block:
                print("gen_tables: %s: generated tables differ; remake with: "
                      "python3 tools/gen_tables.py --write %s" % (argv[1], argv[1]), file=sys.stderr)
                return 1
            return 0
        with open(argv[1], "w") as f:
            f.write(before + block + after)
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
