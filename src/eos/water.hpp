// Thermophysical properties of pure water substance: saturation line,
// compressed liquid and superheated vapour after the 1967 IFC formulation for
// industrial use, viscosities of liquid and vapour, surface tension.
//
// Temperatures in deg C, pressures in Pa, densities in kg/m3, specific
// internal energies in J/kg, viscosities in Pa s, surface tension in N/m.
// A unit that leaves its range sets IFAIL = 2, writes one line on the report,
// leaves its outputs unchanged and returns false; it never clears IFAIL.
#pragma once

namespace vk {

struct State;

// Saturation pressure PS at T (1 <= T <= 500).
bool SAT(State& s, double T, double& PS);
// Saturation pressure, lowered when the aqueous saturation SW is below 0.02
// so that the liquid cannot evaporate completely.
bool SATW(State& s, double T, double SW, double& PS);
// Saturation temperature TS at pressure P; TX is a starting value (0: none).
// Returns false when SAT left its range; TS then holds the last iterate.
bool TSAT(State& s, double P, double TX, double& TS);
// Density D and specific internal energy U of liquid water (sub-region 1).
bool COWAT(State& s, double T, double P, double& D, double& U);
// Density D and specific internal energy U of water vapour (sub-region 2).
bool SUPST(State& s, double T, double P, double& D, double& U);
// Viscosity of liquid water; PS is the saturation pressure at T.
bool VISW(State& s, double T, double P, double PS, double& VW);
// Viscosity of water vapour of density D (P is not used).
bool VISS(State& s, double T, double P, double D, double& V);
// Surface tension of water (0 at and above the critical temperature).
bool SIGMA(State& s, double T, double& ST);

}  // namespace vk
