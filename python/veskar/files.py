"""Readers of the fixed-column files of a VESKAR run.

Everything here reads text the simulator (or a user) wrote: the mesh files
MESH and MINC, the initial-condition files INCON and SAVE, the generation file
GENER, the time-series files FOFT, COFT and GOFT, and the ROCKS block of a
deck. Fields are taken from their columns and read by the rules of the
formatted reader: blanks inside a number are ignored, a blank field is 0, a
real without a decimal point has the descriptor's implied decimals, and the
exponent may be written with E, D or a bare sign (0.1234+100). A real field
of asterisks (a value that did not fit its columns) reads as NaN.

Errors are raised as FileFormatError naming the file, the line and the
columns, so a tool can print one clear line instead of a traceback.
"""

import math
import os
import re

# Characters the mesh maker builds names from: CT(1) = '1' .. CT(35) = 'Z'.
NAME_CHARS = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"

BLANK5 = "     "
MARK = "+++  "


class FileFormatError(Exception):
    """A file that cannot be read; the message names file, line and columns."""


# --------------------------------------------------------------------------
# Fields


_REAL = re.compile(r"([+-]?)(\d*)(?:\.(\d*))?(?:[EeDdQq]([+-]?\d+)|([+-]\d+))?")


def parse_real(text, decimals=0):
    """Reads a real field under a descriptor with `decimals` implied decimals.

    Raises ValueError when the text is not a number.
    """
    s = text.replace(" ", "").replace("\t", "")
    if s in ("", "+", "-"):
        return 0.0
    m = _REAL.fullmatch(s)
    if not m:
        raise ValueError(text)
    sign, ip, fp, e1, e2 = m.groups()
    exp = int(e1 or e2 or 0)
    if fp is None:  # no point: the last `decimals` digits are decimals
        if not ip:
            return 0.0
        return float(f"{sign}{ip}e{exp - decimals}")
    if not ip and not fp:
        return 0.0
    return float(f"{sign}{ip or '0'}.{fp or '0'}e{exp}")


def parse_int(text):
    """Reads an integer field; blank is 0. Raises ValueError otherwise."""
    s = text.replace(" ", "").replace("\t", "")
    if s in ("", "+", "-"):
        return 0
    if not re.fullmatch(r"[+-]?\d+", s):
        raise ValueError(text)
    return int(s)


def field(line, first, last):
    """Columns first..last (1-based, inclusive) of a line, padded with blanks."""
    seg = line[first - 1:last]
    return seg + " " * (last - first + 1 - len(seg))


def shown(text):
    """Text for a message: characters that do not print become '?'."""
    return "".join(c if " " <= c <= "~" else "?" for c in text)


class Lines:
    """The lines of a text file, with the file name for error messages."""

    def __init__(self, path, lines=None):
        self.path = path
        if lines is not None:
            self.lines = lines
            return
        try:
            with open(path, "r", encoding="latin-1", newline=None) as f:
                self.lines = [ln.rstrip("\n").rstrip("\r") for ln in f]
        except OSError as e:
            raise FileFormatError(f"{path}: cannot read: {e.strerror}") from None

    def __len__(self):
        return len(self.lines)

    def __getitem__(self, i):
        return self.lines[i]

    def real(self, i, first, last, decimals):
        text = field(self.lines[i], first, last)
        if text.strip() and set(text.strip()) == {"*"}:
            return math.nan  # a value that did not fit its columns when written
        try:
            return parse_real(text, decimals)
        except ValueError:
            raise FileFormatError(
                f"{self.path}, line {i + 1}, columns {first}-{last}: "
                f"cannot read '{shown(text)}' as a number") from None

    def int(self, i, first, last):
        text = field(self.lines[i], first, last)
        try:
            return parse_int(text)
        except ValueError:
            raise FileFormatError(
                f"{self.path}, line {i + 1}, columns {first}-{last}: "
                f"cannot read '{shown(text)}' as an integer") from None

    def fail(self, i, what):
        where = f"line {i + 1}" if i < len(self.lines) else "end of file"
        raise FileFormatError(f"{self.path}, {where}: {what}")


# --------------------------------------------------------------------------
# Mesh files MESH and MINC


class Element:
    __slots__ = ("name", "domain", "volume", "ahtx", "pmx", "x", "y", "z", "xyz_text")

    def __init__(self, name, domain, volume, ahtx, pmx, x, y, z, xyz_text):
        self.name = name
        self.domain = domain  # an int (domain number) or a 5-character name
        self.volume = volume
        self.ahtx = ahtx
        self.pmx = pmx
        self.x, self.y, self.z = x, y, z
        self.xyz_text = xyz_text  # columns 51-80 as written


class Connection:
    __slots__ = ("name1", "name2", "isot", "d1", "d2", "area", "beta", "sigma", "n1", "n2")

    def __init__(self, name1, name2, isot, d1, d2, area, beta, sigma):
        self.name1, self.name2 = name1, name2
        self.isot = isot
        self.d1, self.d2, self.area, self.beta, self.sigma = d1, d2, area, beta, sigma
        self.n1 = self.n2 = 0  # element numbers, 0 when unknown


class Mesh:
    """Elements and connections in file order, as the file reader keeps them.

    `connections` holds only the connections whose two elements are known,
    in file order, so that connection number I of the time-series files is
    connections[I-1]; `dropped` counts the others. `nela` is the number of
    active elements (those before the first one with a volume <= 0).
    """

    def __init__(self, path, elements, connections, dropped, indexed):
        self.path = path
        self.elements = elements
        self.connections = connections
        self.dropped = dropped
        self.indexed = indexed
        self.nela = len(elements)
        for n, e in enumerate(elements):
            if e.volume <= 0.0:
                self.nela = n
                break
        self.number = {}
        for n, e in enumerate(elements, 1):
            self.number.setdefault(e.name, n)

    def element_name(self, n):
        if 1 <= n <= len(self.elements):
            return self.elements[n - 1].name
        return None

    def connection_names(self, i):
        if 1 <= i <= len(self.connections):
            c = self.connections[i - 1]
            return c.name1, c.name2
        return None


def read_mesh(path):
    """Reads MESH or MINC: element section, connection section, index records."""
    f = Lines(path)
    if len(f) == 0:
        raise FileFormatError(f"{path}: the file is empty")
    elements = []
    i = 1
    while i < len(f) and field(f[i], 1, 5) != BLANK5:
        ln = f[i]
        if field(ln, 16, 18) == "   ":
            domain = f.int(i, 19, 20)
        else:
            domain = field(ln, 16, 20)
        vals = [f.real(i, c, c + 9, 4) for c in (21, 31, 41, 51, 61, 71)]
        elements.append(Element(field(ln, 1, 5), domain, *vals, field(ln, 51, 80)))
        i += 1
    i += 2  # the blank record and the "CONNE" header

    def connection(i):
        ln = f[i]
        vals = [f.real(i, c, c + 9, 4) for c in (31, 41, 51, 61, 71)]
        return Connection(field(ln, 1, 5), field(ln, 6, 10), f.int(i, 26, 30), *vals), i + 1

    conns, index = _indexed_records(f, i, connection, 2)
    mesh = Mesh(path, elements, [], 0, index is not None)
    if index is not None:
        for k, c in enumerate(conns):
            c.n1, c.n2 = index[2 * k], index[2 * k + 1]
    else:
        for c in conns:
            c.n1 = mesh.number.get(c.name1, 0)
            c.n2 = mesh.number.get(c.name2, 0) if c.n1 else 0
    mesh.connections = [c for c in conns if c.n1 and c.n2]
    mesh.dropped = len(conns) - len(mesh.connections)
    return mesh


def _indexed_records(f, i, read_one, numbers_per_record):
    """Records from line i up to a blank name, the end of the file, or a
    "+++" line after which (16I5) index records give `numbers_per_record`
    element numbers for each record kept.

    read_one(i) returns (record or None to leave it out, next line).
    Returns (records, index numbers or None).
    """
    records = []
    while i < len(f):
        head = field(f[i], 1, 5)
        if head == BLANK5:
            break
        if head == MARK:
            return records, _read_index_records(f, i + 1, numbers_per_record * len(records))
        record, i = read_one(i)
        if record is not None:
            records.append(record)
    return records, None


def _read_index_records(f, i, count):
    """`count` integers from (16I5) records starting at line i."""
    out = []
    while len(out) < count:
        if i >= len(f):
            f.fail(i, f"index records end after {len(out)} of {count} numbers")
        for k in range(min(16, count - len(out))):
            out.append(f.int(i, 5 * k + 1, 5 * k + 5))
        i += 1
    return out


# --------------------------------------------------------------------------
# Initial-condition files INCON and SAVE


class StateEntry:
    __slots__ = ("name", "porosity", "index", "x")

    def __init__(self, name, porosity, index, x):
        self.name, self.porosity, self.index, self.x = name, porosity, index, x


class StateFile:
    """Entries of an INCON or SAVE file and its restart record (or None).

    restart = (KCYC, ITERC, number of domains, TSTART, time reached).
    """

    def __init__(self, path, header, entries, restart, nkp1):
        self.path = path
        self.header = header
        self.entries = entries
        self.restart = restart
        self.nkp1 = nkp1
        self.by_name = {}
        for e in entries:
            self.by_name.setdefault(e.name, e)

    @property
    def time(self):
        if self.restart is not None:
            return self.restart[4]
        m = re.search(r"AT TIME\s*(\S+)", self.header)
        if m:
            try:
                return parse_real(m.group(1), 6)
            except ValueError:
                pass
        return None


def _count_value_fields(line):
    fields = [field(line, 20 * k + 1, 20 * k + 20) for k in range(4)]
    n = 0
    for k, v in enumerate(fields):
        if v.strip():
            n = k + 1
    return n


def read_state(path, nkp1=None):
    """Reads INCON or SAVE.

    nkp1 is the number of primary variables per element (NK+1); when None it
    is the number of 20-column fields on the first entry's value line. A
    hysteresis record after an entry's values (five lines of numbers) is
    recognised and skipped.
    """
    f = Lines(path)
    if len(f) == 0:
        raise FileFormatError(f"{path}: the file is empty")
    header = f[0]
    entries = []
    restart = None
    i = 1
    while i < len(f):
        ln = f[i]
        head = field(ln, 1, 5)
        if head == BLANK5:
            break
        if head == MARK:
            if i + 1 >= len(f):
                f.fail(i + 1, "restart record missing after '+++'")
            j = i + 1
            restart = (f.int(j, 1, 5), f.int(j, 6, 10), f.int(j, 11, 15),
                       f.real(j, 16, 30, 8), f.real(j, 31, 45, 8))
            break
        porosity = f.real(i, 16, 30, 8)
        index = None
        if field(ln, 31, 32).strip() and not ln[32:].strip():
            index = f.int(i, 31, 32)
        if i + 1 >= len(f):
            f.fail(i + 1, f"primary variables of element '{shown(head)}' missing")
        if nkp1 is None:
            nkp1 = _count_value_fields(f[i + 1])
            if nkp1 == 0:
                f.fail(i + 1, f"no primary variables for element '{shown(head)}'")
        x = []
        j = i + 1
        while len(x) < nkp1:
            if j >= len(f):
                f.fail(j, f"primary variables of element '{shown(head)}' end early")
            for k in range(min(4, nkp1 - len(x))):
                x.append(f.real(j, 20 * k + 1, 20 * k + 20, 13))
            j += 1
        # A hysteresis record: numbers where an element record has its ten
        # blank columns 6-15.
        if j < len(f) and field(f[j], 1, 5) not in (BLANK5, MARK) and field(f[j], 6, 15).strip():
            j += 5
        entries.append(StateEntry(head, porosity, index, x))
        i = j
    return StateFile(path, header, entries, restart, nkp1 or 0)


# Phase conditions, in the order the equation of state lists them.
AQUEOUS, AQUEOUS_NAPL, AQUEOUS_GAS, THREE_PHASE = 1, 2, 3, 4
CONDITION_NAMES = {
    AQUEOUS: "single-phase aqueous",
    AQUEOUS_NAPL: "aqueous + NAPL",
    AQUEOUS_GAS: "aqueous + gas",
    THREE_PHASE: "aqueous + gas + NAPL",
}

# What decode_state returns; None where the primary variables do not give
# the quantity (it needs property correlations) or it does not apply.
STATE_QUANTITIES = ("P", "T", "SW", "SG", "SO", "XAW", "XMOLOW", "XMOLOG")


def decode_state(x, nk):
    """Phase condition and the quantities the primary variables give exactly.

    x holds the NK+1 primary variables of one element (temperature last).
    The condition is recognised from the offset values alone, as the
    equation of state does when it re-evaluates a restored state.
    """
    if nk not in (2, 3) or len(x) < nk + 1:
        raise ValueError(f"cannot decode {len(x)} primary variables with NK = {nk}")
    p, x2, t = x[0], x[1], x[nk]
    x3 = x[2] if nk == 3 else 0.0
    q = dict.fromkeys(STATE_QUANTITIES)
    q["P"], q["T"] = p, t
    if nk == 2:
        cond = AQUEOUS_GAS if x2 <= 10.0 else AQUEOUS
    elif x2 < 1.5 and x3 < 1.5:
        cond = AQUEOUS_GAS
    elif x2 > 5.0:
        cond = AQUEOUS
    elif x3 >= 15.0:
        cond = AQUEOUS_NAPL
    else:
        cond = THREE_PHASE
    if cond == AQUEOUS:
        q.update(SW=1.0, SG=0.0, SO=0.0, XAW=x2 - 50.0)
        if nk == 3:
            q["XMOLOW"] = x3
    elif cond == AQUEOUS_NAPL:
        q.update(SW=x2, SG=0.0, SO=1.0 - x2, XAW=x3 - 50.0)
    elif cond == AQUEOUS_GAS:
        q.update(SW=x2, SG=1.0 - x2, SO=0.0)
        if nk == 3:
            q["XMOLOG"] = x3
    else:
        sg = x3 - 10.0
        q.update(SW=x2, SG=sg, SO=1.0 - x2 - sg)
    return cond, q


# --------------------------------------------------------------------------
# Generation file GENER

_KNOWN_TYPES = {"MASS", "WATE", "AIR ", "HEAT", "DELV", "VOL.", "WATR", "NACL"}
_KNOWN_TYPES |= {f"COM{k}" for k in range(1, 10)} | {f"CO{k}" for k in range(10, 21)}


def read_gener(path, mesh=None):
    """Sources of GENER as (element name, source name, element number).

    Sources of an unknown type are left out, as the file reader drops them.
    The element number comes from the index records when the file has them,
    else from the mesh (0 when unknown).
    """
    f = Lines(path)

    def source(i):
        ln = f[i]
        typ = field(ln, 36, 39)
        ntab = abs(f.int(i, 26, 30))
        i += 1
        if ntab > 1 and typ != "DELV":
            lists = 3 if field(ln, 40, 40) != " " else 2
            i += lists * ((ntab + 3) // 4)
        if typ in _KNOWN_TYPES or typ[:1] in ("F", "f"):
            return [field(ln, 1, 5), field(ln, 6, 10), 0], i
        return None, i

    out, index = _indexed_records(f, 1, source, 1)
    if index is not None:
        for k, src in enumerate(out):
            src[2] = index[k]
    elif mesh is not None:
        for src in out:
            src[2] = mesh.number.get(src[0], 0)
    return [tuple(s) for s in out]


# --------------------------------------------------------------------------
# Time-series files FOFT, COFT, GOFT

# Per kind: the quantities of each group, with a long name and a unit.
SERIES = {
    "FOFT": (("P", "pressure", "Pa"),
             ("T", "temperature", "°C"),
             ("SG", "gas saturation", "-"),
             ("X3", "third primary variable (NEQ = 3)", "-")),
    "COFT": (("FLOG", "gas-phase mass flow", "kg/s"),
             ("FLOAQ", "aqueous-phase mass flow", "kg/s"),
             ("FLOH", "heat flow", "W")),
    "GOFT": (("GRATE", "generation rate", "kg/s or W"),
             ("GENTH", "specific enthalpy of the generated fluid", "J/kg"),
             ("XAIR", "air mass fraction of the produced fluid (NK = 2)", "-"),
             ("FG", "gas fraction of the produced flow", "-"),
             ("PWB", "flowing wellbore pressure", "Pa")),
}


class SeriesRow:
    __slots__ = ("kcyc", "time", "groups")

    def __init__(self, kcyc, time, groups):
        self.kcyc, self.time, self.groups = kcyc, time, groups


def _series_number(text, as_int):
    t = text.strip()
    if as_int:
        if t.isdigit():
            return int(t)
        if not t or set(t) == {"*"}:
            return None
        return parse_int(t)
    try:
        return float(t)  # the common form, 0.1234E+05 or -.1234E+05
    except ValueError:
        pass
    if not t or set(t) == {"*"}:
        return math.nan
    return parse_real(t, 0)  # 0.1234+100, D exponents


def kind_of(path):
    """FOFT, COFT or GOFT from a file name (its first four letters), or None."""
    base = os.path.basename(path).upper()
    for k in SERIES:
        if base.startswith(k):
            return k
    return None


def read_series(path, kind):
    """Lines of a time-series file: step, time, and per group (id, values).

    Items are separated by commas; a field of asterisks (a value that did not
    fit its columns) reads as NaN, or None for an identifier.
    """
    nv = len(SERIES[kind])
    f = Lines(path)
    rows = []
    for i, ln in enumerate(f.lines):
        if not ln.strip():
            continue
        items = ln.split(",")
        if items and not items[-1].strip():
            items.pop()  # the separator written after the last value
        if len(items) < 2 or (len(items) - 2) % (nv + 1):
            f.fail(i, f"expected the step, the time and groups of {nv + 1} items "
                      f"for {kind}, found {len(items)} items")
        try:
            kcyc = _series_number(items[0], True)
            time = _series_number(items[1], False)
            groups = []
            for g in range(2, len(items), nv + 1):
                ident = _series_number(items[g], True)
                vals = tuple(_series_number(v, False) for v in items[g + 1:g + 1 + nv])
                groups.append((ident, vals))
        except ValueError as e:
            f.fail(i, f"cannot read '{shown(e.args[0].strip())}' as a number")
        rows.append(SeriesRow(kcyc, time, groups))
    return rows


# --------------------------------------------------------------------------
# Deck: the domains of the ROCKS blocks


class RockEntry:
    __slots__ = ("line", "name", "drok", "por")

    def __init__(self, line, name, drok, por):
        self.line, self.name, self.drok, self.por = line, name, drok, por


def rocks_blocks(lines, path="deck"):
    """The ROCKS blocks of a deck (a list of lines, title first).

    Returns one list of RockEntry per block; `line` is the 0-based index of
    the entry's first record. Each entry's optional records (NAD) are
    skipped as the deck reader skips them.
    """
    f = Lines(path, lines)
    blocks = []
    i = 1
    while i < len(lines):
        if field(lines[i], 1, 5) != "ROCKS":
            i += 1
            continue
        block = []
        i += 1
        while i < len(lines) and field(lines[i], 1, 5) != BLANK5:
            nad = f.int(i, 6, 10)
            block.append(RockEntry(i, field(lines[i], 1, 5), f.real(i, 11, 20, 4),
                                   f.real(i, 21, 30, 4)))
            i += 1
            if nad >= 1:
                i += 1
            if nad >= 2:
                for _ in range(2):  # relative permeability, capillary pressure
                    if i < len(lines) and f.int(i, 1, 5) == 12:
                        i += 1
                    i += 1
        blocks.append(block)
        i += 1
    return blocks


# --------------------------------------------------------------------------
# Meshes made by the Cartesian mesh maker


def cartesian_name(i, j, k, ny, nz):
    """Name the Cartesian mesh maker gives the element in column i, row j, layer k."""
    iq, jq, kq = (i - 1) // 99, (j - 1) // 35, (k - 1) // 35
    nzq, nyq = (nz - 1) // 35 + 1, (ny - 1) // 35 + 1
    c1 = 10 + kq + nzq * jq + nzq * nyq * iq
    if c1 > len(NAME_CHARS):
        return None
    return (NAME_CHARS[c1 - 1] + NAME_CHARS[(k - 1) % 35] + NAME_CHARS[(j - 1) % 35]
            + "%2d" % ((i - 1) % 99 + 1))


class CartesianGrid:
    """A mesh made by the Cartesian mesh maker: counts and increments.

    Element n (0-based) lies in column n // (NY*NZ), row (n // NZ) % NY and
    layer n % NZ; layer 1 is on top (Z decreases with the layer number).
    """

    def __init__(self, nx, ny, nz, dx, dy, dz):
        self.nx, self.ny, self.nz = nx, ny, nz
        self.dx, self.dy, self.dz = dx, dy, dz

    def element_index(self, i, j, k):
        return ((i - 1) * self.ny + (j - 1)) * self.nz + (k - 1)


def detect_cartesian(mesh):
    """The grid when the mesh is one the Cartesian mesh maker wrote, else None.

    The counts follow from the order of the elements (layers vary fastest,
    then rows, then columns) and every name is checked against the naming
    scheme. Increments are twice the distances of the connections to the
    interfaces; a direction of one element takes its increment from the
    centre coordinate (X(1) = DX/2, Y(1) = DY/2, Z(1) = -DZ/2).
    """
    el = mesh.elements
    n = len(el)
    if n == 0:
        return None
    xy = lambda e: e.xyz_text[:20]
    nz = 1
    while nz < n and xy(el[nz]) == xy(el[0]):
        nz += 1
    ny = 1
    while ny * nz < n and el[ny * nz].xyz_text[:10] == el[0].xyz_text[:10]:
        ny += 1
    if n % (ny * nz):
        return None
    nx = n // (ny * nz)
    for i in range(1, nx + 1):
        for j in range(1, ny + 1):
            for k in range(1, nz + 1):
                idx = ((i - 1) * ny + (j - 1)) * nz + (k - 1)
                if el[idx].name != cartesian_name(i, j, k, ny, nz):
                    return None
    conn = {(c.name1, c.name2): c for c in mesh.connections}

    def increments(count, isot, step, centre):
        d = []
        for a in range(1, count + 1):
            if count == 1:
                d.append(abs(2.0 * centre))
                continue
            if a < count:
                c = conn.get((el[step(a)].name, el[step(a + 1)].name))
                w = 2.0 * c.d1 if c is not None and c.isot == isot else None
            else:
                c = conn.get((el[step(a - 1)].name, el[step(a)].name))
                w = 2.0 * c.d2 if c is not None and c.isot == isot else None
            if w is None or not w > 0.0:
                return None
            d.append(w)
        return d

    dx = increments(nx, 1, lambda a: (a - 1) * ny * nz, el[0].x)
    dy = increments(ny, 2, lambda a: (a - 1) * nz, el[0].y)
    dz = increments(nz, 3, lambda a: a - 1, el[0].z)
    if dx is None or dy is None or dz is None:
        return None
    # The centres must lie where the increments put them (to the four
    # digits the mesh file keeps).
    cx = [sum(dx[:a]) + dx[a] / 2 for a in range(nx)]
    cy = [sum(dy[:a]) + dy[a] / 2 for a in range(ny)]
    cz = [-(sum(dz[:a]) + dz[a] / 2) for a in range(nz)]
    tol = 1e-3 * max(sum(dx), sum(dy), sum(dz))
    for n, e in enumerate(el):
        i, j, k = n // (ny * nz), (n // nz) % ny, n % nz
        if abs(e.x - cx[i]) > tol or abs(e.y - cy[j]) > tol or abs(e.z - cz[k]) > tol:
            return None
    return CartesianGrid(nx, ny, nz, dx, dy, dz)
