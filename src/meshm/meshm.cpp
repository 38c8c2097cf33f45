// The mesh maker's executive: reads the sub-block labels that follow the
// deck keyword MESHM and hands each to its generator, until a blank record.
#include "meshm/meshm.hpp"

#include "common/registry.hpp"
#include "meshm/gxyz.hpp"
#include "meshm/meshm_common.hpp"
#include "meshm/minc.hpp"
#include "meshm/rz2d.hpp"
#include "state/state.hpp"

namespace vk {

namespace meshm {

// Dispatches the mesh-maker sub-blocks and holds the size check shared by the generators. MESHM
// reads a label and calls the matching generator, which takes its own records from the same deck,
// so the loop finds the next label where the generator stopped. MINC builds on the contents of
// MESH, so a label that generates a primary mesh has to come before it unless MESH already holds
// one.
void check_capacity(State& s, std::int64_t nel, std::int64_t ncon, std::string_view file) {
  static const Format kTooBig(
      "(/' THE GENERATED MESH HAS',I10,' ELEMENTS AND',I10,' CONNECTIONS;',"
      "' THE ARRAYS HOLD AT MOST MNEL =',I6,' ELEMENTS AND MNCON =',I6,' CONNECTIONS'/"
      "' FILE *',A,'* IS NOT WRITTEN  ---  STOP EXECUTION')");
  if (nel <= kMNEL && ncon <= kMNCON) return;
  write(s.out(), kTooBig, nel, ncon, kMNEL, kMNCON, file);
  stop_input(s);
}

}  // namespace meshm

void MESHM(State& s) {
  static const UnitInfo kUnit{"MESHM", "1.0", "24 MAY       1990",
                              "EXECUTIVE ROUTINE FOR INTERNAL MESH GENERATION"};
  static const Format kLabel("(A5)");
  static const Format kRZ2D(
      "(A1/' ',131('*')/' *',20X,'ZERIRARED - RZ2D: GENERATE 2-D R-Z',' MESH',70X,'*'/' ',"
      "131('*'))");
  static const Format kXYZ(
      "(A1/' ',131('*')/' *',20X,'ZERIRARED - XYZ: GENERATE 1, 2, OR',' 3-D CARTESIAN MESH',56X,"
      "'*'/' ',131('*'))");
  static const Format kMINC(
      "(A1/' ',131('*')/' *',18X,'ZERIRARED - MINC: GENERATE MULTIPLE',' INTERACTING CONTINUA "
      "MESH FOR FRACTURED MEDIUM',29X,'*'/' ',131('*')/)");
  static const Format kOld("(' FILE *MINC* EXISTS --- OPEN AS AN OLD FILE')");
  static const Format kNew("(' FILE *MINC* DOES NOT EXIST --- OPEN AS A NEW FILE')");
  static const Format kDone(
      "(/' ',131('*')//' MESH GENERATION COMPLETE --- EXIT FROM ','MODULE *ZERIRARED*'/)");
  static const Format kUnknown(
      "(' ZERIRARED HAS READ UNKNOWN BLOCK LABEL ',A5,'  ---  ','STOP EXECUTION')");

  enter_unit(s.mm.icall_meshm, s.vers(), kUnit);
  // The generators rewrite MESH; IO has normally opened it already.
  if (!s.files.MESH.is_open()) s.files.MESH.open("MESH");

  for (;;) {
    // Labels are compared over five characters, so shorter ones are padded with blanks.
    Name5 label;
    meshm::deck_read(s, kLabel, "A MESH-MAKER LABEL (RZ2D, RZ2DL, XYZ, MINC) OR A BLANK RECORD",
                     label);
    if (label == "RZ2D " || label == "RZ2DL") {
      write(s.out(), kRZ2D, kFormFeed);
      RZ2D(s);
      // WRZ2D works on the radii and layers that RZ2D leaves in s.mm, so it must run second. The
      // label only selects its mode, 1 or 2.
      WRZ2D(s, label == "RZ2D " ? 1 : 2);
    } else if (label == "XYZ  ") {
      write(s.out(), kXYZ, kFormFeed);
      GXYZ(s);
    } else if (label == "PATTY") {
      // Accepted and ignored.
    } else if (label == "MINC ") {
      ++s.fl.NMINC;
      write(s.out(), kMINC, kFormFeed);
      // The test only chooses the message, since both cases go on to the same open.
      if (SeqFile::exists("MINC")) {
        write(s.out(), kOld);
      } else {
        write(s.out(), kNew);
      }
      s.files.MINC.open("MINC");
      MINC(s);
    } else if (label.blank()) {
      // A blank label is the only normal way out of the loop. A blank record that ends the
      // increments of XYZ does not count, because GXYZ has already consumed it.
      write(s.out(), kDone);
      return;
    } else {
      write(s.out(), kUnknown, label);
      // This call does not return, so an unknown label ends the run and the records after it are
      // not read.
      meshm::stop_input(s);
    }
  }
}

}  // namespace vk
