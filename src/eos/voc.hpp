// Properties of the volatile organic compound (VOC) from the CHEMP
// parameters, and the viscosity of the gas phase as a mixture of water
// vapour, air and VOC vapour.
//
// Temperatures in deg C, pressures in Pa, densities in kg/m3, specific
// internal energies in J/kg, viscosities in Pa s. A unit that leaves its range
// sets IFAIL = 2, writes one line on the report, leaves its outputs unchanged
// and returns false; it never clears IFAIL.
#pragma once

namespace vk {

struct State;

// Vapour pressure of the VOC (0 deg C < T < critical temperature).
bool SATO(State& s, double T, double& PS);
// When the last failure of the current iteration was the vapour pressure out
// of range, one report line naming the element and the compound's limit.
void explain_voc_limit(State& s);
// Density D and specific internal energy U of liquid VOC (NAPL).
bool COWATO(State& s, double T, double P, double& D, double& U);
// Density D and specific internal energy U of VOC vapour at partial pressure
// PVO; P is the pressure of the liquid reference state.
bool SUPSTO(State& s, double T, double P, double PVO, double& D, double& U);
// Viscosity of liquid VOC.
bool VISO(State& s, double T, double& VO);
// Henry's constant of VOC in water, Pa per unit mole fraction.
bool HCO(State& s, double T, double& HC);
// Viscosity of the gas phase with mass fractions XA of air and XO of VOC;
// DV is the density of the water vapour at its partial pressure.
bool VISCO2(State& s, double T, double P, double XA, double XO, double DV, double& VG);
// Viscosity of a water-vapour/air mixture with air mass fraction XAR.
// A temperature of exactly 0 deg C stops the run.
bool VISCO(State& s, double T, double P, double XAR, double DV, double& VGM);
// Kinetic-theory viscosity coefficient (poise) from the reduced temperature,
// collision diameter (Angstrom), collision integral over reduced temperature,
// molecular weight and energy parameter eps/k (K).
double COVIS(State& s, double TSTAR, double SIG, double OMT, double AM, double EK);

}  // namespace vk
