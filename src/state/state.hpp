// The global records of the simulator, gathered in one object that MAIN
// creates once and hands by reference to every unit. Everything starts zero
// (blank for names) except the constant name table; arrays are 1-based and
// element-wise data of M values per element sit at (N-1)*M+K.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/format.hpp"
#include "common/one_based.hpp"
#include "common/seqfile.hpp"
#include "common/text.hpp"
#include "eos/eos_module_state.hpp"
#include "eos/eos_state.hpp"
#include "eos/qloss_state.hpp"
#include "exec/progress_state.hpp"
#include "flow/flow_state.hpp"
#include "input/input_state.hpp"
#include "input/rfile_state.hpp"
#include "lineq/cpr_state.hpp"
#include "lineq/lineq_state.hpp"
#include "lineq/linsys_state.hpp"
#include "meshm/meshm_state.hpp"
#include "output/output_state.hpp"
#include "state/capacity.hpp"

namespace vk {

using i64 = std::int64_t;

// Dimensions of this build (state/capacity.hpp derives them from the configured capacities).
inline constexpr i64 kMNEL = kCapacity.MNEL;    // volume elements
inline constexpr i64 kMNCON = kCapacity.MNCON;  // connections
inline constexpr i64 kMNEQ = kCapacity.MNEQ;    // equations per element
inline constexpr i64 kMNK = kCapacity.MNK;      // mass components
inline constexpr i64 kMNPH = kCapacity.MNPH;    // phases
inline constexpr i64 kMNB =
    kCapacity.MNB;  // secondary parameters per phase other than mass fractions
inline constexpr i64 kMNOGN = kCapacity.MNOGN;  // generation items
inline constexpr i64 kMGTAB = kCapacity.MGTAB;  // tabular generation data
inline constexpr i64 kMPRIM = kCapacity.MPRIM;  // primary-variable arrays (MNEL*MNEQ)
inline constexpr i64 kMSEC = kCapacity.MSEC;    // secondary-parameter array PAR
inline constexpr i64 kMNZ = kCapacity.MNZ;      // Jacobian entries ((MNEL+2*MNCON)*MNEQ**2)
inline constexpr i64 kLIRN = kCapacity.LIRN;
inline constexpr i64 kLICN = kCapacity.LICN;
// Room the element, connection and generation records start with: that of a problem of the
// default build's size, or this build's capacity when smaller. Loading a problem grows the records
// to its size (never beyond the capacity, which the input checks), so that a build for large meshes
// costs a small problem no more memory than the default build.
inline constexpr i64 kStartMNEL = kMNEL < 12000 ? kMNEL : 12000;
inline constexpr i64 kStartMNCON = kMNCON < 25000 ? kMNCON : 25000;
inline constexpr i64 kStartMNOGN = kMNOGN < 300 ? kMNOGN : 300;
inline constexpr i64 kStartMGTAB = kMGTAB < 2000 ? kMGTAB : 2000;

// Grows every array of the list to at least n values (new values zero or blank); a longer array
// keeps its values and its storage.
template <class... A>
void grow_to(i64 n, A&... a) {
  const auto m = static_cast<std::size_t>(n);
  ((a.size() < n ? a.resize(m) : void()), ...);
}

// Gives back the storage of every array of the list beyond the values it holds: an array grown
// one record at a time keeps up to as much again in reserve.
template <class... A>
void shed_slack(A&... a) {
  (a.raw().shrink_to_fit(), ...);
}

inline constexpr i64 kMaxDomains = 27;
inline constexpr i64 kMaxPrintTimes = 100;
inline constexpr i64 kMaxDtList = 100;
inline constexpr i64 kMaxSeries = 100;  // FOFT, GOFT, COFT names

// Dimension record.
struct Dims {
  i64 MNEL = 0, MNCON = 0, MNEQ = 0, MNK = 0, MNBK = 0, MNOGN = 0, MGTAB = 0, MNPH = 0;
  i64 MPRIM = 0, MSEC = 0, MNZ = 0, LIRN = 0, LICN = 0;
  // Sizes stored for the linear-equation units: MNEL+1, MNZ+1, MPRIM+1, and the
  // real and integer solver work-space lengths.
  i64 NELP1 = 0, NZP1 = 0, NPRIMP1 = 0, LENW = 0, LENIW = 0;
};

// Problem sizes.
struct Sizes {
  i64 NEL = 0;   // elements
  i64 NELA = 0;  // active elements (first NELA)
  i64 NCON = 0;  // connections
  i64 NOGN = 0;  // generation items
  i64 NK = 3;    // mass components
  i64 NEQ = 4;   // balance equations per element
  i64 NPH = 3;   // phases: gas, aqueous, NAPL
  i64 NB = 6;    // secondary parameters per phase other than mass fractions
  i64 NKP1 = 4, NEQP1 = 5, NBNK = 9, NSPS = 29, NFLUX = 9;
  i64 NKIC = 3;  // components given in initial data
  i64 NCG = 0;   // non-condensible gases (NCGAS)
  i64 NM = 0;    // material domains
};

// Element record (room for the elements loaded, at most MNEL).
struct Elements {
  OneBased<Name5> ELEM;
  OneBased<double> VOL, AHT, PMX, XC, YC, ZC, PHI, TREF, PREF;
  OneBased<i64> IMAT, INDC;
  void allocate(i64 n) {
    const auto m = static_cast<std::size_t>(n);
    ELEM.assign(m);
    for (auto* a : {&VOL, &AHT, &PMX, &XC, &YC, &ZC, &PHI, &TREF, &PREF}) a->assign(m, 0.0);
    IMAT.assign(m, 0);
    INDC.assign(m, 0);
  }
  // Room for element n.
  void fit(i64 n) {
    if (n <= ELEM.size()) return;
    grow_to(n, ELEM, VOL, AHT, PMX, XC, YC, ZC, PHI, TREF, PREF, IMAT, INDC);
  }
  // No room beyond the elements loaded (or the start room).
  void shed() { shed_slack(ELEM, VOL, AHT, PMX, XC, YC, ZC, PHI, TREF, PREF, IMAT, INDC); }
};

// Element numbers and direction indices of the connections: 32-bit, which every capacity of
// elements allows.
using ConnIndex = std::int32_t;
static_assert(kMNEL < std::numeric_limits<ConnIndex>::max(), "element numbers fit ConnIndex");

// Connection record (room for the connections loaded, at most MNCON; FLO and VEL NPH per
// connection).
struct Connections {
  OneBased<ConnIndex> IEL1, IEL2, ISOT;
  OneBased<Name5> ELEM1, ELEM2;
  OneBased<double> DEL1, DEL2, AREA, BETA, EMIS, FLOH, FLO, VEL, FVOCG, FVOCW;
  void allocate(i64 n, i64 nph) {
    const auto m = static_cast<std::size_t>(n);
    IEL1.assign(m, 0);
    IEL2.assign(m, 0);
    ISOT.assign(m, 0);
    ELEM1.assign(m);
    ELEM2.assign(m);
    for (auto* a : {&DEL1, &DEL2, &AREA, &BETA, &EMIS, &FLOH, &FVOCG, &FVOCW}) a->assign(m, 0.0);
    FLO.assign(m * static_cast<std::size_t>(nph), 0.0);
    VEL.assign(m * static_cast<std::size_t>(nph), 0.0);
  }
  // Room for connection n.
  void fit(i64 n, i64 nph) {
    if (n <= IEL1.size()) return;
    grow_to(n, IEL1, IEL2, ISOT, ELEM1, ELEM2, DEL1, DEL2, AREA, BETA, EMIS, FLOH, FVOCG, FVOCW);
    grow_to(n * nph, FLO, VEL);
  }
  // No room beyond the connections loaded (or the start room).
  void shed() {
    shed_slack(IEL1, IEL2, ISOT, ELEM1, ELEM2, DEL1, DEL2, AREA, BETA, EMIS, FLOH, FVOCG, FVOCW,
               FLO, VEL);
  }
};

// One set of characteristic-curve parameters: type and 14 parameters.
struct Curve {
  i64 type = 0;
  std::array<double, 14> p{};  // p[0] is parameter 1
};

// Domain record (27 domains).
struct Domains {
  std::array<Name5, kMaxDomains + 1> MAT{};  // index 1..27
  std::array<double, kMaxDomains + 1> DROK{}, POR{}, KWET{}, KDRY{}, SPH{}, COMPR{}, EXPAN{}, TAU{},
      BKLINK{}, XKD6{}, XKD7{};  // XKD6/XKD7: sixth and seventh optional values
  std::array<std::array<double, 4>, kMaxDomains + 1> PER{};  // PER[d][ISOT], ISOT 1..3
  std::array<Curve, kMaxDomains + 1> RP{}, CP{};             // domain curves (type 0: use defaults)
  // Domain initial conditions (INDOM): first value 0 marks "none".
  std::array<std::array<double, 22>, kMaxDomains + 1> DEPDOM{};  // values 1..NKIC+1 at [1..]
  std::array<i64, kMaxDomains + 1> INDOMX{};                     // phase-state index
};

// Properties of the volatile organic compound (CHEMP).
struct Chemp {
  double TCRIT = 0, PCRIT = 0, ZCRIT = 0, OMEGA = 0, DIPOLM = 0;
  double TBOIL = 0, VPA = 0, VPB = 0, VPC = 0, VPD = 0;
  double AMO = 0, CPA = 0, CPB = 0, CPC = 0, CPD = 0;
  double RHOREF = 0, TDENRF = 0, DIFV0 = 0, TDIFRF = 0, TEXPO = 0;
  double VLOA = 0, VLOB = 0, VLOC = 0, VLOD = 0, VOLCRT = 0;
  double SOLA = 0, SOLB = 0, SOLC = 0, SOLD = 0;
  double OCK = 0, FOX = 0, ALAM = 0;
  bool given = false;
};

// Generation record (room for the items loaded, at most MNOGN; time tables at most MGTAB).
struct Generation {
  OneBased<Name5> GELEM, GSORC, GTYPE;
  OneBased<i64> GNEL, GKTYP, GLTAB, GLTABF;   // GLTABF: start of the item's time table
  OneBased<double> GRATE, GENTH, GRATEA, FF;  // FF: NPH per item
  // Per item: offset of its time table (points GTPOS+1 .. GTPOS+|GLTAB|), its
  // wellbore-table number (F-types), its third value (layer thickness DELZ of a
  // well on deliverability), productivity index, bottom-hole pressure, start
  // value of the well-rate iteration, and the rate of a "VOL." item.
  OneBased<i64> GTPOS, WTAB;
  OneBased<double> DELZ, PI, PWB, GWELL0, GVOL;
  // Time tables of all tabular items, one after the other (length MGTAB).
  OneBased<double> GTTIME, GTRATE, GTENTH;
  // Flowing-wellbore-pressure tables: per table its offset in WFLO and its
  // numbers of rates and enthalpies; WFLO holds rates, enthalpies, pressures.
  i64 NWTAB = 0;
  OneBased<i64> WPOS, WNG, WNH;
  OneBased<double> WFLO;
  void allocate(i64 n, i64 nph) {
    const auto m = static_cast<std::size_t>(n);
    GELEM.assign(m);
    GSORC.assign(m);
    GTYPE.assign(m);
    for (auto* a : {&GNEL, &GKTYP, &GLTAB, &GLTABF, &GTPOS, &WTAB}) a->assign(m, 0);
    for (auto* a : {&GRATE, &GENTH, &GRATEA, &DELZ, &PI, &PWB, &GWELL0, &GVOL}) a->assign(m, 0.0);
    FF.assign(m * static_cast<std::size_t>(nph), 0.0);
    for (auto* a : {&GTTIME, &GTRATE, &GTENTH})
      a->assign(static_cast<std::size_t>(kStartMGTAB), 0.0);
  }
  // Room for item j.
  void fit(i64 j, i64 nph) {
    if (j <= GELEM.size()) return;
    grow_to(j, GELEM, GSORC, GTYPE, GNEL, GKTYP, GLTAB, GLTABF, GTPOS, WTAB, GRATE, GENTH, GRATEA,
            DELZ, PI, PWB, GWELL0, GVOL);
    grow_to(j * nph, FF);
  }
  // Room for table points 1 .. n.
  void fit_tables(i64 n) { grow_to(n, GTTIME, GTRATE, GTENTH); }
};

// Committed hysteresis history: sixteen values per element in the order of
// the hysteresis record (value K of element N at (N-1)*16+K); value 3, the
// integer curve indicator, is kept in ICURV and its slot in H stays 0. H grows
// with the elements only in a run with hysteretic curves.
struct Hysteresis {
  OneBased<double> H = OneBased<double>(static_cast<std::size_t>(kStartMNEL * 16));
  OneBased<i64> ICURV = OneBased<i64>(static_cast<std::size_t>(kStartMNEL));
  i64 icall_savehs = 0;  // calls of the hysteresis bookkeeping
};

// Run parameters (deck).
struct RunParams {
  i64 NOITE = 0, KDATA = 0, MCYC = 0, MSEC = 0, MCYPR = 0;
  std::array<i64, 25> MOP{};  // MOP[1..24]
  double DIFF0 = 0, TEXP = 0, BE = 0;
  double TSTART = 0, TIMAX = 0, DELTEN = 0, DELTMX = 0, GF = 0, REDLT = 0, SCALE = 0;
  Name5 ELST;
  double RE1 = 0, RE2 = 0, U = 0, WUP = 0, WNR = 0, DFAC = 0, FOR = 0, RESLIM = 0;
  i64 NDTREC = 0;
  std::vector<double> DTLIST;  // DTLIST[0] is DTLIST(1)
  i64 NTIMES = 0;
  std::vector<double> TPRINT;  // TPRINT[0] is TPRINT(1)
  double DTMAXP = 0;
  i64 INDEXDEF = 0;              // phase-state index of default initial conditions (PARAM.1a)
  std::array<double, 22> DEP{};  // default primary variables DEP(1..NKIC+1) at [1..]
  // SELEC
  std::array<i64, 17> IE{};      // IE(1..16)
  std::array<double, 513> FE{};  // FE(1..512)
  // DIFFU: FDIF(component, phase)
  std::array<std::array<double, kMNPH + 1>, kMNK + 1> FDIF{};
  i64 NDIFFU = 0;
  // Default characteristic curves (RPCAP)
  Curve IRP, ICP;
  // SOLVR
  bool solvr_given = false;
  i64 MATSLV = 0;
  std::string ZPROCS = "  ", OPROCS = "  ";
  double RITMAX = 0, CLOSUR = 0;
  // NCGAS
  bool ncgas_given = false;
  std::vector<std::string> NCGNAM;  // 10 characters each
  std::vector<double> NCGPRO;
  // HYSTE
  bool hyste_given = false;
  // Switches of the deck
  bool START = false;  // START: initial conditions by element name, defaults for the rest
  bool INDEX = false;  // initial conditions carry a phase-state index
};

// Time-stepping state.
struct TimeState {
  i64 KCYC = 0, KC = 0, ITER = 0, ITERC = 0, KON = 0;
  double DELTEX = 0, DELT = 0, DELTW = 0, SUMTIM = 0, TBEGIN = 0, RMAX = 0;
  i64 NER = 0, KER = 0, NELST = 0, IPRQ = 0, IREDO = 0;
};

// Flags.
struct Flags {
  i64 NOSIM = 0;       // skip counter: non-zero bypasses the flow simulation
  bool ENDFI = false;  // the deck ended with ENDFI (an orderly bypass, not a failure)
  i64 IHYST = 0;       // -1 when hysteretic curves (type 12) are in use
  i64 IHYSTW = 0;      // the neighbouring hysteresis word
  i64 IPMOD = 0;       // permeability-modification option 0..3
  i64 NMINC = 0;       // multiple-continua meshes generated in this run (RFILE then reads MINC)
  std::array<i64, 17> IEHYS{};  // IEHYS(1..16)
  i64 IFAIL = 0;                // failure flag of the current iteration
};

// Time-series selections (FOFT, GOFT, COFT).
struct Series {
  i64 NFOFT = 0, NGOFT = 0, NCOFT = 0;  // NGOFT = -1: every source
  std::vector<Name5> FOFT, GOFT;
  std::vector<Name10> COFT;
  std::vector<i64> IFOFT, IGOFT, ICOFT;    // resolved indices (0: name not found)
  i64 NFOFTV = 0, NGOFTV = 0, NCOFTV = 0;  // valid names after resolution (GOFT -1: every source)
};

// Open files of the run.
struct Files {
  SeqFile INCON, GENER, MESH, SAVE, TABLE, VERS, LINEQ, MINC;
  SeqFile FOFT, GOFT, COFT;
};

// Values MAIN and its service units keep.
struct ExecState {
  FStr<80> TITLE;
  double TZERO = 0, TINP = 0;
  int exit_status = 0;  // status of a run that reached its end (non-zero after an abnormal stop)
  bool sec_started = false;
  double sec_origin = 0;   // first reading of the CPU clock
  double thyme_start = 0;  // stopwatch start
  i64 icall_main = 0, icall_io = 0, icall_flop = 0, icall_sec = 0, icall_thyme = 0;
  // Time-stepping executive: reductions in the current step, consecutive
  // one-iteration steps, end the run after this step, print after this iteration.
  i64 reductions = 0, quick = 0;
  bool stop = false, print = false;
  bool last_printed = false;  // the results of the last converged step were printed
  // How the run ends: the status a set stop flag ends it with (the
  // convergence-failure rule is a failure, ten quick steps a normal end), and
  // the termination signal received (0: none; the handler's flag copied here).
  int stop_status = 0;
  int interrupt = 0;
  // A counter of the restart record that outgrew its field was warned about.
  bool kcyc_wrapped = false, iterc_wrapped = false;
  // CPU seconds spent in the equation of state, the assembly and the linear
  // equations during the time stepping (for benchmarks).
  double cpu_eos = 0, cpu_multi = 0, cpu_lineq = 0;
  double wall_eos = 0, wall_multi = 0, wall_lineq = 0;  // the same in wall-clock seconds
  // Threads of the run: OMP_NUM_THREADS, one when it is unset (set by the run sequence).
  int nthreads = 1;
  // The secondary parameters are set aside while the linear equations are solved when PAR holds
  // at least this many bytes (see CYCIT).
  i64 par_aside_bytes = i64{64} << 20;
  i64 par_asides = 0;         // solutions during which it was set aside
  double report_flush_s = 0;  // wall seconds spent flushing the report after each step
  i64 goft_rows = 0;          // sources written to GOFT, counted at the first call of FGTAB
  bool goft_warned = false;
  i64 icall_cycit = 0, icall_conver = 0, icall_tstep = 0, icall_wrifi = 0, icall_fgtab = 0;
};

inline constexpr char kFormFeed = '\f';

struct State {
  State();
  Dims dims;
  Sizes sz;
  Elements el;
  Connections cn;
  Domains dom;
  Chemp chemp;
  Generation gen;
  Hysteresis hys;
  RunParams rp;
  TimeState ts;
  Flags fl;
  Series series;

  // Primary variables and Newton arrays (MNEQ values per element loaded, at most MPRIM).
  OneBased<double> X, DX, DELX, R, DOLD;
  // Secondary parameters, sized to the problem by the equation of state (which
  // sets the new values itself, on all threads).
  OneBased<double, DefaultInitAllocator<double>> PAR;
  // Linear system.
  i64 NZ = 0;
  OneBased<SparseIndex> IRN, ICN;
  OneBased<double> CO;

  // Constant name table of the equation-of-state module.
  std::array<std::string, 5> EOSNAM{"KORVA", "WATER", "AIR", "VOC", "HEAT"};

  // Report, deck and files.
  Report* report = nullptr;    // standard output
  LineSource* deck = nullptr;  // standard input
  Files files;
  Diagnostics diag;  // warnings on standard error, with their count
  LineSink* vers() { return files.VERS.is_open() ? &files.VERS : nullptr; }
  Report& out() { return *report; }

  // Private values of the units, by subsystem.
  ExecState ex;
  ProgressState prog;  // the progress line on standard error
  InputState in;
  RfileState rf;
  MeshmState mm;
  EosState eos;
  HeatExchangeState qx;
  EosModuleState em;  // the three-phase equation of state
  FlowState flow;
  LineqState lq;
  LinsysState ls;
  CprState cpr;  // the constrained-pressure-residual solver (MATSLV 7)
  OutputState outp;

  // Recompute NKP1, NEQP1, NBNK, NSPS, NFLUX from NK, NEQ, NPH, NB.
  void derive_sizes();
  // Room in the element-wise arrays (primary variables, Newton arrays, hysteresis history when
  // hysteretic curves are in use) for nel elements.
  void fit_elements(i64 nel);
};

}  // namespace vk
