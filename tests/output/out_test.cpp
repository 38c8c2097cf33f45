// Printed results and balances: page breaks, the tables KDATA selects, the
// source table with the multi-layer well summary, and the inventory.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/output.hpp"
#include "state/state.hpp"
#include "support/sim_run.hpp"

namespace {

struct Printed {
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  vktest::CapturedReport captured;
  Printed() { s->report = &captured.report; }
  std::vector<std::string> lines() { return captured.lines(); }
};

// n elements of one domain with a two-phase state in PAR.
void elements(vk::State& s, int n) {
  s.sz.NEL = s.sz.NELA = n;
  s.dom.SPH[1] = 1000;
  s.dom.DROK[1] = 2600;
  s.PAR.assign(static_cast<std::size_t>(n * s.sz.NEQP1 * s.sz.NSPS), 0.0);
  for (int e = 1; e <= n; ++e) {
    char name[16];
    std::snprintf(name, sizeof name, "E%4d", e % 10000);
    s.el.ELEM(e) = vk::Name5(name);
    s.el.IMAT(e) = 1;
    s.el.VOL(e) = 1.0;
    s.el.PHI(e) = 0.25;
    const auto b = (e - 1) * s.sz.NEQP1 * s.sz.NSPS;
    s.PAR(b + 1) = 0.4;                 // gas saturation
    s.PAR(b + 4) = 1.2;                 // gas density
    s.PAR(b + s.sz.NB + 2) = 1.0;       // air in the gas
    s.PAR(b + s.sz.NBNK + 1) = 0.6;     // aqueous saturation
    s.PAR(b + s.sz.NBNK + 4) = 1000.0;  // aqueous density
    s.PAR(b + s.sz.NBNK + s.sz.NB + 1) = 1.0;
    s.PAR(b + s.sz.NSPS - 1) = 20.0;  // temperature
    s.X((e - 1) * s.sz.NKP1 + 1) = 1e5;
    s.DX((e - 1) * s.sz.NKP1 + 1) = 5e3;
  }
}

std::size_t count(const std::vector<std::string>& l, const std::string& text) {
  std::size_t c = 0;
  for (const auto& x : l)
    if (x.find(text) != std::string::npos) ++c;
  return c;
}
std::size_t find(const std::vector<std::string>& l, const std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < l.size(); ++i)
    if (l[i].find(text) != std::string::npos) return i;
  return std::string::npos;
}

TEST(Out, PageBreaksOfTheElementTables) {
  Printed p;
  elements(*p.s, 100);
  p.s->rp.KDATA = 1;
  vk::OUT(*p.s);
  auto l = p.lines();
  // Table 1: heading before row 1 and again before row 45, with a form feed.
  EXPECT_EQ(count(l, " ELEM INDEX     P"), 2u);
  std::size_t h2 = find(l, " ELEM INDEX     P", find(l, " ELEM INDEX     P") + 1);
  ASSERT_NE(h2, std::string::npos);
  EXPECT_EQ(l[h2 - 1], "\f");
  EXPECT_EQ(l[h2 + 3].substr(1, 10), "E  45   45");
  EXPECT_EQ(l[h2 - 2].substr(1, 10), "E  44   44");
  // Table 2: before row 1 and row 53.
  std::size_t t2 = find(l, "CVOCGAS");
  std::size_t t2b = find(l, "CVOCGAS", t2 + 1);
  ASSERT_NE(t2b, std::string::npos);
  EXPECT_EQ(l[t2b + 3].substr(1, 10), "E  53   53");
  EXPECT_EQ(count(l, "CVOCGAS"), 2u);
  // Only the two element tables with KDATA = 1.
  EXPECT_EQ(find(l, "ELEM1  ELEM2"), std::string::npos);
  EXPECT_EQ(find(l, "   X1 "), std::string::npos);
}

TEST(Out, KdataSelectsConnectionAndPrimaryTables) {
  const struct {
    long kdata;
    bool conn, prim;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}, {13, true, true}};
  for (const auto& c : cases) {
    Printed p;
    elements(*p.s, 2);
    p.s->sz.NCON = 1;
    p.s->cn.IEL1(1) = 1;
    p.s->cn.IEL2(1) = 2;
    p.s->cn.ELEM1(1) = p.s->el.ELEM(1);
    p.s->cn.ELEM2(1) = p.s->el.ELEM(2);
    p.s->rp.KDATA = c.kdata;
    vk::OUT(*p.s);
    auto l = p.lines();
    EXPECT_EQ(find(l, "ELEM1  ELEM2") != std::string::npos, c.conn) << c.kdata;
    EXPECT_EQ(find(l, "   X1 ") != std::string::npos, c.prim) << c.kdata;
    if (c.conn) {
      // Element names right-aligned in seven columns.
      std::size_t h = find(l, "ELEM1  ELEM2");
      EXPECT_EQ(l[h + 3].substr(0, 20), "   E   1  E   2    1");
    }
  }
}

TEST(Out, ConvergedStepPrintsPressureWithoutIncrement) {
  for (long kon : {1, 2}) {
    Printed p;
    elements(*p.s, 1);
    p.s->ts.KON = kon;
    vk::OUT(*p.s);
    auto l = p.lines();
    std::size_t h = find(l, " ELEM INDEX     P");
    ASSERT_NE(h, std::string::npos);
    EXPECT_EQ(l[h + 3].substr(11, 10), kon == 2 ? "   100000." : "   105000.") << kon;
  }
}

TEST(Out, SourcesAndMultiLayerWellSummary) {
  Printed p;
  elements(*p.s, 3);
  auto& g = p.s->gen;
  p.s->sz.NOGN = 4;
  const double rates[] = {-1, -2, -3};
  for (int i = 1; i <= 3; ++i) {
    g.GELEM(i) = p.s->el.ELEM(i);
    g.GSORC(i) = vk::Name5("WEL 1");
    g.GNEL(i) = i;
    g.GKTYP(i) = 5;
    g.GRATEA(i) = rates[i - 1];
    g.GRATE(i) = rates[i - 1];
    g.GENTH(i) = 1e5 * i;
    g.PWB(i) = 2e5;
  }
  g.GELEM(4) = p.s->el.ELEM(1);
  g.GSORC(4) = vk::Name5("INJ 1");
  g.GNEL(4) = 1;
  g.GKTYP(4) = 1;
  g.GRATEA(4) = 0.5;
  g.GENTH(4) = 1e5;
  vk::OUT(*p.s);
  auto l = p.lines();
  std::size_t w = find(l, " ***** SOURCE  $WEL 1$");
  ASSERT_NE(w, std::string::npos);
  EXPECT_EQ(count(l, " ***** SOURCE  $"), 1u);
  EXPECT_NE(l[w].find("RATE =-0.60000E+01 KG/S"), std::string::npos) << l[w];
  EXPECT_NE(l[w].find("FLOWING ENTHALPY = 0.23333E+06 J/KG"), std::string::npos) << l[w];
  // The summary follows the third layer; the injection row has five fields.
  EXPECT_NE(l[w - 1].find("WEL 1"), std::string::npos);
  std::size_t inj = find(l, "INJ 1");
  ASSERT_NE(inj, std::string::npos);
  EXPECT_EQ(l[inj].size(), 2u + 5 + 3 + 5 + 3 + 2 + 6 + 12 + 1 + 13);
}

TEST(Balla, InventoryOfPhasesAndComponents) {
  Printed p;
  elements(*p.s, 2);
  vk::BALLA(*p.s);
  vk::BALLA(*p.s);
  auto l = p.lines();
  std::size_t v1 = find(l, "  VOLUME (M^3) *");
  std::size_t v2 = find(l, "  VOLUME (M^3) *", v1 + 1);
  ASSERT_NE(v2, std::string::npos);
  EXPECT_EQ(l[v1], l[v2]);  // every accumulator starts from zero
  // Gas volume 2 * 0.4 * 0.25, aqueous 2 * 0.6 * 0.25.
  EXPECT_NE(l[v1].find(" 0.20000000E+00 0.30000000E+00 0.00000000E+00"), std::string::npos)
      << l[v1];
  // Water mass: 0.3 m3 of liquid water at 1000 kg/m3.
  std::size_t aq = find(l, "AQUEOUS       *");
  EXPECT_NE(l[aq].find(" 0.30000000E+03 0.00000000E+00 0.00000000E+00"), std::string::npos)
      << l[aq];

  // Domains of huge heat capacity (boundary elements) are left out.
  Printed q;
  elements(*q.s, 2);
  q.s->dom.SPH[1] = 1e4;
  vk::BALLA(*q.s);
  auto m = q.lines();
  EXPECT_NE(m[find(m, "  VOLUME (M^3) *")].find(" 0.00000000E+00 0.00000000E+00 0.00000000E+00"),
            std::string::npos);
}

TEST(Balla, AdsorbedVocFollowsLinearSorption) {
  Printed p;
  elements(*p.s, 1);
  auto& s = *p.s;
  const auto b = s.sz.NBNK;
  s.PAR(b + s.sz.NB + 3) = 1e-3;  // VOC mass fraction of the aqueous phase
  s.PAR(b + s.sz.NB + 1) = 1.0 - 1e-3;
  s.dom.XKD6[1] = 0.01;  // organic-carbon fraction
  s.chemp.OCK = 0.1;
  vk::BALLA(s);
  auto l = p.lines();
  // 1000 kg/m3 * 1e-3 * 0.01 * 0.1 m3/kg * (2600 * 1 * 0.75) kg of solids.
  std::size_t a = find(l, "ADSORBED      *");
  EXPECT_NE(l[a].find(" 0.19500000E+01"), std::string::npos) << l[a];
}

}  // namespace
