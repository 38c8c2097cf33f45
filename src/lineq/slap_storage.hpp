// Sparse column storage of the Jacobian, its incomplete LU factorisation with
// zero fill-in, and the four operations through which the iterative solvers
// reach the matrix and the preconditioner.
//
// Column form (produced in place from the coordinate form IRN, ICN, CO):
//   IA(1..NZ)   row of each entry, grouped by column; in each column the
//               diagonal entry first, the other rows ascending
//   JA(1..N+1)  column pointers: column j is IA/A(JA(j) .. JA(j+1)-1),
//               JA(1) = 1, JA(N+1) = NZ+1; JA(N+2) = 0 marks the form
//   A(1..NZ)    values, permuted with the rows
// A Jacobian of full element blocks may describe its rows by blocks instead
// of IA (BlockColumns below).
//
// Preconditioner M = (I+L)·D·(I+U) on the pattern of A. Its segments lie in
// the solver work spaces; IWORK(1..7) hold their start positions:
//   1 L row pointers, 2 L column indices, 3 U row indices, 4 U column
//   pointers (all in IWORK), 5 L values, 6 D⁻¹, 7 U values (in RWORK);
//   8 the scratch vectors of the factorisation (in IWORK);
//   9 and 10 the first free positions of IWORK and RWORK.
#pragma once
#include <cassert>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/one_based.hpp"
#include "state/capacity.hpp"

namespace vk {

using i64 = std::int64_t;

// A window of n consecutive values addressed from 1: a record array, or one
// segment of a work space. Does not own its storage.
template <class T>
class Span1 {
 public:
  Span1() = default;
  Span1(T* p, i64 n) : p_(p), n_(n) {}
  template <class U>
  requires std::is_convertible_v<U (*)[], T (*)[]> Span1(OneBased<U>& a)
      : p_(a.data()), n_(a.size()) {}
  template <class U>
  requires std::is_convertible_v<const U (*)[], T (*)[]> Span1(const OneBased<U>& a)
      : p_(a.data()), n_(a.size()) {}
  template <class U>
  requires std::is_convertible_v<U (*)[], T (*)[]> Span1(std::vector<U>& a)
      : p_(a.data()), n_(static_cast<i64>(a.size())) {}
  template <class U>
  requires std::is_convertible_v<const U (*)[], T (*)[]> Span1(const std::vector<U>& a)
      : p_(a.data()), n_(static_cast<i64>(a.size())) {}
  template <class U>
  requires std::is_convertible_v<U (*)[], T (*)[]> Span1(Span1<U> o) : p_(o.data()), n_(o.size()) {}

  T& operator()(i64 k) const {
    assert(k >= 1 && k <= n_);
    return p_[k - 1];
  }
  // The n values from position first on, addressed from 1 again.
  Span1 from(i64 first, i64 n) const {
    assert(first >= 1 && n >= 0 && first - 1 + n <= n_);
    return Span1(p_ + (first - 1), n);
  }
  T* data() const { return p_; }
  i64 size() const { return n_; }

 private:
  T* p_ = nullptr;
  i64 n_ = 0;
};

// The rows of a column form made of full NB x NB blocks (the equations and
// unknowns of one element) whose block pattern is symmetric. Every column of
// block column J holds the rows of the blocks row[ptr[J-1] .. ptr[J]-1]
// (ascending, J among them): its main-diagonal entry first, then the others
// ascending, as DS2Y leaves them. One index per block in place of one per
// entry. id tells one description from another (a plan built for it).
struct BlockColumns {
  i64 nb = 0, nblk = 0;
  std::vector<SparseIndex> ptr, row;  // 0-based offsets into row; block numbers from 1
  std::uint64_t id = 0;
};

namespace detail {

// Calls body(std::integral_constant<i64, NB>) with NB the block size nb when
// it is one of the common ones (the loops over a block's rows then unroll),
// else with 0 (the size read at run time).
template <class F>
inline void with_block_size(i64 nb, F body) {
  switch (nb) {
    case 1:
      return body(std::integral_constant<i64, 1>{});
    case 2:
      return body(std::integral_constant<i64, 2>{});
    case 3:
      return body(std::integral_constant<i64, 3>{});
    case 4:
      return body(std::integral_constant<i64, 4>{});
    case 5:
      return body(std::integral_constant<i64, 5>{});
    default:
      return body(std::integral_constant<i64, 0>{});
  }
}

}  // namespace detail

// The rows of the entries of a column form, column by column: from IA (one
// per entry), or from the blocks when given (IA is then not read).
struct ColumnRows {
  Span1<const SparseIndex> IA, JA;
  const BlockColumns* blocks = nullptr;

  // f(k, row) for the entries of column c after its first, in their order.
  template <class F>
  void after_first(i64 c, F f) const {
    if (!blocks) {
      for (i64 k = JA(c) + 1; k <= JA(c + 1) - 1; ++k) f(k, static_cast<i64>(IA(k)));
      return;
    }
    detail::with_block_size(blocks->nb, [&](auto NB) {
      const i64 nb = NB() > 0 ? NB() : blocks->nb, J = (c - 1) / nb;  // block column, from 0
      i64 k = JA(c) + 1;
      const SparseIndex* b = blocks->row.data();
      const i64 t1 = blocks->ptr[static_cast<std::size_t>(J) + 1];
      for (i64 t = blocks->ptr[static_cast<std::size_t>(J)]; t < t1; ++t) {
        const i64 I = static_cast<i64>(b[t]) - 1, r0 = I * nb;
        if (I != J) {
          for (i64 p = 1; p <= nb; ++p) f(k + p - 1, r0 + p);
          k += nb;
        } else {
          for (i64 r = r0 + 1; r <= r0 + nb; ++r)
            if (r != c) f(k++, r);
        }
      }
    });
  }
  // f(k, row) for all entries of column c, in their order.
  template <class F>
  void each(i64 c, F f) const {
    if (!blocks) {
      for (i64 k = JA(c); k <= JA(c + 1) - 1; ++k) f(k, static_cast<i64>(IA(k)));
      return;
    }
    f(JA(c), c);
    after_first(c, f);
  }
};

// The factor segments recorded in IWORK(1..7); the values are left empty when
// RWORK is (the level schedules need the pattern only).
struct IluFactors {
  Span1<const SparseIndex> IL, JL, IU, JU;
  Span1<const double> L, DINV, U;
};
IluFactors ilu_factors(i64 N, Span1<const double> RWORK, Span1<const SparseIndex> IWORK);

// The operations handed to the iterations: y = A·x or y = Aᵀ·x, and
// y = M⁻¹·x or y = M⁻ᵀ·x with the factors found through IWORK(1..7).
// ISYM is the symmetry flag of the storage; the simulator stores the full
// matrix and always passes 0. PLAN, when not null and active for N, holds the
// row forms and level schedules with which the operation runs on threads.
struct KernelPlan;
using MatVecOp = void (*)(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT,
                          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                          Span1<const double> A, i64 ISYM, const KernelPlan* PLAN);
using MSolveOp = void (*)(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT,
                          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                          Span1<const double> A, i64 ISYM, Span1<const double> RWORK,
                          Span1<const SparseIndex> IWORK, const KernelPlan* PLAN);

// Sorts IA(1..N) in place, carrying JA and A along: KFLAG = 1 ascending,
// -1 descending. A count below 1 or another KFLAG leaves the arrays as they
// are. The order of equal keys is not kept.
void QS2I1D(Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, i64 N, i64 KFLAG);

// Coordinate form (IA rows, JA columns, A values) to column form, in place.
// Arrays that already have JA(N+1) = NELT+1 are taken as column form. False
// (arrays left grouped by column, not converted) when N or NELT is below 1,
// a column 1..N has no entry or a column index lies outside 1..N.
bool DS2Y(i64 N, i64 NELT, Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, i64 ISYM);

// True when IA, JA hold a column form the factorisation can work on: every
// column non-empty with its diagonal entry first, every row within 1..N.
// NT threads may share the check out (integer counts: the result is the same).
// With BLOCKS the rows come from the blocks (checked against the column form
// when the description was made), and only the column pointers are checked.
bool column_form_valid(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                       int NT = 1, const BlockColumns* BLOCKS = nullptr);

// Entries below (NL) and above (NU) the diagonal, counted over each column's
// entries after its first.
void count_off_diagonal(i64 N, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, i64& NL,
                        i64& NU, int NT = 1, const BlockColumns* BLOCKS = nullptr);

// Incomplete LU factorisation with zero fill-in of the column form: L by rows
// (IL pointers, JL columns), D⁻¹, U by columns (JU pointers, IU rows). NROW
// and NCOL are scratch vectors of N values. Repeated positions of a column are
// summed, so M is the factorisation of the matrix that DSMV multiplies with.
// PLAN, when it holds the schedules of this pattern, shares the copy of A into
// the factors and the elimination steps (level by level) out among threads,
// each entry and step computed as on one thread.
// PLAN_FOR_STEPS, when given, is called once the factors' pattern is in
// place (IL, JL, IU, JU), before the elimination, and returns the plan for
// its steps (a plan made for that pattern then, or null).
// With BLOCKS the rows of A come from the blocks, and IA is not read. The
// pattern is then symmetric, so row i of L and column i of U hold the same
// indices in the same places: IL may be JU and JL may be IU (the same
// segments), each index then written once.
void DSILUS(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
            Span1<const double> A, i64 ISYM, i64 NL, Span1<SparseIndex> IL, Span1<SparseIndex> JL,
            Span1<double> L, Span1<double> DINV, i64 NU, Span1<SparseIndex> IU,
            Span1<SparseIndex> JU, Span1<double> U, Span1<SparseIndex> NROW,
            Span1<SparseIndex> NCOL, const KernelPlan* PLAN = nullptr,
            const std::function<const KernelPlan*()>& PLAN_FOR_STEPS = nullptr,
            const BlockColumns* BLOCKS = nullptr);

// Where the factors of a column form with NL entries below and NU above the
// diagonal lie in the solver work spaces: from IWORK(LOCIB) on the L row
// pointers, L column indices, U row indices, U column pointers and two scratch
// vectors of N values; from RWORK(1) on L, D⁻¹ and U. IW and W are the first
// free positions after them. A symmetric pattern (SYMMETRIC, NL = NU) keeps
// one segment of pointers and one of indices for both factors.
struct IluSpace {
  i64 IL, JL, IU, JU, NR, NC, IW, L, DIN, U, W;
};
IluSpace ilu_space(i64 N, i64 NL, i64 NU, i64 LOCIB, bool SYMMETRIC = false);

// Records the segments of S in IWORK(1..8), as the preconditioner solves (1..7)
// and the factorisation (8, its scratch vectors) find them.
void record_ilu_space(const IluSpace& S, Span1<SparseIndex> IWORK);

// DSILUS into the segments recorded in IWORK(1..8).
void ilu_factorise(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                   Span1<const double> A, Span1<double> RWORK, Span1<SparseIndex> IWORK,
                   const KernelPlan* PLAN = nullptr,
                   const std::function<const KernelPlan*()>& PLAN_FOR_STEPS = nullptr,
                   const BlockColumns* BLOCKS = nullptr);

// y = A·x and y = Aᵀ·x on the column form (its rows from PLAN->blocks when set).
void DSMV(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
          Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
          const KernelPlan* PLAN = nullptr);
void DSMTV(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
           Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
           const KernelPlan* PLAN = nullptr);

// y = M⁻¹·x and y = M⁻ᵀ·x with the factors recorded in IWORK(1..7).
void DSLUI(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
           Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, Span1<const double> RWORK,
           Span1<const SparseIndex> IWORK, const KernelPlan* PLAN = nullptr);
void DSLUTI(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, Span1<const double> RWORK,
            Span1<const SparseIndex> IWORK, const KernelPlan* PLAN = nullptr);

// Error estimate reported with a short work space.
inline constexpr double kWorkSpaceErr = 1.79769313486231E+308;

// Work-space check: IERR = 1, ITER = 0, ERR = kWorkSpaceErr when the first
// free integer position exceeds LENIW or the first free real position exceeds
// LENW; otherwise IERR = 0. Prints nothing.
void DCHKW(std::string_view NAME, i64 LOCIW, i64 LENIW, i64 LOCW, i64 LENW, i64& IERR, i64& ITER,
           double& ERR);

}  // namespace vk
