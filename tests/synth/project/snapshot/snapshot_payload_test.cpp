/*
 * Checks the byte format of two snapshot payloads: patch tracks with their saved controls, and an
 * inner track payload wrapped together with an effect setup and its control updates. Helpers build
 * values and pass them through the real writers; the tests then read the bytes back, or damage
 * them at computed offsets, and compare the error. The wrapped payload is tested at two depths:
 * the frame reader splits the bytes, while the check function also judges the setup text and the
 * targets. Offsets are derived by hand from the field sizes, so a layout change must be carried
 * into them.
 */
#include "core/synth/project/snapshot/snapshot_payload.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/instruments/settings/settings_records.hpp"

namespace veltrane::synth {
namespace {

using Bytes = std::vector<std::uint8_t>;
using binary::CodecError;

const ParameterKey kKeyA{1, ParameterId{}};
const ParameterKey kKeyB{2, ParameterId{}};

// Without globals the optional stays empty, which is stored as a single 0 byte after the track's
// controls.
TrackControls saved_controls(std::vector<ModularParamChange> controls, bool with_globals = false) {
  TrackControls track{std::move(controls), std::nullopt};
  if (with_globals) {
    GlobalControlState applied;
    applied.voice.gain = 0.25f;
    track.global_controls = GlobalControlsPair{applied, GlobalControlState{}};
  }
  return track;
}

// The scene is opaque to this format, so three arbitrary bytes will do. A failed write is reported
// with EXPECT because ASSERT needs a function that returns void.
Bytes patch_payload(std::span<const TrackControls> tracks, const Bytes& scene = {1, 2, 3}) {
  binary::DocumentBuffer out;
  EXPECT_TRUE(write_patch_tracks_payload(scene, tracks, out).has_value());
  return out.release();
}

// Low byte first, as the length fields are stored. The caller must leave eight bytes from the
// offset on.
void put_u64_at(Bytes& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(SnapshotPayload, PatchTracksRoundTripAndEveryTruncationFails) {
  // The first track holds narrow and wide forms of both control types plus globals; the second
  // holds nothing. Parameters stand before macros because the list rules demand that order.
  const std::vector<TrackControls> tracks = {
      saved_controls({ParameterChange{kKeyA, 0.5f}, ParameterChange64{kKeyB, 0.25},
                      MacroChange{3, 1.0f}, MacroChange64{300, -1.0}},
                     true),
      saved_controls({})};
  const Bytes payload = patch_payload(tracks);
  const auto frame = read_patch_tracks_frame(payload, 2).value();
  EXPECT_EQ(Bytes(frame.scene.begin(), frame.scene.end()), (Bytes{1, 2, 3}));
  ASSERT_EQ(frame.tracks.size(), 2u);
  ASSERT_TRUE(frame.tracks[0].global_controls.has_value());
  EXPECT_EQ(frame.tracks[0].global_controls->from, tracks[0].global_controls->from);
  EXPECT_EQ(frame.tracks[0].global_controls->to, tracks[0].global_controls->to);
  EXPECT_TRUE(track_controls_hold_macro64(frame.tracks[0]));
  EXPECT_TRUE(track_controls_hold_parameter64(frame.tracks[0]));
  // Writing the decoded tracks again and comparing bytes covers the control values without a
  // comparison for each type.
  EXPECT_EQ(patch_payload(frame.tracks), payload);
  // Every proper prefix must fail, from 0 bytes to one short of the whole. Together with the extra
  // byte below, this ties the payload to exactly one length.
  for (std::size_t n = 0; n < payload.size(); ++n) {
    EXPECT_FALSE(read_patch_tracks_frame(std::span(payload.data(), n), 2).has_value()) << n;
  }
  Bytes longer = payload;
  longer.push_back(0);
  EXPECT_FALSE(read_patch_tracks_frame(longer, 2).has_value());
  // The stored track count must equal the count the caller expects, so two tracks are refused
  // where one is asked for.
  EXPECT_FALSE(read_patch_tracks_frame(payload, 1).has_value());
}

TEST(SnapshotPayload, RefusesControlListsThatBreakTheirRules) {
  VoiceConfig voice;
  // Each list breaks one rule: parameters come before macros, a parameter key or macro id occurs
  // once even across the 32-bit and 64-bit forms, a voice configuration is no saved control, and
  // values are finite.
  const struct {
    const char* name;
    std::vector<ModularParamChange> controls;
  } cases[] = {
      {"macro before parameter", {MacroChange{1, 0.0f}, ParameterChange{kKeyA, 0.0f}}},
      {"repeated parameter key", {ParameterChange{kKeyA, 0.0f}, ParameterChange64{kKeyA, 1.0}}},
      {"repeated macro id", {MacroChange{7, 0.0f}, MacroChange64{7, 1.0}}},
      {"voice control", {voice}},
      {"NaN value", {ParameterChange{kKeyA, std::numeric_limits<float>::quiet_NaN()}}},
      {"infinite macro", {MacroChange64{2, std::numeric_limits<double>::infinity()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackControls track = saved_controls(c.controls);
    EXPECT_FALSE(track_controls_well_formed(track));
    binary::DocumentBuffer out;
    EXPECT_EQ(write_patch_tracks_payload(Bytes{}, std::span(&track, 1), out).error(),
              CodecError::Invalid);
    // The same bytes written past the check are refused by the reader.
    binary::DocumentBuffer raw;
    // The layout by hand: a scene length of 0 with no scene bytes, one track, its control count,
    // the controls, then a 0 byte for no globals.
    ASSERT_TRUE(binary::binary_put_i64(raw, 0).has_value());
    ASSERT_TRUE(binary::binary_put_i32(raw, 1).has_value());
    ASSERT_TRUE(binary::binary_put_i32(raw, c.controls.size()).has_value());
    for (const auto& change : c.controls) {
      // Encoding a single change succeeds even for NaN or a voice configuration, so this encoder
      // cannot stand in for the check on the whole list.
      ASSERT_TRUE(binary_encode_engine_command(change, raw).has_value());
    }
    ASSERT_TRUE(binary::binary_put_u8(raw, 0).has_value());
    EXPECT_EQ(read_patch_tracks_frame(raw.bytes(), 1).error(), CodecError::Invalid);
  }
}

TEST(SnapshotPayload, LengthsAndCountsAreComparedWithWhatRemains) {
  const std::vector<TrackControls> one = {saved_controls({MacroChange{1, 0.5f}})};
  const Bytes payload = patch_payload(one);
  const auto with_scene_length = [&](std::uint64_t length) {
    Bytes b = payload;
    put_u64_at(b, 0, length);
    return b;
  };
  // The only track's control count follows the 8-byte scene length, 3 scene bytes and the 4-byte
  // track count, so it starts at offset 15.
  const auto with_control_count = [&](std::uint32_t count) {
    Bytes b = payload;
    for (int i = 0; i < 4; ++i) b[8 + 3 + 4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return b;
  };
  // A reader that added the length to its position would wrap: 8 + (2^64 - 1) gives 7, which looks
  // in range. Comparing the length with the bytes left needs no such sum. The last case is an
  // empty scene with 0 tracks, refused because the caller expects 1.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"scene length 2^64 - 1", with_scene_length(~0ull)},
      {"scene length 2^64 - 40", with_scene_length(~0ull - 39)},
      {"scene length one past the rest", with_scene_length(payload.size() - 8 + 1)},
      {"control count above what remains", with_control_count(3)},
      {"control count 1000001", with_control_count(1000001)},
      {"track count 0 in a 0 list", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_patch_tracks_frame(c.bytes, 1).error(), CodecError::Invalid);
  }
}

// The bus is left at its default, the master, unless a track is asked for. The track number
// matters only for the track bus, whose record is one byte longer.
EffectControlUpdate effect_update(std::uint32_t node, bool on_track = false) {
  EffectControlUpdate u;
  u.node = node;
  u.value = 0.5;
  if (on_track) {
    u.bus = EffectControlBusKind::Track;
    u.track = 9;
  }
  return u;
}

// The inner bytes 5 and 6 form no patch payload. They pass because the writer and the frame reader
// carry the inner part without parsing it.
Bytes effects_payload(std::span<const EffectControlUpdate> controls, const Bytes& json,
                      std::uint8_t inner = 0) {
  binary::DocumentBuffer out;
  EXPECT_TRUE(
      write_tracks_with_effects_payload(inner, Bytes{5, 6}, json, controls, out).has_value());
  return out.release();
}

TEST(SnapshotPayload, TracksWithEffectsFraming) {
  const std::string text = R"({"buses":[]})";
  const Bytes json(text.begin(), text.end());
  const std::vector<EffectControlUpdate> controls = {effect_update(0), effect_update(4, true)};
  const Bytes payload = effects_payload(controls, json, 2);
  // kind, inner length and bytes, setup length and bytes, count, a master
  // record (14 bytes) and a track record (15 bytes)
  EXPECT_EQ(payload.size(), 1 + 8 + 2 + 8 + json.size() + 4 + 14 + 15);
  const auto frame = read_tracks_with_effects_frame(payload).value();
  EXPECT_EQ(frame.inner_kind, 2);
  EXPECT_EQ(Bytes(frame.setup_json.begin(), frame.setup_json.end()), json);
  ASSERT_EQ(frame.controls.size(), 2u);
  EXPECT_EQ(frame.controls[1].track, 9);
  EXPECT_EQ(frame.controls[1].bus, EffectControlBusKind::Track);
  for (std::size_t n = 0; n < payload.size(); ++n) {
    EXPECT_FALSE(read_tracks_with_effects_frame(std::span(payload.data(), n)).has_value()) << n;
  }

  // The updates are identical, yet the count is what fails here: the writer accepts a repeated
  // target, as the replacement test below relies on.
  const std::vector<EffectControlUpdate> too_many(257, effect_update(1));
  binary::DocumentBuffer out;
  EXPECT_EQ(write_tracks_with_effects_payload(0, Bytes{}, json, too_many, out).error(),
            CodecError::Invalid);
  EXPECT_EQ(write_tracks_with_effects_payload(0, Bytes{}, json, {}, out).error(),
            CodecError::Invalid);
  EXPECT_EQ(write_tracks_with_effects_payload(3, Bytes{}, json, controls, out).error(),
            CodecError::Invalid);

  // Each case edits its own copy, so one damaged field never affects another case.
  const auto changed = [&](auto change) {
    Bytes b = payload;
    change(b);
    return b;
  };
  // With 2 inner bytes the setup length sits at offset 11, and the 12-byte JSON puts the control
  // count at 31. The first record starts at 35 with its bus tag, followed by a 4-byte node, so its
  // parameter code is at 40.
  const std::size_t setup_at = 1 + 8 + 2;
  const std::size_t count_at = setup_at + 8 + json.size();
  // The padding and the length field agree, so the bytes are all present and only the size limit
  // can refuse them. That is why this case expects TooLarge and not Invalid.
  Bytes nine_mib = effects_payload(controls, json);
  nine_mib.insert(nine_mib.begin() + setup_at + 8, 9 * 1024 * 1024 - json.size(), ' ');
  put_u64_at(nine_mib, setup_at, 9 * 1024 * 1024);
  const struct {
    const char* name;
    Bytes bytes;
    CodecError error;
  } cases[] = {
      {"inner kind 1", changed([](Bytes& b) { b[0] = 1; }), CodecError::Invalid},
      {"inner kind 3", changed([](Bytes& b) { b[0] = 3; }), CodecError::Invalid},
      {"inner length 2^64 - 1", changed([](Bytes& b) { put_u64_at(b, 1, ~0ull); }),
       CodecError::Invalid},
      {"setup length 2^64 - 40", changed([&](Bytes& b) { put_u64_at(b, setup_at, ~0ull - 39); }),
       CodecError::Invalid},
      {"0 controls", changed([&](Bytes& b) { b[count_at] = 0; }), CodecError::Invalid},
      {"257 controls", changed([&](Bytes& b) { b[count_at] = 1, b[count_at + 1] = 1; }),
       CodecError::Invalid},
      {"bus tag 2", changed([&](Bytes& b) { b[count_at + 4] = 2; }), CodecError::Invalid},
      {"unknown parameter code", changed([&](Bytes& b) { b[count_at + 4 + 5] = 0xFF; }),
       CodecError::Invalid},
      {"byte after the controls", changed([](Bytes& b) { b.push_back(0); }), CodecError::Invalid},
      {"9 MiB setup", nine_mib, CodecError::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = read_tracks_with_effects_frame(c.bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// The pieces join into one line without whitespace. The text must stay byte for byte in canonical
// form, since the valid case below depends on it. Node 1 is the gain that the updates target.
constexpr std::string_view kMasterGainSetup =
    R"({"buses":[{"bus":"master","graph":{"schema_version":1,"nodes":[{"id":0,"kind":"input",)"
    R"("parameters":{},"inputs":[]},{"id":1,"kind":"gain","parameters":{"level":0.5},)"
    R"("inputs":[{"source":0,"gain":1.0}]}],"output":1}}]})";

TEST(SnapshotPayload, EffectReplacementMustBeCanonicalAndFitItsSetup) {
  const auto json_of = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // Both variants parse to the same JSON value as the original; only their bytes differ, and that
  // alone must be refused.
  const std::string spaced = std::string(kMasterGainSetup).insert(1, " ");
  const std::string trailing = std::string(kMasterGainSetup) + "\n";
  const struct {
    const char* name;
    Bytes json;
    std::vector<EffectControlUpdate> controls;
    bool valid;
  } cases[] = {
      {"gain level on the master", json_of(kMasterGainSetup), {effect_update(1)}, true},
      {"space inside the JSON", json_of(spaced), {effect_update(1)}, false},
      {"line feed after the JSON", json_of(trailing), {effect_update(1)}, false},
      {"unknown node", json_of(kMasterGainSetup), {effect_update(7)}, false},
      {"bus the setup lacks", json_of(kMasterGainSetup), {effect_update(1, true)}, false},
      {"same target twice", json_of(kMasterGainSetup), {effect_update(1), effect_update(1)}, false},
      {"not a setup", json_of(R"({"buses":{}})"), {effect_update(1)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer takes even the invalid cases, so a successful write says nothing about canonical
    // text, known nodes or unique targets.
    const Bytes payload = effects_payload(c.controls, c.json);
    const auto checked = check_tracks_with_effects_payload(payload, 1);
    EXPECT_EQ(checked.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(checked.error(), CodecError::Invalid);
    }
  }
  // An inner patch payload is split with the definition's track count.
  const std::vector<TrackControls> two = {saved_controls({}), saved_controls({})};
  // Inner kind 2 marks the inner bytes as a patch payload, which the check does parse, unlike the
  // bytes 5 and 6 under kind 0 above.
  binary::DocumentBuffer out;
  ASSERT_TRUE(write_tracks_with_effects_payload(2, patch_payload(two), json_of(kMasterGainSetup),
                                                std::vector{effect_update(1)}, out)
                  .has_value());
  EXPECT_TRUE(check_tracks_with_effects_payload(out.bytes(), 2).has_value());
  EXPECT_FALSE(check_tracks_with_effects_payload(out.bytes(), 1).has_value());
}

}  // namespace
}  // namespace veltrane::synth
