// Assembly of residuals and Jacobian.
#pragma once

namespace vk {
struct State;
// Residuals R, Jacobian (NZ, IRN, ICN, CO) and the convergence measure RMAX
// for the state X+DX of the current iteration.
void MULTI(State& s);
// Sizes the coordinate arrays of the linear system for the loaded problem
// (diagonal blocks of the active elements plus two off-diagonal blocks per
// connection, and one spare slot).
void ensure_linear_system(State& s);
}  // namespace vk
