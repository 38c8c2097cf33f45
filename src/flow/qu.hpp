// Sinks and sources: injection and production terms of the generation items,
// added to the residuals and the diagonal Jacobian blocks of their elements.
#pragma once
#include <cstdint>

namespace vk {
struct State;

// Adds the terms of every generation item to R and to the diagonal blocks of
// CO; leaves IFAIL = 3 when a rate table or a wellbore table is exceeded.
void QU(State& s);

// Produced fluid of item j at rate gx (< 0 for production): phase fractions by
// mobility or by mass in place (MOP(9)), flowing enthalpy, and the source terms
// of every state of the element whose PAR blocks start after nloc2.
void PHAS(State& s, std::int64_t j, std::int64_t nloc2, double gx, double fac);

// Well on deliverability, item j: rate from the productivity index and the
// drawdown of each phase to the bottom-hole pressure PWB(j); nloc is the
// element's offset in X, nloc2 its offset in PAR.
void PHASD(State& s, std::int64_t j, std::int64_t nloc, std::int64_t nloc2, double fac);

// Gravity correction of the bottom-hole pressures of a well open in nlay
// layers, items j (bottom) .. j+nlay-1 (top, the reference pressure).
void GCOR(State& s, std::int64_t j, std::int64_t nlay);

// Checks the loaded sinks and sources before any simulation: strictly
// increasing time tables, usable wellbore tables, a known MOP(12) when rates
// are tabulated. Prints every fault, then "SKIP FLOW SIMULATION" once and
// increments NOSIM; warns once about items of type "VOL.", which have no
// effect. Returns false when the simulation is to be skipped.
bool validate_generation(State& s);

}  // namespace vk
