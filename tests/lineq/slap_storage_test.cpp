// Column storage, incomplete LU factorisation and the four operations.
#include "lineq/slap_storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

namespace vk {
namespace {

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);

// A matrix in coordinate form, with room for the column marker.
struct Coo {
  i64 n = 0;
  std::vector<vk::SparseIndex> row, col;
  std::vector<double> val;
  void add(i64 i, i64 j, double v) {
    row.push_back(i);
    col.push_back(j);
    val.push_back(v);
  }
  i64 nz() const { return static_cast<i64>(val.size()); }
  // Arrays as the solvers receive them: IA, JA with at least N+2 positions.
  void arrays(std::vector<vk::SparseIndex>& ia, std::vector<vk::SparseIndex>& ja,
              std::vector<double>& a) const {
    ia = row;
    ja = col;
    a = val;
    const auto len = static_cast<std::size_t>(std::max(nz(), n + 2));
    ia.resize(len, 0);
    ja.resize(len, 0);
    a.resize(len, 0.0);
  }
  // Column-major dense matrix, repeated positions added.
  std::vector<double> dense() const {
    std::vector<double> d(static_cast<std::size_t>(n * n), 0.0);
    for (std::size_t k = 0; k < val.size(); ++k)
      d[static_cast<std::size_t>((row[k] - 1) + n * (col[k] - 1))] += val[k];
    return d;
  }
};

std::vector<double> dense_mv(i64 n, const std::vector<double>& d, const std::vector<double>& x,
                             bool transpose) {
  std::vector<double> y(static_cast<std::size_t>(n), 0.0);
  for (i64 i = 0; i < n; ++i)
    for (i64 j = 0; j < n; ++j) {
      const double a = transpose ? d[static_cast<std::size_t>(j + n * i)]
                                 : d[static_cast<std::size_t>(i + n * j)];
      y[static_cast<std::size_t>(i)] += a * x[static_cast<std::size_t>(j)];
    }
  return y;
}

std::vector<double> lapack_solve(i64 n, std::vector<double> d, std::vector<double> b,
                                 bool transpose = false) {
  if (transpose) {
    std::vector<double> t(d.size());
    for (i64 i = 0; i < n; ++i)
      for (i64 j = 0; j < n; ++j)
        t[static_cast<std::size_t>(i + n * j)] = d[static_cast<std::size_t>(j + n * i)];
    d = t;
  }
  const int nn = static_cast<int>(n), one = 1;
  int info = 0;
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  dgesv_(&nn, &one, d.data(), &nn, ipiv.data(), b.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  return b;
}

// The factorisation laid out in work spaces as the drivers do, factor
// descriptor in IWORK(1..7).
struct Ilu {
  i64 n = 0, nl = 0, nu = 0;
  std::vector<vk::SparseIndex> ia, ja, iwork;
  std::vector<double> a, rwork;

  explicit Ilu(const Coo& m) : n(m.n) {
    m.arrays(ia, ja, a);
    EXPECT_TRUE(DS2Y(n, m.nz(), ia, ja, a, 0));
    EXPECT_TRUE(column_form_valid(n, m.nz(), ia, ja));
    count_off_diagonal(n, ia, ja, nl, nu);
    const vk::IluSpace sp = vk::ilu_space(n, nl, nu, 11);
    iwork.assign(static_cast<std::size_t>(sp.IW - 1), -7);
    rwork.assign(static_cast<std::size_t>(sp.W - 1), -7.0);
    vk::record_ilu_space(sp, iwork);
    vk::ilu_factorise(n, m.nz(), ia, ja, a, rwork, iwork);
  }
  std::vector<double> solve(const std::vector<double>& x, bool transpose) const {
    std::vector<double> y(x.size());
    (transpose ? DSLUTI : DSLUI)(n, x, y, 0, ia, ja, a, 0, rwork, iwork, nullptr);
    return y;
  }
  // The dense product (I+L)·D·(I+U).
  std::vector<double> product() const {
    const Span1<const vk::SparseIndex> iw(iwork);
    const Span1<const double> rw(rwork);
    auto at = [&](std::vector<double>& m, i64 i, i64 j) -> double& {
      return m[static_cast<std::size_t>((i - 1) + n * (j - 1))];
    };
    std::vector<double> lo(static_cast<std::size_t>(n * n), 0.0), up = lo, res = lo;
    for (i64 i = 1; i <= n; ++i) {
      at(lo, i, i) = 1.0 / rw(iw(6) + i - 1);  // (I+L)·D
      at(up, i, i) = 1.0;
    }
    for (i64 i = 1; i <= n; ++i)
      for (i64 k = iw(iw(1) + i - 1); k < iw(iw(1) + i); ++k)
        at(lo, i, iw(iw(2) + k - 1)) = rw(iw(5) + k - 1) / rw(iw(6) + iw(iw(2) + k - 1) - 1);
    for (i64 j = 1; j <= n; ++j)
      for (i64 k = iw(iw(4) + j - 1); k < iw(iw(4) + j); ++k)
        at(up, iw(iw(3) + k - 1), j) = rw(iw(7) + k - 1);
    for (i64 i = 1; i <= n; ++i)
      for (i64 j = 1; j <= n; ++j)
        for (i64 k = 1; k <= n; ++k) at(res, i, j) += at(lo, i, k) * at(up, k, j);
    return res;
  }
};

// Random non-symmetric matrix on a given pattern plus a dominant diagonal,
// listed in shuffled order.
Coo random_on_pattern(i64 n, const std::vector<std::pair<i64, i64>>& offdiag, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::tuple<i64, i64, double>> t;
  for (i64 i = 1; i <= n; ++i) t.emplace_back(i, i, 6.0 + u(gen));
  for (auto [i, j] : offdiag) t.emplace_back(i, j, u(gen));
  std::shuffle(t.begin(), t.end(), gen);
  Coo m;
  m.n = n;
  for (auto [i, j, v] : t) m.add(i, j, v);
  return m;
}

// ------------------------------------------------------------ sorting

TEST(QS2I1D, SortsKeysAndCarriesBothCompanionsAlong) {
  // Many equal keys, as the columns of a Jacobian; and keys spread over a
  // wide range of both signs.
  for (auto [lo, hi] : {std::pair<i64, i64>{1, 40}, {-3'000'000'000'000, 5'000'000'000'000}}) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<i64> key(lo, hi);
    const i64 n = 3000;
    std::vector<vk::SparseIndex> ia(n), ja(n);
    std::vector<double> a(n);
    std::vector<std::tuple<i64, i64, double>> before;
    for (i64 k = 0; k < n; ++k) {
      ia[k] = key(gen);
      ja[k] = k;
      a[k] = 0.5 * static_cast<double>(k);
      before.emplace_back(ia[k], ja[k], a[k]);
    }
    for (i64 dir : {1, -1}) {
      QS2I1D(ia, ja, a, n, dir);
      for (i64 k = 1; k < n; ++k)
        ASSERT_TRUE(dir == 1 ? ia[k - 1] <= ia[k] : ia[k - 1] >= ia[k]) << k;
      std::vector<std::tuple<i64, i64, double>> after;
      for (i64 k = 0; k < n; ++k) after.emplace_back(ia[k], ja[k], a[k]);
      std::sort(after.begin(), after.end());
      std::sort(before.begin(), before.end());
      EXPECT_EQ(after, before);
    }
  }
}

TEST(QS2I1D, AlreadySortedAndReversedInputAndTrivialCounts) {
  for (bool reversed : {false, true}) {
    const i64 n = 5000;
    std::vector<vk::SparseIndex> ia(n), ja(n);
    std::vector<double> a(n);
    for (i64 k = 0; k < n; ++k) {
      ia[k] = reversed ? n - k : k + 1;
      ja[k] = ia[k] * 10;
      a[k] = static_cast<double>(ia[k]);
    }
    QS2I1D(ia, ja, a, n, 1);
    for (i64 k = 0; k < n; ++k) {
      ASSERT_EQ(ia[k], k + 1);
      ASSERT_EQ(ja[k], 10 * (k + 1));
      ASSERT_EQ(a[k], static_cast<double>(k + 1));
    }
  }
  std::vector<vk::SparseIndex> ia{3, 1}, ja{1, 2};
  std::vector<double> a{1.0, 2.0};
  QS2I1D(ia, ja, a, 0, 1);  // nothing to sort
  QS2I1D(ia, ja, a, 1, 1);
  QS2I1D(ia, ja, a, 2, 0);  // no such direction
  EXPECT_EQ(ia, (std::vector<vk::SparseIndex>{3, 1}));
}

// ------------------------------------------------------------ column form

TEST(DS2Y, UnsortedTriplesWithRepeatsBecomeColumnsDiagonalFirst) {
  Coo m;
  m.n = 4;
  // Column 2 lists a repeated position (3,2) and its diagonal last; column 4
  // has rows above and below the diagonal.
  const std::vector<std::tuple<i64, i64, double>> t{
      {3, 2, 1.5}, {4, 4, 9.0}, {1, 1, 2.0}, {2, 4, -1.0}, {3, 2, 0.25}, {1, 2, -3.0},
      {4, 1, 7.0}, {2, 2, 5.0}, {3, 3, 4.0}, {1, 4, 6.0},  {4, 2, 8.0}};
  for (auto [i, j, v] : t) m.add(i, j, v);
  std::vector<vk::SparseIndex> ia, ja;
  std::vector<double> a;
  m.arrays(ia, ja, a);
  EXPECT_TRUE(DS2Y(4, m.nz(), ia, ja, a, 0));

  EXPECT_EQ(std::vector<vk::SparseIndex>(ja.begin(), ja.begin() + 6),
            (std::vector<vk::SparseIndex>{1, 3, 8, 9, 12, 0}));
  EXPECT_EQ(std::vector<vk::SparseIndex>(ia.begin(), ia.begin() + 11),
            (std::vector<vk::SparseIndex>{1, 4, 2, 1, 3, 3, 4, 3, 4, 1, 2}));
  // Every triple survives the reordering (the repeated position in either order).
  for (i64 j = 1; j <= 4; ++j)
    for (i64 k = ja[j - 1]; k < ja[j]; ++k) {
      const auto found = std::find(t.begin(), t.end(), std::make_tuple(ia[k - 1], j, a[k - 1]));
      EXPECT_NE(found, t.end()) << "position " << k;
    }
  EXPECT_TRUE(column_form_valid(4, m.nz(), ia, ja));

  // A second conversion request leaves the column form as it is.
  const auto ia1 = ia, ja1 = ja;
  const auto a1 = a;
  DS2Y(4, m.nz(), ia, ja, a, 0);
  EXPECT_EQ(ia, ia1);
  EXPECT_EQ(ja, ja1);
  EXPECT_EQ(a, a1);
}

TEST(DS2Y, OneByOneSystem) {
  std::vector<vk::SparseIndex> ia{1, 0, 0}, ja{1, 0, 0};
  std::vector<double> a{4.0, 0.0, 0.0};
  EXPECT_TRUE(DS2Y(1, 1, ia, ja, a, 0));
  EXPECT_EQ(ja, (std::vector<vk::SparseIndex>{1, 2, 0}));
  EXPECT_EQ(ia[0], 1);
  EXPECT_EQ(a[0], 4.0);
}

TEST(ColumnFormValid, RejectsMissingDiagonalsAndRowsOutOfRange) {
  auto check = [](Coo m) {
    std::vector<vk::SparseIndex> ia, ja;
    std::vector<double> a;
    m.arrays(ia, ja, a);
    return DS2Y(m.n, m.nz(), ia, ja, a, 0) && column_form_valid(m.n, m.nz(), ia, ja);
  };
  Coo good;
  good.n = 2;
  good.add(2, 2, 1.0);
  good.add(1, 2, 1.0);
  good.add(1, 1, 1.0);
  EXPECT_TRUE(check(good));
  Coo no_diag = good;
  no_diag.val.pop_back();
  no_diag.row.pop_back();
  no_diag.col.pop_back();  // column 1 empty
  EXPECT_FALSE(check(no_diag));
  Coo off_diag_only = good;
  off_diag_only.row[0] = 1;  // column 2 holds rows 1, 1: no diagonal
  EXPECT_FALSE(check(off_diag_only));
  Coo bad_row = good;
  bad_row.add(3, 1, 1.0);
  EXPECT_FALSE(check(bad_row));
}

// ------------------------------------------------------------ products

TEST(DSMV, ProductsOnColumnFormEqualTheCoordinateForm) {
  // Unsorted triples with a repeated position: both products add repeats.
  Coo m = random_on_pattern(7, {{1, 3}, {3, 1}, {7, 2}, {2, 6}, {5, 4}, {4, 7}, {6, 1}}, 3);
  m.add(7, 2, 0.75);
  m.add(5, 5, -1.25);
  std::vector<double> x{1.0, -2.0, 0.5, 3.0, -1.5, 2.5, 0.25}, y(7), yt(7);
  std::vector<vk::SparseIndex> ia, ja;
  std::vector<double> a;
  m.arrays(ia, ja, a);
  DS2Y(7, m.nz(), ia, ja, a, 0);
  DSMV(7, x, y, m.nz(), ia, ja, a, 0);
  DSMTV(7, x, yt, m.nz(), ia, ja, a, 0);
  const auto d = m.dense();
  const auto ref = dense_mv(7, d, x, false), reft = dense_mv(7, d, x, true);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(y[i], ref[i], 1e-14) << i;
    EXPECT_NEAR(yt[i], reft[i], 1e-14) << i;
  }
}

// ------------------------------------------------------------ factorisation

TEST(DSILUS, WithoutFillTheIncompleteFactorsAreTheExactLU) {
  // Two patterns whose exact LU has no fill: every position stored (dense),
  // and a tridiagonal matrix.
  std::vector<std::pair<i64, i64>> dense, tri;
  const i64 n = 6;
  for (i64 i = 1; i <= n; ++i)
    for (i64 j = 1; j <= n; ++j)
      if (i != j) dense.emplace_back(i, j);
  for (i64 i = 1; i < n; ++i) {
    tri.emplace_back(i, i + 1);
    tri.emplace_back(i + 1, i);
  }
  for (const auto& pattern : {dense, tri}) {
    const Coo m = random_on_pattern(n, pattern, 5);
    const Ilu f(m);
    const std::vector<double> b{1.0, 2.0, -1.0, 0.5, 3.0, -2.0};
    for (bool transpose : {false, true}) {
      const auto y = f.solve(b, transpose);
      const auto ref = lapack_solve(n, m.dense(), b, transpose);
      for (i64 i = 0; i < n; ++i) EXPECT_NEAR(y[i], ref[i], 1e-13) << i << " T=" << transpose;
    }
  }
}

TEST(DSILUS, FactorsReproduceTheMatrixOnItsPattern) {
  // A 2-D five-point pattern: its exact LU fills in, ILU(0) drops the fill
  // and matches A exactly on the stored positions.
  const i64 nx = 4, n = nx * nx;
  std::vector<std::pair<i64, i64>> p;
  for (i64 i = 1; i <= n; ++i) {
    if ((i - 1) % nx != 0) p.emplace_back(i, i - 1);
    if (i % nx != 0) p.emplace_back(i, i + 1);
    if (i > nx) p.emplace_back(i, i - nx);
    if (i <= n - nx) p.emplace_back(i, i + nx);
  }
  const Coo m = random_on_pattern(n, p, 9);
  const Ilu f(m);
  const auto d = m.dense(), lu = f.product();
  bool fill_seen = false;
  for (i64 k = 0; k < n * n; ++k) {
    if (d[k] != 0.0)
      EXPECT_NEAR(lu[k], d[k], 1e-13) << k;
    else
      fill_seen = fill_seen || std::abs(lu[k]) > 1e-8;
  }
  EXPECT_TRUE(fill_seen);  // the factors are incomplete: the product has fill outside
}

TEST(DSILUS, RepeatedPositionsFactorLikeTheirSum) {
  // The products add repeated positions; the preconditioner must see the same
  // matrix, so the factorisation with repeats equals the one of the sums.
  std::vector<std::pair<i64, i64>> p{{1, 2}, {2, 1}, {2, 3}, {3, 2}, {1, 3},
                                     {3, 1}, {4, 1}, {4, 2}, {4, 3}};
  const Coo summed = random_on_pattern(4, p, 21);
  Coo split = summed;
  const std::size_t listed = split.val.size();
  for (std::size_t k = 0; k < listed; ++k) {
    if (split.row[k] == split.col[k]) continue;
    split.val[k] *= 0.25;
    split.add(split.row[k], split.col[k], 3.0 * split.val[k]);
  }
  const Ilu fs(summed), fp(split);
  EXPECT_EQ(fp.nl + fp.nu, 2 * (fs.nl + fs.nu));
  const std::vector<double> b{1.0, -1.0, 2.0, 0.5};
  for (bool transpose : {false, true}) {
    const auto ys = fs.solve(b, transpose), yp = fp.solve(b, transpose);
    const auto ref = lapack_solve(4, summed.dense(), b, transpose);  // no fill: exact LU
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(yp[i], ys[i], 1e-14);
      EXPECT_NEAR(ys[i], ref[i], 1e-13);
    }
  }
}

TEST(DSILUS, ColumnFormWithRepeatsApartMatchesEachIndexOnce) {
  // A column form handed in as it is, column 3 listing row 1 twice apart: U
  // keeps both entries, and each elimination matches the index once (the
  // first of the two), as walking both ascending lists side by side does.
  const double d1 = 4, d2 = 5, d3 = 6, a21 = 1, a31 = -1, a12 = 2, a32 = 0.5, a13 = 1.5, a23 = -2,
               a13b = 0.75;
  std::vector<vk::SparseIndex> ia{1, 2, 3, 2, 1, 3, 3, 1, 2, 1}, ja{1, 4, 7, 11};
  std::vector<double> a{d1, a21, a31, d2, a12, a32, d3, a13, a23, a13b};
  const i64 n = 3, nz = 10;
  i64 nl = 0, nu = 0;
  count_off_diagonal(n, ia, ja, nl, nu);
  ASSERT_EQ(nu, 4);
  std::vector<vk::SparseIndex> il(4), jl(static_cast<std::size_t>(nl)),
      iu(static_cast<std::size_t>(nu)), ju(4), nrow(3), ncol(3);
  std::vector<double> l(static_cast<std::size_t>(nl)), dinv(3), u(static_cast<std::size_t>(nu));
  DSILUS(n, nz, ia, ja, a, 0, nl, il, jl, l, dinv, nu, iu, ju, u, nrow, ncol);
  const double l21 = a21 / d1, u12 = a12 / d1, e2 = d2 - l21 * d1 * u12;
  const double l31 = a31 / d1, l32 = (a32 - l31 * d1 * u12) / e2;
  const double u13 = a13 / d1, u13b = a13b / d1, u23 = (a23 - l21 * d1 * u13) / e2;
  const double e3 = d3 - l31 * d1 * u13 - l32 * e2 * u23;
  EXPECT_EQ(l, (std::vector<double>{l21, l31, l32}));
  EXPECT_EQ(u, (std::vector<double>{u12, u13, u13b, u23}));
  EXPECT_EQ(dinv, (std::vector<double>{1 / d1, 1 / e2, 1 / e3}));
}

TEST(DSILUS, UneliminatedZeroDiagonalGivesInfiniteInverse) {
  Coo m;
  m.n = 3;
  m.add(1, 1, 2.0);
  m.add(2, 2, 0.0);  // row 2 has no lower entry: nothing changes d(2)
  m.add(3, 3, 1.0);
  m.add(2, 3, 1.0);
  m.add(3, 2, 1.0);
  const Ilu f(m);
  const Span1<const double> rw(f.rwork);
  const Span1<const vk::SparseIndex> iw(f.iwork);
  EXPECT_EQ(rw(iw(6)), 0.5);
  EXPECT_TRUE(std::isinf(rw(iw(6) + 1)));
}

TEST(DSILUS, OneByOneIsDivisionByTheValue) {
  Coo m;
  m.n = 1;
  m.add(1, 1, 4.0);
  const Ilu f(m);
  EXPECT_EQ(f.nl + f.nu, 0);
  EXPECT_EQ(f.solve({2.0}, false)[0], 0.5);
  EXPECT_EQ(f.solve({2.0}, true)[0], 0.5);
}

// ------------------------------------------------------------ work-space check

TEST(DCHKW, FirstFreePositionMayEqualTheLength) {
  i64 ierr = -1, iter = 5;
  double err = 0.5;
  DCHKW("DSLUCS", 100, 100, 200, 200, ierr, iter, err);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(iter, 5);
  EXPECT_EQ(err, 0.5);
  for (auto [iw, rw] : {std::pair<i64, i64>{101, 200}, {100, 201}}) {
    DCHKW("DSLUCS", iw, 100, rw, 200, ierr, iter, err);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(err, 1.79769313486231E+308);
  }
}

}  // namespace
}  // namespace vk
