// Neighbour lists, block-row maps and the Z/O preprocessing of the Newton system. The main oracle:
// every preprocessing except Z1 is a row operation within a block row, so a vector x with
// A*x = b before it still solves the preprocessed system; Z1 changes the matrix only by 1.0E-25.
#include "lineq/preprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"
#include "support/capacity.hpp"
#include "support/sim_run.hpp"

namespace {

using i64 = std::int64_t;

// The report of a unit test, kept in a temporary file.
using Captured = vktest::CapturedReport;

struct Mesh {
  i64 nel = 0, nela = 0, neq = 3;
  std::vector<std::pair<i64, i64>> conns;
};

// Jacobian in the storage order of the assembly: the diagonal blocks of the active elements, then
// for every connection of two active elements the two off-diagonal blocks, pair (K,L) by pair.
struct Jacobian {
  std::vector<i64> irn, icn;
  std::vector<double> co;
  std::vector<double> x, b;  // a solution and the right-hand side it gives
};

// Fixed pseudo-random values in [-1, 1].
double value(std::mt19937& g) { return std::uniform_real_distribution<double>(-1.0, 1.0)(g); }

Jacobian build_jacobian(const Mesh& m, unsigned seed,
                        const std::vector<std::pair<i64, i64>>& zero_diagonal = {}) {
  std::mt19937 g(seed);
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
        add((n - 1) * neq + k, (n - 1) * neq + l, k == l ? 3.0 * neq + value(g) : value(g));
  for (const auto& [e1, e2] : m.conns) {
    if (e1 < 1 || e2 < 1 || e1 > m.nela || e2 > m.nela) continue;
    for (i64 k = 1; k <= neq; ++k)
      for (i64 l = 1; l <= neq; ++l) {
        add((e1 - 1) * neq + k, (e2 - 1) * neq + l, 0.3 * value(g));
        add((e2 - 1) * neq + k, (e1 - 1) * neq + l, 0.3 * value(g));
      }
  }
  for (const auto& [n, i] : zero_diagonal)
    J.co[static_cast<std::size_t>(((n - 1) * neq + i - 1) * neq + i - 1)] = 0.0;
  const i64 nrow = neq * m.nela;
  J.x.resize(static_cast<std::size_t>(nrow));
  for (i64 i = 0; i < nrow; ++i)
    J.x[static_cast<std::size_t>(i)] = 1.0 + 0.37 * std::sin(1.3 * static_cast<double>(i));
  J.b.assign(static_cast<std::size_t>(nrow), 0.0);
  for (std::size_t k = 0; k < J.co.size(); ++k)
    J.b[static_cast<std::size_t>(J.irn[k] - 1)] +=
        J.co[k] * J.x[static_cast<std::size_t>(J.icn[k] - 1)];
  return J;
}

// b := A*x after entries of A were changed.
void refresh_rhs(Jacobian& J) {
  std::fill(J.b.begin(), J.b.end(), 0.0);
  for (std::size_t k = 0; k < J.co.size(); ++k)
    J.b[static_cast<std::size_t>(J.irn[k] - 1)] +=
        J.co[k] * J.x[static_cast<std::size_t>(J.icn[k] - 1)];
}

void load_mesh(vk::State& s, const Mesh& m) {
  s.sz.NEL = m.nel;
  s.sz.NELA = m.nela;
  s.sz.NCON = static_cast<i64>(m.conns.size());
  s.sz.NEQ = m.neq;
  s.sz.NK = m.neq;
  s.derive_sizes();
  if (s.sz.NCON > s.cn.IEL1.size()) s.cn.allocate(s.sz.NCON, 3);
  for (i64 c = 1; c <= s.sz.NCON; ++c) {
    s.cn.IEL1(c) = m.conns[static_cast<std::size_t>(c - 1)].first;
    s.cn.IEL2(c) = m.conns[static_cast<std::size_t>(c - 1)].second;
  }
  for (i64 n = 1; n <= m.nel; ++n)
    s.el.ELEM(n) = vk::Name5("E" + std::to_string(1000 + n).substr(0, 4));
  s.dims.LENW = 2817000;
  s.dims.LENIW = 1232032;
  vk::allocate_linear_system(s);
}

void store(vk::State& s, const Jacobian& J) {
  s.NZ = static_cast<i64>(J.co.size());
  for (i64 k = 1; k <= s.NZ; ++k) {
    s.IRN(k) = J.irn[static_cast<std::size_t>(k - 1)];
    s.ICN(k) = J.icn[static_cast<std::size_t>(k - 1)];
    s.CO(k) = J.co[static_cast<std::size_t>(k - 1)];
  }
  for (std::size_t i = 0; i < J.b.size(); ++i) s.R(static_cast<i64>(i) + 1) = J.b[i];
}

// Largest |(A*x - b)(i)| of the system now in the state.
double residual(const vk::State& s, const Jacobian& J) {
  std::vector<double> r(J.b.size(), 0.0);
  for (i64 k = 1; k <= s.NZ; ++k)
    r[static_cast<std::size_t>(s.IRN(k) - 1)] +=
        s.CO(k) * J.x[static_cast<std::size_t>(s.ICN(k) - 1)];
  double worst = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i)
    worst = std::max(worst, std::fabs(r[i] - s.R(static_cast<i64>(i) + 1)));
  return worst;
}

// Position in CO of the entry (row, column), the first one stored.
i64 pos(const Jacobian& J, i64 r, i64 c) {
  for (std::size_t k = 0; k < J.co.size(); ++k)
    if (J.irn[k] == r && J.icn[k] == c) return static_cast<i64>(k) + 1;
  return 0;
}

// Seven elements, five active: element 4 has three lower neighbours, element 5 only the inactive
// 6 and 7; one connection is unresolved and one joins two inactive elements.
Mesh mesh_a() {
  Mesh m;
  m.nel = 7;
  m.nela = 5;
  m.conns = {{2, 1}, {2, 3}, {3, 4}, {1, 4}, {4, 2}, {5, 6}, {7, 5}, {0, 3}, {6, 7}};
  return m;
}

void build_maps(vk::State& s) {
  vk::ELINDX(s);
  vk::REASSN(s);
}

TEST(Sort, ShellSortOrdersAndLeavesShortArraysAlone) {
  std::vector<i64> one{5};
  vk::SORT(one, 1);
  EXPECT_EQ(one, std::vector<i64>{5});
  std::vector<i64> some{3, 1, 2};
  vk::SORT(some, 0);
  EXPECT_EQ(some, (std::vector<i64>{3, 1, 2}));
  std::mt19937 g(7);
  for (int len : {2, 3, 7, 16, 31, 100}) {
    std::vector<i64> a(static_cast<std::size_t>(len));
    for (auto& v : a) v = static_cast<i64>(g() % 20);
    auto want = a;
    std::sort(want.begin(), want.end());
    vk::SORT(a, len);
    EXPECT_EQ(a, want) << "length " << len;
  }
}

TEST(Elindx, ListsPutTheElementFirstAndTheLowestNeighbourLast) {
  vk::State s;
  load_mesh(s, mesh_a());
  vk::ELINDX(s);
  const std::vector<i64> ptr{1, 4, 8, 11, 15, 18, 19, 20};
  const std::vector<i64> lst{1, 2, 4, 2, 1, 3, 4, 3, 2, 4, 4, 2, 3, 1, 5, 6, 7, 6, 7, 8};
  ASSERT_GE(s.ls.NBRPTR.size(), 8);
  for (i64 n = 1; n <= 8; ++n) EXPECT_EQ(s.ls.NBRPTR(n), ptr[static_cast<std::size_t>(n - 1)]) << n;
  for (i64 q = 1; q <= 20; ++q)
    EXPECT_EQ(s.ls.NBRLST(q), lst[static_cast<std::size_t>(q - 1)]) << q;
  for (i64 k = 1; k <= s.ls.IWORK.size(); ++k) ASSERT_EQ(s.ls.IWORK(k), 0);
}

TEST(Reassn, MapsReachEveryStoredEntryOnceAndOnlyThat) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  const Jacobian J = build_jacobian(m, 1);
  store(s, J);
  build_maps(s);
  const auto& ls = s.ls;
  const i64 neq = m.neq, spare = ls.NZCAP + 1;
  const std::vector<i64> ndn{0, 1, 1, 3, 0}, nup{2, 2, 1, 0, 2};
  for (i64 n = 1; n <= 5; ++n) {
    EXPECT_EQ(ls.NDN(n), ndn[static_cast<std::size_t>(n - 1)]) << n;
    EXPECT_EQ(ls.NUP(n), nup[static_cast<std::size_t>(n - 1)]) << n;
  }
  EXPECT_EQ(ls.IOFUP(6), 7);
  EXPECT_EQ(ls.IOFDN(6), 5);

  std::vector<int> seen(static_cast<std::size_t>(s.NZ), 0);
  const auto check = [&](i64 k, i64 row, i64 col) {
    ASSERT_GE(k, 1);
    ASSERT_LE(k, s.NZ);
    EXPECT_EQ(s.IRN(k), row);
    EXPECT_EQ(s.ICN(k), col);
    seen[static_cast<std::size_t>(k - 1)] += 1;
  };
  for (i64 n = 1; n <= 5; ++n) {
    const i64 a = ls.NBRPTR(n);
    for (i64 i = 1; i <= neq; ++i)
      for (i64 j = 1; j <= neq; ++j) {
        check(ls.IPDIAG(j, i, n), (n - 1) * neq + i, (n - 1) * neq + j);
        // Lower neighbours stand right after the element, upper ones after them.
        for (i64 l = 1; l <= ls.NDN(n); ++l) {
          const i64 nb = ls.NBRLST(a + l);
          check(ls.ISUMMM(ls.IOFDN(n) + l, j, i), (n - 1) * neq + i, (nb - 1) * neq + j);
        }
        for (i64 l = 1; l <= ls.NUP(n); ++l) {
          const i64 nb = ls.NBRLST(a + ls.NDN(n) + l);
          const i64 k = ls.ISUMPP(ls.IOFUP(n) + l, j, i);
          if (nb > m.nela)
            EXPECT_EQ(k, spare);  // inactive neighbour: nothing stored
          else
            check(k, (n - 1) * neq + i, (nb - 1) * neq + j);
        }
      }
  }
  for (i64 k = 1; k <= s.NZ; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(k - 1)], 1) << k;
}

TEST(Reassn, IsolatedLastElementHasNoNeighbourSlots) {
  vk::State s;
  Mesh m;
  m.nel = m.nela = 3;
  m.conns = {{1, 2}};
  load_mesh(s, m);
  const Jacobian J = build_jacobian(m, 2, {{3, 1}});
  store(s, J);
  build_maps(s);
  EXPECT_EQ(s.ls.NUP(3), 0);
  EXPECT_EQ(s.ls.NDN(3), 0);
  EXPECT_EQ(s.ls.NUP(1), 1);
  EXPECT_EQ(s.ls.NDN(2), 1);
  vk::MTRXIN(s, 3);
  vk::MTRXPR(s, 3);
  EXPECT_LT(residual(s, J), 1e-12);
}

// Two connections joining elements 1 and 2: each connection's entries get the slots of their
// own occurrence, so the row operations reach both and the system stays equivalent.
TEST(Reassn, RepeatedConnectionsKeepTheSystemEquivalent) {
  Mesh m;
  m.nel = m.nela = 3;
  m.conns = {{1, 2}, {2, 3}, {2, 1}};
  for (int stage : {0, 1, 2}) {
    vk::State s;
    load_mesh(s, m);
    const Jacobian J = build_jacobian(m, 10, {{2, 1}});
    store(s, J);
    build_maps(s);
    const auto& ls = s.ls;
    EXPECT_EQ(ls.NDN(2), 2);
    EXPECT_EQ(ls.NUP(2), 1);
    EXPECT_EQ(ls.NUP(1), 2);
    std::vector<int> seen(static_cast<std::size_t>(ls.NZCAP + 1), 0);
    for (i64 i = 1; i <= 3; ++i)
      for (i64 j = 1; j <= 3; ++j) {
        for (i64 n = 1; n <= 3; ++n) seen[static_cast<std::size_t>(ls.IPDIAG(j, i, n) - 1)] += 1;
        for (i64 p = 1; p <= ls.IOFUP(4); ++p)
          seen[static_cast<std::size_t>(ls.ISUMPP(p, j, i) - 1)] += 1;
        for (i64 p = 1; p <= ls.IOFDN(4); ++p)
          seen[static_cast<std::size_t>(ls.ISUMMM(p, j, i) - 1)] += 1;
      }
    for (i64 k = 1; k <= s.NZ; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(k - 1)], 1) << k;
    if (stage == 1) vk::MTRXIN(s, 3);
    if (stage == 2) vk::MTRXPR(s, 3);
    EXPECT_LT(residual(s, J), 1e-12) << stage;
  }
}

// Capacity of the neighbour slots: each connection of two active elements adds one upper slot.
TEST(Reassn, UpperSlotCapacityStopsWithItsBox) {
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  for (i64 ncon : {i64{27500}, i64{27501}}) {
    vk::State s;
    Captured cap;
    s.report = &cap.report;
    Mesh m;
    m.nel = m.nela = 2;
    m.neq = 2;
    m.conns.assign(static_cast<std::size_t>(ncon), {1, 2});
    load_mesh(s, m);
    s.NZ = 0;
    vk::ELINDX(s);
    if (ncon == 27500) {
      EXPECT_NO_THROW(vk::REASSN(s));
      EXPECT_TRUE(cap.lines().empty());
      continue;
    }
    try {
      vk::REASSN(s);
      FAIL() << "no stop";
    } catch (const vk::Stop& e) {
      EXPECT_EQ(e.status, vk::kExitStop);
    }
    std::string errors;
    for (int i = 0; i < 20; ++i) errors += "ERROR-";
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], errors);
    EXPECT_EQ(lines[10], errors);
    EXPECT_EQ(lines[4], std::string(32, ' ') + "       S I M U L A T I O N   A B O R T E D");
    EXPECT_EQ(lines[5],
              std::string(23, ' ') +
                  "THE FIRST DIMENSION OF THE ISUMPP ARRAY IS INSUFFICIENT FOR THIS PROBLEM");
    EXPECT_EQ(lines[6], std::string(11, ' ') + "THE PARAMETER NCONUP MUST BE AT LEAST      27501");
    EXPECT_EQ(lines[8], std::string(32, ' ') + "               CORRECT AND TRY AGAIN");
  }
}

TEST(Mtrxin, Z1ReplacesZerosOfEitherSignOnlyOnTheMainDiagonal) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  Jacobian J = build_jacobian(m, 3, {{2, 2}});
  J.co[static_cast<std::size_t>(pos(J, 10, 10) - 1)] = -0.0;  // element 4, equation 1
  J.co[static_cast<std::size_t>(pos(J, 1, 2) - 1)] = 0.0;     // off the main diagonal
  refresh_rhs(J);
  store(s, J);
  vk::MTRXIN(s, 1);
  for (i64 k = 1; k <= s.NZ; ++k) {
    const double was = J.co[static_cast<std::size_t>(k - 1)];
    if (k == pos(J, 5, 5) || k == pos(J, 10, 10))
      EXPECT_EQ(s.CO(k), 1.0E-25);
    else
      EXPECT_EQ(s.CO(k), was) << k;
  }
  EXPECT_LT(residual(s, J), 1e-12);
}

TEST(Mtrxin, Z2AddsTheFirstPartnerEquationOnly) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  // Element 2: equation 1 has a zero diagonal entry; equations 2 and 3 both have the unknown.
  const Jacobian J = build_jacobian(m, 4, {{2, 1}});
  store(s, J);
  build_maps(s);
  vk::MTRXIN(s, 2);
  // Row 4 (element 2, equation 1) is row 4 + 1.75 * row 5, entry by entry; row 6 unchanged.
  for (std::size_t k = 0; k < J.co.size(); ++k) {
    const i64 kk = static_cast<i64>(k) + 1;
    if (J.irn[k] == 4) {
      const i64 partner = pos(J, 5, J.icn[k]);
      const double want =
          partner ? J.co[k] + 1.75 * J.co[static_cast<std::size_t>(partner - 1)] : J.co[k];
      EXPECT_EQ(s.CO(kk), want) << "column " << J.icn[k];
    } else {
      EXPECT_EQ(s.CO(kk), J.co[k]);
    }
  }
  EXPECT_EQ(s.R(4), J.b[3] + 1.75 * J.b[4]);
  EXPECT_EQ(s.R(6), J.b[5]);
  EXPECT_NE(s.CO(pos(J, 4, 4)), 0.0);
  EXPECT_LT(residual(s, J), 1e-12);
}

TEST(Mtrxin, Z2WithoutPartnerLeavesTheElementUnchanged) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  Jacobian J = build_jacobian(m, 5, {{3, 2}});
  // No other equation of element 3 has a coefficient of its unknown 2.
  J.co[static_cast<std::size_t>(pos(J, 7, 8) - 1)] = 0.0;
  J.co[static_cast<std::size_t>(pos(J, 9, 8) - 1)] = 0.0;
  store(s, J);
  build_maps(s);
  vk::MTRXIN(s, 2);
  for (std::size_t k = 0; k < J.co.size(); ++k) EXPECT_EQ(s.CO(static_cast<i64>(k) + 1), J.co[k]);
  for (i64 i = 1; i <= 15; ++i) EXPECT_EQ(s.R(i), J.b[static_cast<std::size_t>(i - 1)]);
}

TEST(Mtrxin, Z3DividesByTheLargestDiagonalBlockEntryMetSoFar) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  Jacobian J = build_jacobian(m, 6);
  // Element 1: equation 1 has -8.0 as largest entry, equation 2 at most 2.0 in magnitude,
  // equation 3 has 10.0.
  const auto set = [&](i64 r, i64 c, double v) {
    J.co[static_cast<std::size_t>(pos(J, r, c) - 1)] = v;
  };
  set(1, 1, 1.0), set(1, 2, -8.0), set(1, 3, 8.0);
  set(2, 1, 2.0), set(2, 2, -2.0), set(2, 3, 0.5);
  set(3, 1, 1.0), set(3, 2, 1.0), set(3, 3, 10.0);
  refresh_rhs(J);
  store(s, J);
  build_maps(s);
  vk::MTRXIN(s, 3);
  EXPECT_EQ(s.CO(pos(J, 1, 2)), 1.0);
  EXPECT_EQ(s.CO(pos(J, 1, 1)), 1.0 / -8.0);
  EXPECT_EQ(s.CO(pos(J, 2, 1)), 2.0 * (1.0 / -8.0));
  EXPECT_EQ(s.CO(pos(J, 3, 3)), 1.0);
  EXPECT_EQ(s.R(2), J.b[1] * (1.0 / -8.0));
  const i64 off = pos(J, 2, 4);  // element 1, equation 2 with element 2 (upper neighbour)
  EXPECT_EQ(s.CO(off), J.co[static_cast<std::size_t>(off - 1)] * (1.0 / -8.0));
  EXPECT_LT(residual(s, J), 1e-12);
}

TEST(Mtrxin, Z4SearchesTheWholeRow) {
  vk::State s;
  const Mesh m = mesh_a();
  load_mesh(s, m);
  Jacobian J = build_jacobian(m, 7, {{2, 1}});
  // Element 4, equation 1: largest magnitude in an off-diagonal block (lower neighbour 3); its
  // equation 2 is divided by the same entry.
  const i64 big = pos(J, 10, 8), other = pos(J, 11, 2);
  J.co[static_cast<std::size_t>(big - 1)] = -50.0;
  refresh_rhs(J);
  store(s, J);
  build_maps(s);
  vk::MTRXIN(s, 4);
  EXPECT_EQ(s.CO(big), 1.0);
  EXPECT_EQ(s.CO(other), J.co[static_cast<std::size_t>(other - 1)] * (1.0 / -50.0));
  EXPECT_NE(s.CO(pos(J, 4, 4)), 0.0);  // Z2 after the normalization
  EXPECT_LT(residual(s, J), 1e-12);
}

TEST(Mtrxpr, EliminationGivesExactTriangularDiagonalAndUnitBlocks) {
  const Mesh m = mesh_a();
  for (i64 code : {1, 2, 3}) {
    vk::State s;
    load_mesh(s, m);
    const Jacobian J = build_jacobian(m, 8);
    store(s, J);
    build_maps(s);
    vk::MTRXPR(s, code);
    for (i64 n = 1; n <= m.nela; ++n)
      for (i64 i = 1; i <= m.neq; ++i)
        for (i64 j = 1; j <= m.neq; ++j) {
          const double v = s.CO(s.ls.IPDIAG(j, i, n));
          if (i > j || (code >= 2 && i != j)) {
            EXPECT_EQ(v, 0.0) << code << " " << n << " " << i << j;
          }
          if (code == 3 && i == j) {
            EXPECT_EQ(v, -1.0);
          }
          if (code == 1 && i <= j) {
            EXPECT_NE(v, 0.0);
          }
        }
    EXPECT_LT(residual(s, J), 1e-12) << code;
    EXPECT_EQ(s.CO(s.ls.NZCAP + 1), 0.0);
  }
}

// Zero pivots and entirely zero leading equations: the passed-over operations keep the system
// equivalent and finite.
TEST(Mtrxpr, ZeroPivotAndZeroNormalizerKeepTheSystemEquivalent) {
  const Mesh m = mesh_a();
  // Cases 1-3: O1, O2, O3; case 4: Z3.
  for (i64 code : {1, 2, 3, 4}) {
    vk::State s;
    load_mesh(s, m);
    Jacobian J = build_jacobian(m, 9, {{2, 1}});
    // Element 3: equation 1 entirely zero in its diagonal block.
    for (i64 c = 7; c <= 9; ++c) J.co[static_cast<std::size_t>(pos(J, 7, c) - 1)] = 0.0;
    refresh_rhs(J);
    store(s, J);
    build_maps(s);
    if (code == 4)
      vk::MTRXIN(s, 3);
    else
      vk::MTRXPR(s, code);
    for (i64 k = 1; k <= s.NZ + 1; ++k) ASSERT_TRUE(std::isfinite(s.CO(k))) << code << " " << k;
    EXPECT_LT(residual(s, J), 1e-12) << code;
  }
}

}  // namespace
