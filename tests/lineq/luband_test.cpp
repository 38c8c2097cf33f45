// The banded direct solver against a dense Gaussian elimination and a known solution, its
// timing lines and the zero-pivot stop.
#include "lineq/luband.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "state/state.hpp"
#include "support/sim_run.hpp"

namespace {

using i64 = std::int64_t;

using Captured = vktest::CapturedReport;

// Checks LUBAND on small systems written as coordinate triples with 1-based rows and columns. A
// test first calls load, which copies the triples into the state and measures kl and ku; these
// size the band array, so load has to come before the solve. LUBAND then overwrites the right-hand
// side with the solution. For the solvable systems, multiply makes the right-hand side from a
// chosen x and dense_solve gives a second answer from the same triples. The remaining tests check
// the report lines and the two ways the solver stops by throwing.
struct Entry {
  i64 i, j;
  double v;
};

struct System {
  const char* name;
  i64 n;
  std::vector<Entry> entries;  // coordinate form, any order; repeated positions add
};

// Dense Gaussian elimination with partial pivoting: the independent reference.
std::vector<double> dense_solve(const System& sys, std::vector<double> b) {
  const auto n = static_cast<std::size_t>(sys.n);
  std::vector<double> a(n * n, 0.0);
  for (const Entry& e : sys.entries)
    a[static_cast<std::size_t>(e.i - 1) * n + static_cast<std::size_t>(e.j - 1)] += e.v;
  for (std::size_t c = 0; c < n; ++c) {
    // In zero_diagonal the first column starts 0, 1.0, 0.7, so row 2 becomes the pivot row. The
    // strict comparison keeps the upper row on a tie.
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      // Divides by the pivot without a test, so only nonsingular systems may be passed in.
      const double f = a[r * n + c] / a[c * n + c];
      for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  // The index is unsigned: the test happens before the decrement, so the body runs from n - 1 down
  // to 0 and the loop ends without needing a negative value.
  for (std::size_t c = n; c-- > 0;) {
    for (std::size_t k = c + 1; k < n; ++k) b[c] -= a[c * n + k] * b[k];
    b[c] /= a[c * n + c];
  }
  return b;
}

// Loads the system into the state's linear-system record; returns its band.
void load(vk::State& s, const System& sys, i64& kl, i64& ku) {
  s.NZ = static_cast<i64>(sys.entries.size());
  s.IRN.assign(sys.entries.size() + 1, 0);
  s.ICN.assign(sys.entries.size() + 1, 0);
  s.CO.assign(sys.entries.size() + 1, 0.0);
  // Starting from zero keeps both widths nonnegative; the one-by-one system gives 0 and 0.
  kl = ku = 0;
  for (i64 k = 1; k <= s.NZ; ++k) {
    const Entry& e = sys.entries[static_cast<std::size_t>(k - 1)];
    s.IRN(k) = e.i;
    s.ICN(k) = e.j;
    s.CO(k) = e.v;
    kl = std::max(kl, e.i - e.j);
    ku = std::max(ku, e.j - e.i);
  }
}

// Repeated positions need no merging here, since each adds its own product to the row.
std::vector<double> multiply(const System& sys, const std::vector<double>& x) {
  std::vector<double> b(static_cast<std::size_t>(sys.n), 0.0);
  for (const Entry& e : sys.entries)
    b[static_cast<std::size_t>(e.i - 1)] += e.v * x[static_cast<std::size_t>(e.j - 1)];
  return b;
}

// Row 2 is -1.2, 6.0, -1.4: the diagonal outweighs its neighbours in every row. The (1,1) entry is
// pushed first, and the out-of-band test relies on that.
System tridiagonal() {
  System s{"tridiagonal", 5, {}};
  for (i64 i = 1; i <= 5; ++i) {
    s.entries.push_back({i, i, 4.0 + static_cast<double>(i)});
    if (i > 1) s.entries.push_back({i, i - 1, -1.0 - 0.1 * static_cast<double>(i)});
    if (i < 5) s.entries.push_back({i, i + 1, -2.0 + 0.3 * static_cast<double>(i)});
  }
  return s;
}

// Two sub- and one super-diagonal, zeros on the main diagonal at 1 and 4: only row interchanges
// make it solvable.
System zero_diagonal() {
  System s{"zero diagonal", 6, {}};
  const double d[6] = {0.0, 3.0, 2.5, 0.0, 4.0, 1.5};
  for (i64 i = 1; i <= 6; ++i) {
    s.entries.push_back({i, i, d[i - 1]});
    if (i < 6) s.entries.push_back({i, i + 1, 1.0 + 0.25 * static_cast<double>(i)});
    // At i = 4 this is exactly 0.0, so (4,3) is a stored zero that still counts in NZ and in the
    // band.
    if (i > 1) s.entries.push_back({i, i - 1, 2.0 - 0.5 * static_cast<double>(i)});
    if (i > 2) s.entries.push_back({i, i - 2, 0.7});
  }
  // The solver thus meets the entries from the last row upwards, so a dependence on row order
  // would show.
  std::reverse(s.entries.begin(), s.entries.end());
  return s;
}

// One sub- and three super-diagonals, and a position stored twice (two connections).
System wide_upper() {
  System s{"wide upper band, repeated entry", 5, {}};
  for (i64 i = 1; i <= 5; ++i) {
    s.entries.push_back({i, i, 5.0 - 0.2 * static_cast<double>(i)});
    // Clipped at column 5: row 3 gets columns 4 and 5 only, with 0.5 and 1.0.
    for (i64 j = i + 1; j <= std::min<i64>(5, i + 3); ++j)
      s.entries.push_back({i, j, 0.5 * static_cast<double>(j - i)});
    if (i > 1) s.entries.push_back({i, i - 1, -1.0});
  }
  // Together with the -1.0 pushed in the loop, position (3,2) must act as -1.75.
  s.entries.push_back({3, 2, -0.75});
  return s;
}

TEST(Luband, SolvesBandedSystemsLikeADenseElimination) {
  for (const System& sys :
       {tridiagonal(), zero_diagonal(), wide_upper(), System{"one", 1, {{1, 1, -2.5}}}}) {
    vk::State s;
    Captured cap;
    s.report = &cap.report;
    i64 kl = 0, ku = 0;
    load(s, sys, kl, ku);
    // The additional kl rows hold the fill that row interchanges create; kl = 2 and ku = 1 give 6.
    const i64 ldab = 2 * kl + ku + 1;
    std::vector<double> x(static_cast<std::size_t>(sys.n));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = 1.0 + static_cast<double>(i) * 0.5 - (i % 2 ? 2.0 : 0.0);
    const std::vector<double> b = multiply(sys, x);
    const std::vector<double> ref = dense_solve(sys, b);

    // The band array starts at 99.0 instead of zero, so any position the solver wrongly took as
    // already cleared would spoil the result.
    vk::OneBased<double> ab(static_cast<std::size_t>(ldab * sys.n), 99.0), rhs(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) rhs(static_cast<i64>(i) + 1) = b[i];
    vk::OneBased<vk::SparseIndex> ipiv(static_cast<std::size_t>(sys.n));
    // Starts at a value other than success, so the check for 0 proves that the solver set it.
    i64 info = -1;
    vk::LUBAND(s, sys.n, s.NZ, kl, ku, ldab, ab, sys.n, rhs, ipiv, info);
    EXPECT_EQ(info, 0) << sys.name;
    for (i64 i = 1; i <= sys.n; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      EXPECT_NEAR(rhs(i), ref[k], 1e-12 * (1.0 + std::fabs(ref[k]))) << sys.name << " " << i;
      EXPECT_NEAR(rhs(i), x[k], 1e-12 * (1.0 + std::fabs(x[k]))) << sys.name << " " << i;
      // Partial pivoting swaps row i only with itself or a row below, and the indices are 1-based.
      EXPECT_GE(ipiv(i), i);
    }
    EXPECT_TRUE(cap.lines().empty()) << "MOP(6) = 0 prints nothing";
  }
}

TEST(Luband, TimingLinesWithMop6) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  s.rp.MOP[6] = 1;
  const System sys = tridiagonal();
  i64 kl = 0, ku = 0;
  load(s, sys, kl, ku);
  vk::OneBased<double> ab(static_cast<std::size_t>((2 * kl + ku + 1) * sys.n)), rhs(5, 1.0);
  vk::OneBased<vk::SparseIndex> ipiv(5);
  i64 info = 0;
  vk::LUBAND(s, 5, s.NZ, kl, ku, 2 * kl + ku + 1, ab, 5, rhs, ipiv, info);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The label fills positions 0 to 24 and the time the next 12, which vary from run to run and are
  // skipped.
  EXPECT_EQ(lines[0].substr(0, 25), " LU DECOMPOSITION TIME = ");
  EXPECT_EQ(lines[0].substr(37), "  SECONDS   **********  INFO =   0");
  EXPECT_EQ(lines[1].substr(0, 22), "      SOLUTION TIME = ");
  EXPECT_EQ(lines[1].substr(34), "  SECONDS");
}

TEST(Luband, ExactlyZeroPivotStopsWithItsBox) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  s.rp.MOP[6] = 1;
  // Column 3 empty: singular, the third pivot of U is exactly zero.
  const System sys{
      "singular",
      4,
      {{1, 1, 2.0}, {2, 2, 1.0}, {2, 1, 1.0}, {3, 2, 1.0}, {4, 4, 3.0}, {3, 4, 1.0}, {4, 3, 0.0}}};
  // The stored zero at (4,3) stays within the band: kl and ku are both 1, so ldab is 4.
  i64 kl = 0, ku = 0;
  load(s, sys, kl, ku);
  const i64 ldab = 2 * kl + ku + 1;
  vk::OneBased<double> ab(static_cast<std::size_t>(ldab * 4)), rhs(4, 1.0);
  vk::OneBased<vk::SparseIndex> ipiv(4);
  i64 info = 0;
  try {
    vk::LUBAND(s, 4, s.NZ, kl, ku, ldab, ab, 4, rhs, ipiv, info);
    FAIL() << "no stop";
  } catch (const vk::Stop& e) {
    EXPECT_EQ(e.status, vk::kExitStop);
  }
  // The index must reach the caller's variable before the exception leaves the solver.
  EXPECT_EQ(info, 3);
  std::string errors;
  for (int i = 0; i < 20; ++i) errors += "ERROR-";
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 11u);
  // The decomposition line still comes first, followed by the ten lines of the box and no solution
  // time.
  EXPECT_EQ(lines[0].substr(37), "  SECONDS   **********  INFO =   3");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], errors);
  EXPECT_EQ(lines[5], std::string(32, ' ') + "       S I M U L A T I O N   A B O R T E D");
  EXPECT_EQ(lines[6],
            std::string(23, ' ') +
                "THE UPPER TRIANGULAR MATRIX ELEMENT U(I,I) IS EXACTLY ZERO AT I =     3");
  EXPECT_EQ(lines[7], std::string(37, ' ') + "THE FACTORIZATION IS COMPLETED BUT DIVISION");
  EXPECT_EQ(lines[8], std::string(37, ' ') + "BY ZERO WILL OCCUR IF SOLUTION IS ATTEMPTED");
  EXPECT_EQ(lines[10], errors);
}

// An entry outside the band of the first Jacobian would be written outside the band array.
TEST(Luband, EntryOutsideTheBandIsRefused) {
  vk::State s;
  Captured cap;
  s.report = &cap.report;
  const System sys = tridiagonal();
  i64 kl = 0, ku = 0;
  load(s, sys, kl, ku);
  // Changed after load, so kl and ku still describe the old band of 1 and 1.
  s.IRN(1) = 5;  // (5,1): four below the diagonal
  vk::OneBased<double> ab(static_cast<std::size_t>(4 * 5)), rhs(5, 1.0);
  vk::OneBased<vk::SparseIndex> ipiv(5);
  i64 info = 0;
  try {
    vk::LUBAND(s, 5, s.NZ, 1, 1, 4, ab, 5, rhs, ipiv, info);
    FAIL() << "no stop";
  } catch (const vk::Stop& e) {
    // This stop carries a different status from the zero pivot, and its text travels in the
    // exception.
    EXPECT_EQ(e.status, vk::kExitInternal);
    EXPECT_NE(e.message.find("OUTSIDE THE BAND"), std::string::npos);
  }
}

}  // namespace
