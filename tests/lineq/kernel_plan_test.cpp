// The threaded matrix-vector products, triangular sweeps and incomplete
// factorisation against the one-thread kernels: equal to the last bit, for the
// preconditioner solve and its transpose, with the plan kept while the pattern stays and rebuilt
// when it changes.
#include "lineq/kernel_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lineq/slap_storage.hpp"

namespace vk {
namespace {

// Jacobian-like system: an nx×ny grid of elements with g equations each, full
// diagonal blocks and full blocks between neighbours (skip drops the
// connections of every skip-th element to the east), values from seed.
struct GridSystem {
  i64 n = 0, nz = 0, nl = 0, nu = 0;
  std::vector<SparseIndex> ia, ja, iwork;
  std::vector<double> a, rwork;

  GridSystem(i64 nx, i64 ny, i64 g, unsigned seed, i64 skip = 0) : n(nx * ny * g) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<SparseIndex> row, col;
    std::vector<double> val;
    auto block = [&](i64 e1, i64 e2, bool diag) {
      for (i64 k = 1; k <= g; ++k)
        for (i64 l = 1; l <= g; ++l) {
          row.push_back(static_cast<SparseIndex>((e1 - 1) * g + k));
          col.push_back(static_cast<SparseIndex>((e2 - 1) * g + l));
          val.push_back(diag && k == l ? 20.0 + u(rng) : u(rng));
        }
    };
    for (i64 e = 1; e <= nx * ny; ++e) block(e, e, true);
    for (i64 j = 0; j < ny; ++j)
      for (i64 i = 0; i < nx; ++i) {
        const i64 e = j * nx + i + 1;
        if (i + 1 < nx && !(skip > 0 && e % skip == 0)) {
          block(e, e + 1, false);
          block(e + 1, e, false);
        }
        if (j + 1 < ny) {
          block(e, e + nx, false);
          block(e + nx, e, false);
        }
      }
    nz = static_cast<i64>(val.size());
    ia = row;
    ja = col;
    a = val;
    ja.resize(static_cast<std::size_t>(std::max(nz, n + 2)), 0);
    EXPECT_TRUE(DS2Y(n, nz, ia, ja, a, 0));
    count_off_diagonal(n, ia, ja, nl, nu);
    const IluSpace sp = ilu_space(n, nl, nu, 11);
    iwork.assign(static_cast<std::size_t>(sp.IW - 1), 0);
    rwork.assign(static_cast<std::size_t>(sp.W - 1), 0.0);
    record_ilu_space(sp, iwork);
    factorise(nullptr);
  }
  // The incomplete factors into rwork, on threads with a plan for this pattern.
  void factorise(const KernelPlan* plan) { ilu_factorise(n, nz, ia, ja, a, rwork, iwork, plan); }
};

std::vector<double> random_vector(i64 n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = u(rng);
  return x;
}

bool bitwise_equal(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// The four operations with and without the plan.
void expect_kernels_equal(const GridSystem& m, KernelPlan& plan) {
  prepare_plan(plan, m.n, m.nz, m.ia, m.ja, m.iwork, true);
  ASSERT_TRUE(plan.active(m.n));
  ASSERT_TRUE(plan.sweeps);
  const auto x = random_vector(m.n, 11);
  std::vector<double> y1(x.size()), yt(x.size());
  // Values read through their positions, then from the rows' own copies.
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "values loaded" : "values in place");
    if (loaded) plan_load_values(plan, m.n, m.a, m.rwork, m.iwork);
    EXPECT_EQ(plan.loaded_a != nullptr, loaded);
    DSMV(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0);
    DSMV(m.n, x, yt, m.nz, m.ia, m.ja, m.a, 0, &plan);
    EXPECT_TRUE(bitwise_equal(y1, yt)) << "A·x";
    DSMTV(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0);
    DSMTV(m.n, x, yt, m.nz, m.ia, m.ja, m.a, 0, &plan);
    EXPECT_TRUE(bitwise_equal(y1, yt)) << "Aᵀ·x";
    DSLUI(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
    DSLUI(m.n, x, yt, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork, &plan);
    EXPECT_TRUE(bitwise_equal(y1, yt)) << "M⁻¹·x";
    DSLUTI(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
    DSLUTI(m.n, x, yt, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork, &plan);
    EXPECT_TRUE(bitwise_equal(y1, yt)) << "M⁻ᵀ·x";
  }
  // Copies of another system's values are not used for this one.
  GridSystem other = m;
  for (double& v : other.a) v *= 0.5;
  DSMV(m.n, x, y1, m.nz, other.ia, other.ja, other.a, 0);
  DSMV(m.n, x, yt, m.nz, other.ia, other.ja, other.a, 0, &plan);
  EXPECT_TRUE(bitwise_equal(y1, yt)) << "A·x of other values";
  // The factorisation, its steps by levels.
  GridSystem t = m;
  t.factorise(&plan);
  EXPECT_TRUE(bitwise_equal(t.rwork, m.rwork)) << "factors";
}

TEST(KernelPlan, ThreadedKernelsEqualTheOneThreadKernelsBitForBit) {
  struct Case {
    i64 nx, ny, g, group;
    int nt;
  };
  // Groups of one row and of one element; group sizes that do not divide N.
  for (const Case c : {Case{40, 30, 3, 3, 4}, Case{40, 30, 3, 1, 3}, Case{25, 41, 4, 4, 8},
                       Case{33, 20, 2, 3, 2}}) {
    SCOPED_TRACE(testing::Message()
                 << c.nx << "x" << c.ny << " g=" << c.g << " group=" << c.group << " nt=" << c.nt);
    GridSystem m(c.nx, c.ny, c.g, 5);
    KernelPlan plan;
    plan.nt = c.nt;
    plan.group = c.group;
    plan.min_level_rows = 1;
    expect_kernels_equal(m, plan);
    // Levels: every group after all the groups it reads.
    EXPECT_GT(plan.lrows.levptr.size(), 2u);
  }
}

TEST(KernelPlan, KeptForTheSamePatternAndRebuiltForAnother) {
  KernelPlan plan;
  plan.nt = 4;
  plan.group = 3;
  plan.min_level_rows = 1;
  GridSystem m1(40, 30, 3, 1);
  expect_kernels_equal(m1, plan);
  const auto* kept = plan.a.pos.data();
  // New values, same pattern: the schedules stay.
  GridSystem m2(40, 30, 3, 2);
  expect_kernels_equal(m2, plan);
  EXPECT_EQ(plan.a.pos.data(), kept);
  // The same order and number of entries in another pattern (the grid turned
  // on its side): the plan follows.
  GridSystem m3(30, 40, 3, 3);
  ASSERT_EQ(m3.n, m1.n);
  ASSERT_EQ(m3.nz, m1.nz);
  expect_kernels_equal(m3, plan);
  // Fewer connections.
  GridSystem m4(40, 30, 3, 4, 7);
  expect_kernels_equal(m4, plan);
}

// Called where the runtime grants fewer threads than the plan was made for
// (here: inside another parallel region, whose nested regions get one
// thread), the kernels sweep on one thread in the order of the levels.
TEST(KernelPlan, FewerThreadsThanPlannedGiveTheSameResults) {
  GridSystem m(40, 30, 3, 9);
  KernelPlan plan;
  plan.nt = 4;
  plan.group = 3;
  plan.min_level_rows = 1;
  prepare_plan(plan, m.n, m.nz, m.ia, m.ja, m.iwork, true);
  ASSERT_TRUE(plan.sweeps);
  plan_load_values(plan, m.n, m.a, m.rwork, m.iwork);
  const auto x = random_vector(m.n, 4);
  std::vector<double> y1(x.size()), y2(x.size()), t1(x.size()), t2(x.size());
  DSLUI(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
  DSLUTI(m.n, x, t1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
  GridSystem f = m;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
      DSLUI(m.n, x, y2, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork, &plan);
      DSLUTI(m.n, x, t2, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork, &plan);
      f.factorise(&plan);
    }
  }
  EXPECT_TRUE(bitwise_equal(y1, y2)) << "M⁻¹·x";
  EXPECT_TRUE(bitwise_equal(t1, t2)) << "M⁻ᵀ·x";
  EXPECT_TRUE(bitwise_equal(f.rwork, m.rwork)) << "factors";
}

// The rows of a grid system described by blocks: the blocks of each block
// column, read off its first column.
BlockColumns blocks_of(const GridSystem& m, i64 g) {
  BlockColumns b;
  b.nb = g;
  b.nblk = m.n / g;
  b.ptr.push_back(0);
  for (i64 J = 1; J <= b.nblk; ++J) {
    const i64 c = (J - 1) * g + 1;
    std::vector<SparseIndex> blocks;
    for (i64 k = m.ja[c - 1]; k < m.ja[c]; ++k)
      blocks.push_back(static_cast<SparseIndex>((m.ia[k - 1] - 1) / g + 1));
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    b.row.insert(b.row.end(), blocks.begin(), blocks.end());
    b.ptr.push_back(static_cast<SparseIndex>(b.row.size()));
  }
  b.id = 7;
  return b;
}

// With the rows described by blocks (no IA) and the factors sharing their
// indices, every kernel gives the bits of the kernels on IA, on one thread and
// on several.
TEST(KernelPlan, RowsByBlocksGiveTheBitsOfRowsByEntries) {
  for (const i64 skip : {0, 7}) {
    SCOPED_TRACE(testing::Message() << "skip " << skip);
    const i64 g = 3;
    const GridSystem m(40, 30, g, 12, skip);
    const BlockColumns b = blocks_of(m, g);
    const Span1<const SparseIndex> none;
    EXPECT_TRUE(column_form_valid(m.n, m.nz, none, m.ja, 1, &b));
    i64 nl = 0, nu = 0;
    count_off_diagonal(m.n, none, m.ja, nl, nu, 1, &b);
    EXPECT_EQ(nl, m.nl);
    EXPECT_EQ(nu, m.nu);
    ASSERT_EQ(nl, nu);

    // Factors in the shared layout: the same values, the same indices.
    const IluSpace sp = ilu_space(m.n, nl, nu, 11, true);
    EXPECT_LT(sp.IW, ilu_space(m.n, nl, nu, 11).IW);
    std::vector<SparseIndex> iwork(static_cast<std::size_t>(sp.IW - 1), 0);
    std::vector<double> rwork(static_cast<std::size_t>(sp.W - 1), 0.0);
    record_ilu_space(sp, iwork);
    ilu_factorise(m.n, m.nz, none, m.ja, m.a, rwork, iwork, nullptr, nullptr, &b);
    EXPECT_TRUE(bitwise_equal(rwork, m.rwork)) << "factors";
    const IluFactors f = ilu_factors(m.n, rwork, iwork), e = ilu_factors(m.n, m.rwork, m.iwork);
    for (i64 k = 1; k <= nl; ++k) {
      ASSERT_EQ(f.JL(k), e.JL(k)) << k;
      ASSERT_EQ(f.IU(k), e.IU(k)) << k;
    }
    for (i64 i = 1; i <= m.n + 1; ++i) {
      ASSERT_EQ(f.IL(i), e.IL(i)) << i;
      ASSERT_EQ(f.JU(i), e.JU(i)) << i;
    }

    const auto x = random_vector(m.n, 3);
    std::vector<double> y1(x.size()), y2(x.size());
    for (const int nt : {1, 4}) {
      SCOPED_TRACE(testing::Message() << nt << " threads");
      KernelPlan plan;
      plan.nt = nt;
      plan.group = g;
      plan.min_level_rows = 1;
      plan.blocks = &b;
      prepare_plan(plan, m.n, m.nz, none, m.ja, iwork, true);
      EXPECT_EQ(plan.active(m.n), nt > 1);
      if (nt > 1) {
        EXPECT_TRUE(plan_pattern_unchanged(plan, m.n, m.nz, none, m.ja));
        std::vector<double> r2(rwork.size(), 0.0);
        ilu_factorise(m.n, m.nz, none, m.ja, m.a, r2, iwork, &plan, nullptr, &b);
        EXPECT_TRUE(bitwise_equal(r2, m.rwork)) << "factors on threads";
        plan_load_values(plan, m.n, m.a, rwork, iwork);
      }
      DSMV(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0);
      DSMV(m.n, x, y2, m.nz, none, m.ja, m.a, 0, &plan);
      EXPECT_TRUE(bitwise_equal(y1, y2)) << "A·x";
      DSMTV(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0);
      DSMTV(m.n, x, y2, m.nz, none, m.ja, m.a, 0, &plan);
      EXPECT_TRUE(bitwise_equal(y1, y2)) << "Aᵀ·x";
      DSLUI(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
      DSLUI(m.n, x, y2, m.nz, none, m.ja, m.a, 0, rwork, iwork, &plan);
      EXPECT_TRUE(bitwise_equal(y1, y2)) << "M⁻¹·x";
      DSLUTI(m.n, x, y1, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork);
      DSLUTI(m.n, x, y2, m.nz, none, m.ja, m.a, 0, rwork, iwork, &plan);
      EXPECT_TRUE(bitwise_equal(y1, y2)) << "M⁻ᵀ·x";
    }
  }
  // A plan made for one description is not taken for another.
  const GridSystem m(40, 30, 3, 1);
  BlockColumns b = blocks_of(m, 3);
  KernelPlan plan;
  plan.nt = 4;
  plan.group = 3;
  plan.blocks = &b;
  prepare_plan(plan, m.n, m.nz, {}, m.ja, m.iwork, false);
  ASSERT_TRUE(plan.active(m.n));
  EXPECT_TRUE(plan_pattern_unchanged(plan, m.n, m.nz, {}, m.ja));
  ++b.id;
  EXPECT_FALSE(plan_pattern_unchanged(plan, m.n, m.nz, {}, m.ja));
  plan.blocks = nullptr;
  EXPECT_FALSE(plan_pattern_unchanged(plan, m.n, m.nz, m.ia, m.ja));
}

TEST(KernelPlan, OneThreadOrSmallSystemsStayOnTheOneThreadKernels) {
  GridSystem m(40, 30, 3, 1);
  KernelPlan one;
  one.nt = 1;
  prepare_plan(one, m.n, m.nz, m.ia, m.ja, m.iwork, false);
  EXPECT_FALSE(one.active(m.n));
  GridSystem small(5, 5, 3, 1);
  KernelPlan p;
  p.nt = 4;
  prepare_plan(p, small.n, small.nz, small.ia, small.ja, small.iwork, false);
  EXPECT_FALSE(p.active(small.n));
}

}  // namespace
}  // namespace vk
