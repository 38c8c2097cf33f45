// The progress line of the time stepping, on standard error.
#include "exec/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/main.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Seconds between lines when standard error is a file or a pipe, and between
// refreshes on a terminal.
constexpr double kFileInterval = 60.0;
constexpr double kTerminalInterval = 0.25;

double wall_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// H:MM:SS, at most a million hours (an estimate from a tiny share done).
std::string clock_text(double seconds) {
  const double s = std::min(std::max(0.0, std::floor(seconds + 0.5)), 3.6e9);
  const long long t = static_cast<long long>(s);
  char b[48];
  std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  return b;
}

// Wall seconds left until the run reaches the first of its limits: the
// simulated time TIMAX and the step count MCYC at the pace so far, the CPU
// limit MSEC at one CPU second per second. Negative when no limit says.
double time_left(const State& s, double elapsed) {
  const ProgressMark& m = s.prog.at;
  double left = -1.0;
  auto take = [&](double v) {
    v = std::max(v, 0.0);
    left = left < 0 ? v : std::min(left, v);
  };
  auto at_pace = [&](double done) {
    if (done > 0) take(elapsed * (1.0 - std::min(done, 1.0)) / done);
  };
  const double span = s.rp.TIMAX - s.ts.TBEGIN;
  if (s.rp.TIMAX != 0 && span > 0) at_pace((m.SUMTIM - s.ts.TBEGIN) / span);
  if (s.rp.MCYC > 0) at_pace(static_cast<double>(m.KC) / static_cast<double>(s.rp.MCYC));
  if (s.rp.MSEC > 0) take(static_cast<double>(s.rp.MSEC) - m.CPU);
  return left;
}

void put(State& s, const std::string& text, bool done) {
  ProgressState& p = s.prog;
  std::FILE* err = s.diag.err;
  if (p.terminal) {
    std::fprintf(err, "\r%s\x1b[K", text.c_str());
    if (done) std::fputc('\n', err);
    s.diag.line_open = !done;
  } else {
    std::fprintf(err, "%s\n", text.c_str());
  }
  std::fflush(err);
  p.lines += 1;
}

// The first call: is there anywhere to write, and is it a terminal.
void begin(State& s, double wall) {
  ProgressState& p = s.prog;
  p.begun = true;
  const char* env = std::getenv("VESKAR_PROGRESS");
  p.off = s.diag.err == nullptr || (env != nullptr && std::strcmp(env, "0") == 0);
  // A line refreshed in place would be torn by the report when both go to
  // the same terminal: then plain lines as for a file.
  if (!p.off) p.terminal = isatty(fileno(s.diag.err)) == 1 && isatty(STDOUT_FILENO) != 1;
  p.wall0 = wall;
}

// The line for the last mark (without "\r" or newline).
std::string progress_text(const State& s, double wall, bool done) {
  const ProgressMark& m = s.prog.at;
  const double elapsed = wall - s.prog.wall0;
  char b[128];
  std::string t = done ? "PROGRESS: DONE, STEP " : "PROGRESS: STEP ";
  t += std::to_string(m.KCYC);
  std::snprintf(b, sizeof b, ", TIME %.6E S", m.SUMTIM);
  t += b;
  if (s.rp.TIMAX > 0) {
    std::snprintf(b, sizeof b, " = %.1f%% OF TIMAX", 100.0 * m.SUMTIM / s.rp.TIMAX);
    t += b;
  }
  if (m.KC > 0) {
    std::snprintf(b, sizeof b, ", DT %.6E S, %lld ITERATIONS (%lld IN ALL)", m.DELTEX,
                  static_cast<long long>(m.ITER), static_cast<long long>(m.ITERC));
    t += b;
  }
  t += ", WALL " + clock_text(elapsed);
  const double left = time_left(s, elapsed);
  if (!done && m.KC > 0 && elapsed > 0 && left >= 0) t += ", ABOUT " + clock_text(left) + " LEFT";
  return t;
}

}  // namespace

void report_progress_at(State& s, double wall, double cpu) {
  ProgressState& p = s.prog;
  if (!p.begun) begin(s, wall);
  if (p.off || p.ended) return;
  const TimeState& ts = s.ts;
  p.at = ProgressMark{ts.KCYC, ts.KC, ts.ITER, ts.ITERC, ts.SUMTIM, ts.DELTEX, cpu};
  const double interval = p.terminal ? kTerminalInterval : kFileInterval;
  if (p.lines > 0 && wall - p.last < interval) return;
  p.last = wall;
  put(s, progress_text(s, wall, false), false);
}

void end_progress_at(State& s, double wall) {
  ProgressState& p = s.prog;
  if (!p.begun || p.off || p.ended) return;
  p.ended = true;
  p.last = wall;
  put(s, progress_text(s, wall, true), true);
}

void report_progress(State& s) {
  double cpu = 0;
  if (s.rp.MSEC != 0) {
    SEC(s, cpu);
    cpu -= s.ex.TZERO;
  }
  report_progress_at(s, wall_now(), cpu);
}
void end_progress(State& s) { end_progress_at(s, wall_now()); }

}  // namespace vk
