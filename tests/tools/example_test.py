"""The worked example of the user guide, run by the simulator, then each tool on it."""

import csv
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import ROOT, TempDirTest, run_tool, veskar_binary  # noqa: E402

EXE = veskar_binary()
DECK = os.path.join(ROOT, "docs", "example", "deck")


def have(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


@unittest.skipUnless(EXE, "no simulator: VESKAR_BINARY is not set to the built veskar")
class WorkedExample(TempDirTest):
    def setUp(self):
        super().setUp()
        self.run_dir = os.path.join(self.tmp, "slab")
        os.mkdir(self.run_dir)
        with open(DECK, "rb") as deck, open(os.path.join(self.run_dir, "report"), "wb") as rep:
            status = subprocess.run([EXE], stdin=deck, stdout=rep, cwd=self.run_dir,
                                    timeout=600).returncode
        self.assertEqual(status, 0, "the worked example deck did not run to its end")

    @unittest.skipUnless(have("matplotlib"), "python3-matplotlib is not installed")
    def test_plot(self):
        out = os.path.join(self.tmp, "plots")
        r = run_tool("veskar-plot", "-o", out, "-q", "P,FLOAQ,GRATE",
                     *(os.path.join(self.run_dir, k) for k in ("FOFT", "COFT", "GOFT")))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["slab_COFT_FLOAQ.png", "slab_FOFT_P.png",
                                            "slab_GOFT_GRATE.png"])
        r = run_tool("veskar-plot", "--list", os.path.join(self.run_dir, "FOFT"))
        self.assertEqual(r.stdout.splitlines()[1:4], ["  #1: A11 1", "  #18: A12 5", "  #40: A1410"])

    @unittest.skipUnless(have("vtk"), "python3-vtk9 is not installed")
    def test_vtk(self):
        import vtk
        r = run_tool("veskar-vtk", self.run_dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        reader = vtk.vtkPolyDataReader()
        reader.SetFileName(os.path.join(self.run_dir, "SAVE.vtk"))
        reader.Update()
        pts = reader.GetOutput()
        self.assertEqual(pts.GetNumberOfPoints(), 40)
        self.assertEqual(pts.GetPointData().GetNumberOfArrays(), 16)
        reader = vtk.vtkRectilinearGridReader()
        reader.SetFileName(os.path.join(self.run_dir, "SAVE_grid.vtk"))
        reader.Update()
        grid = reader.GetOutput()
        self.assertEqual(grid.GetDimensions(), (11, 5, 2))
        self.assertEqual(grid.GetBounds(), (0.0, 20.0, 0.0, 8.0, -1.0, 0.0))
        p = grid.GetCellData().GetArray("P_Pa")
        self.assertGreater(p.GetValue(0), p.GetValue(39))  # injector above producer

    @unittest.skipUnless(shutil.which("parallel"), "GNU parallel is not installed")
    def test_eight_seeds_in_parallel(self):
        ens = os.path.join(self.tmp, "ens")
        r = run_tool("veskar-ensemble", "make", DECK, ens, "--seeds", "8",
                     "--value", "foft:A11 1:P", "--value", "save:A1410:P")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run_tool("veskar-ensemble", "run", ens, "--exe", EXE, "-j", "8")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(ens, "summary.tsv")) as f:
            rows = list(csv.DictReader(f, delimiter="\t"))
        self.assertEqual(len(rows), 8)
        self.assertEqual({(r["status"], r["final_time_s"]) for r in rows}, {("0", "86400")})
        # Each seed makes its own permeability field, hence its own pressures.
        self.assertEqual(len({r["save:A1410:P"] for r in rows}), 8)
        with open(os.path.join(ens, "joblog")) as f:
            self.assertEqual(len(f.read().splitlines()), 9)


if __name__ == "__main__":
    unittest.main()
