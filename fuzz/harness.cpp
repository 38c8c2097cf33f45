#include "harness.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/errors.hpp"
#include "common/seqfile.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"
#include "input/indata.hpp"
#include "input/input.hpp"
#include "input/rfile.hpp"
#include "lineq/lineq.hpp"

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

// True when the text holds "nan" as a word, in any case (as grep -iw finds it).
bool has_nan_word(const std::string& t) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i + 3 <= t.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(t[i])) != 'n' ||
        std::tolower(static_cast<unsigned char>(t[i + 1])) != 'a' ||
        std::tolower(static_cast<unsigned char>(t[i + 2])) != 'n')
      continue;
    if ((i == 0 || !word(t[i - 1])) && (i + 3 == t.size() || !word(t[i + 3]))) return true;
  }
  return false;
}

// The steps of the run sequence before the time stepping, in their order.
void run_input(vk::State& s) {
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
  if (s.fl.NOSIM != 0) return;
  RFILE(s);
  SINSUB(s);
  if (s.rp.MOP[7] != 0) INDATA(s);
}

}  // namespace

Outcome input_phase(const std::string& deck_text, const Files& files) {
  workspace().clear();
  for (const auto& [name, text] : files) std::ofstream(name, std::ios::binary) << text;

  Outcome o;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* rep = open_memstream(&buf, &len);
  std::FILE* in = fmemopen(const_cast<char*>(deck_text.data()), deck_text.size(), "r");
  if (!rep || (!in && !deck_text.empty())) std::abort();
  if (!in) in = std::fopen("/dev/null", "r");
  {
    auto s = std::make_unique<vk::State>();
    vk::StdinSource src(in, "INPUT");
    vk::Report report(rep);
    s->deck = &src;
    s->report = &report;
    try {
      run_input(*s);
      o.status = s->fl.NOSIM != 0 && !(s->fl.ENDFI && s->fl.NOSIM == 1) ? vk::kExitSkipped
                                                                        : vk::kExitNormal;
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
    }
    // The State closes its files here, as MAIN does on every way out.
  }
  std::fclose(in);
  std::fclose(rep);
  o.report.assign(buf, len);
  std::free(buf);
  // The report echoes names, labels and comments of the input: a "nan" there
  // proves nothing, so the check holds for inputs without one.
  bool echoed = has_nan_word(deck_text);
  for (const auto& f : files) echoed = echoed || has_nan_word(f.second);
  if (!echoed && has_nan_word(o.report)) finding("NaN in the report", o);
  if (std::getenv("VESKAR_FUZZ_VERBOSE")) {
    // For looking into a case: how it ended and the last lines of the report.
    const bool all = std::string(std::getenv("VESKAR_FUZZ_VERBOSE")) == "all";
    const std::size_t from = all || o.report.size() <= 600 ? 0 : o.report.size() - 600;
    std::fprintf(stderr, "--- status %d: %s\n%s\n", o.status, o.message.c_str(),
                 o.report.c_str() + from);
  }
  return o;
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
