// Row forms and level schedules that let the matrix-vector product and the
// triangular sweeps of the incomplete-LU preconditioner run on threads while
// every row keeps the arithmetic of the one-thread kernels: the same products,
// added in the same order.
//
// The column form adds A(k)·x(j) into y(IA(k)) column after column; the row
// form lists, for each row, the positions k of its entries in that same order
// (columns ascending, positions ascending within a column), so that summing a
// row from zero repeats the additions y(i) receives. A sweep by columns
// (y(IA(k)) -= v(k)·y(j), columns descending) becomes, row by row, the same
// subtractions with the columns descending. A row of a sweep can be computed
// once the rows it reads are final; rows are grouped into levels, each level
// reading only rows of earlier levels, and the rows of one level are shared
// out among the threads. A thread does not wait at the end of a level for the
// others: each group, once swept, raises its flag, and a thread starts a group
// as soon as the flags of the groups it reads are up.
//
// The schedules depend on the pattern of the matrix only. They are built on
// the first solve with more than one thread and kept while the pattern stays
// the same (checked on every solve). A row form reads its values through their
// positions in the column form, one scattered read per entry; once per solve
// plan_load_values copies them into the rows' own order, so that the products
// and the sweeps of the iterations read them one after the other. The sweeps
// hold their entries, and the vector they work on, in the order in which each
// thread takes its rows.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "common/threads.hpp"
#include "lineq/slap_storage.hpp"

namespace vk {

// One sweep: for each row its entries (position of the value, index read),
// and the rows grouped by level.
struct RowSweep {
  std::vector<i64> ptr;              // entries of row r: ptr[r-1] .. ptr[r]-1 (0-based)
  std::vector<std::uint32_t> pos;    // position of each entry's value (1-based)
  std::vector<std::uint32_t> idx;    // index of the value of y or x it multiplies
  i64 g = 1;                         // rows per group, swept by one thread in order
  std::vector<i64> levptr;           // groups of level l: order[levptr[l] .. levptr[l+1]-1]
  std::vector<std::uint32_t> order;  // groups (0-based) by level, ascending within a level
  std::vector<i64> depptr;           // groups that group G reads: dep[depptr[G] .. depptr[G+1]-1]
  std::vector<std::uint32_t> dep;
  std::vector<double> val;  // the values of pos, in row order (plan_load_values)
  // The groups of each of `threads` threads, its share of every level, in the
  // order of the levels: those of thread t at mine[mineptr[t] ..
  // mineptr[t+1]-1].
  // place[G] is group G's place in mine; group mine[q] waits for the groups at
  // the places waits[waitptr[q] .. waitptr[q+1]-1].
  int threads = 0;
  std::vector<i64> mineptr, waitptr;
  std::vector<std::uint32_t> mine, place, waits;
  // A sweep's entries laid out in the order the threads take them, so that
  // each thread reads its entries one after the other: the rows of the group
  // at place q (in the order they are swept) have tlen[grow[q] ..] entries
  // each, the first at tidx/tpos[gent[q]] (row read, position of the value in
  // the factor); tval holds the values once loaded. The sweep works on the
  // vector held in the same order: rank[r-1] is row r's place in it, and tidx
  // holds the places of the rows read.
  std::vector<i64> grow, gent;
  std::vector<std::uint32_t> rank, tlen, tidx, tpos;
  std::vector<double> tval;
};

// Divides the groups of w among T threads (see RowSweep::mine).
void divide_groups(RowSweep& w, int T);

// Flags of the groups swept so far: a group's flag holds the number of the
// sweep that finished it, so no flag needs clearing between sweeps.
struct GroupFlags {
  std::vector<std::uint32_t> done;
  std::uint32_t sweep = 0;
  // Readies the flags of n groups for a new sweep; returns its number.
  std::uint32_t begin(std::size_t n) {
    if (done.size() != n || sweep == UINT32_MAX) {
      done.assign(n, 0);
      sweep = 0;
    }
    return ++sweep;
  }
};

struct KernelPlan {
  int nt = 1;     // threads granted to the kernels
  i64 group = 1;  // rows a thread sweeps together: the equations of one element
  // The rows of the column form by blocks, when the solver's IA holds none
  // (set by the caller for every solve); the kernels take the rows from it.
  const BlockColumns* blocks = nullptr;
  // Fewest rows per level, on average, for which the sweeps are shared out:
  // narrower levels cost more in waiting for each other than they save (a
  // vertical section of 150 x 320 elements has about 400 rows per level).
  i64 min_level_rows = 64;

  // Pattern the schedules were built for (blocks_id: the block description,
  // 0 for rows from IA).
  bool built = false, transposes = false;
  bool sweeps = false;  // the triangular sweeps run on threads (else only the products)
  i64 g = 1, N = 0, NELT = 0, NL = 0, NU = 0;
  std::uint64_t blocks_id = 0;

  RowSweep a;       // A by rows (product y = A·x)
  RowSweep lrows;   // (I+L)·y = x by the rows of L: levels only, entries in IL/JL
  RowSweep urows;   // (I+U)·y = x: U turned into rows
  RowSweep utrows;  // (I+U)ᵀ·y = x by the columns of U: levels only, entries in JU/IU
  RowSweep ltrows;  // (I+L)ᵀ·y = x: the columns of Lᵀ turned into rows
  RowSweep elim;    // factorisation: step i after the steps of row i of L and column i of U

  // Arrays whose values the row forms hold in their own order (null: none
  // loaded); any other array is read through the positions.
  const double* loaded_a = nullptr;
  const double* loaded_rwork = nullptr;

  // The flags the sweeps raise and the vectors they work on, in the order of
  // their rows (one solve at a time).
  mutable GroupFlags flags;
  mutable std::vector<double> work1, work2;

  // True when the threaded kernels serve a system of order N.
  bool active(i64 n) const { return built && nt > 1 && n == N; }
};

// Readies the plan for the column form IA, JA (NELT entries) and the factors
// recorded in IWORK(1..7): rebuilt when the pattern differs from the one it
// holds, kept otherwise. With transposes the sweeps of M⁻ᵀ are readied too.
// Leaves the plan inactive when one thread is granted, the system is small,
// or its indices do not fit 32 bits; leaves the sweeps on one thread when the
// levels are narrow. unchanged, when given, is plan_pattern_unchanged(p, N,
// NELT, IA, JA) as the caller found it, and spares the comparison.
void prepare_plan(KernelPlan& p, i64 N, i64 NELT, Span1<const SparseIndex> IA,
                  Span1<const SparseIndex> JA, Span1<const SparseIndex> IWORK, bool transposes,
                  std::optional<bool> unchanged = std::nullopt);

// Copies the values of A and of the factors in RWORK (recorded in IWORK) into
// the row forms' own order, for the products and sweeps that follow until the
// values change; plan_forget_values marks them stale.
void plan_load_values(KernelPlan& p, i64 N, Span1<const double> A, Span1<const double> RWORK,
                      Span1<const SparseIndex> IWORK);
inline void plan_forget_values(KernelPlan& p) {
  p.loaded_a = nullptr;
  p.loaded_rwork = nullptr;
}

// True when the plan holds the schedules of the column form IA, JA (of its
// blocks, when p.blocks is set).
bool plan_pattern_unchanged(const KernelPlan& p, i64 N, i64 NELT, Span1<const SparseIndex> IA,
                            Span1<const SparseIndex> JA);

// Calls sweep(G) for every group G of the schedule w on nt threads: each
// thread takes its share of every level, in the order of the levels, and
// starts a group once the groups it reads are done. A thread only ever waits
// for groups of earlier levels, which their threads reach before any of a
// later level, so the sweep always completes.
template <class F>
void for_each_group(int nt, const RowSweep& w, GroupFlags& flags, F sweep) {
  const std::uint32_t stamp = flags.begin(w.order.size());
  std::uint32_t* done = flags.done.data();  // by place
#pragma omp parallel num_threads(nt)
  {
    if (team_threads() == w.threads) {
      const auto t = static_cast<std::size_t>(thread_index());
      for (auto q = static_cast<std::size_t>(w.mineptr[t]);
           q < static_cast<std::size_t>(w.mineptr[t + 1]); ++q) {
        for (i64 d = w.waitptr[q]; d < w.waitptr[q + 1]; ++d) {
          std::atomic_ref<std::uint32_t> f(done[w.waits[static_cast<std::size_t>(d)]]);
          for (int spins = 0; f.load(std::memory_order_acquire) != stamp; ++spins)
            if (spins > 1000) std::this_thread::yield();
        }
        sweep(static_cast<i64>(w.mine[q]), q);
        std::atomic_ref<std::uint32_t>(done[q]).store(stamp, std::memory_order_release);
      }
    } else if (thread_index() == 0) {
      // A team other than the one the groups were divided for (a limit of the
      // runtime): this thread sweeps all groups in the order of the levels.
      for (const std::uint32_t G : w.order)
        sweep(static_cast<i64>(G), static_cast<std::size_t>(w.place[G]));
    }
  }
}

// Calls f(r) for rows 2..N in the order of the schedule w on nt threads, the
// rows of a group ascending.
template <class F>
void for_each_by_levels(int nt, const RowSweep& w, GroupFlags& flags, i64 N, F f) {
  const i64 g = w.g;
  for_each_group(nt, w, flags, [&](i64 G, std::size_t) {
    const i64 first = G * g + 1;
    const i64 last = first + g - 1 < N ? first + g - 1 : N;
    for (i64 r = first < 2 ? 2 : first; r <= last; ++r) f(r);
  });
}

// The threaded kernels (the plan must be active for N).
void plan_matvec(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                 Span1<const double> A);
void plan_lu_solve(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                   Span1<const double> RWORK, Span1<const SparseIndex> IWORK);
void plan_lu_transpose_solve(const KernelPlan& p, i64 N, Span1<const double> X, Span1<double> Y,
                             Span1<const double> RWORK, Span1<const SparseIndex> IWORK);

}  // namespace vk
