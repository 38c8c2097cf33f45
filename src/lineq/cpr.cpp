// Constrained-pressure-residual preconditioning of the Newton systems (MATSLV 7): its choices,
// the checks of its arguments and its timings. The library part (matrices, preconditioners and
// Krylov iterations on the PETSc library) is a shared module beside the executable, loaded the
// first time a run asks for the solver, so that no other run loads that library.
#include "lineq/cpr.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

#include "common/cpu.hpp"
#include "lineq/cpr_module.hpp"
#include "lineq/krylov.hpp"

namespace vk {

std::string cpr_read_variant(CprOptions& opt, const std::string& letters) {
  std::string unknown;
  for (char c : letters) {
    switch (c) {
      case ' ':
        break;
      case 'B':
        opt.krylov = CprKrylov::kBicgstab;
        break;
      case 'T':
        opt.weights = CprWeights::kTrueImpes;
        break;
      case 'G':
        opt.amg = CprAmg::kGamg;
        break;
      case 'S':
        opt.smoother = CprSmoother::kScalarIlu;
        break;
      default:
        unknown += c;
    }
  }
  return unknown;
}

}  // namespace vk

// A program that carries the library part in itself defines this (cpr_linked.cpp); the
// executable does not, and loads the module.
extern "C" __attribute__((weak)) const vk::CprModule* veskar_cpr_linked() { return nullptr; }

namespace vk {

namespace {

struct Loaded {
  const CprModule* module = nullptr;
  std::string why;  // when the module is there but cannot be used
};

// The module, from the directory of the running executable and nowhere else: neither the deck,
// the working directory nor the environment (library search path) choose the code that is
// loaded. Loading an object already loaded only returns it again, and it stays loaded to the end
// of the process (the library it starts is closed at exit).
Loaded load_module() {
  if (const CprModule* m = veskar_cpr_linked()) return {m, ""};
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const std::string file = (exe.parent_path() / kCprModuleFile).string();
  if (!std::filesystem::exists(file, ec)) return {};  // a build without the library
  dlerror();
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  const char* fail = h ? nullptr : dlerror();
  VeskarCprEntry entry = nullptr;
  if (h) {
    entry = reinterpret_cast<VeskarCprEntry>(dlsym(h, kCprModuleEntry));
    if (!entry) fail = dlerror();
  }
  if (fail || !entry) {
    std::string text = fail ? fail : "NO ENTRY POINT";
    // The loader's text usually starts with the file name, given here already.
    if (text.starts_with(file + ": ")) text.erase(0, file.size() + 2);
    return {nullptr, "MODULE " + file + " OF MATSLV = 7 COULD NOT BE LOADED: " + text};
  }
  const CprModule* m = entry();
  if (!m || m->version != kCprModuleVersion ||
      m->index_bytes != static_cast<std::int32_t>(sizeof(SparseIndex)))
    return {nullptr, "MODULE " + file + " OF MATSLV = 7 COMES FROM ANOTHER BUILD; NOT USED"};
  return {m, ""};
}

}  // namespace

bool cpr_available(Diagnostics* diag) {
  const Loaded l = load_module();
  if (!l.why.empty() && diag) warn(*diag, l.why);
  return l.module != nullptr;
}

bool cpr_start(CprState& cpr, Diagnostics& diag) {
  if (!cpr.module) {
    const Loaded l = load_module();
    if (!l.module) {
      if (!l.why.empty()) warn(diag, l.why);
      return false;
    }
    cpr.module = l.module;
  }
  if (const char* why = cpr.module->start()) {
    warn(diag, why);
    return false;
  }
  return true;
}

void DSLCPR(CprState& cpr, Diagnostics& diag, i64 N, i64 NEQ, Span1<const double> B,
            Span1<double> X, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
            Span1<const double> A, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR) {
  ITER = 0;
  IERR = 0;
  ERR = 0.0;
  if (N < 1 || NELT < 1 || NEQ < 1 || N % NEQ != 0) {
    IERR = 3;
    return;
  }
  for (i64 k = 1; k <= NELT; ++k)
    if (IA(k) < 1 || IA(k) > N || JA(k) < 1 || JA(k) > N) {
      IERR = 3;
      return;
    }
  if (TOL < kTolMin) {
    TOL = kTolMin;
    IERR = 4;
  }
  if (!cpr_start(cpr, diag)) {
    IERR = 6;
    return;
  }
  const CprModule& m = *cpr.module;
  const double t0 = process_cpu_seconds();
  if (!cpr.work) cpr.work = std::shared_ptr<CprWork>(m.create(), m.destroy);
  const CprSystem sys{N, NEQ, NELT, IA.data(), JA.data(), A.data(), B.data()};
  i64 code = 0;
  int rc = m.set_up(cpr.work.get(), cpr.opt, sys);
  if (rc == 0) {
    const double t1 = process_cpu_seconds();
    cpr.setup_cpu += t1 - t0;
    rc = m.iterate(cpr.work.get(), TOL, ITMAX, X.data(), ITER, ERR, code);
    if (rc == 0) {
      cpr.solve_cpu += process_cpu_seconds() - t1;
      ++cpr.solutions;
      cpr.iterations += ITER;
    }
  }
  if (code != 0) IERR = code;
  if (rc != 0) {
    IERR = 6;
    ERR = std::numeric_limits<double>::max();
    // The objects may be half built: start afresh on the next call.
    cpr.work.reset();
    if (!cpr.library_failed) {
      const char* text = m.error_text(rc);
      warn(diag, std::string("LINEAR SOLUTION WITH MATSLV = 7 FAILED IN THE PETSC LIBRARY: ") +
                     (text ? text : "UNKNOWN ERROR"));
      cpr.library_failed = true;
    }
  }
}

}  // namespace vk
