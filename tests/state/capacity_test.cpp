// The lengths derived from the configured capacities, for the default build and for a build for
// large meshes.
#include "state/capacity.hpp"

#include <gtest/gtest.h>

namespace {

using vk::Capacity;
using vk::derive_capacity;

struct Expected {
  std::int64_t mnel, mncon, mnogn, mgtab;
  std::int64_t mprim, msec, mnz, lenw, leniw, nconup, nbrlst;
  bool small;
};

TEST(Capacity, DerivedLengthsFollowTheFourCapacities) {
  const Expected cases[] = {
      // The default build: the lengths its report has always printed.
      {12000, 25000, 300, 2000, 48000, 2100000, 992000, 2817000, 1232032, 27500, 62012, true},
      // A build for a 200,000-element 3-D block.
      {200000, 600000, 300, 2000, 800000, 35000000, 22400000, 52801000, 26400032, 660000, 1400012,
       true},
      // Beyond the range of 32-bit positions in the solver work spaces.
      {10000000, 30000000, 5000, 100000, 40000000, 1750000000, 1120000000, 2640001000, 1320000032,
       33000000, 70000012, false},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.mnel);
    const Capacity c = derive_capacity(e.mnel, e.mncon, e.mnogn, e.mgtab);
    EXPECT_EQ(c.MNEL, e.mnel);
    EXPECT_EQ(c.MNCON, e.mncon);
    EXPECT_EQ(c.MNOGN, e.mnogn);
    EXPECT_EQ(c.MGTAB, e.mgtab);
    EXPECT_EQ(c.MPRIM, e.mprim);
    EXPECT_EQ(c.MSEC, e.msec);
    EXPECT_EQ(c.MNZ, e.mnz);
    EXPECT_EQ(c.LIRN, e.mnz);
    EXPECT_EQ(c.LICN, e.mnz);
    EXPECT_EQ(c.LENW, e.lenw);
    EXPECT_EQ(c.LENIW, e.leniw);
    EXPECT_EQ(c.NCONUP, e.nconup);
    EXPECT_EQ(c.NCONDN, e.nconup);
    EXPECT_EQ(c.NBRLST, e.nbrlst);
    EXPECT_EQ(c.small_indices, e.small);
  }
}

// The work spaces hold what the largest iterative driver lays out on the largest system: factors
// of MNZ entries, 37 vectors and the Hessenberg matrix of GMRES(30) in the real space, the factor
// indices, pointers and scratch in the integer space.
TEST(Capacity, WorkSpacesHoldTheLargestSystem) {
  for (const auto& [mnel, mncon] : {std::pair<std::int64_t, std::int64_t>{1, 1},
                                    {12000, 25000},
                                    {1000000, 3000000},
                                    {5, 100000}}) {
    const Capacity c = derive_capacity(mnel, mncon, 1, 1);
    const std::int64_t n = c.MPRIM, k = 30;
    EXPECT_GE(c.LENW, c.MNZ + n * (k + 7) + k * (k + 3) + 2) << mnel;
    EXPECT_GE(c.LENIW, c.MNZ + 4 * n + 33) << mnel;
    EXPECT_GE(c.NCONUP, c.MNCON) << mnel;
    EXPECT_GE(c.NBRLST, c.MNEL + 2 * c.MNCON + 1) << mnel;
  }
}

}  // namespace
