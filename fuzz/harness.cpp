#include "harness.hpp"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/errors.hpp"
#include "common/seqfile.hpp"
#include "exec/cycit.hpp"
#include "exec/main.hpp"
#include "input/indata.hpp"
#include "input/input.hpp"
#include "input/rfile.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"

namespace vkfuzz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void finding(const std::string& what, const Outcome& o) {
  std::fprintf(stderr, "\n*** FUZZ FINDING: %s\n*** message: %s\n*** last report lines:\n",
               what.c_str(), o.message.c_str());
  const std::size_t from = o.report.size() > 2000 ? o.report.size() - 2000 : 0;
  std::fprintf(stderr, "%s\n", o.report.c_str() + from);
  std::abort();
}

// The private working directory: made once, entered, removed at exit.
class Workspace {
 public:
  Workspace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/veskar-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the fuzz directory");
    dir_ = fs::canonical(tmpl);
    fs::current_path(dir_);
  }
  ~Workspace() {
    std::error_code ec;
    fs::current_path(dir_.parent_path(), ec);
    fs::remove_all(dir_, ec);
  }
  // Removes everything the previous input left.
  void clear() const {
    if (fs::current_path() != dir_) std::abort();  // never clean anywhere else
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }

 private:
  fs::path dir_;
};

Workspace& workspace() {
  static Workspace w;  // one per process, removed when the process ends
  return w;
}

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// True when t holds w (lower case) at i, in any case.
bool word_at(const std::string& t, std::size_t i, std::string_view w) {
  if (i + w.size() > t.size()) return false;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (lower(t[i + k]) != w[k]) return false;
  return true;
}

// The words in which the number fields show a value that is not finite.
constexpr std::string_view kNonFinite[] = {"infinity", "inf", "nan"};
// Per word of kNonFinite: whether the input holds it.
using Echoed = std::array<bool, std::size(kNonFinite)>;

// True when the input holds the word w in any case, with no letter next to it
// (a name such as "A?NAN" or a material "NAN" written straight after a number
// counts; "FINANCE" does not).
bool input_has_word(const std::string& input, std::string_view w) {
  for (std::size_t i = input.find_first_of("IiNn"); i != std::string::npos;
       i = input.find_first_of("IiNn", i + 1)) {
    if (word_at(input, i, w) && (i == 0 || !letter(input[i - 1])) &&
        (i + w.size() == input.size() || !letter(input[i + w.size()])))
      return true;
  }
  return false;
}

// The first line of out with a number field that is not finite and that the
// input does not explain (empty if none). A number field that is not finite
// reads "NaN", "Inf" or "Infinity", right-justified in its columns, so it
// follows a blank, a sign or the start of the line and no letter or digit
// follows it; the same word in a name of the input (echoed back in the report
// and the files) makes it prove nothing, so it counts only when the input
// does not hold that word.
std::string unexplained_nonfinite(const std::string& out, const Echoed& echoed) {
  for (std::size_t i = out.find_first_of("IiNn"); i != std::string::npos;
       i = out.find_first_of("IiNn", i + 1)) {
    if (i > 0 && std::string_view(" +-\n").find(out[i - 1]) == std::string_view::npos) continue;
    for (std::size_t k = 0; k < std::size(kNonFinite); ++k) {
      const std::string_view w = kNonFinite[k];
      if (!word_at(out, i, w)) continue;
      const std::size_t end = i + w.size();
      if (end < out.size() && std::isalnum(static_cast<unsigned char>(out[end]))) break;
      if (echoed[k]) break;
      const std::size_t from = out.rfind('\n', i);
      const std::size_t to = out.find('\n', i);
      return out.substr(from == std::string::npos ? 0 : from + 1,
                        to == std::string::npos ? std::string::npos : to - (from + 1));
    }
  }
  return {};
}

// The steps of the run sequence before the time stepping, in their order.
// Returns false where the run sequence would not simulate.
bool run_input(vk::State& s) {
  using namespace vk;
  // Dimensions of the build, as the run sequence records them.
  s.dims.MNEL = kMNEL;
  s.dims.MNCON = kMNCON;
  s.dims.MNEQ = kMNEQ;
  s.dims.MNK = kMNK;
  s.dims.MNBK = kMNB + kMNK;
  s.dims.MNOGN = kMNOGN;
  s.dims.MGTAB = kMGTAB;
  s.dims.MNPH = kMNPH;
  s.dims.MPRIM = kMPRIM;
  s.dims.MSEC = kMSEC;
  s.dims.MNZ = kMNZ;
  s.dims.LIRN = kLIRN;
  s.dims.LICN = kLICN;
  s.rp.MSEC = kMSEC;
  s.dims.NELP1 = kMNEL + 1;
  s.dims.NZP1 = kMNZ + 1;
  s.dims.NPRIMP1 = kMPRIM + 1;
  s.dims.LENW = 2817000;
  s.dims.LENIW = kMNZ + 5 * kMPRIM + 32;

  IO(s);
  SEC(s, s.ex.TZERO);
  static const Format kTitleRec("(A80)");
  if (read(*s.deck, kTitleRec, s.ex.TITLE) == ReadStatus::Eof)
    throw InputError(s.deck->name(), s.deck->line(), "EMPTY INPUT: NO PROBLEM TITLE");
  INPUT(s);
  if (!s.fl.ENDFI) check_deck(s);
  FLOP(s);
  if (s.fl.NOSIM != 0) return false;
  RFILE(s);
  SINSUB(s);
  if (s.rp.MOP[7] != 0) INDATA(s);
  return s.fl.NOSIM == 0;
}

// A CPU-time alarm for the time stepping. One step may take many iterations
// (reductions of the step, each with its iterations), and the CPU limit MSEC
// is only looked at between steps, so the alarm ends the run the way a
// termination signal does: it sets the signal number in the State, which the
// executive looks at before every iteration, and the run then ends in order.
int* volatile g_alarm_target = nullptr;

extern "C" void on_cpu_alarm(int) {
  if (int* target = g_alarm_target) *target = SIGXCPU;
}

class CpuAlarm {
 public:
  CpuAlarm(vk::State& s, double seconds) {
    struct sigaction sa {};
    sa.sa_handler = on_cpu_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // file and report writes go on undisturbed
    sigaction(SIGPROF, &sa, nullptr);
    g_alarm_target = &s.ex.interrupt;
    itimerval it{};
    it.it_value.tv_sec = static_cast<time_t>(seconds);
    it.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
    setitimer(ITIMER_PROF, &it, nullptr);
  }
  ~CpuAlarm() {
    itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    g_alarm_target = nullptr;
  }
  CpuAlarm(const CpuAlarm&) = delete;
  CpuAlarm& operator=(const CpuAlarm&) = delete;
};

// Holds the time stepping of a fuzzed deck within the bounds: fewer steps,
// iterations and CPU seconds than the deck asks for where it asks for more.
// Returns false when the mesh is beyond them (the input is skipped).
bool bound(vk::State& s, const SimBounds& b) {
  if (s.sz.NEL > b.max_elements || s.sz.NCON > b.max_connections) return false;
  auto& rp = s.rp;
  rp.MCYC = std::min(rp.MCYC, b.max_steps);
  rp.NOITE = std::min(rp.NOITE, b.max_iterations);
  if (rp.MSEC == 0 || rp.MSEC > b.cpu_seconds) rp.MSEC = b.cpu_seconds;
  return true;
}

// The words of kNonFinite the deck or an input file holds, found once for all
// the output a run makes: these are echoed back, not computed.
Echoed echoed_words(const std::string& deck, const Files& files) {
  Echoed e{};
  for (std::size_t k = 0; k < std::size(kNonFinite); ++k) {
    e[k] = input_has_word(deck, kNonFinite[k]);
    for (const auto& f : files) e[k] = e[k] || input_has_word(f.second, kNonFinite[k]);
  }
  return e;
}

Outcome run_case(const std::string& deck_text, const Files& files, const SimBounds* sim) {
  workspace().clear();
  for (const auto& [name, text] : files) std::ofstream(name, std::ios::binary) << text;

  Outcome o;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* rep = open_memstream(&buf, &len);
  char* wbuf = nullptr;
  std::size_t wlen = 0;
  std::FILE* warnings = open_memstream(&wbuf, &wlen);
  std::FILE* in = fmemopen(const_cast<char*>(deck_text.data()), deck_text.size(), "r");
  if (!rep || !warnings || (!in && !deck_text.empty())) std::abort();
  if (!in) in = std::fopen("/dev/null", "r");
  {
    auto s = std::make_unique<vk::State>();
    vk::StdinSource src(in, "INPUT");
    vk::Report report(rep);
    s->deck = &src;
    s->report = &report;
    s->diag.err = warnings;  // kept with the outcome, not spread over the fuzzer's log
    try {
      const bool go = run_input(*s);
      o.status = s->fl.NOSIM != 0 && !(s->fl.ENDFI && s->fl.NOSIM == 1) ? vk::kExitSkipped
                                                                        : vk::kExitNormal;
      if (go && sim) {
        if (bound(*s, *sim)) {
          {
            const CpuAlarm alarm(*s, sim->alarm_seconds);
            vk::CYCIT(*s);
          }
          vk::registry_summary(*s);
          o.status = s->ex.exit_status;
          if (o.status < vk::kExitNormal || o.status > vk::kExitWrite)
            finding("a run that ends with an undocumented status", o);
        } else {
          o.kind = Outcome::Kind::Skipped;
        }
      }
    } catch (const vk::InputError& e) {
      o.kind = Outcome::Kind::InputError;
      o.status = vk::kExitInput;
      o.message = e.what();
      if (e.file().empty() || e.line() < 0) finding("input error without a file and line", o);
    } catch (const vk::Stop& e) {
      o.kind = Outcome::Kind::Stop;
      o.status = e.status;
      o.message = e.message;
      if (e.status == vk::kExitNormal) finding("a stop that reports success", o);
      if (e.status < vk::kExitNormal || e.status > vk::kExitWrite)
        finding("a stop with an undocumented status", o);
    }
    // The State closes its files here, as MAIN does on every way out.
  }
  std::fclose(in);
  std::fclose(rep);
  o.report.assign(buf, len);
  std::free(buf);
  std::fclose(warnings);
  o.warnings.assign(wbuf, wlen);
  std::free(wbuf);
  const Echoed echoed = echoed_words(deck_text, files);
  if (const auto line = unexplained_nonfinite(o.report, echoed); !line.empty())
    finding("a value that is not finite in the report: " + line, o);
  if (const auto line = unexplained_nonfinite(o.warnings, echoed); !line.empty())
    finding("a value that is not finite in a warning: " + line, o);
  if (sim) {
    // Every file the run left (SAVE, TABLE, the time series, MESH, ...).
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (const auto line = unexplained_nonfinite(text, echoed); !line.empty())
        finding("a value that is not finite in file " + e.path().filename().string() + ": " + line,
                o);
    }
  }
  if (std::getenv("VESKAR_FUZZ_VERBOSE")) {
    // For looking into a case: how it ended and the last lines of the report.
    const bool all = std::string(std::getenv("VESKAR_FUZZ_VERBOSE")) == "all";
    const std::size_t from = all || o.report.size() <= 600 ? 0 : o.report.size() - 600;
    std::fprintf(stderr, "--- %s status %d: %s\n%s%s\n",
                 o.kind == Outcome::Kind::Skipped ? "skipped," : "", o.status, o.message.c_str(),
                 o.warnings.c_str(), o.report.c_str() + from);
  }
  return o;
}

}  // namespace

Outcome input_phase(const std::string& deck_text, const Files& files) {
  return run_case(deck_text, files, nullptr);
}

Outcome simulation(const std::string& deck_text, const Files& files, const SimBounds& bounds) {
  return run_case(deck_text, files, &bounds);
}

std::string text_of(const std::uint8_t* data, std::size_t size, std::size_t cap) {
  return std::string(reinterpret_cast<const char*>(data), size < cap ? size : cap);
}

std::pair<std::string, Files> split_files(const std::uint8_t* data, std::size_t size) {
  const std::string all = text_of(data, size);
  std::string main;
  Files files;
  std::string* cur = &main;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("#FILE ", 0) == 0) {
      std::string name;
      for (char c : line.substr(6))
        if (std::isalnum(static_cast<unsigned char>(c)) && name.size() < 5) name.push_back(c);
      // Only names the GENER reader can refer to; the harness's own files stay its own.
      if (name.empty() || (name[0] != 'F' && name[0] != 'f')) {
        cur = nullptr;
        continue;
      }
      files.emplace_back(name, std::string());
      cur = &files.back().second;
      continue;
    }
    if (cur) *cur += line + (end < all.size() ? "\n" : "");
  }
  return {main, files};
}

std::string deck(const DeckOptions& o) {
  std::string d = "FUZZ HARNESS DECK BUILT ON THE QUICK-START COLUMN\n";
  if (o.start) d += "START\n";
  if (o.index) d += "INDEX\n";
  d += o.rocks.empty() ? "ROCKS\n"
                         "SAND     2 2.650E+03 3.500E-01 1.000E-12 1.000E-12 1.000E-12 2.500E+00 "
                         "1.000E+03\n"
                         " 0.000E+00 0.000E+00 2.500E+00\n"
                         "    6      1.500E-01 5.000E-02 1.000E-02 3.000E+00\n"
                         "    9      0.000E+00\n"
                         "CLAY     0 2.600E+03 4.000E-01 1.000E-15 1.000E-15 1.000E-15 1.800E+00 "
                         "8.000E+02\n"
                         "\n"
                       : o.rocks;
  d += "CHEMP\n"
       "     562.2      48.9     0.271     0.212       0.0\n"
       "     353.2  -6.98273   1.33213  -2.62863  -3.33399\n"
       "    78.114    -33.92    0.4739 -3.017E-4  7.130E-8\n"
       "     885.0     289.0   9.48E-6     298.2      1.75\n"
       "   -4.7350    1256.4       0.0       0.0     259.0\n"
       "   4.11E-4       0.0       0.0       0.0\n"
       "     0.083       0.0       0.0\n";
  d += "PARAM\n 8 1 200   0 100" + o.mop.substr(0, 24) + "\n";
  if (o.index) d += "    1\n";
  d += " 0.000E+00 8.640E+05 1.000E+02 2.000E+04A1  5      0.000E+00 4.000E+00 1.000E+00\n"
       " 1.000E-05 1.000E+00\n"
       "  1.000000000000E+05  8.000000000000E-01  1.000000000000E-03  2.000000000000E+01\n";
  if (o.eleme)
    d += "ELEME\n"
         "A1  1   19    1SAND  1.000E-01                     5.000E-02\n"
         "B1  1    0    1SAND  0.000E+00                     2.050E+00\n"
         "\n"
         "CONNE\n"
         "A1  1A1  2   18    1    1    1 5.000E-02 5.000E-02 1.000E+00 0.000E+00\n"
         "A1 20B1  1    0    0    0    1 5.000E-02 1.000E-03 1.000E+00 0.000E+00\n"
         "\n";
  if (o.gener)
    d += "GENER\n"
         "A1  1INJ 1    0    0    0    1     WATE  5.000E-04 3.770E+05\n"
         "\n";
  d += o.extra;
  d += "ENDCY\n";
  return d;
}

}  // namespace vkfuzz
