// The floating-point probe: number of significant digits of the arithmetic
// and the default increment factor for numerical derivatives.
#include <cmath>
#include <cstdint>

#include "common/registry.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
// Measures the rounding step of double arithmetic by halving an increment until adding it no
// longer changes a number. The increment one halving earlier gives the digit count and, through
// its square root, the default DFAC. The deck must have been read before, because a DFAC of zero
// counts as not given and is replaced here.
const UnitInfo kFLOP{"FLOP", "1.0", "11 APRIL     1991",
                     "CALCULATE NUMBER OF SIGNIFICANT DIGITS FOR FLOATING POINT ARITHMETIC"};

// Keeps the sum from being evaluated in wider registers than a stored double.
double stored(double x) {
  volatile double v = x;
  return v;
}
}  // namespace

void FLOP(State& s) {
  enter_unit(s.ex.icall_flop, s.vers(), kFLOP);
  const double one = 0.99498743710662;
  double d = one;
  for (int i = 0; i < 260; ++i) {
    d *= 0.5;
    const double y = stored(one + d);
    if (y - one == 0.0) break;
  }
  // The loop ends on the first increment that is lost, so doubling it gives back the last one that
  // still counted. With IEEE doubles that is about 1.1E-16: its log10 of -15.96 is truncated to
  // -15, so ndig is 15 and dfac0 about 1.05E-8.
  const double d2 = 2.0 * d;
  const std::int64_t ndig = -static_cast<std::int64_t>(std::trunc(std::log10(d2)));
  const double dfac0 = std::sqrt(d2);

  static const Format kBox(
      "(/24X,84('*')/24X,'*',24X,'EVALUATE FLOATING POINT ARITHMETIC',24X,'*'/24X,84('*')/"
      "24X,'*',82X,'*'/24X,'*',10X,'FLOATING POINT PROCESSOR HAS APPROXIMATELY',I3,"
      "' SIGNIFICANT DIGITS',8X,'*'/24X,'*',82X,'*'/"
      "24X,'*',2X,'DEFAULT VALUE OF INCREMENT FACTOR FOR NUMERICAL DERIVATIVES IS DFAC = ',"
      "E10.4,'*')");
  static const Format kUser(
      "(24X,'*',10X,'USER-SPECIFIED VALUE DFAC = ',E10.4,' WILL BE USED',"
      "21X,'*')");
  static const Format kDefault("(24X,'*',10X,'DEFAULT VALUE FOR DFAC WILL BE USED',37X,'*')");
  static const Format kClose("(24X,'*',82X,'*'/24X,84('*')/)");
  static const Format kMarginal(
      "(' WWWWWWWWWW WARNING WWWWWWWWWW: NUMBER OF SIGNIFICANT DIGITS IS MARGINAL;',"
      "' EXPECT DETERIORATED CONVERGENCE BEHAVIOR')");
  static const Format kPoor(
      "(' WWWWWWWWWW WARNING WWWWWWWWWW: NUMBER OF SIGNIFICANT DIGITS IS INSUFFICIENT;',"
      "' CONVERGENCE WILL BE POOR OR FAIL'/"
      "' WWWWWWWWWWWWWWWWWWWWWWWWWWWWW: CODE SHOULD BE RUN IN DOUBLE PRECISION!')");

  write(s.out(), kBox, ndig, dfac0);
  if (s.rp.DFAC != 0.0) {
    write(s.out(), kUser, s.rp.DFAC);
  } else {
    s.rp.DFAC = dfac0;
    write(s.out(), kDefault);
  }
  write(s.out(), kClose);
  // At 9 to 12 digits only the first warning is printed, at 8 or fewer only the second, from 13 on
  // neither.
  if (ndig > 8 && ndig <= 12) write(s.out(), kMarginal);
  if (ndig <= 8) write(s.out(), kPoor);
}

}  // namespace vk
