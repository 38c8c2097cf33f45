// Relative permeabilities and capillary pressures of the three phases as
// functions of saturation, by the curve types of each material domain.
//
// SW aqueous, SG gas and SN = 1 - SW - SG NAPL saturation; NMAT the domain
// (1..27) whose IRP/RP and ICP/CP curves apply. Capillary pressures are
// relative to the gas pressure (<= 0 in all regular cases).
#pragma once
#include <cstdint>

namespace vk {

struct State;

// Relative permeabilities of the aqueous, gas and NAPL phases. Returns false
// (IFAIL = 2, one line on the report, outputs unchanged) only when the curve
// has no value for these saturations and parameters.
bool RELP(State& s, double SW, double SG, double& KRW, double& KRG, double& KRN, std::int64_t NMAT);

// Capillary pressures of the aqueous and NAPL phases; T (deg C) is needed for
// the surface tension of the Leverett function, DW (kg/m3) for the curves
// given in heads. An unsupported curve type stops the run. Returns false as
// RELP does.
bool PCAP(State& s, double T, double SW, double SG, double DW, double& PCW, double& PCN,
          std::int64_t NMAT);

}  // namespace vk
