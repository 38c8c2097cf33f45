// Runs one deck through the whole run sequence in the current directory and prints one line of
// figures on its linear equations: time steps, Newton iterations, linear solutions and the mean
// Krylov iterations per solution, CPU seconds in all, per Newton iteration, and of the linear
// equations per Newton iteration; for MATSLV 7 also the set-up (matrices, multigrid hierarchy,
// factorisation) and the iterations per solution apart.
//
//   cpr_bench DECK [LABEL]     (the report goes to report.txt)
#include <cstdio>
#include <memory>

#include "common/cpu.hpp"
#include "common/errors.hpp"
#include "common/seqfile.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DECK [LABEL]\n", argv[0]);
    return 2;
  }
  std::FILE* deckf = std::fopen(argv[1], "r");
  std::FILE* rep = std::fopen("report.txt", "w");
  if (!deckf || !rep) {
    std::perror(deckf ? "report.txt" : argv[1]);
    return 2;
  }
  auto s = std::make_unique<vk::State>();
  vk::StdinSource deck(deckf, "INPUT");
  vk::Report report(rep);
  s->deck = &deck;
  s->report = &report;
  const double c0 = vk::process_cpu_seconds();
  int status = 0;
  try {
    status = vk::run_sequence(*s);
  } catch (const vk::Stop& e) {
    status = e.status;
  } catch (const vk::InputError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = vk::kExitInput;
  }
  const double cpu = vk::process_cpu_seconds() - c0;
  report.flush();
  std::fclose(rep);
  std::fclose(deckf);
  const double iters = s->ts.ITERC > 0 ? static_cast<double>(s->ts.ITERC) : 1.0;
  const double solves = s->ls.ICALL > 0 ? static_cast<double>(s->ls.ICALL) : 1.0;
  const auto& c = s->cpr;
  const double cs = c.solutions > 0 ? static_cast<double>(c.solutions) : 1.0;
  std::printf("%-22s %6lld %2lld %5lld %6lld %6lld %7.1f %8.2f %8.4f %8.4f %8.4f %8.4f %3d\n",
              argc > 2 ? argv[2] : argv[1], static_cast<long long>(s->sz.NEL),
              static_cast<long long>(s->rp.MATSLV), static_cast<long long>(s->ts.KC),
              static_cast<long long>(s->ts.ITERC), static_cast<long long>(s->ls.ICALL),
              static_cast<double>(s->ls.ITC) / solves, cpu,
              (s->ex.cpu_eos + s->ex.cpu_multi + s->ex.cpu_lineq) / iters, s->ex.cpu_lineq / iters,
              c.setup_cpu / cs, c.solve_cpu / cs, status);
  return status;
}
