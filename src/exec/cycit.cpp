// Marching in time: Newton-Raphson iteration of each time step, time-step
// growth after quick convergence and reduction after failure, print times and
// the stop conditions of the run.
#include "exec/cycit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cpu.hpp"
#include "common/errors.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/registry.hpp"
#include "eos/eos.hpp"
#include "eos/qloss.hpp"
#include "eos/savehs.hpp"
#include "eos/voc.hpp"
#include "exec/main.hpp"
#include "exec/progress.hpp"
#include "flow/multi.hpp"
#include "lineq/lineq.hpp"
#include "output/output.hpp"
#include "state/restart.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kCYCIT{
    "CYCIT", "1.01", "26 AUGUST    2010", "EXECUTIVE ROUTINE FOR MARCHING IN TIME", {}, true};
const UnitInfo kCONVER{
    "CONVER", "1.0", " 2 MAY       2002", "UPDATE PRIMARY VARIABLES AFTER CONVERGENCE IS ACHIEVED",
    {},       true};
const UnitInfo kTSTEP{"TSTEP", "1.0", " 4 MARCH     1991",
                      "ADJUST TIME STEPS TO COINCIDE WITH USER-DEFINED TARGET TIMES"};

// Calls a unit and adds the CPU time and the wall-clock time it took to its
// accounts (the two differ when the unit runs on threads).
template <class Unit>
void timed(State& s, double& cpu, double& wall, Unit unit) {
  const double t0 = process_cpu_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  unit(s);
  cpu += process_cpu_seconds() - t0;
  wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
}

// While the linear equations are solved, the secondary parameters of the incremented states are of
// no use: only the assembly reads them, and the equation of state computes them anew from the
// corrected primary variables. Those of the current state (state 1) are read again, by the
// equation of state (the phases present before) and by the output. For a large mesh they are
// therefore set aside during the solution: state 1 of every element is moved to the front of PAR
// and the pages behind it are given back to the system; afterwards each element's state 1 goes
// back to its place and its other states are zero, as the equation of state first finds them
// (the pages given back read as zero already; only the rest is written). The
// pages of the solver's real work space, the other large array, are given back once the solution
// is done (it is written anew by the next one). So the two are never resident at the same time,
// and no array is freed or allocated for it.
class ParSetAside {
 public:
  explicit ParSetAside(State& s) : s_(s) {
    const std::int64_t nel = s.sz.NEL, nsps = s.sz.NSPS, per = s.sz.NEQP1 * nsps;
    const std::int64_t bytes = s.PAR.size() * static_cast<std::int64_t>(sizeof(double));
    if (s.sz.NEQP1 < 2 || nel < 1 || s.PAR.size() != nel * per || bytes < s.ex.par_aside_bytes)
      return;
    // Element n's state 1 moves down from n*per to n*nsps: never onto one not yet moved.
    double* par = s.PAR.data();
    for (std::int64_t n = 1; n < nel; ++n) std::copy_n(par + n * per, nsps, par + n * nsps);
    const auto [first, last] = release_pages(
        par + nel * nsps, static_cast<std::size_t>(nel * (per - nsps)) * sizeof(double));
    // The values given back, as positions in PAR (whole values within the pages).
    zero_first_ = (first - reinterpret_cast<char*>(par) + sizeof(double) - 1) / sizeof(double);
    zero_last_ = (last - reinterpret_cast<char*>(par)) / sizeof(double);
    ++s.ex.par_asides;
    aside_ = true;
  }
  ParSetAside(const ParSetAside&) = delete;
  ParSetAside& operator=(const ParSetAside&) = delete;
  ~ParSetAside() {
    if (!aside_) return;
    State& s = s_;
    release_pages(s.ls.RWORK.data(), static_cast<std::size_t>(s.ls.RWORK.size()) * sizeof(double));
    const std::int64_t nel = s.sz.NEL, nsps = s.sz.NSPS, per = s.sz.NEQP1 * nsps;
    // Back up in reverse order: each state 1 onto places already read.
    double* par = s.PAR.data();
    for (std::int64_t n = nel - 1; n >= 0; --n) {
      std::copy_backward(par + n * nsps, par + (n + 1) * nsps, par + n * per + nsps);
      // The other states: zero where the pages were not given back.
      const std::int64_t a = n * per + nsps, b = (n + 1) * per;
      if (a < std::min(b, zero_first_)) std::fill(par + a, par + std::min(b, zero_first_), 0.0);
      if (std::max(a, zero_last_) < b) std::fill(par + std::max(a, zero_last_), par + b, 0.0);
    }
  }

 private:
  State& s_;
  bool aside_ = false;
  std::int64_t zero_first_ = 0, zero_last_ = 0;  // PAR(zero_first_+1 .. zero_last_) given back
};

// Offset of the state-1 block of element n in PAR.
std::int64_t par_base(const State& s, std::int64_t n) { return (n - 1) * s.sz.NEQP1 * s.sz.NSPS; }
double temperature1(const State& s, std::int64_t n) {
  return s.PAR(par_base(s, n) + s.sz.NSPS - 1);
}
double gas_saturation1(const State& s, std::int64_t n) { return s.PAR(par_base(s, n) + 1); }

// End of the run, or the abnormal stop: the restart file and the heat-exchange
// coefficients.
void write_restart_and_table(State& s) {
  WRIFI(s);
  if (s.rp.MOP[15] != 0) write_heat_exchange_table(s);
}

// The report goes out after every time step, so that a run killed at any
// moment leaves it complete up to its last step; a report that cannot be
// written ends the run (MAIN says so on standard error).
void flush_report(State& s) {
  const auto t0 = std::chrono::steady_clock::now();
  s.out().flush();
  s.ex.report_flush_s +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!s.out().ok()) throw Stop{kExitWrite, ""};
}

// True once SIGTERM or SIGINT has been received; the State keeps the signal.
bool interrupted(State& s) {
  if (s.ex.interrupt == 0) s.ex.interrupt = pending_interrupt();
  return s.ex.interrupt != 0;
}

// The end after a termination signal: the step under way is abandoned (X,
// PHI and the time still hold the last converged state), SAVE and TABLE are
// written for that state unless no step of this run has converged yet, and
// the run sequence then prints its closing lines.
void end_on_signal(State& s) {
  static const Format kMsg("(/' +++++++++ ',A,' RECEIVED --- STOP EXECUTION AFTER TIME STEP',I6)");
  const std::int64_t done = s.ts.KCYC - 1;
  write(s.out(), kMsg, std::string(signal_name(s.ex.interrupt)), done);
  const bool computed = s.ts.KC > 1;
  if (computed) write_restart_and_table(s);
  tell(s.diag, std::string("RUN INTERRUPTED BY ") + signal_name(s.ex.interrupt) +
                   " AFTER TIME STEP " + std::to_string(done) +
                   (computed ? ": SAVE WRITTEN" : ": NO TIME STEP COMPUTED, SAVE LEFT AS IT WAS"));
  s.ex.exit_status = kExitSignal;
}

// A run that ends on its step or CPU limit after a step that was not printed
// still shows the results it reached.
void end_of_run(State& s) {
  if (s.ts.KC > 1 && !s.ex.last_printed) {
    s.ts.KCYC -= 1;  // the counter already stands at the step not computed
    OUT(s);
    BALLA(s);
    s.ts.KCYC += 1;
  }
  write_restart_and_table(s);
}

}  // namespace

void write_heat_exchange_table(State& s) {
  static const Format kMsg(
      "(' WRITE COEFFICIENTS FOR SEMI-ANALYTICAL HEAT LOSS CALCULATION ONTO FILE *TABLE*')");
  static const Format kCoef("(4E20.13)");
  write(s.out(), kMsg);
  SeqFile& t = s.files.TABLE;
  t.rewind();
  t.begin_rewrite();  // a killed run leaves the previous complete TABLE
  std::vector<double> v(static_cast<std::size_t>(s.sz.NELA));
  for (std::int64_t n = 1; n <= s.sz.NELA; ++n)
    v[static_cast<std::size_t>(n - 1)] = heat_exchange_coefficient(s, n);
  write(t, kCoef, v);
  t.endfile();
}

void CYCIT(State& s) {
  enter_unit(s.ex.icall_cycit, s.vers(), kCYCIT);
  static const Format kStepHead(
      "(/' CYCIT ..........  KC =',I4,'  KCYC =',I4,'  DELT = ',E12.6,'  SUMTIM = ',E12.6/)");
  static const Format kIter(
      "(' ...ITERATING...  AT [',I4,',',I3,'] --- DELTEX = ',E12.6,'   MAX. RES. = ',E12.6,"
      "'  AT ELEMENT ',A5,'  EQUATION ',I3)");
  static const Format kIterHys(
      "(' ...ITERATING...  AT [',I4,',',I3,'] --- DELTEX = ',E12.6,'   MAX. RES. = ',E12.6,"
      "'  AT ELEMENT ',A5,'  EQUATION ',I3,' Sg=',E11.5,' ktmpo=',I3)");
  static const Format kIter2(
      "(31X,'     AT *',A5,'* ...   DX1= ',E12.6,' DX2= ',E12.6,' T = ',F7.3,' P = ',F9.0,"
      "' S = ',E12.6)");
  static const Format kExcess("(' +++++++++ EXCESSIVE RESIDUAL = ',E12.6)");
  static const Format kTen(
      "(' +++++++++ FOR 10 CONSECUTIVE TIME STEPS HAVE CONVERGENCE ON ITER = 1'/"
      "'           WRITE OUT CURRENT DATA, THEN STOP EXECUTION')");
  static const Format kStep(
      "(1X,A5,'(',I4,',',I3,')',' ST = ',E12.6,' DT = ',E12.6,' DX1= ',E12.6,' DX2= ',E12.6,"
      "' T = ',F7.3,' P = ',F9.0,' S = ',E12.6,' ICURV=',I1)");
  static const Format kRunaway(
      "(/' +++++++++ CONVERGENCE FAILURE ON TIME STEP #',I4,' WITH DT = ',E12.6,"
      "' SECONDS, FOLLOWING TWO STEPS THAT CONVERGED ON ITER = 1'/"
      "'           STOP EXECUTION AFTER NEXT TIME STEP')");
  static const Format kReduce(
      "(' +++++++++ REDUCE TIME STEP AT (',I4,',',I3,') ++++++++++++++++   NEW DELT = ',E12.6)");
  static const Format kGiveUp(
      "(//' NO CONVERGENCE AFTER 25 REDUCTIONS OF TIME STEP SIZE'/' LAST TIME STEP WAS ',E12.6,"
      "' SECONDS '//' !!!!!!!!!! STOP EXECUTION !!!!!!!!!!')");

  TimeState& t = s.ts;
  RunParams& rp = s.rp;
  ExecState& ex = s.ex;
  const std::int64_t nkp1 = s.sz.NKP1;

  // Start of the run.
  t.KC = 0;
  t.SUMTIM = t.TBEGIN;
  t.KON = 1;
  t.DELT = rp.DELTEN;
  // A first step longer than the time left ends at TIMAX.
  if (rp.TIMAX != 0 && t.DELT > rp.TIMAX - t.SUMTIM) t.DELT = rp.TIMAX - t.SUMTIM;
  s.fl.IFAIL = 0;
  t.ITER = 0;
  t.IREDO = 0;
  ex.quick = 0;
  ex.stop = false;
  ex.stop_status = kExitNormal;
  s.ls.ICALL = 0;
  // The time series of this run replace those of an earlier run from here on.
  for (SeqFile* f : {&s.files.FOFT, &s.files.COFT, &s.files.GOFT}) f->start();
  timed(s, ex.cpu_eos, ex.wall_eos, EOS);
  BALLA(s);

  // The time series are written when a list holds a valid name (every
  // sink/source for an empty GOFT block).
  const bool series = s.series.NFOFTV != 0 || s.series.NCOFTV != 0 || s.series.NGOFTV != 0;
  auto shown = [&]() { return t.NELST != 0 ? t.NELST : (t.NER > 0 ? t.NER : 1); };

  while (true) {
    flush_report(s);
    report_progress(s);
    // 1-3. Step counters; restart file every tenth step.
    t.KCYC += 1;
    if ((t.KCYC - 1) % 10 == 0 && t.KC > 0) {
      WRIFI(s);  // saves the state after step KCYC-1
      t.KCYC += 1;
      if (rp.MOP[15] != 0) write_heat_exchange_table(s);
    }
    t.KC += 1;
    if (rp.MOP[2] != 0) write(s.out(), kStepHead, t.KC, t.KCYC, t.DELT, t.SUMTIM);
    // 5. End of the run.
    double cpu = 0;
    if (rp.MSEC != 0) {
      SEC(s, cpu);
      cpu -= ex.TZERO;
    }
    if (interrupted(s)) {
      end_on_signal(s);
      return;
    }
    // (At or past TIMAX: no step of non-positive length is taken.)
    const bool at_end = (rp.TIMAX != 0 && t.SUMTIM >= rp.TIMAX) || t.KC > rp.MCYC;
    const bool cpu_out = rp.MSEC != 0 && cpu > static_cast<double>(rp.MSEC);
    if (ex.stop || at_end || cpu_out) {
      if (ex.stop && ex.stop_status != kExitNormal) {
        ex.exit_status = ex.stop_status;
        tell(s.diag, "RUN STOPPED BY THE CONVERGENCE-FAILURE RULE AFTER TIME STEP " +
                         std::to_string(t.KCYC - 1));
      } else if (!ex.stop && !at_end) {
        ex.exit_status = kExitCpuLimit;
        tell(s.diag, "CPU-TIME LIMIT MSEC = " + std::to_string(rp.MSEC) +
                         " SECONDS REACHED AFTER TIME STEP " + std::to_string(t.KCYC - 1) +
                         ": SAVE WRITTEN");
      }
      end_of_run(s);
      return;
    }
    // 6. Attempts of this step.
    ex.reductions = 0;
    bool next_step = false;
    while (!next_step) {
      // a. Start an attempt.
      t.ITER = 0;
      ex.print = false;
      t.IPRQ = 0;
      if (rp.NTIMES != 0) TSTEP(s);
      t.DELTEX = t.DELT;
      t.KON = 1;
      bool reduce = false;
      while (true) {
        // b. One Newton-Raphson iteration (none after a termination signal:
        // the step is abandoned).
        if (interrupted(s)) {
          end_on_signal(s);
          return;
        }
        if (t.ITER == 0) std::fill_n(s.DX.data(), s.sz.NEL * nkp1, 0.0);
        t.ITER += 1;
        t.ITERC += 1;
        t.DELTW = t.DELTEX * rp.FOR;
        timed(s, ex.cpu_multi, ex.wall_multi, MULTI);
        // c. Generation table exceeded.
        if (s.fl.IFAIL == 3) {
          reduce = true;
          break;
        }
        if (t.RMAX > rp.RE1) {
          // d. Not converged.
          if (rp.MOP[1] >= 1) {
            const Name5 ner = t.NER > 0 ? s.el.ELEM(t.NER) : Name5();
            if (s.fl.IHYST != 0)
              write(s.out(), kIterHys, t.KCYC, t.ITER, t.DELTEX, t.RMAX, ner, t.KER,
                    t.NER > 0 ? gas_saturation1(s, t.NER) : 0.0, std::int64_t{0});
            else
              write(s.out(), kIter, t.KCYC, t.ITER, t.DELTEX, t.RMAX, ner, t.KER);
          }
          if (rp.MOP[1] >= 2 && shown() <= s.sz.NEL) {
            const std::int64_t n = shown();
            const std::int64_t l = (n - 1) * nkp1;
            write(s.out(), kIter2, s.el.ELEM(n), s.DX(l + 1), s.DX(l + 2), temperature1(s, n),
                  s.X(l + 1) + s.DX(l + 1), gas_saturation1(s, n));
          }
          if (rp.RESLIM != 0 && t.RMAX > rp.RESLIM) {
            write(s.out(), kExcess, t.RMAX);
            reduce = true;
            break;
          }
          if (t.ITER > rp.NOITE) {
            reduce = true;
            break;
          }
          {
            const ParSetAside aside(s);
            timed(s, ex.cpu_lineq, ex.wall_lineq, LINEQ);
          }
          if (s.fl.IFAIL != 0) {
            reduce = true;
            break;
          }
          timed(s, ex.cpu_eos, ex.wall_eos, EOS);
          if (s.fl.IFAIL != 0) {
            reduce = true;
            break;
          }
        } else {
          // e. Converged.
          t.KON = 2;
          if (s.fl.IHYST < 0) {
            SAVEHS(s);
            if (s.fl.IFAIL != 0) {
              reduce = true;
              break;
            }
          }
          if (rp.MOP[15] >= 1) QLOSS(s);
          CONVER(s);
          if (t.ITER != 1)
            ex.quick = 0;
          else
            ex.quick += 1;
          if (ex.quick >= 10) {
            write(s.out(), kTen);
            ex.stop = true;
          }
          const std::int64_t n = shown();
          const std::int64_t l = (n - 1) * nkp1;
          if (n <= s.sz.NEL)  // a mesh without elements never gets here (refused at input)
            write(s.out(), kStep, s.el.ELEM(n), t.KCYC, t.ITER, t.SUMTIM, t.DELTEX, s.DX(l + 1),
                  s.DX(l + 2), temperature1(s, n), s.X(l + 1), gas_saturation1(s, n),
                  s.hys.ICURV(n));
          if (series) FGTAB(s);
          if (ex.stop || t.IPRQ == 1 || (rp.MCYPR != 0 && t.KCYC % rp.MCYPR == 0)) ex.print = true;
        }
        // f. Print check.
        if (rp.KDATA >= 10 && rp.MCYPR != 0 && t.KCYC % rp.MCYPR == 0) ex.print = true;
        if (ex.print) {
          OUT(s);
          if (t.KON == 2) BALLA(s);
        }
        if (t.KON == 2) {
          ex.last_printed = ex.print;
          next_step = true;
          break;
        }
      }
      if (!reduce) continue;
      // g. Reduction.
      t.DELT = t.DELTEX / rp.REDLT;
      s.fl.IFAIL = 0;
      if (ex.quick >= 2 && rp.MOP[16] != 0) {
        write(s.out(), kRunaway, t.KCYC, t.DELTEX);
        explain_voc_limit(s);
        ex.stop = true;
        ex.stop_status = kExitStop;
      }
      write(s.out(), kReduce, t.KCYC, t.ITER, t.DELT);
      ex.reductions += 1;
      if (ex.reductions > 25) {
        explain_voc_limit(s);
        write(s.out(), kGiveUp, t.DELTEX);
        OUT(s);
        write_restart_and_table(s);
        tell(s.diag, "RUN STOPPED: NO CONVERGENCE AFTER 25 REDUCTIONS OF TIME STEP " +
                         std::to_string(t.KCYC));
        throw Stop{kExitStop, ""};
      }
      t.ITER = 0;
      t.IREDO = 1;
      timed(s, ex.cpu_eos, ex.wall_eos, EOS);
      t.IREDO = 0;
    }
  }
}

void CONVER(State& s) {
  enter_unit(s.ex.icall_conver, s.vers(), kCONVER);
  TimeState& t = s.ts;
  RunParams& rp = s.rp;
  const std::int64_t nkp1 = s.sz.NKP1;
  for (std::int64_t n = 1; n <= s.sz.NELA; ++n) {
    const std::int64_t ma = s.el.IMAT(n);
    const std::int64_t l = (n - 1) * nkp1;
    const double temp = temperature1(s, n);
    const double dp = s.DX(l + 1);
    s.el.PHI(n) += ((temp - s.el.TREF(n)) * s.dom.EXPAN[static_cast<std::size_t>(ma)] +
                    dp * s.dom.COMPR[static_cast<std::size_t>(ma)]) *
                   s.el.PHI(n);
    s.el.PREF(n) = s.X(l + 1) + s.DX(l + 1);
    s.el.TREF(n) = temp;
    for (std::int64_t k = 1; k <= s.sz.NEQ; ++k) s.X(l + k) += s.DX(l + k);
  }
  t.SUMTIM += t.DELTEX;
  if (rp.TIMAX != 0 && t.SUMTIM == rp.TIMAX) t.IPRQ = 1;
  const std::int64_t next = t.KC + 1;
  if (rp.NDTREC != 0 && next <= 8 * rp.NDTREC &&
      next <= static_cast<std::int64_t>(rp.DTLIST.size()) &&
      rp.DTLIST[static_cast<std::size_t>(next - 1)] != 0) {
    t.DELT = rp.DTLIST[static_cast<std::size_t>(next - 1)];
  } else {
    t.DELT = t.DELTEX;
    if (t.ITER <= rp.MOP[16]) t.DELT = 2 * t.DELTEX;
  }
  if (rp.TIMAX != 0 && rp.TIMAX - t.SUMTIM <= t.DELT) t.DELT = rp.TIMAX - t.SUMTIM;
  if (rp.DELTMX != 0 && rp.DELTMX <= t.DELT) t.DELT = rp.DELTMX;
}

void TSTEP(State& s) {
  enter_unit(s.ex.icall_tstep, s.vers(), kTSTEP);
  TimeState& t = s.ts;
  const RunParams& rp = s.rp;
  const auto& tp = rp.TPRINT;  // tp[i-1] is TPRINT(I)
  const std::int64_t nt = std::min<std::int64_t>(rp.NTIMES, static_cast<std::int64_t>(tp.size()));
  if (nt <= 0) return;
  auto TP = [&](std::int64_t i) { return tp[static_cast<std::size_t>(i - 1)]; };
  if (t.SUMTIM >= TP(nt)) return;
  std::int64_t i = 1;
  for (; i <= nt; ++i) {
    if (t.SUMTIM == TP(i)) {
      // The previous step ended on print time I.
      if (rp.DTMAXP > 0 && rp.DTMAXP <= t.DELT) t.DELT = rp.DTMAXP;
      if (i < nt && TP(i) + t.DELT >= TP(i + 1)) {
        if (TP(i + 1) - TP(i) <= t.DELT) t.DELT = TP(i + 1) - TP(i);
        t.IPRQ = 1;
      }
      return;
    }
    if (t.SUMTIM < TP(i)) break;
  }
  if (i <= nt && TP(i) <= t.SUMTIM + t.DELT) {
    t.DELT = TP(i) - t.SUMTIM;
    t.IPRQ = 1;
  }
}

}  // namespace vk
