#!/usr/bin/env python3
"""Writes the decks of one benchmark case into a directory.

  make_case.py mesh DIR NX NY NZ DX DY DZ      -> DIR/mesh.deck (mesh maker only)
  make_case.py run DIR KIND STEPS [SOLVER]     -> DIR/run.deck, and edits DIR/MESH

KIND: 'column' (1-D water-air column flooded with hot water), 'block' (3-D
block with water injection), 'section' (vertical 2-D section: steam injected
below a NAPL-contaminated zone, three phases, non-isothermal).
SOLVER: MOP(21) digit, default 0 (the preconditioned conjugate gradient
squared solver); 6 is the banded direct solver.
"""
import sys


def num(v, w=10):
    return (("%.3E" % v) if w < 20 else ("%.12E" % v)).rjust(w)


def iv(v, w):
    return str(v).rjust(w)


def left(s, w):
    return s[:w].ljust(w)


CHEMP = """CHEMP
     562.2      48.9     0.271     0.212       0.0
     353.2  -6.98273   1.33213  -2.62863  -3.33399
    78.114    -33.92    0.4739 -3.017E-4  7.130E-8
     885.0     289.0   9.48E-6     298.2      1.75
   -4.7350    1256.4       0.0       0.0     259.0
   4.11E-4       0.0       0.0       0.0
     0.083       0.0       0.0""".split("\n")


def mesh_deck(d, nx, ny, nz, dx, dy, dz):
    lines = ["BENCHMARK MESH", "MESHM", "XYZ", num(0.0)]
    for code, n, dl in (("NX", nx, dx), ("NY", ny, dy), ("NZ", nz, dz)):
        lines.append(left(code, 2) + "   " + iv(n, 5) + num(dl))
    lines += ["", "", "ENDFI"]
    open(d + "/mesh.deck", "w").write("\n".join(lines) + "\n")


def read_mesh(d):
    lines = open(d + "/MESH").read().split("\n")
    i = 1
    elems = []
    while i < len(lines) and lines[i][:5].strip():
        elems.append(i)
        i += 1
    return lines, elems


def rock(name, nad, extra):
    out = [left(name, 5) + iv(nad, 5) + num(2650.0) + num(0.35) + num(1e-12) * 3 + num(2.5) + num(1000.0)]
    return out + extra


def run_deck(d, kind, steps, solver):
    lines, elems = read_mesh(d)
    n = len(elems)
    curves = [num(0) + num(0) + num(2.5), iv(6, 5) + " " * 5 + num(0.15) + num(0.05) + num(0.01) + num(3.0),
              iv(9, 5) + " " * 5 + num(0.0)]
    deck = ["BENCHMARK " + kind.upper(), "START", "ROCKS"]
    deck += rock("SAND ", 2, curves)
    # A boundary domain of huge heat capacity (left out of the balances).
    deck += [left("BOUND", 5) + iv(2, 5) + num(2650.0) + num(0.35) + num(1e-12) * 3 + num(2.5) + num(1e10)] + curves[:1] + curves[1:]
    if kind == "section":
        deck += rock("NAPL ", 2, curves)
    deck.append("")
    deck += CHEMP
    mop = list("0" * 24)
    mop[15] = "4"
    mop[20] = solver
    deck.append("PARAM")
    deck.append(iv(8, 2) + iv(1, 2) + iv(steps, 4) + iv(0, 4) + iv(1000, 4) + "".join(mop))
    gf = 9.81 if kind == "section" else 0.0
    deck.append(num(0) + num(0) + num(100.0) + num(1e5) + " " * 10 + num(gf) + num(4.0) + num(1.0))
    deck.append(num(1e-5) + num(1.0))
    deck.append(num(1.0e5, 20) + num(0.8, 20) + num(1e-5, 20) + num(15.0, 20))
    if kind == "section":
        deck += ["INDOM", "NAPL ", num(1.05e5, 20) + num(0.6, 20) + num(10.2, 20) + num(15.0, 20), ""]
    # Domains in the mesh: the last column is a fixed boundary; the NAPL zone
    # of the section is a block in its upper middle.
    names = []
    for k, li in enumerate(elems):
        rec = lines[li]
        names.append(rec[:5])
        x = float(rec[50:60])
        z = float(rec[70:80]) if rec[70:80].strip() else 0.0
        dom = "    1"
        if k >= n - max(1, n // 150 if kind == "section" else 1):
            dom = "    2"
        elif kind == "section":
            xmax = float(lines[elems[-1]][50:60])
            if 0.3 * xmax < x < 0.6 * xmax and -12.0 < z < -4.0:
                dom = "    3"
        lines[li] = rec[:15] + dom + rec[20:]
    open(d + "/MESH", "w").write("\n".join(lines))
    src = names[len(names) // 3 + (len(names) // 150 if kind == "section" else 0) // 2]
    deck.append("GENER")
    if kind == "section":
        typ, rate, enth = "COM1", 0.05, 2.8e6
    else:
        typ, rate, enth = "WATE", 0.01, 3.0e5
    deck.append(src + "INJ 1" + " " * 15 + iv(1, 5) + " " * 5 + typ + " " + num(rate) + num(enth))
    deck += ["", "ENDCY"]
    open(d + "/run.deck", "w").write("\n".join(deck) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "mesh":
        d, nx, ny, nz = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        mesh_deck(d, nx, ny, nz, float(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8]))
    else:
        run_deck(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else "0")
