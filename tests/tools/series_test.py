"""veskar-vtk --series on real runs: the print times of the report as a .pvd
collection of .vtu files that VTK reads back with the printed tables."""

import math
import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import ROOT, TempDirTest, require, run_tool, veskar_binary  # noqa: E402

require("vtk", "python3-vtk9")
import vtk  # noqa: E402
from vtk.util.numpy_support import vtk_to_numpy  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "python"))
import veskar  # noqa: E402

EXE = veskar_binary()
RANDVK_M = 566927


def cartesian_deck(path):
    """A 4 x 1 x 3 grid of the mesh maker heated in one corner, with a
    "SEED " domain of linear random permeability modifiers."""
    d = veskar.Deck("HEATED SLAB ON A 4 X 1 X 3 GRID")
    d.start()
    d.multi(2, 3)
    d.rocks([veskar.Rock("SAND", 2650.0, 0.35, 1e-12, 2.5, 1000.0),
             veskar.Rock("SEED ", 0.3, 0.0, [2.0, 0.0, 0.0], 0.0, 0.0)])
    d.meshm_xyz([1.0] * 4, [1.0], [0.5] * 3)
    d.param([1e5, 50.0, 20.0], mcyc=100, mcypr=3, timax=3e4, delten=1111.1, deltmx=1e4)
    d.source("A11 1", "HTR 1", "HEAT", 200.0)
    d.foft(["A11 1"])
    return d.write(path)


def printed(path):
    """The report's print times and element tables, read here by whitespace."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("\n")
    records = []
    heads = None
    for i, ln in enumerate(lines):
        if ln.startswith("  TOTAL TIME     KCYC"):
            records.append((float(lines[i + 1].split()[0]), {}, int(lines[i + 1].split()[1])))
        elif ln.startswith(" ELEM INDEX"):
            heads = ln.split()[2:]
        elif ln.startswith((" @@@", "\f")) or not ln.strip():
            if ln.startswith(" @@@"):
                heads = None
        elif heads and records and ln[6:11].strip().isdigit() and "(" not in ln:
            vals = ln[11:].split()
            for h, v in zip(heads, vals):
                # 0.1996-157: a three-digit exponent leaves no room for the E
                v = re.sub(r"(\d)([+-]\d+)$", r"\1E\2", v)
                records[-1][1].setdefault(h, []).append(float(v))
    return records


def read_collection(pvd):
    root = ET.parse(pvd).getroot()
    return [(float(ds.get("timestep")), os.path.join(os.path.dirname(pvd), ds.get("file")))
            for ds in root.iter("DataSet")]


def read_vtu(path):
    r = vtk.vtkXMLUnstructuredGridReader()
    r.SetFileName(path)
    r.Update()
    return r.GetOutput()


def cell_arrays(grid):
    cd = grid.GetCellData()
    return {cd.GetArrayName(k): vtk_to_numpy(cd.GetArray(k)).tolist()
            for k in range(cd.GetNumberOfArrays())}


@unittest.skipUnless(EXE, "no simulator: VESKAR_BINARY is not set to the built veskar")
class Series(TempDirTest):
    def run_deck(self, name, deck):
        rundir = os.path.join(self.tmp, name)
        os.mkdir(rundir)
        with open(deck, "rb") as f, open(os.path.join(rundir, "report"), "wb") as rep:
            status = subprocess.run([EXE], stdin=f, stdout=rep, stderr=subprocess.PIPE,
                                    cwd=rundir, timeout=300).returncode
        self.assertEqual(status, 0, f"{deck} did not run to its end")
        return rundir

    def series(self, rundir):
        r = run_tool("veskar-vtk", "--series", "report", cwd=rundir)
        self.assertEqual(r.returncode, 0, r.stderr)
        pvd = os.path.join(rundir, "report.pvd")
        self.assertEqual(r.stdout.split(), ["report.pvd"])
        return read_collection(pvd)

    def check_times(self, rundir, collection, tables):
        """The series' times are the print times; where FOFT has the step,
        with the seven digits it keeps instead of the report's five."""
        steps = {}
        foft = os.path.join(rundir, "FOFT")
        if os.path.exists(foft):
            with open(foft) as f:
                for ln in f:
                    items = ln.split(",")
                    steps[int(items[0])] = float(items[1])
        self.assertEqual(len(collection), len(tables))
        for (t, _), (printed_time, _, kcyc) in zip(collection, tables):
            self.assertEqual(t, steps.get(kcyc, printed_time))
            self.assertLessEqual(abs(t - printed_time), 5e-5 * t)

    def check_tables(self, rundir, collection, cell_type):
        tables = printed(os.path.join(rundir, "report"))
        self.check_times(rundir, collection, tables)
        for (time, path), (_, want, _) in zip(collection, tables):
            grid = read_vtu(path)
            n = len(want["P"])
            self.assertEqual(grid.GetNumberOfCells(), n)
            self.assertEqual(grid.GetFieldData().GetArray("TimeValue").GetValue(0), time)
            got = cell_arrays(grid)
            self.assertEqual(len(want), 22)
            for name, values in want.items():
                self.assertEqual(got[name], values, f"{name} at {time} s")
            types = {grid.GetCellType(k) for k in range(n)}
            self.assertEqual(types, {cell_type})
        return grid, got

    def test_a_grid_of_the_mesh_maker_as_hexahedra(self):
        deck = cartesian_deck(os.path.join(self.tmp, "deck"))
        rundir = self.run_deck("slab", deck)
        collection = self.series(rundir)
        times = [t for t, _ in collection]
        self.assertEqual(times[-1], 3e4)
        self.assertTrue(any(round(t) != t for t in times), times)  # beyond five digits
        grid, got = self.check_tables(rundir, collection, vtk.VTK_HEXAHEDRON)
        # Each hexahedron holds its element's centre and has its volume.
        mesh = veskar.read_mesh(os.path.join(rundir, "MESH"))
        self.assertEqual(got["element_number"], list(range(1, 13)))
        for k, e in enumerate(mesh.elements):
            b = grid.GetCell(k).GetBounds()
            self.assertTrue(b[0] < e.x < b[1] and b[2] < e.y < b[3] and b[4] < e.z < b[5])
            vol = (b[1] - b[0]) * (b[3] - b[2]) * (b[5] - b[4])
            self.assertAlmostEqual(vol, e.volume, places=9)
        self.assertEqual(grid.GetBounds(), (0.0, 4.0, 0.0, 1.0, -1.5, 0.0))
        # The linear random modifiers of the "SEED " domain, 2 * S per element.
        s, want = 0.3, []
        for _ in range(12):
            s = ((3612 * int(s * RANDVK_M) + 5701) % RANDVK_M + 0.5) / RANDVK_M
            want.append(2.0 * s)
        for g, w in zip(got["PMX"], want):
            self.assertAlmostEqual(g, w, places=12)

    def test_a_column_with_a_boundary_element(self):
        rundir = self.run_deck("flood", os.path.join(ROOT, "examples", "steamflood_napl", "deck"))
        collection = self.series(rundir)
        tables = printed(os.path.join(rundir, "report"))
        self.check_times(rundir, collection, tables)
        grid = read_vtu(collection[-1][1])
        types = [grid.GetCellType(k) for k in range(grid.GetNumberOfCells())]
        # 40 blocks and the inactive boundary element of volume 0 at the end.
        self.assertEqual(types, [vtk.VTK_HEXAHEDRON] * 40 + [vtk.VTK_VERTEX])
        self.assertEqual(cell_arrays(grid)["SO"], tables[-1][1]["SO"])
        self.assertNotIn("PMX", cell_arrays(grid))

    def test_a_multiple_continua_run_uses_minc(self):
        rundir = self.run_deck("minc", os.path.join(ROOT, "examples", "fractured_minc", "deck"))
        collection = self.series(rundir)
        minc = veskar.read_mesh(os.path.join(rundir, "MINC"))
        grid, got = self.check_tables(rundir, collection, vtk.VTK_VERTEX)
        self.assertEqual(grid.GetNumberOfCells(), len(minc.elements))
        self.assertEqual(sorted(set(got["continuum"])), [1, 2, 3, 4, 5])
        # The state files and the time series are read with MINC too.
        r = run_tool("veskar-vtk", rundir)
        self.assertEqual(r.returncode, 0, r.stderr)
        pts = vtk.vtkPolyDataReader()
        pts.SetFileName(os.path.join(rundir, "SAVE.vtk"))
        pts.Update()
        p = vtk_to_numpy(pts.GetOutput().GetPointData().GetArray("P_Pa"))
        self.assertFalse(any(math.isnan(v) for v in p))
        r = run_tool("veskar-plot", "--list", os.path.join(rundir, "FOFT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(": 211 3", r.stdout)
        # A mesh that is not the run's is refused, not written as NaN.
        shutil.copy(os.path.join(rundir, "MESH"), os.path.join(rundir, "other"))
        r = run_tool("veskar-vtk", "--mesh", os.path.join(rundir, "other"), rundir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no element of", r.stderr)
        r = run_tool("veskar-vtk", "--series", "report", "--mesh", "other", cwd=rundir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("are not those of other", r.stderr)


if __name__ == "__main__":
    unittest.main()
