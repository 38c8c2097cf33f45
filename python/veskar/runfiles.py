"""What the files of a run directory say together: which mesh file the run
used, the permeability modifiers of a "SEED " domain, and the shape of the
elements where the mesh is a regular Cartesian one."""

import math
import os

from .files import FileFormatError, detect_cartesian, read_mesh

# Elements of a larger volume than this are boundary elements (a constant
# state), not blocks of the grid.
BOUNDARY_VOLUME = 1.0e20


def _names(path):
    """Element names of a mesh file, read from its element section only."""
    out = []
    try:
        with open(path, "r", encoding="latin-1") as f:
            first = True
            for ln in f:
                if first:
                    first = False
                    continue
                name = ln.rstrip("\r\n")[:5].ljust(5)
                if name == "     ":
                    break
                out.append(name)
    except OSError:
        return None
    return out


def find_mesh(rundir, names=None):
    """The mesh file of a run: RUNDIR/MINC or RUNDIR/MESH.

    A run whose mesh maker made a multiple-continua mesh reads MINC. When the
    element names the run printed (or wrote to SAVE) are given, the file that
    holds exactly these elements is chosen; otherwise MINC when it has
    elements and is not older than MESH. Returns the path, or the MESH path
    when neither file exists (reading it then reports the missing file).
    """
    mesh = os.path.join(rundir, "MESH")
    minc = os.path.join(rundir, "MINC")
    minc_names = _names(minc) if os.path.exists(minc) else None
    if not minc_names:
        return mesh
    if not os.path.exists(mesh):
        return minc
    if names is not None:
        wanted = list(names)
        if minc_names == wanted:
            return minc
        mesh_names = _names(mesh)
        if mesh_names == wanted:
            return mesh
        known = set(wanted)
        score = lambda ns: sum(1 for x in ns if x in known) if ns else 0
        return minc if score(minc_names) > score(mesh_names) else mesh
    return minc if os.path.getmtime(minc) >= os.path.getmtime(mesh) else mesh


def is_minc(path):
    return os.path.basename(path).upper().startswith("MINC")


def read_run_mesh(rundir, names=None, path=None):
    """The mesh of a run (see find_mesh), read; returns (path, Mesh)."""
    p = path or find_mesh(rundir, names)
    return p, read_mesh(p)


def print_times(report, rundir):
    """The print times of a report, to the seven digits of the time series.

    The report prints its times with five significant digits; a time-series
    file of the run (FOFT, COFT or GOFT) holds the time of every step with
    seven. A print time takes the series' time of its step when the two
    agree to the report's digits; otherwise it stays as printed.
    """
    from .files import read_series
    times = [r.time for r in report]
    for kind in ("FOFT", "COFT", "GOFT"):
        path = os.path.join(rundir, kind)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            continue
        try:
            rows = read_series(path, kind)
        except FileFormatError:
            continue
        by_step = {}
        for row in rows:
            by_step[row.kcyc] = row.time  # the last line of a step counts
        for k, r in enumerate(report):
            t = by_step.get(r.kcyc)
            if t is not None and math.isfinite(t) and \
                    abs(t - r.time) <= 5e-5 * max(abs(t), 1e-300):
                times[k] = t
        break
    return times


# --------------------------------------------------------------------------
# Permeability modifiers


def randvk(s):
    """One step of the multiplicative-congruential generator on a real state."""
    m = 566927
    t = math.trunc(s * float(m)) if math.isfinite(s * float(m)) else \
        math.trunc(math.fmod(s, float(m)) * float(m))
    i = int(t) if abs(t) < 2.5e15 else int(math.fmod(t, float(m)))
    x = 3612 * i + 5701
    k = abs(x) % m if x >= 0 else -(abs(x) % m)  # the remainder keeps the dividend's sign
    return (k + 0.5) / float(m)


def permeability_modifiers(mesh, settings):
    """The permeability modifier of every element, in mesh order.

    settings: option (1 externally supplied, 2 linear, 3 logarithmic random),
    DROK, POR, PER1 and PER2 of the "SEED " domain (a dict as
    Report.pmin gives it). Returns a list of floats, or None when no
    modification is in effect.
    """
    if not settings or settings.get("option") not in (1, 2, 3):
        return None
    option = settings["option"]
    shift = settings.get("PER2", 0.0)
    if option == 1:
        pm = [e.pmx for e in mesh.elements]
    else:
        s = settings.get("DROK", 0.0) if option == 2 else settings.get("POR", 0.0)
        sran = settings.get("PER1", 0.0) or 1.0
        pm = []
        for _ in mesh.elements:
            s = randvk(s)
            pm.append(sran * s if option == 2 else math.exp(-sran * s))
    if shift != 0.0:
        pm = [max(m - shift, 0.0) for m in pm]
    return pm


def seed_settings_from_deck(lines, path="deck"):
    """The settings of the first "SEED " domain of a deck's ROCKS blocks."""
    from .files import Lines, field
    f = Lines(path, lines)
    i = 1
    while i < len(lines):
        if field(lines[i], 1, 5) == "ROCKS":
            i += 1
            while i < len(lines) and field(lines[i], 1, 5) != "     ":
                nad = f.int(i, 6, 10)
                if field(lines[i], 1, 5) == "SEED ":
                    drok, por = f.real(i, 11, 20, 4), f.real(i, 21, 30, 4)
                    per1, per2 = f.real(i, 31, 40, 4), f.real(i, 41, 50, 4)
                    option = 2 if drok != 0.0 else 1 if por == 0.0 else 3
                    return {"option": option, "DROK": drok, "POR": por,
                            "PER1": per1, "PER2": per2}
                i += 1
                if nad >= 1:
                    i += 1
                if nad >= 2:
                    for _ in range(2):
                        if i < len(lines) and f.int(i, 1, 5) == 12:
                            i += 1
                        i += 1
        i += 1
    return None


# --------------------------------------------------------------------------
# Element shapes


def _close(a, b, tol):
    return abs(a - b) <= tol * max(abs(a), abs(b), 1e-300)


def element_boxes(mesh, tol=2e-3):
    """Boxes (xmin, xmax, ymin, ymax, zmin, zmax) of the elements of a regular
    Cartesian mesh, None for boundary elements; None when the mesh is not one.

    A mesh is regular Cartesian when every connection between two blocks
    (elements of positive volume below BOUNDARY_VOLUME) joins centres that
    lie along one axis at the sum of the two distances to the interface, and
    each block's widths (twice its distances), volume and interface areas
    agree. Widths along an axis without connections follow from the volume
    and the areas (a column or a section).
    """
    el = mesh.elements
    n = len(el)
    if n == 0:
        return None
    grid = detect_cartesian(mesh)
    if grid is not None:
        return _grid_boxes(grid, n)
    block = [0.0 < e.volume < BOUNDARY_VOLUME for e in el]
    width = [[None, None, None] for _ in range(n)]
    area = [[None, None, None] for _ in range(n)]
    links = []
    for c in mesh.connections:
        a, b = c.n1 - 1, c.n2 - 1
        if not (block[a] and block[b]):
            continue
        p, q = el[a], el[b]
        delta = (q.x - p.x, q.y - p.y, q.z - p.z)
        length = math.sqrt(sum(d * d for d in delta))
        if length == 0.0:
            return None
        axis = max(range(3), key=lambda k: abs(delta[k]))
        if any(abs(delta[k]) > 1e-3 * length for k in range(3) if k != axis):
            return None
        if not _close(c.d1 + c.d2, length, tol):
            return None
        for m, d in ((a, c.d1), (b, c.d2)):
            w = 2.0 * d
            if width[m][axis] is None:
                width[m][axis] = w
            elif not _close(width[m][axis], w, tol):
                return None
            if c.area > 0.0:
                if area[m][axis] is None:
                    area[m][axis] = c.area
                elif not _close(area[m][axis], c.area, tol):
                    return None
        links.append((a, b, axis, c.area))
    boxes = [None] * n
    for m, e in enumerate(el):
        if not block[m]:
            continue
        w = width[m]
        known = [k for k in range(3) if w[k] is not None]
        if len(known) == 2:
            missing = 3 - sum(known)
            w[missing] = e.volume / (w[known[0]] * w[known[1]])
        elif len(known) == 1:
            a = area[m][known[0]]
            if a is None or a <= 0.0:
                return None
            side = math.sqrt(a)
            for k in range(3):
                if k != known[0]:
                    w[k] = side
        elif not known:
            return None
        if not _close(w[0] * w[1] * w[2], e.volume, 3 * tol):
            return None
        for k in range(3):
            a = area[m][k]
            if a is not None and not _close(a, w[(k + 1) % 3] * w[(k + 2) % 3], 3 * tol):
                return None
        c = (e.x, e.y, e.z)
        boxes[m] = tuple(v for k in range(3) for v in (c[k] - w[k] / 2, c[k] + w[k] / 2))
    if not any(boxes):
        return None
    return boxes


def _grid_boxes(grid, n):
    xb, yb = [0.0], [0.0]
    for d in grid.dx:
        xb.append(xb[-1] + d)
    for d in grid.dy:
        yb.append(yb[-1] + d)
    zb = [0.0]
    for d in grid.dz:
        zb.append(zb[-1] - d)
    boxes = [None] * n
    for m in range(n):
        i, j, k = m // (grid.ny * grid.nz), (m // grid.nz) % grid.ny, m % grid.nz
        boxes[m] = (xb[i], xb[i + 1], yb[j], yb[j + 1], zb[k + 1], zb[k])
    return boxes


__all__ = ["BOUNDARY_VOLUME", "FileFormatError", "element_boxes", "find_mesh", "is_minc",
           "permeability_modifiers", "print_times", "randvk", "read_run_mesh", "seed_settings_from_deck"]
