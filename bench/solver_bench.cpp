// One Newton system of a benchmark case solved three ways, side by side in the same run, on the
// same matrix and right-hand side:
//   - DSLUCS as the simulator runs it: LINEQ with the deck's solver settings (conversion to
//     column form and ILU(0) set-up included);
//   - Eigen's BiCGSTAB with its IncompleteLUT preconditioner (set-up and solve), for a few
//     drop-tolerance / fill settings, the default one first;
//   - UMFPACK's symbolic and numeric factorisation plus solve.
// The run goes through the deck's time steps first (the report goes to report.txt), and the
// system is the one of the first Newton iteration of the next step. Each solver is timed REPEATS
// times (wall clock, single thread; 5 by default) and the best time is reported, with the iteration
// count, the true relative residual |b - A*x|/|b| and the largest deviation from UMFPACK's solution
// (per kind of unknown, relative to its largest value). Eigen's stopping test is the true relative
// residual; it is asked for the residual DSLUCS delivered, so that both stop at the same accuracy,
// and DSLUCS is held against the fastest Eigen setting that converged.
//
//   solver_bench DECK [LABEL] [REPEATS] [dslucs]   (in the case directory, beside its MESH)
//
// With "dslucs" only DSLUCS is timed (for profiling it).
// Eigen and UMFPACK serve this comparison only; the simulator does not use them.
#include <suitesparse/umfpack.h>

#include <Eigen/Sparse>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/seqfile.hpp"
#include "eos/eos.hpp"
#include "exec/main.hpp"
#include "flow/multi.hpp"
#include "lineq/krylov.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"

namespace {

using i64 = std::int64_t;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct System {
  i64 n = 0, neq = 0, nz = 0;
  std::vector<i64> irn, icn;  // 1-based, as assembled
  std::vector<double> co, r;
};

// The Newton system of the first iteration of the next time step.
System capture(vk::State& s) {
  s.ts.ITER = 1;
  s.ts.DELTEX = s.ts.DELT;
  s.ts.DELTW = s.ts.DELTEX * s.rp.FOR;
  std::fill_n(s.DX.data(), s.sz.NEL * s.sz.NKP1, 0.0);
  vk::EOS(s);
  vk::MULTI(s);
  System sys;
  sys.n = s.sz.NEQ * s.sz.NELA;
  sys.neq = s.sz.NEQ;
  sys.nz = s.NZ;
  sys.irn.assign(s.IRN.data(), s.IRN.data() + s.NZ);
  sys.icn.assign(s.ICN.data(), s.ICN.data() + s.NZ);
  sys.co.assign(s.CO.data(), s.CO.data() + s.NZ);
  sys.r.assign(s.R.data(), s.R.data() + sys.n);
  return sys;
}

void load(vk::State& s, const System& sys) {
  s.NZ = sys.nz;
  std::copy(sys.irn.begin(), sys.irn.end(), s.IRN.data());
  std::copy(sys.icn.begin(), sys.icn.end(), s.ICN.data());
  std::copy(sys.co.begin(), sys.co.end(), s.CO.data());
  std::copy(sys.r.begin(), sys.r.end(), s.R.data());
}

double relative_residual(const System& sys, const std::vector<double>& x) {
  std::vector<double> res(sys.r);
  for (std::size_t k = 0; k < sys.co.size(); ++k)
    res[static_cast<std::size_t>(sys.irn[k] - 1)] -=
        sys.co[k] * x[static_cast<std::size_t>(sys.icn[k] - 1)];
  double rr = 0, bb = 0;
  for (std::size_t i = 0; i < res.size(); ++i) {
    rr += res[i] * res[i];
    bb += sys.r[i] * sys.r[i];
  }
  return std::sqrt(rr / bb);
}

// Largest deviation from the reference per kind of unknown, relative to the largest reference
// value of that kind.
double scaled_deviation(const System& sys, const std::vector<double>& x,
                        const std::vector<double>& ref) {
  double worst = 0;
  for (i64 m = 0; m < sys.neq; ++m) {
    double dev = 0, scale = 0;
    for (auto k = static_cast<std::size_t>(m); k < ref.size();
         k += static_cast<std::size_t>(sys.neq)) {
      dev = std::max(dev, std::fabs(x[k] - ref[k]));
      scale = std::max(scale, std::fabs(ref[k]));
    }
    if (scale > 0) worst = std::max(worst, dev / scale);
  }
  return worst;
}

struct Result {
  std::string name;
  double setup = -1, total = 0;  // seconds (set-up where it can be told apart)
  long iters = -1;
  bool ok = true;
  std::vector<double> x;
};

void print(const char* label, const System& sys, const Result& r, const std::vector<double>& ref) {
  char setup[16] = "       -";
  if (r.setup >= 0) std::snprintf(setup, sizeof setup, "%8.4f", r.setup);
  char iters[24] = "    -";
  if (r.iters >= 0) std::snprintf(iters, sizeof iters, "%5ld", r.iters);
  std::printf("%-20s %-34s %s %8.4f %s %10.2e %10.2e%s\n", label, r.name.c_str(), setup, r.total,
              iters, relative_residual(sys, r.x),
              ref.empty() ? 0.0 : scaled_deviation(sys, r.x, ref), r.ok ? "" : "  NOT CONVERGED");
}

// DSLUCS through LINEQ, as in a Newton iteration: the correction is read back from DX (WNR = 1).
Result dslucs(vk::State& s, const System& sys, int repeats) {
  Result best;
  best.name = "DSLUCS, ILU(0) (LINEQ)";
  best.total = 1e300;
  s.rp.WNR = 1.0;
  s.rp.MOP[17] = 9;  // the error code reaches IFAIL
  s.rp.MOP[6] = 0;
  for (int rep = 0; rep < repeats; ++rep) {
    load(s, sys);
    std::fill_n(s.DX.data(), s.sz.NEL * s.sz.NKP1, 0.0);
    const i64 itc = s.ls.ITC;
    const auto t0 = Clock::now();
    vk::LINEQ(s);
    const double t = seconds_since(t0);
    if (t < best.total) {
      best.total = t;
      best.iters = static_cast<long>(s.ls.ITC - itc);
      best.ok = s.fl.IFAIL == 0;
      best.x.clear();
      for (i64 e = 1; e <= s.sz.NELA; ++e)
        for (i64 m = 1; m <= s.sz.NEQ; ++m) best.x.push_back(s.DX((e - 1) * s.sz.NKP1 + m));
    }
  }
  // Set-up alone: the driver with no iteration (conversion, ILU(0), the initial residual).
  double setup = 1e300;
  for (int rep = 0; rep < repeats; ++rep) {
    load(s, sys);
    std::vector<double> x(static_cast<std::size_t>(sys.n), 0.0);
    double tol = s.rp.CLOSUR, err = 0;
    i64 it = 0, ierr = 0;
    vk::Span1<double> rw(s.ls.RWORK);
    vk::Span1<vk::SparseIndex> iw(s.ls.IWORK);
    const auto t0 = Clock::now();
    vk::DSLUCS(s.lq, sys.n, vk::Span1<const double>(sys.r), vk::Span1<double>(x), s.NZ, s.IRN,
               s.ICN, s.CO, tol, 0, it, err, ierr, nullptr, rw, rw.size(), iw, iw.size());
    setup = std::min(setup, seconds_since(t0));
  }
  best.setup = setup;
  return best;
}

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, long>;

// A setting whose preconditioner is too weak diverges; it is stopped well before N iterations.
constexpr Eigen::Index kEigenMaxIterations = 1000;

Result eigen_bicgstab(const SpMat& A, const System& sys, double tol, double droptol, int fill,
                      int repeats) {
  Result best;
  char name[64];
  std::snprintf(name, sizeof name, "Eigen BiCGSTAB, ILUT(%.0e,%d)", droptol, fill);
  best.name = name;
  best.total = 1e300;
  const Eigen::Map<const Eigen::VectorXd> b(sys.r.data(), static_cast<Eigen::Index>(sys.n));
  for (int rep = 0; rep < repeats; ++rep) {
    Eigen::BiCGSTAB<SpMat, Eigen::IncompleteLUT<double, long>> solver;
    solver.preconditioner().setDroptol(droptol);
    solver.preconditioner().setFillfactor(fill);
    solver.setTolerance(tol);
    solver.setMaxIterations(kEigenMaxIterations);
    const auto t0 = Clock::now();
    solver.compute(A);
    const double tset = seconds_since(t0);
    Eigen::VectorXd x = solver.solve(b);
    const double t = seconds_since(t0);
    if (t < best.total) {
      best.total = t;
      best.setup = tset;
      best.iters = static_cast<long>(solver.iterations());
      best.ok = solver.info() == Eigen::Success;
      best.x.assign(x.data(), x.data() + x.size());
    }
  }
  return best;
}

Result umfpack(const System& sys, int repeats) {
  Result best;
  best.name = "UMFPACK factorise + solve";
  best.total = 1e300;
  const auto n = static_cast<SuiteSparse_long>(sys.n);
  const auto nz = static_cast<SuiteSparse_long>(sys.nz);
  std::vector<SuiteSparse_long> ti(sys.irn.size()), tj(sys.icn.size());
  for (std::size_t k = 0; k < ti.size(); ++k) {
    ti[k] = sys.irn[k] - 1;
    tj[k] = sys.icn[k] - 1;
  }
  std::vector<SuiteSparse_long> ap(static_cast<std::size_t>(n) + 1),
      ai(static_cast<std::size_t>(nz));
  std::vector<double> ax(static_cast<std::size_t>(nz));
  // Duplicate positions are summed, as the simulator's products do.
  if (umfpack_dl_triplet_to_col(n, n, nz, ti.data(), tj.data(), sys.co.data(), ap.data(), ai.data(),
                                ax.data(), nullptr) != UMFPACK_OK) {
    best.ok = false;
    return best;
  }
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_dl_defaults(control);
  for (int rep = 0; rep < repeats; ++rep) {
    std::vector<double> x(static_cast<std::size_t>(n));
    void *symbolic = nullptr, *numeric = nullptr;
    const auto t0 = Clock::now();
    int st = umfpack_dl_symbolic(n, n, ap.data(), ai.data(), ax.data(), &symbolic, control, info);
    if (st == UMFPACK_OK)
      st = umfpack_dl_numeric(ap.data(), ai.data(), ax.data(), symbolic, &numeric, control, info);
    const double tfac = seconds_since(t0);
    if (st == UMFPACK_OK)
      st = umfpack_dl_solve(UMFPACK_A, ap.data(), ai.data(), ax.data(), x.data(), sys.r.data(),
                            numeric, control, info);
    const double t = seconds_since(t0);
    umfpack_dl_free_symbolic(&symbolic);
    umfpack_dl_free_numeric(&numeric);
    if (t < best.total) {
      best.total = t;
      best.setup = tfac;
      best.ok = st == UMFPACK_OK;
      best.x = x;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DECK [LABEL] [REPEATS] [dslucs]\n", argv[0]);
    return 2;
  }
  const char* label = argc > 2 ? argv[2] : argv[1];
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::FILE* deckf = std::fopen(argv[1], "r");
  if (!deckf) {
    std::perror(argv[1]);
    return 2;
  }
  std::FILE* rep = std::fopen("report.txt", "w");
  if (!rep) {
    std::perror("report.txt");
    return 2;
  }
  auto s = std::make_unique<vk::State>();
  vk::StdinSource deck(deckf, "INPUT");
  vk::Report report(rep);
  s->deck = &deck;
  s->report = &report;
  int status = 0;
  try {
    status = vk::run_sequence(*s);
  } catch (const vk::Stop& e) {
    status = e.status;
  } catch (const vk::InputError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = vk::kExitInput;
  }
  report.flush();
  std::fclose(deckf);
  if (status != 0 || s->rp.MATSLV != 3) {
    std::fprintf(stderr, "%s: the run ended with status %d (MATSLV %lld); no system to solve\n",
                 label, status, static_cast<long long>(s->rp.MATSLV));
    std::fclose(rep);
    return status != 0 ? status : 2;
  }
  const System sys = capture(*s);
  report.flush();
  std::fclose(rep);

  if (argc > 4 && std::string(argv[4]) == "dslucs") {
    const Result cs = dslucs(*s, sys, repeats);
    print(label, sys, cs, {});
    return 0;
  }
  const Result ref = umfpack(sys, repeats);
  const Result cs = dslucs(*s, sys, repeats);

  std::vector<Eigen::Triplet<double, long>> trip;
  trip.reserve(static_cast<std::size_t>(sys.nz));
  for (std::size_t k = 0; k < sys.co.size(); ++k)
    trip.emplace_back(sys.irn[k] - 1, sys.icn[k] - 1, sys.co[k]);
  SpMat A(static_cast<long>(sys.n), static_cast<long>(sys.n));
  A.setFromTriplets(trip.begin(), trip.end());
  A.makeCompressed();
  // Eigen's test is the true relative residual: ask for the one DSLUCS delivered.
  const double tol = relative_residual(sys, cs.x);
  struct Setting {
    double droptol;
    int fill;
  };
  std::vector<Result> eig;
  for (const Setting& st : {Setting{Eigen::NumTraits<double>::dummy_precision(), 10},
                            Setting{1e-4, 5}, Setting{1e-3, 2}})
    eig.push_back(eigen_bicgstab(A, sys, tol, st.droptol, st.fill, repeats));

  std::printf("%-20s N = %lld, NZ = %lld, CLOSUR = %.1e, Eigen tolerance = %.2e, best of %d\n",
              label, static_cast<long long>(sys.n), static_cast<long long>(sys.nz), s->rp.CLOSUR,
              tol, repeats);
  std::printf("%-20s %-34s %8s %8s %5s %10s %10s\n", "case", "solver", "setup_s", "total_s", "iter",
              "rel_resid", "dev_umfpk");
  print(label, sys, cs, ref.x);
  for (const Result& e : eig) print(label, sys, e, ref.x);
  print(label, sys, ref, ref.x);
  const Result* fastest = nullptr;
  for (const Result& e : eig)
    if (e.ok && (!fastest || e.total < fastest->total)) fastest = &e;
  if (fastest)
    std::printf(
        "%-20s DSLUCS / fastest Eigen BiCGSTAB = %.2f (target <= 1), DSLUCS / default Eigen = "
        "%.2f\n",
        label, cs.total / fastest->total, cs.total / eig.front().total);
  std::printf("%-20s DSLUCS / UMFPACK = %.3f (target <= 0.5)\n", label, cs.total / ref.total);
  return 0;
}
