"""Reader of the printed report: results at every print time and the balances.

The report is read by the layouts the simulator prints: each print time opens
with the page header "OUTPUT DATA AFTER (KCYC,ITER)-KON-TIME STEPS" and a
summary line, then come the element tables (repeated headings on new pages
continue the same table), the connection table, the primary-variable table,
the sinks and sources, and the volume and mass balance. Every numeric field is
taken from its columns; a field of asterisks (a value that did not fit) reads
as NaN, and exponents written without their letter (0.4537-106) are read.
"""

import math
import re

import numpy as np

from .files import FileFormatError, parse_real, shown

FORM_FEED = "\f"
SEPARATOR = " " + "@" * 131

# Per table: the text that starts its heading and the columns of its values
# after the name and the index (1-based first column, width).
_ELEMENT1 = " ELEM INDEX     P"
_ELEMENT2 = " ELEM INDEX   CVOCGAS"
_PRIMARY = " ELEM INDEX     X1"
_CONNECTION = " ELEM1  ELEM2  INDEX"
_SOURCES = " ELEMENT SOURCE INDEX"

_W1 = [(13, 9), (23, 8)] + [(31 + 12 * k, 12) for k in range(3)] + \
      [(67 + 10 * k, 10) for k in range(6)]


def _e11(count):
    return [(12 + 11 * k, 11) for k in range(count)]


def _value(text):
    s = text.strip()
    if not s:
        return math.nan
    if set(s) == {"*"}:
        return math.nan
    try:
        return float(s)
    except ValueError:
        return parse_real(s, 0)


def _columns(line, spans):
    out = []
    for first, width in spans:
        seg = line[first - 1:first - 1 + width]
        out.append(_value(seg))
    return out


class Table:
    """Columns of one printed table, named as the report's column headers.

    `names` holds the element (or connection) names in row order and
    `columns[NAME]` a numpy array per column; `table[NAME]` is the same.
    """

    def __init__(self, headers):
        self.headers = list(headers)
        self.names = []
        self.index = []
        self._rows = []
        self.columns = {}

    def add(self, name, index, values):
        self.names.append(name)
        self.index.append(index)
        self._rows.append(values)

    def finish(self):
        n = len(self.headers)
        rows = [r + [math.nan] * (n - len(r)) for r in self._rows]
        data = np.array(rows, dtype=float).reshape(len(rows), n)
        self.columns = {h: data[:, k].copy() for k, h in enumerate(self.headers)}
        self.index = np.array(self.index, dtype=np.int64)
        del self._rows

    def __getitem__(self, name):
        return self.columns[name]

    def __contains__(self, name):
        return name in self.columns

    def __len__(self):
        return len(self.names)


class Balance:
    """One volume and mass balance.

    volume[PHASE] (m3) and mass[PHASE] (kg) for PHASE in GAS, AQUEOUS, NAPL;
    component[ROW][COMPONENT] (kg) for ROW in "GAS PHASE", "AQUEOUS", "NAPL",
    "ADSORBED", "TOTAL" and COMPONENT in WATER, AIR, VOC.
    """

    PHASES = ("GAS", "AQUEOUS", "NAPL")
    ROWS = ("GAS PHASE", "AQUEOUS", "NAPL", "ADSORBED", "TOTAL")
    COMPONENTS = ("WATER", "AIR", "VOC")

    def __init__(self, kcyc, iter_, time):
        self.kcyc, self.iter, self.time = kcyc, iter_, time
        self.volume = {}
        self.mass = {}
        self.component = {}

    def voc(self, row):
        """Mass of the organic compound (kg) in one row of the component block."""
        return self.component[row]["VOC"]


class PrintRecord:
    """Results of one print time.

    time (s), kcyc, iter, kon and the summary line's values in `summary`;
    `elements[NAME]` one numpy array per column of every element table
    (P, T, SO, ..., CVOCGAS, ..., X1, ..., H(NAPL)) in element order, with the
    element names in `element_names`; `connections` (a Table, or None),
    `sources` (a Table with the element and source names, or None) and
    `balance` (the balance printed with these results, or None).
    """

    def __init__(self, kcyc, iter_, kon):
        self.kcyc, self.iter, self.kon = kcyc, iter_, kon
        self.time = math.nan
        self.summary = {}
        self.tables = {}
        self.elements = {}
        self.element_names = []
        self.connections = None
        self.sources = None
        self.balance = None

    def _merge(self, path):
        names = None
        for key in (_ELEMENT1, _ELEMENT2, _PRIMARY):
            t = self.tables.get(key)
            if t is None:
                continue
            if names is None:
                names = t.names
            elif t.names != names:
                raise FileFormatError(
                    f"{path}: the element tables at time {self.time:g} s list different elements")
            for h in t.headers:
                self.elements[h] = t.columns[h]
        self.element_names = names or []
        self.connections = self.tables.get(_CONNECTION)
        self.sources = self.tables.get(_SOURCES)


class Report(list):
    """The print-time records in order; also `title`, every balance in
    `balances` (the initial one included) and the permeability-modification
    settings in `pmin` (None when the report does not show them)."""

    def __init__(self, records, title, balances, pmin):
        super().__init__(records)
        self.title = title
        self.balances = balances
        self.pmin = pmin

    @property
    def times(self):
        return np.array([r.time for r in self], dtype=float)

    def balance_series(self):
        """Per balance in order: time and the VOC and phase inventories.

        Returns a dict of numpy arrays: time, VOC in each row of the component
        block (VOC_GAS, VOC_AQUEOUS, VOC_NAPL, VOC_ADSORBED, VOC_TOTAL), VOC
        removed since the first balance (VOC_REMOVED = first total - total),
        and the phase volumes (VOL_GAS, VOL_AQUEOUS, VOL_NAPL).
        """
        b = self.balances
        out = {"time": np.array([x.time for x in b], dtype=float)}
        for row, key in zip(Balance.ROWS, ("GAS", "AQUEOUS", "NAPL", "ADSORBED", "TOTAL")):
            out["VOC_" + key] = np.array([x.voc(row) for x in b], dtype=float)
        tot = out["VOC_TOTAL"]
        out["VOC_REMOVED"] = (tot[0] - tot) if len(tot) else tot.copy()
        for p in Balance.PHASES:
            out["VOL_" + p] = np.array([x.volume[p] for x in b], dtype=float)
        return out


_HEADER = re.compile(r"OUTPUT DATA AFTER \(\s*(\d+|\*+),\s*(\d+|\*+)\)-(\d|\*)-TIME STEPS")
_BAL_STEP = re.compile(r"\[KCYC,ITER\] = \[\s*([-\d*]+),\s*([-\d*]+)\].*THE TIME IS\s+(\S+)\s+SECONDS")


def _int(text):
    t = text.strip()
    return int(t) if re.fullmatch(r"[+-]?\d+", t) else -1


def _headers(line, skip):
    return line[skip:].split()


def _sources_headers():
    return ["GENERATION RATE", "ENTHALPY", "FF(GAS)", "FF(AQ. )", "FF(NAPL)", "FF(VOCG)",
            "FF(VOCAQ)", "P(WB)"]


_SOURCE_SPANS = [(27, 12)] + [(41 + 13 * k, 12) for k in range(7)]
_CONN_SPANS = [(21 + 12 * k, 12) for k in range(9)]
_SUMMARY = ("TOTAL TIME", "KCYC", "ITER", "ITERC", "KON", "DX1M", "DX2M", "DX3M",
            "MAX. RES.", "NER", "KER", "DELTEX")
_SUMMARY_SPANS = [(2, 12), (14, 7), (21, 7), (28, 7), (35, 6), (46, 13), (59, 13), (72, 13),
                  (87, 13), (104, 4), (108, 6), (119, 13)]


def _read_balance(lines, i, path):
    """The balance whose first line is lines[i]; returns (Balance, next line)."""
    m = None
    j = i + 1
    while j < len(lines) and j < i + 4:
        m = _BAL_STEP.search(lines[j])
        if m:
            break
        j += 1
    if not m:
        raise FileFormatError(f"{path}, line {i + 1}: balance without its time line")
    b = Balance(_int(m.group(1)), _int(m.group(2)), _value(m.group(3)))
    right = {"GAS PHASE     *": "GAS PHASE", "AQUEOUS       *": "AQUEOUS",
             "NAPL          *": "NAPL", "ADSORBED      *": "ADSORBED",
             "TOTAL         *": "TOTAL"}
    j += 1
    end = min(len(lines), j + 20)
    while j < end:
        ln = lines[j]
        if ln.startswith(" " + "*" * 129):
            break
        if ln.startswith("  VOLUME (M^3) *"):
            b.volume = dict(zip(Balance.PHASES, _columns(ln, [(17 + 15 * k, 15) for k in range(3)])))
        elif ln.startswith("  MASS   (KG)  *"):
            b.mass = dict(zip(Balance.PHASES, _columns(ln, [(17 + 15 * k, 15) for k in range(3)])))
        label = ln[70:85]
        if label in right:
            b.component[right[label]] = dict(
                zip(Balance.COMPONENTS, _columns(ln, [(86 + 15 * k, 15) for k in range(3)])))
        j += 1
    missing = [r for r in Balance.ROWS if r not in b.component]
    if missing or len(b.volume) != 3 or len(b.mass) != 3:
        raise FileFormatError(f"{path}, line {i + 1}: incomplete balance "
                              f"(missing {', '.join(missing) or 'the phase block'})")
    return b, j


_PMIN_VALUE = re.compile(r"^ (DROK  |POR   |PER\(1\)|PER\(2\)) = (\S+) \*\*\*")


def read_report(path):
    """Reads a report; returns a Report (a list of PrintRecord in order).

    Raises FileFormatError when the file cannot be read or a table is cut.
    """
    try:
        with open(path, "r", encoding="latin-1", newline=None) as f:
            lines = [ln.rstrip("\n").rstrip("\r") for ln in f]
    except OSError as e:
        raise FileFormatError(f"{path}: cannot read: {e.strerror}") from None
    records = []
    balances = []
    pmin = {}
    state = {"i": 0}
    try:
        return _read(path, lines, records, balances, pmin, state)
    except ValueError as e:  # a field that is not a number
        raise FileFormatError(f"{path}, line {state['i'] + 1}: cannot read "
                              f"'{shown(str(e.args[0] if e.args else '')).strip()}' "
                              "as a number") from None


def _read(path, lines, records, balances, pmin, state):
    title = None
    rec = None
    table = None  # the table whose rows follow
    i = 0
    n = len(lines)
    while i < n:
        state["i"] = i
        ln = lines[i]
        if ln.startswith(FORM_FEED) or ln == SEPARATOR:
            table = None  # a new page: its heading comes again before rows
            i += 1
            continue
        m = _HEADER.search(ln)
        if m and i >= 2:
            rec = PrintRecord(_int(m.group(1)), _int(m.group(2)), _int(m.group(3)))
            records.append(rec)
            if title is None:
                title = lines[i - 2][1:].rstrip()
            i += 1
            continue
        if rec is not None and ln.startswith("  TOTAL TIME     KCYC") and i + 1 < n:
            vals = _columns(lines[i + 1], _SUMMARY_SPANS)
            rec.summary = dict(zip(_SUMMARY, vals))
            rec.time = vals[0]
            i += 2
            continue
        mm = _PMIN_VALUE.match(ln)
        if mm:
            key = mm.group(1).replace("(", "").replace(")", "").strip()
            try:
                pmin[key] = parse_real(mm.group(2), 0)
            except ValueError:
                pass
            i += 1
            continue
        if ln.startswith(" ********** VOLUME- AND MASS-BALANCES"):
            b, i = _read_balance(lines, i, path)
            balances.append(b)
            if rec is not None and rec.balance is None and b.kcyc == rec.kcyc:
                rec.balance = b
            table = None
            continue
        if rec is not None:
            key = next((k for k in (_ELEMENT1, _ELEMENT2, _PRIMARY, _CONNECTION, _SOURCES)
                        if ln.startswith(k)), None)
            if key is not None:
                table = rec.tables.get(key)
                if table is None:
                    if key == _CONNECTION:
                        heads = _headers(ln, 20)
                    elif key == _SOURCES:
                        heads = _sources_headers()
                    else:
                        heads = _headers(ln, 11)
                    table = rec.tables[key] = Table(heads)
                    table.kind = key
                i += 2  # the heading and its units line
                continue
            if table is not None and ln.strip():
                _add_row(table, ln, path, i)
        i += 1
    for r in records:
        for t in r.tables.values():
            if isinstance(t.index, list):
                t.finish()
        r._merge(path)
    if records and not records[-1].elements:
        raise FileFormatError(f"{path}: the last print time has no element table "
                              "(the report is cut)")
    return Report(records, title, balances, _pmin_settings(lines, pmin))


def _add_row(table, ln, path, i):
    kind = table.kind
    if kind == _SOURCES:
        if ln.startswith(" *****"):
            return  # the summary of a multi-layer well
        name, src = ln[2:7], ln[10:15]
        table.add((name, src), _int(ln[17:20]), _columns(ln, _SOURCE_SPANS))
        return
    if kind == _CONNECTION:
        n1, n2 = ln[3:8], ln[10:15]
        idx = _int(ln[15:20])
        if idx < 0:
            raise FileFormatError(f"{path}, line {i + 1}: cannot read a connection row "
                                  f"'{shown(ln[:40])}'")
        table.add(n1 + n2, idx, _columns(ln, _CONN_SPANS))
        return
    idx = _int(ln[6:11])
    if idx < 0 and not set(ln[6:11].strip()) <= {"*"}:
        raise FileFormatError(f"{path}, line {i + 1}: cannot read an element row "
                              f"'{shown(ln[:40])}'")
    spans = _W1 if kind == _ELEMENT1 else _e11(len(table.headers))
    table.add(ln[1:6], idx, _columns(ln, spans))


def _pmin_settings(lines, values):
    """The permeability-modification option the report announces, or None."""
    option = None
    for ln in lines:
        if "OPTION 1: EXTERNALLY SUPPLIED PERMEABILITY MODIFICATION IS IN EFFECT" in ln:
            option = 1
        elif 'OPTION 2: "LINEAR" PERMEABILITY MODIFICATION IS IN EFFECT' in ln:
            option = 2
        elif 'OPTION 3: "LOGARITHMIC" PERMEABILITY MODIFICATION IS IN EFFECT' in ln:
            option = 3
    if option is None:
        return None
    out = {"option": option}
    out.update(values)
    return out
