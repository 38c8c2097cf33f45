// Capacities of this build. Four limits are chosen when the build tree is configured (elements,
// connections, sinks/sources, tabular generation data: cmake -DVESKAR_MNEL=... -DVESKAR_MNCON=...
// -DVESKAR_MNOGN=... -DVESKAR_MGTAB=...); every other length follows from them here, and nowhere
// else. The arrays themselves are sized to the problem that is loaded: these are the limits the
// input checks and the report prints.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>

#include "state/build_capacity.hpp"

namespace vk {

struct Capacity {
  std::int64_t MNEL = 0;   // volume elements
  std::int64_t MNCON = 0;  // connections
  std::int64_t MNEQ = 4;   // equations per element
  std::int64_t MNK = 3;    // mass components
  std::int64_t MNPH = 3;   // phases
  std::int64_t MNB = 8;    // secondary parameters per phase other than mass fractions
  std::int64_t MNOGN = 0;  // generation items
  std::int64_t MGTAB = 0;  // tabular generation data
  std::int64_t MPRIM = 0;  // primary-variable arrays: MNEQ per element
  std::int64_t MSEC = 0;   // secondary parameters: MNEQ+1 states of MNPH*(MNB+MNK)+2 per element
  std::int64_t MNZ = 0;    // Jacobian entries: a diagonal block per element, two per connection
  std::int64_t LIRN = 0;   // row indices of the linear system
  std::int64_t LICN = 0;   // column indices and coefficients of the linear system
  // Real work space of the solvers: the incomplete-LU factors (at most MNZ values) and the 37
  // vectors of order MPRIM and the small Hessenberg matrix of restarted GMRES, with a margin;
  // the banded direct solver keeps its band array there.
  std::int64_t LENW = 0;
  // Integer work space: the factor indices (at most MNZ), five vectors of order MPRIM, and the
  // control words of the drivers.
  std::int64_t LENIW = 0;
  // Upper and lower neighbour slots of the block-row maps of the preprocessing: each connection
  // adds at most one to each, and a tenth more is allowed.
  std::int64_t NCONUP = 0, NCONDN = 0;
  // Neighbour lists of the preprocessing: each element itself, two entries per connection.
  std::int64_t NBRLST = 0;
  // Row and column numbers of the Jacobian fit a 32-bit integer.
  bool small_indices = false;
};

constexpr Capacity derive_capacity(std::int64_t mnel, std::int64_t mncon, std::int64_t mnogn,
                                   std::int64_t mgtab) {
  Capacity c;
  c.MNEL = mnel;
  c.MNCON = mncon;
  c.MNOGN = mnogn;
  c.MGTAB = mgtab;
  c.MPRIM = c.MNEL * c.MNEQ;
  c.MSEC = c.MNEL * (c.MNEQ + 1) * (c.MNPH * (c.MNB + c.MNK) + 2);
  c.MNZ = (c.MNEL + 2 * c.MNCON) * c.MNEQ * c.MNEQ;
  c.LIRN = c.MNZ;
  c.LICN = c.MNZ;
  c.LENW = c.MNZ + 38 * c.MPRIM + 1000;
  c.LENIW = c.MNZ + 5 * c.MPRIM + 32;
  c.NCONUP = c.MNCON + c.MNCON / 10;
  c.NCONDN = c.NCONUP;
  c.NBRLST = c.MNEL + 2 * c.MNCON + 12;
  // The largest index the solvers form is that of the work spaces, past MNZ.
  c.small_indices = c.LENW < std::numeric_limits<std::int32_t>::max();
  return c;
}

inline constexpr Capacity kCapacity =
    derive_capacity(kBuildMNEL, kBuildMNCON, kBuildMNOGN, kBuildMGTAB);
// Row and column numbers of the linear system and positions in the solver's integer work space:
// 32-bit when the capacities allow, which halves the index storage of the Jacobian and of its
// incomplete-LU factors.
using SparseIndex = std::conditional_t<kCapacity.small_indices, std::int32_t, std::int64_t>;

static_assert(kCapacity.MNEL > 0 && kCapacity.MNCON > 0 && kCapacity.MNOGN > 0 &&
                  kCapacity.MGTAB > 0,
              "every capacity is at least 1");

}  // namespace vk
