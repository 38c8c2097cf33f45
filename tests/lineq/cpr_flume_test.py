#!/usr/bin/env python3
"""The first 30 s of the steam-injection flume of the benchmark (150 x 80 elements, a fine-sand
lens in coarse sand, three phases) with MATSLV 7: every Newton system is solved (IERR 0) in few
Krylov iterations, as the pressure-aware preconditioner is meant to, and the run reaches its end
time. The run is given PETSc options in the environment that would ruin the solution and fill the
report: the solver keeps them out. Exit status 77 (skipped) when the build has no MATSLV 7.

  cpr_flume_test.py VESKAR SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

MEAN_BOUND = 25  # mean Krylov iterations per solution
MAX_BOUND = 40   # iterations of any one solution


def main():
    veskar, src = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([sys.executable, os.path.join(src, "bench", "make_flume.py"), d, "7", "30"],
                       check=True)
        env = dict(os.environ, PETSC_OPTIONS="-ksp_type richardson -ksp_max_it 1 -pc_type none "
                   "-log_view -help -options_left")
        with open(os.path.join(d, "run.deck")) as deck, open(os.path.join(d, "report"), "w") as rep:
            run = subprocess.run([veskar], stdin=deck, stdout=rep, stderr=subprocess.PIPE, cwd=d,
                                 env=env, text=True, errors="replace")
        rc = run.returncode
        report = open(os.path.join(d, "report"), errors="replace").read()
        assert "PETSc" not in report and "PETSc" not in run.stderr, "the library printed"
        if "MATSLV = 7: SUBROUTINE DSLCPR" not in report:
            print("built without MATSLV 7: skipped")
            return 77
        assert rc == 0, "exit status %d" % rc
        its = []
        for line in open(os.path.join(d, "LINEQ")):
            m = re.search(r"IERR=(\d)& ERR=(\S+) IT=\s*(\d+)", line)
            if m:
                assert m.group(1) == "0", line
                its.append(int(m.group(3)))
        assert len(its) >= 5, "only %d linear solutions" % len(its)
        mean = sum(its) / len(its)
        print("%d solutions, mean %.1f, largest %d Krylov iterations" % (len(its), mean, max(its)))
        assert mean <= MEAN_BOUND, mean
        assert max(its) <= MAX_BOUND, max(its)
        save = open(os.path.join(d, "SAVE")).read().split("\n")
        assert float(save[0].split("TIME")[1]) == 30.0, save[0]
    return 0


if __name__ == "__main__":
    sys.exit(main())
