// Values the meshm units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <array>
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct MeshmState {
  // Call counters of the registry.
  std::int64_t icall_meshm = 0, icall_rz2d = 0, icall_wrz2d = 0, icall_prz2d = 0;
  std::int64_t icall_gxyz = 0, icall_pcar = 0;
  std::int64_t icall_minc = 0, icall_part = 0, icall_geom = 0, icall_prox = 0;
  std::int64_t icall_inver = 0, icall_mincme = 0;

  // R-Z mesh, handed from RZ2D to WRZ2D: radii RC(1..NRAD), layer
  // thicknesses H(1..NLAY), and per ring I = 1..NR the outer face area A,
  // half width D, volume per metre of height V and nodal radius REL.
  std::int64_t NRAD = 0, NR = 0, NLAY = 0;
  OneBased<double> RC, H, A, D, V, REL;

  // Multiple-continua partitioning (PART): proximity type 1..6 in the order
  // ONE-D, TWO-D, THRED, STANA, STANB, STANT; matrix-matrix option; number of
  // continua J; number of fractions given NVOL and where they start.
  std::int64_t TYPE = 0, MMOPT = 0, J = 0, NVOL = 0;
  FStr<4> WHERE;
  std::array<double, 7> PARM{};  // PARM(1..6) at [1..6]
  // Volume fractions and geometry of the continua, m = 1..J (GEOM).
  OneBased<double> VFRAC = OneBased<double>(35), XINT = OneBased<double>(35),
                   AINT = OneBased<double>(35), DNOD = OneBased<double>(35);
  // Primary-mesh counts (MINCME).
  std::int64_t NELP = 0, NELAP = 0, NCONP = 0;
};

}  // namespace vk
