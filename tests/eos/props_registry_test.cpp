// Registry entries of the property units: one entry per unit, on its first
// call only, with the unit's name, version, date and purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "common/registry.hpp"
#include "eos/relp_pcap.hpp"
#include "eos/voc.hpp"
#include "eos/water.hpp"
#include "props_fixture.hpp"

namespace vk::test {
namespace {

using PropsRegistryTest = PropsTest;

// Runs the units twice against one State whose registry file is a real file on disk, then reads
// that file back. The second pass must leave the file unchanged while the call counters keep
// growing, so the test separates writing an entry from counting a call.
TEST_F(PropsRegistryTest, EachUnitWritesItsEntryOnce) {
  const std::string path = testing::TempDir() + "props_registry_VERS";
  // A file left by an earlier run must not add lines to the comparison below.
  std::remove(path.c_str());
  s.files.VERS.open(path);
  // The hydrocarbon units need usable fluid constants: an undefined result would set IFAIL, which
  // has to be 0 after both passes.
  s.chemp.TCRIT = 562.2;
  s.chemp.PCRIT = 48.9;
  s.chemp.OMEGA = 0.2;
  s.chemp.ZCRIT = 0.27;
  s.chemp.AMO = 78;
  s.chemp.RHOREF = 880;
  s.chemp.TDENRF = 290;
  s.chemp.TBOIL = 353;
  s.chemp.VLOC = 0.6;
  s.chemp.VLOD = 298;
  s.chemp.SOLA = 4e-4;
  // Type 5 makes the phases perfectly mobile. The linear capillary curve of type 1 divides by p[2]
  // - p[1], so its upper end point p[2] must differ from the lower one.
  s.dom.RP[1].type = 5;
  s.dom.CP[1].type = 1;
  s.dom.CP[1].p[2] = 1.0;
  for (int pass = 0; pass < 2; ++pass) {
    double a = 0, b = 0, c = 0;
    SAT(s, 50, a);
    SATW(s, 50, 0.5, a);
    TSAT(s, 1e5, 0, a);
    COWAT(s, 50, 1e5, a, b);
    SUPST(s, 50, 1e4, a, b);
    VISW(s, 50, 1e5, 1e4, a);
    VISS(s, 50, 1e4, 0.1, a);
    SIGMA(s, 50, a);
    SATO(s, 50, a);
    COWATO(s, 50, 1e5, a, b);
    SUPSTO(s, 50, 1e5, 1e4, a, b);
    VISO(s, 50, a);
    HCO(s, 50, a);
    VISCO2(s, 50, 1e5, 0.5, 0.1, 0.05, a);
    VISCO(s, 50, 1e5, 0.5, 0.05, a);
    COVIS(s, 3.0, 3.6, 0.34, 29, 97);
    RELP(s, 0.5, 0.3, a, b, c, 1);
    PCAP(s, 50, 0.5, 0.3, 990, a, b, 1);
  }
  EXPECT_EQ(s.fl.IFAIL, 0);
  // Closing flushes the entries before the file is opened for reading.
  s.files.VERS.close();

  // The rows stand in the order of first calls. VISCO2 precedes VISCO although it calls VISCO
  // itself, so a unit has to write its entry before it calls another; moving a call in the loop
  // above means moving its row here.
  const UnitInfo units[] = {
      {"SAT", "1.0 S", "17 SEPTEMBER 1990",
       "STEAM TABLE EQUATION: SATURATION PRESSURE AS FUNCTION OF TEMPERATURE"},
      {"SATW", "1.1  V", "1 APRIL     1993",
       "SATURATION PRESSURE AS FUNCTION OF TEMPERATURE; PREVENT LIQUID PHASE DISSAPPEARANCE"},
      {"TSAT", "1.0", "14 MARCH     1991", "SATURATION TEMPERATURE AS FUNCTION OF PRESSURE"},
      {"COWAT", "1.0 S", "17 SEPTEMBER 1990",
       "LIQUID WATER DENSITY AND INT. ENERGY VERSUS TEMPERATURE AND PRESSURE"},
      {"SUPST", "1.0 S", "1 FEBRUARY  1991",
       "VAPOR DENSITY AND INTERNAL ENERGY AS FUNCTION OF TEMPERATURE AND PRESSURE"},
      {"VISW", "1.0", "22 JANUARY   1990",
       "VISCOSITY OF LIQUID WATER AS FUNCTION OF TEMPERATURE AND PRESSURE"},
      {"VISS", "1.0", "22 JANUARY   1990",
       "VISCOSITY OF VAPOR AS FUNCTION OF TEMPERATURE AND PRESSURE"},
      {"SIGMA", "1.0", "19 OCTOBER   1990", "SURFACE TENSION OF WATER AS FUNCTION OF TEMPERATURE"},
      {"SATO", "0.5  V", "1 APRIL     1993", "HYDROCARBON VAPOR PRESSURE"},
      {"COWATO", "0.5  V", "1 APRIL     1993", "DENSITY AND INTERNAL ENERGY OF LIQUID HYDROCARBON"},
      {"SUPSTO", "0.5  V", "1 APRIL     1993", "DENSITY AND INTERNAL ENERGY OF HYDROCARBON VAPOR"},
      {"VISO", "0.5  V", "1 APRIL     1993", "CALCULATES LIQUID HYDROCARBON VISCOSITY"},
      {"HCO", "0.5  V", "1 APRIL     1993", "HENRY'S CONSTANT FOR HYDROCARBON"},
      {"VISCO2", "0.5  V", "1 SEPTEMBER 1994", "MULTICOMPONENT GAS VISCOSITY"},
      {"VISCO", "1.0", "1 FEBRUARY  1990", "CALCULATE VISCOSITY OF VAPOR-AIR MIXTURES"},
      {"COVIS", "1.0", "1 FEBRUARY  1990", "COEFFICIENT FOR GAS PHASE VISCOSITY CALCULATION"},
      {"RELP",
       "1.1  !",
       "12 NOVEMBER  1993",
       "RELATIVE PERMEABILITIES AS FUNCTIONS OF SATURATION (INCL 3-PHASE)",
       {"IRP = 6 OPTION (\"STONE I\") MODIFIED TO FORCE KRN --> 0 AS SN --> SNR"}},
      {"PCAP", "1.1  !", "1 APRIL     1993",
       "CAPILLARY PRESSURE AS FUNCTION OF SATURATION (INCL 3-PHASE)"},
  };
  // The line layout comes from write_registry, so the comparison pins the texts and their order
  // without spelling out the format.
  StringSink expected;
  for (const UnitInfo& u : units) write_registry(expected, u);

  std::ifstream in(path);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  // Comparing whole vectors also catches a repeated or surplus entry.
  EXPECT_EQ(got, expected.lines);
  // Every call is counted, also those of one unit by another.
  EXPECT_EQ(s.eos.icall_pcap, 2);
  EXPECT_EQ(s.eos.icall_visco, 4);  // twice directly, twice from VISCO2
  // Only a lower bound, because the number of SAT calls made inside TSAT is not fixed here.
  EXPECT_GT(s.eos.icall_sat, 2);    // TSAT calls SAT as well
}

}  // namespace
}  // namespace vk::test
