#!/usr/bin/env python3
"""Writes the deck of the steam-injection flume into a directory.

  make_flume.py DIR SOLVER [TIMAX] [MCYC]   -> DIR/run.deck

A vertical 2-D section 1.5 m wide and 0.74 m high (unit depth) in 150 x 80 elements: coarse sand
holding a lens of fine sand (x 0.13-1.24 m, 0.32-0.60 m above the bottom) and a fine corner
(x >= 1.20 m, below 0.15 m). A block (x 0.2-0.8 m, 0.4-0.65 m) holds mesitylene as a residual
NAPL (saturation 0.07) in three-phase conditions; elsewhere water (saturation 0.12) and gas with a
trace of the compound. The whole left side receives water, air and heat (steam); the right-hand
column is a fixed boundary at the initial state (inactive elements: the 12,000 elements of the
mesh are the capacity of the build); top and bottom are closed. Parker's three-phase curves
(relative permeability type 9, capillary pressure type 8).

SOLVER is the MOP(21) digit (3: conjugate gradient squared with ILU(0), 7: GMRES with the
constrained-pressure-residual preconditioner, 6: banded direct). TIMAX defaults to 2700 s, MCYC
(time steps) to 9999.
"""
import sys

from make_case import iv, left

NX, NZ = 150, 80
WIDTH, HEIGHT = 1.5, 0.74
DX, DZ = WIDTH / NX, HEIGHT / NZ
RHOW_G = 1000.0 * 9.806  # converts the van Genuchten alpha from 1/Pa to 1/m

# Mesitylene (1,3,5-trimethylbenzene). Critical constants, acentric factor, normal boiling point,
# molar mass, critical volume and the ideal-gas heat capacity from standard property tables; the
# Wagner vapour-pressure constants fitted (290-440 K) to the tabulated Antoine equation
# log10(P/bar) = 4.19927 - 1569.622/(T - 63.572) with the critical point as end point (0.32 kPa at
# 25 C, 1.014 bar at 437.9 K); liquid density 865 kg/m3 at 293 K; viscosity ln(mu/cP) = -4.608 +
# 1391/T (1.15 cP at 20 C, 0.65 cP at 60 C); gas diffusivity 6.0e-6 m2/s at 298 K; solubility
# 48 mg/L (mole fraction 7.2e-6); no sorption, no decay.
CHEMP_VALUES = [
    (637.3, 31.27, 0.259, 0.399, 0.1),  # TCRIT (K), PCRIT (bar), ZCRIT, OMEGA, DIPOLM (debye)
    (437.9, -7.52505, 0.353377, -1.85508, -6.51978),  # TBOIL (K), Wagner VPA..VPD
    (120.195, -19.62, 0.6724, -3.690e-4, 7.700e-8),  # AMO (g/mol), ideal-gas CPA..CPD
    (865.0, 293.0, 6.0e-6, 298.0, 1.75),  # RHOREF, TDENRF, DIFV0, TDIFRF, TEXPO
    (-4.608, 1391.0, 0.0, 0.0, 433.0),  # VLOA..VLOD (ln cP), VOLCRT (cm3/mol)
    (7.2e-6, 0.0, 0.0, 0.0),  # SOLA..SOLD
    (0.0, 0.0, 0.0),  # OCK, FOX, ALAM
]


def field(v):
    """The value in 10 columns, as many digits as fit, always with a decimal point."""
    for p in range(8, 0, -1):
        t = "%.*E" % (p, v) if v != 0.0 and not 1e-3 <= abs(v) < 1e6 else "%.*f" % (p, v)
        t = t.rstrip("0") if "E" not in t else t
        if len(t) <= 9:
            return t.rjust(10)
    raise ValueError(v)


CHEMP = ["CHEMP"] + ["".join(field(v) for v in rec) for rec in CHEMP_VALUES]


def num(v, w=10):
    return (("%.4E" % v) if w < 20 else ("%.12E" % v)).rjust(w)


def name(i, k):
    """Element in column i (1 at the injection side) of layer k (1 at the top)."""
    return chr(65 + (k - 1) // 26) + chr(65 + (k - 1) % 26) + iv(i, 3)


def centre(i, k):
    return (i - 0.5) * DX, HEIGHT - (k - 0.5) * DZ  # x, height above the bottom


def fine(x, h):
    return (0.13 <= x <= 1.24 and 0.32 <= h <= 0.60) or (x >= 1.20 and h <= 0.15)


def napl(x, h):
    return 0.2 <= x <= 0.8 and 0.4 <= h <= 0.65


def rock(label, perm, alpha):
    return [
        left(label, 5) + iv(2, 5) + num(2650.0) + num(0.42) + num(perm) * 3 + num(1.466) + num(850.0),
        num(0.0) + num(0.0) + num(0.389),
        iv(9, 5) + " " * 5 + num(0.12) + num(4.0),
        iv(8, 5) + " " * 5 + num(0.12) + num(4.0) + num(alpha * RHOW_G) + num(alpha * RHOW_G),
    ]


def deck(solver, timax, mcyc):
    d = ["STEAM INJECTION INTO A FLUME WITH A FINE-SAND LENS AND A MESITYLENE ZONE", "START", "ROCKS"]
    d += rock("COARS", 9.14e-10, 5e-3) + rock("FINE ", 6.28e-12, 5e-4) + rock("BOUND", 9.14e-10, 5e-3)
    d.append("")
    d += CHEMP
    mop = list("0" * 24)
    mop[15] = "4"
    mop[20] = solver
    d.append("PARAM")
    d.append(iv(8, 2) + iv(1, 2) + iv(mcyc, 4) + iv(0, 4) + iv(9999, 4) + "".join(mop))
    d.append(num(0.0) + num(timax) + num(1.0) + num(60.0) + " " * 10 + num(9.806) + num(4.0) + num(1.0))
    d.append(num(1e-5) + num(1.0))
    d.append(num(1.0e5, 20) + num(0.12, 20) + num(1e-6, 20) + num(19.85, 20))
    d.append("ELEME")
    for k in range(1, NZ + 1):
        for i in range(1, NX):
            x, h = centre(i, k)
            d.append(name(i, k) + " " * 10 + ("FINE " if fine(x, h) else "COARS") + num(DX * DZ) + " " * 20 +
                     num(x) + " " * 10 + num(h))
    for k in range(1, NZ + 1):
        x, h = centre(NX, k)
        d.append(name(NX, k) + " " * 10 + "BOUND" + num(0.0) + " " * 20 + num(x) + " " * 10 + num(h))
    d.append("")
    d.append("CONNE")
    for k in range(1, NZ + 1):
        for i in range(1, NX):
            d.append(name(i, k) + name(i + 1, k) + " " * 15 + iv(1, 5) + num(DX / 2) +
                     num(DX / 2 if i + 1 < NX else 1e-4) + num(DZ) + num(0.0))
            if k < NZ:
                d.append(name(i, k) + name(i, k + 1) + " " * 15 + iv(3, 5) + num(DZ / 2) + num(DZ / 2) +
                         num(DX) + num(1.0))
    d.append("")
    d.append("INCON")
    for k in range(1, NZ + 1):
        for i in range(1, NX):
            if napl(*centre(i, k)):
                d.append(name(i, k) + " " * 25)
                d.append(num(1.0e5, 20) + num(0.12, 20) + num(10.0 + 1.0 - 0.12 - 0.07, 20) + num(19.85, 20))
    d.append("")
    # Steam on the left face, per element of its face area DZ x 1 m: water 0.1435 mol/(m2 s), air
    # 0.2 mol/(m2 s), 6929 W/m2; the energy is given as a heat source.
    area = DZ * 1.0
    d.append("GENER")
    for k in range(1, NZ + 1):
        for tag, typ, rate in (("W", "COM1", 0.1435 * 0.018015 * area), ("A", "COM2", 0.2 * 0.028964 * area),
                               ("H", "HEAT", 6929.0 * area)):
            d.append(name(1, k) + tag + iv(k, 4) + " " * 15 + iv(1, 5) + " " * 5 + typ + " " + num(rate) +
                     num(0.0))
    d.append("")
    d.append("ENDCY")
    return d


if __name__ == "__main__":
    out, solver = sys.argv[1], sys.argv[2]
    timax = float(sys.argv[3]) if len(sys.argv) > 3 else 2700.0
    mcyc = int(sys.argv[4]) if len(sys.argv) > 4 else 9999
    open(out + "/run.deck", "w").write("\n".join(deck(solver, timax, mcyc)) + "\n")
