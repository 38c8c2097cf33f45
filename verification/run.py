#!/usr/bin/env python3
"""Verification problems for VESKAR.

Runs every problem deck of this directory, and the example decks of
../examples, with a built veskar executable in scratch directories, reads the
results back from the files and the report the program writes (SAVE, FOFT,
COFT, the printed element tables, the diagnostic print of the assembly), and
compares them with independent reference answers: closed-form and
semi-analytical solutions, conservation of mass and energy, and the identity
of runs that must agree (restart, linear solvers).

    run.py --veskar PATH [--only NAME ...] [--keep DIR] [--list]

Prints one line per check (error, tolerance, verdict) and exits with status 1
when any check is beyond its tolerance, 2 when a run could not be made.
Standard library only.
"""

import argparse
import concurrent.futures
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXAMPLES = os.path.join(ROOT, "examples")


class Failure(Exception):
    """A run that did not give the results a problem needs."""


# ---------------------------------------------------------------------------
# Fixed-column fields

def field(line, first, last):
    """Columns first..last (1-based, inclusive), padded with blanks."""
    seg = line[first - 1:last]
    return seg + " " * (last - first + 1 - len(seg))


def real(text):
    """A real as the program writes or a deck holds it; blank is 0."""
    s = text.strip().replace("D", "E").replace("d", "E")
    if not s:
        return 0.0
    try:
        return float(s)
    except ValueError:
        # 0.1234-100: an exponent without its letter
        m = re.fullmatch(r"([+-]?[\d.]+)([+-]\d+)", s)
        if m:
            return float(m.group(1) + "E" + m.group(2))
        raise


def integer(text):
    s = text.strip()
    return int(s) if s else 0


def put(line, first, text):
    """The line with text written into the columns starting at first."""
    line = line.ljust(first - 1 + len(text))
    return line[:first - 1] + text + line[first - 1 + len(text):]


def e10(v):
    """A real for an E10.4 field of a deck."""
    s = "%.3E" % v
    if len(s) > 10:
        s = "%.2E" % v
    return s.rjust(10)


def half_unit(v, digits):
    """Half a unit in the last place of v printed with `digits` significant
    digits (0.ddd..E+ee form)."""
    if v == 0.0:
        return 0.0
    e = math.floor(math.log10(abs(v))) + 1
    return 0.5 * 10.0 ** (e - digits)


# ---------------------------------------------------------------------------
# Decks

class Deck:
    """An input deck as a list of records, with the edits the checks need.

    Blocks are found by their keyword in columns 1-5; records inside a block
    are located by the block's own structure.
    """

    def __init__(self, text, path="deck"):
        self.path = path
        self.lines = text.rstrip("\n").split("\n")

    def copy(self):
        d = Deck("", self.path)
        d.lines = list(self.lines)
        return d

    def text(self):
        return "\n".join(self.lines) + "\n"

    def key(self, i):
        return field(self.lines[i], 1, 5)

    def find(self, keyword, start=1):
        for i in range(start, len(self.lines)):
            if self.key(i) == keyword:
                return i
        return -1

    def end(self):
        for i in range(1, len(self.lines)):
            if self.key(i) in ("ENDCY", "ENDFI"):
                return i
        raise Failure("%s: no ENDCY record" % self.path)

    def nk(self):
        i = self.find("MULTI")
        return integer(field(self.lines[i + 1], 1, 5)) if i >= 0 else 3

    def neq(self):
        i = self.find("MULTI")
        return integer(field(self.lines[i + 1], 6, 10)) if i >= 0 else 4

    # PARAM ------------------------------------------------------------------
    def param(self):
        """Line numbers of the PARAM records: 1, 2, the time-step records, 3."""
        i = self.find("PARAM")
        if i < 0:
            raise Failure("%s: no PARAM block" % self.path)
        j = self.find("INDEX")
        r1 = i + 1
        r2 = r1 + (2 if 0 <= j < i else 1)
        delten = real(field(self.lines[r2], 21, 30))
        ndt = int(-delten) if delten < 0 else 0
        return r1, r2, list(range(r2 + 1, r2 + 1 + ndt)), r2 + 1 + ndt

    def set_mop(self, k, digit):
        r1 = self.param()[0]
        self.lines[r1] = put(self.lines[r1], 16 + k, str(digit))

    def mop(self, k):
        return integer(field(self.lines[self.param()[0]], 16 + k, 16 + k))

    def set_int(self, record, first, width, value):
        n = self.param()[record - 1] if record in (1, 2) else self.param()[3]
        self.lines[n] = put(self.lines[n], first, str(value).rjust(width))

    def set_real(self, record, first, value):
        n = {1: 0, 2: 1, 3: 3}[record]
        n = self.param()[n]
        self.lines[n] = put(self.lines[n], first, e10(value))

    def get_real(self, record, first):
        n = self.param()[{1: 0, 2: 1, 3: 3}[record]]
        return real(field(self.lines[n], first, first + 9))

    def constant_steps(self, dt, steps):
        """Fixed time steps of length dt, `steps` of them, no end time, no
        print times, no step growth."""
        r1, r2, dtrecs, r3 = self.param()
        for n in reversed(dtrecs):
            del self.lines[n]
        self.set_real(2, 21, dt)
        self.set_real(2, 11, 0.0)
        self.set_int(1, 5, 4, steps)
        self.set_mop(16, 0)
        self.drop_block("TIMES")

    # Blocks -------------------------------------------------------------------
    def drop_block(self, keyword):
        while True:
            i = self.find(keyword)
            if i < 0:
                return
            if keyword == "TIMES":
                n_given = integer(field(self.lines[i + 1], 1, 5))
                del self.lines[i:i + 2 + (n_given + 7) // 8]
            elif keyword == "SOLVR":
                del self.lines[i:i + 2]
            elif keyword == "INCON":
                j = i + 1
                nrec = (self.nk() + 1 + 3) // 4
                while j < len(self.lines):
                    k = field(self.lines[j], 1, 5)
                    if not k.strip():
                        j += 1
                        break
                    if k.startswith("+++"):
                        j += 2
                        break
                    j += 1 + nrec
                del self.lines[i:j]
            else:
                raise ValueError(keyword)

    def set_solver(self, matslv, closur=1.0e-12):
        """A SOLVR block choosing the solver (direct: no preprocessing)."""
        self.drop_block("SOLVR")
        # (I1,2X,A2,3X,A2,2E10.4): MATSLV, ZPROCS, OPROCS, RITMAX, CLOSUR
        if matslv == 6:
            rec = "6  Z0   O0" + e10(0.1) + e10(1.0e-6)
        else:
            rec = "%d  Z1   O0" % matslv + e10(1.0) + e10(closur)
        self.lines.insert(self.end(), "SOLVR")
        self.lines.insert(self.end(), rec)

    def rocks(self):
        """[(line of ROCKS.1, line of ROCKS.1.1 or -1)] for every domain."""
        i = self.find("ROCKS")
        out = []
        j = i + 1
        while j < len(self.lines) and field(self.lines[j], 1, 5).strip():
            nad = integer(field(self.lines[j], 6, 10))
            opt = j + 1 if nad >= 1 else -1
            k = j + 1 + (1 if nad >= 1 else 0)
            if nad >= 2:
                for _ in range(2):
                    typ = integer(field(self.lines[k], 1, 5))
                    k += 2 if typ == 12 else 1
            out.append((j, opt))
            j = k
        return out

    def no_pore_compressibility(self):
        for _, opt in self.rocks():
            if opt >= 0:
                self.lines[opt] = put(self.lines[opt], 1, e10(0.0) + e10(0.0))

    def domain_sph(self):
        return [real(field(self.lines[j], 71, 80)) for j, _ in self.rocks()]


# ---------------------------------------------------------------------------
# Running the program

class Run:
    def __init__(self, wd, status, report, seconds):
        self.wd = wd
        self.status = status
        self.report = report
        self.lines = report.split("\n")
        self.seconds = seconds

    def file(self, name):
        with open(os.path.join(self.wd, name)) as f:
            return f.read()

    def has(self, name):
        return os.path.exists(os.path.join(self.wd, name))


class Runner:
    def __init__(self, exe, scratch):
        self.exe = exe
        self.scratch = scratch
        self.seconds = 0.0

    def run(self, tag, deck, files=None, ok=(0,)):
        wd = os.path.join(self.scratch, tag)
        if os.path.exists(wd):
            shutil.rmtree(wd)
        os.makedirs(wd)
        for name, text in (files or {}).items():
            with open(os.path.join(wd, name), "w") as f:
                f.write(text)
        with open(os.path.join(wd, "deck"), "w") as f:
            f.write(deck.text() if isinstance(deck, Deck) else deck)
        t0 = time.time()
        with open(os.path.join(wd, "deck")) as fin, open(os.path.join(wd, "report"), "w") as fout, \
                open(os.path.join(wd, "stderr"), "w") as ferr:
            try:
                status = subprocess.run([self.exe], stdin=fin, stdout=fout, stderr=ferr, cwd=wd,
                                        timeout=900).returncode
            except subprocess.TimeoutExpired:
                raise Failure("%s: run did not finish within 900 s" % tag)
        dt = time.time() - t0
        self.seconds += dt
        with open(os.path.join(wd, "report"), errors="replace") as f:
            report = f.read()
        r = Run(wd, status, report, dt)
        if ok is not None and status not in ok:
            tail = "\n".join(l for l in r.lines[-8:] if l.strip())
            raise Failure("%s: veskar ended with status %d in %s\n%s" % (tag, status, wd, tail))
        return r


# ---------------------------------------------------------------------------
# Reading what the program wrote

def read_save(text, nkp1):
    """SAVE (or INCON) -> ([(name, porosity, [values])], trailer or None)."""
    lines = text.split("\n")
    nrec = (nkp1 + 3) // 4
    out = []
    i = 1
    while i < len(lines):
        k = field(lines[i], 1, 5)
        if not k.strip():
            return out, None
        if k.startswith("+++"):
            t = lines[i + 1]
            return out, (integer(t[0:5]), integer(t[5:10]), integer(t[10:15]), real(t[15:30]),
                         real(t[30:45]))
        vals = []
        for r in range(nrec):
            ln = lines[i + 1 + r]
            vals += [real(field(ln, 1 + 20 * c, 20 + 20 * c)) for c in range(4)]
        out.append((k, real(field(lines[i], 16, 30)), vals[:nkp1]))
        i += 1 + nrec
    return out, None


def read_mesh(text):
    """MESH or MINC -> (elements [(name, volume, x, y, z)],
    connections [(name1, name2, d1, d2, area)])."""
    lines = text.split("\n")
    els, cons = [], []
    i = 1
    while i < len(lines) and field(lines[i], 1, 5).strip():
        ln = lines[i]
        els.append((ln[:5], real(field(ln, 21, 30)), real(field(ln, 51, 60)), real(field(ln, 61, 70)),
                    real(field(ln, 71, 80))))
        i += 1
    i += 2  # blank record and the CONNE header
    while i < len(lines) and field(lines[i], 1, 5).strip() and not lines[i].startswith("+++"):
        ln = lines[i]
        cons.append((ln[:5], ln[5:10], real(field(ln, 31, 40)), real(field(ln, 41, 50)),
                     real(field(ln, 51, 60))))
        i += 1
    return els, cons


def read_gener(text):
    """GENER -> [(element, source, type, table flag, n table entries, value 1,
    value 2)]."""
    lines = text.split("\n")
    out = []
    i = 1
    while i < len(lines) and field(lines[i], 1, 5).strip() and not lines[i].startswith("+++"):
        ln = lines[i]
        typ, flag, ntab = field(ln, 36, 39), field(ln, 40, 40), abs(integer(field(ln, 26, 30)))
        out.append((ln[:5], field(ln, 6, 10), typ, flag, ntab, real(field(ln, 41, 50)),
                    real(field(ln, 51, 60))))
        i += 1
        if ntab > 1 and typ != "DELV":
            per = (ntab + 3) // 4
            i += per * (3 if flag.strip() else 2)
    return out


def read_series(text):
    """FOFT/COFT/GOFT -> [(kcyc, time, [(id, [values])])]."""
    out = []
    for ln in text.split("\n"):
        if not ln.strip():
            continue
        f = [x.strip() for x in ln.split(",")]
        if f and f[-1] == "":
            f.pop()
        rows = []
        j = 2
        while j < len(f):
            n = 1
            while j + n < len(f) and "." in f[j + n]:
                n += 1
            rows.append((int(f[j]), [real(v) for v in f[j + 1:j + n]]))
            j += n
        out.append((int(f[0]), real(f[1]), rows))
    return out


STEP = re.compile(r"^ (.{5})\(\s*(\d+),\s*(\d+)\) ST = (\S+) DT = (\S+)")


def step_lines(lines):
    """[(kcyc, iter, time, dt)] of the converged time steps."""
    out = []
    for ln in lines:
        m = STEP.match(ln)
        if m:
            out.append((int(m.group(2)), int(m.group(3)), real(m.group(4)), real(m.group(5))))
    return out


def element_tables(lines):
    """[(kcyc, {name: (P, T, SO, SW, SG)})] from every printout of the results."""
    out = []
    i = 0
    while i < len(lines):
        if "OUTPUT DATA AFTER (" in lines[i]:
            ln = lines[i]
            kcyc = int(ln[ln.index("(") + 1:ln.index(",")])
            rows = {}
            i += 1
            while i < len(lines) and not lines[i].startswith(" ELEM INDEX     P"):
                i += 1
            while i < len(lines) and not lines[i].startswith(" @@@@"):
                r = lines[i]
                if len(r) >= 66 and r[0] == " " and field(r, 7, 11).strip().isdigit():
                    rows[r[1:6]] = (real(field(r, 13, 21)), real(field(r, 23, 30)),
                                    real(field(r, 32, 42)), real(field(r, 44, 54)),
                                    real(field(r, 56, 66)))
                i += 1
            out.append((kcyc, rows))
        i += 1
    return out


# ---------------------------------------------------------------------------
# Water properties of the reference solutions: published correlations (the
# IFC-67 saturation line; the liquid and vapour viscosity and surface-tension
# formulas the simulator also uses), and IAPWS-IF97 saturated densities and
# enthalpies (generated with python3-iapws 1.5, 80-150 C).

IFC67_K = (-7.691234564, -26.08023696, -168.1706546, 64.23285504, -118.9646225, 4.16711732,
           20.9750676, 1.0e9, 6.0)


def psat(t):
    """IFC-67 saturation pressure (Pa) at t (C)."""
    th = (t + 273.15) / 647.3
    x = 1.0 - th
    k = IFC67_K
    s = k[0] * x + k[1] * x ** 2 + k[2] * x ** 3 + k[3] * x ** 4 + k[4] * x ** 5
    return 2.212e7 * math.exp(s / (th * (1.0 + k[5] * x + k[6] * x * x)) - x / (k[7] * x * x + k[8]))


def dpsat(t):
    return (psat(t + 1e-4) - psat(t - 1e-4)) / 2e-4


def tsat(p):
    t = 100.0
    for _ in range(50):
        t += (p - psat(t)) / dpsat(t)
    return t


def visw(t, p):
    """Viscosity of liquid water (Pa s)."""
    return (1e-7 * 241.4 * 10.0 ** (247.8 / (t + 133.15))
            * (1.0 + 1.0467e-11 * (t - 31.85) * (p - psat(t))))


def viss(t, d):
    """Viscosity of water vapour of density d (Pa s), t <= 350 C."""
    return 1e-7 * (0.407 * t + 80.4 - d * (1858.0 - 5.9 * t) * 1e-3)


def sigma(t):
    tau = (374.15 - t) / 647.3
    return 0.2358 * tau ** 1.256 * (1.0 - 0.625 * tau)


# T (C), liquid density, vapour density (kg/m3), liquid and vapour enthalpy (J/kg)
IF97_SATURATED = (
    (80.0, 9.717788e+02, 2.936629e-01, 3.349487e+05, 2.643014e+06),
    (85.0, 9.686027e+02, 3.538654e-01, 3.559461e+05, 2.651326e+06),
    (90.0, 9.653044e+02, 4.238816e-01, 3.769684e+05, 2.659529e+06),
    (95.0, 9.618873e+02, 5.048852e-01, 3.980185e+05, 2.667614e+06),
    (100.0, 9.583543e+02, 5.981360e-01, 4.190992e+05, 2.675572e+06),
    (105.0, 9.547077e+02, 7.049824e-01, 4.402131e+05, 2.683393e+06),
    (110.0, 9.509497e+02, 8.268634e-01, 4.613634e+05, 2.691068e+06),
    (115.0, 9.470819e+02, 9.653108e-01, 4.825528e+05, 2.698585e+06),
    (120.0, 9.431057e+02, 1.121952e+00, 5.037846e+05, 2.705934e+06),
    (125.0, 9.390220e+02, 1.298512e+00, 5.250618e+05, 2.713105e+06),
    (130.0, 9.348317e+02, 1.496817e+00, 5.463878e+05, 2.720088e+06),
    (135.0, 9.305350e+02, 1.718798e+00, 5.677661e+05, 2.726871e+06),
    (140.0, 9.261321e+02, 1.966494e+00, 5.892003e+05, 2.733444e+06),
    (145.0, 9.216227e+02, 2.242057e+00, 6.106941e+05, 2.739797e+06),
    (150.0, 9.170066e+02, 2.547755e+00, 6.322516e+05, 2.745919e+06),
)


def saturated(t, j):
    """Column j of the saturated-state table at t (log-interpolated densities
    of the vapour, linear otherwise)."""
    tab = IF97_SATURATED
    for a, b in zip(tab, tab[1:]):
        if t <= b[0] or b is tab[-1]:
            w = (t - a[0]) / (b[0] - a[0])
            if j == 2:
                return math.exp(math.log(a[j]) * (1 - w) + math.log(b[j]) * w)
            return a[j] * (1 - w) + b[j] * w


# IAPWS-IF97 liquid density at 20 C (kg/m3) and its pressure derivative.
RHO20 = 998.2054864      # at 1.0e5 Pa
DRHO20 = 4.573811e-7     # per Pa


def expint1(u):
    """Exponential integral E1(u), the Theis well function W(u)."""
    if u < 1.0:
        s = -0.5772156649015329 - math.log(u)
        term = 1.0
        for k in range(1, 300):
            term *= -u / k
            s -= term / k
            if abs(term) < 1e-18:
                break
        return s
    b = u + 1.0
    c = 1e300
    d = 1.0 / b
    h = d
    for i in range(1, 400):
        a = -float(i * i)
        b += 2.0
        d = 1.0 / (a * d + b)
        c = b + a / c
        de = c * d
        h *= de
        if abs(de - 1.0) < 1e-16:
            break
    return h * math.exp(-u)


# ---------------------------------------------------------------------------
# Checks

class Check:
    def __init__(self, what, error, tolerance, unit=""):
        self.what = what
        self.error = error
        self.tolerance = tolerance
        self.unit = unit
        self.ok = error <= tolerance

    def line(self):
        u = (" " + self.unit) if self.unit else ""
        return "  %-58s error %10.3e%s  tolerance %9.3e%s  %s" % (
            self.what, self.error, u, self.tolerance, u, "ok" if self.ok else "FAIL")


class Problem:
    """One problem: its deck, its runs, and the checks and notes it reports."""

    def __init__(self, name, runner):
        self.name = name
        self.runner = runner
        self.notes = []
        self.checks = []

    def deck(self, name="deck"):
        path = os.path.join(HERE, self.name, name)
        with open(path) as f:
            return Deck(f.read(), path)

    def run(self, deck, tag="run", files=None, ok=(0,)):
        return self.runner.run(self.name + "-" + tag, deck, files, ok)

    def check(self, what, error, tolerance, unit=""):
        self.checks.append(Check(what, error, tolerance, unit))

    def note(self, text):
        self.notes.append(text)


def rocks_values(deck, n=0):
    """Domain n of the ROCKS block as a dict: drok, por, perm (the first of
    the three), kwet, sph; with its optional records also opt (the values of
    ROCKS.1.1), rp and cp (curve type followed by its parameters)."""
    j, opt = deck.rocks()[n]
    ln = deck.lines[j]
    vals = dict(drok=real(field(ln, 11, 20)), por=real(field(ln, 21, 30)), perm=real(field(ln, 31, 40)),
                kwet=real(field(ln, 61, 70)), sph=real(field(ln, 71, 80)))
    if opt >= 0:
        o = deck.lines[opt]
        vals["opt"] = [real(field(o, 1 + 10 * k, 10 + 10 * k)) for k in range(7)]
        nad = integer(field(ln, 6, 10))
        if nad >= 2:
            for key, ln2 in (("rp", deck.lines[opt + 1]), ("cp", deck.lines[opt + 2])):
                vals[key] = [integer(field(ln2, 1, 5))] + [
                    real(field(ln2, 11 + 10 * k, 20 + 10 * k)) for k in range(7)]
    return vals


def default_state(deck):
    """The default primary variables of PARAM.4."""
    r3 = deck.param()[3]
    nkp1 = deck.nk() + 1
    vals = []
    for ln in deck.lines[r3 + 1:r3 + 1 + (nkp1 + 3) // 4]:
        vals += [real(field(ln, 1 + 20 * c, 20 + 20 * c)) for c in range(4)]
    return vals[:nkp1]


def incon_of(deck, name):
    i = deck.find("INCON")
    nkp1 = deck.nk() + 1
    j = i + 1
    while j < len(deck.lines) and field(deck.lines[j], 1, 5).strip():
        if deck.lines[j][:5] == name:
            vals = []
            for ln in deck.lines[j + 1:j + 1 + (nkp1 + 3) // 4]:
                vals += [real(field(ln, 1 + 20 * c, 20 + 20 * c)) for c in range(4)]
            return vals[:nkp1]
        j += 1 + (nkp1 + 3) // 4
    raise Failure("%s: no initial condition for %s" % (deck.path, name))


def gener_values(deck, n=0):
    i = deck.find("GENER")
    ln = deck.lines[i + 1 + n]
    return real(field(ln, 41, 50)), real(field(ln, 51, 60))


def save_of(run, nkp1):
    els, trailer = read_save(run.file("SAVE"), nkp1)
    return {name: (phi, x) for name, phi, x in els}, trailer


# ---------------------------------------------------------------------------
# 1. Steady Darcy flow of water in 1-D

def steady_run(pb, deck):
    """A run that must end in a steady state: its last steps converge on the
    first iteration, without any change of the primary variables (the
    executive then stops the run)."""
    run = pb.run(deck)
    steps = step_lines(run.lines)
    if len(steps) < 2 or steps[-1][1] != 1 or steps[-2][1] != 1:
        raise Failure("the run ended before reaching a steady state")
    return run


def darcy_1d(pb):
    deck = pb.deck()
    run = steady_run(pb, deck)
    state, _ = save_of(run, 3)
    els, cons = read_mesh(run.file("MESH"))
    rock = rocks_values(deck)
    q, _ = gener_values(deck)
    k = rock["perm"]
    t = default_state(deck)[2]
    # Steady state: every connection carries q; march upstream from the fixed
    # boundary with the density and viscosity of the upstream element.
    names = [e[0] for e in els if e[1] > 0]
    pbnd = state[els[-1][0]][1][0]
    ref = {els[-1][0]: pbnd}
    for (n1, n2, d1, d2, area) in reversed(cons):
        p = ref[n2]
        for _ in range(30):
            rho = RHO20 + DRHO20 * (p - 1.0e5)
            p = ref[n2] + q * visw(t, p) * (d1 + d2) / (k * rho * area)
        ref[n1] = p
    sim = {n: state[n][1][0] for n in names}
    dp_sim = sim[names[0]] - pbnd
    dp_ref = ref[names[0]] - pbnd
    shape = max(abs((sim[n] - pbnd) / dp_sim - (ref[n] - pbnd) / dp_ref) for n in names)
    pb.check("pressure profile shape, max |dp/dp(inlet) - reference|", shape, 1.0e-6)
    pb.check("inlet pressure rise against Darcy's law (relative)", abs(dp_sim / dp_ref - 1), 5.0e-4)
    worst = 0.0
    for kcyc, tm, rows in read_series(run.file("COFT"))[-1:]:
        for ident, v in rows:
            worst = max(worst, abs(-v[1] / q - 1.0))
    pb.check("COFT aqueous flow against the injection rate (relative)", worst, 1.0e-3)
    pb.note("inlet pressure rise %.6g Pa, reference %.6g Pa" % (dp_sim, dp_ref))


# ---------------------------------------------------------------------------
# 2. Steady isothermal gas flow in 1-D

def gas_1d(pb):
    deck = pb.deck()
    run = pb.run(deck)
    state, _ = save_of(run, 3)
    els, cons = read_mesh(run.file("MESH"))
    p0, p1 = incon_of(deck, "BL  1")[0], incon_of(deck, "BR  1")[0]
    t = default_state(deck)[2]
    xs = {e[0]: e[2] for e in els}
    x0, x1 = xs["BL  1"], xs["BR  1"]
    worst = 0.0
    for name, vol, x, y, z in els:
        if vol <= 0:
            continue
        ref = math.sqrt((p1 ** 2 - p0 ** 2) * (x - x0) / (x1 - x0) + p0 ** 2)
        worst = max(worst, abs(state[name][1][0] / ref - 1.0))
    share = psat(t) / min(p0, p1)
    pb.check("p(x) against sqrt((p1^2-p0^2) x/L + p0^2) (relative)", worst, share)
    pb.note("tolerance = water-vapour mole fraction psat(%.0f C)/p_min = %.2e" % (t, share))


# ---------------------------------------------------------------------------
# 3. Theis drawdown

def theis(pb):
    deck = pb.deck()
    run = pb.run(deck)
    rock = rocks_values(deck)
    phi, k, cp = rock["por"], rock["perm"], rock["opt"][0]
    q = -gener_values(deck)[0]
    p0, _, t = default_state(deck)
    h = real(field(deck.lines[deck.find("LAYER") + 2], 1, 10))
    mu = visw(t, p0)
    rho = RHO20 + DRHO20 * (p0 - 1.0e5)
    ct = cp + DRHO20 / rho
    a = q * mu / (4.0 * math.pi * k * h * rho)
    els, _ = read_mesh(run.file("MESH"))
    radius = {e[0]: e[2] for e in els}
    times = {kc: st for kc, it, st, dt in step_lines(run.lines)}
    for kcyc, rows in element_tables(run.lines):
        tm = times[kcyc]
        worst, where = 0.0, 0.0
        for name, (p, *_rest) in rows.items():
            r = radius[name]
            if not 2.0 <= r <= 30.0:
                continue
            ref = a * expint1(r * r * phi * mu * ct / (4.0 * k * tm))
            e = abs((p0 - p) / ref - 1.0)
            if e > worst:
                worst, where = e, r
        pb.check("drawdown at t = %.0e s, 2 m <= r <= 30 m (relative)" % tm, worst, 0.02)
        pb.note("t = %.0e s: largest deviation at r = %.1f m" % (tm, where))


# ---------------------------------------------------------------------------
# 4. Conduction into a semi-infinite medium

def conduction(pb):
    deck = pb.deck()
    run = pb.run(deck)
    rock = rocks_values(deck)
    kappa = rock["kwet"] / (rock["drok"] * rock["sph"])
    t0 = default_state(deck)[2]
    t1 = incon_of(deck, "BT  1")[2]
    els, _ = read_mesh(run.file("MESH"))
    x = {e[0]: e[2] for e in els}
    times = {kc: st for kc, it, st, dt in step_lines(run.lines)}
    for kcyc, rows in element_tables(run.lines):
        tm = times[kcyc]
        worst = 0.0
        for name, (p, temp, *_rest) in rows.items():
            if name == "BT  1":
                continue
            ref = t0 + (t1 - t0) * math.erfc(x[name] / (2.0 * math.sqrt(kappa * tm)))
            worst = max(worst, abs(temp - ref) / (t1 - t0))
        if tm < 9.9e3:
            pb.note("t = %.0e s: max deviation %.2e of the step (penetration depth %.2f m, "
                    "not checked)" % (tm, worst, 2 * math.sqrt(kappa * tm)))
            continue
        pb.check("T(x, t = %.0e s) against the erfc solution / (T1 - T0)" % tm, worst, 0.01)


# ---------------------------------------------------------------------------
# 5. Heat exchange with a confining bed

def heat_exchange(pb):
    deck = pb.deck()
    run = pb.run(deck)
    slab, bed = rocks_values(deck, 0), rocks_values(deck, 1)
    els, _ = read_mesh(run.file("MESH"))
    vol = els[0][1]
    aht = real(field(run.file("MESH").split("\n")[1], 31, 40))
    t_r = default_state(deck)[2]
    t_b = incon_of(deck, "BED 1")[2]
    # A well-mixed slab of heat capacity C per unit area on a semi-infinite
    # bed: theta/theta0 = exp(b^2 t) erfc(b sqrt(t)), b = sqrt(K rho c)/C.
    c = vol / aht * slab["drok"] * slab["sph"] * (1.0 - slab["por"])
    b = math.sqrt(bed["kwet"] * bed["drok"] * bed["sph"]) / c
    worst, at = 0.0, 0.0
    series = read_series(run.file("FOFT"))
    for kcyc, tm, rows in series:
        z = b * math.sqrt(tm)
        ref = math.exp(z * z) * math.erfc(z) if z < 20 else 1.0 / (z * math.sqrt(math.pi))
        e = abs((rows[0][1][1] - t_b) / (t_r - t_b) - ref)
        if e > worst:
            worst, at = e, tm
    pb.check("slab temperature against the conduction solution / theta0", worst, 0.03)
    pb.note("%d steps to t = %.1e s (b^2 t = %.1f); largest deviation at t = %.2e s"
            % (len(series), series[-1][1], b * b * series[-1][1], at))


# ---------------------------------------------------------------------------
# 6. Buckley-Leverett front

def buckley_leverett(pb):
    deck = pb.deck()
    run = pb.run(deck)
    rock = rocks_values(deck)
    swr, sgr = rock["rp"][1], rock["rp"][2]
    swi = default_state(deck)[1]
    q, _ = gener_values(deck)
    els, cons = read_mesh(run.file("MESH"))
    area = cons[0][4]
    active = [e for e in els if e[1] > 0]
    dx = active[1][2] - active[0][2]
    times = {kc: st for kc, it, st, dt in step_lines(run.lines)}
    # Linear relative permeabilities and a viscous displacing phase: a convex
    # fractional-flow curve, so the Welge tangent runs to 1 - Sgr and the front
    # is a shock whose speed follows from the volume of water injected.
    s_mid = 0.5 * (swi + 1.0 - sgr)
    for kcyc, rows in element_tables(run.lines):
        tm = times[kcyc]
        sw = [(e[2], rows[e[0]][3]) for e in active]
        front = None
        for (xa, sa), (xb, sb) in zip(sw, sw[1:]):
            if sa >= s_mid > sb:
                front = xa + (xb - xa) * (sa - s_mid) / (sa - sb)
                break
        if front is None:
            raise Failure("no front found at t = %g s" % tm)
        ref = q / RHO20 * tm / (rock["por"] * area * (1.0 - sgr - swi))
        pb.check("front position at t = %.0e s (x_ref = %.3f m)" % (tm, ref), abs(front - ref) / dx, 1.0,
                 "blocks")
    pb.note("front at S_w = %.2f; linear k_r, S_wr = %.2f, S_gr = %.2f" % (s_mid, swr, sgr))


# ---------------------------------------------------------------------------
# 7. Heat pipe (Udell and Fitch, 1985)

def heat_pipe_profile(q, p_b, t_b, length, rock, dx=2.0e-4):
    """Steady two-phase zone of a pure-water heat pipe, integrated from the
    condensation front (S = 1, T = Tsat(p_b)) toward the heater at x = 0.

    Heat flux q (W/m2) = h_fg F_v - K(S) dT/dx; vapour flux F_v toward the
    cold end, liquid flux -F_v back; P_g = Psat(T) (no air);
    dP_g/dx = -F_v mu_v / (k k_rg rho_v), dP_l/dx = F_v mu_l / (k k_rl rho_l),
    P_l - P_g = Pc(S, T). Returns (x of the front, Tsat(p_b), [(x, S, T)]
    from the front to the heater).
    """
    k = rock["perm"]
    kw, kd = rock["kwet"], rock["opt"][2] or rock["kwet"]
    rp, cp = rock["rp"], rock["cp"]
    if rp[0] != 8 or cp[0] != 5:
        raise Failure("heat pipe reference expects IRP = 8 and ICP = 5")

    def sstar(s):
        return min(max((s - rp[1]) / (rp[2] - rp[1]), 0.0), 1.0)

    def krl(s):
        return sstar(s) ** 3

    def krg(s):
        v = sstar(s)
        return min(max(rp[3] + rp[4] * v + rp[5] * v * v, 0.0), 1.0)

    def pc(s, t):
        sh = (s - cp[2]) / (1.0 - cp[2]) if s > cp[2] else 0.0
        u = 1.0 - sh
        return -(1.417 * u - 2.12 * u * u + 1.263 * u ** 3) * sigma(t) * cp[1]

    def cond(s):
        return kd + math.sqrt(max(s, 0.0)) * (kw - kd)

    def rhs(s, t):
        rl, rv = saturated(t, 1), saturated(t, 2)
        hfg = saturated(t, 4) - saturated(t, 3)
        ml, mv, pp = visw(t, psat(t)), viss(t, rv), dpsat(t)
        g = mv / (k * krg(s) * rv)
        fv = q / (hfg + cond(s) * g / pp)
        dt = -fv * g / pp
        dpc = fv * (ml / (k * krl(s) * rl) + g)
        dpds = (pc(s + 1e-6, t) - pc(s - 1e-6, t)) / 2e-6
        dpdt = (pc(s, t + 1e-3) - pc(s, t - 1e-3)) / 2e-3
        return (dpc - dpdt * dt) / dpds, dt

    ts = tsat(p_b)
    xf = length - kw * (ts - t_b) / q  # liquid zone: conduction only
    s, t, x = 1.0 - 1e-6, ts, xf
    out = [(x, s, t)]
    while x > 0.0:
        h = -min(dx, x)
        a = rhs(s, t)
        b = rhs(s + h / 2 * a[0], t + h / 2 * a[1])
        c = rhs(s + h / 2 * b[0], t + h / 2 * b[1])
        d = rhs(s + h * c[0], t + h * c[1])
        s += h / 6 * (a[0] + 2 * b[0] + 2 * c[0] + d[0])
        t += h / 6 * (a[1] + 2 * b[1] + 2 * c[1] + d[1])
        x += h
        out.append((x, s, t))
        if s < rp[1] + 0.02:
            raise Failure("reference heat pipe dries out at x = %.3f m" % x)
    return xf, ts, out


def heat_pipe(pb):
    deck = pb.deck()
    run = steady_run(pb, deck)
    steps = step_lines(run.lines)
    rock = rocks_values(deck)
    q, _ = gener_values(deck)
    p_b, _, t_b = default_state(deck)
    els, cons = read_mesh(run.file("MESH"))
    area = cons[0][4]
    active = [e for e in els if e[1] > 0]
    length = els[-1][2]
    xf, ts, prof = heat_pipe_profile(q / area, p_b, t_b, length, rock)
    state, _ = save_of(run, 3)

    def ref_at(x):
        if x >= xf:
            return 1.0, t_b + (ts - t_b) * (length - x) / (length - xf)
        for (xa, sa, ta), (xb, sb, tb) in zip(prof, prof[1:]):
            if xb <= x <= xa:
                w = (xa - x) / (xa - xb)
                return sa + (sb - sa) * w, ta + (tb - ta) * w
        return prof[-1][1], prof[-1][2]

    ds = dt = 0.0
    for name, vol, x, y, z in active:
        xv = state[name][1]
        s = xv[1] if xv[1] < 10.0 else 1.0
        sr, tr = ref_at(x)
        ds, dt = max(ds, abs(s - sr)), max(dt, abs(xv[2] - tr))
    pb.check("saturation profile against the semi-analytical solution", ds, 0.03)
    pb.check("temperature profile against the semi-analytical solution", dt, 0.3, "C")
    heater = state[active[0][0]][1]
    pb.note("steady after %d steps (%.2e s); condensation front at x = %.3f m; heater S = %.3f "
            "(reference %.3f), T = %.2f C (reference %.2f C)"
            % (len(steps), steps[-1][2], xf, heater[1], ref_at(active[0][2])[0], heater[2],
               ref_at(active[0][2])[1]))


# ---------------------------------------------------------------------------
# Example decks

def example_decks():
    """examples/*/deck, and the first deck of a directory holding a sequence
    (deck1, deck2, ...: the later ones continue from the files of the first)."""
    out = []
    for d in sorted(glob.glob(os.path.join(EXAMPLES, "*"))):
        if not os.path.isdir(d):
            continue
        for name in ("deck", "deck1"):
            p = os.path.join(d, name)
            if os.path.isfile(p):
                with open(p) as f:
                    out.append((os.path.basename(d), Deck(f.read(), p)))
                break
    return out


def mesh_file(run, deck):
    """The mesh the run used: MINC when its mesh maker refined the mesh."""
    for i in range(deck.find("MESHM"), len(deck.lines)) if deck.find("MESHM") >= 0 else ():
        if field(deck.lines[i], 1, 5) == "MINC ":
            return run.file("MINC")
        if deck.key(i) in ("ENDCY", "ENDFI"):
            break
    return run.file("MESH")


def has_boundary(deck):
    """True when the deck's ELEME block holds an inactive (volume <= 0) element."""
    i = deck.find("ELEME")
    if i < 0:
        return False
    for ln in deck.lines[i + 1:]:
        if not field(ln, 1, 5).strip():
            return False
        if real(field(ln, 21, 30)) <= 0.0:
            return True
    return False


def element_count(deck):
    """Elements of the deck's ELEME block, sequences counted (0 without one)."""
    i = deck.find("ELEME")
    if i < 0:
        return 0
    n = 0
    for ln in deck.lines[i + 1:]:
        if not field(ln, 1, 5).strip():
            break
        n += 1 + max(0, integer(field(ln, 6, 10)))
    return n


def balla_totals(lines):
    """[(kcyc, [water, air, VOC], adsorbed VOC)]: the TOTAL and ADSORBED rows
    of every mass balance."""
    out = []
    kcyc, adsorbed = None, 0.0
    for ln in lines:
        if ln.startswith(" ********** [KCYC,ITER] = ["):
            kcyc = int(ln[27:31])
        elif "ADSORBED      *" in ln and kcyc is not None:
            adsorbed = real(ln.split("*")[1].split()[2])
        elif "TOTAL         *" in ln and kcyc is not None:
            out.append((kcyc, [real(v) for v in ln.split("*")[1].split()], adsorbed))
            kcyc = None
    return out


def inventory(block, vol, terms):
    """Sum over the elements of volume times the accumulation terms `terms`
    (per unit volume), and the half-widths of its rounding errors. Elements
    that print the same value are taken to hold the same value (a uniform
    initial state, an untouched far field), so their rounding errors add up
    and count as one."""
    tot, groups = 0.0, {}
    for name, d in block.items():
        v = vol.get(name, 0.0)
        tot += sum(d[j] for j in terms) * v
        for j in terms:
            groups[(j, d[j])] = groups.get((j, d[j]), 0.0) + v
    return tot, [half_unit(value, 6) * v for (j, value), v in groups.items()]


def sigma_sum(terms):
    """Standard deviation of a sum of rounding errors of half-widths h."""
    return math.sqrt(sum(h * h for h in terms) / 3.0)


# ---------------------------------------------------------------------------
# 8. Conservation of mass and energy on the example decks

ACC = re.compile(r"^\s+AT ELEMENT \*(.{5})\*(.*)$")
CONN = re.compile(r"\*\*\*\*\* CONNECTION #\s*(\d+)\s+ELEMENTS \((.{5}),(.{5})\)")
SRC = re.compile(r"^ ELEMENT (.{5})   SOURCE (.{5})   ---   FLOW RATE = (\S+)"
                 r"\s+SPECIFIC ENTHALPY = (\S+)")
# generation types that inject (or remove) one component: its number
COMPONENT_TYPES = {"MASS": 1, "WATE": 1, "COM1": 1, "NACL": 1, "AIR ": 2, "COM2": 2, "WATR": 2}


def balance(run, deck):
    """Inventories and what crossed the boundaries, from the diagnostic print
    of the assembly (MOP(3) = 7) and of the sinks and sources (MOP(4) = 2).

    Returns, per balance equation (components 1..NK, total mass, energy):
    (equation, initial inventory, final inventory, net inflow, rounding
    sigma, size), and the set of components whose inflow is not known.
    """
    nk, neq = deck.nk(), deck.neq()
    scale = deck.get_real(2, 71) or 1.0
    fac = deck.get_real(3, 61) or 1.0
    els, cons = read_mesh(mesh_file(run, deck))
    nact = next((i for i, e in enumerate(els) if e[1] <= 0.0), len(els))
    vol = {e[0]: e[1] * scale ** 3 for e in els[:nact]}
    active = set(vol)
    items = read_gener(run.file("GENER")) if run.has("GENER") else []
    kinds = {}
    exact = {}
    for el, src, typ, flag, ntab, v1, v2 in items:
        exact[(el, src)] = (v1, v2) if ntab <= 1 else None
        if typ == "HEAT":
            kinds[(el, src)] = ("heat", 0)
        elif typ in COMPONENT_TYPES:
            kinds[(el, src)] = ("component", COMPONENT_TYPES[typ])
        elif typ.startswith("COM") and typ[3:].isdigit():
            kinds[(el, src)] = ("component", int(typ[3:]))
        else:
            kinds[(el, src)] = ("well", 0)
        kinds[(el, src)] += (flag.strip() != "", ntab)
    ne = nk + 2                   # components, total mass, energy
    first = last = None
    cur, mode = None, None
    flux, src = {}, {}
    conn = None
    inflow = [0.0] * ne
    rounding = [[] for _ in range(ne)]
    open_eq = set()
    for ln in run.lines:
        if ln.startswith(("       S1", "       S2", "       DMOBI", "         NP =", "   *** FLUX")):
            continue
        if ln.startswith(" ===== ACCUMULATION TERMS"):
            mode, cur, conn = "acc", {}, None
            continue
        if ln.startswith(" ===== RESIDUALS"):
            if cur is not None:
                if first is None:
                    first = cur
                last = cur
            mode, cur, conn = "res", None, None
            continue
        m = CONN.search(ln)
        if m:
            mode = "conn"
            a, b = m.group(2), m.group(3)
            conn = (a, b) if (a in active) != (b in active) else None
            if conn:
                flux[conn] = [0.0] * (nk + 1)
            continue
        if mode == "acc":
            m = ACC.match(ln)
            if m:
                cur[m.group(1)] = [real(v) for v in m.group(2).split()]
                continue
        if conn and "FNK1 =" in ln:
            flux[conn][nk] = real(ln.split("FNK1 =")[1])
            continue
        if conn and ln.startswith("     * FLOW TERMS"):
            flux[conn] = [real(v) for v in ln[17:].split()][:nk + 1]
            continue
        m = SRC.match(ln)
        if m:
            src[(m.group(1), m.group(2))] = (real(m.group(3)), real(m.group(4)))
            continue
        m = STEP.match(ln)
        if m:
            dt = real(m.group(5)) * fac
            hdt = half_unit(real(m.group(5)), 6) * fac
            for (a, b), f in flux.items():
                sign = 1.0 if a in active else -1.0
                for k in range(nk + 1):
                    e = k if k < nk else nk + 1
                    inflow[e] += sign * f[k] * dt
                    rounding[e] += [half_unit(f[k], 6) * dt, f[k] * hdt]
                    if k < nk:
                        inflow[nk] += sign * f[k] * dt
                        rounding[nk] += [half_unit(f[k], 6) * dt, f[k] * hdt]
            for key, (rate, enth) in src.items():
                kind, comp, flag, ntab = kinds.get(key, ("well", 0, False, 1))
                hr, he = half_unit(rate, 6), half_unit(enth, 6)
                ex = exact.get(key)
                if (kind != "well" and ex and abs(ex[0] - rate) <= hr
                        and (kind == "heat" or abs(ex[1] - enth) <= he)):
                    # a constant rate: the value of the GENER file is the one used
                    rate, enth, hr, he = ex[0], ex[1], 0.0, 0.0
                if kind == "heat":
                    if neq == nk + 1:
                        inflow[nk + 1] += rate * dt
                        rounding[nk + 1] += [hr * dt, rate * hdt]
                    continue
                phas = kind == "well" or (not flag and (rate < 0 or ntab > 1))
                if phas:
                    for k in range(nk):
                        open_eq.add(k)
                elif comp <= nk:
                    inflow[comp - 1] += rate * dt
                    rounding[comp - 1] += [hr * dt, rate * hdt]
                inflow[nk] += rate * dt
                rounding[nk] += [hr * dt, rate * hdt]
                if neq == nk + 1:
                    inflow[nk + 1] += rate * enth * dt
                    rounding[nk + 1] += [hr * enth * dt, rate * he * dt, rate * enth * hdt]
    if first is None:
        raise Failure("no accumulation terms in the report (MOP(3) = 7 run)")
    # The mass balances printed by the program carry eight digits against the
    # six of the accumulation terms: use them when the first and the last
    # state were printed, they cover every active element (no domain is left
    # out for its heat capacity) and hold nothing beyond the fluids (no
    # adsorbed VOC, which the flow equations do not carry).
    ballas = balla_totals(run.lines)
    steps = step_lines(run.lines)
    use_balla = (len(ballas) >= 2 and ballas[0][0] == 0 and steps and ballas[-1][0] == steps[-1][0]
                 and all(c < 1.0e4 for c in deck.domain_sph()) and all(b[2] == 0.0 for b in ballas))
    out = []
    for e in range(ne):
        if e == nk + 1 and neq != nk + 1:
            continue
        terms = [e] if e < nk else (list(range(nk)) if e == nk else [nk])
        if use_balla and e <= nk:
            m0 = sum(ballas[0][1][c] for c in terms)
            m1 = sum(ballas[-1][1][c] for c in terms)
            r0 = [half_unit(ballas[0][1][c], 8) for c in terms]
            r1 = [half_unit(ballas[-1][1][c], 8) for c in terms]
        else:
            m0, r0 = inventory(first, vol, terms)
            m1, r1 = inventory(last, vol, terms)
        sig = sigma_sum(r0 + r1 + rounding[e])
        out.append((e, m0, m1, inflow[e], sig, max(abs(m0), abs(m1), abs(inflow[e]))))
    return out, open_eq


CONSERVATION_RE1 = 1.0e-10
# Steps balanced when the flow terms of every connection are printed.
CONSERVATION_FLOW_STEPS = 20
# ... on meshes of more elements than this.
CONSERVATION_FLOW_ELEMENTS = 100


def for_each_example(pb, check_one):
    """Runs check_one(pb, name, deck) for every example deck; a run that
    fails is a failed check of that example, and the others go on."""
    examples = example_decks()
    if not examples:
        pb.note("no example decks under %s" % EXAMPLES)

    def one(name, deck):
        # Each example collects its checks and notes apart (the runs go side
        # by side); they are reported in the examples' order.
        part = Problem(pb.name, pb.runner)
        if deck.find("ENDFI") >= 0 and deck.find("ENDCY") < 0:
            part.note("%s: input only (ENDFI), nothing to check" % name)
            return part
        try:
            check_one(part, name, deck)
        except Failure as e:
            part.check("%s: runs complete" % name, 1.0, 0.0)
            part.note("%s: %s" % (name, e))
        return part

    workers = max(1, min(len(examples), os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        parts = list(pool.map(lambda e: one(*e), examples))
    for part in parts:
        pb.checks.extend(part.checks)
        pb.notes.extend(part.notes)


def conservation_of(pb, name, deck):
    d = deck.copy()
    # Flow terms of every connection (MOP(3) = 7) only when there are
    # fixed-state elements to flow across to; accumulation terms (3) else.
    d.set_mop(3, 7 if has_boundary(d) else 3)
    d.set_mop(4, 2)
    d.set_real(3, 1, CONSERVATION_RE1)
    # Print (and so balance) the last step too when the run ends on its
    # step count.
    mcyc = integer(field(d.lines[d.param()[0]], 5, 8))
    if d.mop(3) == 7 and (mcyc <= 0 or mcyc > CONSERVATION_FLOW_STEPS) and \
            element_count(d) > CONSERVATION_FLOW_ELEMENTS:
        # The flow terms of every connection are printed at every iteration:
        # a whole run of a larger mesh would print gigabytes, so the first
        # steps are balanced instead.
        mcyc = CONSERVATION_FLOW_STEPS
        d.set_int(1, 5, 4, mcyc)
        pb.note("%s: the first %d steps are balanced (flow terms printed for every connection)"
                % (name, mcyc))
    if mcyc > 0:
        d.set_int(1, 13, 4, mcyc)
    run = pb.run(d, name)
    if d.mop(15):
        pb.note("%s: heat exchange with confining beds is not in the print; energy not checked" % name)
    nk = d.nk()
    labels = ["water", "air", "VOC"][:nk] + ["total mass", "energy"]
    rows, open_eq = balance(run, d)
    for e, m0, m1, net, sig, size in rows:
        if e in open_eq or (e == nk + 1 and d.mop(15)):
            continue
        err = abs(m1 - m0 - net)
        tol = 1.0e-6 * size + 4.0 * sig
        pb.check("%s: %s (in place %.4g, net inflow %.3g)" % (name, labels[e], m1, net),
                 err / size if size else 0.0, tol / size if size else 0.0)
    if open_eq:
        pb.note("%s: production items carry the producing element's mixture; components "
                "checked as total mass only" % name)


def conservation(pb):
    for_each_example(pb, conservation_of)


# ---------------------------------------------------------------------------
# 9. Restart reproducibility and 10. linear-solver consistency on the examples

HALF_STEPS = 10        # N: the restart comes after N of the 2N steps
TIGHT_RE1 = (1.0e-13, 1.0e-12, 3.0e-12, 1.0e-11)  # tightest first; the round-off floor ends it


def fixed_step_variant(deck, dt, steps, solver, re1):
    """The deck with `steps` prescribed steps of length dt, no pore
    compressibility or expansivity (SAVE keeps porosity to 9 digits only),
    a tight convergence limit and the given linear solver."""
    d = deck.copy()
    d.constant_steps(dt, steps)
    d.no_pore_compressibility()
    d.set_real(3, 1, re1)
    d.set_int(1, 1, 2, 20)
    d.set_solver(solver)
    return d


def band_fits(run):
    return "DECLARED BANDWIDTH SMALLER THAN NEEDED" not in run.report


def reductions(run):
    return sum(1 for ln in run.lines if ln.startswith(" +++++++++ REDUCE TIME STEP AT"))


def fixed_step_base(pb, name, deck, limits=None):
    """The 2N-step run of an example with the direct solver (or, when its band
    does not fit the work space, the default iterative one): the tightest
    convergence limit of TIGHT_RE1 that the example reaches without a step
    reduction, halving the step length when none does.
    Returns (dt, solver, re1, run)."""
    dtmx = deck.get_real(2, 31)
    timax = deck.get_real(2, 11)
    dt = dtmx if dtmx > 0 else (timax / (2 * HALF_STEPS) if timax > 0 else deck.get_real(2, 21))
    solver = 6
    for attempt in range(4):
        for re1 in limits or TIGHT_RE1:
            run = pb.run(fixed_step_variant(deck, dt, 2 * HALF_STEPS, solver, re1), "%s-2N" % name,
                         ok=None)
            if solver == 6 and not band_fits(run):
                solver = 3
                run = pb.run(fixed_step_variant(deck, dt, 2 * HALF_STEPS, solver, re1),
                             "%s-2N" % name, ok=None)
            if run.status != 0:
                raise Failure("%s: fixed-step run ended with status %d" % (name, run.status))
            if reductions(run) == 0 and len(step_lines(run.lines)) == 2 * HALF_STEPS:
                return dt, solver, re1, run
        dt /= 2.0
    raise Failure("%s: found no step length for which the %d steps run without a reduction "
                  "or an early end" % (name, 2 * HALF_STEPS))


def ulps(a, b, floor=0.0):
    """Difference of two values in units of the last of the 13 decimals that
    SAVE writes (0.ddddddddddddd E+ee), the unit being at least `floor`."""
    m = max(abs(a), abs(b))
    if m == 0.0:
        return 0.0
    e = math.floor(math.log10(m)) + 1
    return round(abs(a - b) / max(10.0 ** (e - 13), floor), 3)


def iterations(run):
    return [(k, it) for k, it, st, dt in step_lines(run.lines)]


RESTART_ULPS = 10.0


def nudge_last_digits(save):
    """SAVE with the last of the 13 decimals of the primary variables moved
    by one unit, alternately up and down (exact round values excepted)."""
    out, sign = [], 1
    lines = save.split("\n")
    i = 1
    out.append(lines[0])
    while i < len(lines):
        ln = lines[i]
        out.append(ln)
        if not field(ln, 1, 5).strip() or ln.startswith("+++"):
            out += lines[i + 1:]
            break
        vals = lines[i + 1]
        new = ""
        for c in range(0, len(vals), 20):
            f = vals[c:c + 20]
            m = re.match(r"^(\s*-?0?\.)(\d{13})(E[+-]\d\d)$", f)
            # round values (no air: X2 = 50; 20 C exactly) stay as they are
            if m and not m.group(2).endswith("000000") and not m.group(2).endswith("999999"):
                f = m.group(1) + "%013d" % (int(m.group(2)) + sign) + m.group(3)
                sign = -sign
            new += f
        out.append(new)
        i += 2
    return "\n".join(out)


def restart_pair(pb, name, deck, dt, solver, re1, full=None):
    """Runs 2N steps (unless given); N steps followed by N more from their
    SAVE file; and the same N more from that SAVE with its last digits nudged.
    Returns (2N run, N+N run, nudged N+N run)."""
    if full is None:
        full = pb.run(fixed_step_variant(deck, dt, 2 * HALF_STEPS, solver, re1), "%s-2N" % name)
    first = pb.run(fixed_step_variant(deck, dt, HALF_STEPS, solver, re1), "%s-N" % name)
    second = fixed_step_variant(deck, dt, HALF_STEPS, solver, re1)
    second.drop_block("INCON")
    files = {"INCON": first.file("SAVE")}
    if deck.mop(15) and first.has("TABLE"):
        files["TABLE"] = first.file("TABLE")
    again = pb.run(second, "%s-N+N" % name, files=files)
    files["INCON"] = nudge_last_digits(first.file("SAVE"))
    nudged = pb.run(second, "%s-N+N-nudged" % name, files=files)
    return full, again, nudged


def save_difference(a, b, nkp1):
    """Largest difference of two SAVE states in units of the 13th decimal
    (pressure, temperature and porosity relative; the bounded variables --
    saturations and fractions -- to 13 decimals of unity), and the number of
    values that differ."""
    if len(a) != len(b) or [e[0] for e in a] != [e[0] for e in b]:
        raise Failure("SAVE files list different elements")
    worst, ndiff = 0.0, 0
    for (n1, p1, x1), (n2, p2, x2) in zip(a, b):
        for k, (u, v) in enumerate(zip(x1 + [p1], x2 + [p2])):
            d = ulps(u, v, 1.0e-13 if 0 < k < nkp1 - 1 else 0.0)
            ndiff += d > 0.5
            worst = max(worst, d)
    return worst, ndiff


def restart(pb):
    for_each_example(pb, restart_of)


def restart_of(pb, name, deck):
    dt, solver, re1, base = fixed_step_base(pb, name, deck)
    # The two runs agree digit for digit only if every step stops its
    # Newton iteration at the same iteration; a step whose residual ends
    # right at RE1 may stop one iteration apart in the two runs, leaving
    # differences of the size of the last Newton correction. That is a
    # property of the stopping rule, so a looser limit is tried then.
    tried, result, same_iter = [], None, False
    for limit in [r for r in TIGHT_RE1 if r >= re1] + [3.0e-11]:
        runs = restart_pair(pb, name, deck, dt, solver, limit, base if limit == re1 else None)
        if any(reductions(r) for r in runs):
            continue
        tried.append(limit)
        result = runs
        same_iter = iterations(runs[0])[HALF_STEPS:] == iterations(runs[1])
        if same_iter:
            break
    if result is None:
        raise Failure("no convergence limit without step reductions in the restarted runs")
    full, again, nudged = result
    nkp1 = deck.nk() + 1
    a, ta = read_save(full.file("SAVE"), nkp1)
    b, tb = read_save(again.file("SAVE"), nkp1)
    c, _ = read_save(nudged.file("SAVE"), nkp1)
    worst, ndiff = save_difference(a, b, nkp1)
    # What the 13 digits of SAVE can reproduce at all: the spread caused
    # by moving every restart value by one unit of its last digit.
    noise, _ = save_difference(b, c, nkp1)
    tol = max(RESTART_ULPS, 3.0 * noise)
    pb.check("%s: 2N steps against N + N, largest difference" % name, worst, tol, "ulp")
    same = ta is not None and tb is not None and ta[0] == tb[0] and ta[1] == tb[1] and ta[4] == tb[4]
    pb.check("%s: restart record (KCYC, ITERC, time) identical" % name, 0.0 if same else 1.0, 0.0)
    pb.note("%s: %d steps of %.4g s, solver %d, RE1 = %s; %d of %d values differ; a one-digit "
            "nudge of the restart values moves the result by %.3g ulp%s"
            % (name, 2 * HALF_STEPS, dt, solver, "/".join("%.0e" % r for r in tried), ndiff,
               len(a) * (nkp1 + 1), noise, "" if same_iter else "; Newton iteration counts differ"))


def solvers(pb):
    for_each_example(pb, solvers_of)


def solvers_of(pb, name, deck):
    # A limit well above the round-off floor, so that every solver's
    # Newton iteration reaches it: the iterative solutions carry their
    # own round-off, which the direct solution's limit need not allow.
    dt, ref_solver, re1, ref = fixed_step_base(pb, name, deck, (SOLVER_RE1,))
    nkp1 = deck.nk() + 1
    a, ta = read_save(ref.file("SAVE"), nkp1)
    scale = [max(abs(x[k]) for _, _, x in a) or 1.0 for k in range(nkp1)]
    for m in (2, 3, 4, 5, 6, 7):
        if m == ref_solver:
            continue
        run = pb.run(fixed_step_variant(deck, dt, 2 * HALF_STEPS, m, re1), "%s-matslv%d" % (name, m),
                     ok=None)
        if m == 6 and not band_fits(run):
            pb.note("%s: band wider than the work space of the direct solver; MATSLV 6 skipped" % name)
            continue
        if run.status != 0:
            pb.check("%s: MATSLV %d run completes" % (name, m), 1.0, 0.0)
            continue
        b, tb = read_save(run.file("SAVE"), nkp1)
        worst = 0.0
        for (n1, p1, x1), (n2, p2, x2) in zip(a, b):
            for k in range(nkp1):
                worst = max(worst, abs(x1[k] - x2[k]) / scale[k])
        if tb is None or tb[4] != ta[4] or reductions(run):
            pb.note("%s: MATSLV %d took %d step reductions; time reached %.6g s"
                    % (name, m, reductions(run), tb[4] if tb else -1))
            worst = max(worst, 1.0)
        pb.check("%s: MATSLV %d against MATSLV %d (scaled)" % (name, m, ref_solver), worst,
                 SOLVER_TOLERANCE)
    pb.note("%s: %d steps of %.4g s" % (name, 2 * HALF_STEPS, dt))


SOLVER_RE1 = 1.0e-10
SOLVER_TOLERANCE = 1.0e-8


# ---------------------------------------------------------------------------
# Driver

PROBLEMS = [
    ("darcy_1d", darcy_1d, "steady Darcy flow of water in 1-D"),
    ("gas_1d", gas_1d, "steady isothermal gas flow in 1-D"),
    ("theis", theis, "Theis drawdown, radial mesh from the mesh maker"),
    ("conduction", conduction, "conduction into a semi-infinite medium"),
    ("heat_exchange", heat_exchange, "heat exchange with a confining bed"),
    ("buckley_leverett", buckley_leverett, "Buckley-Leverett front, water displacing air"),
    ("heat_pipe", heat_pipe, "water heat pipe (Udell and Fitch, 1985)"),
    ("conservation", conservation, "mass and energy balances of the example decks"),
    ("restart", restart, "restart reproducibility on the example decks"),
    ("solvers", solvers, "linear solvers MATSLV 2-6 on the example decks"),
]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--veskar", required=False, help="path of the veskar executable")
    ap.add_argument("--only", action="append", default=[], metavar="NAME",
                    help="run only this problem (repeatable)")
    ap.add_argument("--keep", metavar="DIR",
                    help="keep the scratch directories under DIR (they are kept anyway, in the "
                         "system's temporary directory, when a problem fails)")
    ap.add_argument("--list", action="store_true", help="list the problems and exit")
    args = ap.parse_args(argv)
    if args.list:
        for name, _, what in PROBLEMS:
            print("%-18s %s" % (name, what))
        return 0
    if not args.veskar:
        ap.error("--veskar is required")
    exe = os.path.abspath(args.veskar)
    if not os.access(exe, os.X_OK):
        print("run.py: %s is not an executable" % exe)
        return 2
    names = [p[0] for p in PROBLEMS]
    for n in args.only:
        if n not in names:
            print("run.py: unknown problem %s (known: %s)" % (n, ", ".join(names)))
            return 2
    chosen = [p for p in PROBLEMS if not args.only or p[0] in args.only]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        scratch = tempfile.mkdtemp(prefix="verification-", dir=args.keep)
    else:
        scratch = tempfile.mkdtemp(prefix="veskar-verification-")
    runner = Runner(exe, scratch)
    failed, broken = [], []
    t_all = time.time()
    for name, fn, what in chosen:
        pb = Problem(name, runner)
        t0 = time.time()
        print("%s: %s" % (name, what))
        try:
            fn(pb)
        except Failure as e:
            broken.append(name)
            print("  RUN FAILED: %s" % e)
        for c in pb.checks:
            print(c.line())
        for n in pb.notes:
            print("  - %s" % n)
        bad = [c for c in pb.checks if not c.ok]
        if bad:
            failed.append(name)
        print("  %s (%.1f s)" % ("FAIL" if bad else ("BROKEN" if name in broken else "pass"),
                                 time.time() - t0))
        sys.stdout.flush()
    if args.keep or failed or broken:
        print("scratch directories kept in %s" % scratch)
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d problem(s), %d failed, %d could not be run; %.1f s in all, %.1f s in veskar"
          % (len(chosen), len(failed), len(broken), time.time() - t_all, runner.seconds))
    if failed:
        return 1
    return 2 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
