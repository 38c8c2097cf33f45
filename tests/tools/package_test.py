"""The package veskar: the report reader, the file readers and the deck builder."""

import math
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import DATA, PYTHON, ROOT, TempDirTest, veskar_binary  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "python"))
import veskar  # noqa: E402

EXE = veskar_binary()
nan = math.nan


class Report(unittest.TestCase):
    """The fixture is one print time of a run, its first element table broken
    by a page, with a pressure of asterisks and an exponent without E."""

    def setUp(self):
        self.rep = veskar.read_report(os.path.join(DATA, "report"))

    def test_element_tables_across_pages(self):
        self.assertEqual(len(self.rep), 1)
        r = self.rep[0]
        self.assertEqual((r.time, r.kcyc, r.iter, r.kon), (43200.0, 18, 3, 2))
        self.assertEqual(self.rep.title[:30], "INFILTRATION INTO A DRY VERTIC")
        self.assertEqual(r.element_names, ["A1  1", "A1  2", "A1  3", "A1  4"])
        self.assertEqual(len(r.elements), 22)
        cases = [("P", [101334.0, nan, 101336.0, 101336.0]),
                 ("SW", [0.8, 0.7995, 0.7985, 0.7959]),
                 ("PCW", [-519.0, -520.0, -521.0, -524.0]),
                 ("DGAS", [0.1234e-100, 1.194, 1.194, 1.194]),
                 ("KRAQ.", [0.2048, 0.2042, 0.2027, 0.1991])]
        for name, want in cases:
            with self.subTest(name=name):
                got = r.elements[name].tolist()
                for g, w in zip(got, want):
                    self.assertTrue(math.isnan(g) if math.isnan(w) else g == w, (name, got))
        self.assertEqual(r.summary["ITERC"], 78)
        self.assertEqual(r.summary["DELTEX"], 900.0)

    def test_connections_sources_and_balance(self):
        r = self.rep[0]
        c = r.connections
        self.assertEqual(c.names, ["A1  1A1  2", "A1  2A1  3", "A1  3A1  4"])
        self.assertEqual(c["FLO(AQ.)"].tolist(), [-0.1999e-2, -0.1996e-2, -0.1990e-2])
        self.assertEqual(c["VEL(GAS)"][2], 0.2336e-6)
        s = r.sources
        self.assertEqual(s.names, [("A1  1", "RAI 1")])
        self.assertEqual(s["GENERATION RATE"][0], 0.002)
        self.assertTrue(math.isnan(s["FF(GAS)"][0]))  # an injection prints no fractions
        b = r.balance
        self.assertIs(b, self.rep.balances[0])
        self.assertEqual((b.kcyc, b.time), (18, 43200.0))
        self.assertEqual(b.volume["GAS"], 0.47345831)
        self.assertEqual(b.component["GAS PHASE"]["AIR"], 0.55681986)
        self.assertEqual(b.voc("TOTAL"), 0.0)
        series = self.rep.balance_series()
        self.assertEqual(series["VOC_REMOVED"].tolist(), [0.0])

    def test_a_cut_report_is_refused(self):
        with open(os.path.join(DATA, "report"), encoding="latin-1") as f:
            lines = f.read().split("\n")
        tmp = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"cut-report-{os.getpid()}")
        try:
            with open(tmp, "w", encoding="latin-1") as f:
                f.write("\n".join(lines[:12]) + "\n")
            with self.assertRaisesRegex(veskar.FileFormatError, "no element table"):
                veskar.read_report(tmp)
        finally:
            os.remove(tmp)


class FileReaders(TempDirTest):
    def test_exponents_without_e_and_asterisks(self):
        mesh = self.write("MESH", "ELEME\n"
                          "A11 1          SAND  0.1234+01                    **********0.5000E+00"
                          "-.1250-100\n"
                          "A11 2          SAND  0.5000E+00                    0.1500E+01\n"
                          "     \nCONNE\nA11 1A11 2                   10.5000E+000.2500E+00"
                          "0.1000E+01\n     \n")
        m = veskar.read_mesh(mesh)
        e = m.elements[0]
        self.assertEqual(e.volume, 1.234)
        self.assertTrue(math.isnan(e.x))
        self.assertEqual(e.z, -0.125e-100)
        self.assertEqual(m.connections[0].d2, 0.25)
        save = self.write("SAVE", "INCON -- INITIAL CONDITIONS FOR    1 ELEMENTS AT TIME  "
                          "0.100000E+03\nA11 1           0.35000000E+00\n"
                          " 0.1000000000000E+06 0.4537000000000-106********************"
                          " 0.2000000000000E+02\n")
        st = veskar.read_state(save)
        x = st.entries[0].x
        self.assertEqual(x[1], 0.4537e-106)
        self.assertTrue(math.isnan(x[2]))
        self.assertEqual(x[3], 20.0)

    def test_minc_beside_the_run_is_found(self):
        for name in ("MESH", "MINC"):
            self.write(name, f"ELEME\n{'A11 1' if name == 'MESH' else ' 11 1'}          "
                       "SAND  0.1000E+01\n     \nCONNE\n     \n")
        self.assertEqual(os.path.basename(veskar.find_mesh(self.tmp, [" 11 1"])), "MINC")
        self.assertEqual(os.path.basename(veskar.find_mesh(self.tmp, ["A11 1"])), "MESH")
        os.remove(os.path.join(self.tmp, "MINC"))
        self.assertEqual(os.path.basename(veskar.find_mesh(self.tmp)), "MESH")


class Fields(unittest.TestCase):
    def test_values_in_their_columns_or_refused(self):
        fits = [(0.35, 10, "0.35"), (1e-11, 10, "1.E-11"), (2650, 10, "2650."),
                (0.0, 10, "0."), (-1.234567e-11, 10, "-1.235E-11"), (1e50, 10, "1.E50"),
                (50.000001, 20, "50.000001"), (1.2345678e-5, 10, "1.23457E-5")]
        for value, width, text in fits:
            with self.subTest(value=value):
                got = veskar.real_text(value, width)
                self.assertEqual(got, text)
                self.assertIn(".", got)
                self.assertLessEqual(abs(float(got) - value), 5e-4 * abs(value))
        for value, width in ((123456.0, 5), (1e-300, 5), (nan, 10), (0.123456789, 4)):
            with self.subTest(value=value):
                self.assertIsNone(veskar.real_text(value, width))

    def test_blocks_refuse_what_does_not_fit(self):
        d = veskar.Deck("T")
        cases = [
            (lambda: d.element("A11 12", "SAND", 1.0), "longer than 5"),
            (lambda: d.rocks([veskar.Rock("SAND", 2650, 0.35, 1e-11, 2.5, -1.23456e-300)]),
             r"ROCKS SAND: SPHT \(columns 71-80\): -1.23456e-300 does not fit 10 columns"),
            (lambda: d.param([1e5, 50.0, 0.0, 20.0], mcyc=99999), r"MCYC \(columns 5-8\)"),
            (lambda: d.param([1e5, 50.0, 0.0, 20.0], noite=2.5), "not an integer"),
            (lambda: d.param([1e5, 20.0]), "NKIC\\+1 = 4"),
            (lambda: d.source("A11 1", "WELLA", "COM1", 1.0, 1e6), "columns 9-10"),
            (lambda: d.connection("A11 1", "A11 2", 1, 0.5, 0.5, 1.0), "not in the mesh"),
        ]
        for make, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(veskar.DeckError,
                                                                       message):
                make()

    def test_steam_enthalpy_against_the_steam_tables(self):
        try:
            from iapws import IAPWS97
        except ImportError:
            self.skipTest("python3-iapws is not installed")
        for p, x in ((1.01325e5, 1.0), (1.0e6, 0.7), (5.0e3, 0.0), (1.5e7, 1.0)):
            with self.subTest(p=p, x=x):
                want = IAPWS97(P=p / 1e6, x=x).h * 1e3
                self.assertLess(abs(veskar.steam_enthalpy(p, x) - want), 2e-5 * want)
        with self.assertRaises(veskar.DeckError):
            veskar.steam_enthalpy(3e7)


def column_deck(title):
    """A vertical water column of 20 elements of 0.5 m, single-phase aqueous
    at 20 deg C in gravity equilibrium, open at the top to a boundary element."""
    d = veskar.Deck(title)
    d.multi(2, 3)
    d.rocks([veskar.Rock("SAND", 2650.0, 0.35, 1e-12, 2.5, 1000.0)])
    d.param([1e5, 50.0, 20.0], mcyc=400, mcypr=9999, mop={16: 4}, timax=1e6, delten=1e3,
            deltmx=1e5, gf=veskar.deck.G)
    d.times([1e5])
    for k in range(1, 21):
        d.element(f"A1{k:3d}", "SAND", 0.5, x=0.5, y=0.5, z=-0.5 * k + 0.25)
    for k in range(1, 20):
        d.connection(f"A1{k:3d}", f"A1{k + 1:3d}", 3, 0.25, 0.25, 1.0, beta="z")
    d.boundary("ATM 0", "A1  1", 3, 0.25, 1.0)
    d.hydrostatic_incon(1e5, 0.0, 20.0, [50.0])
    return d


@unittest.skipUnless(EXE, "no simulator: VESKAR_BINARY is not set to the built veskar")
class BuiltDeckRuns(TempDirTest):
    def run_deck(self, rundir, deck):
        with open(deck, "rb") as f, open(os.path.join(rundir, "report"), "wb") as rep:
            return subprocess.run([EXE], stdin=f, stdout=rep, stderr=subprocess.PIPE,
                                  cwd=rundir, timeout=300).returncode

    def test_a_hydrostatic_column_stays_at_rest(self):
        # In gravity equilibrium no water moves: every step converges at
        # once, which ends the run as steady, and the pressures printed at the
        # end are the initial ones.
        d = column_deck("HYDROSTATIC COLUMN")
        a = os.path.join(self.tmp, "a")
        os.mkdir(a)
        self.assertEqual(self.run_deck(a, d.write(os.path.join(a, "deck"))), 0)
        with open(os.path.join(a, "report"), encoding="latin-1") as f:
            self.assertIn("FOR 10 CONSECUTIVE TIME STEPS HAVE CONVERGENCE ON ITER = 1", f.read())
        rep = veskar.read_report(os.path.join(a, "report"))
        self.assertEqual(rep.times[0], 1e5)
        p = rep[-1].elements["P"]
        want = veskar.hydrostatic_pressures([-0.5 * k + 0.25 for k in range(1, 21)], 1e5, 0.0,
                                            20.0)
        self.assertLess(max(abs(p[:20] - want)), 20.0)  # of 1e5 + 1e5 Pa over 10 m
        # Water of 998.2 kg/m3 at 20 deg C between the centres 9.5 m apart.
        self.assertLess(abs(p[19] - p[0] - 998.2 * veskar.deck.G * 9.5), 100.0)

        # The same mesh written as a file of the user's name, copied to MESH.
        b = os.path.join(self.tmp, "b")
        os.mkdir(b)
        d = column_deck("HYDROSTATIC COLUMN")
        mesh = d.write_mesh(os.path.join(self.tmp, "column.mesh"))
        deck = d.write(os.path.join(b, "deck"))
        with open(deck) as f:
            self.assertNotIn("ELEME", f.read())
        shutil.copy(mesh, os.path.join(b, "MESH"))
        self.assertEqual(self.run_deck(b, deck), 0)
        again = veskar.read_report(os.path.join(b, "report"))
        self.assertEqual(again[-1].elements["P"].tolist(), p.tolist())


    def test_mesh_maker_blocks_make_the_same_mesh(self):
        # The radial example with its MESHM block written by the builder.
        with open(os.path.join(ROOT, "examples", "rz_well", "deck")) as f:
            lines = f.read().split("\n")
        start = lines.index(next(ln for ln in lines if ln.startswith("MESHM")))
        end = next(i for i in range(start, len(lines)) if not lines[i].strip())
        d = veskar.Deck("T")
        d.meshm_rz2d([("RADII", [0.0, 0.1]), ("EQUID", 5, 0.2), ("LOGAR", 14, 100.0)], [1.0] * 6)
        built = d.lines()[1:-1]
        runs = []
        for name, block in (("given", lines[start:end + 1]), ("built", built)):
            rundir = os.path.join(self.tmp, name)
            os.mkdir(rundir)
            deck = os.path.join(rundir, "deck")
            with open(deck, "w") as f:
                f.write("\n".join(lines[:start] + block + lines[end + 1:]))
            self.assertEqual(self.run_deck(rundir, deck), 0, name)
            with open(os.path.join(rundir, "MESH")) as f:
                runs.append(f.read())
        self.assertEqual(runs[0], runs[1])


class Install(TempDirTest):
    def test_offline_install(self):
        src = os.path.join(self.tmp, "src")
        shutil.copytree(os.path.join(ROOT, "python"), src,
                        ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        target = os.path.join(self.tmp, "site")
        r = subprocess.run([PYTHON, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                            "--no-deps", "--quiet", "--target", target, src],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0 and "No module named pip" in r.stderr:
            self.skipTest("python3-pip is not installed")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = subprocess.run([PYTHON, "-c", "import veskar, sys; print(veskar.__file__)"],
                           env={"PYTHONPATH": target, "PATH": os.environ.get("PATH", "")},
                           capture_output=True, text=True, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(target), r.stdout)


if __name__ == "__main__":
    unittest.main()
