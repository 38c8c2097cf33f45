// Time tables of generation rates and enthalpies.
#pragma once
#include <cstdint>

namespace vk {
struct State;

// Rate gx and (itab not blank) enthalpy ex of item j for the step from SUMTIM
// to SUMTIM+DELTEX from its table of ntab points, by the method of MOP(12).
// The fourth argument is not used. On a step outside the table: IFAIL = 3,
// gx and ex unchanged.
void TTAB(State& s, std::int64_t j, std::int64_t ntab, char itab, std::int64_t unused, double& gx,
          double& ex);

// Interval it (1..n-1) of the table of n points after offset ipos with
// GTTIME(ipos+it) <= tt <= GTTIME(ipos+it+1); a time equal to an interior
// table time gives the interval that starts there. False (and the range
// message) when tt lies outside the table.
bool FINDL(State& s, std::int64_t ipos, std::int64_t n, double tt, std::int64_t& it);

// Rate (QINTER) or enthalpy (HINTER) at time tt, linear in interval it.
double QINTER(State& s, std::int64_t ipos, std::int64_t it, double tt);
double HINTER(State& s, std::int64_t ipos, std::int64_t it, double tt);

}  // namespace vk
