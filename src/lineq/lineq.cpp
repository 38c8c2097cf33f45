// Solver set-up (SINSUB) and the linear-equation interface of the Newton iteration (LINEQ).
//
// The Newton system has order N = NEQ*NELA; unknown and equation M of active element n are number
// (n-1)*NEQ+M. The Jacobian assembly stores the diagonal blocks of the active elements first,
// element after element, so every main-diagonal position lies within entries 1 .. N*NEQ.
#include "lineq/lineq.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "common/threads.hpp"
#include "exec/main.hpp"
#include "lineq/cpr.hpp"
#include "lineq/krylov.hpp"
#include "lineq/luband.hpp"
#include "lineq/preprocess.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kSINSUB{
    "SINSUB", "1.00", " 1 OCTOBER   1999",
    "INITIALIZE PARAMETERS FOR THE SOLVER PACKAGE, AND GENERATE INFORMATIVE PRINTOUT"};
const UnitInfo kLINEQ{"LINEQ",
                      "2.00",
                      " 2 MAY       2006",
                      "INTERFACE FOR LINEAR EQUATION SOLVERS VKCG2",
                      {"CAN CALL A DIRECT SOLVER OR A PACKAGE OF CONJUGATE GRADIENT SOLVERS"}};

constexpr std::int64_t kKrylovDim = 30;  // restart length of GMRES

[[noreturn]] void internal(const std::string& what) { throw Stop{kExitInternal, "LINEQ: " + what}; }

bool is_one_of(const std::string& v, std::initializer_list<const char*> set) {
  return std::any_of(set.begin(), set.end(), [&](const char* o) { return v == o; });
}

// Z-code of the option: 1 .. 4 for "Z1" .. "Z4", else 0.
std::int64_t zcode_of(const std::string& z) {
  if (z == "Z1") return 1;
  if (z == "Z2") return 2;
  if (z == "Z3") return 3;
  if (z == "Z4") return 4;
  return 0;
}

// O-code of the option: 1 .. 4 for "O1" .. "O4", else 0.
std::int64_t ocode_of(const std::string& o) {
  if (o == "O1") return 1;
  if (o == "O2") return 2;
  if (o == "O3") return 3;
  if (o == "O4") return 4;
  return 0;
}

// Neighbour lists and block-row maps, built once, before the first preprocessor that needs them.
void ensure_maps(State& s) {
  if (s.ls.maps_built) return;
  ELINDX(s);
  REASSN(s);
}

// Band of the first Jacobian: sub- and super-diagonals, rows of the band array; stops the run when
// the band array does not fit the real work space.
void determine_band(State& s) {
  static const Format kTooWide(
      "(//20('ERROR-')//T33,'       S I M U L A T I O N   A B O R T E D'/T40,'DECLARED "
      "BANDWIDTH SMALLER THAN NEEDED'/T33,'        PLEASE CORRECT AND TRY AGAIN'//T20,'THE NUMBER "
      "OF NEEDED DIAGONALS IS',I4,' WHILE THE AVAILABLE NUMBER IS ',I4//T27,'THE PARAMETER "
      "NRWORK MUST BE INCREASED TO ','AT LEAST ',I10//20('ERROR-'))");
  LinsysState& ls = s.ls;
  std::int64_t kl = 0, ku = 0;
  for (std::int64_t k = 1; k <= s.NZ; ++k) {
    const std::int64_t i = s.IRN(k), j = s.ICN(k);
    ku = std::max(ku, j - i);
    kl = std::max(kl, i - j);
  }
  ls.KL = kl;
  ls.KU = ku;
  ls.LDAB = 2 * kl + ku + 1;
  const std::int64_t available = ls.N > 0 ? s.dims.LENW / ls.N : s.dims.LENW;
  if (ls.LDAB > available) {
    write(s.out(), kTooWide, ls.LDAB, available, ls.N * ls.LDAB);
    throw Stop{kExitStop, ""};
  }
}

// The real work space the iterative solver of MATSLV lays out for the system: factors (at most NZ
// values) and seven vectors, or the Krylov basis and Hessenberg matrix of GMRES; within LENW.
std::int64_t real_work_length(const State& s) {
  const std::int64_t n = s.ls.N;
  const std::int64_t vectors =
      s.rp.MATSLV == 4 ? n * (kKrylovDim + 7) + kKrylovDim * (kKrylovDim + 3) : 7 * n;
  return std::min(s.dims.LENW, vectors + 2 + s.NZ);
}

// True when every column number of the coordinate form lies in 1..N and every column holds an
// entry: the condition under which the solvers' conversion to column form succeeds.
bool columns_complete(const State& s) {
  const std::int64_t n = s.ls.N;
  if (n < 1 || s.NZ < 1) return false;
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  std::int64_t count = 0;
  for (std::int64_t k = 1; k <= s.NZ; ++k) {
    const std::int64_t c = s.ICN(k);
    if (c < 1 || c > n) return false;
    if (!seen[static_cast<std::size_t>(c - 1)]) {
      seen[static_cast<std::size_t>(c - 1)] = true;
      ++count;
    }
  }
  return count == n;
}

// True when the first Jacobian (coordinate form, in assembly order) is made of full blocks as the
// assembly stores them: the diagonal block of every active element, row after row, then pairs of
// off-diagonal blocks, the entries of the two blocks of a pair in turn, with no pair of elements
// coupled twice. The elements of each pair are left in PAIRBLK.
bool assembly_in_blocks(State& s) {
  LinsysState& ls = s.ls;
  const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA, nz = s.NZ;
  const std::int64_t neq2 = neq * neq, nd = nela * neq2, n = neq * nela;
  if (neq < 1 || nela < 1 || nz < nd || (nz - nd) % (2 * neq2) != 0) return false;
  for (std::int64_t e = 1; e <= nela; ++e) {
    const std::int64_t r0 = (e - 1) * neq, a0 = (e - 1) * neq2;
    for (std::int64_t k = 1; k <= neq; ++k)
      for (std::int64_t l = 1; l <= neq; ++l) {
        const std::int64_t a = a0 + (k - 1) * neq + l;
        if (s.IRN(a) != r0 + k || s.ICN(a) != r0 + l) return false;
      }
  }
  const std::int64_t npair = (nz - nd) / (2 * neq2);
  ls.PAIRBLK.assign(static_cast<std::size_t>(4 * npair), 0);
  std::vector<std::int64_t> keys(static_cast<std::size_t>(npair));
  for (std::int64_t j = 1; j <= npair; ++j) {
    const std::int64_t a0 = nd + (j - 1) * 2 * neq2;
    const std::int64_t r = s.IRN(a0 + 1), c = s.ICN(a0 + 1);
    if (r < 1 || r > n || c < 1 || c > n || (r - 1) % neq != 0 || (c - 1) % neq != 0) return false;
    const std::int64_t ea = (r - 1) / neq + 1, eb = (c - 1) / neq + 1;
    if (ea == eb) return false;
    const std::int64_t ra = (ea - 1) * neq, rb = (eb - 1) * neq;
    for (std::int64_t k = 1; k <= neq; ++k)
      for (std::int64_t l = 1; l <= neq; ++l) {
        const std::int64_t a = a0 + 2 * ((k - 1) * neq + l);
        if (s.IRN(a - 1) != ra + k || s.ICN(a - 1) != rb + l || s.IRN(a) != rb + k ||
            s.ICN(a) != ra + l)
          return false;
      }
    ls.PAIRBLK(4 * j - 3) = static_cast<SparseIndex>(ea);
    ls.PAIRBLK(4 * j - 2) = static_cast<SparseIndex>(eb);
    keys[static_cast<std::size_t>(j - 1)] = std::min(ea, eb) * (nela + 1) + std::max(ea, eb);
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// Column-form position of entry (k,l) of the diagonal block of element e, and of entry (k,l) of
// the off-diagonal block whose columns belong to element e, at offset off.
inline std::int64_t diagonal_position(const SparseIndex* jacol, std::int64_t neq, std::int64_t e,
                                      std::int64_t off, std::int64_t k, std::int64_t l) {
  const std::int64_t start = jacol[(e - 1) * neq + l - 1];
  return k == l ? start : start + off + k - (k > l ? 1 : 0);
}
inline std::int64_t block_position(const SparseIndex* jacol, std::int64_t neq, std::int64_t e,
                                   std::int64_t off, std::int64_t k, std::int64_t l) {
  return jacol[(e - 1) * neq + l - 1] + off + k - 1;
}

// The kept pattern of a Jacobian in blocks (PAIRBLK holding the elements of each pair), from the
// blocks alone. Every column of block column J holds the block rows of J's couplings and J itself
// (COLS); as the conversion to column form orders a column whose rows are distinct, the
// main-diagonal entry leads and the other rows follow ascending. The column pointers follow from
// the number of blocks of each block column, the offsets of the blocks within their columns from
// the ranks of their block rows. The block pattern is symmetric: each pair holds both blocks.
void pattern_of_blocks(State& s) {
  LinsysState& ls = s.ls;
  const std::int64_t nb = s.sz.NEQ, nblk = s.sz.NELA, n = ls.N;
  const std::int64_t npair = ls.PAIRBLK.size() / 4;
  BlockColumns& b = ls.COLS;
  b = BlockColumns{};
  b.nb = nb;
  b.nblk = nblk;
  b.ptr.assign(static_cast<std::size_t>(nblk) + 1, 0);
  auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
  for (std::int64_t J = 1; J <= nblk; ++J) b.ptr[at(J)] = 1;
  for (std::int64_t j = 1; j <= npair; ++j) {
    ++b.ptr[at(ls.PAIRBLK(4 * j - 3))];
    ++b.ptr[at(ls.PAIRBLK(4 * j - 2))];
  }
  for (std::int64_t J = 1; J <= nblk; ++J) b.ptr[at(J)] += b.ptr[at(J - 1)];
  b.row.assign(at(b.ptr[at(nblk)]), 0);
  std::vector<SparseIndex> next(b.ptr.begin(), b.ptr.end() - 1);
  for (std::int64_t J = 1; J <= nblk; ++J)
    b.row[at(next[at(J - 1)]++)] = static_cast<SparseIndex>(J);
  for (std::int64_t j = 1; j <= npair; ++j) {
    const SparseIndex ea = ls.PAIRBLK(4 * j - 3), eb = ls.PAIRBLK(4 * j - 2);
    b.row[at(next[at(eb - 1)]++)] = ea;  // rows of ea in the columns of eb
    b.row[at(next[at(ea - 1)]++)] = eb;
  }
  for (std::int64_t J = 1; J <= nblk; ++J)
    std::sort(b.row.begin() + b.ptr[at(J - 1)], b.row.begin() + b.ptr[at(J)]);
  b.id = ++ls.COLS_MADE;

  // Place of block row I among the blocks of block column J.
  auto rank = [&](std::int64_t I, std::int64_t J) {
    const auto first = b.row.begin() + b.ptr[at(J - 1)], last = b.row.begin() + b.ptr[at(J)];
    return static_cast<std::int64_t>(std::lower_bound(first, last, I) - first);
  };
  ls.JACOL.assign(static_cast<std::size_t>(n + 2), 0);
  ls.JACOL(1) = 1;
  for (std::int64_t c = 1; c <= n; ++c) {
    const std::int64_t J = (c - 1) / nb + 1;
    ls.JACOL(c + 1) =
        static_cast<SparseIndex>(ls.JACOL(c) + (b.ptr[at(J)] - b.ptr[at(J - 1)]) * nb);
  }
  if (ls.JACOL(n + 1) != s.NZ + 1) internal("JACOBIAN IN BLOCKS WITHOUT ITS COLUMN FORM");
  ls.JACOL(n + 2) = 0;
  // A block's rows start after the main-diagonal entry and the blocks of lower rank, of which the
  // diagonal block lacks that entry.
  ls.DIAGOFF.assign(static_cast<std::size_t>(nblk), 0);
  for (std::int64_t e = 1; e <= nblk; ++e)
    ls.DIAGOFF(e) = static_cast<SparseIndex>(rank(e, e) * nb);
  for (std::int64_t j = 1; j <= npair; ++j) {
    const std::int64_t ea = ls.PAIRBLK(4 * j - 3), eb = ls.PAIRBLK(4 * j - 2);
    ls.PAIRBLK(4 * j - 1) = static_cast<SparseIndex>(1 + rank(ea, eb) * nb - (eb < ea ? 1 : 0));
    ls.PAIRBLK(4 * j) = static_cast<SparseIndex>(1 + rank(eb, ea) * nb - (ea < eb ? 1 : 0));
  }
}

// Keeps the pattern of the first Jacobian (coordinate form in IRN, ICN). A Jacobian in blocks keeps
// it by blocks, and IRN and ICN are released. Else the coordinate form is converted to column form
// on the positions of the entries instead of their values (the conversion moves entries by their
// rows and columns only, so the order is the one it gives the values), the values follow through
// the positions, and ICN keeps the assembly position of every column-form entry; main-diagonal
// entries of the diagonal blocks are recorded first.
void keep_pattern(State& s) {
  LinsysState& ls = s.ls;
  const std::int64_t n = ls.N, nz = s.NZ;
  ls.NZKEPT = nz;
  ls.pattern_kept = true;
  if (assembly_in_blocks(s)) {
    pattern_of_blocks(s);
    s.IRN = OneBased<SparseIndex>();
    s.ICN = OneBased<SparseIndex>();
    ls.DIAGPOS = OneBased<SparseIndex>();
    ls.blocks_kept = true;
    return;
  }
  ls.blocks_kept = false;
  ls.PAIRBLK = OneBased<SparseIndex>();
  ls.DIAGOFF = OneBased<SparseIndex>();
  ls.COLS = BlockColumns{};
  std::int64_t ndiag = 0;
  const std::int64_t last = std::min(n * s.sz.NEQ, nz);
  for (std::int64_t k = 1; k <= last; ++k)
    if (s.IRN(k) == s.ICN(k)) ++ndiag;
  ls.DIAGPOS.assign(static_cast<std::size_t>(std::max<std::int64_t>(ndiag, 1)), 0);
  ndiag = 0;
  for (std::int64_t k = 1; k <= last; ++k)
    if (s.IRN(k) == s.ICN(k)) ls.DIAGPOS(++ndiag) = static_cast<SparseIndex>(k);

  ensure_length(ls.RWORK, real_work_length(s));
  Span1<double> pos(ls.RWORK.data(), nz);
  for (std::int64_t k = 1; k <= nz; ++k) pos(k) = static_cast<double>(k);
  if (!DS2Y(n, nz, Span1<SparseIndex>(s.IRN), Span1<SparseIndex>(s.ICN), pos, 0))
    internal("JACOBIAN WITHOUT ITS COLUMN FORM");
  ls.JACOL.assign(static_cast<std::size_t>(n + 2), 0);
  std::copy_n(s.ICN.data(), n + 2, ls.JACOL.data());
  for (std::int64_t p = 1; p <= nz; ++p) s.ICN(p) = static_cast<SparseIndex>(pos(p));
}

// Moves the values of an assembly (CO in assembly order) to the kept column form, through the
// real work space: by blocks, or entry by entry.
void to_column_form(State& s) {
  LinsysState& ls = s.ls;
  const std::int64_t nz = s.NZ;
  double* tmp = ls.RWORK.data();
  const double* co = s.CO.data();
  double* to = s.CO.data();
  const int nt = team_size(s.ex.nthreads, nz);
  if (ls.blocks_kept) {
    const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA, neq2 = neq * neq;
    const std::int64_t npair = ls.PAIRBLK.size() / 4;
    const SparseIndex* jacol = ls.JACOL.data();
    const SparseIndex* doff = ls.DIAGOFF.data();
    const SparseIndex* pair = ls.PAIRBLK.data();
#pragma omp parallel num_threads(nt) if (nt > 1)
    {
#pragma omp for schedule(static)
      for (std::int64_t e = 1; e <= nela; ++e) {
        const double* v = co + (e - 1) * neq2;
        for (std::int64_t k = 1; k <= neq; ++k)
          for (std::int64_t l = 1; l <= neq; ++l)
            tmp[diagonal_position(jacol, neq, e, doff[e - 1], k, l) - 1] = *v++;
      }
#pragma omp for schedule(static)
      for (std::int64_t j = 0; j < npair; ++j) {
        const std::int64_t ea = pair[4 * j], eb = pair[4 * j + 1];
        const std::int64_t offa = pair[4 * j + 2], offb = pair[4 * j + 3];
        const double* v = co + nela * neq2 + j * 2 * neq2;
        for (std::int64_t k = 1; k <= neq; ++k)
          for (std::int64_t l = 1; l <= neq; ++l) {
            tmp[block_position(jacol, neq, eb, offa, k, l) - 1] = *v++;
            tmp[block_position(jacol, neq, ea, offb, k, l) - 1] = *v++;
          }
      }
#pragma omp for schedule(static)
      for (std::int64_t p = 0; p < nz; ++p) to[p] = tmp[p];
    }
    return;
  }
  const SparseIndex* from = s.ICN.data();
#pragma omp parallel num_threads(nt) if (nt > 1)
  {
#pragma omp for schedule(static)
    for (std::int64_t p = 0; p < nz; ++p) tmp[p] = co[from[p] - 1];
#pragma omp for schedule(static)
    for (std::int64_t p = 0; p < nz; ++p) to[p] = tmp[p];
  }
}

// Calls the iterative solver of MATSLV on the system in IRN, ICN, CO with right-hand side R; the
// solution is left in XSOL.
void iterative_solve(State& s, std::int64_t& it, double& err, std::int64_t& ierr) {
  LinsysState& ls = s.ls;
  const std::int64_t n = ls.N;
  Span1<double> rwork(ls.RWORK);
  Span1<SparseIndex> iwork(ls.IWORK);
  Span1<const double> b(s.R);
  Span1<double> x(ls.XSOL.data(), n);
  Span1<SparseIndex> ia(s.IRN), ja = ls.pattern_kept ? Span1<SparseIndex>(ls.JACOL) : s.ICN;
  KernelPlan* plan = &s.lq.plan;
  plan->nt = s.ex.nthreads;
  plan->group = s.sz.NEQ;
  plan->blocks = ls.blocks_kept ? &ls.COLS : nullptr;
  switch (s.rp.MATSLV) {
    case 2:
      DSLUBC(s.lq, n, b, x, s.NZ, ia, ja, s.CO, s.rp.CLOSUR, ls.NMAXIT, it, err, ierr, nullptr,
             rwork, rwork.size(), iwork, iwork.size(), plan);
      break;
    case 4:
      DSLUGM(n, b, x, s.NZ, ia, ja, s.CO, kKrylovDim, s.rp.CLOSUR, ls.NMAXIT, it, err, ierr,
             nullptr, rwork, rwork.size(), iwork, iwork.size(), plan);
      break;
    case 5:
      DLUSTB(n, b, x, s.NZ, ia, ja, s.CO, s.rp.CLOSUR, ls.NMAXIT, it, err, ierr, nullptr, rwork,
             rwork.size(), iwork, iwork.size(), plan);
      break;
    case 7:
      DSLCPR(s.cpr, s.diag, n, s.sz.NEQ, b, x, s.NZ, s.IRN, s.ICN, s.CO, s.rp.CLOSUR, ls.NMAXIT, it,
             err, ierr);
      break;
    default:
      DSLUCS(s.lq, n, b, x, s.NZ, ia, ja, s.CO, s.rp.CLOSUR, ls.NMAXIT, it, err, ierr, nullptr,
             rwork, rwork.size(), iwork, iwork.size(), plan);
      break;
  }
}

}  // namespace

void allocate_linear_system(State& s) {
  const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA;
  const std::int64_t n = neq * nela;
  // Diagonal blocks of the active elements, two off-diagonal blocks per connection; room for the
  // column pointers (N+1 values and a marker) that the iterative solvers write over ICN.
  const std::int64_t cap = std::max(nela * neq * neq + 2 * s.sz.NCON * neq * neq, n + 1);
  LinsysState& ls = s.ls;
  if (ls.NZCAP < cap || s.CO.size() < cap + 1) {
    ls.NZCAP = cap;
    const auto len = static_cast<std::size_t>(cap + 1);
    if (!ls.blocks_kept) {
      s.IRN.resize(len, 0);
      s.ICN.resize(len, 0);
    }
    s.CO.resize(len, 0.0);
  }
  // The pattern kept by blocks has no use for IRN and ICN; an assembly of the whole pattern needs
  // both.
  if (!ls.pattern_kept) {
    ensure_length(s.IRN, ls.NZCAP + 1);
    ensure_length(s.ICN, ls.NZCAP + 1);
  }
  s.CO(ls.NZCAP + 1) = 0.0;
  ensure_length(s.R, n + 1);
}

void SINSUB(State& s) {
  static const Format kFeed("(A1)");
  static const Format kBox(
      "(130('*')/'*',T130,'*'/'*',T29,'M A T R I X   S O L V E R   A N D   ','R E L E V A N T   "
      "I N F O R M A T I O N',T130,'*'/'*',T130,'*'/130('*')/)");
  static const Format kFromMop("(T5,'THE SOLVER IS DETERMINED FROM MOP(21)')");
  static const Format kFromSolvr(
      "(T5,'THE SOLVER IS DETERMINED FROM THE SOLVR ','DATA BLOCK - MOP(21) IS OVERRIDEN !!!'/)");
  static const Format kReset(
      "(T5,'THE SOLUTION METHOD INDICATOR MATSLV = ',I2,5X,'- RESET INTERNALLY TO MATSLV =',I2)");
  // The table of solver choices; with solver 7 its line follows before the closing empty line.
  static const std::string kTable =
      "(/T5,'THE SOLUTION METHOD INDICATOR MATSLV = ',I2"
      "/T10,'MATSLV = 1: NOT AVAILABLE     - SET TO DEFAULT SOLVER'"
      "/T10,'MATSLV = 2: SUBROUTINE DSLUBC - BI-CONJUGATE GRADIENT SOLVER'"
      "/T42,'INCOMPLETE LU FACTORIZATION PRECONDITIONING'"
      "/T10,'MATSLV = 3: SUBROUTINE DSLUCS (DEFAULT) - LANCZOS-TYPE CONJUGATE GRADIENT SQUARED "
      "SOLVER '"
      "/T52,'INCOMPLETE LU FACTORIZATION PRECONDITIONING'"
      "/T10,'MATSLV = 4: SUBROUTINE DSLUGM - GENERALIZED MINIMUM RESIDUAL CONJUGATE GRADIENT "
      "SOLVER'"
      "/T42,'INCOMPLETE LU FACTORIZATION PRECONDITIONING'"
      "/T10,'MATSLV = 5: SUBROUTINE DLUSTB - STABILIZED BI-CONJUGATE GRADIENT SOLVER '"
      "/T42,'INCOMPLETE LU FACTORIZATION PRECONDITIONING'"
      "/T10,'MATSLV = 6: SUBROUTINE LUBAND - DIRECT SOLVER USING LU DECOMPOSITION '";
  static const Format kSolvers(kTable + "/)");
  static const Format kSolversOpen(kTable + ")");
  // The line of the pressure-aware solver ends the table when that solver is chosen.
  static const Format kSolver7(
      "(T10,'MATSLV = 7: SUBROUTINE DSLCPR - GMRES OR BI-CGSTAB WITH CONSTRAINED-PRESSURE-RESIDUAL "
      "PRECONDITIONING'"
      "/T42,'ALGEBRAIC MULTIGRID ON PRESSURE, THEN INCOMPLETE LU FACTORIZATION'/)");
  static const Format kIterParams(
      "(T5,'RITMAX: MAXIMUM # OF CG ITERATIONS AS FRACTION OF ','THE TOTAL NUMBER OF EQUATIONS "
      "',T95,'= ',1P,E12.5/T10,'(0.0 < RITMAX <= 1.0,   DEFAULT = 0.1)'/T5,'CLOSUR: CONVERGENCE "
      "CRITERION FOR THE CG ','ITERATIONS  ',T95,'= ',1P,E12.5/T10,'(1.0E-12 <= CLOSUR <= 1.0E-6,  "
      "DEFAULT = 1.0E-6)'/T5,'NMAXIT: MAXIMUM # OF CG ITERATIONS - NOT TO EXCEED ','THE TOTAL "
      "NUMBER OF EQUATIONS NELA*NEQ',T95,'= ',I5/T10,'(20 < NMAXIT <= NREDM)'/)");
  static const Format kNoZ(
      "(/' ',15('WARNING-')//T14,'FOR MATSLV = ',I1,', NO Z-','PREPROCESSING CAN BE USED.'/"
      "T14,'ACTION TAKEN: RESET ZPROCS = ',A2,' TO *Z0*; CONTINUE EXECUTION')");
  static const Format kNoO(
      "(/' ',15('WARNING-')//T14,'FOR MATSLV = ',I1,', NO O-','PREPROCESSING CAN BE USED.'/"
      "T14,'ACTION TAKEN: RESET OPROCS = ',A2,' TO *O0*; CONTINUE EXECUTION')");
  static const Format kUnknownZ(
      "(/' ',15('WARNING-')//T14,'UNKNOWN MATRIX PREPROCESSING',' OPTION ZPROCS = ',A2/"
      "T14,'ACTION TAKEN: RESET ZPROCS TO',' *Z1*; CONTINUE EXECUTION')");
  static const Format kUnknownO(
      "(/' ',15('WARNING-')//T14,'UNKNOWN MATRIX PREPROCESSING',' OPTION OPROCS = ',A2/"
      "T14,'ACTION TAKEN: RESET OPROCS TO',' *O0*; CONTINUE EXECUTION')");
  static const Format kNeq1("(' !!!!! NEQ=1; DO NOT PERFORM ANY MATRIX PREPROCESSING')");
  static const Format kZTable(
      "(/T5,'THE MATRIX Z-PREPROCESSING SYSTEM IS ZPROCS = ',A2"
      "/T10,'ZPROCS = Z0: NO Z-PREPROCESSING; DEFAULT FOR NEQ = 1 AND FOR MATSLV = 1, 6'"
      "/T10,'ZPROCS = Z1: REPLACEMENT OF ZEROS ON THE MAIN-DIAGONAL BY A SMALL NUMBER; '"
      "/T24,'DEFAULT FOR NEQ > 1 AND FOR 1 < MATSLV < 6'"
      "/T10,'ZPROCS = Z2: LINEAR COMBINATION OF EQUATIONS IN EACH ELEMENT TO PRODUCE NON-ZERO "
      "MAIN DIAGONAL ENTRIES'"
      "/T10,'ZPROCS = Z3: NORMALIZATION OF EQUATIONS, FOLLOWED BY Z2'"
      "/T10,'ZPROCS = Z4: SAME AS IN OPROCS = O4'/)");
  static const Format kOTable(
      "(/T5,'THE MATRIX O-PREPROCESSING SYSTEM IS OPROCS = ',A2"
      "/T10,'OPROCS = O0: NO O-PREPROCESSING; DEFAULT FOR NEQ = 1 AND FOR MATSLV = 1, 6'"
      "/T10,'OPROCS = O1: ELIMINATION OF LOWER HALF OF THE MAIN-DIAGONAL SUBMATRIX WITH CENTER "
      "PIVOTING'"
      "/T10,'OPROCS = O2: O1+ELIMINATION OF UPPER HALF OF THE MAIN-DIAGONAL SUBMATRIX WITH "
      "CENTER PIVOTING'"
      "/T10,'OPROCS = O3: O2+NORMALIZATION - RESULTS IN UNIT MAIN-DIAGONAL SUBMATRICES '"
      "/T10,'OPROCS = O4: PRE-PROCESSING WHICH RESULTS IN UNIT MAIN-DIAGONAL SUBMATRICES "
      "WITHOUT CENTER PIVOTING'/)");

  enter_unit(s.ls.icall_sinsub, s.vers(), kSINSUB);
  RunParams& p = s.rp;
  Report& out = s.out();

  // 1-2. Without a SOLVR block the choice comes from MOP(21), with the defaults.
  write(out, kFeed, kFormFeed);
  if (!p.solvr_given) {
    p.MATSLV = p.MOP[21];
    p.ZPROCS = (p.MATSLV == 1 || p.MATSLV == 6) ? "Z0" : "Z1";
    p.OPROCS = "O0";
    p.RITMAX = 0.1;
    p.CLOSUR = 1.0E-6;
  }

  // 3. Box and source of the choice.
  write(out, kBox);
  write(out, p.solvr_given ? kFromSolvr : kFromMop);

  // 4-5. Solver choices that are not available.
  if (p.MATSLV == 1) {
    write(out, kReset, p.MATSLV, std::int64_t{6});
    p.MATSLV = 6;
  }
  // MATSLV 7 needs the PETSc library, in a module loaded and started here once for the run;
  // without it the default iterative solver stands in.
  bool cpr_missing = false;
  if (p.MATSLV == 7 && !cpr_available(&s.diag)) {
    warn(s.diag,
         "MATSLV = 7 NEEDS THE PETSC LIBRARY, WHICH THIS BUILD DOES NOT HAVE: MATSLV = 3 USED");
    cpr_missing = true;
  } else if (p.MATSLV == 7 && !cpr_start(s.cpr, s.diag)) {
    warn(s.diag, "MATSLV = 3 USED IN PLACE OF MATSLV = 7");
    cpr_missing = true;
  }
  if (p.MATSLV <= 0 || p.MATSLV > 7 || cpr_missing) {
    write(out, kReset, p.MATSLV, std::int64_t{3});
    p.MATSLV = 3;
  }

  // 6. Solver table; iteration parameters of the iterative solvers.
  if (p.MATSLV == 7) {
    write(out, kSolversOpen, p.MATSLV);
    write(out, kSolver7);
  } else {
    write(out, kSolvers, p.MATSLV);
  }
  if (p.MATSLV != 6) {
    if (p.RITMAX == 0.0 || p.RITMAX > 1.0) p.RITMAX = 0.1;
    if (std::fabs(p.CLOSUR) > 1.0E-6) p.CLOSUR = 1.0E-6;
    if (std::fabs(p.CLOSUR) < 1.0E-12) p.CLOSUR = 1.0E-12;
    // A negative RITMAX (left as read) gives the floor of 20 iterations; the
    // product is compared before it is truncated, so that no value of RITMAX
    // makes an integer out of range.
    const double nmaxit = p.RITMAX * static_cast<double>(s.sz.NELA) * static_cast<double>(s.sz.NEQ);
    s.ls.NMAXIT = nmaxit <= 20.0 ? 20 : static_cast<std::int64_t>(nmaxit);
    if (s.ls.NMAXIT <= 20) s.ls.NMAXIT = 20;
    write(out, kIterParams, p.RITMAX, p.CLOSUR, s.ls.NMAXIT);
  }

  // 7-11. Preprocessing options that cannot be used or are unknown.
  if (p.ZPROCS != "Z0" && p.MATSLV == 6) {
    write(out, kNoZ, p.MATSLV, p.ZPROCS);
    p.ZPROCS = "Z0";
  }
  if (p.OPROCS != "O0" && p.MATSLV == 6) {
    write(out, kNoO, p.MATSLV, p.OPROCS);
    p.OPROCS = "O0";
  }
  if (!is_one_of(p.ZPROCS, {"Z0", "Z1", "Z2", "Z3", "Z4"})) {
    write(out, kUnknownZ, p.ZPROCS);
    p.ZPROCS = "Z1";
  }
  if (!is_one_of(p.OPROCS, {"O0", "O1", "O2", "O3", "O4"})) {
    write(out, kUnknownO, p.OPROCS);
    p.OPROCS = "O0";
  }
  if (s.sz.NEQ == 1) {
    write(out, kNeq1);
    p.ZPROCS = "Z0";
    p.OPROCS = "O0";
  }

  // 12. Option tables.
  write(out, kZTable, p.ZPROCS);
  write(out, kOTable, p.OPROCS);
}

void LINEQ(State& s) {
  static const Format kZeroLine(
      "(1X,'AT KCYC=',I5,' AND ITER=',I5,', IZEROD=',I5,', ZPROCS = ',A2,' AND OPROCS = ',A2)");
  static const Format kOffWarning(
      "(//' ',15('WARNING-')//T14,F5.2,'% OF THE ELEMENTS ON ','THE MAIN DIAGONAL OF THE "
      "JACOBIAN MATRIX ARE ZEROS'/T14,'THE MATRIX PREPROCESSOR OPROCS = ',A2,' CANNOT BE USED'/"
      "T14,'ACTION TAKEN: RESET OPROCS TO *O0* (NO O-PREPROCESSING);',' CONTINUE EXECUTION.')");
  static const Format kHead(
      "(' !!!!! L I N E Q !!!!!  AT [KCYC, ITER] = [',I5,',',I3,']','   ICALL =',I5,'   N =',I4,"
      "'   NZ =',I8,'   IZEROD =',I7,'   OR',F6.2,' % ZEROS')");
  static const Format kMatrixHead("(/' MATRIX OF COEFFICIENTS'/)");
  static const Format kMatrix("(5(1X,2I5,E14.6))");
  static const Format kSolutionLine(
      "(T5,' AT [',I4,',',I3,']',' DELT=',E12.6,' IERR=',I1,'& ERR=',1P,E12.6,' IT=',I5,' ITC=',"
      "I10)");
  static const Format kFailure("(' FAILURE IN LINEAR EQUATION SOLUTION')");
  static const Format kTime("('      SOLUTION TIME = ',1P,E12.4,'  SECONDS')");
  static const Format kIncHead("(/' ===== INCREMENTS ====   IN ORDER OF PRIMARY',' VARIABLES'/)");
  static const Format kInc("('       AT ELEMENT *',A5,'*   ',8(1X,E12.6))");

  LinsysState& ls = s.ls;
  RunParams& p = s.rp;
  const auto& mop = p.MOP;
  const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA;

  // 1. Call counter; order of the system.
  const bool first = enter_unit(ls.ICALL, s.vers(), kLINEQ);
  if (first) {
    ls.N = neq * nela;
    // Arrays sized elsewhere than in allocate_linear_system: their last slot is the spare one,
    // and the column pointers of the iterative solvers need N+2 slots of ICN.
    if (ls.NZCAP < s.NZ || s.CO.size() < ls.NZCAP + 1) ls.NZCAP = std::max(s.NZ, s.CO.size() - 1);
    ensure_length(s.IRN, ls.NZCAP + 1);
    ensure_length(s.ICN, std::max(ls.NZCAP + 1, ls.N + 2));
    ensure_length(s.CO, ls.NZCAP + 1);
  }
  const std::int64_t n = ls.N;

  // An assembly that stored only values relies on the pattern kept from an earlier one.
  const bool values_only = ls.values_only;
  ls.values_only = false;
  if (values_only && (!ls.pattern_kept || s.NZ != ls.NZKEPT))
    internal("JACOBIAN VALUES WITHOUT THE PATTERN THEY WERE STORED FOR");
  if (!values_only) ls.pattern_kept = ls.blocks_kept = false;

  // 2-3. Zeros on the main diagonal, all within the diagonal blocks.
  std::int64_t izerod = 0, zcode = 0;
  if (values_only && ls.blocks_kept) {
    for (std::int64_t e = 1; e <= nela; ++e)
      for (std::int64_t k = 1; k <= neq; ++k)
        if (s.CO(((e - 1) * neq + k - 1) * neq + k) == 0.0) ++izerod;
  } else if (values_only) {
    for (std::int64_t d = 1; d <= ls.DIAGPOS.size(); ++d)
      if (ls.DIAGPOS(d) > 0 && s.CO(ls.DIAGPOS(d)) == 0.0) ++izerod;
  } else if (p.MATSLV != 6) {
    const std::int64_t last = std::min(n * neq, s.NZ);
    for (std::int64_t k = 1; k <= last; ++k)
      if (s.IRN(k) == s.ICN(k) && s.CO(k) == 0.0) ++izerod;
  }

  // 4-6. A change of the zero count goes to the file LINEQ; too many zeros switch O-preprocessing
  // off for the rest of the run when no Z-preprocessing combines the equations.
  if (izerod != ls.IZDPRV) {
    write(s.files.LINEQ, kZeroLine, s.ts.KCYC, s.ts.ITER, izerod, p.ZPROCS, p.OPROCS);
    ls.IZDPRV = izerod;
  }
  const double percent =
      neq * nela > 0 ? 100.0 * static_cast<double>(izerod) / static_cast<double>(neq * nela) : 0.0;
  if (izerod > 0) {
    zcode = zcode_of(p.ZPROCS);
    if (p.OPROCS != "O0" && (p.ZPROCS == "Z0" || p.ZPROCS == "Z1") && percent > 20.0) {
      write(s.out(), kOffWarning, percent, p.OPROCS);
      p.OPROCS = "O0";
    }
  }

  // 7-8.
  s.fl.IFAIL = 0;
  if (mop[6] >= 1) write(s.out(), kHead, s.ts.KCYC, s.ts.ITER, ls.ICALL, n, s.NZ, izerod, percent);
  if (mop[6] >= 7) {
    write(s.out(), kMatrixHead);
    for (std::int64_t k = 1; k <= s.NZ; k += 5) {
      OutList items;
      for (std::int64_t m = k; m <= std::min(k + 4, s.NZ); ++m) {
        items.add(s.IRN(m));
        items.add(s.ICN(m));
        items.add(s.CO(m));
      }
      vwrite(s.out(), kMatrix, items.view());
    }
  }

  // 9-11. First call: zero-valued spare slots, band of the direct solver, maps of the
  // preprocessors this call needs.
  if (first) {
    s.CO(ls.NZCAP + 1) = 0.0;
    if (s.R.size() >= n + 1) s.R(n + 1) = 0.0;
    if (p.MATSLV == 6) determine_band(s);
    if (neq > 1 && p.MATSLV != 1 && p.MATSLV != 6 &&
        (p.OPROCS != "O0" || (izerod > 0 && zcode >= 2)))
      ensure_maps(s);
  }

  // The iterative solvers work on the column form. Without preprocessing that combines equations
  // through the block-row maps (positions in assembly order) and without the printout of the
  // coordinate form, the pattern of the first Jacobian is kept and later assemblies store values
  // only; each call moves them to the column form before any preprocessing.
  const bool keep = p.MATSLV >= 2 && p.MATSLV <= 5 && p.OPROCS == "O0" &&
                    (p.ZPROCS == "Z0" || p.ZPROCS == "Z1" || neq == 1) && mop[6] < 7 &&
                    real_work_length(s) >= s.NZ;  // the values move through the work space
  if (!values_only && keep && columns_complete(s)) keep_pattern(s);
  if (values_only || keep) ensure_length(ls.RWORK, real_work_length(s));
  if (ls.pattern_kept) to_column_form(s);

  bool failure_printed = false;
  if (p.MATSLV == 6) {
    // 12. Direct solution, R overwritten with the solution.
    ensure_length(ls.RWORK, ls.LDAB * n);
    ensure_length(ls.IWORK, n);
    std::int64_t info = 0;
    LUBAND(s, n, s.NZ, ls.KL, ls.KU, ls.LDAB, ls.RWORK, n, s.R, ls.IWORK, info);
  } else {
    // 13. Z-preprocessing, only when the main diagonal holds zeros.
    if (izerod > 0 && neq > 1 && p.ZPROCS != "Z0" && zcode >= 1) {
      if (zcode >= 2) ensure_maps(s);
      MTRXIN(s, zcode);
    }
    // 14. O-preprocessing.
    if (p.OPROCS != "O0" && neq > 1) {
      const std::int64_t ocode = ocode_of(p.OPROCS);
      if (ocode >= 1) ensure_maps(s);
      if (ocode >= 1 && ocode <= 3) MTRXPR(s, ocode);
      if (ocode == 4) MTRXIN(s, 4);
    }

    // 15. The iterative solvers start from zero. Work spaces sized to what the chosen driver lays
    // out (factors, at most NZ values; seven vectors, or the Krylov basis and Hessenberg matrix of
    // GMRES), within LENW, LENIW.
    ensure_length(ls.XSOL, std::max<std::int64_t>(n, 1));
    std::fill_n(ls.XSOL.data(), n, 0.0);
    if (p.MATSLV != 7) {  // the library keeps its own work spaces
      ensure_length(ls.RWORK, real_work_length(s));
      // Factors of a pattern described by blocks share their indices.
      const std::int64_t indices = ls.blocks_kept ? 3 * n + 33 + (s.NZ - n) / 2 : 4 * n + 33 + s.NZ;
      ensure_length(ls.IWORK, std::min(s.dims.LENIW, indices));
    }
    double telap = 0, tnow = 0;
    if (mop[6] >= 1) THYME(s, 0, telap, tnow);
    std::int64_t it = 0, ierr = 0;
    double err = 0;
    iterative_solve(s, it, err, ierr);

    // 16. Record of the solution; a failure counts only with MOP(17) = 9.
    ls.ITC += it;
    write(s.files.LINEQ, kSolutionLine, s.ts.KCYC, s.ts.ITER, s.ts.DELTEX, ierr, err, it, ls.ITC);
    if (mop[17] == 9) {
      s.fl.IFAIL = ierr;
      if (ierr != 0) {
        write(s.out(), kFailure);
        failure_printed = true;
      }
    }

    // 17.
    std::copy_n(ls.XSOL.data(), n, s.R.data());
    if (mop[6] >= 1) {
      THYME(s, 1, telap, tnow);
      write(s.out(), kTime, telap);
    }
  }

  // A correction with a non-finite value cannot be applied, whichever solver and MOP(17).
  const bool finite =
      std::all_of(s.R.data(), s.R.data() + n, [](double v) { return std::isfinite(v); });
  if (!finite) {
    if (s.fl.IFAIL == 0) s.fl.IFAIL = kLinearSolutionNotFinite;
    if (!failure_printed) write(s.out(), kFailure);
  }

  // 18. Newton increments.
  if (mop[6] >= 5) write(s.out(), kIncHead);
  const std::int64_t nkp1 = s.sz.NKP1;
  for (std::int64_t e = 1; e <= nela; ++e) {
    const std::int64_t l = (e - 1) * neq, pdx = (e - 1) * nkp1;
    if (mop[6] >= 5)
      write(s.out(), kInc, s.el.ELEM(e), s.R.slice(l + 1, static_cast<std::size_t>(neq)));
    if (!finite) continue;
    for (std::int64_t m = 1; m <= neq; ++m) s.DX(pdx + m) += p.WNR * s.R(l + m);
  }
}

}  // namespace vk
