// Wells producing against a specified wellhead pressure through a table of
// flowing bottom-hole pressures.
#pragma once
#include <cstdint>

namespace vk {
struct State;

// Well rate of item j by Newton iteration on inflow = wellbore delivery, for
// every state of its element (nloc: offset in X, nloc2: offset in PAR); fills
// the source terms and PWB, GRATE, GWELL0, GENTH, FF of the item. IFAIL = 3
// when the table is exceeded or the iteration does not converge.
void PHASF(State& s, std::int64_t j, std::int64_t nloc, std::int64_t nloc2, double fac);

// Bottom-hole pressure pwb and dpwb/dg at rate g and flowing enthalpy h,
// bilinear in the wellbore table of item j. Outside the table: message,
// IFAIL = 3, pwb and dpdg unchanged, and false.
bool WF(State& s, std::int64_t j, double g, double h, double& pwb, double& dpdg);

// The rate from which the first iteration of wellhead-pressure item j starts:
// 10 when its table's rates reach it, else the middle of the table's rates,
// so that the first interpolation lies inside the table.
double wellbore_start_rate(const State& s, std::int64_t j);

}  // namespace vk
