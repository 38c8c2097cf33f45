// Neighbour lists, block-row maps and the row operations of the Z- and O-preprocessing.
//
// Every transformation except Z1 is a row operation inside the block row of one active element,
// applied alike to the right-hand side R and to every stored entry of the rows concerned (through
// the block-row maps), so the Newton correction solving the system is unchanged.
#include "lineq/preprocess.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kELINDX{
    "ELINDX", "1.00", "16 JANUARY   1998", "ROUTINE FOR NEIGHBOR ELEMENT INDEXING", {}, true};
const UnitInfo kREASSN{"REASSN", "1.1", " 9 SEPTEMBER 2000",
                       "ESTABLISH THE SPARSITY PATTERN OF THE JACOBIAN FOR THE Z PREPROCESSORS"};
const UnitInfo kMTRXIN{"MTRXIN", "1.1", "10 SEPTEMBER 2000",
                       "ROUTINE FOR Z-PREPROCESSING OF THE JACOBIAN"};
const UnitInfo kMTRXPR{"MTRXPR", "1.0", "19 JANUARY   1997",
                       "ROUTINE FOR O-PREPROCESSING OF THE JACOBIAN"};

[[noreturn]] void internal(const char* unit, const std::string& what) {
  throw Stop{kExitInternal, std::string(unit) + ": " + what};
}

// Row operations on the block row of active element n, reaching its entries through the maps.
// Equation i of n is global row (n-1)*NEQ+i.
class BlockRow {
 public:
  BlockRow(State& s, std::int64_t n)
      : ls_(s.ls), CO_(s.CO), R_(s.R), neq_(s.sz.NEQ), n_(n), r0_((n - 1) * s.sz.NEQ) {}

  double& diag(std::int64_t j, std::int64_t i) { return CO_(ls_.IPDIAG(j, i, n_)); }
  double& rhs(std::int64_t i) { return R_(r0_ + i); }

  // Off-diagonal entries of row i += f * those of row k.
  void offdiag_axpy(std::int64_t i, std::int64_t k, double f) {
    const std::int64_t dn0 = ls_.IOFDN(n_), dn1 = dn0 + ls_.NDN(n_);
    const std::int64_t up0 = ls_.IOFUP(n_), up1 = up0 + ls_.NUP(n_);
    for (std::int64_t j = 1; j <= neq_; ++j) {
      for (std::int64_t p = dn0 + 1; p <= dn1; ++p)
        CO_(ls_.ISUMMM(p, j, i)) += f * CO_(ls_.ISUMMM(p, j, k));
      for (std::int64_t p = up0 + 1; p <= up1; ++p)
        CO_(ls_.ISUMPP(p, j, i)) += f * CO_(ls_.ISUMPP(p, j, k));
    }
  }
  // Off-diagonal entries of row i *= f.
  void offdiag_scale(std::int64_t i, double f) {
    const std::int64_t dn0 = ls_.IOFDN(n_), dn1 = dn0 + ls_.NDN(n_);
    const std::int64_t up0 = ls_.IOFUP(n_), up1 = up0 + ls_.NUP(n_);
    for (std::int64_t j = 1; j <= neq_; ++j) {
      for (std::int64_t p = dn0 + 1; p <= dn1; ++p) CO_(ls_.ISUMMM(p, j, i)) *= f;
      for (std::int64_t p = up0 + 1; p <= up1; ++p) CO_(ls_.ISUMPP(p, j, i)) *= f;
    }
  }
  // Row i += f * row k: right-hand side, diagonal block and off-diagonal blocks.
  void axpy(std::int64_t i, std::int64_t k, double f) {
    rhs(i) += f * rhs(k);
    for (std::int64_t j = 1; j <= neq_; ++j) diag(j, i) += f * diag(j, k);
    offdiag_axpy(i, k, f);
  }
  // Row i *= f, everything included.
  void scale(std::int64_t i, double f) {
    rhs(i) *= f;
    for (std::int64_t j = 1; j <= neq_; ++j) diag(j, i) *= f;
    offdiag_scale(i, f);
  }

  // Z2: each equation with a zero main-diagonal entry gets 1.75 times the first other equation
  // that has a non-zero coefficient of the same unknown (its new values if changed before).
  void add_partner_equations() {
    for (std::int64_t i = 1; i <= neq_; ++i) {
      if (diag(i, i) != 0.0) continue;
      for (std::int64_t k = 1; k <= neq_; ++k) {
        if (k == i || diag(i, k) == 0.0) continue;
        axpy(i, k, 1.75);
        break;
      }
    }
  }

  // Z3 (whole_row false) and Z4 (true): equation i is divided by the signed entry of largest
  // magnitude met so far in the element, searched over the diagonal block of equations 1..i, or
  // over their whole rows. The first of equal magnitudes counts. While nothing non-zero has been
  // met (leading equations entirely zero) the equation is left as it is.
  void normalize(bool whole_row) {
    double big = 0.0, piv = 0.0;
    const auto consider = [&](double v) {
      if (std::fabs(v) > big) {
        big = std::fabs(v);
        piv = v;
      }
    };
    const std::int64_t dn0 = ls_.IOFDN(n_), dn1 = dn0 + ls_.NDN(n_);
    const std::int64_t up0 = ls_.IOFUP(n_), up1 = up0 + ls_.NUP(n_);
    for (std::int64_t i = 1; i <= neq_; ++i) {
      for (std::int64_t j = 1; j <= neq_; ++j) {
        consider(diag(j, i));
        if (!whole_row) continue;
        for (std::int64_t p = dn0 + 1; p <= dn1; ++p) consider(CO_(ls_.ISUMMM(p, j, i)));
        for (std::int64_t p = up0 + 1; p <= up1; ++p) consider(CO_(ls_.ISUMPP(p, j, i)));
      }
      if (big > 0.0) scale(i, 1.0 / piv);
    }
  }

 private:
  LinsysState& ls_;
  OneBased<double>& CO_;
  OneBased<double>& R_;
  std::int64_t neq_, n_, r0_;
};

void require_maps(const State& s, const char* unit) {
  if (!s.ls.maps_built) internal(unit, "BLOCK-ROW MAPS NOT ESTABLISHED");
  if (s.CO.size() < s.ls.NZCAP + 1) internal(unit, "NO SPARE SLOT IN THE COEFFICIENT ARRAY");
}

}  // namespace

void SORT(std::span<std::int64_t> A, std::int64_t N) {
  if (N <= 0) return;
  const auto a = [&](std::int64_t k) -> std::int64_t& {
    return A[static_cast<std::size_t>(k - 1)];
  };
  std::int64_t m = N;
  while (true) {
    m /= 2;
    if (m == 0) return;
    for (std::int64_t j = 1; j <= N - m; ++j) {
      for (std::int64_t i = j; i >= 1 && a(i + m) < a(i); i -= m) std::swap(a(i), a(i + m));
    }
  }
}

void ELINDX(State& s) {
  enter_unit(s.ls.icall_elindx, s.vers(), kELINDX);
  const std::int64_t nel = s.sz.NEL, nela = s.sz.NELA, ncon = s.sz.NCON;
  LinsysState& ls = s.ls;

  // Scratch in the integer work space: count(n), off(n) (NEL+1 values) and fill(n).
  ensure_length(ls.IWORK, 3 * nel + 1);
  ls.IWORK.fill(0);
  const auto count = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(n); };
  const auto off = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(nel + n); };
  const auto fill = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(2 * nel + 1 + n); };

  for (std::int64_t c = 1; c <= ncon; ++c) {
    const std::int64_t e1 = s.cn.IEL1(c), e2 = s.cn.IEL2(c);
    if (e1 < 0 || e1 > nel || e2 < 0 || e2 > nel)
      internal("ELINDX", "CONNECTION " + std::to_string(c) + " REFERS TO NO ELEMENT");
  }

  // 1-3. List lengths: the element itself plus one entry per connection of an active element.
  for (std::int64_t n = 1; n <= nel; ++n) count(n) = 1;
  for (std::int64_t c = 1; c <= ncon; ++c) {
    const std::int64_t e1 = s.cn.IEL1(c), e2 = s.cn.IEL2(c);
    if (e1 == 0 || e2 == 0) continue;
    if (e1 <= nela) count(e1) += 1;
    if (e2 <= nela) count(e2) += 1;
  }
  off(1) = 0;
  for (std::int64_t n = 1; n <= nel; ++n) off(n + 1) = off(n) + count(n);

  // 4-5. Each list starts with its element, then its neighbours in connection order.
  ls.NBRLST.assign(static_cast<std::size_t>(off(nel + 1) + 1), 0);
  ls.NBRPTR.assign(static_cast<std::size_t>(nel + 1), 0);
  for (std::int64_t n = 1; n <= nel; ++n) {
    ls.NBRLST(off(n) + 1) = n;
    fill(n) = 1;
  }
  for (std::int64_t c = 1; c <= ncon; ++c) {
    const std::int64_t e1 = s.cn.IEL1(c), e2 = s.cn.IEL2(c);
    if (e1 == 0 || e2 == 0 || (e1 > nela && e2 > nela)) continue;
    if (e1 <= nela) {
      fill(e1) += 1;
      ls.NBRLST(off(e1) + fill(e1)) = e2;
    }
    if (e2 <= nela) {
      fill(e2) += 1;
      ls.NBRLST(off(e2) + fill(e2)) = e1;
    }
  }

  // 6. Pointers; each list sorted, then the element itself moved to the front (the lowest
  // neighbour takes its place). The entry after the last list holds NEL+1.
  ls.NBRPTR(1) = 1;
  for (std::int64_t n = 1; n <= nel; ++n) {
    ls.NBRPTR(n + 1) = 1 + off(n + 1);
    ls.NBRLST(ls.NBRPTR(n + 1)) = n + 1;
    const std::int64_t first = ls.NBRPTR(n), len = ls.NBRPTR(n + 1) - first;
    SORT(ls.NBRLST.slice(first, static_cast<std::size_t>(len)), len);
    for (std::int64_t q = first; q < first + len; ++q) {
      if (ls.NBRLST(q) != n) continue;
      std::swap(ls.NBRLST(q), ls.NBRLST(first));
      break;
    }
  }

  // 7. The work space is left clear.
  ls.IWORK.fill(0);
}

void REASSN(State& s) {
  static const Format kNconup(
      "(//20('ERROR-')//T33,'       S I M U L A T I O N   A B O R T E D'/T24,'THE FIRST "
      "DIMENSION OF THE ISUMPP ARRAY ','IS INSUFFICIENT FOR THIS PROBLEM'/T12,'THE PARAMETER "
      "NCONUP MUST BE AT LEAST ',I10//T33,'               CORRECT AND TRY AGAIN'//20('ERROR-'))");
  static const Format kNcondn(
      "(//20('ERROR-')//T33,'       S I M U L A T I O N   A B O R T E D'/T24,'THE FIRST "
      "DIMENSION OF THE ISUMMM ARRAY ','IS INSUFFICIENT FOR THIS PROBLEM'/T12,'THE PARAMETER "
      "NCONDN MUST BE AT LEAST ',I10//T33,'               CORRECT AND TRY AGAIN'//20('ERROR-'))");
  enter_unit(s.ls.icall_reassn, s.vers(), kREASSN);
  LinsysState& ls = s.ls;
  const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA, nel = s.sz.NEL, nz = s.NZ;
  const std::int64_t spare = ls.NZCAP + 1;
  if (ls.NBRPTR.size() < nel + 1) internal("REASSN", "NEIGHBOUR LISTS NOT ESTABLISHED");
  if (nz > ls.NZCAP || s.CO.size() < spare) internal("REASSN", "LINEAR-SYSTEM ARRAYS TOO SHORT");

  // Scratch in the integer work space: per element the first and last position of its lower
  // and of its upper neighbour range.
  ensure_length(ls.IWORK, 4 * nela);
  const auto lo1 = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(4 * n - 3); };
  const auto lo2 = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(4 * n - 2); };
  const auto up1 = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(4 * n - 1); };
  const auto up2 = [&](std::int64_t n) -> SparseIndex& { return ls.IWORK(4 * n); };

  // 1-3. Neighbour ranges: the lower neighbours stand first in a list, the upper ones last.
  ls.NUP.assign(static_cast<std::size_t>(nela), 0);
  ls.NDN.assign(static_cast<std::size_t>(nela), 0);
  ls.IOFUP.assign(static_cast<std::size_t>(nela + 1), 0);
  ls.IOFDN.assign(static_cast<std::size_t>(nela + 1), 0);
  for (std::int64_t n = 1; n <= nela; ++n) {
    const std::int64_t a = ls.NBRPTR(n), b = ls.NBRPTR(n + 1);
    std::int64_t q = a + 1;
    while (q <= b - 1 && ls.NBRLST(q) < n) ++q;
    std::int64_t r = b - 1;
    while (r >= q && ls.NBRLST(r) > n) --r;
    lo1(n) = a + 1;
    lo2(n) = q - 1;
    up1(n) = r + 1;
    up2(n) = b - 1;
    ls.NDN(n) = q - 1 - a;
    ls.NUP(n) = b - 1 - r;
    ls.IOFUP(n + 1) = ls.IOFUP(n) + ls.NUP(n);
    ls.IOFDN(n + 1) = ls.IOFDN(n) + ls.NDN(n);
  }

  // 4. Capacity of the neighbour slots.
  const std::int64_t nupp = ls.IOFUP(nela + 1), ndnn = ls.IOFDN(nela + 1);
  if (nupp > kNCONUP) {
    write(s.out(), kNconup, nupp);
    throw Stop{kExitStop, ""};
  }
  if (ndnn > kNCONDN) {
    write(s.out(), kNcondn, ndnn);
    throw Stop{kExitStop, ""};
  }

  // 5. Positions of the stored entries. The rank of a neighbour within its range is found through
  // a hash index of its first occurrence. A pair of elements joined by several connections stands
  // several times in the range; its entries fill the slots of successive occurrences (next(q): the
  // rank of the next occurrence after list position q), so that the row operations reach the
  // entries of every connection and the preprocessed system stays equivalent.
  ls.IPDIAG.assign(neq, neq, nela, spare);
  ls.ISUMPP.assign(std::max<std::int64_t>(nupp, 1), neq, neq, spare);
  ls.ISUMMM.assign(std::max<std::int64_t>(ndnn, 1), neq, neq, spare);
  std::unordered_map<std::int64_t, std::int64_t> first;
  first.reserve(static_cast<std::size_t>(nupp + ndnn));
  std::vector<std::int64_t> next(static_cast<std::size_t>(ls.NBRLST.size() + 1), 0);
  const auto index_range = [&](std::int64_t n, std::int64_t q1, std::int64_t q2) {
    for (std::int64_t q = q2; q >= q1; --q) {
      const auto [it, fresh] = first.try_emplace(n * (nel + 1) + ls.NBRLST(q), q - q1 + 1);
      if (!fresh) {
        next[static_cast<std::size_t>(q)] = it->second;
        it->second = q - q1 + 1;
      }
    }
  };
  for (std::int64_t n = 1; n <= nela; ++n) {
    index_range(n, lo1(n), lo2(n));
    index_range(n, up1(n), up2(n));
  }
  const std::int64_t nrow = neq * nela;
  for (std::int64_t k = 1; k <= nz; ++k) {
    const std::int64_t ir = s.IRN(k), ic = s.ICN(k);
    if (ir < 1 || ir > nrow || ic < 1 || ic > nrow)
      internal("REASSN", "JACOBIAN ENTRY " + std::to_string(k) + " OUTSIDE THE SYSTEM");
    const std::int64_t ne = (ir - 1) / neq + 1, me = ir - (ne - 1) * neq;
    const std::int64_t nc = (ic - 1) / neq + 1, mc = ic - (nc - 1) * neq;
    if (ne == nc) {
      ls.IPDIAG(mc, me, ne) = k;
      continue;
    }
    const auto it = first.find(ne * (nel + 1) + nc);
    if (it == first.end())
      internal("REASSN", "JACOBIAN ENTRY " + std::to_string(k) + " COUPLES ELEMENTS " +
                             std::to_string(ne) + " AND " + std::to_string(nc) +
                             " WITHOUT A CONNECTION");
    const bool upper = ne < nc;
    const std::int64_t q1 = upper ? up1(ne) : lo1(ne), off = upper ? ls.IOFUP(ne) : ls.IOFDN(ne);
    OneBased3& map = upper ? ls.ISUMPP : ls.ISUMMM;
    // The first occurrence whose slot is still free; with none free the first one is taken.
    std::int64_t l = it->second;
    for (std::int64_t m = l; m != 0; m = next[static_cast<std::size_t>(q1 + m - 1)]) {
      if (map(off + m, mc, me) == spare) {
        l = m;
        break;
      }
    }
    map(off + l, mc, me) = k;
  }

  // 6. The work space is left clear.
  ls.IWORK.fill(0);
  ls.maps_built = true;
}

void MTRXIN(State& s, std::int64_t code) {
  enter_unit(s.ls.icall_mtrxin, s.vers(), kMTRXIN);
  const std::int64_t nela = s.sz.NELA;
  if (code == 1) {
    // Zeros of either sign on the main diagonal become a tiny number (the system in coordinate
    // form, or in the column form kept by LINEQ: column c in JACOL(c) .. JACOL(c+1)-1).
    if (s.ls.pattern_kept) {
      const std::int64_t n = s.ls.N;
      const ColumnRows rows{s.IRN, s.ls.JACOL, s.ls.blocks_kept ? &s.ls.COLS : nullptr};
      for (std::int64_t c = 1; c <= n; ++c)
        rows.each(c, [&](std::int64_t p, std::int64_t r) {
          if (r == c && std::fabs(s.CO(p)) == 0.0) s.CO(p) = 1.0E-25;
        });
      return;
    }
    for (std::int64_t k = 1; k <= s.NZ; ++k)
      if (s.IRN(k) == s.ICN(k) && std::fabs(s.CO(k)) == 0.0) s.CO(k) = 1.0E-25;
    return;
  }
  if (code < 2 || code > 4) internal("MTRXIN", "UNKNOWN CODE " + std::to_string(code));
  require_maps(s, "MTRXIN");
  if (code >= 3) {
    for (std::int64_t n = 1; n <= nela; ++n) BlockRow(s, n).normalize(code == 4);
  }
  for (std::int64_t n = 1; n <= nela; ++n) BlockRow(s, n).add_partner_equations();
  s.CO(s.ls.NZCAP + 1) = 0.0;
}

void MTRXPR(State& s, std::int64_t code) {
  enter_unit(s.ls.icall_mtrxpr, s.vers(), kMTRXPR);
  if (code < 1 || code > 3) internal("MTRXPR", "UNKNOWN CODE " + std::to_string(code));
  require_maps(s, "MTRXPR");
  const std::int64_t neq = s.sz.NEQ, nela = s.sz.NELA;
  // A zero pivot is passed over: its column is left as it stands (the rows below or above keep
  // their entries), so the system stays equivalent instead of filling with infinities.
  for (std::int64_t n = 1; n <= nela; ++n) {
    BlockRow b(s, n);
    // Forward elimination: the diagonal block becomes upper triangular.
    for (std::int64_t j = 1; j <= neq - 1; ++j) {
      const double d = b.diag(j, j);
      if (d == 0.0) continue;
      for (std::int64_t i = j + 1; i <= neq; ++i) {
        const double f = b.diag(j, i) / d;
        b.rhs(i) -= f * b.rhs(j);
        for (std::int64_t c = j + 1; c <= neq; ++c) b.diag(c, i) -= f * b.diag(c, j);
        // Entries left of the pivot are zero in row j unless an earlier pivot was passed over.
        for (std::int64_t c = 1; c < j; ++c)
          if (b.diag(c, j) != 0.0) b.diag(c, i) -= f * b.diag(c, j);
        b.offdiag_axpy(i, j, -f);
      }
      for (std::int64_t i = j + 1; i <= neq; ++i) b.diag(j, i) = 0.0;
    }
    if (code >= 2) {
      // Backward elimination: the diagonal block becomes diagonal.
      for (std::int64_t j = neq; j >= 2; --j) {
        const double d = b.diag(j, j);
        if (d == 0.0) continue;
        for (std::int64_t i = j - 1; i >= 1; --i) {
          const double f = b.diag(j, i) / d;
          b.rhs(i) -= f * b.rhs(j);
          for (std::int64_t c = 1; c <= neq; ++c)
            if (c != j && b.diag(c, j) != 0.0) b.diag(c, i) -= f * b.diag(c, j);
          b.offdiag_axpy(i, j, -f);
        }
        for (std::int64_t i = j - 1; i >= 1; --i) b.diag(j, i) = 0.0;
      }
    }
    if (code == 3) {
      // Normalization: CO holds the negative derivatives, so the derivative matrix gets unit
      // diagonal blocks.
      for (std::int64_t i = 1; i <= neq; ++i) {
        const double d = b.diag(i, i);
        if (d == 0.0) continue;
        const double sc = -1.0 / d;
        b.diag(i, i) = -1.0;
        b.rhs(i) *= sc;
        for (std::int64_t c = 1; c <= neq; ++c)  // non-zero only after a passed-over pivot
          if (c != i && b.diag(c, i) != 0.0) b.diag(c, i) *= sc;
        b.offdiag_scale(i, sc);
      }
    }
  }
  s.CO(s.ls.NZCAP + 1) = 0.0;
}

}  // namespace vk
