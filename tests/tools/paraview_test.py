"""ParaView renders one field of a series to PNG (where Debian's pvbatch is)."""

import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import SKIP, TempDirTest, require, run_tool, veskar_binary  # noqa: E402

PVBATCH = shutil.which("pvbatch")
EXE = veskar_binary()
if PVBATCH is None or EXE is None:
    print("skipped: " + ("pvbatch is not installed (Debian package paraview)" if EXE else
                         "VESKAR_BINARY is not set to the built veskar"))
    sys.exit(SKIP)
require("vtk", "python3-vtk9")

from series_test import cartesian_deck  # noqa: E402

RENDER = """\
import sys
from paraview.simple import PVDReader, Show, ColorBy, GetActiveViewOrCreate, SaveScreenshot
reader = PVDReader(FileName=sys.argv[1])
view = GetActiveViewOrCreate("RenderView")
view.ViewTime = reader.TimestepValues[-1]
display = Show(reader, view)
ColorBy(display, ("CELLS", "T"))
display.RescaleTransferFunctionToDataRange(True)
view.ResetCamera()
SaveScreenshot(sys.argv[2], view, ImageResolution=[640, 480])
"""


class Render(TempDirTest):
    def test_temperature_of_the_last_print_time(self):
        rundir = os.path.join(self.tmp, "slab")
        os.mkdir(rundir)
        deck = cartesian_deck(os.path.join(self.tmp, "deck"))
        with open(deck, "rb") as f, open(os.path.join(rundir, "report"), "wb") as rep:
            self.assertEqual(subprocess.run([EXE], stdin=f, stdout=rep, cwd=rundir,
                                            timeout=300).returncode, 0)
        r = run_tool("veskar-vtk", "--series", "report", cwd=rundir)
        self.assertEqual(r.returncode, 0, r.stderr)
        script = self.write("render.py", RENDER)
        png = os.path.join(self.tmp, "T.png")
        r = subprocess.run([PVBATCH, script, os.path.join(rundir, "report.pvd"), png],
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (640, 480))


if __name__ == "__main__":
    unittest.main()
