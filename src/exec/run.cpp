// The run sequence: banner and dimensions, disk files, title and deck, the
// mesh, generation and initial-condition files, the option switches, the
// time-stepping executive, and the registry summary with the timings.
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "common/errors.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/registry.hpp"
#include "common/threads.hpp"
#include "exec/cycit.hpp"
#include "exec/main.hpp"
#include "exec/progress.hpp"
#include "input/indata.hpp"
#include "input/input.hpp"
#include "input/rfile.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Carries one job from its deck to an exit status. The MAIN without arguments binds standard input
// and output and passes them to the other MAIN, which owns the state, calls run_sequence and turns
// the exceptions it catches into statuses. The steps of run_sequence hand their results on through
// that one State, so their order matters: files before registry entries, deck before mesh, mesh
// before the time march. After a return or a caught exception the same ending follows: files
// closed, report flushed, progress line closed, report checked for write errors.
const UnitInfo kMAIN{"VESKAR",
                     "2.1",
                     "30 JUNE      2011",
                     "MAIN PROGRAM",
                     {"SPECIAL VERSION FOR CONJUGATE GRADIENT PACKAGE VKCG2",
                      "INCLUDES DEFINITION OF COORDINATE ARRAYS AND RADIATIVE HEAT TRANSFER "
                      "CAPABILITY",
                      "HAS ADDITIONAL COMMON BLOCKS FOR LIMSA"},
                     true};

void banner(State& s) {
  static const Format kLetters(
      "(A1/"
      "' ',20X,'V     V  EEEEEEE   SSSSS   K    K     A     RRRRRR '/"
      "' ',20X,'V     V  E        S     S  K   K     A A    R     R'/"
      "' ',20X,'V     V  E        S        K  K     A   A   R     R'/"
      "' ',20X,' V   V   EEEEE     SSSSS   KKK     A     A  RRRRRR '/"
      "' ',20X,'  V V    E              S  K  K    AAAAAAA  R   R  '/"
      "' ',20X,'  V V    E        S     S  K   K   A     A  R    R '/"
      "' ',20X,'   V     EEEEEEE   SSSSS   K    K  A     A  R     R'//)");
  static const Format kAbout(
      "(' VESKAR IS A PROGRAM FOR MULTIPHASE MULTICOMPONENT FLOW IN PERMEABLE MEDIA,',"
      "' INCLUDING HEAT FLOW.'/"
      "' IT IS A MEMBER OF THE SERANT FAMILY OF CODES FOR NON-ISOTHERMAL FLOW OF',"
      "' MULTICOMPONENT, MULTIPHASE FLUIDS IN POROUS AND FRACTURED MEDIA.'/)");
  static const Format kBox(
      "(20X,90('*')/20X,'*',88X,'*'/"
      "20X,'*',27X,'VESKAR - VERSION 2.1 (JULY 2011)',29X,'*'/"
      "20X,'*',88X,'*'/"
      "20X,'*',34X,'VKCG2 SOLVER PACKAGE',34X,'*'/"
      "20X,'*',88X,'*'/20X,90('*')/)");
  static const Format kNotice(
      "(' THIS PROGRAM IS FURNISHED AS IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR',"
      "' IMPLIED, INCLUDING WARRANTIES OF'/"
      "' MERCHANTABILITY OR FITNESS FOR A PARTICULAR PURPOSE. THE USER BEARS THE WHOLE',"
      "' RISK OF ITS USE AND OF THE RESULTS.'//"
      "' RESULTS OF NUMERICAL SIMULATION DEPEND ON THE DATA AND ON THE ASSUMPTIONS OF',"
      "' THE MODEL. THEY MUST BE CHECKED BY'/"
      "' THE USER BEFORE THEY ARE RELIED UPON FOR ANY PURPOSE.'/)");
  // The form feed fills the leading A1 field, so the banner starts on a new page.
  write(s.out(), kLetters, kFormFeed);
  write(s.out(), kAbout);
  write(s.out(), kBox);
  write(s.out(), kNotice);
}

// A count right-justified in w columns as the edit descriptor Iw writes it; a count of a large
// build that needs more columns takes them, one blank before it, rather than w asterisks.
std::string int_field(i64 v, int w) {
  std::string t = std::to_string(v);
  const auto width = static_cast<std::size_t>(w);
  // With w = 7, 123 becomes four blanks and 123, while 12345678 becomes one blank and all eight
  // digits, nine characters in all. The columns to the right then shift, but the number stays
  // readable.
  if (t.size() > width) return " " + t;
  return std::string(width - t.size(), ' ') + t;
}

// Copies the compiled-in capacities into the state and then prints them. It reads nothing from the
// deck, so it can run before INPUT, and the figures in the report are the limits of this build,
// not the size of the problem.
void dimensions(State& s) {
  Dims& d = s.dims;
  d.MNEL = kMNEL;
  d.MNCON = kMNCON;
  d.MNEQ = kMNEQ;
  d.MNK = kMNK;
  // The one entry here that is a sum of two capacities. MNB alone has no field set here, which is
  // why the printout below takes kMNB directly.
  d.MNBK = kMNB + kMNK;
  d.MNOGN = kMNOGN;
  d.MGTAB = kMGTAB;
  d.MNPH = kMNPH;
  d.MPRIM = kMPRIM;
  d.MSEC = kMSEC;
  d.MNZ = kMNZ;
  d.LIRN = kLIRN;
  d.LICN = kLICN;
  s.rp.MSEC = kMSEC;

  // The counts are written as the integer edit descriptors of the layout would write them (the
  // widths stand beside each A below).
  static const Format kHead(
      "(/' PARAMETERS FOR FLEXIBLE DIMENSIONING OF MAJOR ARRAYS (MAIN PROGRAM) ARE AS',"
      "' FOLLOWS'//' MNEL =',A,'   MNCON =',A,'   MNEQ =',I3,'   MNK =',I3,'   MNPH =',I3,"
      "'   MNB =',I3,'   MNOGN =',A,'   MGTAB =',A/' ',131('='))");
  static const Format kMax(
      "(/' MAXIMUM NUMBER OF VOLUME ELEMENTS (GRID BLOCKS):',T60,'MNEL  =',A/"
      "' MAXIMUM NUMBER OF CONNECTIONS (INTERFACES):',T60,'MNCON =',A/"
      "' MAXIMUM LENGTH OF PRIMARY VARIABLE ARRAYS:',T60,'MPRIM =',A/"
      "' MAXIMUM NUMBER OF GENERATION ITEMS (SINKS/SOURCES):',T60,'MNOGN =',A)");
  static const Format kMore(
      "(/' MAXIMUM NUMBER OF TABULAR (TIME-DEPENDENT) GENERATION DATA: MGTAB =',A/"
      "' LENGTH OF SECONDARY PARAMETER ARRAY:',T60,'MSEC  =',A/"
      "' MAXIMUM NUMBER OF JACOBIAN MATRIX ELEMENTS:',T60,'MNZ   =',A/"
      "' LARGE LINEAR EQUATION ARRAYS: LENGTH OF IRN IS',A/"
      "' LENGTH OF ICN AND CO IS',A/' ',131('='))");
  static const Format kNote(
      "(/' ARRAY DIMENSIONING IS MADE ACCORDING TO THE NEEDS OF THE CONJUGATE GRADIENT',"
      "' SOLVERS'/' WHEN USING LUBAND, ONLY A SMALLER-SIZE PROBLEM CAN BE ACCOMMODATED'/"
      "' RESTRICTION WITH MA28 IS: {NUMBER OF ELEMENTS} + 2 * {NUMBER OF CONNECTIONS} <',"
      "' {MNEL + 2* MNCON}/4'/' ',131('='))");
  // The A fields take text that int_field has already padded, while the I3 fields take the plain
  // numbers. The arguments must stay in the order of the descriptors, and a count moved from one
  // kind to the other needs its format changed too.
  write(s.out(), kHead, int_field(d.MNEL, 7), int_field(d.MNCON, 7), d.MNEQ, d.MNK, d.MNPH, kMNB,
        int_field(d.MNOGN, 5), int_field(d.MGTAB, 6));
  write(s.out(), kMax, int_field(d.MNEL, 8), int_field(d.MNCON, 8), int_field(d.MPRIM, 8),
        int_field(d.MNOGN, 8));
  write(s.out(), kMore, int_field(d.MGTAB, 8), int_field(s.rp.MSEC, 8), int_field(d.MNZ, 8),
        int_field(d.LIRN, 8), int_field(d.LICN, 8));
  write(s.out(), kNote);
}

// The option switches with their explanations and current values.
void print_mop(State& s) {
  static const Format kTop(
      "(A1/' ',131('*')/' *',129X,'*'/' *',11X,'ARRAY *MOP* ALLOWS TO GENERATE MORE PRINTOUT IN',"
      "' VARIOUS SUBROUTINES, AND TO MAKE SOME CALCULATIONAL CHOICES.',10X,'*'/' *',129X,'*'/' ',"
      "131('*')/)");
  // The two formats differ in the width of the index and in the blanks after the bracket, so that
  // the equal signs of MOP(9) and MOP(10) fall in the same column.
  static const Format kSwitch("('   MOP(',I1,')  =',I2,' *** ',A)");
  static const Format kSwitch2("('   MOP(',I2,') =',I2,' *** ',A)");
  static const Format kChoice("(11X,A)");
  static const Format kText("(/' ',A/)");
  static const Format kShared(
      "('   MOP(2)  =',I2,' *** CYCIT    ','   MOP(3) =',I2,' *** MULTI    ','   MOP(4) =',I2,"
      "' *** QU       ','   MOP(5) =',I2,' *** EOS      ','   MOP(6) =',I2,' *** LINEQ    '/"
      "'   MOP(8)  =',I2,' *** DISF (VKDM ONLY)')");
  // The array is indexed by the switch number itself, without an offset, so MOP(24) is mop[24] and
  // the array needs at least 25 entries.
  auto& mop = s.rp.MOP;
  // Prints one switch: its number and current value, then an indented line per choice, then a
  // blank line. The same n serves as label and as index, so the two cannot drift apart. An empty
  // list of choices leaves just the heading and the blank line.
  auto sw = [&](int n, const char* text, std::initializer_list<const char*> choices) {
    if (n < 10)
      write(s.out(), kSwitch, n, mop[n], text);
    else
      write(s.out(), kSwitch2, n, mop[n], text);
    for (const char* c : choices) write(s.out(), kChoice, c);
    s.out().put("");
  };

  write(s.out(), kTop, kFormFeed);
  sw(1, "ALLOWS TO GENERATE A SHORT PRINTOUT FOR EACH NEWTON-RAPHSON ITERATION",
     {"= 0, 1, OR 2: GENERATE 0, 1, OR 2 LINES OF PRINTOUT"});
  write(s.out(), kText,
        "MORE PRINTOUT IS GENERATED FOR MOP(I) > 0 IN THE FOLLOWING SUBROUTINES (THE LARGER MOP "
        "IS, THE MORE WILL BE PRINTED).");
  // These six switches share one format because they only control printout. The values are matched
  // to the labels by position alone, and 7 is left out of the row because it gets its own entry
  // below.
  write(s.out(), kShared, mop[2], mop[3], mop[4], mop[5], mop[6], mop[8]);
  s.out().put("");
  sw(7, "IF UNEQUAL ZERO, WILL GENERATE A PRINTOUT OF INPUT DATA", {});
  write(s.out(), kText, "CALCULATIONAL CHOICES OFFERED BY MOP ARE AS FOLLOWS:");
  sw(9, "CHOOSES FLUID COMPOSITION ON WITHDRAWAL (PRODUCTION).",
     {"= 0: ACCORDING TO RELATIVE MOBILITIES.",
      "= 1: ACCORDING TO COMPOSITION IN PRODUCING ELEMENT."});
  sw(10,
     "CHOOSES INTERPOLATION FORMULA FOR DEPENDENCE OF THERMAL CONDUCTIVITY ON LIQUID SATURATION "
     "(SL).",
     {"= 0: K = KDRY + SQRT(SL)*(KWET-KDRY)", "= 1: K = KDRY + SL*(KWET-KDRY)"});
  sw(11, "CHOOSES EVALUATION OF MOBILITY AND ABSOLUTE PERMEABILITY AT INTERFACES.",
     {"= 0: MOBILITIES ARE UPSTREAM WEIGHTED WITH WUP. (DEFAULT IS WUP = 1.0). PERMEABILITY IS "
      "UPSTREAM WEIGHTED.",
      "= 1: MOBILITIES ARE AVERAGED BETWEEN ADJACENT ELEMENTS. PERMEABILITY IS UPSTREAM "
      "WEIGHTED.",
      "= 2: MOBILITIES ARE UPSTREAM WEIGHTED WITH WUP. (DEFAULT IS WUP = 1.0). PERMEABILITY IS "
      "HARMONIC WEIGHTED.",
      "= 3: MOBILITIES ARE AVERAGED BETWEEN ADJACENT ELEMENTS. PERMEABILITY IS HARMONIC "
      "WEIGHTED.",
      "= 4: MOBILITY * PERMEABILITY PRODUCT IS HARMONIC WEIGHTED."});
  sw(12, "CHOOSES PROCEDURE FOR INTERPOLATING GENERATION RATES FROM A TIME TABLE.",
     {"= 0: TRIPLE LINEAR INTERPOLATION.", "= 1: \"STEP FUNCTION\" OPTION.",
      "= 2: RIGOROUS \"STEP RATE CAPABILITY\" OPTION."});
  sw(13,
     "VKDM ONLY.  SPECIFIES ASSIGNMENT OF COMPONENTS OF BOUNDARY VELOCITY AND CONCENTRATION "
     "GRADIENT VECTORS.",
     {"= 0: VELOCITY AND GRADIENT AT BOUNDARY ARE ZERO.",
      "= 1: VELOCITY IS ZERO; GRADIENT AT BOUNDARY IS NEAREST-NEIGHBOR.",
      "= 2: VELOCITY IS NEAREST NEIGHBOR; GRADIENT AT BOUNDARY IS ZERO.",
      "= 3: VELOCITY AND GRADIENT AT BOUNDARY ARE NEAREST-NEIGHBOR."});
  sw(15, "ALLOWS TO SELECT A SEMI-ANALYTICAL HEAT EXCHANGE CALCULATION WITH CONFINING BEDS.",
     {"= 0: NO SEMI-ANALYTICAL HEAT EXCHANGE",
      "> 0: SEMI-ANALYTICAL HEAT EXCHANGE ENGAGED (WHEN A SPECIAL SUBROUTINE MODULE *QLOSS* IS "
      "PRESENT)"});
  sw(16, "PERMITS TO CHOOSE TIME STEP SELECTION OPTION",
     {"= 0: USE TIME STEPS EXPLICITLY PROVIDED AS INPUT.",
      "> 0: INCREASE TIME STEP BY AT LEAST A FACTOR 2, IF CONVERGENCE OCCURS IN .LE. MOP(16) "
      "ITERATIONS."});
  sw(17, "HANDLES TIME STEPPING AFTER LINEAR EQUATION SOLVER FAILURE.",
     {"= 0: NO TIME STEP REDUCTION DESPITE LINEAR EQUATION SOLUTION FAILURE.",
      "= 9: REDUCE TIME STEP AFTER LINEAR EQUATION SOLUTION FAILURE."});
  sw(18, "ALLOWS TO SELECT HANDLING OF INTERFACE DENSITY.",
     {"= 0: PERFORM UPSTREAM WEIGHTING FOR INTERFACE DENSITY.",
      "> 0: COMPUTE INTERFACE DENSITY AS AVERAGE OF THE TWO GRID BLOCK DENSITIES.",
      "     HOWEVER, WHEN ONE OF THE TWO PHASE SATURATIONS IS ZERO, DO UPSTREAM WEIGHTING."});
  sw(19, "IS USED IN SOME EOS-MODULES FOR SELECTING DIFFERENT OPTIONS", {});
  sw(20, "IS USED IN SOME EOS-MODULES FOR SELECTING DIFFERENT OPTIONS", {});
  sw(21, "PERMITS TO SELECT LINEAR EQUATION SOLVER",
     {"= 0: DEFAULTS TO MOP(21) = 3", "= 1: DIRECT SOLVER - SEE MOP(21)=6",
      "= 2: SUBROUTINE DSLUBC: BI-CONJUGATE GRADIENT SOLVER; PRECONDITIONER: INCOMPLETE LU "
      "FACTORIZATION",
      "= 3: SUBROUTINE DSLUCS: BI-CONJUGATE GRADIENT SOLVER - LANCZOS TYPE; PRECONDITIONER: "
      "INCOMPLETE LU FACTORIZATION",
      "= 4: SUBROUTINE DSLUGM: GENERALIZED MINIMUM RESIDUAL CONJUGATE GRADIENTS; "
      "PRECONDITIONER: INCOMPLETE LU FACTORIZATION",
      "= 5: SUBROUTINE DLUSTB: STABILIZED BI-CONJUGATE GRADIENT SOLVER; PRECONDITIONER: "
      "INCOMPLETE LU FACTORIZATION",
      "= 6: SUBROUTINE LUBAND: DIRECT SOLVER USING LU DECOMPOSITION"});
  sw(22, "VKDM ONLY.  SPECIFIES METHOD OF SUMMATION OF DUPLICATE ELEMENTS IN THE JACOBIAN.",
     {"= 0: USE SUMDUP2.", "= 1: USE SUMDUP.", "= 2: IF MATSLV = 1, USE MA28 INTERNAL SUMMATION."});
  sw(23,
     "VKDM ONLY.  HANDLES EFFECTS OF NON-CONNECTED NEIGHBOR GRID BLOCKS ON DISPERSIVE FLUX IN  "
     "DISF.",
     {"= 0: INCLUDE INFLUENCE OF NEIGHBOR GRID BLOCKS.",
      "     (MORE ACCURATE JACOBIAN, SLOWER LINEAR EQUATION SOLUTION).",
      "= 1: NEGLECT INFLUENCE OF NEIGHBOR GRID BLOCKS.",
      "     (LESS ACCURATE JACOBIAN, FASTER LINEAR EQUATION SOLUTION)."});
  sw(24, "PERMITS TO SELECT HANDLING OF MULTIPHASE DIFFUSIVE FLUXES AT INTERFACES",
     {"= 0: HARMONIC WEIGHTING OF FULLY-COUPLED EFFECTIVE MULTIPHASE DIFFUSIVITY",
      "= 1: SEPARATE HARMONIC WEIGHTING OF GAS AND LIQUID PHASE DIFFUSIVITIES."});
  s.out().put(" " + std::string(131, '*'));
}

// The single list behind close_files and abandon_rewrites: a file added to the state but not here
// would be neither closed nor have its rewrite dropped by them. It holds more than the seven files
// IO opens, so some entries may never have been opened in a given run. The order decides which
// failure close_files returns when several files fail.
std::array<SeqFile*, 11> all_files(State& s) {
  return {&s.files.INCON, &s.files.GENER, &s.files.MESH,  &s.files.SAVE,
          &s.files.TABLE, &s.files.VERS,  &s.files.LINEQ, &s.files.MINC,
          &s.files.FOFT,  &s.files.GOFT,  &s.files.COFT};
}

// Closes every file; the first that cannot be written out is returned (status
// 0 when all closed well). Every file is closed even after a failure.
Stop close_files(State& s) {
  Stop first{kExitNormal, ""};
  for (SeqFile* f : all_files(s)) {
    // The try block sits inside the loop, so a Stop from one file does not keep the remaining ones
    // from being closed.
    try {
      f->close();
    } catch (const Stop& e) {
      // Later failures are dropped. The status of first doubles as the flag that one has already
      // been kept.
      if (first.status == kExitNormal) first = e;
    }
  }
  return first;
}

// After a stop on an error no file is half rewritten: a rewrite under way
// is dropped, and its file stays as it was.
void abandon_rewrites(State& s) {
  // Goes through every file without asking which one was being rewritten, so the caller need not
  // know where the run stopped.
  for (SeqFile* f : all_files(s)) f->abandon_rewrite();
}

}  // namespace

// NOSIM steers the whole sequence. If it is nonzero after the deck has been read, the mesh, solver
// set-up and simulation are passed over, but the registry summary and the timings are still
// printed. Only an exception leaves the sequence before its end.
int run_sequence(State& s) {
  static const Format kTitleRec("(A80)");
  static const Format kTitle("(/1X,131('=')//5X,'PROBLEM TITLE:  ',A80//)");
  static const Format kMesh(
      "(/' MESH HAS',I7,' ELEMENTS (',I7,' ACTIVE) AND',I7,' CONNECTIONS (INTERFACES)',"
      "' BETWEEN THEM'/' GENER HAS',I6,' SINKS/SOURCES')");
  static const Format kPmod("(/' BLOCK-BY-BLOCK PERMEABILITY MODIFICATION IS IN EFFECT'/)");
  static const Format kInput("(/' END OF VESKAR INPUT JOB --- ELAPSED TIME = ',F8.4,' SECONDS')");
  static const Format kEnd(
      "(//' END OF VESKAR SIMULATION --- ELAPSED TIME =',F9.3,' SEC --- CALCULATION TIME =',"
      "F9.3,' SEC --- DATA INPUT TIME =',F9.3,' SEC'/A1)");

  // 1. Threads, hysteresis flags, solver sizes.
  s.ex.nthreads = threads_from_environment();
  // Both flags and the sizes below are set before any input is read, so that INPUT and the later
  // units find defined values.
  s.fl.IHYST = 0;
  s.fl.IHYSTW = 0;
  s.dims.NELP1 = kMNEL + 1;
  s.dims.NZP1 = kMNZ + 1;
  s.dims.NPRIMP1 = kMPRIM + 1;
  s.dims.LENW = kCapacity.LENW;
  s.dims.LENIW = kCapacity.LENIW;
  // 2-3. Banner and dimensions.
  banner(s);
  dimensions(s);
  // 4-6. Files, clock origin, registry entry.
  IO(s);
  // Comes after IO because SEC registers itself through VERS, which IO opens. Later times in this
  // function are differences against TZERO, so they leave out the CPU time spent before this
  // point.
  SEC(s, s.ex.TZERO);
  enter_unit(s.ex.icall_main, s.vers(), kMAIN);
  // 7. Title.
  if (read(*s.deck, kTitleRec, s.ex.TITLE) == ReadStatus::Eof)
    throw InputError(s.deck->name(), s.deck->line(), "EMPTY INPUT: NO PROBLEM TITLE");
  // The title has to be taken off the deck before INPUT runs, since both read from the same source
  // in sequence. A deck without even this record has ended in the InputError above.
  write(s.out(), kTitle, s.ex.TITLE);
  // 8. Deck, precision probe.
  INPUT(s);
  // The deck check is left out when INPUT has set ENDFI.
  if (!s.fl.ENDFI) check_deck(s);
  // Must follow INPUT: FLOP keeps a nonzero DFAC from the deck and fills in its own default only
  // where it finds zero.
  FLOP(s);
  if (s.fl.NOSIM == 0) {
    // 10-11. Mesh, generation and initial-condition files.
    RFILE(s);
    // The counts exist only once RFILE has run. The difference between NEL and NELA is the number
    // of inactive elements.
    write(s.out(), kMesh, s.sz.NEL, s.sz.NELA, s.sz.NCON, s.sz.NOGN);
    if (s.fl.IPMOD != 0) write(s.out(), kPmod);
    // 12. Linear-solver set-up.
    SINSUB(s);
    // 13. Input printout.
    if (s.rp.MOP[7] != 0) INDATA(s);
    // 14. End of input.
    SEC(s, s.ex.TINP);
    // Turns the clock reading into a duration. The final timing line relies on this, because it
    // subtracts TINP from another duration and not from a clock reading.
    s.ex.TINP -= s.ex.TZERO;
    write(s.out(), kInput, s.ex.TINP);
    // 15. Option switches.
    print_mop(s);
    // 16. Simulation, with the memory the input freed given back first.
    release_free_memory();
    // NOSIM is tested a second time, so that a value set by one of the steps since the first test
    // still prevents the time march, while the mesh counts and the option switches have already
    // been printed.
    if (s.fl.NOSIM == 0) CYCIT(s);
  }
  // 17. Registry summary.
  registry_summary(s);
  // 18. Timings.
  s.out().put(" " + std::string(131, '*'));
  double t = 0;
  SEC(s, t);
  t -= s.ex.TZERO;
  // With a total of 12.5 s and an input time of 0.5 s the line shows 12.5, 12.0 and 0.5. The
  // calculation time is the remainder, so it also contains the printing of the switches and of the
  // registry.
  write(s.out(), kEnd, t, t - s.ex.TINP, s.ex.TINP, kFormFeed);

  // NOSIM = 1 together with ENDFI counts as a regular end without simulation and falls through to
  // the stored status. NOSIM = 1 without ENDFI, or any other nonzero value, is reported as
  // skipped, which MAIN also tells on standard error.
  if (s.fl.NOSIM != 0 && !(s.fl.ENDFI && s.fl.NOSIM == 1)) return kExitSkipped;
  return s.ex.exit_status;
}

// The registry of the units called in this run, as VERS holds it.
void registry_summary(State& s) {
  static const Format kHead(
      "(A1/' ',131('*')/' *',129X,'*'/' *',49X,'SUMMARY OF PROGRAM UNITS USED',51X,'*'/' *',129X,"
      "'*'/' ',131('*')//'       UNIT    VERSION     DATE                 COMMENTS'/' ',131('_'))");
  static const Format k26A5("(26A5)");
  write(s.out(), kHead, kFormFeed);
  SeqFile& vers = s.files.VERS;
  // The heading is already in the report at this point; without an open VERS the table below it
  // simply stays empty.
  if (!vers.is_open()) return;
  // The end mark has to be set while the file still stands behind its last entry. After the rewind
  // it would cut off the very entries that are to be listed.
  vers.endfile();
  vers.rewind();
  std::string rec;
  while (vers.get(rec)) {
    // The record in a blank buffer of 26 fields of 5 characters; longer
    // records are cut at 130 characters.
    const FStr<130> buf(rec);
    // The fixed buffer lets the loop take all 26 fields without checking lengths: the last one
    // starts at 5 * 25 = 125 and ends exactly at 130. A short record leaves its remaining fields
    // blank.
    OutList fields;
    for (std::size_t k = 0; k < 26; ++k) fields.add(buf.sub(5 * k, 5));
    vwrite(s.out(), k26A5, fields.view());
  }
}

// Runs one job and returns its status instead of leaving the process, so it can be called
// repeatedly with a fresh State each time. The state keeps plain pointers to deck and report, so
// the caller must keep both alive until this returns. The handlers are tried from top to bottom,
// and the one for std::exception has to stay last so that it cannot take an exception meant for a
// more specific one.
int MAIN(LineSource& deck, Report& report) {
  auto s = std::make_unique<State>();
  s->deck = &deck;
  s->report = &report;
  int status = kExitNormal;
  // Every end other than a normal one is also told on standard error, in one
  // line (the time-stepping executive tells its own ends there).
  try {
    status = run_sequence(*s);
    // A skipped simulation is an ordinary return and not an exception, so it needs its own line
    // here to be noticed on standard error.
    if (status == kExitSkipped)
      tell(s->diag, "FLOW SIMULATION SKIPPED: THE REPORT SAYS WHICH FILE, LINE AND FIELD");
  } catch (const InputError& e) {
    // Done first in each handler, while the files are still open. Once close_files has run below,
    // it would be too late to drop a rewrite.
    abandon_rewrites(*s);
    static const Format kErr("(/' ',A/' !!!!!!!!!! STOP EXECUTION !!!!!!!!!!')");
    write(report, kErr, std::string(e.what()));
    tell(s->diag, e.what());
    status = kExitInput;
  } catch (const Stop& e) {
    abandon_rewrites(*s);
    // A Stop may carry a status alone. Nothing is added to the report in that case, and the line
    // on standard error points to what the report already says.
    if (!e.message.empty()) write(report, Format("(/' ',A)"), e.message);
    // With an empty message three cases remain. A normal status stays silent. So does kExitStop
    // after more than 25 reductions, an end left to the time-stepping executive to tell. Any other
    // status gets the general line: kExitStop with reductions at 25 is told here, at 26 it is not.
    if (!e.message.empty())
      tell(s->diag, e.message);
    else if (e.status != kExitNormal && !(e.status == kExitStop && s->ex.reductions > 25))
      tell(s->diag, "RUN STOPPED WITH STATUS " + std::to_string(e.status) +
                        ": THE END OF THE REPORT SAYS WHY");
    status = e.status;
  } catch (const std::exception& e) {
    // A failure no unit foresaw (memory exhausted ...): still said in the
    // report, the files closed, and a status of its own.
    abandon_rewrites(*s);
    static const Format kInternal(
        "(/' INTERNAL ERROR --- ',A/' !!!!!!!!!! STOP EXECUTION !!!!!!!!!!')");
    write(report, kInternal, std::string(e.what()));
    tell(s->diag, std::string("INTERNAL ERROR --- ") + e.what());
    status = kExitInternal;
  }
  // Stands outside the try block so that the files are closed after a normal return and after each
  // handler alike. It comes before the flush because a failure still has to be written into the
  // report.
  const Stop closing = close_files(*s);
  if (closing.status != kExitNormal) {
    write(report, Format("(/' ',A)"), closing.message);
    tell(s->diag, closing.message);
    // A failed close changes only a normal status. After an input error the result stays
    // kExitInput, since the first cause tells the user more than its consequences.
    if (status == kExitNormal) status = closing.status;
  }
  report.flush();
  // Writes the closing progress line, or nothing if the run never reached the time stepping. On a
  // terminal this also ends the line that was being refreshed in place, so the messages below
  // start on a line of their own.
  end_progress(*s);
  // Checked only after the flush, because text still held in a buffer cannot have failed yet. The
  // message goes to standard error alone, as the report is the very thing that could not be
  // written.
  if (!report.ok()) {
    tell(s->diag, std::string("CANNOT WRITE THE REPORT ON STANDARD OUTPUT: ") +
                      std::strerror(report.error()));
    if (status == kExitNormal) status = kExitWrite;
  }
  warning_summary(s->diag);
  return status;
}

int MAIN() {
  install_interrupt_handlers();
  // The C library allows setvbuf only before any other operation on the stream, so this must stay
  // ahead of the first report output. With full buffering of 65536 bytes, text reaches the file in
  // blocks, which makes the explicit flush at the end of the run necessary for detecting write
  // errors.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  StdinSource deck(stdin, "INPUT");
  Report report(stdout);
  return MAIN(deck, report);
}

}  // namespace vk
