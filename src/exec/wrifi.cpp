// The restart file SAVE: the current primary variables of every element in
// the layout of INCON, so that a later run continues from this state.
#include <cstdint>
#include <string>

#include "common/diagnostics.hpp"
#include "common/registry.hpp"
#include "state/restart.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kWRIFI{"WRIFI", "2.1", " 1 JULY      2011",
                      "AT THE COMPLETION OF A VESKAR RUN, WRITE PRIMARY VARIABLES ON FILE *SAVE*; "
                      "SAVE HISTORY IF HYSTERETIC CURVES"};
// The counters of the restart record have five columns. One that outgrows
// them is written as its last five digits (the count modulo 100000), like an
// odometer, so that the file still restarts and its layout stays as other
// programs read it; the steps counted on from there keep the phase of the
// every-tenth-step and print schedules. A warning says so once per run.
std::int64_t five_digits(State& s, std::int64_t v, const char* what, bool& warned) {
  if (v >= 0 && v <= 99999) return v;
  const std::int64_t w = ((v % 100000) + 100000) % 100000;
  if (!warned) {
    warned = true;
    warn(s.diag, std::string(what) + " = " + std::to_string(v) +
                     " DOES NOT FIT THE FIVE COLUMNS OF THE RESTART RECORD OF FILE *SAVE*; "
                     "WRITTEN AS ITS LAST FIVE DIGITS, " +
                     std::to_string(w));
  }
  return w;
}

}  // namespace

void WRIFI(State& s) {
  enter_unit(s.ex.icall_wrifi, s.vers(), kWRIFI);
  static const Format kMsg(
      "(/' WRITE FILE *SAVE* AFTER',I5,' TIME STEPS  ---  THE',' TIME IS ',E12.6,' SECONDS'/)");
  static const Format kHead("('INCON -- INITIAL CONDITIONS FOR',I5,' ELEMENTS AT TIME',E14.6)");
  static const Format kElem("(A5,10X,E15.8/1(4E20.13))");
  static const Format kElemIndex("(A5,10X,E15.8,I2/1(4E20.13))");
  static const Format kHys("(2E20.14,I5,15X,E20.14,4(/3E20.14))");
  static const Format kTrailer("(3I5,2E15.8)");

  s.ts.KCYC -= 1;
  SeqFile& f = s.files.SAVE;
  f.rewind();
  // Written beside the old SAVE and renamed over it at the end-of-file mark:
  // a run killed while writing leaves the previous complete file.
  f.begin_rewrite();
  write(s.out(), kMsg, s.ts.KCYC, s.ts.SUMTIM);
  write(f, kHead, s.sz.NEL, s.ts.SUMTIM);
  const std::int64_t nkp1 = s.sz.NKP1;
  for (std::int64_t n = 1; n <= s.sz.NEL; ++n) {
    const auto x = s.X.slice((n - 1) * nkp1 + 1, static_cast<std::size_t>(nkp1));
    if (s.rp.INDEX)
      write(f, kElemIndex, s.el.ELEM(n), s.el.PHI(n), s.el.INDC(n), x);
    else
      write(f, kElem, s.el.ELEM(n), s.el.PHI(n), x);
    if (s.fl.IHYST < 0) {
      const auto h = s.hys.H.slice((n - 1) * 16 + 1, 16);
      write(f, kHys, h[0], h[1], s.hys.ICURV(n), h.subspan(3));
    }
  }
  f.put("+++  ");
  write(f, kTrailer, five_digits(s, s.ts.KCYC, "THE TIME-STEP COUNT KCYC", s.ex.kcyc_wrapped),
        five_digits(s, s.ts.ITERC, "THE ITERATION COUNT ITERC", s.ex.iterc_wrapped), s.sz.NM,
        s.rp.TSTART, s.ts.SUMTIM);
  f.endfile();
}

}  // namespace vk
