/*
 * Allocates start room, grows the element arrays without losing their values, and recomputes the
 * dependent sizes.
 */
#include "state/state.hpp"

namespace vk {

State::State() {
  el.allocate(kStartMNEL);
  cn.allocate(kStartMNCON, kMNPH);
  gen.allocate(kStartMNOGN, kMNPH);
  for (auto* a : {&X, &DX, &DELX, &R, &DOLD})
    a->assign(static_cast<std::size_t>(kStartMNEL * kMNEQ), 0.0);
  derive_sizes();
}

void State::fit_elements(i64 nel) {
  el.fit(nel);
  grow_to(nel * kMNEQ, X, DX, DELX, R, DOLD);
  // IHYST must already be negative here, or H keeps its length.
  if (fl.IHYST < 0) grow_to(nel * 16, hys.H);
  grow_to(nel, hys.ICURV);
}

void State::derive_sizes() {
  sz.NKP1 = sz.NK + 1;
  sz.NEQP1 = sz.NEQ + 1;
  sz.NBNK = sz.NB + sz.NK;
  // With the defaults, 3 * (6 + 3) + 2 = 29.
  sz.NSPS = sz.NPH * sz.NBNK + 2;
  sz.NFLUX = 2 * sz.NEQ + 1;
}

}  // namespace vk
