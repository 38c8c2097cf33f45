// The deck reader INPUT: reads the blocks of the input deck, each opened by a
// five-character keyword in columns 1-5, until ENDCY or ENDFI; stores the
// parameter blocks in the global records, hands the mesh, generation and
// initial-condition blocks to their transcribers and MESHM blocks to the mesh
// maker, and at the end of the deck assigns the domain initial conditions
// and lists the records it could not interpret.
#include "input/input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "input/deck_blocks.hpp"
#include "lineq/cpr.hpp"
#include "meshm/meshm.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Keywords in table order; the time-series keywords carry their blank.
enum Keyword : int {
  kPARAM,
  kELEME,
  kCONNE,
  kGENER,
  kINCON,
  kSTART,
  kRESTA,
  kENDCY,
  kENDFI,
  kROCKS,
  kMULTI,
  kTIMES,
  kSELEC,
  kRPCAP,
  kMESHM,
  kINDOM,
  kNOVER,
  kFOFT,
  kGOFT,
  kDIFFU,
  kCOFT,
  kCHEMP,
  kSOLVR,
  kNCGAS,
  kINDEX,
  kHYSTE,
  kNone
};
constexpr std::array<std::string_view, kNone> kKeywords = {
    "PARAM", "ELEME", "CONNE", "GENER", "INCON", "START", "RESTA", "ENDCY", "ENDFI",
    "ROCKS", "MULTI", "TIMES", "SELEC", "RPCAP", "MESHM", "INDOM", "NOVER", "FOFT ",
    "GOFT ", "DIFFU", "COFT ", "CHEMP", "SOLVR", "NCGAS", "INDEX", "HYSTE"};

Keyword lookup(const Name5& key) {
  for (int i = 0; i < kNone; ++i) {
    if (key.view() == kKeywords[static_cast<std::size_t>(i)]) return static_cast<Keyword>(i);
  }
  return kNone;
}

// The deck as the blocks read it: every data record is checked for text past
// column 80, where no field of any block lies (a record one column too long
// has usually every later field shifted by one), and the formatted reads warn
// through the run's diagnostics about reals that read other than they look.
// Keyword records (and the comments among them) are not checked.
class DeckReader : public LineSource {
 public:
  DeckReader(LineSource& in, Diagnostics& diag) : in_(in), diag_(diag) {}
  bool get(std::string& rec) override {
    if (!in_.get(rec)) return false;
    const auto past = rec.size() > 80 ? rec.find_first_not_of(" \t", 80) : std::string::npos;
    if (!keyword && past != std::string::npos) {
      const auto last = rec.find_last_not_of(" \t");
      warn_at(diag_, in_.name(), in_.line(), static_cast<int>(past) + 1, static_cast<int>(last) + 1,
              "TEXT \"" + rec.substr(past, last - past + 1) +
                  "\" PAST COLUMN 80 IS NOT READ; THE FIELDS OF A RECORD END AT COLUMN 80, SO "
                  "THE RECORD MAY HOLD AN EXTRA CHARACTER THAT SHIFTS EVERY LATER FIELD");
    }
    return true;
  }
  std::string name() const override { return in_.name(); }
  std::int64_t line() const override { return in_.line(); }
  Diagnostics* diagnostics() const override { return &diag_; }
  bool keyword = false;  // the next record opens a block (or is a comment)

 private:
  LineSource& in_;
  Diagnostics& diag_;
};

// Time steps of PARAM: 100 values, i.e. at most 12 full records of eight.
constexpr i64 kMaxDtRecords = kMaxDtList / 8;
constexpr i64 kMaxSelecRecords = 64;
constexpr i64 kMaxSelecValues = 512;

std::string num(i64 v) { return std::to_string(v); }

[[noreturn]] void fail(State& s, const std::string& what) {
  throw InputError(s.deck->name(), s.deck->line(), what);
}
// The same for the field in columns c1-c2 of the record last read, which held `value`.
[[noreturn]] void fail_at(State& s, int c1, int c2, const std::string& value,
                          const std::string& what) {
  throw InputError(s.deck->name(), s.deck->line(), c1, c2, value, what);
}

// Reads one statement from the deck; the deck may not end inside a block.
template <class... T>
void get(State& s, std::string_view block, const Format& fmt, T&&... targets) {
  if (read(*s.deck, fmt, std::forward<T>(targets)...) == ReadStatus::Eof) {
    fail(s, "END OF INPUT IN BLOCK *" + std::string(block) + "* BEFORE KEYWORD *ENDCY* OR *ENDFI*");
  }
}

// Slots first..first+n-1 of a 1-based std::array.
template <class T, std::size_t N>
std::span<T> slots(std::array<T, N>& a, i64 first, i64 n) {
  return std::span<T>(a.data() + first, static_cast<std::size_t>(n));
}

// A characteristic curve: type and seven parameters, and for the hysteretic
// type 12 a continuation with parameters 8-14.
void read_curve(State& s, std::string_view block, Curve& c) {
  static const Format kCurve("(I5,5X,7E10.4)");
  static const Format kMore("(8E10.4)");
  Curve t;
  get(s, block, kCurve, t.type, slots(t.p, 0, 7));
  if (t.type == 12) {
    get(s, block, kMore, slots(t.p, 7, 7));
    s.fl.IHYST = -1;
  }
  c = t;
}

void read_param(State& s) {
  static const Format kRec1("(2I2,3I4,24I1,4E10.4)");
  static const Format kRec1a("(I5)");
  static const Format kRec2("(4E10.4,A5,5X,3E10.4)");
  static const Format kSteps("(8E10.4)");
  static const Format kRec3("(8E10.4)");
  static const Format kRec4("(4E20.13)");
  RunParams& p = s.rp;

  get(s, "PARAM", kRec1, p.NOITE, p.KDATA, p.MCYC, p.MSEC, p.MCYPR, slots(p.MOP, 1, 24), p.DIFF0,
      p.TEXP, p.BE);
  if (p.NOITE == 0) p.NOITE = 8;
  if (p.KDATA == 0) p.KDATA = 1;
  if (p.MCYPR == 0) p.MCYPR = 1;

  if (p.INDEX) get(s, "PARAM", kRec1a, p.INDEXDEF);

  get(s, "PARAM", kRec2, p.TSTART, p.TIMAX, p.DELTEN, p.DELTMX, p.ELST, p.GF, p.REDLT, p.SCALE);
  s.in.param2_line = s.deck->line();
  // Time must run forward: an end before the start, a negative largest step
  // or a negative reduction factor would make the run take steps of
  // non-positive length.
  if (p.TIMAX != 0 && p.TIMAX <= p.TSTART)
    fail_at(s, 11, 20, edit_e(p.TIMAX, 10, 4),
            "BLOCK *PARAM*: TIMAX =" + edit_e(p.TIMAX, 11, 4) +
                " IS NOT LATER THAN THE STARTING TIME TSTART =" + edit_e(p.TSTART, 11, 4) +
                "; EXPECTED AN END TIME AFTER TSTART, OR 0 FOR NO LIMIT");
  if (p.DELTMX < 0)
    fail_at(s, 31, 40, edit_e(p.DELTMX, 10, 4),
            "BLOCK *PARAM*: DELTMX =" + edit_e(p.DELTMX, 11, 4) +
                " IS NEGATIVE; EXPECTED THE LARGEST TIME STEP (S), OR 0 FOR NO LIMIT");
  if (p.REDLT < 0)
    fail_at(s, 61, 70, edit_e(p.REDLT, 10, 4),
            "BLOCK *PARAM*: REDLT =" + edit_e(p.REDLT, 11, 4) +
                " IS NEGATIVE; EXPECTED THE FACTOR THAT DIVIDES A FAILED TIME STEP, OR 0 FOR 4");
  if (p.REDLT == 0) p.REDLT = 4.0;
  if (p.SCALE == 0) p.SCALE = 1.0;
  // Volumes are scaled by SCALE**3: a factor whose cube overflows or vanishes
  // would turn every volume (the zero ones of inactive elements too) into
  // infinities and NaN.
  const double cube = p.SCALE * p.SCALE * p.SCALE;
  if (!std::isfinite(cube) || cube == 0.0) {
    fail_at(s, 71, 80, edit_e(p.SCALE, 10, 4),
            "BLOCK *PARAM*: SCALE =" + edit_e(p.SCALE, 11, 4) +
                " HAS A CUBE BEYOND THE RANGE OF REAL NUMBERS; EXPECTED A LENGTH SCALE FACTOR "
                "BETWEEN 1.E-100 AND 1.E+100");
  }

  // A negative first time step announces -trunc(DELTEN) records of prescribed steps.
  p.NDTREC = 0;
  if (p.DELTEN < 0) {
    const double nrec = -std::trunc(p.DELTEN);
    if (!(nrec <= static_cast<double>(kMaxDtRecords))) {
      fail_at(s, 21, 30, edit_e(p.DELTEN, 10, 4),
              "BLOCK *PARAM*: DELTEN =" + edit_e(p.DELTEN, 11, 4) +
                  " ASKS FOR MORE RECORDS OF TIME STEPS THAN CAN BE STORED (AT MOST " +
                  num(kMaxDtRecords) + " RECORDS, " + num(kMaxDtList) + " VALUES)");
    }
    p.NDTREC = static_cast<i64>(nrec);
    p.DTLIST.assign(static_cast<std::size_t>(kMaxDtList), 0.0);
    if (p.NDTREC > 0) {
      s.in.dtlist_line = s.deck->line() + 1;
      get(s, "PARAM", kSteps,
          std::span<double>(p.DTLIST.data(), static_cast<std::size_t>(8 * p.NDTREC)));
      for (i64 k = 0; k < 8 * p.NDTREC; ++k) {
        const double dt = p.DTLIST[static_cast<std::size_t>(k)];
        if (dt >= 0) continue;  // 0: the steps grow from the last one instead
        throw InputError(s.deck->name(), s.in.dtlist_line + k / 8, static_cast<int>(k % 8) * 10 + 1,
                         static_cast<int>(k % 8) * 10 + 10, edit_e(dt, 10, 4),
                         "BLOCK *PARAM*: PRESCRIBED TIME STEP " + num(k + 1) + " =" +
                             edit_e(dt, 11, 4) +
                             " IS NEGATIVE; EXPECTED A TIME-STEP LENGTH (S), OR 0");
      }
    }
    p.DELTEN = p.DTLIST[0];
  }

  get(s, "PARAM", kRec3, p.RE1, p.RE2, p.U, p.WUP, p.WNR, p.DFAC, p.FOR, p.RESLIM);
  if (p.RE1 == 0) p.RE1 = 1.0e-5;
  if (p.RE2 == 0) p.RE2 = 1.0;
  if (p.U == 0) p.U = 0.1;
  if (p.WUP <= 0) p.WUP = 1.0;
  if (p.WNR == 0) p.WNR = 1.0;
  if (p.FOR == 0) p.FOR = 1.0;

  s.ts.KCYC = 0;
  s.ts.ITER = 0;
  s.ts.ITERC = 0;
  s.ts.TBEGIN = p.TSTART;

  get(s, "PARAM", kRec4, slots(p.DEP, 1, s.sz.NKIC + 1));
}

// Values of a ROCKS.1 record that no rock has: warned about, field by field,
// and kept as read.
void check_domain(State& s, const Name5& name, double drok, double por, std::array<double, 3> per,
                  double kwet, double sph) {
  auto say = [&](int c1, const std::string& what) {
    warn_at(s.diag, s.deck->name(), s.deck->line(), c1, c1 + 9,
            "DOMAIN *" + name.str() + "*: " + what);
  };
  auto val = [](double v) { return edit_e(v, 11, 4); };
  if (drok < 0) say(11, "NEGATIVE GRAIN DENSITY DROK =" + val(drok) + " KG/M3");
  const bool solid = por == 0 && per[0] == 0 && per[1] == 0 && per[2] == 0;
  if (solid) {
    warn_at(s.diag, s.deck->name(), s.deck->line(), 21, 60,
            "DOMAIN *" + name.str() +
                "*: POROSITY AND PERMEABILITIES ARE ALL 0, SO THE DOMAIN HOLDS NO FLUID AND LETS "
                "NONE THROUGH (HEAT CONDUCTION ONLY)");
  } else if (!(por > 0 && por <= 1)) {
    say(21,
        "POROSITY POR =" + val(por) +
            (por == 0 ? " LEAVES NO PORE SPACE FOR FLUIDS" : " IS OUTSIDE THE RANGE 0 < POR <= 1"));
  }
  std::string zero;
  for (int k = 0; k < 3; ++k) {
    const auto v = per[static_cast<std::size_t>(k)];
    if (v < 0)
      say(31 + 10 * k, "PERMEABILITY PER(" + std::to_string(k + 1) + ") =" + val(v) +
                           " M2 IS NEGATIVE; FLOWS WOULD RUN AGAINST THE PRESSURE GRADIENT");
    if (v == 0 && !solid) zero += " PER(" + std::to_string(k + 1) + ")";
  }
  if (!zero.empty())
    warn_at(s.diag, s.deck->name(), s.deck->line(), 31, 60,
            "DOMAIN *" + name.str() + "*: PERMEABILITY" + zero +
                " = 0 LETS NO FLUID FLOW THROUGH CONNECTIONS OF THAT DIRECTION (ISOT)");
  if (kwet < 0) say(61, "NEGATIVE HEAT CONDUCTIVITY KWET =" + val(kwet) + " W/(M K)");
  if (sph < 0) say(71, "NEGATIVE SPECIFIC HEAT SPH =" + val(sph) + " J/(KG K)");
}

void read_rocks(State& s) {
  static const Format kRec1("(A5,I5,7E10.4)");
  static const Format kRec11("(8E10.4)");
  static const Format kDomain("(/' DOMAIN NO.',I3,'     MATERIAL NAME -- ',A5)");
  Domains& d = s.dom;
  i64 n = 0;
  for (;;) {
    Name5 name;
    i64 nad = 0;
    double drok = 0, por = 0, per1 = 0, per2 = 0, per3 = 0, kwet = 0, sph = 0;
    get(s, "ROCKS", kRec1, name, nad, drok, por, per1, per2, per3, kwet, sph);
    if (name.blank()) break;
    check_domain(s, name, drok, por, {per1, per2, per3}, kwet, sph);
    if (n == kMaxDomains) {
      fail_at(s, 1, 5, name.str(),
              "BLOCK *ROCKS*: DOMAIN " + name.str() + " EXCEEDS THE CAPACITY OF " +
                  num(kMaxDomains) + " DOMAINS");
    }
    const auto m = static_cast<std::size_t>(++n);
    d.MAT[m] = name;
    d.DROK[m] = drok;
    d.POR[m] = por;
    d.PER[m] = {0.0, per1, per2, per3};
    d.KWET[m] = kwet;
    d.SPH[m] = sph;

    d.COMPR[m] = d.EXPAN[m] = d.KDRY[m] = d.TAU[m] = d.BKLINK[m] = d.XKD6[m] = d.XKD7[m] = 0;
    d.RP[m] = Curve{};
    d.CP[m] = Curve{};
    d.DEPDOM[m][1] = 0;  // no initial conditions of its own
    // NM follows the entries read, so that a failure further on leaves a
    // consistent table.
    s.sz.NM = n;

    if (nad >= 1) {
      get(s, "ROCKS", kRec11, d.COMPR[m], d.EXPAN[m], d.KDRY[m], d.TAU[m], d.BKLINK[m], d.XKD6[m],
          d.XKD7[m]);
      if (d.KDRY[m] < 0)
        warn_at(s.diag, s.deck->name(), s.deck->line(), 21, 30,
                "DOMAIN *" + name.str() +
                    "*: NEGATIVE HEAT CONDUCTIVITY OF THE DESATURATED "
                    "MEDIUM KDRY =" +
                    edit_e(d.KDRY[m], 11, 4) + " W/(M K)");
    }
    if (d.KDRY[m] == 0) d.KDRY[m] = d.KWET[m];
    if (nad >= 2) {
      read_curve(s, "ROCKS", d.RP[m]);
      read_curve(s, "ROCKS", d.CP[m]);
    }
    write(s.out(), kDomain, n, d.MAT[m]);
  }
  s.sz.NM = n;
}

void read_multi(State& s) {
  static const Format kRec("(16I5)");
  i64 nk = 0, neq = 0, nph = 0, nb = 0, nkic = 0;
  get(s, "MULTI", kRec, nk, neq, nph, nb, nkic);

  // The arrays are dimensioned for this module: refuse counts beyond them.
  auto check = [&](const char* what, int field, i64 v, i64 lo, i64 hi) {
    if (v < lo || v > hi) {
      fail_at(s, 5 * field - 4, 5 * field, num(v),
              std::string("BLOCK *MULTI*: ") + what + " = " + num(v) + " IS OUT OF RANGE " +
                  num(lo) + " TO " + num(hi));
    }
  };
  check("NK", 1, nk, 1, kMNK);
  check("NEQ", 2, neq, nk, std::min(nk + 1, kMNEQ));
  check("NPH", 3, nph, 1, kMNPH);
  check("NB", 4, nb, 1, kMNB);
  check("NKIC", 5, nkic < 0 ? -nkic : nkic, 0, nk);

  Sizes& z = s.sz;
  z.NK = nk;
  z.NEQ = neq;
  z.NPH = nph;
  z.NB = nb;
  s.derive_sizes();
  if (nkic == 0) {
    z.NKIC = nk;
  } else if (nkic < 0) {
    z.NKIC = -nkic;
    s.rp.INDEX = false;
  } else {
    z.NKIC = nkic;
  }
}

void read_times(State& s) {
  static const Format kRec1("(2I5,3E10.4)");
  static const Format kTimes("(8E10.4)");
  RunParams& p = s.rp;
  i64 iti = 0, ite = 0;
  double dtmaxp = 0, tinter = 0;
  get(s, "TIMES", kRec1, iti, ite, dtmaxp, tinter);
  if (iti < 0)
    fail_at(s, 1, 5, num(iti), "BLOCK *TIMES*: NUMBER OF PRINT TIMES " + num(iti) + " IS NEGATIVE");
  const bool generate = ite > iti && tinter > 0;
  const i64 total = generate ? ite : iti;
  if (total > kMaxPrintTimes) {
    fail_at(s, generate ? 6 : 1, generate ? 10 : 5, num(total),
            "BLOCK *TIMES*: " + num(total) + " PRINT TIMES EXCEED THE CAPACITY OF " +
                num(kMaxPrintTimes));
  }
  p.DTMAXP = dtmaxp;
  p.TPRINT.assign(static_cast<std::size_t>(kMaxPrintTimes), 0.0);
  p.NTIMES = 0;
  // The print times, record by record: each must come after the one before,
  // or the step to it would have a non-positive length.
  for (i64 i = 0; i < iti; i += 8) {
    std::string rec;
    if (!s.deck->get(rec))
      fail(s, "END OF INPUT IN BLOCK *TIMES* BEFORE KEYWORD *ENDCY* OR *ENDFI*");
    const i64 n = std::min<i64>(8, iti - i);
    read_record_at(s.deck->diagnostics(), s.deck->name(), s.deck->line(), rec, kTimes,
                   std::span<double>(p.TPRINT.data() + i, static_cast<std::size_t>(n)));
    for (i64 k = std::max<i64>(i, 1); k < i + n; ++k) {
      const auto j = static_cast<std::size_t>(k);
      if (p.TPRINT[j] > p.TPRINT[j - 1]) continue;
      const int c1 = static_cast<int>(k - i) * 10 + 1;
      fail_at(s, c1, c1 + 9, field_text(rec, c1, 10),
              "BLOCK *TIMES*: PRINT TIME " + num(k + 1) + " =" + edit_e(p.TPRINT[j], 11, 4) +
                  " IS NOT LATER THAN PRINT TIME " + num(k) + " =" +
                  edit_e(p.TPRINT[j - 1], 11, 4) + "; EXPECTED INCREASING TIMES");
    }
  }
  // Further print times at equal increments after the last one given (after
  // time zero when none is given).
  if (generate) {
    for (i64 i = iti; i < ite; ++i) {
      const auto k = static_cast<std::size_t>(i);
      p.TPRINT[k] = (i == 0 ? 0.0 : p.TPRINT[k - 1]) + tinter;
    }
  }
  p.NTIMES = total;
}

void read_selec(State& s) {
  static const Format kRec1("(16I5)");
  static const Format kWarn(
      "(' WWWWW WARNING WWWWW:',' IE(1) =',I5,' IN BLOCK *SELEC* IS TOO LARGE; CAN READ AT MOST',"
      "' 64 RECORDS'/)");
  static const Format kReals("(8E10.4)");
  RunParams& p = s.rp;
  get(s, "SELEC", kRec1, slots(p.IE, 1, 16));
  const i64 nrec = p.IE[1] > 1 ? p.IE[1] : 1;
  if (nrec > kMaxSelecRecords) write(s.out(), kWarn, p.IE[1]);
  const i64 nval = std::min(8 * std::min(nrec, kMaxSelecRecords), kMaxSelecValues);
  p.FE.fill(0.0);
  get(s, "SELEC", kReals, slots(p.FE, 1, nval));
}

void read_rpcap(State& s) {
  read_curve(s, "RPCAP", s.rp.IRP);
  read_curve(s, "RPCAP", s.rp.ICP);
}

void read_indom(State& s) {
  static const Format kName("(A5)");
  static const Format kNameIndex("(A5,I5)");
  static const Format kValues("(4E20.13)");
  auto& table = s.in.indom;
  for (;;) {
    IndomEntry e;
    if (s.rp.INDEX) {
      get(s, "INDOM", kNameIndex, e.name, e.index);
    } else {
      get(s, "INDOM", kName, e.name);
    }
    if (e.name.blank()) return;
    if (static_cast<i64>(table.size()) == kMaxIndom) {
      fail_at(s, 1, 5, e.name.str(),
              "BLOCK *INDOM*: ENTRY " + e.name.str() + " EXCEEDS THE CAPACITY OF " +
                  num(kMaxIndom) + " ENTRIES");
    }
    e.nval = s.sz.NKIC + 1;
    get(s, "INDOM", kValues, slots(e.dep, 1, e.nval));
    table.push_back(e);
  }
}

// A list of names for time-series output, ended by a blank name or by the
// 100th name. Returns the names read.
template <class Name>
std::vector<Name> read_names(State& s, std::string_view block, const Format& fmt) {
  std::vector<Name> names;
  while (static_cast<i64>(names.size()) < kMaxSeries) {
    Name n;
    get(s, block, fmt, n);
    if (n.blank()) break;
    names.push_back(n);
  }
  return names;
}

void read_foft(State& s) {
  static const Format kName("(A5)");
  Series& t = s.series;
  t.FOFT = read_names<Name5>(s, "FOFT", kName);
  t.NFOFT = static_cast<i64>(t.FOFT.size());
  if (t.NFOFT > 0) s.files.FOFT.open_replace("FOFT");
}

void read_goft(State& s) {
  static const Format kName("(A5)");
  Series& t = s.series;
  t.GOFT = read_names<Name5>(s, "GOFT", kName);
  t.NGOFT = t.GOFT.empty() ? -1 : static_cast<i64>(t.GOFT.size());  // -1: every sink/source
  s.files.GOFT.open_replace("GOFT");
}

void read_coft(State& s) {
  static const Format kName("(A10)");
  Series& t = s.series;
  t.COFT = read_names<Name10>(s, "COFT", kName);
  t.NCOFT = static_cast<i64>(t.COFT.size());
  if (t.NCOFT > 0) s.files.COFT.open_replace("COFT");
}

void read_diffu(State& s) {
  static const Format kRec("(8E10.4)");
  for (i64 k = 1; k <= s.sz.NK; ++k) {
    get(s, "DIFFU", kRec, slots(s.rp.FDIF[static_cast<std::size_t>(k)], 1, s.sz.NPH));
  }
  s.rp.NDIFFU = s.sz.NK;
}

void read_chemp(State& s) {
  static const Format kRec("(8E10.4)");
  Chemp& c = s.chemp;
  get(s, "CHEMP", kRec, c.TCRIT, c.PCRIT, c.ZCRIT, c.OMEGA, c.DIPOLM);
  get(s, "CHEMP", kRec, c.TBOIL, c.VPA, c.VPB, c.VPC, c.VPD);
  get(s, "CHEMP", kRec, c.AMO, c.CPA, c.CPB, c.CPC, c.CPD);
  get(s, "CHEMP", kRec, c.RHOREF, c.TDENRF, c.DIFV0, c.TDIFRF, c.TEXPO);
  get(s, "CHEMP", kRec, c.VLOA, c.VLOB, c.VLOC, c.VLOD, c.VOLCRT);
  get(s, "CHEMP", kRec, c.SOLA, c.SOLB, c.SOLC, c.SOLD);
  get(s, "CHEMP", kRec, c.OCK, c.FOX, c.ALAM);
  c.given = true;
}

void read_solvr(State& s) {
  static const Format kRec("(I1,2X,A2,3X,A2,2(E10.4),A10)");
  RunParams& p = s.rp;
  p.solvr_given = true;
  std::string variant;  // columns 31-40: the variant of MATSLV 7, ignored by the other solvers
  get(s, "SOLVR", kRec, p.MATSLV, p.ZPROCS, p.OPROCS, p.RITMAX, p.CLOSUR, variant);
  // A closure criterion left blank is raised to the smallest one allowed,
  // not set to the usual 1.0E-6: the solves then take far more iterations.
  if (p.CLOSUR == 0 && p.MATSLV != 1 && p.MATSLV != 6)
    warn_at(s.diag, s.deck->name(), s.deck->line(), 21, 30,
            "CLOSUR OF BLOCK *SOLVR* IS BLANK OR 0, WHICH MEANS 1.0E-12 (THE SMALLEST CRITERION) "
            "FOR THE ITERATIVE SOLVER, NOT THE 1.0E-6 USED WITHOUT A BLOCK *SOLVR*; WRITE "
            "1.0E-6 THERE FOR THE USUAL CRITERION");
  if (p.MATSLV == 7) {
    const std::string unknown = cpr_read_variant(s.cpr.opt, variant);
    if (!unknown.empty())
      warn_at(s.diag, s.deck->name(), s.deck->line(), 31, 40,
              "UNKNOWN MATSLV = 7 VARIANT LETTERS *" + unknown + "* IGNORED");
  }
}

void read_ncgas(State& s) {
  static const Format kCount("(I5)");
  static const Format kGas("(A10,E10.4)");
  RunParams& p = s.rp;
  p.ncgas_given = true;
  i64 ncg = 0;
  get(s, "NCGAS", kCount, ncg);
  if (ncg < 0)
    fail_at(s, 1, 5, num(ncg), "BLOCK *NCGAS*: NUMBER OF GASES " + num(ncg) + " IS NEGATIVE");
  p.NCGNAM.clear();
  p.NCGPRO.clear();
  for (i64 i = 0; i < ncg; ++i) {
    FStr<10> name;
    double prop = 0;
    get(s, "NCGAS", kGas, name, prop);
    p.NCGNAM.push_back(name.str());
    p.NCGPRO.push_back(prop);
  }
  s.sz.NCG = ncg;
}

void read_hyste(State& s) {
  static const Format kRec("(16I5)");
  s.rp.hyste_given = true;
  get(s, "HYSTE", kRec, slots(s.fl.IEHYS, 1, 16));
}

// The records that opened no block, in a frame.
void print_comments(State& s) {
  static const Format kHead(
      "(A1/23X,86('*')/23X,'*',84X,'*'/23X,'*',5X,'COMMENTS IN INPUT DATA (HAVE ',"
      "'ENCOUNTERED',I4,' RECORDS WITH UNKNOWN KEYWORDS)',4X,'*'/23X,'*',30X,"
      "'(PRINT UP TO 50 OF THEM)',30X,'*'/23X,'*',84X,'*'/23X,86('*')/23X,'*',84X,'*')");
  static const Format kLine("(23X,'*  ',A80,'  *')");
  static const Format kTail("(23X,'*',84X,'*'/23X,86('*'))");
  write(s.out(), kHead, kFormFeed, s.in.ncomment);
  for (const auto& c : s.in.comments) write(s.out(), kLine, c);
  write(s.out(), kTail);
}

// Domain initial conditions: each INDOM entry goes to the first domain of its name.
void assign_indom(State& s) {
  Domains& d = s.dom;
  for (const IndomEntry& e : s.in.indom) {
    for (i64 m = 1; m <= s.sz.NM; ++m) {
      const auto k = static_cast<std::size_t>(m);
      if (!(d.MAT[k] == e.name)) continue;
      for (i64 j = 1; j <= e.nval; ++j) {
        d.DEPDOM[k][static_cast<std::size_t>(j)] = e.dep[static_cast<std::size_t>(j)];
      }
      if (s.rp.INDEX) d.INDOMX[k] = e.index;
      break;
    }
  }
}

void end_of_deck(State& s) {
  if (s.fl.IHYST < 0 && !s.rp.hyste_given) {
    for (std::size_t i = 1; i <= 3; ++i) s.fl.IEHYS[i] = s.rp.IE[i + 4];
  }
  if (s.in.ncomment > 0) print_comments(s);
  assign_indom(s);
  s.in.comments.clear();
  s.in.indom.clear();
}

}  // namespace

void INPUT(State& s) {
  enter_unit(
      s.in.icall_input, s.vers(),
      UnitInfo{"INPUT", "2.1", "1 JULY      2011", "READ ALL DATA PROVIDED THROUGH FILE *INPUT*"});
  static const Format kKey("(A5,A75)");
  static const Format kEndfi(
      "(/' HAVE READ KEYWORD *ENDFI* IN FILE INPUT ---',' BYPASS FLOW SIMULATION   ',62('*')/"
      "' OPTIONAL  PRINTOUT OF INPUT DATA (FOR MOP(7).NE.0) IS',' AVAILABLE')");

  // Start of the deck.
  s.in.ncomment = 0;
  s.in.comments.clear();
  s.in.indom.clear();
  s.rp.START = false;
  s.series.NFOFT = s.series.NGOFT = s.series.NCOFT = 0;
  s.rp.NTIMES = 0;
  s.fl.NOSIM = 0;
  s.rp.DELTMX = 0;
  s.rp.solvr_given = false;
  s.sz.NCG = 0;
  s.rp.NDIFFU = 0;
  s.rp.IRP = Curve{5, {}};
  s.rp.ICP = Curve{1, {}};
  s.rp.ICP.p[2] = 1.0;
  s.derive_sizes();
  s.sz.NKIC = s.sz.NK;

  // The blocks read the deck through the checking reader.
  DeckReader deck(*s.deck, s.diag);
  struct Restore {
    State& s;
    LineSource* outer;
    ~Restore() { s.deck = outer; }
  } restore{s, s.deck};
  s.deck = &deck;

  for (;;) {
    Name5 key;
    FStr<75> rest;
    deck.keyword = true;
    const ReadStatus got = read(*s.deck, kKey, key, rest);
    deck.keyword = false;
    if (got == ReadStatus::Eof) fail(s, "END OF INPUT BEFORE KEYWORD *ENDCY* OR *ENDFI*");
    switch (lookup(key)) {
      case kPARAM:
        read_param(s);
        break;
      case kELEME:
        deck_eleme(s);
        break;
      case kCONNE:
        deck_conne(s);
        break;
      case kGENER:
        deck_gener(s);
        break;
      case kINCON:
        deck_incon(s);
        break;
      case kSTART:
        s.rp.START = true;
        break;
      case kRESTA:
        break;
      case kENDCY:
        end_of_deck(s);
        return;
      case kENDFI:
        write(s.out(), kEndfi);
        ++s.fl.NOSIM;
        s.fl.ENDFI = true;
        end_of_deck(s);
        return;
      case kROCKS:
        read_rocks(s);
        break;
      case kMULTI:
        read_multi(s);
        break;
      case kTIMES:
        read_times(s);
        break;
      case kSELEC:
        read_selec(s);
        break;
      case kRPCAP:
        read_rpcap(s);
        break;
      case kMESHM:
        MESHM(s);
        break;
      case kINDOM:
        read_indom(s);
        break;
      case kNOVER:
        break;
      case kFOFT:
        read_foft(s);
        break;
      case kGOFT:
        read_goft(s);
        break;
      case kDIFFU:
        read_diffu(s);
        break;
      case kCOFT:
        read_coft(s);
        break;
      case kCHEMP:
        read_chemp(s);
        break;
      case kSOLVR:
        read_solvr(s);
        break;
      case kNCGAS:
        read_ncgas(s);
        break;
      case kINDEX:
        s.rp.INDEX = true;
        break;
      case kHYSTE:
        read_hyste(s);
        break;
      case kNone:
        // Not a keyword: a comment, kept for the notice at the end.
        if (++s.in.ncomment <= kMaxComments) {
          std::string rec = key.str() + rest.str();
          s.in.comments.emplace_back(rec);
        }
        break;
    }
  }
}

// Combinations the simulation cannot run, refused before any file is loaded:
// each prints its reason and bypasses the flow simulation.
void check_deck(State& s) {
  static const Format kNoChemp(
      "(/' +++ NK = 3: THE VOLATILE ORGANIC COMPOUND NEEDS ITS PROPERTIES, BUT THE INPUT DECK HAS',"
      "' NO BLOCK *CHEMP*'//' ----------------- SKIP FLOW SIMULATION -----------------')");
  static const Format kIsoQloss(
      "(/' +++ MOP(15) =',I2,' ASKS FOR HEAT EXCHANGE WITH CONFINING BEDS, BUT NEQ = NK =',I2,"
      "' GIVES NO ENERGY EQUATION (ISOTHERMAL RUN)'//"
      "' ----------------- SKIP FLOW SIMULATION -----------------')");
  if (s.sz.NK == 3 && !s.chemp.given) {
    write(s.out(), kNoChemp);
    ++s.fl.NOSIM;
  }
  if (s.rp.MOP[15] >= 1 && s.sz.NEQ == s.sz.NK) {
    write(s.out(), kIsoQloss, s.rp.MOP[15], s.sz.NK);
    ++s.fl.NOSIM;
  }
  // A run that is to take time steps needs a first one of positive length.
  const RunParams& p = s.rp;
  if (p.MCYC > 0 && !(p.DELTEN > 0)) {
    const bool listed = p.NDTREC > 0;
    const std::string text = edit_e(p.DELTEN, 10, 4);
    throw InputError(s.deck->name(), listed ? s.in.dtlist_line : s.in.param2_line, listed ? 1 : 21,
                     10 + (listed ? 0 : 20), text,
                     std::string("BLOCK *PARAM*: ") +
                         (listed ? "THE FIRST PRESCRIBED TIME STEP" : "DELTEN") + " =" +
                         edit_e(p.DELTEN, 11, 4) +
                         " GIVES A FIRST TIME STEP OF NON-POSITIVE LENGTH; EXPECTED A LENGTH IN "
                         "SECONDS (OR -N FOR N RECORDS OF PRESCRIBED STEPS)");
  }
}

}  // namespace vk
