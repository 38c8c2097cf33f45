// Runs the mesh maker on a deck given as lines, in a scratch directory that is
// the working directory for the test, and collects the report and the files.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/seqfile.hpp"
#include "meshm/meshm.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"

namespace vktest {

// Deck fields: an integer right-justified in w columns, a text or number
// left-justified in w columns.
inline std::string I(long v, std::size_t w = 5) {
  std::string t = std::to_string(v);
  return std::string(w > t.size() ? w - t.size() : 0, ' ') + t;
}
inline std::string L(const std::string& t, std::size_t w = 10) {
  std::string r = t.substr(0, w);
  r.resize(w, ' ');
  return r;
}
inline std::string B(std::size_t n) { return std::string(n, ' '); }

struct Outcome {
  std::string report;
  std::vector<std::string> report_lines, mesh, minc;
  int stop = -1;            // status of a Stop, -1 when none
  std::string input_error;  // text of an InputError, empty when none
  bool stopped() const { return stop >= 0 || !input_error.empty(); }
  bool says(const std::string& text) const { return report.find(text) != std::string::npos; }
};

class MeshmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path);
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  // Writes files before the run (MESH, MINC ...).
  void put(const std::string& name, const std::string& text) { dir_.put(name, text); }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }

  // Calls MESHM with the deck lines (the keyword record MESHM already read).
  Outcome run(std::vector<std::string> deck) {
    s = std::make_unique<vk::State>();
    std::FILE* f = std::fopen("report", "w+");
    vk::Report report(f);
    vk::StringSource src(std::move(deck), "INPUT");
    s->deck = &src;
    s->report = &report;
    s->files.VERS.open_replace("VERS");
    s->files.MESH.open("MESH");
    Outcome o;
    try {
      vk::MESHM(*s);
    } catch (const vk::Stop& e) {
      o.stop = e.status;
    } catch (const vk::InputError& e) {
      o.input_error = e.what();
    }
    report.flush();
    std::fclose(f);
    s->files.MESH.close();
    s->files.MINC.close();
    s->files.VERS.close();
    s->deck = nullptr;
    s->report = nullptr;
    o.report = dir_.file("report") + o.input_error;
    o.report_lines = lines_of(o.report);
    o.mesh = lines_of(dir_.file("MESH"));
    o.minc = lines_of(dir_.file("MINC"));
    return o;
  }

  std::vector<std::string> vers() { return lines_of(dir_.file("VERS")); }

  ScratchDir dir_{"meshm"};
  std::filesystem::path old_;
  std::unique_ptr<vk::State> s;
};

// Records of a file section: the lines after the header `head` up to the
// first record blank in columns 1-5.
inline std::vector<std::string> section(const std::vector<std::string>& file,
                                        const std::string& head) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : file) {
    if (!in) {
      in = l.substr(0, 5) == head;
      continue;
    }
    if (l.substr(0, 5).find_first_not_of(' ') == std::string::npos) break;
    out.push_back(l);
  }
  return out;
}

// A real field of a record (columns c .. c+w-1, 1-based), read with Ew.d.
inline double field(const std::string& rec, std::size_t c, std::size_t w = 10) {
  if (rec.size() < c) return 0.0;
  const std::string t = rec.substr(c - 1, w);
  return t.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(t);
}

}  // namespace vktest
