#!/usr/bin/env python3
"""Draws the edge tables of main.cpp, one SVG under drawings/ for each.

    python3 tools/draw_tables.py --write drawings    make the drawings
    python3 tools/draw_tables.py --check drawings    fail if a drawing is not what this makes now

marvolen_roads is drawn here, at the places tools/gen_tables.py gave its
junctions. The five other tables are written as DOT (drawings/NAME.dot) and laid
out by Graphviz (Debian's graphviz). Graphviz's SVG may differ from one of its
versions to the next, so --check compares the DOT and the road map's SVG,
which this tool writes itself, byte for byte; of Graphviz's SVG it checks
what every version writes alike: one node for each vertex and one edge for
each row, with its two ends. Needs Python 3's standard library and, for
--write, Graphviz's dot.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_tables  # noqa: E402

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ROAD_MAP = "marvolen_roads"  # drawn here; Graphviz lays out every other table
REMAKE = "remake with: python3 tools/draw_tables.py --write drawings"
FONT = "DejaVu Sans, Verdana, sans-serif"


def caption(name, rows):
    f = gen_tables.figures(rows)
    return ("%s: %d rows, vertices %d to %d (%d of them), %d self-loops, %d repeated rows, %d two-way pairs"
            % (name, f["rows"], f["min"], f["max"], f["distinct"], f["self_loops"], f["repeated"], f["two_way"]))


# The five small tables, for Graphviz ------------------------------------------

def dot_source(name, rows):
    """Every row its own edge, so that repeats and self-loops show; in the
    Euler tables the vertices whose in- and out-degree differ are filled."""
    out, inn = gen_tables.degrees(rows)
    vertices = sorted({v for row in rows for v in row})
    notes = []
    lines = ["// Made by tools/draw_tables.py from main.cpp; " + REMAKE,
             "digraph %s {" % name,
             '  graph [fontname="%s", fontsize=11, labelloc=t, nodesep=0.3%s];'
             % (FONT, ", layout=neato, overlap=false, sep=\"+6\"" if len(vertices) > 20 else ""),
             '  node [shape=circle, fontname="%s", fontsize=10, width=0.32, fixedsize=true];' % FONT,
             "  edge [arrowsize=0.6];"]
    unbalanced = [v for v in vertices if out.get(v, 0) != inn.get(v, 0)]
    if name.startswith("eulerDG_"):
        for v in unbalanced:
            more = "out" if out.get(v, 0) > inn.get(v, 0) else "in"
            colour = "#fdae61" if more == "out" else "#abd9e9"
            lines.append('  %d [style=filled, fillcolor="%s"];' % (v, colour))
            notes.append("%d: %d out, %d in" % (v, out.get(v, 0), inn.get(v, 0)))
        if not unbalanced:
            notes.append("every vertex: as many rows out as in")
    for v in vertices:
        if not name.startswith("eulerDG_") and (v not in out or v not in inn):
            lines.append('  %d [peripheries=2];' % v)
    if not name.startswith("eulerDG_"):
        notes.append("double ring: no row out or no row in")
    seen = set()
    for s, t in rows:
        again = (s, t) in seen
        seen.add((s, t))
        lines.append("  %d -> %d%s;" % (s, t, ' [color="#d7191c", penwidth=1.6]' if again else ""))
    if len(seen) < len(rows):
        notes.append("red: a repeated row")
    label = caption(name, rows) + "\\n" + "; ".join(notes)
    lines.insert(3, '  label="%s";' % label)
    lines.append("}")
    return "\n".join(lines) + "\n"


# The road map, drawn here --------------------------------------------------

MAP = gen_tables.MAP_SIZE
PAD = 2_000
LEGEND = 12_500  # room under the map for the caption and the legend
WIDTH_PX = 800


def road_map_svg(rows, positions):
    """The map in its own units (0..MAP on both axes, north up), integers only,
    so that every run writes the same bytes."""
    out, inn = gen_tables.degrees(rows)
    vertices = sorted({v for row in rows for v in row})
    sources = [v for v in vertices if v not in inn]
    sinks = [v for v in vertices if v not in out]
    most_out = max(out.values())
    most_in = max(inn.values())
    hubs_out = [v for v in vertices if out.get(v) == most_out]
    hubs_in = [v for v in vertices if inn.get(v) == most_in]
    first = rows[0][0]
    pairs = set(rows)

    def xy(v):
        x, y = positions[v]
        return x, MAP - y

    height = MAP + 2 * PAD + LEGEND
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="%d %d %d %d" '
           'font-family="%s">' % (WIDTH_PX, WIDTH_PX * height // (MAP + 2 * PAD), -PAD, -PAD, MAP + 2 * PAD,
                                  height, FONT),
           "<desc>Made by tools/draw_tables.py from main.cpp and tools/gen_tables.py; %s</desc>" % REMAKE,
           '<defs><marker id="way" viewBox="0 0 10 10" refX="5" refY="5" markerUnits="userSpaceOnUse" '
           'markerWidth="560" markerHeight="560" orient="auto"><path d="M0,1 L10,5 L0,9 z" fill="#4d4d4d"/>'
           "</marker></defs>",
           '<rect x="%d" y="%d" width="%d" height="%d" fill="#ffffff"/>' % (-PAD, -PAD, MAP + 2 * PAD, height),
           '<rect x="0" y="0" width="%d" height="%d" fill="#f7f7f2" stroke="#cccccc" stroke-width="60"/>'
           % (MAP, MAP)]

    one_way, two_way, drawn = [], [], set()
    for s, t in rows:
        if s == t or (s, t) in drawn:
            continue
        drawn.add((s, t))
        (x1, y1), (x2, y2) = xy(s), xy(t)
        if (t, s) in pairs:
            if s < t:
                two_way.append("M%d %d L%d %d" % (x1, y1, x2, y2))
        else:
            one_way.append('<polyline points="%d,%d %d,%d %d,%d"/>' % (x1, y1, (x1 + x2) // 2, (y1 + y2) // 2,
                                                                      x2, y2))
    svg.append('<g fill="none" stroke="#4d4d4d" stroke-width="55" marker-mid="url(#way)">%s</g>'
               % "".join(one_way))
    svg.append('<path fill="none" stroke="#e66101" stroke-width="170" d="%s"/>' % " ".join(two_way))

    seen, repeats = set(), []
    for s, t in rows:
        if (s, t) in seen and s != t:
            (x1, y1), (x2, y2) = xy(s), xy(t)
            repeats.append("M%d %d L%d %d" % (x1, y1, x2, y2))
        seen.add((s, t))
    svg.append('<path fill="none" stroke="#5e3c99" stroke-width="260" stroke-opacity="0.8" d="%s"/>'
               % " ".join(repeats))

    svg.append('<g fill="#1a1a1a">%s</g>' % "".join('<circle cx="%d" cy="%d" r="150"/>' % xy(v) for v in vertices))
    loops = sorted({s for s, t in rows if s == t})
    svg.append('<g fill="none" stroke="#5e3c99" stroke-width="90">%s</g>'
               % "".join('<circle cx="%d" cy="%d" r="420"/>' % xy(v) for v in loops))
    svg.append('<g fill="#1a9641">%s</g>' % "".join(
        '<path d="M%d %d l520 900 l-1040 0 z"/>' % (xy(v)[0], xy(v)[1] - 600) for v in sources))
    svg.append('<g fill="#d7191c">%s</g>' % "".join(
        '<rect x="%d" y="%d" width="900" height="900"/>' % (xy(v)[0] - 450, xy(v)[1] - 450) for v in sinks))

    marks = [(v, "#0571b0", "%d: %d rows out" % (v, most_out)) for v in hubs_out]
    marks += [(v, "#ca0020", "%d: %d rows in" % (v, most_in)) for v in hubs_in]
    marks.append((first, "#000000", "%d: first row from here" % first))
    for v, colour, text in marks:
        x, y = xy(v)
        anchor, dx = ("end", -1100) if x > MAP - 20_000 else ("start", 1100)
        svg.append('<circle cx="%d" cy="%d" r="800" fill="none" stroke="%s" stroke-width="220"/>' % (x, y, colour))
        svg.append('<text x="%d" y="%d" font-size="1700" font-weight="bold" fill="%s" text-anchor="%s" '
                   'stroke="#ffffff" stroke-width="350" paint-order="stroke">%s</text>'
                   % (x + dx, y + 600, colour, anchor, text))

    svg += legend(rows, len(sources), len(sinks), len(loops), len(repeats), len(two_way))
    svg.append("</svg>")
    return "\n".join(svg) + "\n"


def legend(rows, sources, sinks, loops, repeats, two_way):
    top = MAP + PAD + 1_500
    text = '<text x="%d" y="%d" font-size="1600" fill="#1a1a1a">%s</text>'
    items = [
        ('<polyline points="0,0 1400,0 2800,0" fill="none" stroke="#4d4d4d" stroke-width="55" '
         'marker-mid="url(#way)"/>', "one-way road, arrow in its middle"),
        ('<path d="M0 0 L2800 0" stroke="#e66101" stroke-width="170"/>', "two-way road (%d)" % two_way),
        ('<path d="M0 0 L2800 0" stroke="#5e3c99" stroke-width="260" stroke-opacity="0.8"/>',
         "repeated row (%d)" % repeats),
        ('<circle cx="1400" cy="0" r="420" fill="none" stroke="#5e3c99" stroke-width="90"/>',
         "self-loop (%d)" % loops),
        ('<path d="M1400 -600 l520 900 l-1040 0 z" fill="#1a9641"/>', "no road in (%d)" % sources),
        ('<rect x="950" y="-450" width="900" height="900" fill="#d7191c"/>', "no road out (%d)" % sinks),
    ]
    svg = [text % (0, top, caption(ROAD_MAP, rows))]
    for k, (symbol, words) in enumerate(items):
        x, y = (k % 3) * 34_000, top + 4_000 + (k // 3) * 3_500
        svg.append('<g transform="translate(%d %d)">%s</g>' % (x, y - 500, symbol))
        svg.append(text % (x + 3_600, y, words))
    return svg


# Files ------------------------------------------------------------------------

def drawings():
    """name -> (the file this tool writes, its bytes), and main.cpp's tables."""
    tables = gen_tables.parse_tables(open(os.path.join(TOP, "main.cpp")).read())
    generated, positions = gen_tables.generate()
    if generated[ROAD_MAP] != tables[ROAD_MAP]:
        raise SystemExit("draw_tables: main.cpp's marvolen_roads is not what gen_tables.py makes; "
                         "run: python3 tools/gen_tables.py --write main.cpp")
    made = {name: (name + ".dot", dot_source(name, rows)) for name, rows in tables.items() if name != ROAD_MAP}
    made[ROAD_MAP] = (ROAD_MAP + ".svg", road_map_svg(tables[ROAD_MAP], positions))
    return made, tables


def graphviz_drawing(path):
    """The vertices and the rows (a multiset) that Graphviz drew in an SVG:
    each node and each edge is a group of its class with a title, "V" or "A->B"."""
    svg = "{http://www.w3.org/2000/svg}"
    nodes, edges = set(), collections.Counter()
    for group in ElementTree.parse(path).iter(svg + "g"):
        title = group.find(svg + "title")
        if title is None:
            continue
        if group.get("class") == "node":
            nodes.add(int(title.text))
        elif group.get("class") == "edge":
            source, target = title.text.split("->")
            edges[(int(source), int(target))] += 1
    return nodes, edges


def drawn_as_made(path, rows):
    """True when the SVG draws just these rows; raises OSError when it cannot be read."""
    try:
        nodes, edges = graphviz_drawing(path)
    except (ElementTree.ParseError, ValueError):
        return False
    return nodes == {v for row in rows for v in row} and edges == collections.Counter(map(tuple, rows))


def main(argv):
    parser = argparse.ArgumentParser(prog="draw_tables.py", description="Draws main.cpp's edge tables.")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", metavar="DIR", help="write the drawings into DIR")
    mode.add_argument("--check", metavar="DIR", help="fail if DIR's drawings are not what this makes now")
    args = parser.parse_args(argv)
    made, tables = drawings()
    if args.check:
        stale = []
        try:
            for file, text in made.values():
                path = os.path.join(args.check, file)
                if not os.path.isfile(path) or open(path).read() != text:
                    stale.append(path)
            for name in (name for name in tables if name != ROAD_MAP):
                path = os.path.join(args.check, name + ".svg")
                if not os.path.isfile(path) or not drawn_as_made(path, tables[name]):
                    stale.append(path)
        except OSError as e:
            print("draw_tables: cannot read %s: %s" % (e.filename, e.strerror), file=sys.stderr)
            return 1
        if stale:
            print("draw_tables: not what this makes now: %s; %s" % (", ".join(stale), REMAKE), file=sys.stderr)
            return 1
        return 0
    if shutil.which("dot") is None:
        print("draw_tables: --write needs Graphviz's dot: apt-get install graphviz", file=sys.stderr)
        return 1
    os.makedirs(args.write, exist_ok=True)
    for name, (file, text) in made.items():
        path = os.path.join(args.write, file)
        with open(path, "w") as f:
            f.write(text)
        if file.endswith(".dot"):
            subprocess.run(["dot", "-Tsvg", "-o", os.path.join(args.write, name + ".svg"), path], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
