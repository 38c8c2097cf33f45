#include "lineq/slap_storage.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/threads.hpp"
#include "lineq/kernel_plan.hpp"

namespace vk {

namespace {

// Buckets at most this long are finished by straight insertion.
constexpr i64 kInsertionRun = 32;

// Straight insertion of IA(lo..hi), JA and A carried along.
void insertion_sort(Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, i64 lo, i64 hi) {
  for (i64 i = lo + 1; i <= hi; ++i) {
    const i64 key = IA(i), second = JA(i);
    const double value = A(i);
    i64 k = i - 1;
    for (; k >= lo && IA(k) > key; --k) {
      IA(k + 1) = IA(k);
      JA(k + 1) = JA(k);
      A(k + 1) = A(k);
    }
    IA(k + 1) = key;
    JA(k + 1) = second;
    A(k + 1) = value;
  }
}

// In-place radix sort of IA(lo..hi) by the byte of IA - base at the given
// shift, then by the lower bytes within each bucket. Each pass counts the
// bucket sizes and moves every triple to its bucket by exchanges.
void radix_sort(Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, i64 lo, i64 hi,
                i64 base, int shift) {
  if (hi - lo < kInsertionRun) {
    insertion_sort(IA, JA, A, lo, hi);
    return;
  }
  auto digit = [&](i64 k) {
    return static_cast<int>(
        ((static_cast<std::uint64_t>(IA(k)) - static_cast<std::uint64_t>(base)) >> shift) & 0xFF);
  };
  i64 count[256] = {}, next[256], end[256];
  for (i64 k = lo; k <= hi; ++k) ++count[digit(k)];
  i64 pos = lo;
  for (int b = 0; b < 256; ++b) {
    next[b] = pos;
    pos += count[b];
    end[b] = pos;
  }
  for (int b = 0; b < 256; ++b) {
    while (next[b] < end[b]) {
      const int d = digit(next[b]);
      if (d == b) {
        ++next[b];
        continue;
      }
      const i64 k = next[b], t = next[d]++;
      std::swap(IA(k), IA(t));
      std::swap(JA(k), JA(t));
      std::swap(A(k), A(t));
    }
  }
  if (shift == 0) return;
  for (int b = 0; b < 256; ++b) {
    const i64 first = end[b] - count[b];
    if (count[b] > 1) radix_sort(IA, JA, A, first, end[b] - 1, base, shift - 8);
  }
}

}  // namespace

void QS2I1D(Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, i64 N, i64 KFLAG) {
  if (N < 1 || (KFLAG != 1 && KFLAG != -1)) return;
  // Descending order is the ascending order of the negated keys.
  if (KFLAG == -1)
    for (i64 i = 1; i <= N; ++i) IA(i) = -IA(i);

  // Radix sort on the offsets from the smallest key, over as many bytes as
  // the range of the keys needs.
  i64 kmin = IA(1), kmax = IA(1);
  for (i64 i = 2; i <= N; ++i) {
    kmin = std::min<i64>(kmin, IA(i));
    kmax = std::max<i64>(kmax, IA(i));
  }
  const auto range = static_cast<std::uint64_t>(kmax) - static_cast<std::uint64_t>(kmin);
  int shift = 0;
  while (shift < 56 && (range >> shift) > 0xFF) shift += 8;
  radix_sort(IA, JA, A, 1, N, kmin, shift);

  if (KFLAG == -1)
    for (i64 i = 1; i <= N; ++i) IA(i) = -IA(i);
}

bool DS2Y(i64 N, i64 NELT, Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A,
          i64 ISYM) {
  assert(ISYM == 0);
  (void)ISYM;
  if (N < 1 || NELT < 1) return false;
  if (JA(N + 1) == NELT + 1) return true;

  // Group the triples by column.
  if (NELT > 1) QS2I1D(JA, IA, A, NELT, 1);
  // The pointers below can be written over the column indices only when
  // every column 1..N holds an entry and no index lies outside.
  if (JA(1) != 1 || JA(NELT) != N) return false;
  for (i64 k = 2; k <= NELT; ++k)
    if (JA(k) - JA(k - 1) > 1) return false;

  // Column pointers, written over the column indices. Column j starts at
  // JA(j) >= j, so the scan for column j only reads indices beyond the
  // pointers written so far.
  JA(1) = 1;
  for (i64 icol = 1; icol <= N - 1; ++icol) {
    i64 next = NELT + 1;
    for (i64 j = JA(icol) + 1; j <= NELT; ++j) {
      if (JA(j) != icol) {
        next = j;
        break;
      }
    }
    JA(icol + 1) = next;
  }
  JA(N + 1) = NELT + 1;
  JA(N + 2) = 0;

  // In each column: the diagonal entry first, the others by ascending row.
  for (i64 icol = 1; icol <= N; ++icol) {
    i64 ibgn = JA(icol);
    const i64 iend = JA(icol + 1) - 1;
    for (i64 i = ibgn; i <= iend; ++i) {
      if (IA(i) == icol) {
        std::swap(IA(i), IA(ibgn));
        std::swap(A(i), A(ibgn));
        break;
      }
    }
    ++ibgn;
    for (i64 i = ibgn + 1; i <= iend; ++i) {
      const i64 row = IA(i);
      const double value = A(i);
      i64 k = i - 1;
      for (; k >= ibgn && IA(k) > row; --k) {
        IA(k + 1) = IA(k);
        A(k + 1) = A(k);
      }
      IA(k + 1) = row;
      A(k + 1) = value;
    }
  }
  return true;
}

bool column_form_valid(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                       int nt, const BlockColumns* BLOCKS) {
  if (N < 1 || NELT < 1 || JA(1) != 1 || JA(N + 1) != NELT + 1) return false;
  if (BLOCKS) {
    // Each column holds NB rows per block of its block column.
    if (BLOCKS->nb < 1 || BLOCKS->nb * BLOCKS->nblk != N) return false;
    for (i64 c = 1; c <= N; ++c) {
      const auto J = static_cast<std::size_t>((c - 1) / BLOCKS->nb);
      if (JA(c + 1) - JA(c) != (BLOCKS->ptr[J + 1] - BLOCKS->ptr[J]) * BLOCKS->nb) return false;
    }
    return true;
  }
  bool ok = true;
#pragma omp parallel for num_threads(nt) schedule(static) reduction(&& : ok) if (nt > 1)
  for (i64 icol = 1; icol <= N; ++icol) {
    const i64 jbgn = JA(icol), jend = JA(icol + 1) - 1;
    bool col = jend >= jbgn && jend <= NELT && IA(jbgn) == icol;
    for (i64 j = jbgn + 1; col && j <= jend; ++j) col = IA(j) >= 1 && IA(j) <= N;
    ok = ok && col;
  }
  return ok;
}

void count_off_diagonal(i64 N, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, i64& NL,
                        i64& NU, int nt, const BlockColumns* BLOCKS) {
  const ColumnRows rows{IA, JA, BLOCKS};
  i64 nl = 0, nu = 0;
#pragma omp parallel for num_threads(nt) schedule(static) reduction(+ : nl, nu) if (nt > 1)
  for (i64 icol = 1; icol <= N; ++icol) {
    rows.after_first(icol, [&](i64, i64 irow) {
      if (irow > icol) ++nl;
      if (irow < icol) ++nu;
    });
  }
  NL = nl;
  NU = nu;
}

namespace {

// Entries of row r of the row form w of A: those left of the diagonal, each
// column's first position counted once (later positions of the same row and
// column stand next to it in the column form and are summed into it).
template <class F>
void lower_entries_of_row(const RowSweep& w, i64 r, F f) {
  const auto e0 = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(r - 1)]);
  const auto e1 = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(r)]);
  for (std::size_t e = e0; e < e1; ++e) {
    const i64 c = w.idx[e];
    if (c >= r) break;
    const bool repeat = e > e0 && w.idx[e - 1] == w.idx[e] && w.pos[e - 1] + 1 == w.pos[e];
    f(static_cast<i64>(w.pos[e]), repeat);
  }
}

}  // namespace

void DSILUS(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
            Span1<const double> A, i64 ISYM, i64 NL, Span1<SparseIndex> IL, Span1<SparseIndex> JL,
            Span1<double> L, Span1<double> DINV, i64 NU, Span1<SparseIndex> IU,
            Span1<SparseIndex> JU, Span1<double> U, Span1<SparseIndex> NROW,
            Span1<SparseIndex> NCOL, const KernelPlan* PLAN,
            const std::function<const KernelPlan*()>& PLAN_FOR_STEPS, const BlockColumns* BLOCKS) {
  assert(ISYM == 0);
  (void)ISYM;
  (void)NELT;
  const ColumnRows rows{IA, JA, BLOCKS};
  // One segment of indices serves both factors of a symmetric pattern: the
  // indices are written as those of U.
  const bool shared = JL.data() == IU.data() && IL.data() == JU.data();
  assert(!shared || BLOCKS);
  // An entry of a column (after the diagonal one) that repeats the position of
  // the entry before it: rows are ascending there, so repeats stand side by
  // side. f(j, irow, repeat) for the entries of column icol after its first.
  auto each_entry = [&](i64 icol, auto f) {
    i64 prev = 0;
    rows.after_first(icol, [&](i64 j, i64 irow) {
      f(j, irow, irow == prev);
      prev = irow;
    });
  };
  // With a plan for this pattern the copy runs on threads: the columns of A
  // give D and U column by column, the plan's rows of A give L row by row, in
  // the order and with the sums of the copy by columns.
  const bool threaded = PLAN && PLAN->active(N);
  const int nt = threaded ? PLAN->nt : 1;

  // Distinct positions in each row of L and each column of U.
  if (threaded) {
#pragma omp parallel for num_threads(nt) schedule(static)
    for (i64 i = 1; i <= N; ++i) {
      SparseIndex nu = 0, nl = 0;
      each_entry(i, [&](i64, i64 irow, bool repeat) { nu += irow < i && !repeat ? 1 : 0; });
      lower_entries_of_row(PLAN->a, i, [&](i64, bool repeat) { nl += repeat ? 0 : 1; });
      NCOL(i) = nu;
      NROW(i) = nl;
    }
  } else {
    for (i64 i = 1; i <= N; ++i) {
      NROW(i) = 0;
      NCOL(i) = 0;
    }
    for (i64 icol = 1; icol <= N; ++icol) {
      each_entry(icol, [&](i64, i64 irow, bool repeat) {
        if (irow == icol || repeat) return;
        if (irow < icol)
          ++NCOL(icol);
        else
          ++NROW(irow);
      });
    }
  }
  IL(1) = 1;
  JU(1) = 1;
  for (i64 icol = 1; icol <= N; ++icol) {
    assert(!shared || NROW(icol) == NCOL(icol));
    IL(icol + 1) = IL(icol) + NROW(icol);
    JU(icol + 1) = JU(icol) + NCOL(icol);
    NROW(icol) = IL(icol);  // next free slot of row icol of L
    NCOL(icol) = JU(icol);  // next free slot of column icol of U
  }
  assert(IL(N + 1) - 1 <= NL && JU(N + 1) - 1 <= NU);
  (void)NL;
  (void)NU;

  // Copy A into D, L (by rows, appended in column order) and U (by columns).
  if (threaded) {
#pragma omp parallel for num_threads(nt) schedule(static)
    for (i64 i = 1; i <= N; ++i) {
      // Column i: D and U.
      double d = A(JA(i));
      i64 next = NCOL(i);
      each_entry(i, [&](i64 j, i64 irow, bool repeat) {
        if (irow == i) {
          d += A(j);
        } else if (irow < i) {
          if (repeat) {
            U(next - 1) += A(j);
          } else {
            IU(next) = static_cast<SparseIndex>(irow);
            U(next) = A(j);
            ++next;
          }
        }
      });
      DINV(i) = d;
      NCOL(i) = static_cast<SparseIndex>(next);
      // Row i: L.
      i64 lnext = NROW(i);
      const RowSweep& w = PLAN->a;
      auto e = static_cast<std::size_t>(w.ptr[static_cast<std::size_t>(i - 1)]);
      lower_entries_of_row(w, i, [&](i64 k, bool repeat) {
        if (repeat) {
          L(lnext - 1) += A(k);
        } else {
          if (!shared) JL(lnext) = static_cast<SparseIndex>(w.idx[e]);
          L(lnext) = A(k);
          ++lnext;
        }
        ++e;
      });
      NROW(i) = static_cast<SparseIndex>(lnext);
    }
  } else {
    for (i64 icol = 1; icol <= N; ++icol) {
      DINV(icol) = A(JA(icol));
      each_entry(icol, [&](i64 j, i64 irow, bool repeat) {
        if (irow == icol) {
          DINV(icol) += A(j);
        } else if (irow < icol) {
          if (repeat) {
            U(NCOL(icol) - 1) += A(j);
          } else {
            IU(NCOL(icol)) = static_cast<SparseIndex>(irow);
            U(NCOL(icol)) = A(j);
            ++NCOL(icol);
          }
        } else {
          if (repeat) {
            L(NROW(irow) - 1) += A(j);
          } else {
            if (!shared) JL(NROW(irow)) = static_cast<SparseIndex>(icol);
            L(NROW(irow)) = A(j);
            ++NROW(irow);
          }
        }
      });
    }
  }

  // Rows of L come out in ascending column order; the columns of U are
  // ascending when the column form is. Straight insertion confirms both at
  // linear cost and orders a column form handed in unsorted. Rows from blocks
  // are ascending, with no index twice.
  auto order = [](Span1<SparseIndex> idx, Span1<double> val, i64 first, i64 last) {
    for (i64 i = first + 1; i <= last; ++i) {
      const i64 key = idx(i);
      const double v = val(i);
      i64 k = i - 1;
      for (; k >= first && idx(k) > key; --k) {
        idx(k + 1) = idx(k);
        val(k + 1) = val(k);
      }
      idx(k + 1) = key;
      val(k + 1) = v;
    }
  };
  // An index twice in one row of L or one column of U (a column form handed
  // in with repeats apart) is matched once per pair of lists walked together.
  bool twice = false;
  if (!BLOCKS) {
#pragma omp parallel for num_threads(nt) schedule(static) reduction(|| : twice) if (nt > 1)
    for (i64 k = 2; k <= N; ++k) {
      order(IU, U, JU(k), JU(k + 1) - 1);
      order(JL, L, IL(k), IL(k + 1) - 1);
      for (i64 j = JU(k) + 1; j <= JU(k + 1) - 1; ++j) twice = twice || IU(j) == IU(j - 1);
      for (i64 j = IL(k) + 1; j <= IL(k + 1) - 1; ++j) twice = twice || JL(j) == JL(j - 1);
    }
  }

  // Step i: row i of L, column i of U, then the diagonal entry, each entry
  // reduced by l(i,m)·d(m)·u(m,k) over the indices m its row of L and column of
  // U have in common, m ascending (DINV still holds d itself here). The
  // common indices are found through marks: the position of each column of
  // row i of L (of each row of column i of U) set in a table of N values while
  // the step runs. With an index twice in some row or column the lists are
  // walked side by side instead, which matches each pair once.
  auto eliminate = [&](double& v, i64 r1, i64 r2, i64 c1, i64 c2) {
    while (r1 <= r2 && c1 <= c2) {
      const i64 kr = JL(r1), kc = IU(c1);
      if (kr > kc) {
        ++c1;
      } else if (kr < kc) {
        ++r1;
      } else {
        v -= L(r1) * DINV(kc) * U(c1);
        ++r1;
        ++c1;
      }
    }
  };
  auto walked_step = [&](i64 i) {
    const i64 l1 = IL(i), l2 = IL(i + 1) - 1, u1 = JU(i), u2 = JU(i + 1) - 1;
    for (i64 indx = l1; indx <= l2; ++indx) {
      const i64 k = JL(indx);
      eliminate(L(indx), l1, indx - 1, JU(k), JU(k + 1) - 1);
      L(indx) /= DINV(k);
    }
    for (i64 indx = u1; indx <= u2; ++indx) {
      const i64 k = IU(indx);
      eliminate(U(indx), IL(k), IL(k + 1) - 1, u1, indx - 1);
      U(indx) /= DINV(k);
    }
    eliminate(DINV(i), l1, l2, u1, u2);
  };
  auto marked_step = [&](i64 i, std::vector<SparseIndex>& mark) {
    const i64 l1 = IL(i), l2 = IL(i + 1) - 1, u1 = JU(i), u2 = JU(i + 1) - 1;
    // Row i of L: the common indices are rows of column k of U marked in row i.
    for (i64 t = l1; t <= l2; ++t)
      mark[static_cast<std::size_t>(JL(t))] = static_cast<SparseIndex>(t);
    for (i64 indx = l1; indx <= l2; ++indx) {
      const i64 k = JL(indx);
      double v = L(indx);
      for (i64 c = JU(k); c <= JU(k + 1) - 1; ++c) {
        const i64 m = IU(c);
        const i64 r = mark[static_cast<std::size_t>(m)];
        if (r != 0 && r < indx) v -= L(r) * DINV(m) * U(c);
      }
      L(indx) = v / DINV(k);
    }
    for (i64 t = l1; t <= l2; ++t) mark[static_cast<std::size_t>(JL(t))] = 0;
    // Column i of U: the common indices are columns of row k of L marked in column i.
    for (i64 t = u1; t <= u2; ++t)
      mark[static_cast<std::size_t>(IU(t))] = static_cast<SparseIndex>(t);
    for (i64 indx = u1; indx <= u2; ++indx) {
      const i64 k = IU(indx);
      double v = U(indx);
      for (i64 r = IL(k); r <= IL(k + 1) - 1; ++r) {
        const i64 m = JL(r);
        const i64 c = mark[static_cast<std::size_t>(m)];
        if (c != 0 && c < indx) v -= L(r) * DINV(m) * U(c);
      }
      U(indx) = v / DINV(k);
    }
    // The diagonal entry: row i of L against the whole of column i of U.
    double v = DINV(i);
    for (i64 r = l1; r <= l2; ++r) {
      const i64 m = JL(r);
      const i64 c = mark[static_cast<std::size_t>(m)];
      if (c != 0) v -= L(r) * DINV(m) * U(c);
    }
    DINV(i) = v;
    for (i64 t = u1; t <= u2; ++t) mark[static_cast<std::size_t>(IU(t))] = 0;
  };
  auto step = [&](i64 i, std::vector<SparseIndex>& mark) {
    if (twice)
      walked_step(i);
    else
      marked_step(i, mark);
  };
  if (PLAN_FOR_STEPS) PLAN = PLAN_FOR_STEPS();
  if (PLAN && PLAN->active(N) && PLAN->sweeps && PLAN->NL == IL(N + 1) - 1 &&
      PLAN->NU == JU(N + 1) - 1) {
    std::vector<std::vector<SparseIndex>> marks(static_cast<std::size_t>(PLAN->nt));
    for_each_by_levels(PLAN->nt, PLAN->elim, PLAN->flags, N, [&](i64 i) {
      std::vector<SparseIndex>& mark = marks[static_cast<std::size_t>(thread_index())];
      if (mark.empty()) mark.assign(static_cast<std::size_t>(N) + 1, 0);
      step(i, mark);
    });
  } else {
    std::vector<SparseIndex> mark(static_cast<std::size_t>(N) + 1, 0);
    for (i64 i = 2; i <= N; ++i) step(i, mark);
  }

#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
  for (i64 i = 1; i <= N; ++i) DINV(i) = 1.0 / DINV(i);
}

IluSpace ilu_space(i64 N, i64 NL, i64 NU, i64 LOCIB, bool SYMMETRIC) {
  assert(!SYMMETRIC || NL == NU);
  IluSpace S{};
  S.IL = LOCIB;
  S.JL = S.IL + N + 1;
  if (SYMMETRIC) {
    S.JU = S.IL;
    S.IU = S.JL;
    S.NR = S.JL + NL;
  } else {
    S.IU = S.JL + NL;
    S.JU = S.IU + NU;
    S.NR = S.JU + N + 1;
  }
  S.NC = S.NR + N;
  S.IW = S.NC + N;
  S.L = 1;
  S.DIN = S.L + NL;
  S.U = S.DIN + N;
  S.W = S.U + NU;
  return S;
}

void record_ilu_space(const IluSpace& S, Span1<SparseIndex> IWORK) {
  IWORK(1) = static_cast<SparseIndex>(S.IL);
  IWORK(2) = static_cast<SparseIndex>(S.JL);
  IWORK(3) = static_cast<SparseIndex>(S.IU);
  IWORK(4) = static_cast<SparseIndex>(S.JU);
  IWORK(5) = static_cast<SparseIndex>(S.L);
  IWORK(6) = static_cast<SparseIndex>(S.DIN);
  IWORK(7) = static_cast<SparseIndex>(S.U);
  IWORK(8) = static_cast<SparseIndex>(S.NR);
}

void ilu_factorise(i64 N, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
                   Span1<const double> A, Span1<double> RWORK, Span1<SparseIndex> IWORK,
                   const KernelPlan* PLAN, const std::function<const KernelPlan*()>& PLAN_FOR_STEPS,
                   const BlockColumns* BLOCKS) {
  // The values of L end where D⁻¹ starts; U has as many when both factors
  // share their indices.
  const i64 NL = IWORK(6) - IWORK(5), nr = IWORK(8);
  const i64 NU = IWORK(3) == IWORK(2) ? NL : IWORK(4) - IWORK(3);
  DSILUS(N, NELT, IA, JA, A, 0, NL, IWORK.from(IWORK(1), N + 1), IWORK.from(IWORK(2), NL),
         RWORK.from(IWORK(5), NL), RWORK.from(IWORK(6), N), NU, IWORK.from(IWORK(3), NU),
         IWORK.from(IWORK(4), N + 1), RWORK.from(IWORK(7), NU), IWORK.from(nr, N),
         IWORK.from(nr + N, N), PLAN, PLAN_FOR_STEPS, BLOCKS);
}

void DSMV(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
          Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, const KernelPlan* PLAN) {
  assert(ISYM == 0);
  (void)ISYM;
  (void)NELT;
  if (PLAN && PLAN->active(N)) return plan_matvec(*PLAN, N, X, Y, A);
  const ColumnRows rows{IA, JA, PLAN ? PLAN->blocks : nullptr};
  for (i64 i = 1; i <= N; ++i) Y(i) = 0.0;
  for (i64 icol = 1; icol <= N; ++icol) {
    const double xj = X(icol);
    rows.each(icol, [&](i64 k, i64 irow) { Y(irow) += A(k) * xj; });
  }
}

void DSMTV(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
           Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, const KernelPlan* PLAN) {
  assert(ISYM == 0);
  (void)ISYM;
  (void)NELT;
  const int nt = PLAN && PLAN->active(N) ? PLAN->nt : 1;
  const ColumnRows rows{IA, JA, PLAN ? PLAN->blocks : nullptr};
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
  for (i64 icol = 1; icol <= N; ++icol) {
    double sum = 0.0;
    rows.each(icol, [&](i64 k, i64 irow) { sum += A(k) * X(irow); });
    Y(icol) = sum;
  }
}

IluFactors ilu_factors(i64 N, Span1<const double> RWORK, Span1<const SparseIndex> IWORK) {
  IluFactors f;
  f.IL = IWORK.from(IWORK(1), N + 1);
  const i64 nl = f.IL(N + 1) - 1;
  f.JL = IWORK.from(IWORK(2), nl);
  f.JU = IWORK.from(IWORK(4), N + 1);
  const i64 nu = f.JU(N + 1) - 1;
  f.IU = IWORK.from(IWORK(3), nu);
  if (RWORK.size() > 0) {
    f.L = RWORK.from(IWORK(5), nl);
    f.DINV = RWORK.from(IWORK(6), N);
    f.U = RWORK.from(IWORK(7), nu);
  }
  return f;
}

namespace {

// y := (I+T)^-1 y for a unit lower triangle T held by rows: row i has the
// entries val(ptr(i)..ptr(i+1)-1) in the columns idx(...).
void solve_by_rows(i64 N, Span1<double> Y, Span1<const SparseIndex> ptr,
                   Span1<const SparseIndex> idx, Span1<const double> val) {
  for (i64 irow = 2; irow <= N; ++irow) {
    double yi = Y(irow);
    for (i64 j = ptr(irow); j <= ptr(irow + 1) - 1; ++j) yi -= val(j) * Y(idx(j));
    Y(irow) = yi;
  }
}

// y := (I+T)^-1 y for a unit upper triangle T held by columns: column i has
// the entries val(ptr(i)..ptr(i+1)-1) in the rows idx(...).
void solve_by_columns(i64 N, Span1<double> Y, Span1<const SparseIndex> ptr,
                      Span1<const SparseIndex> idx, Span1<const double> val) {
  for (i64 icol = N; icol >= 2; --icol) {
    const double yc = Y(icol);
    for (i64 j = ptr(icol); j <= ptr(icol + 1) - 1; ++j) Y(idx(j)) -= val(j) * yc;
  }
}

}  // namespace

void DSLUI(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
           Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, Span1<const double> RWORK,
           Span1<const SparseIndex> IWORK, const KernelPlan* PLAN) {
  (void)NELT;
  (void)IA;
  (void)JA;
  (void)A;
  (void)ISYM;
  if (PLAN && PLAN->active(N) && PLAN->sweeps) return plan_lu_solve(*PLAN, N, X, Y, RWORK, IWORK);
  const IluFactors f = ilu_factors(N, RWORK, IWORK);
  for (i64 i = 1; i <= N; ++i) Y(i) = X(i);
  solve_by_rows(N, Y, f.IL, f.JL, f.L);            // (I+L)·y = x, L by rows
  for (i64 i = 1; i <= N; ++i) Y(i) *= f.DINV(i);  // D·y = y
  solve_by_columns(N, Y, f.JU, f.IU, f.U);         // (I+U)·y = y, U by columns
}

void DSLUTI(i64 N, Span1<const double> X, Span1<double> Y, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, Span1<const double> RWORK,
            Span1<const SparseIndex> IWORK, const KernelPlan* PLAN) {
  (void)NELT;
  (void)IA;
  (void)JA;
  (void)A;
  (void)ISYM;
  if (PLAN && PLAN->active(N) && PLAN->sweeps && PLAN->transposes)
    return plan_lu_transpose_solve(*PLAN, N, X, Y, RWORK, IWORK);
  const IluFactors f = ilu_factors(N, RWORK, IWORK);
  for (i64 i = 1; i <= N; ++i) Y(i) = X(i);
  // The columns of U are the rows of Uᵀ, the rows of L the columns of Lᵀ.
  solve_by_rows(N, Y, f.JU, f.IU, f.U);            // (I+U)ᵀ·y = x
  for (i64 i = 1; i <= N; ++i) Y(i) *= f.DINV(i);  // D·y = y
  solve_by_columns(N, Y, f.IL, f.JL, f.L);         // (I+L)ᵀ·y = y
}

void DCHKW(std::string_view NAME, i64 LOCIW, i64 LENIW, i64 LOCW, i64 LENW, i64& IERR, i64& ITER,
           double& ERR) {
  (void)NAME;
  IERR = 0;
  if (LOCIW > LENIW) {
    IERR = 1;
    ITER = 0;
    ERR = kWorkSpaceErr;
  }
  if (LOCW > LENW) {
    IERR = 1;
    ITER = 0;
    ERR = kWorkSpaceErr;
  }
}

}  // namespace vk
