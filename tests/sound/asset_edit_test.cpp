/*
 * Exercises edits to the sample, wavetable and spectral banks of a synth patch, and the import of
 * decoded audio as a wavetable bank. An edit is a variant value applied to a patch in place; the
 * tests look at the patch afterwards, including the nodes that refer to an edited bank. A refused
 * edit has to give a fixed message and leave the patch equal to its earlier copy. The import tests
 * cover the accepted shapes, the channel layouts and the amplitude limit, and tie single samples
 * back to their place in the input.
 */
#include "core/sound/edit/asset_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::sound {
namespace {

using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;
using synth::Patch;
using synth::SpectralPartial;

// Gives an empty string on success, so comparing it with an expected message also fails when an
// edit is wrongly accepted. std::get throws if the error holds another alternative than Invalid.
std::string asset_failure(const EditResult& result) {
  if (result) return "";
  return std::get<AuthoringError::Invalid>(result.error().kind).message;
}

// The warm poly with one spectral bank (id 3, one frame of two partials) read
// by a morph node (7) and a plain additive node (8), each with partial
// parameters up to index 3.
Patch spectral_patch() {
  Patch patch = synth::build_preset_modular_warm_poly();
  patch.spectra = {synth::SpectrumSpec{3, {{{1.0f, 0.5f, 0.0f}, {2.0f, 0.25f, 0.5f}}}}};
  // The morph node has four partials and reads bank 3. Its parameters at index 0 and 3 lie on
  // either side of a later cut to two partials, and the fixed Level belongs to no partial.
  synth::NodeSpec morph = synth::presets::preset_node(
      7, NodeKind{NodeKind::SpectralMorph{4, 3, synth::SpectralInterpolation::Polar}},
      {{ParameterId::member(ParameterKind::PartialLevel, 0), 0.5f},
       {ParameterId::member(ParameterKind::PartialLevel, 3), 0.25f},
       {ParameterId::fixed(ParameterKind::Level), 0.8f}});
  synth::NodeSpec additive =
      synth::presets::preset_node(8, NodeKind{NodeKind::Additive{4}},
                                  {{ParameterId::member(ParameterKind::PartialLevel, 3), 0.25f}});
  // The tests find these nodes by position, as nodes[6] and nodes[7], so they depend on the preset
  // having six nodes and on this order.
  patch.nodes.push_back(morph);
  patch.nodes.push_back(additive);
  return patch;
}

TEST(AssetEditTest, ReshapeSpectrumGrowsAndPrunes) {
  Patch patch = spectral_patch();
  const auto grown =
      apply_source_asset_edit(SourceAssetEdit{SourceAssetEdit::ReshapeSpectrum{3, 3, 4}}, patch);
  ASSERT_TRUE(grown) << asset_failure(grown);
  // Existing partials keep their values. Added ones continue the first value with 3 and 4 and have
  // zeros in the other two. Added frames repeat the existing frame, so all three are equal.
  const std::vector<SpectralPartial> frame{
      {1.0f, 0.5f, 0.0f}, {2.0f, 0.25f, 0.5f}, {3.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}};
  EXPECT_EQ(patch.spectra[0].frames, (std::vector<std::vector<SpectralPartial>>(3, frame)));

  // Works on the patch that was just grown, so it cuts three frames of four partials down to one
  // frame of two.
  const auto shrunk =
      apply_source_asset_edit(SourceAssetEdit{SourceAssetEdit::ReshapeSpectrum{3, 1, 2}}, patch);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(patch.spectra[0].frames,
            (std::vector<std::vector<SpectralPartial>>{{frame[0], frame[1]}}));
  const synth::NodeSpec& morph = patch.nodes[6];
  // The node's own partial count follows the bank from 4 to 2. The parameter for index 3 no longer
  // has a partial and is removed, while index 0 and the fixed Level stay.
  EXPECT_EQ(std::get<NodeKind::SpectralMorph>(morph.kind.payload).partials, 2);
  EXPECT_TRUE(synth::parameter_values_get(morph.parameters,
                                          ParameterId::member(ParameterKind::PartialLevel, 0)));
  EXPECT_FALSE(synth::parameter_values_get(morph.parameters,
                                           ParameterId::member(ParameterKind::PartialLevel, 3)));
  EXPECT_TRUE(
      synth::parameter_values_get(morph.parameters, ParameterId::fixed(ParameterKind::Level)));
  // Nodes that do not read the bank keep their parameters.
  EXPECT_EQ(patch.nodes[7], spectral_patch().nodes[7]);

  // 64 by 64 is the largest accepted shape; the refusal table below has 65 partials turned down.
  Patch full = spectral_patch();
  EXPECT_TRUE(
      apply_source_asset_edit(SourceAssetEdit{SourceAssetEdit::ReshapeSpectrum{3, 64, 64}}, full));
  EXPECT_EQ(full.spectra[0].frames.size(), 64u);
  EXPECT_EQ(full.spectra[0].frames[63].size(), 64u);
}

TEST(AssetEditTest, RefusalsLeaveThePatchAsItWas) {
  using A = SourceAssetEdit;
  Patch empty_bank = spectral_patch();
  // A bank that exists but has no frames gets its own message, different from that of an unknown
  // id: there is no frame to take the new ones from.
  empty_bank.spectra.push_back(synth::SpectrumSpec{5, {}});
  Patch samples = spectral_patch();
  // Sample bank 1, and wavetable bank 2 with one frame of 256 samples. The wavetable rows below go
  // just past these sizes, with frame 1 and sample 256.
  samples.samples = {synth::SampleSpec{1, 48000, 440.0f, 1, {0.0f}, {}, {}}};
  samples.wavetables = {synth::WavetableSpec{2, {std::vector<float>(256)}}};
  // Holds pointers to the patches above, so those must stay alive and unchanged while the table is
  // in use.
  struct Case {
    const char* name;
    const Patch* patch;
    SourceAssetEdit edit;
    const char* message;
  };
  const Patch base = spectral_patch();
  // The first two rows name bank 99, which does not exist, yet expect the shape message: the shape
  // is checked before the bank is looked up. The spectral partial rows ask for index 2 of two
  // partials and frame 1 of a single frame.
  const Case cases[] = {
      {"zero_frames",
       &base,
       {A::ReshapeSpectrum{99, 0, 4}},
       "spectral shape requires 1..=64 frames and partials"},
      {"65_partials",
       &base,
       {A::ReshapeSpectrum{99, 4, 65}},
       "spectral shape requires 1..=64 frames and partials"},
      {"unknown_spectrum", &base, {A::ReshapeSpectrum{99, 4, 4}}, "unknown spectral bank"},
      {"empty_spectrum", &empty_bank, {A::ReshapeSpectrum{5, 4, 4}}, "empty spectral bank"},
      {"sample_tuning", &base, {A::SetSampleTuning{1, 220.0f, {}}}, "unknown sample bank"},
      {"sample_reduction", &base, {A::SetSampleReduction{1, {}}}, "unknown sample bank"},
      {"replace_sample",
       &samples,
       {A::ReplaceSampleBank{synth::SampleSpec{4, 48000, 440.0f, 1, {}, {}, {}}}},
       "unknown sample bank"},
      {"wavetable_frame",
       &samples,
       {A::SetWavetablePoint{2, 1, 0, 0.5f}},
       "unknown wavetable point"},
      {"wavetable_sample",
       &samples,
       {A::SetWavetablePoint{2, 0, 256, 0.5f}},
       "unknown wavetable point"},
      {"wavetable_bank",
       &samples,
       {A::SetWavetablePoint{9, 0, 0, 0.5f}},
       "unknown wavetable point"},
      {"spectral_partial", &base, {A::SetSpectralPartial{3, 0, 2, {}}}, "unknown spectral partial"},
      {"spectral_frame", &base, {A::SetSpectralPartial{3, 1, 0, {}}}, "unknown spectral partial"},
      {"replace_wavetable",
       &samples,
       {A::ReplaceWavetableBank{synth::WavetableSpec{9, {}}}},
       "unknown wavetable bank"},
      {"replace_spectrum",
       &base,
       {A::ReplaceSpectralBank{synth::SpectrumSpec{9, {}}}},
       "unknown spectral bank"},
      {"remove_sample", &samples, {A::RemoveSampleBank{9}}, "unknown source bank"},
      {"remove_wavetable", &samples, {A::RemoveWavetableBank{9}}, "unknown source bank"},
      {"remove_spectrum", &samples, {A::RemoveSpectralBank{9}}, "unknown source bank"},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy, and the shared patch serves as the untouched reference.
    // Comparing whole patches also catches an edit that changes something before it is refused.
    Patch patch = *c.patch;
    EXPECT_EQ(asset_failure(apply_source_asset_edit(c.edit, patch)), c.message) << c.name;
    EXPECT_EQ(patch, *c.patch) << c.name;
  }
}

TEST(AssetEditTest, BankEdits) {
  using A = SourceAssetEdit;
  // The steps build on one another: a bank must be added before it can be tuned, replaced or
  // removed, so their order matters.
  Patch patch = synth::build_preset_modular_warm_poly();
  const synth::SampleSpec sample{1, 48000, 440.0f, 1, {0.0f, 0.5f}, {}, {}};
  ASSERT_TRUE(apply_source_asset_edit({A::AddSampleBank{sample}}, patch));
  // The edit also updates the patch's schema version: 27 once a sample bank is present, and 30
  // after a reduction is chosen below.
  EXPECT_EQ(patch.schema_version, 27u);
  ASSERT_TRUE(
      apply_source_asset_edit({A::SetSampleTuning{1, 220.0f, synth::SampleEdge::Periodic}}, patch));
  EXPECT_EQ(patch.samples[0].root_frequency, 220.0f);
  EXPECT_EQ(patch.samples[0].edge, synth::SampleEdge::Periodic);
  ASSERT_TRUE(apply_source_asset_edit(
      {A::SetSampleReduction{1, synth::SampleReduction::BalancedF64}}, patch));
  EXPECT_EQ(patch.schema_version, 30u);
  ASSERT_TRUE(apply_source_asset_edit({A::RemoveSampleBank{1}}, patch));
  EXPECT_TRUE(patch.samples.empty());

  const synth::WavetableSpec table{2, {std::vector<float>(256, 0.0f)}};
  ASSERT_TRUE(apply_source_asset_edit({A::AddWavetableBank{table}}, patch));
  // 255 is the last valid index of a frame with 256 samples.
  ASSERT_TRUE(apply_source_asset_edit({A::SetWavetablePoint{2, 0, 255, 0.75f}}, patch));
  EXPECT_EQ(patch.wavetables[0].frames[0][255], 0.75f);
  const synth::SpectrumSpec first{4, {{{1.0f, 1.0f, 0.0f}}}};
  const synth::SpectrumSpec second{6, {{{2.0f, 1.0f, 0.0f}}}};
  ASSERT_TRUE(apply_source_asset_edit({A::AddSpectralBank{first}}, patch));
  ASSERT_TRUE(apply_source_asset_edit({A::AddSpectralBank{second}}, patch));
  // The replacement is matched by the id inside the new bank, so bank 4 changes and bank 6 does
  // not. Removing id 4 afterwards succeeds, and only the second bank is left, with its values
  // intact.
  ASSERT_TRUE(apply_source_asset_edit(
      {A::ReplaceSpectralBank{synth::SpectrumSpec{4, {{{3.0f, 0.5f, 0.0f}}}}}}, patch));
  ASSERT_TRUE(apply_source_asset_edit({A::RemoveSpectralBank{4}}, patch));
  EXPECT_EQ(patch.spectra, (std::vector<synth::SpectrumSpec>{second}));
}

// One row of the import table. A null message marks an accepted input; the test branches on the
// message, so frames is read only for accepted rows.
struct WavetableImportCase {
  const char* name;
  synth::DecodedAudio audio;
  std::uint64_t frame_size;
  WavetableChannel channel;
  std::size_t frames;  // 0: refused with `message`
  const char* message = nullptr;
};

// The sample count is the total over all channels, not per channel: 8192 samples in stereo are
// 4096 per channel, or 16 frames of 256.
synth::DecodedAudio import_audio(synth::DecodedChannelLayout layout, std::size_t samples,
                                 bool planar = false) {
  synth::DecodedAudio audio;
  audio.channels = layout;
  audio.planar = planar;
  audio.sample_rate = 48000;
  audio.pcm.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    // A slow sine stays within +/-1, well inside the amplitude limit. It is still rising over the
    // first 1024 samples, so they all differ and a wrongly indexed sample shows up in the
    // comparisons.
    audio.pcm[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
  }
  return audio;
}

// Takes the audio by value and changes one sample in the copy. The index is not checked, so the
// input needs at least 101 samples.
synth::DecodedAudio with_sample(synth::DecodedAudio audio, float value) {
  audio.pcm[100] = value;
  return audio;
}

TEST(WavetableImportTest, Table) {
  const auto mono = synth::MonoChannels{};
  const auto stereo = synth::StereoChannels{};
  const char* const kShape =
      "wavetable input must contain 1..=32 complete periodic frames of 256..=4096 power-of-two "
      "samples, at most 65536 samples";
  // Most refused rows break a single rule. 768 samples are complete for three channels, so it is
  // the channel count that is refused; 512 samples hold four whole frames of 128, so it is the
  // frame size; 300 samples leave 44 over after one frame of 256. An amplitude of exactly 4 is
  // accepted.
  const WavetableImportCase cases[] = {
      {"mono_2048_at_2048", import_audio(mono, 2048), 2048, WavetableChannel::Left, 1},
      {"mono_2048_at_3000", import_audio(mono, 2048), 3000, WavetableChannel::Left, 0, kShape},
      {"stereo_interleaved_8192_at_256", import_audio(stereo, 8192), 256, WavetableChannel::Left,
       16},
      {"stereo_planar_8192_at_256", import_audio(stereo, 8192, true), 256, WavetableChannel::Right,
       16},
      {"explicit_two_channels", import_audio(synth::ExplicitChannels{2}, 1024), 256,
       WavetableChannel::Mix, 2},
      {"explicit_three_channels", import_audio(synth::ExplicitChannels{3}, 768), 256,
       WavetableChannel::Mix, 0, "wavetable input requires complete mono/stereo frames"},
      {"odd_stereo", import_audio(stereo, 513), 256, WavetableChannel::Left, 0,
       "wavetable input requires complete mono/stereo frames"},
      {"frame_size_128", import_audio(mono, 512), 128, WavetableChannel::Left, 0, kShape},
      {"frame_size_8192", import_audio(mono, 8192), 8192, WavetableChannel::Left, 0, kShape},
      {"33_frames", import_audio(mono, 33 * 256), 256, WavetableChannel::Left, 0, kShape},
      {"empty", import_audio(mono, 0), 256, WavetableChannel::Left, 0, kShape},
      {"partial_frame", import_audio(mono, 300), 256, WavetableChannel::Left, 0, kShape},
      {"right_of_mono", import_audio(mono, 256), 256, WavetableChannel::Right, 0,
       "right channel requires stereo input"},
      {"exactly_4", with_sample(import_audio(mono, 256), 4.0f), 256, WavetableChannel::Left, 1},
      {"just_over_4", with_sample(import_audio(mono, 256), 4.0001f), 256, WavetableChannel::Left, 0,
       "source amplitudes must be finite and within +/-4"},
      {"nan", with_sample(import_audio(mono, 256), std::numeric_limits<float>::quiet_NaN()), 256,
       WavetableChannel::Left, 0, "source amplitudes must be finite and within +/-4"},
  };
  for (const WavetableImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The id 12 is arbitrary and is checked below to arrive in the bank.
    const auto spec = wavetable_from_audio(c.audio, 12, c.frame_size, c.channel);
    if (c.message != nullptr) {
      ASSERT_FALSE(spec);
      EXPECT_EQ(std::get<AuthoringError::Invalid>(spec.error().kind).message, c.message);
      continue;
    }
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->id, 12u);
    ASSERT_EQ(spec->frames.size(), c.frames);
    for (const auto& frame : spec->frames) EXPECT_EQ(frame.size(), c.frame_size);
  }
}

// The same stereo signal stored interleaved and planar gives the same bank;
// mix is the mean of the channels, and mix of mono is the input itself.
TEST(WavetableImportTest, ChannelChoice) {
  synth::DecodedAudio interleaved = import_audio(synth::StereoChannels{}, 1024);
  synth::DecodedAudio planar = interleaved;
  planar.planar = true;
  // Rebuilds the same signal in planar order: the 512 left samples first, then the 512 right ones.
  // Only the layout differs, so each channel choice must give an identical bank.
  for (std::size_t j = 0; j < 512; ++j) {
    planar.pcm[j] = interleaved.pcm[2 * j];
    planar.pcm[512 + j] = interleaved.pcm[2 * j + 1];
  }
  for (WavetableChannel channel :
       {WavetableChannel::Left, WavetableChannel::Right, WavetableChannel::Mix}) {
    const auto a = wavetable_from_audio(interleaved, 1, 256, channel);
    const auto b = wavetable_from_audio(planar, 1, 256, channel);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
  const auto left = *wavetable_from_audio(interleaved, 1, 256, WavetableChannel::Left);
  const auto right = *wavetable_from_audio(interleaved, 1, 256, WavetableChannel::Right);
  const auto mix = *wavetable_from_audio(interleaved, 1, 256, WavetableChannel::Mix);
  // Sample 3 of frame 1 is sample 256 + 3 = 259 of the channel. Interleaved, that is index 518 for
  // left and 519 for right.
  EXPECT_EQ(left.frames[1][3], interleaved.pcm[2 * 259]);
  EXPECT_EQ(right.frames[1][3], interleaved.pcm[2 * 259 + 1]);
  EXPECT_EQ(mix.frames[1][3], (interleaved.pcm[2 * 259] + interleaved.pcm[2 * 259 + 1]) / 2.0f);

  const synth::DecodedAudio mono = import_audio(synth::MonoChannels{}, 512);
  const auto same = *wavetable_from_audio(mono, 1, 256, WavetableChannel::Mix);
  std::vector<float> flat;
  // Joining the frames in order must give back the input exactly, so the import neither scales,
  // reorders nor drops samples.
  for (const auto& frame : same.frames) flat.insert(flat.end(), frame.begin(), frame.end());
  EXPECT_EQ(flat, mono.pcm);
}

}  // namespace
}  // namespace veltrane::sound
