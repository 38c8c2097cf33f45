// Effective diffusivities in the gas mixture of air, water vapour and VOC.
#pragma once

namespace vk {
struct State;
// From the gas mass fractions of water (xwg) and VOC (xog), temperature t
// (deg C) and gas pressure p (Pa): dw and dout, the effective diffusivities
// of water vapour and of the VOC in the mixture (m2/s).
void DIFFU(State& s, double xwg, double xog, double t, double p, double& dw, double& dout);
}  // namespace vk
