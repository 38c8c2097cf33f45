// Solver set-up (the settling of the SOLVR values and the matrix-solver report) and the
// linear-equation interface: band determination, the file LINEQ, failure codes, the zero count
// with its consequences, and the update of DX, with every solver and preprocessing option
// checked against a known solution of the Newton system.
#include "lineq/lineq.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "lineq/cpr.hpp"
#include "state/state.hpp"
#include "support/sim_run.hpp"

namespace {

using i64 = std::int64_t;

using Captured = vktest::CapturedReport;

// Text at column col (1-based) of a line.
std::string at(int col, const std::string& text) {
  return std::string(static_cast<std::size_t>(col - 1), ' ') + text;
}
// The line continued at column col.
std::string tab(std::string line, int col, const std::string& text) {
  line.resize(static_cast<std::size_t>(col - 1), ' ');
  return line + text;
}

// ------------------------------------------------------------------ SINSUB

struct SolvrCase {
  const char* what;
  bool solvr;
  i64 choice;  // MATSLV of the block, or MOP(21)
  const char *z, *o;
  double ritmax, closur;
  i64 neq, nela;
  // settled
  i64 matslv;
  const char *zs, *os;
  double ritmax_s, closur_s;
  i64 nmaxit;                      // with the iteration parameters; 0: none printed
  const char* reset;               // reset line fragment, or ""
  std::vector<const char*> warns;  // one fragment per warning
};

const SolvrCase kSolvr[] = {
    {"no SOLVR, MOP(21) 0",
     false,
     0,
     "",
     "",
     0,
     0,
     4,
     1000,
     3,
     "Z1",
     "O0",
     0.1,
     1.0E-6,
     400,
     "MATSLV =  0     - RESET INTERNALLY TO MATSLV = 3",
     {}},
    {"no SOLVR, MOP(21) 1: Z0 chosen before the reset",
     false,
     1,
     "",
     "",
     0,
     0,
     4,
     1000,
     6,
     "Z0",
     "O0",
     0.1,
     1.0E-6,
     0,
     "MATSLV =  1     - RESET INTERNALLY TO MATSLV = 6",
     {}},
    {"no SOLVR, MOP(21) 6", false, 6, "", "", 0, 0, 4, 1000, 6, "Z0", "O0", 0.1, 1.0E-6, 0, "", {}},
    {"no SOLVR, MOP(21) 8",
     false,
     8,
     "",
     "",
     0,
     0,
     4,
     1000,
     3,
     "Z1",
     "O0",
     0.1,
     1.0E-6,
     400,
     "MATSLV =  8     - RESET INTERNALLY TO MATSLV = 3",
     {}},
    {"direct solver with preprocessing",
     true,
     6,
     "Z2",
     "O1",
     0,
     0,
     4,
     1000,
     6,
     "Z0",
     "O0",
     0,
     0,
     0,
     "",
     {"ACTION TAKEN: RESET ZPROCS = Z2 TO *Z0*; CONTINUE EXECUTION",
      "ACTION TAKEN: RESET OPROCS = O1 TO *O0*; CONTINUE EXECUTION"}},
    {"direct solver, blank Z option",
     true,
     6,
     "  ",
     "O0",
     0,
     0,
     4,
     1000,
     6,
     "Z0",
     "O0",
     0,
     0,
     0,
     "",
     {"ACTION TAKEN: RESET ZPROCS =    TO *Z0*; CONTINUE EXECUTION"}},
    {"unknown options, zero tolerance and RITMAX",
     true,
     3,
     "z1",
     "O5",
     0,
     0,
     4,
     1000,
     3,
     "Z1",
     "O0",
     0.1,
     1.0E-12,
     400,
     "",
     {"UNKNOWN MATRIX PREPROCESSING OPTION ZPROCS = z1",
      "UNKNOWN MATRIX PREPROCESSING OPTION OPROCS = O5"}},
    {"negative RITMAX, coarse tolerance",
     true,
     2,
     "Z3",
     "O3",
     -0.5,
     1.0E-3,
     4,
     1000,
     2,
     "Z3",
     "O3",
     -0.5,
     1.0E-6,
     20,
     "",
     {}},
    {"RITMAX above 1, negative tolerance in range",
     true,
     4,
     "Z2",
     "O2",
     1.5,
     -1.0E-8,
     4,
     1000,
     4,
     "Z2",
     "O2",
     0.1,
     -1.0E-8,
     400,
     "",
     {}},
    {"NEQ = 1", true, 5, "Z4", "O4", 1.0, 1.0E-14, 1, 30, 5, "Z0", "O0", 1.0, 1.0E-12, 30, "", {}},
    {"small problem, MATSLV 0 in the block",
     true,
     0,
     "Z1",
     "O0",
     0.5,
     1.0E-8,
     3,
     10,
     3,
     "Z1",
     "O0",
     0.5,
     1.0E-8,
     20,
     "MATSLV =  0     - RESET INTERNALLY TO MATSLV = 3",
     {}},
    {"MATSLV 8 in the block",
     true,
     8,
     "Z1",
     "O4",
     0.2,
     1.0E-9,
     3,
     100,
     3,
     "Z1",
     "O4",
     0.2,
     1.0E-9,
     60,
     "MATSLV =  8     - RESET INTERNALLY TO MATSLV = 3",
     {}},
};

TEST(Sinsub, SettlesEveryChoiceWithItsWarnings) {
  for (const SolvrCase& c : kSolvr) {
    vk::State s;
    Captured cap;
    s.report = &cap.report;
    s.sz.NEQ = c.neq;
    s.sz.NELA = c.nela;
    s.rp.solvr_given = c.solvr;
    if (c.solvr) {
      s.rp.MATSLV = c.choice;
      s.rp.ZPROCS = c.z;
      s.rp.OPROCS = c.o;
      s.rp.RITMAX = c.ritmax;
      s.rp.CLOSUR = c.closur;
    } else {
      s.rp.MOP[21] = c.choice;
    }
    vk::SINSUB(s);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.rp.MATSLV, c.matslv);
    EXPECT_EQ(s.rp.ZPROCS, c.zs);
    EXPECT_EQ(s.rp.OPROCS, c.os);
    EXPECT_EQ(s.rp.RITMAX, c.ritmax_s);
    EXPECT_EQ(s.rp.CLOSUR, c.closur_s);
    EXPECT_EQ(cap.has("RITMAX: MAXIMUM # OF CG ITERATIONS"), c.nmaxit != 0);
    if (c.nmaxit != 0) {
      EXPECT_EQ(s.ls.NMAXIT, c.nmaxit);
    }
    EXPECT_EQ(cap.count("- RESET INTERNALLY TO MATSLV ="), *c.reset ? 1 : 0);
    if (*c.reset) {
      EXPECT_TRUE(cap.has(c.reset));
    }
    EXPECT_EQ(cap.count("WARNING-WARNING-"), static_cast<int>(c.warns.size()));
    for (const char* w : c.warns) EXPECT_TRUE(cap.has(w)) << w;
    EXPECT_EQ(cap.has(" !!!!! NEQ=1; DO NOT PERFORM ANY MATRIX PREPROCESSING"), c.neq == 1);
    EXPECT_TRUE(cap.has(
        c.solvr ? "THE SOLVER IS DETERMINED FROM THE SOLVR DATA BLOCK - MOP(21) IS OVERRIDEN !!!"
                : "THE SOLVER IS DETERMINED FROM MOP(21)"));
  }
}

TEST(Sinsub, DefaultReportLineByLine) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  s.sz.NEQ = 4;
  s.sz.NELA = 1000;
  vk::SINSUB(s);
  const std::string stars(130, '*');
  const std::string side = "*" + std::string(128, ' ') + "*";
  const std::string prec = "INCOMPLETE LU FACTORIZATION PRECONDITIONING";
  const std::vector<std::string> want = {
      "\f",
      stars,
      side,
      tab(tab("*", 29,
              "M A T R I X   S O L V E R   A N D   R E L E V A N T   I N F O R M A T I O N"),
          130, "*"),
      side,
      stars,
      "",
      at(5, "THE SOLVER IS DETERMINED FROM MOP(21)"),
      at(5, "THE SOLUTION METHOD INDICATOR MATSLV =  0     - RESET INTERNALLY TO MATSLV = 3"),
      "",
      at(5, "THE SOLUTION METHOD INDICATOR MATSLV =  3"),
      at(10, "MATSLV = 1: NOT AVAILABLE     - SET TO DEFAULT SOLVER"),
      at(10, "MATSLV = 2: SUBROUTINE DSLUBC - BI-CONJUGATE GRADIENT SOLVER"),
      at(42, prec),
      at(10,
         "MATSLV = 3: SUBROUTINE DSLUCS (DEFAULT) - LANCZOS-TYPE CONJUGATE GRADIENT SQUARED "
         "SOLVER "),
      at(52, prec),
      at(10,
         "MATSLV = 4: SUBROUTINE DSLUGM - GENERALIZED MINIMUM RESIDUAL CONJUGATE GRADIENT SOLVER"),
      at(42, prec),
      at(10, "MATSLV = 5: SUBROUTINE DLUSTB - STABILIZED BI-CONJUGATE GRADIENT SOLVER "),
      at(42, prec),
      at(10, "MATSLV = 6: SUBROUTINE LUBAND - DIRECT SOLVER USING LU DECOMPOSITION "),
      "",
      tab(at(5, "RITMAX: MAXIMUM # OF CG ITERATIONS AS FRACTION OF THE TOTAL NUMBER OF EQUATIONS "),
          95, "=  1.00000E-01"),
      at(10, "(0.0 < RITMAX <= 1.0,   DEFAULT = 0.1)"),
      tab(at(5, "CLOSUR: CONVERGENCE CRITERION FOR THE CG ITERATIONS  "), 95, "=  1.00000E-06"),
      at(10, "(1.0E-12 <= CLOSUR <= 1.0E-6,  DEFAULT = 1.0E-6)"),
      tab(at(5,
             "NMAXIT: MAXIMUM # OF CG ITERATIONS - NOT TO EXCEED THE TOTAL NUMBER OF EQUATIONS "
             "NELA*NEQ"),
          95, "=   400"),
      at(10, "(20 < NMAXIT <= NREDM)"),
      "",
      "",
      at(5, "THE MATRIX Z-PREPROCESSING SYSTEM IS ZPROCS = Z1"),
      at(10, "ZPROCS = Z0: NO Z-PREPROCESSING; DEFAULT FOR NEQ = 1 AND FOR MATSLV = 1, 6"),
      at(10, "ZPROCS = Z1: REPLACEMENT OF ZEROS ON THE MAIN-DIAGONAL BY A SMALL NUMBER; "),
      at(24, "DEFAULT FOR NEQ > 1 AND FOR 1 < MATSLV < 6"),
      at(10,
         "ZPROCS = Z2: LINEAR COMBINATION OF EQUATIONS IN EACH ELEMENT TO PRODUCE NON-ZERO MAIN "
         "DIAGONAL ENTRIES"),
      at(10, "ZPROCS = Z3: NORMALIZATION OF EQUATIONS, FOLLOWED BY Z2"),
      at(10, "ZPROCS = Z4: SAME AS IN OPROCS = O4"),
      "",
      "",
      at(5, "THE MATRIX O-PREPROCESSING SYSTEM IS OPROCS = O0"),
      at(10, "OPROCS = O0: NO O-PREPROCESSING; DEFAULT FOR NEQ = 1 AND FOR MATSLV = 1, 6"),
      at(10,
         "OPROCS = O1: ELIMINATION OF LOWER HALF OF THE MAIN-DIAGONAL SUBMATRIX WITH CENTER "
         "PIVOTING"),
      at(10,
         "OPROCS = O2: O1+ELIMINATION OF UPPER HALF OF THE MAIN-DIAGONAL SUBMATRIX WITH CENTER "
         "PIVOTING"),
      at(10, "OPROCS = O3: O2+NORMALIZATION - RESULTS IN UNIT MAIN-DIAGONAL SUBMATRICES "),
      at(10,
         "OPROCS = O4: PRE-PROCESSING WHICH RESULTS IN UNIT MAIN-DIAGONAL SUBMATRICES WITHOUT "
         "CENTER PIVOTING"),
      "",
  };
  const auto got = cap.lines();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// MATSLV 7 adds its line to the end of the solver table and takes the iteration parameters of the
// iterative solvers; a build without PETSc resets it to 3, with one warning on standard error.
TEST(Sinsub, Matslv7EndsTheTableWithItsLine) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  s.diag.err = err;
  s.sz.NEQ = 4;
  s.sz.NELA = 1000;
  s.rp.solvr_given = true;
  s.rp.MATSLV = 7;
  s.rp.ZPROCS = "Z1";
  s.rp.OPROCS = "O0";
  s.rp.RITMAX = 0.1;
  s.rp.CLOSUR = 1e-8;
  vk::SINSUB(s);
  std::fclose(err);
  const auto got = cap.lines();
  const auto first = std::find(got.begin(), got.end(),
                               at(10,
                                  "MATSLV = 6: SUBROUTINE LUBAND - DIRECT SOLVER USING LU "
                                  "DECOMPOSITION "));
  ASSERT_NE(first, got.end());
  std::vector<std::string> want = {
      at(10,
         "MATSLV = 7: SUBROUTINE DSLCPR - GMRES OR BI-CGSTAB WITH CONSTRAINED-PRESSURE-RESIDUAL "
         "PRECONDITIONING"),
      at(42, "ALGEBRAIC MULTIGRID ON PRESSURE, THEN INCOMPLETE LU FACTORIZATION"),
      "",
      tab(at(5, "RITMAX: MAXIMUM # OF CG ITERATIONS AS FRACTION OF THE TOTAL NUMBER OF EQUATIONS "),
          95, "=  1.00000E-01"),
  };
  if (!vk::cpr_available()) want.erase(want.begin(), want.begin() + 2);
  ASSERT_GE(got.end() - first, static_cast<std::ptrdiff_t>(want.size()) + 1);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(first[i + 1], want[i]) << "line " << i;
  EXPECT_EQ(s.ls.NMAXIT, 400);
  if (vk::cpr_available()) {
    EXPECT_EQ(s.rp.MATSLV, 7);
    EXPECT_TRUE(cap.has("THE SOLUTION METHOD INDICATOR MATSLV =  7"));
    EXPECT_FALSE(cap.has("RESET INTERNALLY"));
    EXPECT_EQ(s.diag.warnings, 0);
  } else {
    EXPECT_EQ(s.rp.MATSLV, 3);
    EXPECT_TRUE(cap.has("MATSLV =  7     - RESET INTERNALLY TO MATSLV = 3"));
    EXPECT_EQ(s.diag.warnings, 1);
  }
}

// The warnings laid out in full, once each.
TEST(Sinsub, WarningLayout) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  s.sz.NEQ = 4;
  s.sz.NELA = 10;
  s.rp.solvr_given = true;
  s.rp.MATSLV = 6;
  s.rp.ZPROCS = "Z3";
  s.rp.OPROCS = "O0";
  vk::SINSUB(s);
  std::string warn = " ";
  for (int i = 0; i < 15; ++i) warn += "WARNING-";
  const auto lines = cap.lines();
  const auto it = std::find(lines.begin(), lines.end(), warn);
  ASSERT_NE(it, lines.end());
  ASSERT_GE(lines.end() - it, 4);
  EXPECT_EQ(*(it - 1), "");
  EXPECT_EQ(*(it + 1), "");
  EXPECT_EQ(*(it + 2), at(14, "FOR MATSLV = 6, NO Z-PREPROCESSING CAN BE USED."));
  EXPECT_EQ(*(it + 3), at(14, "ACTION TAKEN: RESET ZPROCS = Z3 TO *Z0*; CONTINUE EXECUTION"));
}

// ------------------------------------------------------------------ LINEQ

struct Mesh {
  i64 nel = 0, nela = 0, neq = 3;
  std::vector<std::pair<i64, i64>> conns;
};

// Four active elements in a ring (the incomplete factorisation is not exact on it) and one
// inactive boundary element joined to element 4.
Mesh ring() {
  Mesh m;
  m.nel = 5;
  m.nela = 4;
  m.conns = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {4, 5}};
  return m;
}

// Jacobian in the storage order of the assembly (diagonal blocks first, then two off-diagonal
// blocks per connection of active elements), a known solution x and b = A*x.
struct Jacobian {
  std::vector<i64> irn, icn;
  std::vector<double> co, x, b;
  i64 diag_pos(i64 n, i64 i, i64 neq) const { return ((n - 1) * neq + i - 1) * neq + i; }
};

Jacobian build_jacobian(const Mesh& m, unsigned seed,
                        const std::vector<std::pair<i64, i64>>& zeros = {}) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Jacobian J;
  const i64 neq = m.neq;
  const auto add = [&](i64 r, i64 c, double v) {
    J.irn.push_back(r);
    J.icn.push_back(c);
    J.co.push_back(v);
  };
  for (i64 n = 1; n <= m.nela; ++n)
    for (i64 k = 1; k <= neq; ++k)
      for (i64 l = 1; l <= neq; ++l)
        add((n - 1) * neq + k, (n - 1) * neq + l, k == l ? 3.0 * neq + u(g) : u(g));
  for (const auto& [e1, e2] : m.conns) {
    if (e1 > m.nela || e2 > m.nela) continue;
    for (i64 k = 1; k <= neq; ++k)
      for (i64 l = 1; l <= neq; ++l) {
        add((e1 - 1) * neq + k, (e2 - 1) * neq + l, 0.5 * u(g));
        add((e2 - 1) * neq + k, (e1 - 1) * neq + l, 0.5 * u(g));
      }
  }
  for (const auto& [n, i] : zeros) J.co[static_cast<std::size_t>(J.diag_pos(n, i, neq) - 1)] = 0.0;
  const auto nrow = static_cast<std::size_t>(neq * m.nela);
  for (std::size_t i = 0; i < nrow; ++i)
    J.x.push_back(0.5 + std::cos(0.7 * static_cast<double>(i)));
  J.b.assign(nrow, 0.0);
  for (std::size_t k = 0; k < J.co.size(); ++k)
    J.b[static_cast<std::size_t>(J.irn[k] - 1)] +=
        J.co[k] * J.x[static_cast<std::size_t>(J.icn[k] - 1)];
  return J;
}

// A state ready for LINEQ: mesh, solver choice, report and file LINEQ.
struct Fixture {
  vk::State s;
  Captured cap;
  vktest::ScratchDir dir{"lineq"};
  Mesh m;

  explicit Fixture(Mesh mesh, i64 matslv = 3, const char* z = "Z1", const char* o = "O0")
      : m(std::move(mesh)) {
    s.report = &cap.report;
    s.files.LINEQ.open((dir.path / "LINEQ").string());
    s.sz.NEL = m.nel;
    s.sz.NELA = m.nela;
    s.sz.NCON = static_cast<i64>(m.conns.size());
    s.sz.NEQ = m.neq;
    s.sz.NK = m.neq;  // isothermal: NKP1 = NEQ+1 slots per element in DX
    s.derive_sizes();
    for (i64 c = 1; c <= s.sz.NCON; ++c) {
      s.cn.IEL1(c) = m.conns[static_cast<std::size_t>(c - 1)].first;
      s.cn.IEL2(c) = m.conns[static_cast<std::size_t>(c - 1)].second;
    }
    for (i64 n = 1; n <= m.nel; ++n) s.el.ELEM(n) = vk::Name5("EL" + std::to_string(100 + n));
    s.dims.LENW = 2817000;
    s.dims.LENIW = 1232032;
    s.rp.MATSLV = matslv;
    s.rp.ZPROCS = z;
    s.rp.OPROCS = o;
    s.rp.CLOSUR = 1.0E-12;
    s.rp.WNR = 1.0;
    s.ls.NMAXIT = 200;
    s.ts.KCYC = 7;
    s.ts.ITER = 2;
    s.ts.DELTEX = 1000.0;
    vk::allocate_linear_system(s);
  }
  // An assembly of the whole pattern (coordinate form). After a kept pattern no assembly of a run
  // does this; here it gives the fresh conversion that a kept pattern is compared with.
  void assemble(const Jacobian& J) {
    s.ls.pattern_kept = false;
    vk::allocate_linear_system(s);
    s.NZ = static_cast<i64>(J.co.size());
    for (i64 k = 1; k <= s.NZ; ++k) {
      s.IRN(k) = J.irn[static_cast<std::size_t>(k - 1)];
      s.ICN(k) = J.icn[static_cast<std::size_t>(k - 1)];
      s.CO(k) = J.co[static_cast<std::size_t>(k - 1)];
    }
    for (std::size_t i = 0; i < J.b.size(); ++i) s.R(static_cast<i64>(i) + 1) = J.b[i];
  }
  // An assembly after the pattern was kept stores the values only, in its own order (as MULTI).
  void assemble_values(const Jacobian& J) {
    s.ls.values_only = s.ls.pattern_kept;
    s.NZ = static_cast<i64>(J.co.size());
    for (i64 k = 1; k <= s.NZ; ++k) s.CO(k) = J.co[static_cast<std::size_t>(k - 1)];
    for (std::size_t i = 0; i < J.b.size(); ++i) s.R(static_cast<i64>(i) + 1) = J.b[i];
  }
  std::vector<std::string> lineq_file() {
    s.files.LINEQ.flush();
    return vktest::lines_of(vktest::slurp(dir.path / "LINEQ"));
  }
  // Largest deviation of DX (unknown M of element n at (n-1)*NKP1+M) from start + wnr*x.
  double dx_error(const Jacobian& J, double wnr, double start = 0.0) const {
    double worst = 0.0;
    for (i64 n = 1; n <= m.nela; ++n)
      for (i64 k = 1; k <= m.neq; ++k) {
        const double want = start + wnr * J.x[static_cast<std::size_t>((n - 1) * m.neq + k - 1)];
        worst = std::max(worst, std::fabs(s.DX((n - 1) * s.sz.NKP1 + k) - want));
      }
    return worst;
  }
};

TEST(Lineq, DirectSolutionUpdatesDxWithWeightAndLeavesTheOtherSlots) {
  Fixture f(ring(), 6, "Z0", "O0");
  f.s.rp.WNR = 0.5;
  f.s.rp.MOP[6] = 5;
  std::fill_n(f.s.DX.data(), 5 * f.s.sz.NKP1, 2.0);
  const Jacobian J = build_jacobian(f.m, 11, {{2, 1}});  // a zero pivot needs no preprocessing
  f.assemble(J);
  vk::LINEQ(f.s);
  EXPECT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_LT(f.dx_error(J, 0.5, 2.0), 1e-12);
  for (i64 n = 1; n <= 4; ++n) EXPECT_EQ(f.s.DX(n * f.s.sz.NKP1), 2.0);  // slot NKP1 untouched
  for (i64 k = 1; k <= f.s.sz.NKP1; ++k) EXPECT_EQ(f.s.DX(4 * f.s.sz.NKP1 + k), 2.0);  // inactive
  EXPECT_TRUE(f.lineq_file().empty());  // the direct path writes nothing there

  // Band of the ring: element 1 is coupled to element 4, 9 to 11 columns away.
  EXPECT_EQ(f.s.ls.KL, 11);
  EXPECT_EQ(f.s.ls.KU, 11);
  EXPECT_EQ(f.s.ls.LDAB, 34);

  const auto lines = f.cap.lines();
  EXPECT_EQ(
      lines[0],
      " !!!!! L I N E Q !!!!!  AT [KCYC, ITER] = [    7,  2]   ICALL =    1   N =  12   NZ =     "
      "108   IZEROD =      0   OR  0.00 % ZEROS");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], " ===== INCREMENTS ====   IN ORDER OF PRIMARY VARIABLES");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6].substr(0, 28), "       AT ELEMENT *EL101*   ");
  EXPECT_EQ(lines[6].size(), 28u + 3 * 13);
  EXPECT_NEAR(std::stod(lines[6].substr(28, 13)), J.x[0], 1e-6);
}

TEST(Lineq, BandWiderThanTheWorkSpaceStops) {
  for (i64 lenw : {i64{12 * 34 - 1}, i64{12 * 34}}) {
    Fixture f(ring(), 6, "Z0", "O0");
    f.s.dims.LENW = lenw;
    const Jacobian J = build_jacobian(f.m, 12);
    f.assemble(J);
    if (lenw == 12 * 34) {
      EXPECT_NO_THROW(vk::LINEQ(f.s));
      EXPECT_LT(f.dx_error(J, 1.0), 1e-12);
      continue;
    }
    try {
      vk::LINEQ(f.s);
      FAIL() << "no stop";
    } catch (const vk::Stop& e) {
      EXPECT_EQ(e.status, vk::kExitStop);
    }
    std::string errors;
    for (int i = 0; i < 20; ++i) errors += "ERROR-";
    const auto lines = f.cap.lines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[2], errors);
    EXPECT_EQ(lines[4], at(33, "       S I M U L A T I O N   A B O R T E D"));
    EXPECT_EQ(lines[5], at(40, "DECLARED BANDWIDTH SMALLER THAN NEEDED"));
    EXPECT_EQ(lines[6], at(33, "        PLEASE CORRECT AND TRY AGAIN"));
    EXPECT_EQ(lines[8],
              at(20, "THE NUMBER OF NEEDED DIAGONALS IS  34 WHILE THE AVAILABLE NUMBER IS   33"));
    EXPECT_EQ(lines[10], at(27, "THE PARAMETER NRWORK MUST BE INCREASED TO AT LEAST        408"));
    EXPECT_EQ(lines[12], errors);
  }
}

// The ring with elements 1 and 2 joined twice (in either order): a block position repeated.
Mesh ring_joined_twice(bool reversed) {
  Mesh m = ring();
  m.conns.insert(m.conns.begin() + 2,
                 reversed ? std::pair<i64, i64>{2, 1} : std::pair<i64, i64>{1, 2});
  return m;
}

// The pattern kept from the first Jacobian serves the later ones: a values-only assembly gives
// bit for bit the column form, increments, zero counts and solver records of a fresh conversion
// of the same Jacobian, for every iterative solver, with zeros on the main diagonal in other
// places each time. A Jacobian of distinct full blocks keeps its pattern by blocks, one with a
// block position repeated entry by entry.
TEST(Lineq, KeptPatternSolvesLaterJacobiansAsAFreshConversion) {
  const struct {
    const char* what;
    Mesh mesh;
    bool by_blocks;
  } kMeshes[] = {{"ring", ring(), true},
                 {"joined twice", ring_joined_twice(false), false},
                 {"joined twice, reversed", ring_joined_twice(true), false}};
  for (const auto& c : kMeshes)
    for (i64 matslv : {2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << c.what << " MATSLV " << matslv);
      const Jacobian first = build_jacobian(c.mesh, 21, {{1, 3}});
      const Jacobian later = build_jacobian(c.mesh, 22, {{2, 1}, {4, 2}});
      Fixture kept(c.mesh, matslv);
      kept.assemble(first);
      vk::LINEQ(kept.s);
      ASSERT_TRUE(kept.s.ls.pattern_kept);
      EXPECT_EQ(kept.s.ls.blocks_kept, c.by_blocks);
      EXPECT_EQ(kept.s.ICN.size() == 0, c.by_blocks);  // released with the pattern kept by blocks
      EXPECT_EQ(kept.s.IRN.size() == 0, c.by_blocks);  // the rows described by blocks instead
      std::fill_n(kept.s.DX.data(), 20, 0.0);
      kept.assemble_values(later);
      vk::LINEQ(kept.s);

      Fixture fresh(c.mesh, matslv);
      fresh.assemble(first);
      vk::LINEQ(fresh.s);
      std::fill_n(fresh.s.DX.data(), 20, 0.0);
      fresh.assemble(later);  // coordinate form again: converted anew
      vk::LINEQ(fresh.s);

      const i64 nz = static_cast<i64>(later.co.size());
      for (i64 k = 1; k <= nz; ++k) EXPECT_EQ(kept.s.CO(k), fresh.s.CO(k)) << k;
      // The rows of the column form, as the solvers read them.
      auto rows_of = [](const vk::State& s) {
        const vk::ColumnRows rows{s.IRN, s.ls.JACOL, s.ls.blocks_kept ? &s.ls.COLS : nullptr};
        std::vector<i64> r(static_cast<std::size_t>(s.NZ), 0);
        for (i64 col = 1; col <= s.ls.N; ++col)
          rows.each(col, [&](i64 k, i64 row) { r.at(static_cast<std::size_t>(k - 1)) = row; });
        return r;
      };
      EXPECT_EQ(rows_of(kept.s), rows_of(fresh.s));
      EXPECT_LT(kept.dx_error(later, 1.0), 1e-8);
      for (i64 k = 1; k <= 20; ++k) EXPECT_EQ(kept.s.DX(k), fresh.s.DX(k)) << k;
      EXPECT_EQ(kept.lineq_file(), fresh.lineq_file());
      EXPECT_EQ(kept.s.ls.ITC, fresh.s.ls.ITC);
    }
}

// The pattern of a Jacobian in blocks, found from its blocks, is the column form the conversion
// gives its coordinate form: the same column pointers, rows and order of the values, whatever
// the order and orientation of the connections and the number of equations.
TEST(Lineq, PatternKeptByBlocksIsTheColumnFormOfTheConversion) {
  Mesh scattered;
  scattered.nel = 7;
  scattered.nela = 6;
  scattered.conns = {{5, 2}, {1, 6}, {3, 1}, {2, 3}, {6, 7}, {4, 2}, {6, 5}, {3, 6}};
  for (const Mesh& base : {ring(), scattered})
    for (const i64 neq : {1, 2, 4}) {
      Mesh mesh = base;
      mesh.neq = neq;
      SCOPED_TRACE(testing::Message() << mesh.nela << " elements, NEQ " << neq);
      const Jacobian J = build_jacobian(mesh, 31);
      Fixture f(mesh, 3);
      f.assemble(J);
      vk::LINEQ(f.s);
      ASSERT_TRUE(f.s.ls.blocks_kept);
      EXPECT_EQ(f.s.IRN.size(), 0);
      EXPECT_LT(f.dx_error(J, 1.0), 1e-8);

      const i64 n = neq * mesh.nela, nz = static_cast<i64>(J.co.size());
      std::vector<vk::SparseIndex> ia(J.irn.begin(), J.irn.end()), ja(J.icn.begin(), J.icn.end());
      ja.resize(static_cast<std::size_t>(std::max(nz, n + 2)), 0);
      std::vector<double> a = J.co;
      ASSERT_TRUE(vk::DS2Y(n, nz, ia, ja, a, 0));
      for (i64 c = 1; c <= n + 1; ++c) ASSERT_EQ(f.s.ls.JACOL(c), ja[c - 1]) << c;
      const vk::ColumnRows rows{f.s.IRN, f.s.ls.JACOL, &f.s.ls.COLS};
      for (i64 c = 1; c <= n; ++c)
        rows.each(c, [&](i64 k, i64 r) { ASSERT_EQ(r, ia[k - 1]) << k; });
      for (i64 k = 1; k <= nz; ++k) ASSERT_EQ(f.s.CO(k), a[k - 1]) << k;
    }
}

// Preprocessing through the block-row maps works on the assembly order: no pattern is kept.
TEST(Lineq, OPreprocessingKeepsNoPattern) {
  Fixture f(ring(), 3, "Z1", "O3");
  const Jacobian J = build_jacobian(f.m, 23);
  f.assemble(J);
  vk::LINEQ(f.s);
  EXPECT_FALSE(f.s.ls.pattern_kept);
  EXPECT_LT(f.dx_error(J, 1.0), 1e-8);
}

TEST(Lineq, IterativeSolutionRecordsZeroCountsAndSolutionsInTheFile) {
  Fixture f(ring(), 3, "Z1", "O0");
  const Jacobian zeros = build_jacobian(f.m, 13, {{3, 2}});
  const Jacobian clean = build_jacobian(f.m, 13);
  f.assemble(zeros);
  vk::LINEQ(f.s);
  EXPECT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_LT(f.dx_error(zeros, 1.0), 1e-8);
  const i64 itc1 = f.s.ls.ITC;
  EXPECT_GT(itc1, 0);

  std::fill_n(f.s.DX.data(), 20, 0.0);
  f.assemble(zeros);  // the same zero count: no new line for it
  vk::LINEQ(f.s);
  EXPECT_LT(f.dx_error(zeros, 1.0), 1e-8);
  const i64 itc2 = f.s.ls.ITC;
  std::fill_n(f.s.DX.data(), 20, 0.0);
  f.assemble(clean);
  f.s.ts.ITER = 3;
  vk::LINEQ(f.s);
  EXPECT_LT(f.dx_error(clean, 1.0), 1e-8);

  const auto lines = f.lineq_file();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], " AT KCYC=    7 AND ITER=    2, IZEROD=    1, ZPROCS = Z1 AND OPROCS = O0");
  EXPECT_EQ(lines[3], " AT KCYC=    7 AND ITER=    3, IZEROD=    0, ZPROCS = Z1 AND OPROCS = O0");
  for (std::size_t i : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    const std::string& l = lines[i];
    ASSERT_EQ(l.size(), 85u) << l;
    EXPECT_EQ(l.substr(0, 22),
              std::string(i == 4 ? "     AT [   7,  3]" : "     AT [   7,  2]") + " DEL");
    EXPECT_EQ(l.substr(18, 31), " DELT=0.100000E+04 IERR=0& ERR=");
    EXPECT_EQ(l.substr(61, 4), " IT=");
    EXPECT_EQ(l.substr(70, 5), " ITC=");
  }
  EXPECT_EQ(std::stoll(lines[1].substr(75)), itc1);
  EXPECT_EQ(std::stoll(lines[2].substr(75)), itc2);
  EXPECT_EQ(std::stoll(lines[2].substr(65, 5)), itc2 - itc1);
}

// A failed iterative solution counts only with MOP(17) = 9; a non-finite one always.
TEST(Lineq, FailureCodes) {
  struct Case {
    i64 matslv, mop17, nmaxit;
    bool nan;
    i64 ifail;
    bool message, dx_applied;
    const char* ierr;  // as recorded in the file LINEQ ("" for the direct solver or not checked)
  };
  const Case cases[] = {
      {3, 9, 1, false, 2, true, true, "2"},   // iteration limit
      {3, 0, 1, false, 0, false, true, "2"},  // used however inaccurate
      {3, 9, 200, false, 0, false, true, "0"},
      {6, 0, 0, true, vk::kLinearSolutionNotFinite, true, false, ""},
      {3, 0, 200, true, vk::kLinearSolutionNotFinite, true, false, ""},
  };
  for (const Case& c : cases) {
    Fixture f(ring(), c.matslv, c.matslv == 6 ? "Z0" : "Z1", "O0");
    f.s.rp.MOP[17] = c.mop17;
    f.s.ls.NMAXIT = c.nmaxit;
    f.s.fl.IFAIL = 5;  // cleared on entry
    Jacobian J = build_jacobian(f.m, 14);
    if (c.nan) J.co[20] = std::numeric_limits<double>::quiet_NaN();
    f.assemble(J);
    vk::LINEQ(f.s);
    SCOPED_TRACE(testing::Message()
                 << "MATSLV " << c.matslv << " MOP(17) " << c.mop17 << " NMAXIT " << c.nmaxit);
    EXPECT_EQ(f.s.fl.IFAIL, c.ifail);
    EXPECT_EQ(f.cap.count(" FAILURE IN LINEAR EQUATION SOLUTION"), c.message ? 1 : 0);
    bool touched = false;
    for (i64 k = 1; k <= 5 * f.s.sz.NKP1; ++k) touched = touched || f.s.DX(k) != 0.0;
    EXPECT_EQ(touched, c.dx_applied);
    const auto lines = f.lineq_file();
    EXPECT_EQ(lines.empty(), c.matslv == 6);
    if (*c.ierr) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().substr(37, 6), std::string("IERR=") + c.ierr);
    }
  }
}

// O-preprocessing is switched off for the run when more than 20 % of the main diagonal is zero
// and no Z2 to Z4 combines the equations.
TEST(Lineq, TooManyZerosSwitchOPreprocessingOffOnce) {
  Mesh m = ring();
  m.nel = m.nela = 5;  // 15 equations: 3 zeros are 20 %, 4 zeros 26.67 %
  m.conns = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}};
  for (int nzero : {3, 4}) {
    Fixture f(m, 3, "Z1", "O1");
    std::vector<std::pair<i64, i64>> zeros = {{1, 2}, {2, 3}, {3, 2}, {4, 3}};
    zeros.resize(static_cast<std::size_t>(nzero));
    const Jacobian J = build_jacobian(m, 15, zeros);
    for (int call = 0; call < 2; ++call) {
      std::fill_n(f.s.DX.data(), 25, 0.0);
      f.assemble(J);
      vk::LINEQ(f.s);
    }
    if (nzero == 3) {
      EXPECT_EQ(f.s.rp.OPROCS, "O1");
      EXPECT_EQ(f.cap.count("WARNING-"), 0);
      EXPECT_EQ(f.s.ls.icall_mtrxpr, 2);
      continue;
    }
    EXPECT_EQ(f.s.rp.OPROCS, "O0");
    EXPECT_EQ(f.s.ls.icall_mtrxpr, 0);
    EXPECT_LT(f.dx_error(J, 1.0), 1e-8);
    std::string warn = " ";
    for (int i = 0; i < 15; ++i) warn += "WARNING-";
    const auto lines = f.cap.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], warn);
    EXPECT_EQ(
        lines[4],
        at(14, "26.67% OF THE ELEMENTS ON THE MAIN DIAGONAL OF THE JACOBIAN MATRIX ARE ZEROS"));
    EXPECT_EQ(lines[5], at(14, "THE MATRIX PREPROCESSOR OPROCS = O1 CANNOT BE USED"));
    EXPECT_EQ(
        lines[6],
        at(14, "ACTION TAKEN: RESET OPROCS TO *O0* (NO O-PREPROCESSING); CONTINUE EXECUTION."));
  }
}

// Z2 maps are built at the first call that needs them, even when the first Jacobian has no zero
// on its main diagonal; without zeros no Z-preprocessing is done at all.
TEST(Lineq, MapsAreBuiltWhenFirstNeeded) {
  Fixture f(ring(), 3, "Z2", "O0");
  const Jacobian clean = build_jacobian(f.m, 16);
  const Jacobian zeros = build_jacobian(f.m, 16, {{1, 1}, {3, 1}});
  f.assemble(clean);
  vk::LINEQ(f.s);
  EXPECT_EQ(f.s.ls.icall_elindx, 0);
  EXPECT_EQ(f.s.ls.icall_mtrxin, 0);
  std::fill_n(f.s.DX.data(), 20, 0.0);
  f.assemble(zeros);
  vk::LINEQ(f.s);
  EXPECT_EQ(f.s.ls.icall_elindx, 1);
  EXPECT_EQ(f.s.ls.icall_mtrxin, 1);
  EXPECT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_LT(f.dx_error(zeros, 1.0), 1e-8);
}

// Every iterative solver, after every preprocessing option, finds the known Newton correction.
TEST(Lineq, PreprocessingLeavesTheSolutionOfEverySolverUnchanged) {
  struct Case {
    const char *z, *o;
    std::vector<std::pair<i64, i64>> zeros;
  };
  const Case cases[] = {
      {"Z0", "O0", {}},
      {"Z1", "O0", {{2, 2}, {4, 3}}},
      {"Z2", "O0", {{1, 1}, {3, 1}}},
      {"Z3", "O0", {{1, 1}, {2, 2}}},
      {"Z4", "O0", {{4, 1}}},
      {"Z0", "O1", {}},
      {"Z0", "O2", {}},
      {"Z1", "O3", {{2, 3}}},
      {"Z0", "O4", {}},
      {"Z2", "O3", {{1, 1}}},
  };
  for (i64 matslv : {2, 3, 4, 5}) {
    for (const Case& c : cases) {
      Fixture f(ring(), matslv, c.z, c.o);
      f.s.rp.MOP[17] = 9;
      const Jacobian J = build_jacobian(f.m, 17, c.zeros);
      f.assemble(J);
      vk::LINEQ(f.s);
      SCOPED_TRACE(testing::Message() << "MATSLV " << matslv << " " << c.z << " " << c.o);
      EXPECT_EQ(f.s.fl.IFAIL, 0);
      EXPECT_LT(f.dx_error(J, 1.0), 1e-8);
      EXPECT_EQ(f.s.CO(f.s.ls.NZCAP + 1), 0.0);
    }
  }
}

TEST(Lineq, MatrixPrintoutAtMop7) {
  Fixture f(ring(), 3, "Z1", "O0");
  f.s.rp.MOP[6] = 7;
  const Jacobian J = build_jacobian(f.m, 18);
  f.assemble(J);
  vk::LINEQ(f.s);
  const auto lines = f.cap.lines();
  ASSERT_GE(lines.size(), 27u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " MATRIX OF COEFFICIENTS");
  EXPECT_EQ(lines[3], "");
  // 108 entries, five per line.
  for (int i = 4; i < 25; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 125u) << i;
  EXPECT_EQ(lines[25].size(), 75u);
  EXPECT_EQ(lines[4].substr(0, 11), "     1    1");
  EXPECT_EQ(lines[4].substr(25, 11), "     1    2");
  EXPECT_EQ(lines[26].substr(0, 22), "      SOLUTION TIME = ");
}

TEST(Lineq, RegistryLinesOnFirstCallsOnly) {
  Fixture f(ring(), 3, "Z2", "O3");
  f.s.files.VERS.open((f.dir.path / "VERS").string());
  f.s.rp.solvr_given = true;
  vk::SINSUB(f.s);
  f.s.ls.NMAXIT = 200;
  const Jacobian J = build_jacobian(f.m, 19, {{2, 1}});
  for (int call = 0; call < 2; ++call) {
    std::fill_n(f.s.DX.data(), 20, 0.0);
    f.assemble(J);
    vk::LINEQ(f.s);
  }
  f.s.files.VERS.flush();
  const auto lines = vktest::lines_of(vktest::slurp(f.dir.path / "VERS"));
  const std::vector<std::string> want = {
      "      SINSUB   1.00      1 OCTOBER   1999      INITIALIZE PARAMETERS FOR THE SOLVER "
      "PACKAGE, "
      "AND GENERATE INFORMATIVE PRINTOUT",
      "      LINEQ    2.00      2 MAY       2006      INTERFACE FOR LINEAR EQUATION SOLVERS VKCG2",
      at(48, "CAN CALL A DIRECT SOLVER OR A PACKAGE OF CONJUGATE GRADIENT SOLVERS"),
      "",
      "      ELINDX   1.00     16 JANUARY   1998      ROUTINE FOR NEIGHBOR ELEMENT INDEXING",
      "      REASSN   1.1       9 SEPTEMBER 2000      ESTABLISH THE SPARSITY PATTERN OF THE "
      "JACOBIAN FOR "
      "THE Z PREPROCESSORS",
      "      MTRXIN   1.1      10 SEPTEMBER 2000      ROUTINE FOR Z-PREPROCESSING OF THE JACOBIAN",
      "      MTRXPR   1.0      19 JANUARY   1997      ROUTINE FOR O-PREPROCESSING OF THE JACOBIAN",
  };
  EXPECT_EQ(lines, want);
  EXPECT_LT(f.dx_error(J, 1.0), 1e-8);
}

// Arrays sized by the assembly to exactly its entries plus one: the last slot serves as spare,
// and ICN gets the N+2 slots of the column pointers (one element, one equation, no connection).
TEST(Lineq, AdoptsArraysSizedByTheAssembly) {
  Mesh m;
  m.nel = m.nela = 1;
  m.neq = 1;
  Fixture f(m, 3, "Z0", "O0");
  f.s.IRN.assign(2, 0);
  f.s.ICN.assign(2, 0);
  f.s.CO.assign(2, 0.0);
  f.s.ls.NZCAP = 0;
  f.s.NZ = 1;
  f.s.IRN(1) = f.s.ICN(1) = 1;
  f.s.CO(1) = 4.0;
  f.s.R(1) = 2.0;
  vk::LINEQ(f.s);
  EXPECT_EQ(f.s.ls.NZCAP, 1);
  // ICN held the column pointers (N+2 values) before the pattern, kept by blocks, released it.
  EXPECT_TRUE(f.s.ls.blocks_kept);
  EXPECT_EQ(f.s.ls.JACOL.size(), 3);
  EXPECT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_NEAR(f.s.DX(1), 0.5, 1e-14);
}

}  // namespace
