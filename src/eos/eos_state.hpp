// Values the eos units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct EosState {
  // Physical constants of the water/air/VOC module. The equation of state sets
  // them on its first call (KC = 0); they carry the same values from the start
  // so that the property units can be called before it (printout, tests).
  double RGAS = 8314.56;  // universal gas constant, J/(kmol K)
  double AMW = 18.016;    // molecular weight of water
  double AMA = 28.96;     // molecular weight of air
  double CVAIR = 733.0;   // specific heat of air at constant volume, J/(kg K)
  double HCAIR = 1.0e10;  // Henry's constant of air in water, Pa

  // Call counters of the water and steam units (registry entry on the first call).
  std::int64_t icall_sat = 0, icall_satw = 0, icall_tsat = 0, icall_cowat = 0, icall_supst = 0,
               icall_visw = 0, icall_viss = 0, icall_sigma = 0;
  // Call counters of the organic-compound and gas-mixture units.
  std::int64_t icall_sato = 0, icall_cowato = 0, icall_supsto = 0, icall_viso = 0, icall_hco = 0,
               icall_visco2 = 0, icall_visco = 0, icall_covis = 0;
  // Call counters of the characteristic curves.
  std::int64_t icall_relp = 0, icall_pcap = 0;

  // The last vapour-pressure evaluation outside its range (the temperature,
  // deg C), until the equation of state takes note of it.
  bool sato_out = false;
  double sato_T = 0.0;
  // Where the equation of state last failed on it: element, temperature and
  // the iteration count ITERC at that moment (element 0: never).
  std::int64_t voc_limit_element = 0, voc_limit_iterc = -1;
  double voc_limit_T = 0.0;
};

}  // namespace vk
