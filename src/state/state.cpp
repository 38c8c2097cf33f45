#include "state/state.hpp"

namespace vk {

State::State() {
  el.allocate(kMNEL);
  cn.allocate(kMNCON, kMNPH);
  gen.allocate(kMNOGN, kMNPH);
  for (auto* a : {&X, &DX, &DELX, &R, &DOLD}) a->assign(static_cast<std::size_t>(kMPRIM), 0.0);
  derive_sizes();
}

void State::derive_sizes() {
  sz.NKP1 = sz.NK + 1;
  sz.NEQP1 = sz.NEQ + 1;
  sz.NBNK = sz.NB + sz.NK;
  sz.NSPS = sz.NPH * sz.NBNK + 2;
  sz.NFLUX = 2 * sz.NEQ + 1;
}

}  // namespace vk
