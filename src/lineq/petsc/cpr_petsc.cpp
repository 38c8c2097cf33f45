// Library part of the constrained-pressure-residual solver (MATSLV 7), built as a shared module
// of its own on the PETSc library: its Krylov solvers, its incomplete factorisations and its
// algebraic multigrid (hypre's BoomerAMG, or PETSc's own smoothed aggregation). The simulator
// loads it the first time a run asks for MATSLV 7 and calls it through the table at the end.
#include <petscksp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lineq/cpr_module.hpp"
#include "lineq/slap_storage.hpp"

namespace vk {

namespace {

// Inverts the bs x bs block a (row-major) into inv by Gauss-Jordan elimination with partial
// pivoting. Returns false, leaving inv undefined, when the block is singular or not finite.
bool invert_block(const double* a, double* inv, i64 bs) {
  constexpr i64 kMaxBlock = 8;  // NEQ is at most 4
  if (bs > kMaxBlock) return false;
  double m[kMaxBlock * kMaxBlock];
  std::copy(a, a + bs * bs, m);
  for (i64 i = 0; i < bs * bs; ++i) inv[i] = 0.0;
  for (i64 i = 0; i < bs; ++i) inv[i * bs + i] = 1.0;
  for (i64 c = 0; c < bs; ++c) {
    i64 p = c;
    for (i64 r = c + 1; r < bs; ++r)
      if (std::fabs(m[r * bs + c]) > std::fabs(m[p * bs + c])) p = r;
    const double piv = m[p * bs + c];
    if (piv == 0.0 || !std::isfinite(piv)) return false;
    if (p != c)
      for (i64 j = 0; j < bs; ++j) {
        std::swap(m[p * bs + j], m[c * bs + j]);
        std::swap(inv[p * bs + j], inv[c * bs + j]);
      }
    for (i64 j = 0; j < bs; ++j) {
      m[c * bs + j] /= piv;
      inv[c * bs + j] /= piv;
    }
    for (i64 r = 0; r < bs; ++r) {
      if (r == c) continue;
      const double f = m[r * bs + c];
      if (f == 0.0) continue;
      for (i64 j = 0; j < bs; ++j) {
        m[r * bs + j] -= f * m[c * bs + j];
        inv[r * bs + j] -= f * inv[c * bs + j];
      }
    }
  }
  for (i64 i = 0; i < bs * bs; ++i)
    if (!std::isfinite(inv[i])) return false;
  return true;
}

}  // namespace

// Library objects and the block form of the system, kept while the pattern stays the same.
struct CprWork {
  PetscOptions opts = nullptr;  // the solver's own options: nothing from outside reaches it
  KSP ksp = nullptr;
  PC amg = nullptr;  // multigrid of the pressure stage
  Mat A = nullptr;   // scaled system
  Mat P = nullptr;   // pressure system
  Vec b = nullptr, x = nullptr, r = nullptr, rp = nullptr, xp = nullptr;
  CprOptions opt;

  // Coordinate positions of the last system, to recognise an unchanged pattern.
  i64 n = 0, neq = 0, nz = 0;
  std::vector<i64> irn, icn;
  // Block rows: columns of the stored blocks (sorted, the diagonal block always present), the
  // block of every coordinate entry, the diagonal block of every row.
  std::vector<PetscInt> bptr, bcol, diag;
  std::vector<i64> slot;  // position in the block values of every coordinate entry
  // The elimination of the block pattern creates no fill (a chain of elements, as in 1-D): block
  // ILU(0) is then the exact factorisation and the pressure stage is left out.
  bool exact = false;
  std::vector<double> val, dinv, dblk, csum, w, pval, buf;
  std::vector<PetscInt> cols;
  double bnorm = 0.0;  // norm of the scaled right-hand side of the system set up

  void destroy_objects() {
    PetscBool fin = PETSC_FALSE;
    PetscFinalized(&fin);
    if (!fin) {
      KSPDestroy(&ksp);
      PCDestroy(&amg);
      MatDestroy(&A);
      MatDestroy(&P);
      for (Vec* v : {&b, &x, &r, &rp, &xp}) VecDestroy(v);
      PetscOptionsDestroy(&opts);
    }
    ksp = nullptr;
    amg = nullptr;
    A = P = nullptr;
    b = x = r = rp = xp = nullptr;
    opts = nullptr;
  }
  ~CprWork() { destroy_objects(); }
};

namespace {

void finish_library() {
  PetscBool init = PETSC_FALSE, fin = PETSC_FALSE;
  PetscInitialized(&init);
  PetscFinalized(&fin);
  if (init && !fin) PetscFinalize();
}

// Stage one: the pressure residual of every element (weighted sum of its scaled residuals), one
// multigrid cycle on the pressure system, the result as the pressure part of the correction.
PetscErrorCode pressure_stage(PC pc, Vec r, Vec y) {
  PetscFunctionBeginUser;
  CprWork* w = nullptr;
  PetscCall(PCShellGetContext(pc, &w));
  const PetscInt bs = static_cast<PetscInt>(w->neq);
  const PetscInt nb = static_cast<PetscInt>(w->n / w->neq);
  const PetscScalar* ra = nullptr;
  PetscScalar* pa = nullptr;
  PetscCall(VecGetArrayRead(r, &ra));
  PetscCall(VecGetArray(w->rp, &pa));
  for (PetscInt i = 0; i < nb; ++i) {
    double s = 0.0;
    for (PetscInt m = 0; m < bs; ++m) s += w->w[i * bs + m] * ra[i * bs + m];
    pa[i] = s;
  }
  PetscCall(VecRestoreArray(w->rp, &pa));
  PetscCall(VecRestoreArrayRead(r, &ra));
  PetscCall(PCApply(w->amg, w->rp, w->xp));
  PetscCall(VecSet(y, 0.0));
  PetscScalar* ya = nullptr;
  const PetscScalar* xa = nullptr;
  PetscCall(VecGetArray(y, &ya));
  PetscCall(VecGetArrayRead(w->xp, &xa));
  for (PetscInt i = 0; i < nb; ++i) ya[i * bs] = xa[i];
  PetscCall(VecRestoreArrayRead(w->xp, &xa));
  PetscCall(VecRestoreArray(y, &ya));
  PetscFunctionReturn(0);
}

// Whether the elimination in natural order of the pattern (sorted rows) creates no entry outside
// it: for every pivot k, each row i > k coupled to k must hold every column j > k of row k.
bool no_fill(const std::vector<PetscInt>& ptr, const std::vector<PetscInt>& col) {
  const std::size_t nb = ptr.size() - 1;
  std::vector<std::vector<PetscInt>> below(nb);  // rows i > k holding column k
  for (std::size_t i = 0; i < nb; ++i)
    for (PetscInt q = ptr[i]; q < ptr[i + 1] && static_cast<std::size_t>(col[q]) < i; ++q)
      below[static_cast<std::size_t>(col[q])].push_back(static_cast<PetscInt>(i));
  for (std::size_t k = 0; k < nb; ++k)
    for (PetscInt i : below[k]) {
      const PetscInt *b = &col[ptr[i]], *e = &col[ptr[i + 1]];
      for (PetscInt q = ptr[k]; q < ptr[k + 1]; ++q)
        if (static_cast<std::size_t>(col[q]) > k && !std::binary_search(b, e, col[q])) return false;
    }
  return true;
}

// Block rows of the coordinate form: pattern, diagonal blocks and the block of every entry.
void build_pattern(CprWork& w, i64 nz, Span1<const SparseIndex> ia, Span1<const SparseIndex> ja) {
  const i64 bs = w.neq, nb = w.n / bs;
  std::vector<i64> start(static_cast<std::size_t>(nb + 1), 0), order(static_cast<std::size_t>(nz));
  for (i64 k = 1; k <= nz; ++k) ++start[static_cast<std::size_t>((ia(k) - 1) / bs + 1)];
  for (i64 i = 0; i < nb; ++i) start[i + 1] += start[i];
  {
    std::vector<i64> next(start.begin(), start.end() - 1);
    for (i64 k = 1; k <= nz; ++k) order[next[(ia(k) - 1) / bs]++] = k;
  }
  w.bptr.assign(static_cast<std::size_t>(nb + 1), 0);
  w.bcol.clear();
  w.diag.assign(static_cast<std::size_t>(nb), 0);
  w.slot.assign(static_cast<std::size_t>(nz + 1), 0);
  std::vector<i64> mark(static_cast<std::size_t>(nb), -1);
  std::vector<PetscInt> pos(static_cast<std::size_t>(nb), 0), row;
  for (i64 i = 0; i < nb; ++i) {
    row.clear();
    row.push_back(static_cast<PetscInt>(i));
    mark[i] = i;
    for (i64 q = start[i]; q < start[i + 1]; ++q) {
      const i64 bj = (ja(order[q]) - 1) / bs;
      if (mark[bj] != i) {
        mark[bj] = i;
        row.push_back(static_cast<PetscInt>(bj));
      }
    }
    std::sort(row.begin(), row.end());
    for (std::size_t c = 0; c < row.size(); ++c) pos[row[c]] = w.bptr[i] + static_cast<PetscInt>(c);
    w.bcol.insert(w.bcol.end(), row.begin(), row.end());
    w.bptr[i + 1] = w.bptr[i] + static_cast<PetscInt>(row.size());
    w.diag[i] = pos[i];
    for (i64 q = start[i]; q < start[i + 1]; ++q) {
      const i64 k = order[q];
      w.slot[k] = pos[(ja(k) - 1) / bs] * bs * bs + ((ia(k) - 1) % bs) * bs + (ja(k) - 1) % bs;
    }
  }
  w.exact = no_fill(w.bptr, w.bcol);
}

// Creates the matrices and vectors for the current pattern, and the Krylov solver with its
// two-stage preconditioner when there is none yet.
PetscErrorCode create_objects(CprWork& w) {
  PetscFunctionBeginUser;
  const PetscInt bs = static_cast<PetscInt>(w.neq);
  const PetscInt nb = static_cast<PetscInt>(w.n / w.neq), n = static_cast<PetscInt>(w.n);
  std::vector<PetscInt> nnz(static_cast<std::size_t>(nb));
  for (PetscInt i = 0; i < nb; ++i) nnz[i] = w.bptr[i + 1] - w.bptr[i];
  PetscCall(MatDestroy(&w.A));
  PetscCall(MatDestroy(&w.P));
  if (bs > 1 && w.opt.smoother == CprSmoother::kBlockIlu) {
    PetscCall(MatCreateSeqBAIJ(PETSC_COMM_SELF, bs, n, n, 0, nnz.data(), &w.A));
  } else {
    std::vector<PetscInt> rnnz(static_cast<std::size_t>(n));
    for (PetscInt i = 0; i < n; ++i) rnnz[i] = nnz[i / bs] * bs;
    PetscCall(MatCreateSeqAIJ(PETSC_COMM_SELF, n, n, 0, rnnz.data(), &w.A));
  }
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(w.A), w.opts));
  PetscCall(MatSetOption(w.A, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE));
  if (!w.exact) {
    PetscCall(MatCreateSeqAIJ(PETSC_COMM_SELF, nb, nb, 0, nnz.data(), &w.P));
    PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(w.P), w.opts));
    PetscCall(MatSetOption(w.P, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_TRUE));
  }
  for (Vec* v : {&w.b, &w.x, &w.r, &w.rp, &w.xp}) PetscCall(VecDestroy(v));
  PetscCall(VecCreateSeq(PETSC_COMM_SELF, n, &w.b));
  PetscCall(VecDuplicate(w.b, &w.x));
  PetscCall(VecDuplicate(w.b, &w.r));
  PetscCall(VecCreateSeq(PETSC_COMM_SELF, nb, &w.rp));
  PetscCall(VecDuplicate(w.rp, &w.xp));

  if (w.ksp) PetscFunctionReturn(0);
  PetscCall(KSPCreate(PETSC_COMM_SELF, &w.ksp));
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(w.ksp), w.opts));
  if (w.opt.krylov == CprKrylov::kBicgstab) {
    PetscCall(KSPSetType(w.ksp, KSPBCGS));
  } else {
    PetscCall(KSPSetType(w.ksp, KSPGMRES));
    PetscCall(KSPGMRESSetRestart(w.ksp, static_cast<PetscInt>(w.opt.restart)));
  }
  // Right preconditioning: the iteration measures the residual of the scaled system itself.
  PetscCall(KSPSetPCSide(w.ksp, PC_RIGHT));
  PetscCall(KSPSetNormType(w.ksp, KSP_NORM_UNPRECONDITIONED));
  PetscCall(KSPSetInitialGuessNonzero(w.ksp, PETSC_FALSE));
  PC pc = nullptr;
  PetscCall(KSPGetPC(w.ksp, &pc));
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(pc), w.opts));
  if (w.exact) {
    PetscCall(PCSetType(pc, PCILU));
    PetscCall(PCFactorSetLevels(pc, 0));
    PetscFunctionReturn(0);
  }
  PetscCall(PCSetType(pc, PCCOMPOSITE));
  PetscCall(PCCompositeSetType(pc, PC_COMPOSITE_MULTIPLICATIVE));
  PetscCall(PCCompositeAddPCType(pc, PCSHELL));
  PetscCall(PCCompositeAddPCType(pc, PCILU));
  PC first = nullptr, second = nullptr;
  PetscCall(PCCompositeGetPC(pc, 0, &first));
  PetscCall(PCCompositeGetPC(pc, 1, &second));
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(first), w.opts));
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(second), w.opts));
  PetscCall(PCShellSetContext(first, &w));
  PetscCall(PCShellSetApply(first, pressure_stage));
  PetscCall(PCShellSetName(first, "pressure stage"));
  PetscCall(PCFactorSetLevels(second, 0));

  PetscCall(PCCreate(PETSC_COMM_SELF, &w.amg));
  PetscCall(PetscObjectSetOptions(reinterpret_cast<PetscObject>(w.amg), w.opts));
#ifdef PETSC_HAVE_HYPRE
  if (w.opt.amg == CprAmg::kBoomerAmg) {
    PetscCall(PCSetType(w.amg, PCHYPRE));
    PetscCall(PCHYPRESetType(w.amg, "boomeramg"));
  } else {
    PetscCall(PCSetType(w.amg, PCGAMG));
  }
#else
  PetscCall(PCSetType(w.amg, PCGAMG));
#endif
  PetscCall(PetscObjectSetOptionsPrefix(reinterpret_cast<PetscObject>(w.amg), "cpr_"));
  PetscCall(PCSetFromOptions(w.amg));
  PetscFunctionReturn(0);
}

// Values of the scaled system, its right-hand side and the pressure system; set-up of the
// preconditioner (all of it here, so that the set-up is timed apart from the iterations).
PetscErrorCode fill_and_set_up(CprWork& w, i64 nz, Span1<const double> a, Span1<const double> rhs,
                               bool new_objects, double& bnorm) {
  PetscFunctionBeginUser;
  const i64 bs = w.neq, bs2 = bs * bs, nb = w.n / bs;
  const std::size_t nblk = w.bcol.size();
  w.val.assign(nblk * static_cast<std::size_t>(bs2), 0.0);
  for (i64 k = 1; k <= nz; ++k) w.val[static_cast<std::size_t>(w.slot[k])] += a(k);

  // Inverse diagonal blocks; a singular block leaves its element unscaled.
  w.dinv.assign(static_cast<std::size_t>(nb * bs2), 0.0);
  w.dblk.assign(static_cast<std::size_t>(nb * bs2), 0.0);
  for (i64 i = 0; i < nb; ++i) {
    const double* d = &w.val[static_cast<std::size_t>(w.diag[i] * bs2)];
    std::copy(d, d + bs2, &w.dblk[static_cast<std::size_t>(i * bs2)]);
    double* inv = &w.dinv[static_cast<std::size_t>(i * bs2)];
    if (!invert_block(d, inv, bs)) {
      std::fill(inv, inv + bs2, 0.0);
      for (i64 m = 0; m < bs; ++m) inv[m * bs + m] = 1.0;
    }
  }

  // Pressure weights of the scaled system. Quasi-IMPES: the first scaled equation. True-IMPES:
  // w solves Cᵀw = e₁ with C the element's accumulation block, here the sum of its block column
  // (the flux derivatives of a connection cancel in that sum), carried over to the scaled
  // equations as Dᵀw and normalised to a unit pressure diagonal.
  w.w.assign(static_cast<std::size_t>(nb * bs), 0.0);
  for (i64 i = 0; i < nb; ++i) w.w[static_cast<std::size_t>(i * bs)] = 1.0;
  if (w.opt.weights == CprWeights::kTrueImpes && bs > 1 && !w.exact) {
    w.csum.assign(static_cast<std::size_t>(nb * bs2), 0.0);
    for (i64 i = 0; i < nb; ++i)
      for (PetscInt q = w.bptr[i]; q < w.bptr[i + 1]; ++q)
        for (i64 e = 0; e < bs2; ++e)
          w.csum[static_cast<std::size_t>(w.bcol[q] * bs2 + e)] +=
              w.val[static_cast<std::size_t>(q * bs2 + e)];
    std::vector<double> ct(static_cast<std::size_t>(bs2)), cinv(static_cast<std::size_t>(bs2)),
        wh(static_cast<std::size_t>(bs));
    for (i64 i = 0; i < nb; ++i) {
      const double* c = &w.csum[static_cast<std::size_t>(i * bs2)];
      for (i64 r = 0; r < bs; ++r)
        for (i64 s = 0; s < bs; ++s) ct[r * bs + s] = c[s * bs + r];
      if (!invert_block(ct.data(), cinv.data(), bs)) continue;
      const double* d = &w.dblk[static_cast<std::size_t>(i * bs2)];
      std::fill(wh.begin(), wh.end(), 0.0);
      for (i64 m = 0; m < bs; ++m)  // D^T (C^-T e1)
        for (i64 l = 0; l < bs; ++l) wh[m] += d[l * bs + m] * cinv[l * bs];
      if (wh[0] == 0.0 || !std::isfinite(wh[0])) continue;
      bool finite = true;
      for (i64 m = 0; m < bs; ++m) finite = finite && std::isfinite(wh[m] / wh[0]);
      if (!finite) continue;
      for (i64 m = 0; m < bs; ++m) w.w[static_cast<std::size_t>(i * bs + m)] = wh[m] / wh[0];
    }
  }

  // Scaled blocks D⁻¹A, scaled right-hand side, pressure entries Σ_m w_m (D⁻¹A)(m,1).
  std::vector<double> tmp(static_cast<std::size_t>(bs2));
  w.pval.assign(nblk, 0.0);
  for (i64 i = 0; i < nb; ++i) {
    const double* inv = &w.dinv[static_cast<std::size_t>(i * bs2)];
    const double* wi = &w.w[static_cast<std::size_t>(i * bs)];
    for (PetscInt q = w.bptr[i]; q < w.bptr[i + 1]; ++q) {
      double* blk = &w.val[static_cast<std::size_t>(q * bs2)];
      for (i64 r = 0; r < bs; ++r)
        for (i64 c = 0; c < bs; ++c) {
          double s = 0.0;
          for (i64 l = 0; l < bs; ++l) s += inv[r * bs + l] * blk[l * bs + c];
          tmp[r * bs + c] = s;
        }
      std::copy(tmp.begin(), tmp.end(), blk);
      if (w.exact) continue;
      double p = 0.0;
      for (i64 m = 0; m < bs; ++m) p += wi[m] * blk[m * bs];
      w.pval[q] = p;
    }
  }
  PetscScalar* ba = nullptr;
  PetscCall(VecGetArray(w.b, &ba));
  double bb = 0.0;
  for (i64 i = 0; i < nb; ++i) {
    const double* inv = &w.dinv[static_cast<std::size_t>(i * bs2)];
    for (i64 r = 0; r < bs; ++r) {
      double s = 0.0;
      for (i64 l = 0; l < bs; ++l) s += inv[r * bs + l] * rhs(i * bs + l + 1);
      ba[i * bs + r] = s;
      bb += s * s;
    }
  }
  PetscCall(VecRestoreArray(w.b, &ba));
  bnorm = std::sqrt(bb);

  // Both matrices row by row: the block row as bs rows of ncols*bs values.
  PetscBool blocked = PETSC_FALSE;
  PetscCall(PetscObjectTypeCompare(reinterpret_cast<PetscObject>(w.A), MATSEQBAIJ, &blocked));
  std::vector<PetscInt> rows(static_cast<std::size_t>(bs));
  for (i64 i = 0; i < nb; ++i) {
    const PetscInt q0 = w.bptr[i], nc = w.bptr[i + 1] - q0;
    w.buf.resize(static_cast<std::size_t>(nc * bs2));
    for (PetscInt c = 0; c < nc; ++c)
      for (i64 r = 0; r < bs; ++r)
        for (i64 cc = 0; cc < bs; ++cc)
          w.buf[static_cast<std::size_t>(r * nc * bs + c * bs + cc)] =
              w.val[static_cast<std::size_t>((q0 + c) * bs2 + r * bs + cc)];
    const PetscInt bi = static_cast<PetscInt>(i);
    if (blocked) {
      PetscCall(MatSetValuesBlocked(w.A, 1, &bi, nc, &w.bcol[q0], w.buf.data(), INSERT_VALUES));
    } else {
      w.cols.resize(static_cast<std::size_t>(nc * bs));
      for (PetscInt c = 0; c < nc; ++c)
        for (i64 cc = 0; cc < bs; ++cc) w.cols[c * bs + cc] = w.bcol[q0 + c] * bs + cc;
      for (i64 r = 0; r < bs; ++r) rows[r] = static_cast<PetscInt>(i * bs + r);
      PetscCall(MatSetValues(w.A, static_cast<PetscInt>(bs), rows.data(), nc * bs, w.cols.data(),
                             w.buf.data(), INSERT_VALUES));
    }
    if (w.P) PetscCall(MatSetValues(w.P, 1, &bi, nc, &w.bcol[q0], &w.pval[q0], INSERT_VALUES));
  }
  PetscCall(MatAssemblyBegin(w.A, MAT_FINAL_ASSEMBLY));
  PetscCall(MatAssemblyEnd(w.A, MAT_FINAL_ASSEMBLY));
  if (w.P) {
    PetscCall(MatAssemblyBegin(w.P, MAT_FINAL_ASSEMBLY));
    PetscCall(MatAssemblyEnd(w.P, MAT_FINAL_ASSEMBLY));
  }

  if (new_objects) {
    PetscCall(KSPSetOperators(w.ksp, w.A, w.A));
    if (w.amg) PetscCall(PCSetOperators(w.amg, w.P, w.P));
  }
  // The composite preconditioner hands its operators to its parts in its own set-up and sets
  // those parts up lazily; set them all up now.
  PetscCall(KSPSetUp(w.ksp));
  if (w.amg) {
    PC pc = nullptr, second = nullptr;
    PetscCall(KSPGetPC(w.ksp, &pc));
    PetscCall(PCCompositeGetPC(pc, 1, &second));
    PetscCall(PCSetUp(second));
    PetscCall(PCSetUp(w.amg));
  }
  PetscFunctionReturn(0);
}

// Whether the coordinate positions are those of the last system.
bool same_pattern(const CprWork& w, i64 n, i64 neq, i64 nz, Span1<const SparseIndex> ia,
                  Span1<const SparseIndex> ja) {
  if (w.ksp == nullptr || w.n != n || w.neq != neq || w.nz != nz) return false;
  return std::equal(ia.data(), ia.data() + nz, w.irn.begin()) &&
         std::equal(ja.data(), ja.data() + nz, w.icn.begin());
}

// A new pattern (or size, or other choices) gets new solver objects: the Krylov solver and the
// preconditioner parts keep work vectors and factor structures of the old one.
PetscErrorCode set_up(CprWork* work, const CprOptions& opt, const CprSystem& sys) {
  PetscFunctionBeginUser;
  CprWork& w = *work;
  const i64 n = sys.n, neq = sys.neq, nz = sys.nz;
  const Span1<const SparseIndex> ia(sys.ia, nz), ja(sys.ja, nz);
  if (w.opts == nullptr) PetscCall(PetscOptionsCreate(&w.opts));
  const bool reuse = same_pattern(w, n, neq, nz, ia, ja) && w.opt.krylov == opt.krylov &&
                     w.opt.weights == opt.weights && w.opt.amg == opt.amg &&
                     w.opt.smoother == opt.smoother && w.opt.restart == opt.restart;
  if (!reuse) {
    PetscCall(KSPDestroy(&w.ksp));
    PetscCall(PCDestroy(&w.amg));
    w.opt = opt;
    w.n = n;
    w.neq = neq;
    w.nz = nz;
    w.irn.assign(ia.data(), ia.data() + nz);
    w.icn.assign(ja.data(), ja.data() + nz);
    build_pattern(w, nz, ia, ja);
    PetscCall(create_objects(w));
  }
  PetscCall(fill_and_set_up(w, nz, Span1<const double>(sys.a, nz), Span1<const double>(sys.b, n),
                            !reuse, w.bnorm));
  PetscFunctionReturn(0);
}

PetscErrorCode iterate(CprWork* work, double tol, i64 itmax, double* xs, i64& iter, double& err,
                       i64& ierr) {
  PetscFunctionBeginUser;
  CprWork& w = *work;
  const i64 n = w.n;
  const Span1<double> x(xs, n);
  PetscCall(KSPSetTolerances(w.ksp, tol, 0.0, PETSC_DEFAULT, static_cast<PetscInt>(itmax)));
  iter = 0;
  if (w.bnorm == 0.0) {
    for (i64 i = 1; i <= n; ++i) x(i) = 0.0;
    err = 0.0;
  } else {
    PetscCall(KSPSolve(w.ksp, w.b, w.x));
    PetscInt its = 0;
    KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
    PetscCall(KSPGetIterationNumber(w.ksp, &its));
    PetscCall(KSPGetConvergedReason(w.ksp, &reason));
    iter = its;
    // The error reported is the true residual of the scaled system.
    PetscCall(MatMult(w.A, w.x, w.r));
    PetscCall(VecAYPX(w.r, -1.0, w.b));
    PetscReal rn = 0.0;
    PetscCall(VecNorm(w.r, NORM_2, &rn));
    err = rn / w.bnorm;
    const PetscScalar* xa = nullptr;
    PetscCall(VecGetArrayRead(w.x, &xa));
    for (i64 i = 1; i <= n; ++i) x(i) = xa[i - 1];
    PetscCall(VecRestoreArrayRead(w.x, &xa));
    if (reason == KSP_DIVERGED_ITS) {
      ierr = 2;
    } else if (reason == KSP_DIVERGED_BREAKDOWN || reason == KSP_DIVERGED_BREAKDOWN_BICG) {
      ierr = 5;
    } else if (reason < 0 || !std::isfinite(err)) {
      ierr = 6;
    }
  }
  PetscFunctionReturn(0);
}

// Starts the library for this process, once, with its signal handlers and its option sources
// (environment, resource files) out of the way.
// The directory made for the session files of the message-passing library (see start), removed
// at exit once the library, closed before, has removed its files from it.
constexpr const char* kSessionBase = "OMPI_MCA_orte_tmpdir_base";
constexpr const char* kSessionPrefix = "/veskar-mpi-";
void remove_session_dir() {
  const char* d = std::getenv(kSessionBase);
  if (d && std::strstr(d, kSessionPrefix)) rmdir(d);
}

const char* start() {
  PetscBool init = PETSC_FALSE, fin = PETSC_FALSE;
  PetscInitialized(&init);
  PetscFinalized(&fin);
  if (init) return nullptr;
  if (fin) return "THE PETSC LIBRARY WAS ALREADY CLOSED IN THIS PROCESS; MATSLV = 7 NOT AVAILABLE";
  // The deck is the only configuration: option sources of the library (environment, resource
  // files) are kept out, and so are its signal handlers. A process started alone needs no
  // helper process of the message-passing library.
  std::optional<std::string> saved[2];
  const char* vars[2] = {"PETSC_OPTIONS", "PETSC_OPTIONS_YAML"};
  for (int k = 0; k < 2; ++k)
    if (const char* v = std::getenv(vars[k])) {
      saved[k] = v;
      unsetenv(vars[k]);
    }
  if (!std::getenv("OMPI_COMM_WORLD_SIZE") && !std::getenv("PMIX_RANK")) {
    // Not started by a launcher: one process, which needs no helper daemon and no network
    // transport of the message-passing library, and keeps the handlers of fatal signals it has
    // (values given in the environment stand).
    setenv("OMPI_MCA_opal_signal", "", 0);
    setenv("OMPI_MCA_ess_singleton_isolated", "1", 0);
    setenv("OMPI_MCA_pml", "ob1", 0);
    setenv("OMPI_MCA_btl", "self", 0);
    setenv("OMPI_MCA_osc", "^ucx", 0);
    // Its session files go to a directory of this process's own: processes started alone side
    // by side would otherwise share one under the temporary directory, which one of them can
    // remove at its end while another is setting up its files there.
    if (!std::getenv(kSessionBase)) {
      const char* tmp = std::getenv("TMPDIR");
      std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + kSessionPrefix + "XXXXXX";
      if (mkdtemp(name.data())) {
        setenv(kSessionBase, name.c_str(), 1);
        std::atexit(remove_session_dir);
      }
    }
  }
  static char a0[] = "veskar", a1[] = "-skip_petscrc", a2[] = "-no_signal_handler";
  static char* args[] = {a0, a1, a2, nullptr};
  int argc = 3;
  char** argv = args;
  const PetscErrorCode rc = PetscInitialize(&argc, &argv, nullptr, nullptr);
  for (int k = 0; k < 2; ++k)
    if (saved[k]) setenv(vars[k], saved[k]->c_str(), 1);
  if (rc != 0) return "THE PETSC LIBRARY COULD NOT BE STARTED; MATSLV = 7 NOT AVAILABLE";
  // Errors come back as codes, and the solver reports them; nothing is printed by the library.
  PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
  std::atexit(finish_library);
  return nullptr;
}

CprWork* create() { return new CprWork; }

void destroy(CprWork* w) { delete w; }

const char* error_text(int code) {
  const char* text = nullptr;
  PetscErrorMessage(static_cast<PetscErrorCode>(code), &text, nullptr);
  return text;
}

const CprModule kTable{
    .version = kCprModuleVersion,
    .index_bytes = static_cast<std::int32_t>(sizeof(SparseIndex)),
    .start = start,
    .create = create,
    .destroy = destroy,
    .set_up = [](CprWork* w, const CprOptions& opt, const CprSystem& sys) -> int {
      return set_up(w, opt, sys);
    },
    .iterate = [](CprWork* w, double tol, i64 itmax, double* x, i64& iter, double& err,
                  i64& ierr) -> int { return iterate(w, tol, itmax, x, iter, err, ierr); },
    .error_text = error_text,
};

}  // namespace

}  // namespace vk

__attribute__((visibility("default"))) const vk::CprModule* veskar_cpr_module() {
  return &vk::kTable;
}
