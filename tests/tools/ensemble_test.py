"""veskar-ensemble: safe deck substitution, seeds, runs and the summary table."""

import csv
import importlib.machinery
import importlib.util
import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tooltest import DATA, TOOLS, TempDirTest, run_tool  # noqa: E402

import veskar_files as vf  # noqa: E402

HAVE_PARALLEL = shutil.which("parallel") is not None
NO_PARALLEL = "GNU parallel is not installed (apt-get install parallel)"


def load_module():
    path = os.path.join(TOOLS, "veskar-ensemble")
    loader = importlib.machinery.SourceFileLoader("veskar_ensemble", path)
    spec = importlib.util.spec_from_loader("veskar_ensemble", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


ens = load_module()

# A stand-in for the simulator: reads the deck on standard input, writes a
# report and the files of a finished run, and ends as the title asks:
# "EXIT n", "KILL" (killed by a signal) or "SLEEP" (until stopped).
FAKE = f"""#!/usr/bin/python3
import os, shutil, signal, sys, time
deck = sys.stdin.read().splitlines()
words = deck[0].split()
print("REPORT OF", deck[0])
print("warning from the fake", file=sys.stderr)
for name in ("MESH", "FOFT", "COFT", "GOFT", "SAVE"):
    shutil.copy(os.path.join({DATA!r}, name), name)
if words[0] == "KILL":
    os.kill(os.getpid(), signal.SIGKILL)
if words[0] == "SLEEP":
    time.sleep(60)
sys.exit(int(words[1]))
"""

TEMPLATE = """EXIT @s:i@
ROCKS----1----*----2----*----3----*----4----*----5----*----6----*----7----*----8
SAND     0    2650.0@  por   @@  perm  @    1.e-12    1.e-12      2.00    1000.0
SEED     0       0.5       0.0       2.0       0.0
@name:a@

ENDCY
"""


class Substitution(unittest.TestCase):
    def test_values_for_fixed_column_fields(self):
        F = ens.Field
        real10, int5, text5 = F(0, 0, 10, "x", "r"), F(0, 0, 5, "n", "i"), F(0, 0, 5, "a", "a")
        cases = [
            (real10, "0.35", "      0.35"),
            (real10, "5", "        5."),  # a point, so that no decimals are implied
            (real10, "1e-12", "    1.e-12"),
            (real10, "-2.5D3", "    -2.5D3"),
            (real10, "0.000000000001", "    1.E-12"),  # rewritten, same value
            (real10, "123456.789012", None),
            (int5, "42", "   42"),
            (int5, "-0007", "   -7"),
            (text5, "A1  1", "A1  1"),
            (text5, "AB", "AB   "),
        ]
        for f, text, want in cases:
            with self.subTest(text=text):
                if want is None:
                    with self.assertRaisesRegex(ValueError, "does not fit in 10 columns"):
                        ens.field_text(f, text)
                else:
                    got = ens.field_text(f, text)
                    self.assertEqual(got, want)
                    if f.kind == "r":
                        self.assertEqual(vf.parse_real(got, 4), float(text.replace("D", "E")))
        bad = [(real10, "1;rm -rf ~"), (real10, "$(id)"), (real10, "nan"), (real10, "inf"),
               (real10, "1_000"), (real10, "1e999"), (int5, "1.0"), (int5, "123456"), (text5, "TOO LONG"),
               (text5, "A\n1"), (real10, "")]
        for f, text in bad:
            with self.subTest(bad=text), self.assertRaises(ValueError):
                ens.field_text(f, text)

    def test_seeds_start_distinct_streams(self):
        seeds = ens.make_seeds(50, 7)
        self.assertEqual(seeds, ens.make_seeds(50, 7))
        self.assertNotEqual(seeds, ens.make_seeds(50, 8))
        steps = {int(float(s) * ens.RAND_MOD) for s in seeds}
        self.assertEqual(len(steps), 50)
        for s in seeds:
            self.assertEqual(len(s), 10)
            self.assertTrue(0.0 < float(s) < 1.0)


class Ensemble(TempDirTest):
    def setUp(self):
        super().setUp()
        self.template = self.write("template", TEMPLATE)
        self.fake = self.write("fake-veskar", FAKE)
        os.chmod(self.fake, stat.S_IRWXU)

    def make(self, table, outdir="ens", *extra):
        tab = self.write("table.tsv", table)
        return run_tool("veskar-ensemble", "make", self.template, os.path.join(self.tmp, outdir),
                        "--table", tab, *extra)

    def summary(self, outdir="ens"):
        with open(os.path.join(self.tmp, outdir, "summary.tsv")) as f:
            return list(csv.DictReader(f, delimiter="\t"))

    def test_table_values_go_into_their_columns_only(self):
        r = self.make("s\tpor\tperm\tname\n0\t0.30\t1e-12\tA1  1\n1\t.4\t2.5E-13\tB\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp, "ens/case-0002/deck")) as f:
            deck = f.read().splitlines()
        template = TEMPLATE.splitlines()
        self.assertEqual(deck[0], "EXIT     1")
        self.assertEqual(deck[2], "SAND     0    2650.0        .4   2.5E-13    1.e-12    1.e-12"
                                  "      2.00    1000.0")
        self.assertEqual(deck[4], "B       ")
        self.assertEqual(deck[1], template[1])
        self.assertEqual(deck[3:4] + deck[5:], template[3:4] + template[5:])
        self.assertEqual(len(deck[2]), len(template[2]))
        with open(os.path.join(self.tmp, "ens/cases.tsv")) as f:
            self.assertEqual(f.read().splitlines()[1:],
                             ["case-0001\t0\t0.30\t1e-12\tA1  1", "case-0002\t1\t.4\t2.5E-13\tB"])

    def test_bad_tables_make_nothing(self):
        head = "s,por,perm,name\n"
        cases = [
            ("s,por,perm\n0,0.3,1e-12\n", "field @name@ has no column"),
            (head.replace("\n", ",x\n") + "0,0.3,1e-12,A,1\n", "column x marks no field"),
            (head + "0,0.3,1e-12\n", "line 2: 3 values for 4 parameters"),
            (head + "0,0.3,1e-12,A\n1,0.3,1.2345678e-12,A\n", "line 3, perm: 1.2345678e-12 does"
                                                              " not fit in 10 columns"),
            (head + "0,0.3,`id`,A\n", "'`id`' is not a number"),
            (head + "0.5,0.3,1e-12,A\n", "line 2, s: '0.5' is not an integer"),
            (head, "no cases after the header"),
            ("s por perm 2x\n", "'2x' is not a parameter name"),
        ]
        for table, message in cases:
            with self.subTest(message=message):
                r = self.make(table)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(sorted(os.listdir(self.tmp)),
                                 ["fake-veskar", "table.tsv", "template"])
        self.assertEqual(self.make(head + "0,0.3,1e-12,A\n").returncode, 0)
        r = self.make(head + "0,0.3,1e-12,A\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn("exists and is not empty", r.stderr)

    def test_seeds_go_into_the_seed_domain(self):
        out = os.path.join(self.tmp, "seeds")
        r = run_tool("veskar-ensemble", "make", self.data_template(), out, "--seeds", "8")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "ensemble.json")) as f:
            cfg = json.load(f)
        seeds = [c["params"]["seed"] for c in cfg["cases"]]
        self.assertEqual(len(set(seeds)), 8)
        with open(self.data_template()) as f:
            template = f.read().splitlines()
        for k, s in enumerate(seeds, 1):
            with open(os.path.join(out, "case-%04d" % k, "deck")) as f:
                deck = f.read().splitlines()
            self.assertEqual(deck[3][10:20], s)  # DROK of "SEED "
            self.assertEqual(deck[3][:10] + deck[3][20:], template[3][:10] + template[3][20:])
            self.assertEqual(deck[:3] + deck[4:], template[:3] + template[4:])
        # A template with DROK 0 and POR set takes logarithmic seeds in POR.
        log = self.write("log", "T\nROCKS\nSEED     0       0.0       0.3\n\nENDCY\n")
        r = run_tool("veskar-ensemble", "make", log, os.path.join(self.tmp, "log-ens"),
                     "--seeds", "2", "--master-seed", "3")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.tmp, "log-ens/case-0002/deck")) as f:
            line = f.read().splitlines()[2]
        self.assertEqual(line[:20], "SEED     0       0.0")
        self.assertEqual(line[20:30], ens.make_seeds(2, 3)[1])
        for template, args, message in (
                (self.template, ["--seeds", "2"], "field @s@ needs --table"),
                (log, ["--seeds", "0"], "at least 1"),
                (self.write("x", "T\nROCKS\nSAND     0\n\n"), ["--seeds", "2"], 'no domain "SEED "'),
                (self.data_template(), ["--seeds", "2", "--seed-field", "por"], "precedence")):
            r = run_tool("veskar-ensemble", "make", template, os.path.join(self.tmp, "bad"), *args)
            self.assertEqual(r.returncode, 1, message)
            self.assertIn(message, r.stderr)

    def data_template(self):
        return self.write("seed-template", TEMPLATE.replace("@s:i@", "    0").replace(
            "@  por   @@  perm  @", "      0.35    1.e-12").replace("@name:a@", ""))

    VALUES = ["foft:A21 2:P", "save:A21 2:SG", "coft:A11 1A21 1:FLOAQ", "goft:A11 3:GRATE",
              "foft:ZZZ 9:T", "save:A11 1:XAW"]

    def check_summary(self, outdir):
        rows = self.summary(outdir)
        self.assertEqual([(r["case"], r["s"], r["status"], r["meaning"]) for r in rows],
                         [("case-0001", "0", "0", "normal end"),
                          ("case-0002", "3", "3", "flow simulation skipped (fatal input condition)"),
                          ("case-0003", "1", "1", "simulation failed (no convergence)"),
                          ("case-0004", "5", "5", "interrupted: CPU-time limit MSEC reached"),
                          ("case-0005", "6", "6", "interrupted by a signal (SIGTERM/SIGINT), "
                           "SAVE of the last converged step"),
                          ("case-0006", "7", "7", "a file or the report could not be written")])
        for r in rows:
            self.assertEqual((r["final_time_s"], r["steps"], r["iterations"]), ("86400", "17", "52"))
            self.assertEqual([r[v] for v in self.VALUES],
                             ["132000", "0.2", "-0.0001883", "-0.0025", "NA", "0.001"])

    def test_run_with_gnu_parallel_and_serially(self):
        table = ("s,por,perm,name\n0,0.3,1e-12,A\n3,0.3,1e-12,B\n1,0.3,1e-12,C\n"
                 "5,0.3,1e-12,D\n6,0.3,1e-12,E\n7,0.3,1e-12,F\n")
        # The directory name would break any command line built for a shell.
        outdir = "ens $(touch pwned);'q"
        extra = []
        for v in self.VALUES:
            extra += ["--value", v]
        self.assertEqual(self.make(table, outdir, "--copy", self.data("GENER"), *extra)
                         .returncode, 0)
        case = os.path.join(self.tmp, outdir, "case-0001")
        with open(os.path.join(case, "INCON"), "w") as f:
            f.write("left over from an earlier run\n")
        modes = [["--serial"]] + ([["-j", "3"]] if HAVE_PARALLEL else [])
        for mode in modes:
            with self.subTest(mode=mode):
                r = run_tool("veskar-ensemble", "run", os.path.join(self.tmp, outdir),
                             "--exe", self.fake, *mode)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_summary(outdir)
                self.assertRegex(r.stdout, r"case-0002 +3 .* 3 +flow simulation skipped")
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "pwned")))
                self.assertFalse(os.path.exists(os.path.join(case, "INCON")))
                self.assertTrue(os.path.exists(os.path.join(case, "GENER")))
                with open(os.path.join(case, "report")) as f:
                    self.assertEqual(f.read(), "REPORT OF EXIT     0\n")
                with open(os.path.join(case, "stderr")) as f:
                    self.assertEqual(f.read(), "warning from the fake\n")

    @unittest.skipUnless(HAVE_PARALLEL, NO_PARALLEL)
    def test_hosts_from_an_ssh_login_file(self):
        self.assertEqual(self.make("s,por,perm,name\n0,1,1,A\n2,1,1,B\n").returncode, 0)
        hosts = self.write("hosts", "2/:\n")  # two jobs on this machine
        r = run_tool("veskar-ensemble", "run", os.path.join(self.tmp, "ens"), "--exe", self.fake,
                     "--sshloginfile", hosts)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([r["status"] for r in self.summary()], ["0", "2"])
        with open(os.path.join(self.tmp, "ens", "joblog")) as f:
            self.assertEqual(len(f.read().splitlines()), 3)  # heading and two jobs

    def test_signals_timeouts_and_cases_not_run(self):
        self.assertEqual(self.make("s,por,perm,name\n0,1,1,A\n0,1,1,B\n0,1,1,C\n").returncode, 0)
        for k, title in ((2, "KILL"), (3, "SLEEP")):
            path = os.path.join(self.tmp, "ens", "case-%04d" % k, "deck")
            with open(path) as f:
                lines = f.read().splitlines()
            with open(path, "w") as f:
                f.write("\n".join([title] + lines[1:]) + "\n")
        r = run_tool("veskar-ensemble", "run", os.path.join(self.tmp, "ens"), "--exe", self.fake,
                     "--serial", "--timeout", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([(r["status"], r["meaning"]) for r in self.summary()],
                         [("0", "normal end"), ("signal 9", "killed by a signal"),
                          ("timeout 2", "time limit reached")])
        os.remove(os.path.join(self.tmp, "ens", "case-0001", "status"))
        r = run_tool("veskar-ensemble", "collect", os.path.join(self.tmp, "ens"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.summary()[0]["status"], "not run")

    def test_slurm_array_script(self):
        self.assertEqual(self.make("s,por,perm,name\n0,1,1,A\n1,1,1,B\n").returncode, 0)
        outdir = os.path.join(self.tmp, "ens")
        r = run_tool("veskar-ensemble", "slurm", outdir, "--exe", self.fake, "--time",
                     "00:10:00", "--max-running", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        script = os.path.join(outdir, "slurm-array.sh")
        with open(script) as f:
            text = f.read()
        self.assertIn("#SBATCH --array=1-2%1\n", text)
        self.assertIn("#SBATCH --time=00:10:00\n", text)
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="2")
        p = subprocess.run(["bash", script], env=env, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertFalse(os.path.exists(os.path.join(outdir, "case-0001", "status")))
        with open(os.path.join(outdir, "case-0002", "status")) as f:
            self.assertEqual(f.readline(), "exit 1\n")
        r = run_tool("veskar-ensemble", "slurm", outdir, "--exe", self.fake,
                     "--partition", "x\n#SBATCH --wrap=rm")
        self.assertEqual(r.returncode, 1)
        self.assertIn("letters, digits", r.stderr)

    def test_usage_errors(self):
        self.assertEqual(self.make("s,por,perm,name\n0,1,1,A\n").returncode, 0)
        outdir = os.path.join(self.tmp, "ens")
        env = dict(os.environ, PATH=os.path.join(self.tmp, "empty"))
        cases = [
            (["run", outdir, "--exe", os.path.join(self.tmp, "none")], None,
             "is not an executable file"),
            (["run", outdir, "--exe", self.fake], env, "install it or run with --serial"),
            (["collect", self.tmp], None, "not an ensemble directory"),
            (["collect", outdir, "--value", "foft:A11 1"], None, "expected KIND:ITEM:QUANTITY"),
            (["collect", outdir, "--value", "save:A11 1:PRES"], None, "quantity must be one of"),
            (["run-case", self.tmp, "--exe", self.fake], None, "not an ensemble directory"),
            (["run-case", os.path.join(self.tmp, "x", "case-0001"), "--exe", self.fake], None,
             "not an ensemble directory"),
        ]
        for args, e, message in cases:
            with self.subTest(args=args):
                r = run_tool("veskar-ensemble", *args, env=e)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
        self.assertTrue(os.path.exists(self.template))  # run-case cleared nothing


if __name__ == "__main__":
    unittest.main()
