// Banded direct solver: coordinate form to band storage, LU factorisation with partial pivoting
// and one forward/back substitution, both by the reference band routines of the linear-algebra
// library.
#include "lineq/luband.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"

extern "C" {
// General band matrix: LU factorisation with partial pivoting (row interchanges).
void dgbtrf_(const int* m, const int* n, const int* kl, const int* ku, double* ab, const int* ldab,
             int* ipiv, int* info);
// Solution with the factors of dgbtrf_; the trailing argument is the length of TRANS.
void dgbtrs_(const char* trans, const int* n, const int* kl, const int* ku, const int* nrhs,
             const double* ab, const int* ldab, const int* ipiv, double* b, const int* ldb,
             int* info, std::size_t trans_len);
}

namespace vk {

namespace {

const UnitInfo kLUBAND{"LUBAND", "1.0", "12 JANUARY   1997",
                       "DIRECT BANDED MATRIX SOLVER USING LU DECOMPOSITION"};

[[noreturn]] void internal(const std::string& what) {
  throw Stop{kExitInternal, "LUBAND: " + what};
}

// The value as the library's integer, or an internal stop when it does not fit.
int lapack_int(std::int64_t v, const char* name) {
  if (v < 0 || v > INT_MAX)
    internal(std::string(name) + " = " + std::to_string(v) +
             " DOES NOT FIT THE INTEGERS OF THE BAND SOLVER");
  return static_cast<int>(v);
}

}  // namespace

void LUBAND(State& s, std::int64_t N, std::int64_t NZ, std::int64_t KL, std::int64_t KU,
            std::int64_t LDAB, OneBased<double>& AB, std::int64_t LDB, OneBased<double>& B,
            OneBased<SparseIndex>& IPIV, std::int64_t& INFO) {
  static const Format kDecomp(
      "(' LU DECOMPOSITION TIME = ',1P,E12.4,'  SECONDS','   **********  INFO =',I4)");
  static const Format kZeroPivot(
      "(//20('ERROR-')//T33,'       S I M U L A T I O N   A B O R T E D'/T24,'THE UPPER "
      "TRIANGULAR MATRIX ELEMENT U(I,I) ','IS EXACTLY ZERO AT I = ',I5/T38,'THE FACTORIZATION IS "
      "COMPLETED BUT DIVISION'/T38,'BY ZERO WILL OCCUR IF SOLUTION IS ATTEMPTED'//20('ERROR-'))");
  static const Format kSolve("('      SOLUTION TIME = ',1P,E12.4,'  SECONDS')");

  enter_unit(s.ls.icall_luband, s.vers(), kLUBAND);
  INFO = 0;

  // Sizes as the library takes them; the arrays must hold what the band layout addresses.
  const int n = lapack_int(N, "N");
  const int kl = lapack_int(KL, "KL");
  const int ku = lapack_int(KU, "KU");
  const int ldab = lapack_int(LDAB, "LDAB");
  const int ldb = lapack_int(LDB, "LDB");
  if (LDAB < 2 * KL + KU + 1) internal("LDAB SMALLER THAN 2*KL+KU+1");
  if (N > 0 && LDAB > INT_MAX / N) internal("BAND ARRAY TOO LARGE");
  if (AB.size() < LDAB * N || B.size() < N || IPIV.size() < N || LDB < N || LDB < 1 ||
      NZ > s.IRN.size() || NZ > s.ICN.size() || NZ > s.CO.size())
    internal("ARRAYS SHORTER THAN THE SYSTEM");

  // AB(KL+KU+1+i-j, j) := A(i,j). Entries repeating a position are summed, as the products of the
  // iterative solvers sum them: two connections joining the same pair of elements both count.
  std::fill_n(AB.data(), static_cast<std::size_t>(LDAB * N), 0.0);
  for (std::int64_t k = 1; k <= NZ; ++k) {
    const std::int64_t i = s.IRN(k), j = s.ICN(k);
    if (i < 1 || i > N || j < 1 || j > N || i - j > KL || j - i > KU)
      internal("JACOBIAN ENTRY " + std::to_string(k) + " AT (" + std::to_string(i) + "," +
               std::to_string(j) + ") OUTSIDE THE BAND OF THE FIRST JACOBIAN");
    AB(KL + KU + 1 + i - j + LDAB * (j - 1)) += s.CO(k);
  }

  const bool timed = s.rp.MOP[6] != 0;
  double telap = 0, tnow = 0;
  if (timed) THYME(s, 0, telap, tnow);

  // LU factorisation, row interchanges recorded in the pivots.
  s.ls.ipiv.assign(static_cast<std::size_t>(std::max(N, std::int64_t{1})), 0);
  int info = 0;
  dgbtrf_(&n, &n, &kl, &ku, AB.data(), &ldab, s.ls.ipiv.data(), &info);
  if (info < 0) internal("ARGUMENT " + std::to_string(-info) + " OF THE FACTORISATION REJECTED");
  INFO = info;
  for (std::int64_t i = 1; i <= N; ++i) IPIV(i) = s.ls.ipiv[static_cast<std::size_t>(i - 1)];

  if (timed) {
    THYME(s, 1, telap, tnow);
    write(s.out(), kDecomp, telap, INFO);
  }
  if (INFO != 0) {
    write(s.out(), kZeroPivot, INFO);
    throw Stop{kExitStop, ""};
  }

  // Forward substitution with the interchanges and L, back substitution with U.
  if (timed) THYME(s, 0, telap, tnow);
  const char trans = 'N';
  const int nrhs = 1;
  dgbtrs_(&trans, &n, &kl, &ku, &nrhs, AB.data(), &ldab, s.ls.ipiv.data(), B.data(), &ldb, &info,
          1);
  if (info < 0) internal("ARGUMENT " + std::to_string(-info) + " OF THE SUBSTITUTION REJECTED");
  if (timed) {
    THYME(s, 1, telap, tnow);
    write(s.out(), kSolve, telap);
  }
}

}  // namespace vk
