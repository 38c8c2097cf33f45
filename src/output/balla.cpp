// Inventory of the fluids in place over the active elements: volume and mass
// of each phase, mass of each component split by the phase that holds it,
// VOC adsorbed on the rock, and the component totals.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/registry.hpp"
#include "output/output.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kBALLA{"BALLA", "1.12 !", "15 SEPTEMBER 1994",
                      "PERFORM SUMMARY BALANCES FOR VOLUME, MASS, AND ENERGY"};
}  // namespace

void BALLA(State& s) {
  enter_unit(s.outp.icall_balla, s.vers(), kBALLA);
  static const Format kHead("(A1/' ********** VOLUME- AND MASS-BALANCES **',90('*')/)");
  static const Format kTime(
      "(' ********** [KCYC,ITER] = [',I4,',',I3,'] *****',34X,'THE TIME IS ',E12.5,"
      "' SECONDS, OR ',E12.5,' DAYS'/)");
  static const Format kTable(
      "(/26X,'PHASES PRESENT',47X,'COMPONENT MASS IN PLACE (KG)'/' ',60('*'),8X,61('*')/"
      "'  PHASES       *      GAS          AQUEOUS         NAPL',15X,"
      "'COMPONENTS    *     WATER           AIR            VOC'/' ',60('*'),8X,61('*')/15X,'*',"
      "54X,'PHASES',8X,'*'/'  VOLUME (M^3) *',3(1X,E14.8),9X,'GAS PHASE     *',3(1X,E14.8)/"
      "'  MASS   (KG)  *',3(1X,E14.8),9X,'AQUEOUS       *',3(1X,E14.8)/' ',60('*'),9X,"
      "'NAPL          *',3(1X,E14.8)/59X,'           ADSORBED      *',3(1X,E14.8)/59X,"
      "'           TOTAL         *',3(1X,E14.8)/69X,61('*'))");
  static const Format kEnd("(/1X,129('*')//)");

  write(s.out(), kHead, kFormFeed);
  write(s.out(), kTime, s.ts.KCYC, s.ts.ITER, s.ts.SUMTIM, s.ts.SUMTIM / 86400.0);

  // Phases and components are counted from 1, so entry 0 stays unused. What the run does not have,
  // such as a third component, stays zero and is printed as zero.
  std::array<double, 4> vp{}, mp{}, mc{};
  std::array<std::array<double, 5>, 4> cm{};  // cm[k][p], p = 4: adsorbed
  const Sizes& z = s.sz;
  std::vector<std::int64_t> left_out;  // active elements of each boundary domain
  for (std::int64_t n = 1; n <= z.NELA; ++n) {
    const auto ma = static_cast<std::size_t>(s.el.IMAT(n));
    // Written as a negation so that exactly 1e4 and a NaN are both left out.
    if (!(s.dom.SPH[ma] < 1e4)) {  // boundary domains of huge heat capacity
      // The list grows only as far as the highest domain number left out, and the gaps are filled
      // with zero counts that the message skips.
      if (left_out.size() <= ma) left_out.resize(ma + 1, 0);
      ++left_out[ma];
      continue;
    }
    // PAR holds NEQP1 sets of NSPS values per element, and this offset leads to the first set.
    // Within it each phase has NBNK values.
    const std::int64_t b = (n - 1) * z.NEQP1 * z.NSPS;
    const double v = s.el.VOL(n) * s.el.PHI(n);
    for (std::int64_t p = 1; p <= 3 && p <= z.NPH; ++p) {
      const std::int64_t bp = b + (p - 1) * z.NBNK;
      // Value 1 of a phase is its saturation, value 4 its density, and NB + k the mass fraction of
      // component k. A volume of 100, porosity 0.2, saturation 0.5 and density 1000 give 10 m^3
      // and 10000 kg.
      const double vol = s.PAR(bp + 1) * v;
      const double mass = s.PAR(bp + 4) * vol;
      const auto pp = static_cast<std::size_t>(p);
      vp[pp] += vol;
      mp[pp] += mass;
      for (std::int64_t k = 1; k <= z.NK && k <= 3; ++k) {
        const double c = s.PAR(bp + z.NB + k) * mass;
        cm[static_cast<std::size_t>(k)][pp] += c;
        mc[static_cast<std::size_t>(k)] += c;
      }
    }
    // Linear equilibrium sorption of the dissolved VOC on organic carbon.
    const double kd = s.dom.XKD6[ma] * s.chemp.OCK;
    if (kd > 0.0) {
      // Mass of the solid grains only, hence the factor 1 - PHI.
      const double ms = s.dom.DROK[ma] * s.el.VOL(n) * (1.0 - s.el.PHI(n));
      const double rho_aq = s.PAR(b + z.NBNK + 4);
      // With two components there is no VOC, so value NB + 3 must not be read as its mass
      // fraction.
      const double xo_aq = z.NK == 2 ? 0.0 : s.PAR(b + z.NBNK + z.NB + 3);
      // Dissolved concentration times kd times rock mass. With 1000 * 0.001 = 1 kg/m^3, kd = 1e-4
      // and 2120 kg of rock, 0.212 kg are adsorbed.
      const double a = rho_aq * xo_aq * kd * ms;
      cm[3][4] += a;
      // Counted in the total as well, so that the TOTAL line is the sum of the four lines above
      // it.
      mc[3] += a;
    }
  }

  // Once per run, the domains the balances leave out, by name.
  if (!s.outp.boundary_warned) {
    // Set even if no domain was left out, so the question is settled by the first call.
    s.outp.boundary_warned = true;
    std::string names;
    for (std::size_t m = 1; m < left_out.size(); ++m) {
      if (left_out[m] == 0) continue;
      names += " *" + s.dom.MAT[m].str() + "* (" + std::to_string(left_out[m]) +
               " ACTIVE ELEMENTS, SPECIFIC HEAT" + edit_e(s.dom.SPH[m], 11, 4) + ")";
    }
    if (!names.empty())
      warn(s.diag, "THE VOLUME- AND MASS-BALANCES LEAVE OUT THE DOMAINS" + names +
                       ", TAKEN AS BOUNDARY DOMAINS FOR A SPECIFIC HEAT OF 1.E4 J/(KG K) OR MORE");
  }

  OutList l;
  // The order follows the lines of kTable, where phase values on the left share a line with
  // component masses on the right. Changing one without the other puts numbers under wrong
  // headings.
  for (std::size_t p = 1; p <= 3; ++p) l.add(vp[p]);
  for (std::size_t k = 1; k <= 3; ++k) l.add(cm[k][1]);
  for (std::size_t p = 1; p <= 3; ++p) l.add(mp[p]);
  for (std::size_t k = 1; k <= 3; ++k) l.add(cm[k][2]);
  for (std::size_t k = 1; k <= 3; ++k) l.add(cm[k][3]);
  for (std::size_t k = 1; k <= 3; ++k) l.add(cm[k][4]);
  for (std::size_t k = 1; k <= 3; ++k) l.add(mc[k]);
  vwrite(s.out(), kTable, l.view());
  write(s.out(), kEnd);
}

}  // namespace vk
