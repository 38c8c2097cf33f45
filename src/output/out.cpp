// Printed results: the summary line of the time step, two element tables,
// the connection and primary-variable tables selected by KDATA, and the
// sinks and sources with the multi-layer well summary.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/registry.hpp"
#include "eos/diffu.hpp"
#include "eos/voc.hpp"
#include "eos/water.hpp"
#include "output/output.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kOUT{"OUT", "1.1  !", "17 October   1994",
                    "PRINT RESULTS FOR ELEMENTS, CONNECTIONS, AND SINKS/SOURCES"};

constexpr double kGasConstant = 8314.56;  // J/(kmol K)

// Table rows where a new page starts: the first element table at 45, 101,
// 157 ..., every other table at 53, 109, 165 ...
bool new_page(std::int64_t row, std::int64_t first) {
  // With first = 45 the opening page holds 44 rows, since it also carries the summary, and later
  // pages hold 56.
  return row >= first && (row - first) % 56 == 0;
}

}  // namespace

// Most values are taken from PAR as already stored; only the saturation pressures, the VOC partial
// pressure and concentrations, and the diffusivities are worked out here. The last digit of KDATA
// decides which of the larger tables follow the two element tables.
void OUT(State& s) {
  enter_unit(s.outp.icall_out, s.vers(), kOUT);
  static const Format kPage(
      "(A1/' ',A80//10X,'OUTPUT DATA AFTER (',I4,',',I3,')-',I1,'-TIME STEPS',52(' '),"
      "'THE TIME IS ',E12.5,' DAYS')");
  static const Format kRule("(/' ',131('@')/A1)");
  static const Format kSummary(
      "('  TOTAL TIME     KCYC   ITER  ITERC   KON        DX1M',9X,'DX2M',9X,'DX3M',10X,"
      "'MAX. RES.',6X,'NER    KER        DELTEX'/1X,E12.5,3I7,I6,5X,3E13.5,2X,E13.5,4X,I4,I6,5X,"
      "E13.5)");
  static const Format kHead1(
      "(A1/' ELEM INDEX     P',8X,'T',9X,'SO',11X,'SW',10X,'SG',8X,'PVOC',6X,'PAIR',5X,'PSATO',"
      "5X,'PSATW',6X,'PCO',7X,'PCW')");
  static const Format kUnits1("(15X,'(PA)',4X,'(DEG.C)',37X,1(6(3X,'(PA)',3X))/)");
  static const Format kRow1("(1X,A5,I5,1X,F9.0,1X,F8.3,1(3(1X,E11.4)),1(6(1X,F9.0)))");
  static const Format kPage2("(A1/10X,A80//80X,'KCYC =',I5,'  -  ITER =',I5,'  -  TIME =',E12.5)");
  static const Format kHead2(
      "(A1/' ELEM INDEX',3X,'CVOCGAS',4X,'CVOCAQ.',4X,'DGAS ',6X,'DNAPL',6X,'VISGAS',5X,"
      "'VISNAPL',3X,' DIFFO',6X,'DIFFW',6X,'KRGAS',6X,'KRAQ.',6X,'KRNAPL')");
  static const Format kUnits2(
      "(13X,'(KG/M**3)',1(3(2X,'(KG/M**3)')),1(2(3X,'(KG/M*S)')),1(2(3X,'(M**2/S)'))/)");
  static const Format kRow11("(1X,A5,I5,11E11.4)");
  static const Format kHeadC(
      "(A1/1X,'ELEM1  ELEM2  INDEX',2X,'   FLOH   ',2X,' FLO(GAS) ',2X,' FLO(AQ.) ',2X,"
      "'FLO(NAPL) ',2X,'FLO(VOC)GAS',1X,'FLO(VOC)WAT',1X,' VEL(GAS) ',2X,' VEL(AQ.) ',2X,"
      "' VEL(NAPL)')");
  static const Format kUnitsC("(25X,'(W) ',1(5(6X,'(KG/S)')),1(3(7X,'(M/S)'))/)");
  static const Format kRowC("(1X,2A7,I5,1(9(1X,E11.4)))");
  static const Format kHeadX3(
      "(A1/' ELEM INDEX',5X,'X1',9X,'X2',9X,'X3',9X,'X4',8X,'DX1',8X,'DX2',8X,'DX3',8X,'DX4',7X,"
      "'H(GAS)',5X,'H(AQ.)',5X,'H(NAPL)')");
  static const Format kUnitsX3("(97X,1(3(5X,'(J/KG)'))/)");
  static const Format kHeadX2(
      "(A1/' ELEM INDEX',5X,'X1',9X,'X2',9X,'X3',8X,'DX1',8X,'DX2',8X,'DX3',7X,'H(GAS)',5X,"
      "'H(AQ.)',5X,'H(NAPL)')");
  static const Format kUnitsX2("(75X,1(3(5X,'(J/KG)'))/)");
  static const Format kHeadG(
      "(A1/' ELEMENT SOURCE INDEX  GENERATION RATE','    ENTHALPY      FF(GAS)      FF(AQ. )     "
      "FF(NAPL)',5X,'FF(VOCG)',4X,'FF(VOCAQ)','      P(WB)')");
  static const Format kUnitsG("(24X,'(KG/S) OR (W)      (J/KG)',74X,'(PA)'/)");
  static const Format kRowG("(2X,A5,3X,A5,3X,I2,6X,E12.5,1X,7(1X,E12.5))");
  static const Format kWell(
      "(' ***** SOURCE  $',A5,'$     RATE =',E12.5,' KG/S     FLOWING ENTHALPY =',E12.5,"
      "' J/KG     *****',' VOC MASS FRACTION =',E12.5/)");
  static const Format kEnd("(/' ',131('@'))");

  const Sizes& z = s.sz;
  const TimeState& t = s.ts;
  const std::int64_t nkp1 = z.NKP1, nbnk = z.NBNK, nb = z.NB;
  // The property calls of the printout do not count as failures of the iteration.
  const std::int64_t ifail = s.fl.IFAIL;
  auto B = [&](std::int64_t n) { return (n - 1) * z.NEQP1 * z.NSPS; };
  // Value slot of phase p (1 gas, 2 aqueous, 3 NAPL) in the first parameter set of element n. The
  // columns printed show the layout: 1 saturation, 2 relative permeability, 3 viscosity, 4
  // density, 5 enthalpy, 6 capillary pressure, and nb + k the mass fraction of component k.
  auto ph = [&](std::int64_t n, std::int64_t p, std::int64_t slot) {
    return s.PAR(B(n) + (p - 1) * nbnk + slot);
  };

  // 1. Largest changes of the primary variables.
  double dxm[5] = {0, 0, 0, 0, 0};
  // Taken over all NEL elements by absolute value, so the sign of a change is lost. The array has
  // room for k up to 4.
  for (std::int64_t n = 1; n <= z.NEL; ++n)
    for (std::int64_t k = 1; k <= nkp1; ++k)
      dxm[k] = std::max(dxm[k], std::fabs(s.DX((n - 1) * nkp1 + k)));

  // 2. Page header and summary line.
  write(s.out(), kPage, kFormFeed, s.ex.TITLE, t.KCYC, t.ITER, t.KON, t.SUMTIM / 86400.0);
  write(s.out(), kRule, ' ');
  write(s.out(), kSummary, t.SUMTIM, t.KCYC, t.ITER, t.ITERC, t.KON, dxm[1], dxm[2], dxm[3], t.RMAX,
        t.NER, t.KER, t.DELTEX);
  write(s.out(), kRule, ' ');

  // With two components there is no VOC, and the slot nb + 3 must not be read as its mass
  // fraction; the VOC columns then show zero.
  const bool three = z.NK != 2;
  const bool chemp = s.chemp.given;

  // 3. Element table 1.
  write(s.out(), kHead1, ' ');
  write(s.out(), kUnits1);
  for (std::int64_t n = 1; n <= z.NEL; ++n) {
    if (new_page(n, 45)) {
      write(s.out(), kHead1, kFormFeed);
      write(s.out(), kUnits1);
    }
    const std::int64_t L = (n - 1) * nkp1;
    // With KON = 2 the stored X is printed as it stands; otherwise the increment DX is added, so
    // that the table shows the current iterate.
    const double p = t.KON == 2 ? s.X(L + 1) : s.X(L + 1) + s.DX(L + 1);
    // The last two values of a parameter set belong to no phase: NSPS - 1 is the temperature and
    // NSPS the air partial pressure.
    const double temp = s.PAR(B(n) + z.NSPS - 1);
    const double sw = ph(n, 2, 1);
    const double cvocgas = three ? ph(n, 1, 4) * ph(n, 1, nb + 3) : 0.0;
    // Ideal gas law, p = c R T / M, with the temperature in kelvin and AMO in kg/kmol to suit the
    // gas constant. A concentration of 0.1 kg/m^3 at 25 deg C with AMO = 100 gives about 2479 Pa.
    // A zero AMO would divide by zero, so the pressure stays zero.
    const double pvoc =
        three && s.chemp.AMO != 0.0 ? cvocgas * (temp + 273.15) * kGasConstant / s.chemp.AMO : 0.0;
    double psato = 0.0, psatw = 0.0;
    // The NAPL saturation pressure is computed only if chemical data were given; without them
    // PSATO is printed as zero.
    if (chemp) SATO(s, temp, psato);
    SATW(s, temp, sw, psatw);
    // Saturations go out in the order NAPL, aqueous, gas, the reverse of the phase numbers, to
    // match the headings SO, SW, SG.
    write(s.out(), kRow1, s.el.ELEM(n), n, p, temp, ph(n, 3, 1), sw, ph(n, 1, 1), pvoc,
          s.PAR(B(n) + z.NSPS), psato, psatw, ph(n, 3, 6), ph(n, 2, 6));
  }
  write(s.out(), kEnd);

  // 4. Element table 2.
  write(s.out(), kPage2, kFormFeed, s.ex.TITLE, t.KCYC, t.ITER, t.SUMTIM);
  write(s.out(), kHead2, ' ');
  write(s.out(), kUnits2);
  for (std::int64_t n = 1; n <= z.NEL; ++n) {
    if (new_page(n, 53)) {
      write(s.out(), kHead2, kFormFeed);
      write(s.out(), kUnits2);
    }
    const std::int64_t L = (n - 1) * nkp1;
    const double temp = s.PAR(B(n) + z.NSPS - 1);
    const double xog = three ? ph(n, 1, nb + 3) : 0.0;
    const double cvocgas = three ? ph(n, 1, 4) * xog : 0.0;
    const double cvocaq = three ? ph(n, 2, 4) * ph(n, 2, nb + 3) : 0.0;
    double diffo = 0.0, diffw = 0.0;
    // Without a diffusion coefficient, or with a gas saturation of 0.00011 or less, both
    // diffusivities stay zero. DIFFU returns the water value before the VOC value, while the row
    // prints them the other way round.
    if (s.rp.DIFF0 != 0.0 && ph(n, 1, 1) > 0.00011)
      DIFFU(s, ph(n, 1, nb + 1), xog, temp, s.X(L + 1), diffw, diffo);
    write(s.out(), kRow11, s.el.ELEM(n), n, cvocgas, cvocaq, ph(n, 1, 4), ph(n, 3, 4), ph(n, 1, 3),
          ph(n, 3, 3), diffo, diffw, ph(n, 1, 2), ph(n, 2, 2), ph(n, 3, 2));
  }
  write(s.out(), kEnd);

  // 5-6. Connections and primary variables.
  if (s.rp.KDATA % 10 >= 2 && z.NCON != 0) {
    write(s.out(), kPage2, kFormFeed, s.ex.TITLE, t.KCYC, t.ITER, t.SUMTIM);
    write(s.out(), kHeadC, ' ');
    write(s.out(), kUnitsC);
    std::int64_t row = 0;
    for (std::int64_t i = 1; i <= z.NCON; ++i) {
      // Connections with an element number of zero are skipped. Page breaks therefore follow the
      // count of printed rows and not i.
      if (s.cn.IEL1(i) == 0 || s.cn.IEL2(i) == 0) continue;
      if (new_page(++row, 53)) {
        write(s.out(), kHeadC, kFormFeed);
        write(s.out(), kUnitsC);
      }
      // The values are gathered in a list because their number depends on NPH. With three phases
      // the row has nine numbers after the index: heat flow, three phase flows, two VOC flows and
      // three velocities.
      OutList l;
      l.add(s.cn.ELEM1(i));
      l.add(s.cn.ELEM2(i));
      l.add(i);
      l.add(s.cn.FLOH(i));
      for (std::int64_t p = 1; p <= z.NPH; ++p) l.add(s.cn.FLO((i - 1) * z.NPH + p));
      l.add(s.cn.FVOCG(i));
      l.add(s.cn.FVOCW(i));
      for (std::int64_t p = 1; p <= z.NPH; ++p) l.add(s.cn.VEL((i - 1) * z.NPH + p));
      vwrite(s.out(), kRowC, l.view());
    }
    write(s.out(), kEnd);

    if (s.rp.KDATA % 10 >= 3) {
      // The heading must fit the number of primary variables. With four of them a row holds 4 + 4
      // + 3 = 11 values, which is all that kRow11 takes in one line; with three it holds 9.
      const Format& head = three ? kHeadX3 : kHeadX2;
      const Format& units = three ? kUnitsX3 : kUnitsX2;
      write(s.out(), kPage2, kFormFeed, s.ex.TITLE, t.KCYC, t.ITER, t.SUMTIM);
      write(s.out(), head, ' ');
      write(s.out(), units);
      for (std::int64_t n = 1; n <= z.NEL; ++n) {
        if (new_page(n, 53)) {
          write(s.out(), head, kFormFeed);
          write(s.out(), units);
        }
        const std::int64_t L = (n - 1) * nkp1;
        OutList l;
        l.add(s.el.ELEM(n));
        l.add(n);
        for (std::int64_t k = 1; k <= nkp1; ++k) l.add(s.X(L + k));
        for (std::int64_t k = 1; k <= nkp1; ++k) l.add(s.DX(L + k));
        for (std::int64_t p = 1; p <= 3; ++p) l.add(ph(n, p, 5));
        vwrite(s.out(), kRow11, l.view());
      }
      write(s.out(), kEnd);
    }
  }

  // 7. Sinks and sources.
  if (z.NOGN != 0) {
    write(s.out(), kPage2, kFormFeed, s.ex.TITLE, t.KCYC, t.ITER, t.SUMTIM);
    write(s.out(), kHeadG, ' ');
    write(s.out(), kUnitsG);
    const Generation& g = s.gen;
    // These sums run on from item to item while the layers of one well are passed, so they stand
    // outside the loop.
    double gt = 0, ht = 0, xt = 0;
    std::int64_t row = 0;
    for (std::int64_t i = 1; i <= z.NOGN; ++i) {
      const std::int64_t n = g.GNEL(i);
      if (n == 0) continue;
      if (new_page(++row, 53)) {
        write(s.out(), kHeadG, kFormFeed);
        write(s.out(), kUnitsG);
      }
      const double ff1 = g.FF((i - 1) * z.NPH + 1), ff2 = g.FF((i - 1) * z.NPH + 2);
      // FF holds NPH values per item, so with two phases a third one would belong to the next
      // item.
      const double ff3 = z.NPH >= 3 ? g.FF((i - 1) * z.NPH + 3) : 0.0;
      double ffvocg = 0, ffvocaq = 0, xvoc = 0;
      const double rate = g.GRATEA(i);
      // VOC fractions are worked out only for withdrawal, from the mass fractions in the producing
      // element. Flow fractions 0.2 gas and 0.8 aqueous with VOC fractions 0.05 and 0.001 give
      // 0.01 and 0.0008, and without NAPL xvoc = 0.0108.
      if (rate < 0.0 && three) {
        ffvocg = ph(n, 1, nb + 3) * ff1;
        ffvocaq = ph(n, 2, nb + 3) * ff2;
        xvoc = ffvocg + ffvocaq + ph(n, 3, nb + 3) * ff3;
      }
      const bool deliverability = g.GKTYP(i) == 5;
      OutList l;
      l.add(g.GELEM(i));
      l.add(g.GSORC(i));
      l.add(i);
      // Injection has no flowing phases to report, so its row ends after the enthalpy and the
      // format leaves the rest blank.
      if (rate > 0.0) {
        l.add(rate);
        l.add(g.GENTH(i));
      } else {
        l.add(deliverability ? g.GRATE(i) : rate);
        l.add(g.GENTH(i));
        for (std::int64_t p = 1; p <= z.NPH; ++p) l.add(g.FF((i - 1) * z.NPH + p));
        l.add(ffvocg);
        l.add(ffvocaq);
        // Comes last because only deliverability items have this value; other rows simply end one
        // column earlier.
        if (deliverability) l.add(g.PWB(i));
      }
      vwrite(s.out(), kRowG, l.view());

      // Layers of one well: consecutive items with the same source name.
      if (deliverability && z.NOGN > 1) {
        // The tests on i come first and keep the look at the neighbours within 1..NOGN. An item
        // whose neighbours have other names is no multi-layer well and gets no summary.
        const bool same_prev = i > 1 && g.GSORC(i - 1) == g.GSORC(i);
        const bool same_next = i < z.NOGN && g.GSORC(i + 1) == g.GSORC(i);
        if (same_prev || same_next) {
          gt += rate;
          // Enthalpy and VOC fraction are weighted by rate and divided by the total rate at the
          // last layer. Rates -2 and -1 with enthalpies 4e5 and 1e6 give -1.8e6 / -3 = 6e5, so the
          // negative signs cancel.
          ht += g.GENTH(i) * rate;
          xt += xvoc * rate;
          if (!same_next) {
            // If the layer rates add up to zero there is no mean to form, and the division is left
            // out.
            if (gt != 0.0) {
              ht /= gt;
              xt /= gt;
            }
            write(s.out(), kWell, g.GSORC(i), gt, ht, xt);
            // Cleared for the next well, which would otherwise start with the sums of this one.
            gt = ht = xt = 0.0;
          }
        }
      }
    }
    write(s.out(), kEnd);
  }
  // SATO, SATW and DIFFU were called since the value was saved. A return added above this line
  // would skip the restoring.
  s.fl.IFAIL = ifail;
}

}  // namespace vk
