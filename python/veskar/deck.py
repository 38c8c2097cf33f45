"""A builder of input decks whose every field sits in its columns.

Each block is written from named values by its record layout: a number is
written in the fewest characters that keep it (always with a decimal point in
a real field, so that no implied decimals apply), right-justified in its
columns; a value that does not fit its columns, a name longer than its field
or a fraction in an integer field is refused with a DeckError naming the
block, the field and the columns. A value is rounded to what its columns
hold as long as it keeps four significant digits (a relative change of at
most 5e-4, what an E10.4 field keeps); one that would lose more is refused.
Nothing is written until the deck is complete and every field fits.

Helpers build what users ask for most: hydrostatic (gravity-equilibrium)
initial conditions for a column or a section, boundary elements of very
large volume, and steam injection by enthalpy.
"""

import math
import os

from . import _steam

G = 9.80665  # standard gravity (m/s2)
BOUNDARY_VOLUME = 1.0e50  # a volume whose state no flow can change


class DeckError(ValueError):
    """A value the deck cannot hold; the message names block, field, columns."""


# --------------------------------------------------------------------------
# Fields


def _rel_error(text, value):
    got = float(text)
    if value == 0.0:
        return abs(got)
    return abs(got - value) / abs(value)


def real_text(value, width, precision=5e-4):
    """The shortest text of at most `width` characters, with a decimal point,
    that gives `value` back to within `precision` (relative); None if none."""
    v = float(value)
    if not math.isfinite(v):
        return None
    if v == 0.0:
        return "0."
    candidates = []
    for p in range(0, 17):
        m, e = f"{v:.{p}E}".split("E")
        if "." not in m:
            m += "."
        candidates.append(f"{m}E{int(e)}")
        f = f"{v:.{p}f}"
        if "." not in f:
            f += "."
        if float(f) != 0.0:
            candidates.append(f)
    best = None
    for c in candidates:
        if len(c) > width:
            continue
        err = _rel_error(c, v)
        if err == 0.0:
            if best is None or best[0] != 0.0 or len(c) < len(best[1]):
                best = (0.0, c)
        elif best is None or err < best[0]:
            best = (err, c)
    # Without its leading zero a fraction gains a digit: 0.123456789 -> .1234567891
    for c in list(candidates):
        for lead in ("0.", "-0."):
            if c.startswith(lead):
                short = c.replace("0.", ".", 1)
                if len(short) <= width:
                    err = _rel_error(short, v)
                    if best is None or err < best[0]:
                        best = (err, short)
    if best is None or best[0] > precision:
        return None
    return best[1]


class _Field:
    __slots__ = ("name", "kind", "first", "last")

    def __init__(self, name, kind, first, last):
        self.name, self.kind, self.first, self.last = name, kind, first, last


def _layout(spec):
    """Fields from (name, kind, width) in order; kind A, I, R or X (skip)."""
    out = []
    col = 1
    for name, kind, width in spec:
        if kind != "X":
            out.append(_Field(name, kind, col, col + width - 1))
        col += width
    return out


class _Writer:
    def __init__(self, precision):
        self.precision = precision

    def text(self, where, f, value):
        width = f.last - f.first + 1
        cols = f"columns {f.first}-{f.last}" if width > 1 else f"column {f.first}"
        if value is None:
            return " " * width
        if f.kind == "A":
            s = str(value)
            if len(s) > width or any(not (" " <= ch <= "~") for ch in s):
                raise DeckError(f"{where}: {f.name} ({cols}): '{s}' does not fit "
                                f"{width} printable characters")
            return s.ljust(width)
        if f.kind == "I":
            if isinstance(value, float):
                if not value.is_integer():
                    raise DeckError(f"{where}: {f.name} ({cols}): {value!r} is not an integer")
                value = int(value)
            s = str(int(value))
            if len(s) > width:
                raise DeckError(f"{where}: {f.name} ({cols}): {value} does not fit "
                                f"{width} columns")
            return s.rjust(width)
        try:
            v = float(value)
        except (TypeError, ValueError):
            raise DeckError(f"{where}: {f.name} ({cols}): {value!r} is not a number") from None
        s = real_text(v, width, self.precision)
        if s is None:
            raise DeckError(f"{where}: {f.name} ({cols}): {value!r} does not fit "
                            f"{width} columns")
        return s.rjust(width)

    def record(self, where, layout, values):
        unknown = set(values) - {f.name for f in layout}
        if unknown:
            raise DeckError(f"{where}: no field {sorted(unknown)[0]}")
        line = ""
        for f in layout:
            line = line.ljust(f.first - 1) + self.text(where, f, values.get(f.name))
        return line.rstrip()

    def reals(self, where, name, values, per_record, width):
        """Values written `per_record` to a record, `width` columns each."""
        lines = []
        vals = list(values)
        for k in range(0, max(len(vals), 1), per_record):
            chunk = vals[k:k + per_record]
            layout = _layout([(f"{name}({k + j + 1})", "R", width) for j in range(len(chunk))])
            lines.append(self.record(where, layout, {f.name: v for f, v in zip(layout, chunk)}))
        return lines


_ROCKS1 = _layout([("name", "A", 5), ("NAD", "I", 5), ("DROK", "R", 10), ("POR", "R", 10),
                   ("PER(1)", "R", 10), ("PER(2)", "R", 10), ("PER(3)", "R", 10),
                   ("CWET", "R", 10), ("SPHT", "R", 10)])
_ROCKS2 = _layout([("COMPR", "R", 10), ("EXPAN", "R", 10), ("CDRY", "R", 10), ("TORT", "R", 10),
                   ("GK", "R", 10), ("XKD3", "R", 10), ("XKD4", "R", 10)])
_CURVE = _layout([("type", "I", 5), ("-", "X", 5)] + [(f"P({k})", "R", 10) for k in range(1, 8)])
_PARAM1 = _layout([("NOITE", "I", 2), ("KDATA", "I", 2), ("MCYC", "I", 4), ("MSEC", "I", 4),
                   ("MCYPR", "I", 4)] + [(f"MOP({k})", "I", 1) for k in range(1, 25)] +
                  [("DIFF0", "R", 10), ("TEXP", "R", 10), ("BE", "R", 10)])
_PARAM2 = _layout([("TSTART", "R", 10), ("TIMAX", "R", 10), ("DELTEN", "R", 10),
                   ("DELTMX", "R", 10), ("ELST", "A", 5), ("-", "X", 5), ("GF", "R", 10),
                   ("REDLT", "R", 10), ("SCALE", "R", 10)])
_PARAM3 = _layout([("RE1", "R", 10), ("RE2", "R", 10), ("U", "R", 10), ("WUP", "R", 10),
                   ("WNR", "R", 10), ("DFAC", "R", 10), ("FOR", "R", 10), ("RESLIM", "R", 10)])
_I5 = lambda names: _layout([(n, "I", 5) for n in names])
_TIMES1 = _layout([("ITI", "I", 5), ("ITE", "I", 5), ("DELAF", "R", 10), ("TINTER", "R", 10)])
_ELEME = _layout([("name", "A", 5), ("NSEQ", "I", 5), ("NADD", "I", 5), ("domain", "A", 5),
                  ("VOLX", "R", 10), ("AHTX", "R", 10), ("PMX", "R", 10), ("X", "R", 10),
                  ("Y", "R", 10), ("Z", "R", 10)])
_CONNE = _layout([("name1", "A", 5), ("name2", "A", 5), ("NSEQ", "I", 5), ("NAD1", "I", 5),
                  ("NAD2", "I", 5), ("ISOT", "I", 5), ("D1", "R", 10), ("D2", "R", 10),
                  ("AREAX", "R", 10), ("BETAX", "R", 10), ("SIGX", "R", 10)])
_GENER = _layout([("element", "A", 5), ("source", "A", 5), ("NSEQ", "I", 5), ("NADD", "I", 5),
                  ("NADS", "I", 5), ("LTAB", "I", 5), ("-", "X", 5), ("type", "A", 4),
                  ("ITAB", "A", 1), ("GX", "R", 10), ("EX", "R", 10), ("HX", "R", 10)])
_INCON1 = _layout([("name", "A", 5), ("NSEQ", "I", 5), ("NADD", "I", 5), ("porosity", "R", 15),
                   ("index", "I", 2)])
_NAME5 = _layout([("name", "A", 5)])
_NAME10 = _layout([("name", "A", 10)])
_SOLVR = _layout([("MATSLV", "I", 1), ("-", "X", 2), ("ZPROCS", "A", 2), ("-", "X", 3),
                  ("OPROCS", "A", 2), ("RITMAX", "R", 10), ("CLOSUR", "R", 10)])

_SOURCE_TYPES = {"MASS", "WATE", "AIR", "HEAT", "DELV", "VOL.", "WATR", "NACL", "COM1", "COM2",
                 "COM3"}


def element_name(name, where="element"):
    """An element name of five characters; the last two of a source-style
    name must be digits or blanks (as the mesh maker writes them)."""
    s = str(name)
    if len(s) > 5:
        raise DeckError(f"{where}: name '{s}' is longer than 5 characters")
    return s.ljust(5)


class Element:
    __slots__ = ("name", "domain", "volume", "ahtx", "pmx", "x", "y", "z")

    def __init__(self, name, domain, volume, ahtx, pmx, x, y, z):
        self.name, self.domain, self.volume = name, domain, volume
        self.ahtx, self.pmx, self.x, self.y, self.z = ahtx, pmx, x, y, z


class Deck:
    """An input deck assembled block by block; text() gives it, write() saves it.

    Blocks come out in the order they were added. Elements and connections
    form the ELEME and CONNE blocks where the first of them was added, unless
    write_mesh() put them in a file of their own.
    """

    def __init__(self, title, precision=5e-4):
        if len(title) > 80:
            raise DeckError(f"title: {len(title)} characters; at most 80")
        self.title = title
        self._w = _Writer(precision)
        self._blocks = []  # lists of lines, or "MESH" for the place of the mesh
        self.elements = []
        self.connections = []
        self._names = {}  # name -> Element
        self._mesh_file = None
        self.nkic = 3

    # -- general ----------------------------------------------------------

    def block(self, keyword, lines=()):
        """A block given as its keyword and ready lines (for anything else)."""
        if len(keyword) > 5:
            raise DeckError(f"keyword '{keyword}' is longer than 5 characters")
        for ln in lines:
            if len(ln) > 80:
                raise DeckError(f"{keyword}: a line of {len(ln)} characters; at most 80")
        self._blocks.append([keyword.ljust(5).rstrip() if keyword.strip() else keyword] +
                            list(lines))
        return self

    def _add(self, lines):
        self._blocks.append(lines)
        return self

    def start(self):
        return self._add(["START"])

    def index(self):
        return self._add(["INDEX"])

    def multi(self, nk, neq, nph=3, nb=6, nkic=0):
        self.nkic = abs(nkic) or nk
        vals = dict(NK=nk, NEQ=neq, NPH=nph, NB=nb, NKIC=nkic or None)
        return self._add(["MULTI", self._w.record("MULTI", _I5(["NK", "NEQ", "NPH", "NB", "NKIC"]),
                                                   vals)])

    def rocks(self, domains):
        """A ROCKS block from a list of Rock values."""
        lines = ["ROCKS"]
        for d in domains:
            lines += d.lines(self._w)
        lines.append("")
        return self._add(lines)

    def param(self, dep, noite=0, kdata=0, mcyc=0, msec=0, mcypr=0, mop=None, diff0=None,
              texp=None, be=None, tstart=None, timax=None, delten=None, deltmx=None,
              elst=None, gf=None, redlt=None, scale=None, re1=None, re2=None, u=None,
              wup=None, wnr=None, dfac=None, for_=None, reslim=None, dtlist=None):
        """PARAM. mop: {index: digit} of the MOP switches; dep: the default
        primary variables (NKIC+1 values); dtlist: prescribed time steps
        (then DELTEN is written as minus their record count)."""
        w = self._w
        vals = dict(NOITE=noite, KDATA=kdata, MCYC=mcyc, MSEC=msec, MCYPR=mcypr, DIFF0=diff0,
                    TEXP=texp, BE=be)
        for k, digit in (mop or {}).items():
            if not 1 <= k <= 24:
                raise DeckError(f"PARAM: there is no MOP({k})")
            vals[f"MOP({k})"] = digit
        for k in range(1, 25):
            vals.setdefault(f"MOP({k})", 0)
        lines = ["PARAM", w.record("PARAM.1", _PARAM1, vals)]
        if dtlist:
            delten = -float((len(dtlist) + 7) // 8)
        lines.append(w.record("PARAM.2", _PARAM2, dict(
            TSTART=tstart, TIMAX=timax, DELTEN=delten, DELTMX=deltmx, ELST=elst, GF=gf,
            REDLT=redlt, SCALE=scale)))
        if dtlist:
            lines += w.reals("PARAM.2.1", "DLT", dtlist, 8, 10)
        lines.append(w.record("PARAM.3", _PARAM3, dict(
            RE1=re1, RE2=re2, U=u, WUP=wup, WNR=wnr, DFAC=dfac, FOR=for_, RESLIM=reslim)))
        if len(dep) != self.nkic + 1:
            raise DeckError(f"PARAM.4: {len(dep)} default primary variables; NKIC+1 = "
                            f"{self.nkic + 1}")
        lines += w.reals("PARAM.4", "DEP", dep, 4, 20)
        return self._add(lines)

    def times(self, times, total=None, deltmx_after=None, increment=None):
        w = self._w
        lines = ["TIMES", w.record("TIMES", _TIMES1, dict(
            ITI=len(times), ITE=total if total is not None else len(times),
            DELAF=deltmx_after, TINTER=increment))]
        lines += w.reals("TIMES", "TIS", times, 8, 10)
        return self._add(lines)

    def solvr(self, matslv, zprocs="Z0", oprocs="O0", ritmax=None, closur=None):
        return self._add(["SOLVR", self._w.record("SOLVR", _SOLVR, dict(
            MATSLV=matslv, ZPROCS=zprocs, OPROCS=oprocs, RITMAX=ritmax, CLOSUR=closur))])

    def rpcap(self, rp, cp):
        """RPCAP: default relative-permeability and capillary-pressure
        functions, each (type, [parameters]); type 12 takes up to 14."""
        lines = ["RPCAP"]
        for label, curve in (("relative permeability", rp), ("capillary pressure", cp)):
            lines += _curve_lines(self._w, f"RPCAP ({label})", curve)
        return self._add(lines)

    def selec(self, ie, fe=()):
        """SELEC: up to 16 integers IE and the reals FE; IE(1) is set to the
        number of records FE takes when more than one."""
        ie = list(ie) + [0] * (16 - len(ie))
        if len(ie) > 16:
            raise DeckError("SELEC: at most 16 integers")
        records = max(1, (len(fe) + 7) // 8)
        if records > 64:
            raise DeckError("SELEC: at most 512 reals")
        if records > 1:
            ie[0] = records
        names = [f"IE({k})" for k in range(1, 17)]
        lines = ["SELEC", self._w.record("SELEC", _I5(names), dict(zip(names, ie)))]
        lines += self._w.reals("SELEC", "FE", fe, 8, 10) if fe else [""]
        return self._add(lines)

    def diffu(self, rows):
        """DIFFU: per component (NK rows) its diffusion coefficients by phase."""
        lines = ["DIFFU"]
        for k, row in enumerate(rows, 1):
            lines += self._w.reals(f"DIFFU component {k}", "D", row, 8, 10)
        return self._add(lines)

    def hyste(self, options):
        names = [f"IEHYS({k})" for k in range(1, 17)]
        if len(options) > 16:
            raise DeckError("HYSTE: at most 16 options")
        return self._add(["HYSTE", self._w.record("HYSTE", _I5(names),
                                                   dict(zip(names, options)))])

    def ncgas(self, gases):
        """NCGAS from (name, value) pairs."""
        lines = ["NCGAS", self._w.record("NCGAS", _I5(["NCG"]), dict(NCG=len(gases)))]
        layout = _layout([("name", "A", 10), ("value", "R", 10)])
        for name, value in gases:
            lines.append(self._w.record("NCGAS", layout, dict(name=name, value=value)))
        return self._add(lines)

    def meshm_xyz(self, dx, dy, dz, degrees=0.0):
        """MESHM with the Cartesian generator: increment lists in x, y and z
        (z downwards from the top layer), the y axis rotated by `degrees`
        against the horizontal. Runs of equal increments take one record."""
        w = self._w
        lines = ["MESHM", "XYZ", w.record("XYZ", _layout([("DEG", "R", 10)]), dict(DEG=degrees))]
        layout = _layout([("code", "A", 2), ("-", "X", 3), ("N", "I", 5), ("DEL", "R", 10)])
        for code, incs in (("NX", dx), ("NY", dy), ("NZ", dz)):
            incs = list(incs)
            if not incs:
                raise DeckError(f"MESHM XYZ: no increments in {code}")
            k = 0
            while k < len(incs):
                j = k
                while j < len(incs) and incs[j] == incs[k]:
                    j += 1
                if incs[k] <= 0.0:
                    raise DeckError(f"MESHM XYZ: {code} increment {incs[k]} is not positive")
                lines.append(w.record(f"MESHM XYZ {code}", layout,
                                      dict(code=code, N=j - k, DEL=incs[k])))
                k = j
        return self._add(lines + ["", ""])

    def meshm_rz2d(self, radii, layers):
        """MESHM with the radial generator: `radii` is a list of sub-blocks
        ("RADII", [r...]), ("EQUID", n, dr), ("LOGAR", n, rlog, dr); `layers`
        the layer thicknesses from the top."""
        w = self._w
        head = _layout([("N", "I", 5), ("-", "X", 5), ("A", "R", 10), ("B", "R", 10)])
        lines = ["MESHM", "RZ2D"]
        for part in radii:
            label = part[0]
            if label == "RADII":
                lines += ["RADII", w.record("RADII", head, dict(N=len(part[1])))]
                lines += w.reals("RADII", "R", part[1], 8, 10)
            elif label == "EQUID":
                lines += ["EQUID", w.record("EQUID", head, dict(N=part[1], A=part[2]))]
            elif label == "LOGAR":
                lines += ["LOGAR", w.record("LOGAR", head, dict(N=part[1], A=part[2],
                                                                B=part[3] if len(part) > 3
                                                                else None))]
            else:
                raise DeckError(f"MESHM RZ2D: unknown sub-block {label}")
        lines += ["LAYER", w.record("LAYER", head, dict(N=len(layers)))]
        lines += w.reals("LAYER", "H", layers, 8, 10)
        return self._add(lines + [""])

    def chemp(self, records):
        """CHEMP from its seven records of values (lists of up to five)."""
        if len(records) != 7:
            raise DeckError(f"CHEMP: {len(records)} records; it has 7")
        lines = ["CHEMP"]
        for k, rec in enumerate(records, 1):
            lines += self._w.reals(f"CHEMP record {k}", "V", rec, 8, 10)
        return self._add(lines)

    def indom(self, entries):
        """INDOM from {domain name: primary variables}."""
        lines = ["INDOM"]
        for name, values in entries.items():
            lines.append(self._w.record("INDOM", _NAME5, dict(name=name)))
            lines += self._values("INDOM " + name, values)
        lines.append("")
        return self._add(lines)

    def _values(self, where, values):
        if len(values) != self.nkic + 1:
            raise DeckError(f"{where}: {len(values)} primary variables; NKIC+1 = "
                            f"{self.nkic + 1}")
        return self._w.reals(where, "X", values, 4, 20)

    def foft(self, names):
        return self._series("FOFT", names, _NAME5)

    def goft(self, names):
        return self._series("GOFT", names, _NAME5)

    def coft(self, pairs):
        """COFT from connection names (10 characters) or pairs of element names."""
        names = [p if isinstance(p, str) else element_name(p[0]) + element_name(p[1])
                 for p in pairs]
        return self._series("COFT", names, _NAME10)

    def _series(self, key, names, layout):
        if len(names) > 100:
            raise DeckError(f"{key}: {len(names)} names; at most 100")
        lines = [key]
        for n in names:
            if not str(n).strip():
                raise DeckError(f"{key}: a blank name would end the block")
            lines.append(self._w.record(key, layout, dict(name=n)))
        if len(names) < 100:
            lines.append("")
        return self._add(lines)

    # -- mesh ---------------------------------------------------------------

    def element(self, name, domain, volume, x=0.0, y=0.0, z=0.0, ahtx=None, pmx=None):
        """An element; domain is a ROCKS name (5 characters) or a number."""
        nm = element_name(name)
        if nm in self._names:
            raise DeckError(f"ELEME: element '{nm}' is there already")
        self._w.record(f"ELEME {nm}", _ELEME, dict(name=nm, domain=self._domain(domain),
                                                    VOLX=volume, AHTX=ahtx, PMX=pmx, X=x,
                                                    Y=y, Z=z))
        el = Element(nm, domain, float(volume), ahtx, pmx, float(x), float(y), float(z))
        self._names[nm] = el
        self.elements.append(el)
        self._mesh_marker()
        return self

    @staticmethod
    def _domain(domain):
        if isinstance(domain, int):
            return str(domain).rjust(5)
        return str(domain)

    def connection(self, name1, name2, isot, d1, d2, area, beta=None, sigma=None):
        """A connection; beta="z" computes BETA, the cosine of the angle
        between gravity and the line from element 1 to element 2, from the
        elements' z coordinates (z upwards): +1 when element 2 lies straight
        below element 1."""
        n1, n2 = element_name(name1), element_name(name2)
        for n in (n1, n2):
            if n not in self._names:
                raise DeckError(f"CONNE {n1}{n2}: element '{n}' is not in the mesh")
        if beta == "z":
            e1, e2 = self._names[n1], self._names[n2]
            dist = math.dist((e1.x, e1.y, e1.z), (e2.x, e2.y, e2.z))
            beta = (e1.z - e2.z) / dist if dist > 0.0 else 0.0
        self._w.record(f"CONNE {n1}{n2}", _CONNE, dict(name1=n1, name2=n2, ISOT=isot, D1=d1,
                                                        D2=d2, AREAX=area, BETAX=beta, SIGX=sigma))
        self.connections.append((n1, n2, isot, d1, d2, area, beta, sigma))
        self._mesh_marker()
        return self

    def _mesh_marker(self):
        if "MESH" not in self._blocks:
            self._blocks.append("MESH")

    def _mesh_lines(self):
        w = self._w
        lines = ["ELEME"]
        for e in self.elements:
            lines.append(w.record(f"ELEME {e.name}", _ELEME, dict(
                name=e.name, domain=self._domain(e.domain), VOLX=e.volume, AHTX=e.ahtx,
                PMX=e.pmx, X=e.x, Y=e.y, Z=e.z)))
        lines.append("")
        lines.append("CONNE")
        for n1, n2, isot, d1, d2, area, beta, sigma in self.connections:
            lines.append(w.record(f"CONNE {n1}{n2}", _CONNE, dict(
                name1=n1, name2=n2, ISOT=isot, D1=d1, D2=d2, AREAX=area, BETAX=beta,
                SIGX=sigma)))
        lines.append("")
        return lines

    def write_mesh(self, path):
        """Writes the elements and connections as a mesh file at `path` (MESH
        layout) and leaves them out of the deck: copy the file to MESH in the
        run directory. Returns the path."""
        lines = self._mesh_lines()
        _write_lines(path, lines)
        self._mesh_file = path
        return path

    def boundary(self, name, neighbour, isot, distance, area, domain=None, d_boundary=1e-9,
                 volume=BOUNDARY_VOLUME, beta="z"):
        """A boundary element of very large volume beside `neighbour`: its
        state stays at its initial conditions. `distance` is the neighbour's
        distance to the interface; the boundary element's own distance is
        d_boundary, so that the interface state is the boundary's. The new
        element sits at the interface along the connection's axis (isot 1, 2,
        3 = x, y, z; a negative distance puts it on the lower side) and takes
        the neighbour's domain unless one is given. BETA follows from the z
        coordinates unless given."""
        nb = self._names.get(element_name(neighbour))
        if nb is None:
            raise DeckError(f"boundary {name}: element '{neighbour}' is not in the mesh")
        pos = [nb.x, nb.y, nb.z]
        if isot not in (1, 2, 3):
            raise DeckError(f"boundary {name}: isot {isot}; 1, 2 or 3 give the axis")
        sign = 1.0 if distance >= 0 else -1.0
        pos[isot - 1] += sign * (abs(distance) + d_boundary)
        self.element(name, domain if domain is not None else nb.domain, volume, *pos)
        return self.connection(neighbour, name, isot, abs(distance), d_boundary, area, beta)

    # -- sinks, sources and initial conditions -------------------------------

    def source(self, element, source, type_, rate=None, enthalpy=None, times=None, hx=None):
        """A sink or source: type_ MASS/COM1/WATE, AIR, HEAT, COM3 (VOC), DELV;
        a constant rate (kg/s or W) and enthalpy (J/kg) (for DELV the
        productivity index, the bottomhole pressure and hx the layer value),
        or a table times=[(t, rate, enthalpy), ...]."""
        if not self._gener:
            self._gener_block = ["GENER"]
            self._blocks.append(self._gener_block)
            self._gener = True
        t = str(type_)
        if t.rstrip() not in _SOURCE_TYPES and not t.startswith("F"):
            raise DeckError(f"GENER {element}{source}: unknown type '{t}'")
        src = element_name(source, "source")
        if not src[3:].strip().isdigit() and src[3:].strip():
            raise DeckError(f"GENER {element}{source}: columns 9-10 of a source name are "
                            "digits")
        where = f"GENER {element_name(element)}{src}"
        w = self._w
        if times:
            rec = w.record(where, _GENER, dict(element=element_name(element), source=src,
                                               LTAB=len(times), type=t, ITAB="E"))
            lines = [rec]
            lines += w.reals(where, "time", [r[0] for r in times], 4, 14)
            lines += w.reals(where, "rate", [r[1] for r in times], 4, 14)
            lines += w.reals(where, "enthalpy", [r[2] for r in times], 4, 14)
        else:
            lines = [w.record(where, _GENER, dict(element=element_name(element), source=src,
                                                  LTAB=1, type=t, GX=rate, EX=enthalpy,
                                                  HX=hx))]
        self._gener_block += lines
        return self

    _gener = False

    def steam_injection(self, element, source, rate, pressure, quality=1.0):
        """Injection of wet or dry steam (COM1) at `rate` kg/s with the
        enthalpy of steam of vapour mass fraction `quality` at `pressure`."""
        return self.source(element, source, "COM1", rate, steam_enthalpy(pressure, quality))

    def incon(self, entries, porosity=None, index=None):
        """INCON from {element name: primary variables} (or a list of pairs).
        porosity: one value for all, a dict by name, or None (0: the domain's);
        index: the phase-state index (after an INDEX block), one for all or a
        dict by name."""
        items = entries.items() if isinstance(entries, dict) else entries
        lines = ["INCON"]
        for name, values in items:
            nm = element_name(name)
            phi = porosity.get(name) if isinstance(porosity, dict) else porosity
            idx = index.get(name) if isinstance(index, dict) else index
            lines.append(self._w.record(f"INCON {nm}", _INCON1, dict(name=nm, porosity=phi,
                                                                      index=idx)))
            lines += self._values(f"INCON {nm}", values)
        lines.append("")
        return self._add(lines)

    def hydrostatic_incon(self, p_ref, z_ref, temperature, others, names=None, gf=G,
                          porosity=None):
        """INCON of a column or a section in gravity equilibrium: the pressure
        of each element follows the weight of liquid water above it from
        p_ref at elevation z_ref (z upwards); `others` are the remaining
        primary variables before the temperature (e.g. [X2] or [X2, X3]);
        temperature is a number or a function of z."""
        els = [e for e in self.elements if names is None or e.name in set(
            element_name(n) for n in names)]
        tz = temperature if callable(temperature) else (lambda z: temperature)
        ps = hydrostatic_pressures([e.z for e in els], p_ref, z_ref, tz, gf)
        return self.incon([(e.name, [p] + list(others) + [tz(e.z)]) for e, p in zip(els, ps)],
                          porosity)

    def end(self, keyword="ENDCY"):
        if keyword not in ("ENDCY", "ENDFI"):
            raise DeckError(f"a deck ends with ENDCY or ENDFI, not {keyword}")
        return self._add([keyword])

    # -- output -------------------------------------------------------------

    def lines(self):
        out = [self.title]
        ended = False
        for b in self._blocks:
            if b == "MESH":
                if self._mesh_file is None:
                    out += self._mesh_lines()
                continue
            if b[0] in ("ENDCY", "ENDFI"):
                ended = True
            out += b
            if self._gener and b is self._gener_block:
                out.append("")  # the blank record that ends GENER
        if not ended:
            out.append("ENDCY")
        return out

    def text(self):
        return "\n".join(self.lines()) + "\n"

    def write(self, path):
        _write_lines(path, self.lines())
        return path


class Rock:
    """One domain of ROCKS. rp and cp are (type, [parameters]) of the
    relative-permeability and capillary-pressure functions (both or none)."""

    def __init__(self, name, drok, por, per, cwet, spht, compr=None, expan=None, cdry=None,
                 tort=None, gk=None, xkd3=None, xkd4=None, rp=None, cp=None):
        self.name, self.drok, self.por = name, drok, por
        self.per = list(per) if isinstance(per, (list, tuple)) else [per] * 3
        self.cwet, self.spht = cwet, spht
        self.extra = dict(COMPR=compr, EXPAN=expan, CDRY=cdry, TORT=tort, GK=gk, XKD3=xkd3,
                          XKD4=xkd4)
        if (rp is None) != (cp is None):
            raise DeckError(f"ROCKS {name}: give both rp and cp, or neither")
        self.rp, self.cp = rp, cp

    def lines(self, w):
        where = f"ROCKS {self.name}"
        if not str(self.name).strip():
            raise DeckError("ROCKS: a blank domain name would end the block")
        nad = 2 if self.rp else 1 if any(v is not None for v in self.extra.values()) else 0
        out = [w.record(where, _ROCKS1, {"name": self.name, "NAD": nad, "DROK": self.drok,
                                         "POR": self.por, "PER(1)": self.per[0],
                                         "PER(2)": self.per[1], "PER(3)": self.per[2],
                                         "CWET": self.cwet, "SPHT": self.spht})]
        if nad >= 1:
            out.append(w.record(where + " (record 2)", _ROCKS2, self.extra))
        if nad >= 2:
            out += _curve_lines(w, f"{where} (relative permeability)", self.rp)
            out += _curve_lines(w, f"{where} (capillary pressure)", self.cp)
        return out


def _curve_lines(w, where, curve):
    typ, params = curve[0], list(curve[1])
    if len(params) > (14 if typ == 12 else 7):
        raise DeckError(f"{where}: {len(params)} parameters")
    vals = {"type": typ}
    vals.update({f"P({k + 1})": v for k, v in enumerate(params[:7])})
    out = [w.record(where, _CURVE, vals)]
    if typ == 12:
        out += w.reals(where, "P", params[7:], 8, 10) if params[7:] else [""]
    return out


# --------------------------------------------------------------------------
# Water and steam


def liquid_density(t, p):
    """Density of liquid water (kg/m3) at t (deg C) and p (Pa): the Kell
    (1975) correlation at atmospheric pressure with a compressibility of
    4.5e-10 1/Pa; within 0.1 % of the steam tables from 0 to 150 deg C and up to 10 MPa."""
    rho0 = ((((-2.8054253e-10 * t + 1.0556302e-7) * t - 4.6170461e-5) * t - 7.9870401e-3)
            * t + 16.945176) * t + 999.83952
    rho0 /= 1.0 + 1.6879850e-2 * t
    return rho0 * (1.0 + 4.5e-10 * (p - 1.01325e5))


def hydrostatic_pressures(zs, p_ref, z_ref, temperature, gf=G, step=0.5):
    """Pressures at elevations zs (z upwards) of a liquid column at rest
    with p_ref at z_ref: dp/dz = -rho(T(z), p) g, integrated in steps of at
    most `step` metres (second-order Runge-Kutta)."""
    tz = temperature if callable(temperature) else (lambda z: temperature)
    out = {}
    for z in sorted(set(zs), key=lambda v: abs(v - z_ref)):
        out[z] = None
    order = sorted(out, key=lambda v: (v > z_ref, abs(v - z_ref)))
    # Integrate outwards from z_ref, separately downwards and upwards.
    for direction in (-1, 1):
        z, p = z_ref, p_ref
        for target in sorted((v for v in order if (v - z_ref) * direction >= 0),
                             key=lambda v: abs(v - z_ref)):
            while abs(target - z) > 1e-12:
                h = max(-step, min(step, target - z))
                k1 = -liquid_density(tz(z), p) * gf
                k2 = -liquid_density(tz(z + h), p + h * k1) * gf
                p += h * (k1 + k2) / 2.0
                z += h
            out[target] = p
    return [out[z] for z in zs]


def saturated_enthalpies(p):
    """(h_liquid, h_steam) of water at saturation at pressure p (Pa), J/kg,
    interpolated from IAPWS-IF97 values (1 kPa to 20 MPa)."""
    if not _steam.P_LOW <= p <= _steam.P_HIGH:
        raise DeckError(f"steam enthalpy: pressure {p:g} Pa is outside 1 kPa .. 20 MPa")
    n = _steam.STEPS
    x = math.log(p / _steam.P_LOW) / math.log(_steam.P_HIGH / _steam.P_LOW) * n
    k0 = min(max(int(x) - 1, 0), n - 3)
    out = []
    for j in (0, 1):
        s = 0.0
        for a in range(4):
            w = 1.0
            for b in range(4):
                if a != b:
                    w *= (x - (k0 + b)) / (a - b)
            s += w * _steam.TABLE[k0 + a][j]
        out.append(s)
    return tuple(out)


def steam_enthalpy(p, quality=1.0):
    """Specific enthalpy (J/kg) of steam of vapour mass fraction `quality`
    (1: dry saturated steam) at pressure p (Pa)."""
    if not 0.0 <= quality <= 1.0:
        raise DeckError(f"steam enthalpy: quality {quality} is not between 0 and 1")
    hl, hg = saturated_enthalpies(p)
    return hl + quality * (hg - hl)


def _write_lines(path, lines):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)
