// Values the linear-equation interface, the preprocessing and the banded solver keep between calls
// (call counters, first-call data, work arrays) and records that only these units use.
#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

#include "common/one_based.hpp"
#include "common/text.hpp"
#include "lineq/slap_storage.hpp"
#include "state/capacity.hpp"

namespace vk {

// Capacities of the block-row maps (upper and lower neighbour slots). The maps, like the work
// spaces, are sized to the problem when first needed; these are the limits they may not exceed.
inline constexpr std::int64_t kNCONUP = kCapacity.NCONUP;  // upper-neighbour slots
inline constexpr std::int64_t kNCONDN = kCapacity.NCONDN;  // lower-neighbour slots

// Three-index integer table A(i,j,k), 1-based, first index fastest.
class OneBased3 {
 public:
  void assign(std::int64_t n1, std::int64_t n2, std::int64_t n3, std::int64_t v) {
    n1_ = n1;
    n2_ = n2;
    n3_ = n3;
    v_.assign(static_cast<std::size_t>(n1 * n2 * n3), v);
  }
  std::int64_t& operator()(std::int64_t i, std::int64_t j, std::int64_t k) {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
    return v_[static_cast<std::size_t>((i - 1) + n1_ * ((j - 1) + n2_ * (k - 1)))];
  }
  std::int64_t operator()(std::int64_t i, std::int64_t j, std::int64_t k) const {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
    return v_[static_cast<std::size_t>((i - 1) + n1_ * ((j - 1) + n2_ * (k - 1)))];
  }
  std::int64_t extent1() const { return n1_; }
  std::int64_t extent2() const { return n2_; }
  std::int64_t extent3() const { return n3_; }

 private:
  std::int64_t n1_ = 0, n2_ = 0, n3_ = 0;
  std::vector<std::int64_t> v_;
};

// Grows a work array to at least n values (new values 0); an array already long enough keeps its
// storage, so repeated calls with the same length allocate nothing.
// The storage is grown to n values exactly: these arrays are sized once to the problem, and the
// doubling of a growing vector would leave up to as much again unused.
template <class T>
void ensure_length(OneBased<T>& a, std::int64_t n) {
  if (a.size() >= n) return;
  a.raw().reserve(static_cast<std::size_t>(n));
  a.resize(static_cast<std::size_t>(n), T());
}

struct LinsysState {
  // Registry call counters.
  std::int64_t icall_sinsub = 0, icall_luband = 0, icall_elindx = 0, icall_reassn = 0;
  std::int64_t icall_mtrxin = 0, icall_mtrxpr = 0;

  // Solver parameter settled by SINSUB: iteration limit of the iterative solvers.
  std::int64_t NMAXIT = 0;

  // LINEQ, kept for the whole run.
  std::int64_t ICALL = 0;   // calls of LINEQ (also its registry counter)
  std::int64_t N = 0;       // order of the linear system, NEQ*NELA
  std::int64_t IZDPRV = 0;  // zero main-diagonal entries found by the previous call
  std::int64_t ITC = 0;     // iterations of the iterative solvers, summed over the run
  std::int64_t KL = 0, KU = 0, LDAB = 0;  // band of the direct solver (first Jacobian)

  // Capacity of the linear-system arrays IRN, ICN, CO; slot NZCAP+1 is the zero-valued spare slot
  // that the block-row maps designate where no entry is stored.
  std::int64_t NZCAP = 0;

  // Work spaces: solution vector of the iterative solvers, real and integer work space (at most
  // LENW and LENIW values of the dimension record).
  OneBased<double> XSOL, RWORK;
  OneBased<SparseIndex> IWORK;
  std::vector<int> ipiv;  // pivot indices as the factorisation library takes them

  // Sparsity pattern kept between Newton iterations for the iterative solvers. The assembly stores
  // its entries in the same order at every iteration, so the column form found once holds for the
  // whole run: once it is kept, IRN holds the rows of the column form, ICN the assembly position of
  // each column-form entry, JACOL the column pointers (N+2 values, as the solvers read them), and
  // DIAGPOS the assembly positions of the main-diagonal entries within the diagonal blocks. The
  // assembly then stores only the values (CO, in its own order; values_only marks such an
  // assembly), and LINEQ moves them to the column form.
  bool pattern_kept = false;
  bool values_only = false;
  std::int64_t NZKEPT = 0;
  OneBased<SparseIndex> JACOL, DIAGPOS;
  // The pattern kept by blocks. When the first Jacobian is made of full NEQ x NEQ blocks (the
  // diagonal block of every active element, then the two off-diagonal blocks of each coupling
  // connection, entry by entry in turn) with no block position repeated, the column form follows
  // from the blocks alone: every column of a block column holds the same block rows (COLS), and
  // the entries of a block's column lie one after the other, at a fixed offset from the start of
  // that column. IRN, ICN and DIAGPOS are then released; the solvers take the rows from COLS.
  // DIAGOFF holds the offset of the diagonal block of each active element (the main-diagonal
  // entry leads its column, the others follow by row); PAIRBLK four values per pair of
  // off-diagonal blocks: the element of the rows and the element of the columns of the first
  // block (the second block has them the other way round), and the offsets of the two blocks.
  // COLS_MADE counts the descriptions made, which tells them apart.
  bool blocks_kept = false;
  OneBased<SparseIndex> DIAGOFF, PAIRBLK;
  BlockColumns COLS;
  std::uint64_t COLS_MADE = 0;

  // Neighbour lists of the elements (ELINDX).
  OneBased<std::int64_t> NBRPTR, NBRLST;

  // Block-row maps (REASSN): positions in CO of every entry of every block row.
  bool maps_built = false;
  OneBased3 IPDIAG;                     // (j,i,n): diagonal block of element n
  OneBased<std::int64_t> NUP, NDN;      // upper and lower neighbour entries of n
  OneBased<std::int64_t> IOFUP, IOFDN;  // slot offsets, NELA+1 values
  OneBased3 ISUMPP, ISUMMM;             // (p,j,i): upper and lower neighbour blocks
};

}  // namespace vk
