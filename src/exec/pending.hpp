// Units reached by the run sequence and the time-stepping executive that are
// still interim in this build (their stand-ins do nothing).
#pragma once
#include <cstdint>

namespace vk {
struct State;
void RFILE(State& s);   // file reader
void SINSUB(State& s);  // linear-solver set-up
void INDATA(State& s);  // input printout
void EOS(State& s);     // equation of state
void BALLA(State& s);   // mass and volume balances

void LINEQ(State& s);   // linear equations
void SAVEHS(State& s);  // hysteresis bookkeeping
void QLOSS(State& s);   // heat exchange with confining beds
void QU(State& s);      // sinks and sources
void FGTAB(State& s);   // time series
void OUT(State& s);     // printed results
void WRIFI(State& s);   // restart file
// Heat-exchange coefficient of active element n, kept by the heat exchange.
double heat_exchange_coefficient(const State& s, std::int64_t n);
}  // namespace vk
