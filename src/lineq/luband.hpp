// Direct solution of the Newton system by banded LU decomposition with partial pivoting.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "state/capacity.hpp"

namespace vk {

struct State;

// Copies the Jacobian (IRN, ICN, CO of the state, NZ entries) into the band array AB (LDAB rows,
// N columns, KL sub- and KU super-diagonals; rows 1..KL left for the fill-in of the row
// interchanges), factorises it and overwrites B (leading dimension LDB) with the solution of the
// system. IPIV receives the pivot indices, INFO 0 or the index of the first exactly zero pivot of
// the upper factor; a zero pivot ends the run after the error box. With MOP(6) non-zero the
// factorisation and solution times are printed. AB needs LDAB*N values, IPIV and B N values.
void LUBAND(State& s, std::int64_t N, std::int64_t NZ, std::int64_t KL, std::int64_t KU,
            std::int64_t LDAB, OneBased<double>& AB, std::int64_t LDB, OneBased<double>& B,
            OneBased<SparseIndex>& IPIV, std::int64_t& INFO);

}  // namespace vk
