"""Readers of the run files: fields, mesh, state, time series, generation, deck."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import TempDirTest  # noqa: E402

import veskar_files as vf  # noqa: E402


class Fields(unittest.TestCase):
    def test_real_fields_follow_the_formatted_reader(self):
        cases = [
            ("     12345", 4, 1.2345),  # implied decimals without a point
            ("    1.5D03", 4, 1500.0),
            ("0.1234+100", 4, 0.1234e100),  # exponent without its letter
            (" 1 2.5    ", 4, 12.5),  # blanks inside are ignored
            ("-.1234E+03", 4, -123.4),
            ("          ", 4, 0.0),
            ("        -.", 4, -0.0),
            ("      1E-3", 4, 1e-7),  # four implied decimals, then the exponent
        ]
        for text, d, want in cases:
            with self.subTest(text=text):
                self.assertEqual(vf.parse_real(text, d), want)
        for bad in ("abc", "1.2.3", "1E", "**********", "1,5"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                vf.parse_real(bad, 4)

    def test_integer_fields(self):
        self.assertEqual(vf.parse_int("  -12"), -12)
        self.assertEqual(vf.parse_int("     "), 0)
        with self.assertRaises(ValueError):
            vf.parse_int(" 1.0 ")


class Mesh(TempDirTest):
    def test_cartesian_fixture(self):
        m = vf.read_mesh(self.data("MESH"))
        self.assertEqual([e.name for e in m.elements],
                         ["A11 1", "A21 1", "A11 2", "A21 2", "A11 3", "A21 3"])
        self.assertEqual(m.nela, 6)
        self.assertEqual(len(m.connections), 7)
        self.assertEqual(m.connection_names(5), ("A11 2", "A21 2"))
        self.assertEqual((m.connections[4].n1, m.connections[4].n2), (3, 4))
        e = m.elements[3]
        self.assertEqual((e.domain, e.volume, e.x, e.y, e.z), (1, 3.0, 2.0, 0.5, -1.25))

    def test_unknown_elements_drop_connections_and_renumber_the_rest(self):
        # Without index records names are resolved; with them a 0 marks an
        # unknown element. Either way connection I is the I-th kept one.
        elem = ("ELEME\n"
                "A1  1              1       1.0\n"
                "A1  2                      1.0\n"
                "A1  3              1       0.0\n"
                "     \nCONNE\n")
        conns = ("A1  1A1  2                   1       0.5       0.5       1.0\n"
                 "A1  2ZZZ 9                   1       0.5       0.5       1.0\n"
                 "A1  2A1  3                   1       0.5       0.5       1.0\n")
        for tail in ("     \n", "+++  \n    1    2    2    0    2    3\n"):
            with self.subTest(tail=tail[:5]):
                m = vf.read_mesh(self.write("MESH", elem + conns + tail))
                self.assertEqual(m.dropped, 1)
                self.assertEqual(m.connection_names(2), ("A1  2", "A1  3"))
                self.assertIsNone(m.connection_names(3))
                self.assertEqual(m.nela, 2)  # volume 0 ends the active elements
                self.assertEqual(m.elements[1].domain, 0)

    def test_errors_name_file_line_and_columns(self):
        path = self.write("MESH", "ELEME\nA1  1              1  1.0x\n     \n")
        with self.assertRaisesRegex(vf.FileFormatError, r"MESH, line 2, columns 21-30"):
            vf.read_mesh(path)
        path = self.write("M2", "ELEME\n     \nCONNE\nA1  1A1  1\n+++  \n")
        with self.assertRaisesRegex(vf.FileFormatError, "index records end after 0 of 2"):
            vf.read_mesh(path)

    def test_cartesian_grid_detection(self):
        g = vf.detect_cartesian(vf.read_mesh(self.data("MESH")))
        self.assertEqual((g.nx, g.ny, g.nz), (3, 1, 2))
        self.assertEqual((g.dx, g.dy, g.dz), ([1.0, 2.0, 3.0], [1.0], [0.5, 1.5]))
        self.assertEqual(g.element_index(2, 1, 2), 3)
        # Another name, or a centre off the grid, is not the mesh maker's.
        with open(self.data("MESH")) as f:
            text = f.read()
        for changed in (text.replace("A21 2", "B21 2"),
                        text.replace("0.2000E+010.5000E+00-.1250E+01",
                                     "0.2100E+010.5000E+00-.1250E+01")):
            self.assertIsNone(vf.detect_cartesian(vf.read_mesh(self.write("MESH", changed))))

    def test_cartesian_names(self):
        cases = [((1, 1, 1, 1, 1), "A11 1"), ((3, 1, 2, 1, 2), "A21 3"),
                 ((100, 1, 1, 1, 1), "B11 1"), ((198, 1, 1, 1, 1), "B1199"),
                 ((199, 1, 1, 1, 1), "C11 1"), ((1, 36, 1, 40, 1), "B11 1"),
                 ((1, 1, 36, 1, 40), "B11 1"), ((1, 36, 36, 40, 40), "D11 1")]
        for args, name in cases:
            self.assertEqual(vf.cartesian_name(*args), name, args)


class State(TempDirTest):
    def test_save_fixture(self):
        s = vf.read_state(self.data("SAVE"))
        self.assertEqual(s.nkp1, 4)
        self.assertEqual(len(s.entries), 6)
        self.assertEqual(s.restart, (17, 52, 1, 0.0, 86400.0))
        self.assertEqual(s.time, 86400.0)
        e = s.by_name["A21 2"]
        self.assertEqual((e.porosity, e.index, e.x), (0.2, None, [1.3e5, 0.5, 10.2, 40.0]))

    def test_hysteresis_records_index_mode_and_two_components(self):
        hyst = (" 0.10000000000000E+01 0.00000000000000E+00    1               "
                " 0.00000000000000E+00\n" + (" 0.00000000000000E+00" * 3 + "\n") * 4)
        text = ("INCON\n"
                "A1  1           0.30000000E+00 2\n"
                " 0.1000000000000E+06 0.5000000000000E+00 0.2000000000000E+02\n" + hyst +
                "A1  2           0.00000000E+00 1\n"
                "             1.0e+05                50.0                20.0\n" + hyst +
                "     \n")
        s = vf.read_state(self.write("INCON", text))
        self.assertEqual(s.nkp1, 3)
        self.assertEqual([(e.name, e.index, e.x) for e in s.entries],
                         [("A1  1", 2, [1e5, 0.5, 20.0]), ("A1  2", 1, [1e5, 50.0, 20.0])])
        self.assertIsNone(s.restart)
        self.assertIsNone(s.time)

    def test_truncated_state_is_an_error(self):
        path = self.write("SAVE", "INCON\nA1  1           0.30000000E+00\n")
        with self.assertRaisesRegex(vf.FileFormatError, "SAVE, end of file: primary variables"):
            vf.read_state(path)
        path = self.write("SAVE", "INCON\nA1  1           0.3\n" + "                 1.0" * 4
                          + "\n+++  \n")
        with self.assertRaisesRegex(vf.FileFormatError, "restart record missing"):
            vf.read_state(path)

    def test_phase_conditions_from_the_primary_variables(self):
        nan = None
        cases = [  # NK, X, condition, SW, SG, SO, XAW, XMOLOW, XMOLOG
            (3, [1e5, 50.001, 1e-6, 20], vf.AQUEOUS, 1, 0, 0, 0.001, 1e-6, nan),
            (3, [1e5, 0.8, 50.0002, 25], vf.AQUEOUS_NAPL, 0.8, 0, 0.2, 2e-4, nan, nan),
            (3, [1e5, 0.8, 15.0, 25], vf.AQUEOUS_NAPL, 0.8, 0, 0.2, -35.0, nan, nan),
            (3, [1e5, 0.6, 0.01, 30], vf.AQUEOUS_GAS, 0.6, 0.4, 0, nan, nan, 0.01),
            (3, [1e5, 0.5, 10.2, 40], vf.THREE_PHASE, 0.5, 0.2, 0.3, nan, nan, nan),
            (3, [1e5, 1.4, 1.49, 40], vf.AQUEOUS_GAS, 1.4, -0.4, 0, nan, nan, 1.49),
            (2, [1e5, 10.0, 20], vf.AQUEOUS_GAS, 10.0, -9.0, 0, nan, nan, nan),
            (2, [1e5, 50.5, 20], vf.AQUEOUS, 1, 0, 0, 0.5, nan, nan),
        ]
        for nk, x, cond, sw, sg, so, xaw, xw, xg in cases:
            with self.subTest(x=x):
                c, q = vf.decode_state(x, nk)
                self.assertEqual(c, cond)
                self.assertEqual((q["P"], q["T"]), (x[0], x[-1]))
                for key, want in (("SW", sw), ("SG", sg), ("SO", so), ("XAW", xaw),
                                  ("XMOLOW", xw), ("XMOLOG", xg)):
                    if want is None:
                        self.assertIsNone(q[key], key)
                    else:
                        self.assertAlmostEqual(q[key], want, places=12, msg=key)
        with self.assertRaises(ValueError):
            vf.decode_state([1e5, 0.5], 2)


class Series(TempDirTest):
    def test_fixture_lines(self):
        rows = vf.read_series(self.data("FOFT"), "FOFT")
        self.assertEqual([(r.kcyc, r.time) for r in rows], [(1, 100.0), (2, 250.0), (3, 600.0)])
        self.assertEqual(rows[0].groups[1], (4, (1.3e5, 40.0, 0.2, 10.2)))
        self.assertTrue(math.isnan(rows[1].groups[1][1][1]))  # asterisks
        rows = vf.read_series(self.data("COFT"), "COFT")
        self.assertEqual(rows[1].groups[0], (2, (0.0, -1.883e-4, -15.81)))
        self.assertEqual([g[0] for g in vf.read_series(self.data("GOFT"), "GOFT")[0].groups],
                         [1, 1, 5])

    def test_a_line_with_a_broken_group_is_reported(self):
        path = self.write("FOFT", "    1 , 0.1E+03 ,     1 , 0.1 , 0.2 , 0.3 , \n")
        with self.assertRaisesRegex(vf.FileFormatError, "FOFT, line 1: expected .* found 6 items"):
            vf.read_series(path, "FOFT")
        path = self.write("COFT", "    1 , 0.1E+03 ,     1 , 0.1 , x.2 , 0.3 , \n")
        with self.assertRaisesRegex(vf.FileFormatError, "COFT, line 1: cannot read 'x.2'"):
            vf.read_series(path, "COFT")

    def test_kind_from_the_file_name(self):
        self.assertEqual(vf.kind_of("run/FOFT"), "FOFT")
        self.assertEqual(vf.kind_of("goft_run2"), "GOFT")
        self.assertIsNone(vf.kind_of("SAVE"))


class GenerAndDeck(TempDirTest):
    def test_sources_skip_tables_and_unknown_types(self):
        mesh = vf.read_mesh(self.data("MESH"))
        got = vf.read_gener(self.data("GENER"), mesh)
        self.assertEqual(got, [("A11 1", "INJ 1", 1), ("A11 1", "HTR 1", 1),
                               ("XYZ 9", "SRC 9", 0), ("A11 3", "PRO 1", 5)])

    def test_rocks_entries_skip_their_optional_records(self):
        deck = ["TITLE", "ROCKS",
                "SAND1    2     2650.      0.35",
                "     1.E-8",  # NAD >= 1
                "   12            0.1", "       0.8",  # type 12 and its continuation
                "    7          0.457",
                "SEED     0       0.7       0.3       2.0",
                "", "PARAM", "ROCKS", "SEED     0       0.1", ""]
        blocks = vf.rocks_blocks(deck)
        self.assertEqual([[(e.line, e.name, e.drok, e.por) for e in b] for b in blocks],
                         [[(2, "SAND1", 2650.0, 0.35), (7, "SEED ", 0.7, 0.3)],
                          [(11, "SEED ", 0.1, 0.0)]])


if __name__ == "__main__":
    unittest.main()
