#include "lineq/kernel_plan.hpp"

#include <algorithm>
#include <limits>

#include "common/threads.hpp"

namespace vk {

namespace {

using u32 = std::uint32_t;

// Groups the row groups by level; lev[G] is the level of group G (0 first).
void group_levels(RowSweep& w, const std::vector<u32>& lev) {
  u32 top = 0;
  for (const u32 l : lev) top = std::max(top, l);
  w.levptr.assign(static_cast<std::size_t>(top) + 2, 0);
  for (const u32 l : lev) ++w.levptr[l + 1];
  for (std::size_t l = 1; l < w.levptr.size(); ++l) w.levptr[l] += w.levptr[l - 1];
  std::vector<i64> next(w.levptr.begin(), w.levptr.end() - 1);
  w.order.assign(lev.size(), 0);
  for (std::size_t G = 0; G < lev.size(); ++G)
    w.order[static_cast<std::size_t>(next[lev[G]]++)] = static_cast<u32>(G);
}

// Rows are taken in groups of g consecutive rows (the equations of one
// element), each group swept by one thread in the order of the one-thread
// sweep. A group's level follows from the other groups its rows read
// (reads(r, f) calls f(k) for every row k that row r reads); those groups are
// recorded as the group's dependencies. Groups are visited ascending, or
// descending for a sweep from the last row up.
template <class Reads>
void levels_of_groups(RowSweep& w, i64 N, i64 g, bool descending, Reads reads) {
  const auto ng = static_cast<std::size_t>((N + g - 1) / g);
  std::vector<u32> lev(ng, 0);
  std::vector<i64> first(ng, 0), count(ng, 0);
  std::vector<u32> flat, tmp;
  for (std::size_t v = 0; v < ng; ++v) {
    const std::size_t G = descending ? ng - 1 - v : v;
    tmp.clear();
    const i64 r1 = static_cast<i64>(G) * g + 1, r2 = std::min(r1 + g - 1, N);
    for (i64 r = r1; r <= r2; ++r)
      reads(r, [&](i64 k) {
        const auto H = static_cast<u32>((k - 1) / g);
        if (H != G) tmp.push_back(H);
      });
    std::sort(tmp.begin(), tmp.end());
    tmp.erase(std::unique(tmp.begin(), tmp.end()), tmp.end());
    for (const u32 H : tmp) lev[G] = std::max(lev[G], lev[H] + 1);
    first[G] = static_cast<i64>(flat.size());
    count[G] = static_cast<i64>(tmp.size());
    flat.insert(flat.end(), tmp.begin(), tmp.end());
  }
  // The lists by group number.
  w.depptr.assign(ng + 1, 0);
  for (std::size_t G = 0; G < ng; ++G) w.depptr[G + 1] = w.depptr[G] + count[G];
  w.dep.resize(flat.size());
  for (std::size_t G = 0; G < ng; ++G)
    std::copy(flat.begin() + first[G], flat.begin() + first[G] + count[G],
              w.dep.begin() + w.depptr[G]);
  w.g = g;
  w.threads = 0;
  group_levels(w, lev);
}

// Levels of the sweep by rows over a strictly lower triangle held by rows
// (row r reads the rows idx(ptr(r) .. ptr(r+1)-1), all before r).
void levels_by_rows(RowSweep& w, i64 N, i64 g, Span1<const SparseIndex> ptr,
                    Span1<const SparseIndex> idx) {
  levels_of_groups(w, N, g, false, [&](i64 r, auto f) {
    for (i64 j = ptr(r); j <= ptr(r + 1) - 1; ++j) f(idx(j));
  });
}

// Levels of the factorisation steps: step r computes row r of L (reading the
// columns JL of that row in U), column r of U (reading the rows IU of that
// column in L) and the diagonal entry, so it follows the steps of both.
void levels_of_factorisation(RowSweep& w, i64 N, i64 g, Span1<const SparseIndex> IL,
                             Span1<const SparseIndex> JL, Span1<const SparseIndex> JU,
                             Span1<const SparseIndex> IU) {
  levels_of_groups(w, N, g, false, [&](i64 r, auto f) {
    for (i64 j = IL(r); j <= IL(r + 1) - 1; ++j) f(JL(j));
    for (i64 j = JU(r); j <= JU(r + 1) - 1; ++j) f(IU(j));
  });
}

// The sweep by columns over a strictly upper triangle held by columns (column
// c updates the rows idx(ptr(c) .. ptr(c+1)-1), all before c; columns N down
// to 2) turned into rows: row r lists its entries with the columns descending.
void rows_of_columns(RowSweep& w, i64 N, i64 g, Span1<const SparseIndex> ptr,
                     Span1<const SparseIndex> idx) {
  w.ptr.assign(static_cast<std::size_t>(N) + 1, 0);
  for (i64 c = 2; c <= N; ++c)
    for (i64 j = ptr(c); j <= ptr(c + 1) - 1; ++j) ++w.ptr[static_cast<std::size_t>(idx(j))];
  for (i64 r = 1; r <= N; ++r)
    w.ptr[static_cast<std::size_t>(r)] += w.ptr[static_cast<std::size_t>(r - 1)];
  const auto ne = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(N)]);
  w.pos.assign(ne, 0);
  w.idx.assign(ne, 0);
  std::vector<i64> next(w.ptr.begin(), w.ptr.end() - 1);
  for (i64 c = N; c >= 2; --c)
    for (i64 j = ptr(c); j <= ptr(c + 1) - 1; ++j) {
      const auto e = static_cast<std::size_t>(next[static_cast<std::size_t>(idx(j) - 1)]++);
      w.pos[e] = static_cast<u32>(j);
      w.idx[e] = static_cast<u32>(c);
    }
  levels_of_groups(w, N, g, true, [&](i64 r, auto f) {
    for (i64 e = w.ptr[static_cast<std::size_t>(r - 1)]; e < w.ptr[static_cast<std::size_t>(r)];
         ++e)
      f(w.idx[static_cast<std::size_t>(e)]);
  });
}

// A by rows: row r lists its entries in the order the column form adds them
// into y(r), columns ascending and positions ascending within a column.
void rows_of_matrix(RowSweep& w, i64 N, const ColumnRows& rows) {
  const i64 nelt = rows.JA(N + 1) - 1;
  w.ptr.assign(static_cast<std::size_t>(N) + 1, 0);
  for (i64 c = 1; c <= N; ++c)
    rows.each(c, [&](i64, i64 r) { ++w.ptr[static_cast<std::size_t>(r)]; });
  for (i64 r = 1; r <= N; ++r)
    w.ptr[static_cast<std::size_t>(r)] += w.ptr[static_cast<std::size_t>(r - 1)];
  w.pos.assign(static_cast<std::size_t>(nelt), 0);
  w.idx.assign(static_cast<std::size_t>(nelt), 0);
  std::vector<i64> next(w.ptr.begin(), w.ptr.end() - 1);
  for (i64 c = 1; c <= N; ++c)
    rows.each(c, [&](i64 k, i64 r) {
      const auto e = static_cast<std::size_t>(next[static_cast<std::size_t>(r - 1)]++);
      w.pos[e] = static_cast<u32>(k);
      w.idx[e] = static_cast<u32>(c);
    });
  w.levptr.clear();
  w.order.clear();
}

// True when the row form w describes the column form IA, JA (NELT entries):
// every entry's position holds its row and lies in its column.
bool matches(const RowSweep& w, int nt, i64 N, i64 NELT, Span1<const SparseIndex> IA,
             Span1<const SparseIndex> JA) {
  if (static_cast<i64>(w.ptr.size()) != N + 1 || w.ptr[static_cast<std::size_t>(N)] != NELT)
    return false;
  bool ok = true;
#pragma omp parallel for num_threads(nt) schedule(static) reduction(&& : ok)
  for (i64 r = 1; r <= N; ++r) {
    for (i64 e = w.ptr[static_cast<std::size_t>(r - 1)]; e < w.ptr[static_cast<std::size_t>(r)];
         ++e) {
      const i64 k = w.pos[static_cast<std::size_t>(e)], c = w.idx[static_cast<std::size_t>(e)];
      ok = ok && k >= 1 && k <= NELT && IA(k) == r && c >= 1 && c <= N && JA(c) <= k &&
           k < JA(c + 1);
    }
  }
  return ok;
}

// w := (I+T)⁻¹·w for a unit triangle T through the entries the sweep w laid
// out, group by group on nt threads, the rows of each group in the order of
// the one-thread sweep. The vector W is held in the order the rows are swept
// (row r at W[rank[r-1]]), so that the rows a group reads, swept shortly
// before by the same thread, lie close by. The values are those of val, read
// from w's own copy once loaded.
void sweep_laid_out(int nt, const RowSweep& w, GroupFlags& flags, std::vector<double>& W,
                    Span1<const double> val, bool loaded) {
  const i64 g = w.g, N = static_cast<i64>(w.tlen.size());
  double* v = W.data();
  for_each_group(nt, w, flags, [&](i64 G, std::size_t q) {
    auto e = static_cast<std::size_t>(w.gent[q]);
    auto n = static_cast<std::size_t>(w.grow[q]);
    const i64 rows = std::min(g, N - G * g);
    for (i64 k = 0; k < rows; ++k, ++n) {
      double yr = v[n];
      const std::size_t e1 = e + w.tlen[n];
      if (loaded) {
        for (; e < e1; ++e) yr -= w.tval[e] * v[w.tidx[e]];
      } else {
        for (; e < e1; ++e) yr -= val(w.tpos[e]) * v[w.tidx[e]];
      }
      v[n] = yr;
    }
  });
}

// Lays out the entries of the sweep w for its threads (see RowSweep::tlen),
// the groups side by side on nt threads; count(r) is the number of entries of
// row r and entries(r, f) calls f(position, index) for them in order.
template <class Count, class Entries>
void lay_out(RowSweep& w, int nt, i64 N, bool down, Count count, Entries entries) {
  const i64 g = w.g;
  const auto ng = static_cast<i64>(w.order.size());
  auto rows_of = [&](i64 q, i64& first, i64& last) {
    first = static_cast<i64>(w.mine[static_cast<std::size_t>(q)]) * g + 1;
    last = std::min(first + g - 1, N);
  };
  // Rows and entries before each group, in the swept order.
  w.grow.assign(static_cast<std::size_t>(ng) + 1, 0);
  w.gent.assign(static_cast<std::size_t>(ng) + 1, 0);
#pragma omp parallel for num_threads(nt) schedule(static)
  for (i64 q = 0; q < ng; ++q) {
    i64 first = 0, last = 0, n = 0;
    rows_of(q, first, last);
    for (i64 r = first; r <= last; ++r) n += count(r);
    w.grow[static_cast<std::size_t>(q) + 1] = last - first + 1;
    w.gent[static_cast<std::size_t>(q) + 1] = n;
  }
  for (std::size_t q = 0; q < static_cast<std::size_t>(ng); ++q) {
    w.grow[q + 1] += w.grow[q];
    w.gent[q + 1] += w.gent[q];
  }
  const auto ne = static_cast<std::size_t>(w.gent[static_cast<std::size_t>(ng)]);
  w.rank.assign(static_cast<std::size_t>(N), 0);
  w.tlen.assign(static_cast<std::size_t>(N), 0);
  w.tidx.assign(ne, 0);
  w.tpos.assign(ne, 0);
#pragma omp parallel for num_threads(nt) schedule(static)
  for (i64 q = 0; q < ng; ++q) {
    i64 first = 0, last = 0;
    rows_of(q, first, last);
    auto n = static_cast<std::size_t>(w.grow[static_cast<std::size_t>(q)]);
    auto e = static_cast<std::size_t>(w.gent[static_cast<std::size_t>(q)]);
    for (i64 k = 0; k <= last - first; ++k, ++n) {
      const i64 r = down ? last - k : first + k;
      const std::size_t before = e;
      w.rank[static_cast<std::size_t>(r - 1)] = static_cast<u32>(n);
      entries(r, [&](i64 pos, i64 idx) {
        w.tpos[e] = static_cast<u32>(pos);
        w.tidx[e++] = static_cast<u32>(idx);
      });
      w.tlen[n] = static_cast<u32>(e - before);
    }
  }
  // The rows read, by their places in the swept order.
#pragma omp parallel for num_threads(nt) schedule(static)
  for (std::size_t k = 0; k < ne; ++k) w.tidx[k] = w.rank[w.tidx[k] - 1];
  w.tval.clear();
}

// Lays out a sweep by rows (ptr, idx: row r's entries at positions ptr(r) ..
// ptr(r+1)-1), rows of a group ascending.
void lay_out_rows(RowSweep& w, int nt, i64 N, Span1<const SparseIndex> ptr,
                  Span1<const SparseIndex> idx) {
  lay_out(
      w, nt, N, false, [&](i64 r) { return static_cast<i64>(ptr(r + 1) - ptr(r)); },
      [&](i64 r, auto f) {
        for (i64 j = ptr(r); j <= ptr(r + 1) - 1; ++j) f(j, idx(j));
      });
}

// Lays out a sweep turned from columns into rows (its own row form), rows of a
// group descending; the row form is not needed afterwards.
void lay_out_turned(RowSweep& w, int nt, i64 N) {
  lay_out(
      w, nt, N, true,
      [&](i64 r) {
        return w.ptr[static_cast<std::size_t>(r)] - w.ptr[static_cast<std::size_t>(r - 1)];
      },
      [&](i64 r, auto f) {
        for (i64 e = w.ptr[static_cast<std::size_t>(r - 1)]; e < w.ptr[static_cast<std::size_t>(r)];
             ++e)
          f(w.pos[static_cast<std::size_t>(e)], w.idx[static_cast<std::size_t>(e)]);
      });
  std::vector<i64>().swap(w.ptr);
  std::vector<u32>().swap(w.pos);
  std::vector<u32>().swap(w.idx);
}

// to[e] = val(pos[e]) for every entry e: values copied into the order of a row form.
void gather(int nt, std::vector<double>& to, const std::vector<u32>& pos, Span1<const double> val) {
  to.resize(pos.size());
  const auto ne = static_cast<i64>(pos.size());
#pragma omp parallel for num_threads(nt) schedule(static)
  for (i64 e = 0; e < ne; ++e)
    to[static_cast<std::size_t>(e)] = val(pos[static_cast<std::size_t>(e)]);
}

}  // namespace

void divide_groups(RowSweep& w, int T) {
  // Thread t takes the t-th of T equal runs of every level, as a static
  // division of the level would give it.
  const auto ng = static_cast<i64>(w.order.size());
  w.mineptr.assign(static_cast<std::size_t>(T) + 1, 0);
  w.mine.resize(static_cast<std::size_t>(ng));
  std::size_t k = 0;
  for (int t = 0; t < T; ++t) {
    for (std::size_t l = 0; l + 1 < w.levptr.size(); ++l) {
      const i64 a = w.levptr[l], n = w.levptr[l + 1] - a;
      for (i64 q = a + n * t / T; q < a + n * (t + 1) / T; ++q)
        w.mine[k++] = w.order[static_cast<std::size_t>(q)];
    }
    w.mineptr[static_cast<std::size_t>(t) + 1] = static_cast<i64>(k);
  }
  // Places in that order, and the groups each group waits for by their places,
  // listed in that order too: a thread reads them one after the other.
  w.place.assign(static_cast<std::size_t>(ng), 0);
  for (std::size_t q = 0; q < static_cast<std::size_t>(ng); ++q)
    w.place[w.mine[q]] = static_cast<u32>(q);
  w.waitptr.assign(static_cast<std::size_t>(ng) + 1, 0);
  w.waits.resize(w.dep.size());
  for (std::size_t q = 0; q < static_cast<std::size_t>(ng); ++q) {
    const u32 G = w.mine[q];
    i64 m = w.waitptr[q];
    for (i64 d = w.depptr[G]; d < w.depptr[G + 1]; ++d)
      w.waits[static_cast<std::size_t>(m++)] = w.place[w.dep[static_cast<std::size_t>(d)]];
    w.waitptr[q + 1] = m;
  }
  w.threads = T;
}

bool plan_pattern_unchanged(const KernelPlan& p, i64 N, i64 NELT, Span1<const SparseIndex> IA,
                            Span1<const SparseIndex> JA) {
  if (!p.built || p.N != N || p.NELT != NELT) return false;
  // A block description stands for one pattern.
  if (p.blocks || p.blocks_id != 0) return p.blocks && p.blocks->id == p.blocks_id;
  return matches(p.a, p.nt, N, NELT, IA, JA);
}

void prepare_plan(KernelPlan& p, i64 N, i64 NELT, Span1<const SparseIndex> IA,
                  Span1<const SparseIndex> JA, Span1<const SparseIndex> IWORK, bool transposes,
                  std::optional<bool> unchanged) {
  plan_forget_values(p);
  if (team_size(p.nt, N) < 2 || NELT >= static_cast<i64>(std::numeric_limits<u32>::max()) ||
      N >= static_cast<i64>(std::numeric_limits<u32>::max())) {
    p.built = false;
    return;
  }
  const IluFactors f = ilu_factors(N, Span1<const double>(), IWORK);
  const i64 nl = f.IL(N + 1) - 1, nu = f.JU(N + 1) - 1;
  const i64 g = std::max<i64>(p.group, 1);
  const bool same = p.g == g && p.NL == nl && p.NU == nu &&
                    (unchanged ? *unchanged : plan_pattern_unchanged(p, N, NELT, IA, JA));
  if (!same) {
    p.built = false;
    p.transposes = false;
    rows_of_matrix(p.a, N, ColumnRows{IA, JA, p.blocks});
    levels_by_rows(p.lrows, N, g, f.IL, f.JL);
    rows_of_columns(p.urows, N, g, f.JU, f.IU);
    levels_of_factorisation(p.elim, N, g, f.IL, f.JL, f.JU, f.IU);
    for (RowSweep* w : {&p.lrows, &p.urows, &p.elim}) divide_groups(*w, p.nt);
    lay_out_rows(p.lrows, p.nt, N, f.IL, f.JL);
    lay_out_turned(p.urows, p.nt, N);
    const auto levels = static_cast<i64>(std::max(p.lrows.levptr.size(), p.urows.levptr.size()));
    p.sweeps = N >= p.min_level_rows * std::max<i64>(levels - 1, 1);
    p.g = g;
    p.N = N;
    p.NELT = NELT;
    p.NL = nl;
    p.NU = nu;
    p.blocks_id = p.blocks ? p.blocks->id : 0;
    p.built = true;
  }
  if (transposes && !p.transposes) {
    levels_by_rows(p.utrows, N, g, f.JU, f.IU);
    rows_of_columns(p.ltrows, N, g, f.IL, f.JL);
    for (RowSweep* w : {&p.utrows, &p.ltrows}) divide_groups(*w, p.nt);
    lay_out_rows(p.utrows, p.nt, N, f.JU, f.IU);
    lay_out_turned(p.ltrows, p.nt, N);
    p.transposes = true;
  }
}

void plan_matvec(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                 Span1<const double> A) {
  const RowSweep& w = p.a;
  const bool own = p.loaded_a == A.data();
#pragma omp parallel for num_threads(p.nt) schedule(static)
  for (i64 r = 1; r <= N; ++r) {
    double sum = 0.0;
    const auto e0 = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(r - 1)]);
    const auto e1 = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(r)]);
    if (own) {
      for (std::size_t e = e0; e < e1; ++e) sum += w.val[e] * X(w.idx[e]);
    } else {
      for (std::size_t e = e0; e < e1; ++e) sum += A(w.pos[e]) * X(w.idx[e]);
    }
    Y(r) = sum;
  }
}

namespace {

// M⁻¹·x or M⁻ᵀ·x through two laid-out sweeps: first (unit lower) from x, the
// scaling by D⁻¹ on the way from the first sweep's order to the second's,
// second (unit upper) into y.
void lu_sweeps(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
               const RowSweep& first, Span1<const double> v1, const RowSweep& second,
               Span1<const double> v2, Span1<const double> DINV, bool loaded) {
  std::vector<double>& w1 = p.work1;
  std::vector<double>& w2 = p.work2;
  w1.resize(static_cast<std::size_t>(N));
  w2.resize(static_cast<std::size_t>(N));
  const u32* r1 = first.rank.data();
  const u32* r2 = second.rank.data();
#pragma omp parallel for num_threads(p.nt) schedule(static)
  for (i64 i = 1; i <= N; ++i) w1[r1[i - 1]] = X(i);
  sweep_laid_out(p.nt, first, p.flags, w1, v1, loaded);
#pragma omp parallel for num_threads(p.nt) schedule(static)
  for (i64 i = 1; i <= N; ++i) w2[r2[i - 1]] = w1[r1[i - 1]] * DINV(i);
  sweep_laid_out(p.nt, second, p.flags, w2, v2, loaded);
#pragma omp parallel for num_threads(p.nt) schedule(static)
  for (i64 i = 1; i <= N; ++i) Y(i) = w2[r2[i - 1]];
}

}  // namespace

void plan_lu_solve(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                   Span1<const double> RWORK, Span1<const SparseIndex> IWORK) {
  const IluFactors f = ilu_factors(N, RWORK, IWORK);
  // (I+L)·y = x, D·y = y, (I+U)·y = y
  lu_sweeps(p, N, X, Y, p.lrows, f.L, p.urows, f.U, f.DINV, p.loaded_rwork == RWORK.data());
}

void plan_lu_transpose_solve(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                             Span1<const double> RWORK, Span1<const SparseIndex> IWORK) {
  const IluFactors f = ilu_factors(N, RWORK, IWORK);
  // (I+U)ᵀ·y = x, D·y = y, (I+L)ᵀ·y = y
  lu_sweeps(p, N, X, Y, p.utrows, f.U, p.ltrows, f.L, f.DINV, p.loaded_rwork == RWORK.data());
}

void plan_load_values(KernelPlan& p, i64 N, Span1<const double> A, Span1<const double> RWORK,
                      Span1<const SparseIndex> IWORK) {
  plan_forget_values(p);
  if (!p.active(N)) return;
  gather(p.nt, p.a.val, p.a.pos, A);
  p.loaded_a = A.data();
  if (!p.sweeps) return;
  const IluFactors f = ilu_factors(N, RWORK, IWORK);
  gather(p.nt, p.lrows.tval, p.lrows.tpos, f.L);
  gather(p.nt, p.urows.tval, p.urows.tpos, f.U);
  if (p.transposes) {
    gather(p.nt, p.utrows.tval, p.utrows.tpos, f.U);
    gather(p.nt, p.ltrows.tval, p.ltrows.tpos, f.L);
  }
  p.loaded_rwork = RWORK.data();
}

}  // namespace vk
