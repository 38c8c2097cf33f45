"""veskar-plot: figures of the time-series files, with names from the mesh."""

import importlib.machinery
import importlib.util
import math
import os
import re
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import TOOLS, TempDirTest, require, run_tool  # noqa: E402

require("matplotlib", "python3-matplotlib")


def load_plot_module():
    path = os.path.join(TOOLS, "veskar-plot")
    loader = importlib.machinery.SourceFileLoader("veskar_plot", path)
    spec = importlib.util.spec_from_loader("veskar_plot", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


def svg_texts(path):
    with open(path, encoding="utf-8") as f:
        return [re.sub(r"\s+", " ", t).strip() for t in re.findall(r"<text[^>]*>(.*?)</text>",
                                                                      f.read(), re.S)]


class Plot(TempDirTest):
    def setUp(self):
        super().setUp()
        self.run = os.path.join(self.tmp, "run")
        os.mkdir(self.run)
        for name in ("FOFT", "COFT", "GOFT", "MESH", "GENER"):
            shutil.copy(self.data(name), self.run)

    def plot(self, *args):
        out = os.path.join(self.tmp, "out")
        r = run_tool("veskar-plot", "-o", out, *args)
        return r, out

    def test_one_figure_per_quantity_labelled_with_units_and_names(self):
        files = [os.path.join(self.run, k) for k in ("FOFT", "COFT", "GOFT")]
        r, out = self.plot("-f", "svg", *files)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Figures are named after the run when they go elsewhere; the GOFT
        # fixture's air fraction and wellbore pressure are zero throughout.
        self.assertEqual(sorted(os.listdir(out)), sorted(
            f"run_{k}_{q}.svg" for k, qs in (("FOFT", "P T SG X3"), ("COFT", "FLOG FLOAQ FLOH"),
                                             ("GOFT", "GRATE GENTH FG"))
            for q in qs.split()))
        for sym in ("XAIR", "PWB"):
            self.assertIn(f"{sym} is zero throughout; no figure", r.stderr)
        cases = [
            ("run_FOFT_P.svg", ["pressure P (Pa)", "time (s)", "A11 1", "A21 2", "element"]),
            ("run_FOFT_T.svg", ["temperature T (°C)"]),
            ("run_COFT_FLOAQ.svg", ["aqueous-phase mass flow FLOAQ (kg/s)", "A11 1-A21 1",
                                "A11 2-A21 2", "connection"]),
            ("run_GOFT_GRATE.svg", ["A11 1 INJ 1", "A11 1 HTR 1", "A11 3 PRO 1"]),
        ]
        for name, wanted in cases:
            texts = svg_texts(os.path.join(out, name))
            for w in wanted:
                self.assertIn(w, texts, name)

    def test_png_is_an_image(self):
        r, out = self.plot("-q", "P", os.path.join(self.run, "FOFT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), [os.path.join(out, "run_FOFT_P.png")])
        with open(os.path.join(out, "run_FOFT_P.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        w, h = struct.unpack(">II", head[16:24])
        self.assertGreater(w, 600)
        self.assertGreater(h, 400)

    def test_curves_carry_the_values_of_their_items(self):
        mod = load_plot_module()
        import veskar_files as vf
        mesh = vf.read_mesh(os.path.join(self.run, "MESH"))
        rows = vf.read_series(os.path.join(self.run, "FOFT"), "FOFT")
        c = mod.Curves("FOFT", "FOFT", rows, mesh, {})
        self.assertEqual(c.keys, [(1, 1), (4, 1)])
        t, v = c.series((4, 1), 1)
        self.assertEqual(t, [100.0, 250.0, 600.0])
        self.assertEqual(v[0], 40.0)
        self.assertTrue(math.isnan(v[1]))
        # Two sources in one element stay two curves; without the generation
        # file they are told apart by their order.
        rows = vf.read_series(os.path.join(self.run, "GOFT"), "GOFT")
        c = mod.Curves("GOFT", "GOFT", rows, mesh, {})
        self.assertEqual([c.labels[k] for k in c.keys], ["A11 1 (1)", "A11 1 (2)", "A11 3"])
        self.assertEqual(c.series((1, 2), 0)[1], [500.0, 600.0])

    def test_item_selection_and_time_unit(self):
        r, out = self.plot("-f", "svg", "-q", "P", "-i", "A21 2", "--time-unit", "h",
                           os.path.join(self.run, "FOFT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        texts = svg_texts(os.path.join(out, "run_FOFT_P.svg"))
        self.assertIn("A21 2", texts)
        self.assertNotIn("A11 1", texts)
        self.assertIn("time (h)", texts)
        r, _ = self.plot("-i", "ZZZ 1", os.path.join(self.run, "FOFT"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("none of the items", r.stderr)

    def test_report_balances_carry_the_run_title(self):
        shutil.copy(self.data("report"), self.run)
        title = "INFILTRATION INTO A DRY VERTICAL SAND COLUMN - ISOTHERMAL WATER AND AIR, NK=2"
        r, out = self.plot("-f", "svg", os.path.join(self.run, "report"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # The fixture holds no organic compound: only the phase volumes are drawn.
        self.assertEqual(os.listdir(out), ["run_report_VOLUME.svg"])
        self.assertIn("VOC is zero throughout; no figure", r.stderr)
        texts = svg_texts(os.path.join(out, "run_report_VOLUME.svg"))
        for wanted in (title, "balances: phase volumes in place", "gas", "aqueous"):
            self.assertIn(wanted, texts)
        # A time series takes the title of the report beside it, or --title.
        for extra, want in (((), title), (("--title", "own"), "own")):
            r, out = self.plot("-f", "svg", "-q", "P", *extra, os.path.join(self.run, "FOFT"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(want, svg_texts(os.path.join(out, "run_FOFT_P.svg")))

    def test_list_without_mesh_shows_numbers(self):
        os.remove(os.path.join(self.run, "MESH"))
        r = run_tool("veskar-plot", "--list", os.path.join(self.run, "COFT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("no mesh file", r.stderr)
        self.assertIn("#2: connection #2", r.stdout)
        self.assertIn("2 lines, steps 1..2", r.stdout)

    def test_errors(self):
        bad = self.write("FOFT", "    1 , 0.1E+03 ,     1 , 0.1 , 0.2 , 0.3 , \n")
        other = self.write("data.txt", "")
        cases = [
            ((bad,), 1, "FOFT, line 1: expected"),
            ((other,), 2, "give --kind"),
            (("-q", "PRES", os.path.join(self.run, "FOFT")), 2, "unknown quantity PRES"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r, _ = self.plot(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("Traceback", r.stderr)

    def test_help_documents_the_quantities(self):
        r = run_tool("veskar-plot", "--help")
        self.assertEqual(r.returncode, 0)
        for word in ("FOFT", "COFT", "GOFT", "FLOAQ", "PWB", "--mesh", "--format"):
            self.assertIn(word, r.stdout)


if __name__ == "__main__":
    unittest.main()
