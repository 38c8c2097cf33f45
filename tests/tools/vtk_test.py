"""veskar-vtk: files a VTK reader loads, with the state decoded per element."""

import math
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import TempDirTest, require, run_tool  # noqa: E402

require("vtk", "python3-vtk9")
import vtk  # noqa: E402
from vtk.util.numpy_support import vtk_to_numpy  # noqa: E402

nan = math.nan
ARRAYS = ["element_number", "active", "volume_m3", "porosity", "phase_condition", "P_Pa",
          "T_degC", "SW", "SG", "SO", "XAW", "XMOLOW", "XMOLOG", "X1", "X2", "X3", "X4"]

# The fixture SAVE: one element in each phase condition, porosity 0 at A11 3.
EXPECTED = {
    "phase_condition": [1, 2, 3, 4, 1, 3],
    "P_Pa": [1.0e5, 1.2e5, 1.1e5, 1.3e5, 1.4e5, 1.5e5],
    "T_degC": [20, 25, 30, 40, 50, 60],
    "SW": [1, 0.8, 0.6, 0.5, 1, 0.99],
    "SG": [0, 0, 0.4, 0.2, 0, 0.01],
    "SO": [0, 0.2, 0, 0.3, 0, 0],
    "XAW": [0.001, 2e-4, nan, nan, 0.0, nan],
    "XMOLOW": [1e-6, nan, nan, nan, 0.0, nan],
    "XMOLOG": [nan, nan, 0.01, nan, nan, 0.0],
    "porosity": [0.35, 0.30, 0.25, 0.20, nan, 0.15],
    "element_number": [1, 2, 3, 4, 5, 6],
    "X3": [1e-6, 50.0002, 0.01, 10.2, 0.0, 0.0],
}

READERS = {".vtk": (vtk.vtkPolyDataReader, vtk.vtkRectilinearGridReader),
           ".vtp": (vtk.vtkXMLPolyDataReader, None), ".vtr": (None, vtk.vtkXMLRectilinearGridReader)}


def read(path):
    ext = os.path.splitext(path)[1]
    cls = READERS[ext][1 if path.endswith(("_grid.vtk", ".vtr")) else 0]
    r = cls()
    r.SetFileName(path)
    r.Update()
    return r.GetOutput()


def arrays(data):
    return {data.GetArrayName(i): vtk_to_numpy(data.GetArray(i)).tolist()
            for i in range(data.GetNumberOfArrays())}


class Vtk(TempDirTest):
    def setUp(self):
        super().setUp()
        self.run = os.path.join(self.tmp, "run")
        os.mkdir(self.run)
        for name in ("MESH", "SAVE"):
            shutil.copy(self.data(name), self.run)

    def assertValues(self, got, want, name):
        self.assertEqual(len(got), len(want), name)
        for g, w in zip(got, want):
            if math.isnan(w):
                self.assertTrue(math.isnan(g), f"{name}: {got}")
            else:
                self.assertAlmostEqual(g, w, places=9, msg=f"{name}: {got}")

    def test_points_and_grid_in_both_formats(self):
        for fmt, exts in (("legacy", (".vtk", "_grid.vtk")), ("xml", (".vtp", "_grid.vtr"))):
            with self.subTest(fmt=fmt):
                r = run_tool("veskar-vtk", "--format", fmt, self.run)
                self.assertEqual(r.returncode, 0, r.stderr)
                base = os.path.join(self.run, "SAVE")
                self.assertEqual(r.stdout.split(), [base + e for e in exts])
                pts = read(base + exts[0])
                self.assertEqual(pts.GetNumberOfPoints(), 6)
                self.assertEqual(pts.GetNumberOfCells(), 6)  # one vertex per point
                got = arrays(pts.GetPointData())
                self.assertEqual(list(got), ARRAYS)
                for name, want in EXPECTED.items():
                    self.assertValues(got[name], want, name)
                self.assertEqual(vtk_to_numpy(pts.GetPoints().GetData())[3].tolist(),
                                 [2.0, 0.5, -1.25])
                fd = pts.GetFieldData()
                self.assertEqual(fd.GetArray(0).GetName(), "TimeValue")  # ParaView's name
                self.assertEqual(fd.GetArray(0).GetValue(0), 86400.0)

                grid = read(base + exts[1])
                self.assertEqual(grid.GetDimensions(), (4, 2, 3))
                self.assertEqual(grid.GetBounds(), (0.0, 6.0, 0.0, 1.0, -2.0, 0.0))
                cells = arrays(grid.GetCellData())
                self.assertEqual(list(cells), ARRAYS)
                # Each cell holds the element whose centre it contains.
                centres = vtk_to_numpy(pts.GetPoints().GetData()).tolist()
                for cid in range(grid.GetNumberOfCells()):
                    b = grid.GetCell(cid).GetBounds()
                    n = int(cells["element_number"][cid])
                    x, y, z = centres[n - 1]
                    self.assertTrue(b[0] < x < b[1] and b[2] < y < b[3] and b[4] < z < b[5],
                                    f"cell {cid} {b} holds element {n} at {centres[n - 1]}")
                    self.assertValues([cells["P_Pa"][cid]], [EXPECTED["P_Pa"][n - 1]], "P_Pa")

    def test_domain_porosity_from_the_deck(self):
        deck = self.write("deck", "T\nROCKS\nSAND     0    2650.0      0.35\n\nENDFI\n")
        r = run_tool("veskar-vtk", "--deck", deck, "--no-grid", "-o",
                     os.path.join(self.tmp, "s"), self.run)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), [os.path.join(self.tmp, "s.vtk")])
        got = arrays(read(os.path.join(self.tmp, "s.vtk")).GetPointData())
        self.assertEqual(got["porosity"][4], 0.35)

    def test_entries_matched_by_name_or_by_order(self):
        with open(os.path.join(self.run, "SAVE")) as f:
            text = f.read()
        with open(os.path.join(self.run, "INCON"), "w") as f:
            f.write(text.replace("A21 3", "ZZZ99"))
        state = os.path.join(self.run, "INCON")
        r = run_tool("veskar-vtk", "--state", state, "--no-grid", self.run)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 of 6 elements have no entry", r.stderr)
        got = arrays(read(state + ".vtk").GetPointData())
        self.assertEqual(got["phase_condition"][5], 0)
        self.assertTrue(math.isnan(got["P_Pa"][5]))
        r = run_tool("veskar-vtk", "--state", state, "--by-order", "--no-grid", self.run)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(arrays(read(state + ".vtk").GetPointData())["P_Pa"][5], 1.5e5)

    def test_two_components_and_a_minc_mesh(self):
        self.write("run/MINC", "ELEME\n"
                   " 11 1              2       0.1       1.0          0.5000E+000.5000E+00-.2500E+00\n"
                   "211 1              3       0.9                    0.5000E+000.5000E+00-.2500E+00\n"
                   "     \nCONNE\n"
                   " 11 1211 1                   1       0.0       0.5       2.0\n     \n")
        self.write("run/SAVE", "INCON -- INITIAL CONDITIONS FOR    2 ELEMENTS AT TIME  0.100000E+03\n"
                   " 11 1           0.10000000E+00\n"
                   " 0.1000000000000E+06 0.5000000000000E+00 0.2000000000000E+02\n"
                   "211 1           0.20000000E+00\n"
                   " 0.2000000000000E+06 0.5000010000000E+02 0.3000000000000E+02\n"
                   "+++  \n    5   10    3 0.00000000E+00 0.10000000E+03\n")
        r = run_tool("veskar-vtk", "--mesh", os.path.join(self.run, "MINC"), self.run)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), [os.path.join(self.run, "SAVE.vtk")])  # no grid
        got = arrays(read(os.path.join(self.run, "SAVE.vtk")).GetPointData())
        self.assertEqual(got["continuum"], [1, 2])
        self.assertEqual(got["phase_condition"], [3, 1])
        self.assertValues(got["SG"], [0.5, 0.0], "SG")
        self.assertValues(got["XAW"], [nan, 1e-4], "XAW")
        self.assertValues(got["XMOLOG"], [nan, nan], "XMOLOG")
        self.assertValues(got["T_degC"], [20.0, 30.0], "T_degC")
        self.assertNotIn("X4", got)

    def test_errors_leave_no_output(self):
        os.remove(os.path.join(self.run, "SAVE"))
        r = run_tool("veskar-vtk", self.run)
        self.assertEqual(r.returncode, 1)
        self.assertIn("INCON: cannot read", r.stderr)
        self.write("run/SAVE", "INCON\nA11 1           0.35\n 0.1000000000000E+06 0.50x0\n")
        r = run_tool("veskar-vtk", self.run)
        self.assertEqual(r.returncode, 1)
        self.assertIn("SAVE, line 3, columns 21-40", r.stderr)
        self.assertNotIn("Traceback", r.stderr)
        self.assertEqual(sorted(os.listdir(self.run)), ["MESH", "SAVE"])


if __name__ == "__main__":
    unittest.main()
