// Opening of the disk files, the CPU clock and the stopwatch.
#include <string>

#include "common/cpu.hpp"
#include "common/registry.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Opens seven disk files while listing them in the report, and measures CPU time in two
// independent ways. IO walks a table that pairs each name with its stream and with the step that
// follows opening. SEC counts from an origin fixed at its first call, while THYME resets its own
// origin on request. Both origins live in the state, so each State has its own clocks.
const UnitInfo kIO{"IO", "1.0", "15 APRIL     1991",
                   "OPEN FILES *VERS*, *MESH*, *INCON*, *GENER*, *SAVE*, *LINEQ*, AND *TABLE*"};
const UnitInfo kCPUSEC{"CPUSEC", "1.0", " 5 APRIL     2000",
                       "RETURNS CPU-TIME (PROCESS USER PLUS SYSTEM TIME FROM GETRUSAGE)"};
const UnitInfo kTHYME{"THYME", "1.0", " 7 MARCH     2011", "CALCULATE ELAPSED CPU TIME"};

// What IO does after opening a file.
enum class After { Nothing, EndfileIfNew, Rewind, RewindIfOld };

}  // namespace

void IO(State& s) {
  static const Format kHead("(//' SUMMARY OF DISK FILES'/)");
  static const Format kOld("(' FILE *',A,'*',A,'EXISTS --- OPEN AS AN OLD FILE')");
  static const Format kNew("(' FILE *',A,'* DOES NOT EXIST --- OPEN AS A NEW FILE')");
  write(s.out(), kHead);

  struct Entry {
    const char* name;
    SeqFile* file;
    After after;
  };
  // VERS stands first because the loop registers IO itself as soon as that file is open and
  // positioned.
  const Entry files[] = {
      {"VERS", &s.files.VERS, After::Rewind},
      {"MESH", &s.files.MESH, After::Nothing},
      {"INCON", &s.files.INCON, After::EndfileIfNew},
      {"GENER", &s.files.GENER, After::EndfileIfNew},
      {"SAVE", &s.files.SAVE, After::Nothing},
      {"LINEQ", &s.files.LINEQ, After::RewindIfOld},
      {"TABLE", &s.files.TABLE, After::EndfileIfNew},
  };
  for (const Entry& f : files) {
    // Asked before the open below, since a missing file is opened as a new one and could then no
    // longer be told from an old one.
    const bool old = SeqFile::exists(f.name);
    const std::string name(f.name);
    // Four-letter names get two blanks, five-letter names one, so that EXISTS lines up.
    if (old)
      write(s.out(), kOld, name, name.size() == 4 ? "  " : " ");
    else
      write(s.out(), kNew, name);
    f.file->open(name);
    switch (f.after) {
      case After::Nothing:
        break;
      case After::EndfileIfNew:
        if (!old) f.file->endfile();
        break;
      case After::Rewind:
        // A new VERS also gets its end-of-file mark before the rewind.
        if (!old) f.file->endfile();
        f.file->rewind();
        break;
      case After::RewindIfOld:
        if (old) f.file->rewind();
        break;
    }
    if (f.file == &s.files.VERS) enter_unit(s.ex.icall_io, s.vers(), kIO);
  }
}

void SEC(State& s, double& t) {
  enter_unit(s.ex.icall_sec, s.vers(), kCPUSEC);
  const double now = process_cpu_seconds();
  if (!s.ex.sec_started) {
    s.ex.sec_started = true;
    s.ex.sec_origin = now;
  }
  t = now - s.ex.sec_origin;
}

void THYME(State& s, std::int64_t icase, double& telap, double& tnow) {
  enter_unit(s.ex.icall_thyme, s.vers(), kTHYME);
  const double now = process_cpu_seconds();
  // A start call leaves telap and tnow untouched. A reading does not reset the start, so several
  // readings may follow one start.
  if (icase == 0) {
    s.ex.thyme_start = now;
    return;
  }
  telap = now - s.ex.thyme_start;
  tnow = now;
}

}  // namespace vk
