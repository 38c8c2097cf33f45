// Printout of the input data, section by section; a section without data is
// left out.
#include "input/indata.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/format.hpp"
#include "common/registry.hpp"
#include "input/rfile.hpp"
#include "state/state.hpp"

namespace vk {

// Writes one formatted report to the output listing straight from the loaded state. Control runs
// once from top to bottom: run parameters first, then domains, elements, connections, sinks and
// sources, and initial conditions. The counts NM, NEL, NCON and NOGN both open their sections and
// bound the loops, so they and the arrays behind them must be filled before the call. Values
// appear as the state holds them at that moment, which for the initial conditions means the
// current contents of X.
void INDATA(State& s) {
  enter_unit(s.rf.icall_indata, s.vers(),
             UnitInfo{"INDATA", "2.1", "1 JULY      2011",
                      "PROVIDE PRINTOUT OF MOST DATA PROVIDED THROUGH FILE *INPUT*"});
  static const Format kTitle("(A1/'     VESKAR INPUT DATA'/)");
  static const Format kProblem("(5X,'PROBLEM TITLE: ',A80/)");
  static const Format kStars("(' ',131('*'))");
  static const Format kSpecs("(/5X,'PROBLEM SPECIFICATIONS'/)");
  static const Format kHead1(
      "(T5,'NOITE',T15,'KDATA',T26,'MCYC',T36,'MSEC',T45,'MCYPR',T57,'MOP(1) ... MOP(24)',"
      "T91,'DIFF0',T107,'TEXP',T124,'BE')");
  // Column positions here are tied to kHead1: five groups of ten columns plus 6X put the first MOP
  // digit in column 57, where T57 starts its label. A width changed in one needs the same change
  // in the other. I1 leaves room for one digit per option.
  static const Format kLine1("(5(4X,I5,1X),6X,24I1,3(5X,E10.4)/)");
  static const Format kHead2(
      "(T10,'TSTART',T26,'TIMAX',T40,'DELTEN',T55,'DELTMX',T71,'ELST',T89,'GF',T101,'REDLT',"
      "T116,'SCALE')");
  static const Format kLine2("(4(5X,E10.4),10X,A5,3(5X,E10.4))");
  static const Format kVariable("(/5X,' VARIABLE TIME STEPS ARE PRESCRIBED')");
  static const Format kSteps("(5X,8(5X,E10.4))");
  static const Format kConstant("(/5X,' A CONSTANT TIME STEP OF DELTEN IS PRESCRIBED'/)");
  static const Format kHead3(
      "(/T18,'RE1',T33,'RE2',T50,'U',T63,'WUP',T78,'WNR',T92,'DFAC',T108,'FOR')");
  static const Format kLine3("(5X,8(5X,E10.4))");
  static const Format kHeadDep(
      "(/T8,'DEP(1)',T21,'DEP(2)',T34,'DEP(3)',T47,'DEP(4)',T60,'DEP(5)',T73,'DEP(6)',T86,"
      "'DEP(7)',T99,'DEP(8)',T112,'DEP(9)',T124,'DEP(10)')");
  static const Format kDep("(10(1X,E12.6))");
  static const Format kRock("(/5X,'ROCK PROPERTIES'/)");
  static const Format kRockHead(
      "(5X,'DOMAIN     MAT        DENSITY        POROSITY     ','CONDUCTIVITY     HEAT CAP       "
      "COMPR          EXPAN')");
  static const Format kRockLine("(5X,I4,6X,A5,6(5X,E10.4)/)");
  static const Format kPermHead("(2X,'          PERM1          PERM2          PERM3')");
  static const Format kPermLine("(5X,3(5X,E10.4)/)");
  static const Format kElements("(/5X,'ELEMENTS'/)");
  static const Format kElemHead("(5X,'        ELEMENT       MATERIAL         VOLUME')");
  static const Format kElemLine("(14X,A5,8X,I5,10X,E10.4)");
  static const Format kConnections("(/5X,'CONNECTIONS'/)");
  static const Format kConnHead(
      "(T16,'ELEM1',T31,'ELEM2',T46,'ISOT',T67,'DEL1',T82,'DEL2',T97,'AREA',T112,'BETA')");
  static const Format kConnLine("(5X,2(10X,A5),9X,I5,6X,4(5X,E10.4))");
  static const Format kGeneration("(/5X,'GENERATION DATA'/)");
  static const Format kGenHead(
      "(/'      ELEMENT    SOURCE   TYPE            RATE','          ENTHALPY'/)");
  static const Format kGenLine("(5X,2X,A5,5X,A5,4X,A4,5X,4(5X,E10.4))");
  static const Format kVariableRate("(5X,'VARIABLE RATE IS SPECIFIED'/)");
  static const Format kConstantRate("(5X,'CONSTANT RATE IS SPECIFIED'/)");
  static const Format kWellHead(
      "(/5X,'WELL ON DELIVERABILITY   $$$$$$$$   OPEN IN',I3,'  LAYERS   $$$$$$$$'//5X,"
      "' ELEMENT    SOURCE   TYPE','              PI             PWB          DEL(Z)'/)");
  static const Format kInitial("(/5X,'INITIAL CONDITIONS'/)");
  static const Format kInitHead(
      "(1X,'ELEME INDC   POROSITY       X1         ','  X2           X3           X4           X5 "
      "   ','       X6           X7           X8'/)");
  // The 2X,I1,1X around INDC takes four columns, the same as the 4X in kInitLine, so both forms
  // line up under kInitHead.
  static const Format kInitIndex("(1X,A5,2X,I1,1X,9(E13.6))");
  static const Format kInitLine("(1X,A5,4X,9(E13.6))");
  static const Format kHyst("(2E20.14,I5,4(/4E20.10))");
  static const Format kEnd("(/5X,'END OF INPUT DATA'/)");

  Report& out = s.out();
  const RunParams& p = s.rp;

  write(out, kTitle, kFormFeed);
  write(out, kProblem, s.ex.TITLE);
  write(out, kStars);
  write(out, kStars);

  write(out, kSpecs);
  write(out, kHead1);
  // MOP is numbered from 1, so the span skips entry 0 and covers MOP(1) to MOP(24).
  write(out, kLine1, p.NOITE, p.KDATA, p.MCYC, p.MSEC, p.MCYPR,
        std::span<const i64>(p.MOP.data() + 1, 24), p.DIFF0, p.TEXP, p.BE);
  write(out, kHead2);
  write(out, kLine2, p.TSTART, p.TIMAX, p.DELTEN, p.DELTMX, p.ELST, p.GF, p.REDLT, p.SCALE);

  if (p.NDTREC > 0) {
    write(out, kVariable);
    // Each record counts for eight steps, but the list may hold fewer: with NDTREC = 2 and 13
    // stored values, 13 are printed, not 16. The minimum keeps the span inside DTLIST.
    const auto n = std::min(p.DTLIST.size(), static_cast<std::size_t>(8 * p.NDTREC));
    write(out, kSteps, std::span<const double>(p.DTLIST.data(), n));
  } else {
    write(out, kConstant);
  }

  write(out, kHead3);
  write(out, kLine3, p.RE1, p.RE2, p.U, p.WUP, p.WNR, p.DFAC, p.FOR);

  // Number of primary variables per element; it sizes both the default values DEP printed next and
  // the rows of the initial conditions.
  const auto nval = static_cast<std::size_t>(s.sz.NKIC + 1);
  write(out, kHeadDep);
  write(out, kDep, std::span<const double>(p.DEP.data() + 1, nval));

  if (s.sz.NM > 0) {
    write(out, kRock);
    for (i64 m = 1; m <= s.sz.NM; ++m) {
      const auto d = static_cast<std::size_t>(m);
      write(out, kRockHead);
      write(out, kRockLine, m, s.dom.MAT[d], s.dom.DROK[d], s.dom.POR[d], s.dom.KWET[d],
            s.dom.SPH[d], s.dom.COMPR[d], s.dom.EXPAN[d]);
      write(out, kPermHead);
      write(out, kPermLine, s.dom.PER[d][1], s.dom.PER[d][2], s.dom.PER[d][3]);
    }
  }

  if (s.sz.NEL > 0) {
    write(out, kElements);
    write(out, kElemHead);
    for (i64 n = 1; n <= s.sz.NEL; ++n)
      write(out, kElemLine, s.el.ELEM(n), s.el.IMAT(n), s.el.VOL(n));
  }

  if (s.sz.NCON > 0) {
    write(out, kConnections);
    write(out, kConnHead);
    const Connections& c = s.cn;
    for (i64 k = 1; k <= s.sz.NCON; ++k)
      write(out, kConnLine, c.ELEM1(k), c.ELEM2(k), c.ISOT(k), c.DEL1(k), c.DEL2(k), c.AREA(k),
            c.BETA(k));
  }

  if (s.sz.NOGN > 0) {
    write(out, kGeneration);
    const Generation& g = s.gen;
    bool well_seen = false;
    for (i64 j = 1; j <= s.sz.NOGN; ++j) {
      const std::string_view type = g.GTYPE(j).sub(0, 4);
      if (g.GKTYP(j) == s.sz.NKP1 + 1) {  // well on deliverability, one line per layer
        // The heading is written for the first such item only and takes the number of layers from
        // that item's GLTAB.
        if (!well_seen) write(out, kWellHead, g.GLTAB(j));
        well_seen = true;
        write(out, kGenLine, g.GELEM(j), g.GSORC(j), type, g.PI(j), g.PWB(j), g.DELZ(j));
        // GLTAB is a layer count for this type, so the item must not reach the rate test below,
        // where 3 layers would be reported as a variable rate.
        continue;
      }
      write(out, kGenHead);
      write(out, kGenLine, g.GELEM(j), g.GSORC(j), type, g.GRATE(j), g.GENTH(j));
      // The sign of GLTAB does not matter here: -5 and 5 both mean a variable rate, while -1, 0
      // and 1 give a constant one.
      write(out, std::abs(g.GLTAB(j)) >= 2 ? kVariableRate : kConstantRate);
    }
  }

  if (s.sz.NEL > 0) {
    write(out, kInitial);
    write(out, kInitHead);
    // Same condition as the one under which the INCON block reads and writes a hysteresis record.
    const bool hyst = s.fl.IHYST < 0 && p.MOP[13] == 2;
    std::vector<double> x(nval, 0.0);
    for (i64 n = 1; n <= s.sz.NEL; ++n) {
      for (std::size_t k = 0; k < nval; ++k) {
        // The printed order of the variables can differ from their order in X, so each is looked
        // up. X holds NKP1 values per element: with NKP1 = 3, slot 2 of element 3 is X(8). A
        // variable without a positive slot prints as zero, which also clears the previous
        // element's value from the reused buffer.
        const i64 slot = initial_slot(s, static_cast<i64>(k) + 1);
        x[k] = slot > 0 ? s.X((n - 1) * s.sz.NKP1 + slot) : 0.0;
      }
      if (p.INDEX)
        write(out, kInitIndex, s.el.ELEM(n), s.el.INDC(n), s.el.PHI(n), x);
      else
        write(out, kInitLine, s.el.ELEM(n), s.el.PHI(n), x);
      if (hyst) {
        // H holds 16 values per element, so element 2 has b = 16 and starts at H(17).
        const i64 b = (n - 1) * 16;
        write(out, kHyst, s.hys.H(b + 1), s.hys.H(b + 2), s.hys.ICURV(n), s.hys.H.slice(b + 4, 13));
      }
    }
  }

  write(out, kStars);
  write(out, kEnd);
  write(out, kStars);
  write(out, kStars);
}

}  // namespace vk
