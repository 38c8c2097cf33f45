// Interface between the Newton-Raphson iteration and the linear solvers: solver set-up, and the
// solution of the Newton system of each iteration.
#pragma once
#include <cstdint>

namespace vk {

struct State;

// Failure flag set by LINEQ when the solution of the Newton system holds a non-finite value
// (whatever MOP(17)): the iteration cannot continue from it and the time step is reduced.
inline constexpr std::int64_t kLinearSolutionNotFinite = 7;

// Settles the solver parameters (MATSLV, ZPROCS, OPROCS, RITMAX, CLOSUR, NMAXIT) from the SOLVR
// block or MOP(21), corrects inconsistent choices with warnings and prints the matrix-solver
// section of the report. Called once, after the disk files have been read.
void SINSUB(State& s);

// Solves the Newton system of the current iteration (NZ, IRN, ICN, CO with right-hand side R) by
// the chosen solver, after the chosen preprocessing, records the solution in the file LINEQ, and
// adds WNR times the Newton correction to DX. IFAIL is cleared on entry and set on a solver failure
// with MOP(17) = 9, or on a non-finite solution.
void LINEQ(State& s);

// Sizes the linear-system arrays IRN, ICN, CO for the Jacobian of the current mesh (at most
// NELA*NEQ**2 + 2*NCON*NEQ**2 entries) plus the spare slot, and R to N+1 values. To be called
// by the Jacobian assembly before it stores entries; a later call for the same mesh allocates
// nothing.
void allocate_linear_system(State& s);

}  // namespace vk
