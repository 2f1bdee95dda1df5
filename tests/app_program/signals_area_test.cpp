/*
 * Checks three things: the reference LFO value, the JSON written for collected probe packets, and
 * the quality check made before a signals run creates its folder. The LFO test rebuilds the phase
 * sums by hand and compares the results bit for bit. answered_packet builds one filled packet; the
 * first JSON test writes it as it is, and the later ones alter a fresh copy and look for the
 * effect in the compact text or the error. The folder test works inside a temporary directory of
 * its own.
 */
#include "app/acceptance/areas/signals/signals_area.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/acceptance/fixture_record.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// The phase is summed in binary32, one step per graph sub-sample; a frame's
// value is read at its last sub-sample.
TEST(SignalsLfoOracle, FollowsTheSubSamplePhaseOfEachQuality) {
  constexpr float kTwoPi = 6.2831855f;
  const float x1 = 2.0f / 48000.0f;
  const float x2 = 2.0f / 96000.0f;
  const float x4 = 2.0f / 192000.0f;
  struct Case {
    std::uint8_t quality;
    std::uint64_t frame;
    float phase;
  };
  // Frame n is read after n steps at quality 0, 2n + 1 steps at quality 1 and 4n + 3 steps at
  // quality 2, so frame 1 at quality 2 takes 7 steps. The sums are spelled out because each
  // binary32 addition rounds; a single multiplication by 7 could end on different bits.
  const Case cases[] = {
      {0, 0, 0.0f},
      {0, 1, x1},
      {0, 2, x1 + x1},
      {0, 3, x1 + x1 + x1},
      {1, 0, x2},
      {1, 1, x2 + x2 + x2},
      {1, 2, x2 + x2 + x2 + x2 + x2},
      {1, 3, x2 + x2 + x2 + x2 + x2 + x2 + x2},
      {2, 0, x4 + x4 + x4},
      {2, 1, x4 + x4 + x4 + x4 + x4 + x4 + x4},
      {2, 2, x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4},
      {2, 3, x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4 + x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << int(c.quality) << " frame " << c.frame);
    const float expected = std::sin(c.phase * kTwoPi);
    // Comparing bit patterns demands the identical float: a difference in the last place fails,
    // and so would -0.0 in place of 0.0 at frame 0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(signals_lfo_oracle(48000, c.quality, c.frame)),
              std::bit_cast<std::uint32_t>(expected));
  }
  // Below 8000 Hz the step is that of 8000 Hz.
  EXPECT_EQ(signals_lfo_oracle(4000, 0, 1), std::sin((2.0f / 8000.0f) * kTwoPi));
  EXPECT_EQ(signals_lfo_oracle(4000, 0, 1), signals_lfo_oracle(8000, 0, 1));
}

// Fills two of the eight probe slots. Slot 0 carries a detail with a base and a target; slot 1 has
// a value but keeps its default detail, so its base and target are written as null. note_id stays
// unset, which the JSON shows as null.
CollectedPacket answered_packet() {
  synth::ProbeAnswer<double> answer;
  answer.voice = 3;
  answer.note = 60;
  answer.activation = 2;
  answer.releasing = true;
  answer.oversampling = 1;
  answer.values[0] = 517.25;
  answer.details[0] = synth::ProbeTapDetail{synth::ProbeWidth::Binary32,
                                            {synth::ProbeWidth::Binary32, 17.25},
                                            {synth::ProbeWidth::Binary32, 517.25},
                                            std::nullopt};
  // 0.1 has no exact binary form, so this slot shows the double being rounded to binary32 when
  // written: 1036831949 is the pattern of 0.1f.
  answer.values[1] = 0.1;
  CollectedPacket collected;
  collected.packet.body = answer;
  collected.packet.selection.probe.targets[0].target =
      synth::ProbeTarget::Parameter{{1, synth::ParameterId::fixed(synth::ParameterKind::Fine)}};
  collected.packet.selection.probe.targets[1].target = synth::ProbeTarget::NodeOutput{9, 0};
  collected.packet.generation = 4;
  collected.packet.track = 2;
  collected.token = 7;
  collected.frame = 511;
  collected.rate = 48000;
  return collected;
}

std::string compact(const json::Value& value) {
  return acceptance::record_text(value, acceptance::RecordLayout::Compact);
}

TEST(CollectedPacketJson, WritesTheSampleWithBitsOfEachValueSlot) {
  auto written = collected_packet_to_json(answered_packet(), true);
  ASSERT_TRUE(written) << written.error();
  const std::string nulls = ",null,null,null,null,null,null]";
  // The bits can be checked by hand: 17.25 is 0x418A0000, or 1099563008, and 517.25 is 0x44015000,
  // or 1140936704. The answer's voice appears as slot, its note as pitch, and oversampling 1 as
  // X2.
  EXPECT_EQ(compact(*written),
            "{\"error\":null,\"frame\":511,\"generation\":4,\"rate\":48000,\"selection\":"
            "\"ProbeRequest { voice: Newest, taps: [Some(Parameter(ParameterKey { node: NodeId(1), "
            "parameter: Fine })), Some(Output { node: NodeId(9), port: 0 }), None, None, None, "
            "None, None, None] "
            "}\",\"snapshot\":{\"activation\":2,\"note_id\":null,\"pitch\":60,\"quality\":"
            "\"X2\",\"releasing\":true,\"slot\":3,\"value\":[{\"base_bits\":1099563008,"
            "\"current_bits\":1140936704,\"target_bits\":1140936704},{\"base_bits\":null,"
            "\"current_bits\":1036831949,\"target_bits\":null}" +
                nulls + "},\"token\":7,\"track\":2}");
}

TEST(CollectedPacketJson, ReleasingOnlyWithItsFlagAndNoteIdentityWhenPresent) {
  CollectedPacket collected = answered_packet();
  std::get<synth::ProbeAnswer<double>>(collected.packet.body).note_id = 12;
  // The packet is still releasing here; the false argument is what drops the key.
  auto written = collected_packet_to_json(collected, false);
  ASSERT_TRUE(written) << written.error();
  const std::string text = compact(*written);
  EXPECT_EQ(text.find("releasing"), std::string::npos);
  EXPECT_NE(text.find("\"note_id\":12"), std::string::npos);
}

TEST(CollectedPacketJson, AnErrorSampleWritesItsTextAndNoSnapshot) {
  CollectedPacket collected = answered_packet();
  collected.packet.body = synth::ObservationError{
      synth::ObservationError::Probe{synth::ProbeRefusal{synth::ProbeRefusal::VoiceUnavailable{}}}};
  auto written = collected_packet_to_json(collected, true);
  ASSERT_TRUE(written) << written.error();
  const std::string text = compact(*written);
  EXPECT_NE(text.find("\"error\":\"selected voice is not audible\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"snapshot\":null"), std::string::npos) << text;
}

TEST(CollectedPacketJson, AWideBaseOrTargetCannotBeWritten) {
  for (const bool base : {true, false}) {
    CollectedPacket collected = answered_packet();
    // 1.5 fits binary32 exactly, so the refusal comes from the Binary64 width and not from lost
    // precision.
    synth::ProbeTapDetail& detail =
        std::get<synth::ProbeAnswer<double>>(collected.packet.body).details[0];
    (base ? detail.base : detail.target) = synth::ProbeNumber{synth::ProbeWidth::Binary64, 1.5};
    // The writable packet comes first, so the test also shows that one bad packet fails the whole
    // list instead of leaving a partial result.
    const CollectedPacket packets[] = {answered_packet(), collected};
    auto written = collected_packets_to_json(packets);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), kWideSignalValueText);
  }
}

TEST(SignalsArea, RefusesAnyQualityButX1X2X4BeforeMakingTheFolder) {
  std::string pattern = (fs::temp_directory_path() / "vt-signals-XXXXXX").string();
  ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
  const fs::path root = pattern;
  // Names are matched exactly: neither lower case nor a trailing space is forgiven.
  for (const char* quality : {"x1", "X3", "", "X1 "}) {
    SCOPED_TRACE(quality);
    auto created = acceptance_signals_create(root / "made", 8000, quality);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().debug_form(), "\"Invalid quality\"");
    // The test never makes this folder itself, so its absence shows that the quality was refused
    // before anything was created.
    EXPECT_FALSE(fs::exists(root / "made"));
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace veltrane::app
