// The kernels of the iterative solvers on one thread and on several, side by side in one run, on
// the Jacobian pattern of a 3-D block of NX x NY x NZ elements with G equations each (full
// diagonal blocks, full blocks between face neighbours, random values with a dominant diagonal):
// the product A·x, the preconditioner solve M⁻¹·x, the incomplete factorisation (copy into the
// factors and elimination) and the copy of the values into the threads' row order. Each is timed
// REPEATS times and the best time is printed in milliseconds, with the ratio to one thread; the
// results of every thread count are checked bit for bit against one thread's. A last line times
// the one-thread kernels with the rows described by blocks, as the simulator keeps a Jacobian in
// blocks.
//
//   kernel_bench [NX NY NZ G REPEATS THREADS...]   (defaults 40 40 100 4 5 8)
// MIN_LEVEL_ROWS in the environment sets the plan's threshold for sharing the sweeps out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "lineq/kernel_plan.hpp"
#include "lineq/slap_storage.hpp"

namespace {

using vk::i64;
using vk::Span1;
using vk::SparseIndex;

struct Block {
  i64 n = 0, nz = 0, nl = 0, nu = 0;
  std::vector<SparseIndex> ia, ja, iwork;
  std::vector<double> a, rwork;

  Block(i64 nx, i64 ny, i64 nzl, i64 g) : n(nx * ny * nzl * g) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto block = [&](i64 e1, i64 e2, bool diag) {
      for (i64 k = 1; k <= g; ++k)
        for (i64 l = 1; l <= g; ++l) {
          ia.push_back(static_cast<SparseIndex>((e1 - 1) * g + k));
          ja.push_back(static_cast<SparseIndex>((e2 - 1) * g + l));
          a.push_back(diag && k == l ? 20.0 + u(rng) : u(rng));
        }
    };
    const i64 ne = nx * ny * nzl;
    for (i64 e = 1; e <= ne; ++e) block(e, e, true);
    for (i64 e = 1; e <= ne; ++e) {
      const i64 i = (e - 1) % nx, j = (e - 1) / nx % ny, k = (e - 1) / (nx * ny);
      for (const i64 f :
           {i + 1 < nx ? e + 1 : 0, j + 1 < ny ? e + nx : 0, k + 1 < nzl ? e + nx * ny : 0})
        if (f > 0) {
          block(e, f, false);
          block(f, e, false);
        }
    }
    nz = static_cast<i64>(a.size());
    ja.resize(static_cast<std::size_t>(std::max(nz, n + 2)), 0);
    vk::DS2Y(n, nz, ia, ja, a, 0);
    vk::count_off_diagonal(n, ia, ja, nl, nu);
    const vk::IluSpace sp = vk::ilu_space(n, nl, nu, 11);
    iwork.assign(static_cast<std::size_t>(sp.IW - 1), 0);
    rwork.assign(static_cast<std::size_t>(sp.W - 1), 0.0);
    vk::record_ilu_space(sp, iwork);
  }
  void factorise(const vk::KernelPlan* plan) {
    vk::ilu_factorise(n, nz, ia, ja, a, rwork, iwork, plan);
  }
};

template <class F>
double best_ms(int repeats, F f) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return 1e3 * best;
}

bool same(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto arg = [&](int k, i64 d) { return argc > k ? std::atoll(argv[k]) : d; };
  const i64 nx = arg(1, 40), ny = arg(2, 40), nzl = arg(3, 100), g = arg(4, 4);
  const int repeats = static_cast<int>(arg(5, 5));
  std::vector<int> threads{1};
  for (int k = 6; k < argc; ++k) threads.push_back(std::atoi(argv[k]));
  if (argc <= 6) threads.push_back(8);

  Block m(nx, ny, nzl, g);
  std::printf("block %lldx%lldx%lld, %lld equations each: N = %lld, NZ = %lld\n",
              static_cast<long long>(nx), static_cast<long long>(ny), static_cast<long long>(nzl),
              static_cast<long long>(g), static_cast<long long>(m.n), static_cast<long long>(m.nz));
  std::printf("%-8s %10s %10s %10s %10s %10s %10s\n", "threads", "A·x", "M⁻¹·x", "factor", "load",
              "ratio A·x", "ratio M⁻¹");
  std::vector<double> x(static_cast<std::size_t>(m.n)), mv_1(x.size()), ms_1(x.size()), y(x.size()),
      f1;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& v : x) v = u(rng);
  double mv1 = 0, ms1 = 0, fa1 = 0;
  for (const int nt : threads) {
    vk::KernelPlan plan;
    plan.nt = nt;
    plan.group = g;
    if (const char* m = std::getenv("MIN_LEVEL_ROWS")) plan.min_level_rows = std::atoll(m);
    m.factorise(nullptr);
    vk::prepare_plan(plan, m.n, m.nz, m.ia, m.ja, m.iwork, false);
    vk::KernelPlan* p = plan.active(m.n) ? &plan : nullptr;
    const double fa = best_ms(repeats, [&] { m.factorise(p); });
    if (nt == 1) f1 = m.rwork;
    const bool factors_same = same(m.rwork, f1);
    const double ld =
        p ? best_ms(repeats, [&] { vk::plan_load_values(plan, m.n, m.a, m.rwork, m.iwork); }) : 0;
    const double mv = best_ms(repeats, [&] { vk::DSMV(m.n, x, y, m.nz, m.ia, m.ja, m.a, 0, p); });
    if (nt == 1) mv_1 = y;
    const bool mv_same = same(y, mv_1);
    const double ms = best_ms(
        repeats, [&] { vk::DSLUI(m.n, x, y, m.nz, m.ia, m.ja, m.a, 0, m.rwork, m.iwork, p); });
    if (nt == 1) {
      mv1 = mv;
      ms1 = ms;
      fa1 = fa;
      ms_1 = y;
    }
    const bool ms_same = same(y, ms_1);
    std::printf("%-8d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f  factor ratio %.2f%s%s%s\n", nt, mv,
                ms, fa, ld, mv / mv1, ms / ms1, fa / fa1, mv_same ? "" : "  A·x DIFFERS",
                ms_same ? "" : "  M⁻¹·x DIFFERS", factors_same ? "" : "  FACTORS DIFFER");
    if (!mv_same || !ms_same || !factors_same) return 1;
  }

  // One thread again, with the rows of A described by blocks and the factors' indices shared by
  // L and U, as the simulator keeps a Jacobian in blocks; ratios to the first line.
  vk::BlockColumns b;
  b.nb = g;
  b.nblk = m.n / g;
  b.id = 1;
  b.ptr.push_back(0);
  for (i64 J = 1; J <= b.nblk; ++J) {
    std::vector<SparseIndex> blocks;
    for (i64 k = m.ja[(J - 1) * g]; k < m.ja[(J - 1) * g + 1]; ++k)
      blocks.push_back(static_cast<SparseIndex>((m.ia[k - 1] - 1) / g + 1));
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    b.row.insert(b.row.end(), blocks.begin(), blocks.end());
    b.ptr.push_back(static_cast<SparseIndex>(b.row.size()));
  }
  const vk::IluSpace sp = vk::ilu_space(m.n, m.nl, m.nu, 11, true);
  std::vector<SparseIndex> iwork(static_cast<std::size_t>(sp.IW - 1), 0);
  std::vector<double> rwork(static_cast<std::size_t>(sp.W - 1), 0.0);
  vk::record_ilu_space(sp, iwork);
  const Span1<const SparseIndex> none;
  vk::KernelPlan plan;
  plan.blocks = &b;
  const double fa = best_ms(repeats, [&] {
    vk::ilu_factorise(m.n, m.nz, none, m.ja, m.a, rwork, iwork, nullptr, nullptr, &b);
  });
  const bool factors_same = same(rwork, f1);
  const double mv = best_ms(repeats, [&] { vk::DSMV(m.n, x, y, m.nz, none, m.ja, m.a, 0, &plan); });
  const bool mv_same = same(y, mv_1);
  const double ms = best_ms(
      repeats, [&] { vk::DSLUI(m.n, x, y, m.nz, none, m.ja, m.a, 0, rwork, iwork, &plan); });
  const bool ms_same = same(y, ms_1);
  std::printf("%-8s %10.2f %10.2f %10.2f %10s %10.2f %10.2f  factor ratio %.2f%s%s%s\n", "1 blocks",
              mv, ms, fa, "", mv / mv1, ms / ms1, fa / fa1, mv_same ? "" : "  A·x DIFFERS",
              ms_same ? "" : "  M⁻¹·x DIFFERS", factors_same ? "" : "  FACTORS DIFFER");
  std::printf("integer indices: %.1f MB by entries, %.1f MB by blocks\n",
              4e-6 * static_cast<double>(m.nz + m.nl + m.nu + 4 * m.n),
              4e-6 * static_cast<double>(b.row.size() + b.ptr.size() + m.nl + 3 * m.n));
  return mv_same && ms_same && factors_same ? 0 : 1;
}
