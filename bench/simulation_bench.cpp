// Runs one deck through the whole run sequence in the current directory and
// prints one line of figures: elements, connections, steps, Newton
// iterations, CPU seconds in all and per iteration split into the equation
// of state, the assembly and the linear equations, the CPU seconds of one
// printout of all tables of the final state, and the peak memory.
//
//   simulation_bench [--wall] DECK [LABEL]     (the report goes to report.txt)
//
// With --wall the split per iteration is in wall-clock seconds (the CPU
// seconds of a threaded run add up the time of every thread), and the thread
// count of the run is printed after the exit status.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu.hpp"
#include "common/errors.hpp"
#include "common/memory.hpp"
#include "common/seqfile.hpp"
#include "exec/main.hpp"
#include "output/output.hpp"
#include "state/state.hpp"

int main(int argc, char** argv) {
  vk::restore_allocator();  // as the program does
  const bool wall_split = argc > 1 && std::string(argv[1]) == "--wall";
  if (wall_split) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DECK [LABEL]\n", argv[0]);
    return 2;
  }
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
  const auto w0 = std::chrono::steady_clock::now();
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
  // One printout of every table of the final state.
  double out_s = 0;
  if (s->sz.NEL > 0 && s->PAR.size() > 0) {
    s->rp.KDATA = 3;
    const double t0 = vk::process_cpu_seconds();
    vk::OUT(*s);
    report.flush();
    out_s = vk::process_cpu_seconds() - t0;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  report.flush();
  std::fclose(rep);
  std::fclose(deckf);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double iters = s->ts.ITERC > 0 ? static_cast<double>(s->ts.ITERC) : 1.0;
  const auto& ex = s->ex;
  const double eos = wall_split ? ex.wall_eos : ex.cpu_eos;
  const double multi = wall_split ? ex.wall_multi : ex.cpu_multi;
  const double lineq = wall_split ? ex.wall_lineq : ex.cpu_lineq;
  std::printf("%-22s %6lld %6lld %5lld %6lld %8.2f %8.2f %9.4f %9.4f %9.4f %9.4f %7.3f %7.0f %3d",
              argc > 2 ? argv[2] : argv[1], static_cast<long long>(s->sz.NEL),
              static_cast<long long>(s->sz.NCON), static_cast<long long>(s->ts.KC),
              static_cast<long long>(s->ts.ITERC), wall, cpu, (eos + multi + lineq) / iters,
              eos / iters, multi / iters, lineq / iters, out_s,
              static_cast<double>(ru.ru_maxrss) / 1024.0, status);
  // The report goes out after every time step: the time that costs.
  std::fprintf(stderr,
               "%s: report flushed after each of %lld steps: %.6f s of %.2f s wall (%.2e)\n",
               argc > 2 ? argv[2] : argv[1], static_cast<long long>(s->ts.KC), ex.report_flush_s,
               wall, wall > 0 ? ex.report_flush_s / wall : 0.0);
  if (wall_split) std::printf(" %3d", s->ex.nthreads);
  std::printf("\n");
  return status;
}
