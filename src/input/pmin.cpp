// Block-by-block permeability modification and its random-number generator.
//
// The modifier M of an element multiplies the absolute permeabilities of its
// domain, and its capillary pressure is divided by SQRT(M). The domain named
// "SEED " selects how M is obtained: DROK seeds "linear" random modifiers,
// POR (with DROK = 0) "logarithmic" ones, PER(1) scales them and PER(2) is a
// shift subtracted from every modifier; with DROK = POR = 0 the modifiers
// read from the element records are used.
#include "input/pmin.hpp"

#include <cmath>

#include "common/format.hpp"
#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

// The whole state travels in S: a returned value is (K + 0.5)/kM, so the next call gets K back by
// multiplying by kM and truncating. For a non-negative S the result lies strictly between 0 and 1,
// from 0.5/566927 up to 566926.5/566927. Example: S = 0.5 gives I = 283463, K = (3612 * 283463 +
// 5701) mod 566927 = 3895, and returns 3895.5/566927, about 0.00687; the next call recovers I =
// 3895 from that.
void RANDVK(State& s, double& S) {
  enter_unit(s.rf.icall_randvk, s.vers(),
             UnitInfo{"RANDVK", "1.0", "29 NOVEMBER  1993",
                      "RANDOM NUMBERS (MULTIPLICATIVE CONGRUENTIAL METHOD)"});
  constexpr i64 kM = 566927, kA = 3612, kC = 5701;
  double t = std::trunc(S * static_cast<double>(kM));
  // A seed so large that S*M overflows: reduce it modulo M first, so that the
  // integer below stays representable.
  if (!std::isfinite(t))
    t = std::trunc(std::fmod(S, static_cast<double>(kM)) * static_cast<double>(kM));
  // K depends on I only modulo kM; reducing a huge I first keeps the integer
  // product in range without changing K for non-negative seeds.
  const i64 i = std::fabs(t) < 2.5e15 ? static_cast<i64>(t)
                                      : static_cast<i64>(std::fmod(t, static_cast<double>(kM)));
  const i64 k = (kA * i + kC) % kM;
  // The added half keeps S away from both 0 and 1. It also puts S * kM midway between two
  // integers, so rounding in the division and the later multiplication cannot make the truncation
  // return K-1.
  S = (static_cast<double>(k) + 0.5) / static_cast<double>(kM);
}

// Needs the domains of ROCKS, the element count NEL and the modifiers PMX read from the element
// records, so read_mesh calls it once those are in place. It reports the choice in IPMOD,
// overwrites or shifts PMX in place, and signals a refusal by raising NOSIM rather than by a
// return value.
void PMIN(State& s) {
  enter_unit(s.rf.icall_pmin, s.vers(),
             UnitInfo{"PMIN", "1.0", "26 SEPTEMBER 1997",
                      "INITIALIZE BLOCK-BY-BLOCK PERMEABILITY MODIFIERS"});
  static const Format kCapabilities(
      R"f((A1/' ',131('&')/' ',33('&'),'   SUMMARY OF CAPABILITIES FOR',' RANDOM PERMEABILITY MODIFICATION   ',32('&')/' ',131('&')//' MODIFICATION OF ABSOLUTE PERMEABILITY ON A GRID',' BLOCK-BY-GRID BLOCK BASIS WILL BE MADE WHEN A DOMAIN',' "SEED " IS PRESENT IN DATA'/' BLOCK "ROCKS", AS FOLLOWS.'/30X,'      K    --->    K','''',' = K*M'//' HERE, K IS THE ABSOLUTE PERMEABILITY SPECIFIED FOR THE',' RESERVOIR DOMAIN TO WHICH THE GRID BLOCK BELONGS.',' PARAMETER M IS A'/' "PERMEABILITY MODIFIER" WHICH CAN BE',' INTERNALLY GENERATED OR EXTERNALLY PRESCRIBED BY THE',' USER ON A BLOCK-BY-BLOCK BASIS.'/))f");
  static const Format kCapillary(
      R"f((' WHEN PERMEABILITY MODIFICATION IS IN EFFECT, CAPILLARY PRESSURE IS SCALED AS',' PCAP ---> PCAP/SQRT(M), IN KEEPING WITH THE SCALING'/' OF CAPILLARY PRESSURE WITH THE INVERSE SQUARE ROOT OF PERMEABILITY.'/' USER-SUPPLIED MODIFIERS PMX ARE ENTERED IN COLUMNS 41-50 OF THE ELEMENT RECORDS IN DATA BLOCK "ELEME".'/' THE OPTIONS ARE SELECTED THROUGH THE DATA OF A DOMAIN "SEED " IN DATA BLOCK "ROCKS", AS SUMMARIZED BELOW.'/))f");
  static const Format kOptions(
      R"f((' ',131('&')/' SUMMARY OF AVAILABLE PERMEABILITY MODIFICATION OPTIONS'/'          (WITH S - RANDOM NUMBER BETWEEN 0 AND 1;',' PMX - USER-SUPPLIED MODIFIERS IN DATA BLOCK "ELEME"):'/'      (1) EXTERNALLY SUPPLIED:        M = PMX - PER(2)'/'      (2) "LINEAR"      (DROK.NE.0):  M = PER(1) * S',' - PER(2)'/'      (3) "LOGARITHMIC" (DROK.EQ.0):  M = EXP(','- PER(1) * S) - PER(2)'/' ',131('&')/))f");
  static const Format kPresence(
      R"f((12X,'&&&& IF A DOMAIN "SEED " IS PRESENT,',' PERMEABILITY MODIFICATION WILL BE MADE'/12X,'&&&& IF NO DOMAIN "SEED " IS PRESENT,',' NO PERMEABILITY MODIFICATION WILL BE MADE'))f");
  static const Format kAbsent(
      R"f((' ',66('>'),65('<')/' ',27('>'),'  DOMAIN =',' "SEED " IS NOT PRESENT, NO PERMEABILITY MODIFICATION WILL',' BE MADE  ',26('<')/' ',66('>'),65('<')))f");
  static const Format kPresent(
      R"f((' ',65('>'),66('<')/' ',30('>'),'  DOMAIN =',' "SEED " IS PRESENT, PERMEABILITY MODIFICATION WILL BE MADE  ',30('<')/' ',65('>'),66('<')))f");
  static const Format kUsed(
      R"f((/' DATA PROVIDED IN DOMAIN "SEED " ARE USED TO',' SELECT THE FOLLOWING OPTIONS.'))f");
  // The four option descriptions, with the domain's value, or with "***"
  // when there is no domain "SEED ".
  static const Format kDrok(
      R"f((/' DROK   = ',E12.6,' *** RANDOM NUMBER SEED FOR INTERNAL',' GENERATION OF "LINEAR" PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO INTERNAL GENERATION OF',' "LINEAR" PERMEABILITY MODIFIERS.'/'        > 0: PERFORM "LINEAR" PERMEABILITY MODIFICATION;',' RANDOM MODIFIERS ARE GENERATED INTERNALLY WITH DROK',' AS SEED.'))f");
  static const Format kDrokNone(
      R"f((/' DROK   = *** RANDOM NUMBER SEED FOR INTERNAL',' GENERATION OF "LINEAR" PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO INTERNAL GENERATION OF',' "LINEAR" PERMEABILITY MODIFIERS.'/'        > 0: PERFORM "LINEAR" PERMEABILITY MODIFICATION;',' RANDOM MODIFIERS ARE GENERATED INTERNALLY WITH DROK',' AS SEED.'))f");
  static const Format kPor(
      R"f((/' POR    = ',E12.6,' *** RANDOM NUMBER SEED FOR INTERNAL',' GENERATION OF "LOGARITHMIC" PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO INTERNAL GENERATION OF',' "LOGARITHMIC" PERMEABILITY MODIFIERS.'/'        > 0: PERFORM "LOGARITHMIC" PERMEABILITY MODIFICATION (ONLY WHEN DROK = 0);',' RANDOM MODIFIERS ARE GENERATED INTERNALLY WITH POR AS SEED.'))f");
  static const Format kPorNone(
      R"f((/' POR    = *** RANDOM NUMBER SEED FOR INTERNAL',' GENERATION OF "LOGARITHMIC" PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO INTERNAL GENERATION OF',' "LOGARITHMIC" PERMEABILITY MODIFIERS.'/'        > 0: PERFORM "LOGARITHMIC" PERMEABILITY MODIFICATION (ONLY WHEN DROK = 0);',' RANDOM MODIFIERS ARE GENERATED INTERNALLY WITH POR AS SEED.'))f");
  static const Format kPer1(
      R"f((/' PER(1) = ',E12.6,' *** SCALE FACTOR SRAN OF THE RANDOM PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) SRAN = 1.'/'        > 0: "LINEAR" MODIFIERS ARE M = SRAN*S,',' "LOGARITHMIC" MODIFIERS ARE M = EXP(-SRAN*S).'))f");
  static const Format kPer1None(
      R"f((/' PER(1) = *** SCALE FACTOR SRAN OF THE RANDOM PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) SRAN = 1.'/'        > 0: "LINEAR" MODIFIERS ARE M = SRAN*S,',' "LOGARITHMIC" MODIFIERS ARE M = EXP(-SRAN*S).'))f");
  static const Format kPer2(
      R"f((/' PER(2) = ',E12.6,' *** SHIFT SUBTRACTED FROM ALL PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO SHIFT.'/'        > 0: M ---> M - PER(2); MODIFIERS THAT BECOME NEGATIVE ARE SET TO ZERO',' (IMPERMEABLE GRID BLOCKS).'/))f");
  static const Format kPer2None(
      R"f((/' PER(2) = *** SHIFT SUBTRACTED FROM ALL PERMEABILITY MODIFIERS.'/'        = 0: (DEFAULT) NO SHIFT.'/'        > 0: M ---> M - PER(2); MODIFIERS THAT BECOME NEGATIVE ARE SET TO ZERO',' (IMPERMEABLE GRID BLOCKS).'/))f");
  static const Format kOption1(
      "(' ',131('&')/' ',3('&'),25X,'   OPTION 1:',' EXTERNALLY SUPPLIED PERMEABILITY MODIFICATION "
      "IS IN',' EFFECT   ',26X,3('&')/' ',131('&')/)");
  static const Format kGenerate(
      "(' ',131('&')/' ',3('&'),'   GENERATE RANDOM PERMEABILITY MODIFIERS FOR',I5,' GRID BLOCKS "
      "WITH SEED S = ',E12.6,', SCALE FACTOR',' SRAN = ',E12.6,'  ',3('&'))");
  static const Format kOption2(
      R"f((' ',3('&'),31X,'   OPTION 2: "LINEAR" PERMEABILITY',' MODIFICATION IS IN EFFECT   ',31X,3('&')/' ',131('&')/))f");
  static const Format kOption3(
      R"f((' ',3('&'),29X,'   OPTION 3: "LOGARITHMIC"',' PERMEABILITY MODIFICATION IS IN EFFECT   ',28X,3('&')/' ',131('&')/))f");
  static const Format kImpermeable(
      "(' OF NEL = ',I5,' GRID BLOCKS, A TOTAL',' OF IM = ',I5,' OR ',F5.2,' % IS IMPERMEABLE'/)");
  // The text already ends with the line announcing the skipped simulation, so the branch that
  // writes it has just the flags left to set.
  static const Format kNegativeSeed(
      R"f((' RANDOM NUMBER SEED ',A,' = ',E12.6,' OF DOMAIN "SEED " IS NEGATIVE; THE GENERATOR NEEDS A POSITIVE SEED'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");

  Report& out = s.out();
  write(out, kCapabilities, kFormFeed);
  write(out, kCapillary);
  write(out, kOptions);
  write(out, kPresence);

  // IPMOD holds the outcome: 0 no modification, 1 modifiers as read, 2 linear, 3 logarithmic. It
  // is cleared first so that the early return without a "SEED " domain leaves modification off.
  s.fl.IPMOD = 0;
  std::size_t d = 0;
  // Domains are numbered from 1, so d = 0 can stand for "not found" and also keeps the loop
  // running; the first domain of that name wins.
  for (i64 m = 1; m <= s.sz.NM && d == 0; ++m)
    if (s.dom.MAT[static_cast<std::size_t>(m)] == Name5("SEED ")) d = static_cast<std::size_t>(m);
  // The options are still listed, with asterisks in place of values. PMX keeps what the element
  // records held, and IPMOD = 0 marks it as not in effect.
  if (d == 0) {
    write(out, kAbsent);
    write(out, kDrokNone);
    write(out, kPorNone);
    write(out, kPer1None);
    write(out, kPer2None);
    return;
  }

  // The "SEED " domain lends its ordinary property fields as parameters: here its density,
  // porosity and first two permeabilities are seeds, scale and shift, not rock properties.
  const double drok = s.dom.DROK[d], por = s.dom.POR[d];
  const double per1 = s.dom.PER[d][1], per2 = s.dom.PER[d][2];
  write(out, kPresent);
  write(out, kUsed);
  write(out, kDrok, drok);
  write(out, kPor, por);
  write(out, kPer1, per1);
  write(out, kPer2, per2);

  const i64 nel = s.sz.NEL;
  double seed = 0.0;
  // DROK is tested first and wins over POR. With DROK = 0.3 and POR = 0.5 the mode is 2 and the
  // sequence starts from 0.3; POR is then printed but not used.
  if (drok != 0.0) {
    s.fl.IPMOD = 2;
    seed = drok;
  } else if (por == 0.0) {
    // Neither seed is given, so the modifiers read with the elements stay in PMX. PER(1) plays no
    // part in this mode, while the shift PER(2) further down still applies.
    s.fl.IPMOD = 1;
    write(out, kOption1);
  } else {
    s.fl.IPMOD = 3;
    seed = por;
  }

  if (s.fl.IPMOD >= 2) {
    // A negative seed can produce draws outside 0 .. 1. IPMOD goes back to 0 so that no
    // half-chosen mode remains, and the raised NOSIM is what read_mesh compares to notice the
    // refusal.
    if (seed < 0.0) {
      write(out, kNegativeSeed, s.fl.IPMOD == 2 ? "DROK" : "POR", seed);
      s.fl.IPMOD = 0;
      ++s.fl.NOSIM;
      return;
    }
    // A zero scale stands for the default 1. Taken literally it would make each linear modifier 0
    // and each logarithmic one 1.
    const double sran = per1 == 0.0 ? 1.0 : per1;
    write(out, kGenerate, nel, seed, sran);
    write(out, s.fl.IPMOD == 2 ? kOption2 : kOption3);
    // S carries the generator from one element to the next, so a modifier depends on the seed and
    // on the element's position in the mesh. Reordering, adding or dropping elements changes the
    // modifiers of those that follow.
    double S = seed;
    for (i64 n = 1; n <= nel; ++n) {
      RANDVK(s, S);
      // For a positive scale, linear modifiers fall between 0 and SRAN, logarithmic ones between
      // EXP(-SRAN) and 1. With SRAN = 2 and S = 0.5 the linear form gives 1.0 and the logarithmic
      // form EXP(-1), about 0.368.
      s.el.PMX(n) = s.fl.IPMOD == 2 ? sran * S : std::exp(-sran * S);
    }
  }

  // The shift applies in all three modes, after generation. With PER(2) = 0.3 a modifier of 0.8
  // becomes 0.5, and one of 0.2 becomes -0.1 and is set to 0. A negative PER(2) raises the
  // modifiers instead.
  if (per2 != 0.0) {
    i64 im = 0;  // impermeable elements
    for (i64 n = 1; n <= nel; ++n) {
      s.el.PMX(n) -= per2;
      // A negative modifier would mean a negative permeability and has no real square root for the
      // capillary scaling, so it is cut off at 0. IM counts the elements cut off here.
      if (s.el.PMX(n) < 0.0) {
        s.el.PMX(n) = 0.0;
        ++im;
      }
    }
    const double percent =
        nel > 0 ? 100.0 * static_cast<double>(im) / static_cast<double>(nel) : 0.0;
    write(out, kImpermeable, nel, im, percent);
  }
}

}  // namespace vk
