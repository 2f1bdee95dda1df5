/*
 * Turns a module's settings into small plotted curves with a caption, without running any audio.
 * The entry point picks a drawing helper by node kind, and the helpers fetch their parameters
 * through one shared reader. That reader's resolved list is both a cache of lookups and the record
 * of what the caption lists, so the caption is written after the curves are built; the function
 * generator writes a caption of its own instead. Larger signal values are drawn at smaller y. A
 * parameter that cannot be read yields an empty optional, which travels up as "no preview". A
 * cache on top keeps one result per node id until the program identity or host rate changes.
 */
#include "app/workbench/preview/module_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/text/number_text.hpp"
#include "core/synth/compile/comb_layout.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/nodes/comb/comb_resonator.hpp"
#include "core/synth/nodes/controls/law/parameter_control_law.hpp"
#include "core/synth/nodes/envelope/curve.hpp"
#include "core/synth/patch/node_spec.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::workbench {

namespace {

using synth::ParameterKind;
using K = synth::ParameterKind;
using ui::Vec2;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Compares the stored bits rather than the numbers, so 0.0 and -0.0 count as different while two
// NaNs with the same bits count as equal. Values of different domains differ even when they are
// numerically equal.
bool same_bits(const synth::ParameterValue& a, const synth::ParameterValue& b) {
  if (a.domain() != b.domain()) return false;
  if (a.domain() == synth::ParameterDomain::Binary32) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
           std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
  }
  return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
}

// Uses the same numbering as the switch in oscillator_wave, so a title matches the drawn shape; 0
// and unknown numbers are a sine in both places.
std::string_view waveform_name(std::uint8_t waveform) {
  switch (waveform) {
    case 1:
      return "Saw";
    case 2:
      return "Pulse";
    case 3:
      return "Triangle";
    default:
      return "Sine";
  }
}

// Each suffix carries its own leading space because the caption appends it straight after the
// number. Units without a case add nothing.
std::string_view unit_suffix(synth::ParameterUnit unit) {
  using U = synth::ParameterUnit;
  switch (unit) {
    case U::Hertz:
      return " Hz";
    case U::Milliseconds:
      return " ms";
    case U::Semitones:
      return " st";
    case U::Cents:
      return " cent";
    case U::Cycles:
      return " cycles";
    case U::Radians:
      return " rad";
    case U::Decibels:
      return " dB";
    case U::DecibelsPerOctave:
      return " dB/oct";
    case U::QualityFactor:
      return " Q";
    case U::SignalPerSecond:
      return " /s";
    default:
      return "";
  }
}

float fraction_of(float t) { return t - std::floor(t); }

// The wave of an oscillator with the main or the follower parameters.
std::optional<PlotSeries> oscillator_wave(PreviewParameterReader& reader, std::uint8_t waveform,
                                          bool follower) {
  // A follower uses its own ratio, tuning and phase, but the level comes from the shared Level
  // parameter in both cases.
  const auto ratio = preview_parameter_value(reader, follower ? K::FollowerRatio : K::Ratio);
  const auto coarse = preview_parameter_value(reader, follower ? K::FollowerCoarse : K::Coarse);
  const auto fine = preview_parameter_value(reader, follower ? K::FollowerFine : K::Fine);
  const auto phase = preview_parameter_value(reader, follower ? K::FollowerPhase : K::Phase);
  const auto level = preview_parameter_value(reader, K::Level);
  if (!ratio || !coarse || !fine || !phase || !level) return std::nullopt;
  float width = 0.5f;
  // Pulse width is read just for the pulse shape. Reading it for the others would list it in their
  // captions and lose the preview where the parameter cannot be resolved.
  if (waveform == 2) {
    const auto pulse = preview_parameter_value(reader, K::PulseWidth);
    if (!pulse) return std::nullopt;
    width = *pulse;
  }
  // Coarse counts semitones and fine counts cents, so coarse 12 with fine 0 doubles the frequency.
  const float tuning = std::exp2(*coarse / 12.0f + *fine / 1200.0f);
  const float rf = *ratio * tuning;
  // Squeezes the frequency ratio into a readable number of cycles: a ratio of 1 draws 1 cycle, 3
  // draws 2, and very large ratios approach 4.
  const float cycles = 4.0f * rf / (rf + 3.0f);
  // The square root keeps quiet levels visible: level 1 gives an amplitude of 0.18, and level 0.25
  // still gives 0.09.
  const float amplitude = 0.36f * std::sqrt(0.25f * *level);
  std::vector<float> xs;
  for (int i = 0; i <= 64; ++i) xs.push_back(static_cast<float>(i) / 64.0f);
  // Saw and pulse have jumps that the 65 even steps would draw as slopes, so extra points are
  // placed at each jump. The test on cycles also protects the division below from zero.
  if ((waveform == 1 || waveform == 2) && cycles > 0.0f) {
    // Fewer than 4 cycles plus a start phase below 1 stay under 5, so whole numbers from 0 to 5
    // reach each wrap in view.
    for (int i = 0; i <= 5; ++i) {
      std::vector<float> candidates{static_cast<float>(i)};
      // A pulse also jumps inside each cycle, where the phase passes the width.
      if (waveform == 2) candidates.push_back(width + static_cast<float>(i));
      for (const float u : candidates) {
        // Solves cycles * v + phase = u for the plot position. With 2 cycles and phase 0, the wrap
        // at u = 1 lands at v = 0.5.
        const float v = (u - *phase) / cycles;
        if (v > 0.0f && v < 1.0f) {
          // One point just before the jump and one on it make the edge nearly vertical, here at
          // 0.49999 and 0.5.
          xs.push_back(v - 0.00001f);
          xs.push_back(v);
        }
      }
    }
  }
  // The jump points were appended after the even grid, so they must be sorted into place or the
  // line would run backwards.
  std::sort(xs.begin(), xs.end());
  PlotSeries series;
  series.points.reserve(xs.size());
  for (const float x : xs) {
    const float c = fraction_of(cycles * x + *phase);
    float d = 0.0f;
    switch (waveform) {
      case 1:
        d = 2.0f * c - 1.0f;
        break;
      case 2:
        d = c < width ? 1.0f : -1.0f;
        break;
      case 3:
        // The triangle starts its cycle at -1, reaches 1 at c = 0.5 and returns to -1.
        d = 1.0f - 4.0f * std::fabs(c - 0.5f);
        break;
      default:
        d = static_cast<float>(std::sin(kTwoPi * c));
        break;
    }
    // The clamp catches a point placed just before a jump that lies very close to the left edge,
    // which would otherwise fall below 0.
    series.points.push_back({std::clamp(x, 0.0f, 1.0f), 0.5f - amplitude * d});
  }
  return series;
}

std::optional<PlotSeries> lfo_wave(PreviewParameterReader& reader, bool triangle) {
  const auto rate = preview_parameter_value(reader, K::Rate);
  const auto level = preview_parameter_value(reader, K::Level);
  const auto offset = preview_parameter_value(reader, K::Offset);
  if (!rate || !level || !offset) return std::nullopt;
  // Same squeeze as for oscillators: a rate of 1 draws 1 cycle, 9 draws 3, and the limit is 4.
  const float cycles = 4.0f * *rate / (*rate + 3.0f);
  PlotSeries series;
  series.points = lfo_shape_preview_points(0, 64, cycles, triangle, *level, *offset);
  return series;
}

// Converting a double outside the 32-bit range to an integer is undefined, so such bounds stop at
// the nearest limit and NaN becomes 0. The callers have already applied ceil or floor, so the cast
// drops no fraction.
std::int32_t saturate_bound(double bound) {
  if (std::isnan(bound)) return 0;
  if (bound <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (bound >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(bound);
}

// A triangle-shaped fold with period 4 that leaves -1 to 1 unchanged and reflects everything
// beyond: 1.5 gives 0.5, 3 gives -1, and -1.5 gives -0.5. Infinite and NaN inputs give 0.
double fold(double t) {
  if (!std::isfinite(t)) return 0.0;
  // fmod keeps the sign of its input, so the remainder lies between -4 and 4 and negative values
  // need branches of their own.
  const double r = std::fmod(t, 4.0);
  if (r >= -1.0 && r < 1.0) return r;
  if (r >= 1.0 && r < 3.0) return 2.0 - r;
  if (r >= 3.0) return r - 4.0;
  if (r >= -3.0 && r < -1.0) return -2.0 - r;
  return r + 4.0;
}

// A filter contour: mode 0 lowpass, 1 bandpass, 2 highpass, 3 notch, 4
// allpass; `position` the cutoff's control position, `weight` the
// resonance's, `width` the slope's.
PlotSeries filter_contour(int mode, float position, float weight, float width) {
  PlotSeries series;
  // An allpass changes no magnitude, so a flat line stands for it and the other arguments are
  // ignored.
  if (mode == 4) {
    series.points = {{0.0f, 0.22f}, {1.0f, 0.22f}};
    return series;
  }
  // Positions 0 to 1 map to a centre between 0.14 and 0.86, so part of the curve stays visible on
  // both sides of the cutoff.
  const float centre = 0.14f + 0.72f * position;
  for (int i = 0; i <= 48; ++i) {
    const float x = static_cast<float>(i) / 48.0f;
    const float a = (x - centre) / width;
    // The step climbs from 0 to 1 across one width around the centre, while the bump is 1 at the
    // centre and falls to 0 one full width away. The modes are built from these two shapes.
    const float step = std::clamp(a + 0.5f, 0.0f, 1.0f);
    const float bump = std::max(0.0f, 1.0f - std::fabs(a));
    float level = 0.0f;
    switch (mode) {
      case 0:
        level = 1.0f - step;
        break;
      case 1:
        level = bump;
        break;
      case 2:
        level = step;
        break;
      default:
        level = 1.0f - bump;
        break;
    }
    // Resonance lifts the curve near the centre except for the notch, whose dip it would fill.
    const float peak = mode == 3 ? 0.0f : 0.12f * weight * bump;
    // The floor of the drawing is y = 0.85. A bandpass at its centre with weight 1 gives 0.85 -
    // 0.6 - 0.12 = 0.13, which is still inside the clamp.
    series.points.push_back({x, std::clamp(0.85f - 0.6f * level - peak, 0.08f, 0.92f)});
  }
  return series;
}

// Curves together with the heading for their caption, for helpers whose heading depends on what
// they find while drawing.
struct Titled {
  std::vector<PlotSeries> series;
  std::string title;
};

// Draws one curve for each distinct output port that has a cable in the patch, in port order. With
// no cable it shows port 0, the mixed output.
std::optional<Titled> svf_outputs(PreviewParameterReader& reader, const synth::NodeSpec& node,
                                  const synth::Patch& patch) {
  const auto position = preview_parameter_position(reader, K::Cutoff);
  const auto quality = preview_parameter_position(reader, K::Quality);
  if (!position || !quality) return std::nullopt;
  const float q = *quality;
  // Higher quality narrows the curve, from a width of 0.3 at position 0 to 0.12 at position 1.
  const float width = 0.3f - 0.18f * q;
  std::vector<std::uint8_t> ports;
  for (const synth::Cable& cable : patch.cables) {
    if (cable.from.node == node.id) ports.push_back(cable.from.port);
  }
  // Taken before port 0 is added as a fallback; afterwards the list is no longer empty and the
  // title would call an unwired module connected.
  const bool connected = !ports.empty();
  // unique removes only neighbouring duplicates, so the sort must come first. Without this pair,
  // two cables from one port would draw and name it twice.
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  if (ports.empty()) ports.push_back(0);
  Titled out;
  const auto names = synth::node_output_ports(node.kind);
  std::string joined;
  for (const std::uint8_t port : ports) {
    if (!joined.empty()) joined.append(" / ");
    if (port < names.size()) joined.append(names[port].name);
    switch (port) {
      case 0: {
        const auto g1 = preview_parameter_value(reader, K::LowpassGain);
        const auto g2 = preview_parameter_value(reader, K::BandpassGain);
        const auto g3 = preview_parameter_value(reader, K::HighpassGain);
        if (!g1 || !g2 || !g3) return std::nullopt;
        const PlotSeries low = filter_contour(0, *position, q, 0.22f);
        const PlotSeries band = filter_contour(1, *position, q, 0.22f);
        const PlotSeries high = filter_contour(2, *position, q, 0.22f);
        // Dividing by the summed gains keeps a loud mix in range: gains of 1, 1 and 1 are divided
        // by 3. The minimum of 1 means that small gains stay small instead of being scaled up.
        const float norm = std::max(1.0f, std::fabs(*g1) + std::fabs(*g2) + std::fabs(*g3));
        PlotSeries mixed;
        // The limit of 48 matches the 49 points that filter_contour produces for these modes; the
        // two must change together.
        for (std::size_t i = 0; i <= 48; ++i) {
          // Subtracting y from 0.85 turns each plotted point back into a height above the floor,
          // so the three responses can be weighted and added. Negative gains subtract.
          const float sum = *g1 * (0.85f - low.points[i].y) + *g2 * (0.85f - band.points[i].y) +
                            *g3 * (0.85f - high.points[i].y);
          mixed.points.push_back(
              {static_cast<float>(i) / 48.0f, std::clamp(0.85f - sum / norm, 0.08f, 0.92f)});
        }
        out.series.push_back(std::move(mixed));
        break;
      }
      // Ports 1 to 5 follow the contour modes 0 to 4 in the same order, hence the offset of one.
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        out.series.push_back(filter_contour(port - 1, *position, q, width));
        break;
      // Port 6 has the bandpass shape with weight 0, so quality changes its width but adds no
      // extra peak height.
      case 6:
        out.series.push_back(filter_contour(1, *position, 0.0f, width));
        break;
      default:
        break;
    }
  }
  out.title =
      fmt::format("SVF {}: {}", connected ? "connected outputs" : "unwired mixed output", joined);
  return out;
}

// Places delay, attack, hold, decay, sustain and release from left to right by moving a shared x.
// The plain form leaves delay, hold and all three curve values at 0.
std::optional<PlotSeries> envelope_timing(PreviewParameterReader& reader, bool contour) {
  double times[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // delay, attack, hold, decay, release
  float curves[3] = {0.0f, 0.0f, 0.0f};         // attack, decay, release
  float sustain = 0.0f;
  float level = 0.0f;
  // Both readers report whether the value was found, so the chains of || below stop at the first
  // missing parameter and the preview is dropped.
  const auto read = [&](K kind, double& into) {
    const auto value = preview_parameter_value(reader, kind);
    if (value) into = *value;
    return value.has_value();
  };
  const auto read_f = [&](K kind, float& into) {
    const auto value = preview_parameter_value(reader, kind);
    if (value) into = *value;
    return value.has_value();
  };
  if (contour) {
    if (!read(K::Delay, times[0]) || !read(K::Attack, times[1]) || !read(K::Hold, times[2]) ||
        !read(K::Decay, times[3]) || !read_f(K::Sustain, sustain) || !read(K::Release, times[4]) ||
        !read_f(K::Level, level) || !read_f(K::AttackCurve, curves[0]) ||
        !read_f(K::DecayCurve, curves[1]) || !read_f(K::ReleaseCurve, curves[2])) {
      return std::nullopt;
    }
  } else if (!read(K::Attack, times[1]) || !read(K::Decay, times[3]) ||
             !read_f(K::Sustain, sustain) || !read(K::Release, times[4]) ||
             !read_f(K::Level, level)) {
    return std::nullopt;
  }
  double weights[5];
  double total = 0.0;
  for (int i = 0; i < 5; ++i) {
    // The square root compresses long times and the added 2 keeps short ones visible: a time of
    // 100 weighs 12 and 10000 weighs 102. A time of exactly 0 takes no room.
    weights[i] = times[i] == 0.0 ? 0.0 : std::sqrt(times[i]) + 2.0;
    total += weights[i];
  }
  float widths[5];
  for (int i = 0; i < 5; ++i) {
    // The timed stages share 0.72 of the plot. With the start at 0.04 and the fixed 0.2 for
    // sustain, the line ends at 0.96. The minimum of 1 avoids dividing by zero when every time is
    // 0.
    widths[i] = static_cast<float>(weights[i] / std::max(1.0, total) * 0.72);
  }
  // Peak height grows with level but stays below 0.8: level 0.5 gives 0.4 and level 1 gives about
  // 0.53.
  const float drop = 0.8f * level / (level + 0.5f);
  PlotSeries series;
  float x = 0.04f;
  series.points.push_back({x, 0.9f});
  bool ok = true;
  // Appends twelve shaped points starting at the current x, then moves x to the end of the stage.
  // It returns nothing, so a failed curve clears ok, later calls add no points, and the check at
  // the end drops the preview.
  const auto segment = [&](float y0, float y1, float width, float curve) {
    for (int e = 1; e <= 12 && ok; ++e) {
      const auto shape = synth::shape_normalized_curve_f32(e / 12.0, curve);
      if (!shape) {
        ok = false;
        return;
      }
      series.points.push_back(
          {x + width * static_cast<float>(e) / 12.0f, y0 + (y1 - y0) * static_cast<float>(*shape)});
    }
    x += width;
  };
  // From here the order of calls is the order of the stages, since each one starts where the last
  // left x. Delay, hold and sustain are flat and need just their end point.
  x += widths[0];
  series.points.push_back({x, 0.9f});
  segment(0.9f, 0.9f - drop, widths[1], curves[0]);
  x += widths[2];
  series.points.push_back({x, 0.9f - drop});
  segment(0.9f - drop, 0.9f - sustain * drop, widths[3], curves[1]);
  // Sustain lasts as long as the gate is held and so has no time to scale; it gets a fixed share
  // of the width.
  x += 0.2f;
  series.points.push_back({x, 0.9f - sustain * drop});
  segment(0.9f - sustain * drop, 0.9f, widths[4], curves[2]);
  if (!ok) return std::nullopt;
  return series;
}

// Computes the comb's loop response at an assumed key, since a still preview has no played note.
// The node must hold a CombResonator payload, otherwise std::get throws.
std::optional<Titled> comb_response(PreviewParameterReader& reader, const synth::NodeSpec& node,
                                    const synth::Patch& patch) {
  const auto& comb = std::get<synth::NodeKind::CombResonator>(node.kind.payload);
  const auto ratio = read_preview_parameter(reader, K::Ratio);
  const auto coarse = preview_parameter_value_wide(reader, K::Coarse);
  const auto fine = preview_parameter_value_wide(reader, K::Fine);
  if (!ratio || !coarse || !fine) return std::nullopt;
  int key = -1;
  // Key 69, the MIDI A above middle C, is preferred; if the tuning gives it no positive frequency,
  // the lowest key that has one is used, and with none there is no preview.
  if (reader.program->key_frequency(69) > 0.0) {
    key = 69;
  } else {
    for (int k = 0; k < 128; ++k) {
      if (reader.program->key_frequency(static_cast<std::uint8_t>(k)) > 0.0) {
        key = k;
        break;
      }
    }
  }
  if (key < 0) return std::nullopt;
  const double key_hz = reader.program->key_frequency(static_cast<std::uint8_t>(key));
  // front() is valid here because the successful reads above leave at least one entry in the list.
  // The quality factor turns the host rate into the rate the comb is designed for.
  const double rate = static_cast<double>(reader.resolved.front().host_rate) *
                      synth::render_quality_factor(patch.quality);
  const auto layout = synth::comb_resonator_delay_capacity(rate, comb.minimum_frequency_hz);
  if (!layout) return std::nullopt;
  // Adds fine cents to coarse semitones; the clamp limits the shift to 16 octaves either way
  // before the exponential.
  const double pitch = std::clamp(*coarse + *fine / 100.0, -192.0, 192.0);
  synth::CombParameters settings;
  settings.frequency = key_hz * ratio->effective.widened() * std::exp2(pitch / 12.0);
  // The mode decides whether decay or feedback is read from the node. The other gets a fixed
  // number and is not looked up, so it stays out of the caption.
  if (comb.mode != synth::CombMode::Feedback) {
    const auto decay = preview_parameter_value_wide(reader, K::ResonanceDecay);
    if (!decay) return std::nullopt;
    settings.feedback = 0.8;
    settings.decay_ms = *decay;
  } else {
    const auto feedback = preview_parameter_value_wide(reader, K::Feedback);
    if (!feedback) return std::nullopt;
    settings.feedback = *feedback;
    settings.decay_ms = 1000.0;
  }
  const auto damping = preview_parameter_value_wide(reader, K::Damping);
  const auto input = preview_parameter_value_wide(reader, K::InputGain);
  const auto output = preview_parameter_value_wide(reader, K::OutputGain);
  const auto mix = preview_parameter_value_wide(reader, K::Mix);
  if (!damping || !input || !output || !mix) return std::nullopt;
  settings.damping = *damping;
  settings.excitation_gain = *input;
  settings.output_gain = *output;
  settings.mix = *mix;
  const synth::CombLoopDesign design =
      synth::comb_resonator_loop_response(*layout, comb.mode, settings);
  // The axis ends at 8000 Hz or at 45% of the rate if that is lower: 48000 gives 8000, and 16000
  // gives 7200.
  const double top = std::min(0.45 * rate, 8000.0);
  const double target = design.frequency;
  std::vector<double> frequencies;
  for (int i = 0; i <= 512; ++i) frequencies.push_back(i * top / 512.0);
  // Resonance peaks can be narrower than the even grid, so five points are added around each
  // multiple of the target. A 440 Hz target with an 8000 Hz top gives 19 multiples. The cap of 400
  // limits the extra points to 2000 when the target is very low.
  const double harmonics = std::min(std::ceil(top / target), 400.0);
  for (int n = 1; n <= harmonics; ++n) {
    for (const double around : {0.995, 0.999, 1.0, 1.001, 1.005}) {
      frequencies.push_back(std::clamp(n * target * around, 0.0, top));
    }
  }
  // Clamping can put several points on the same edge frequency, so the list is sorted and repeats
  // are removed before plotting.
  std::sort(frequencies.begin(), frequencies.end());
  frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
  Titled out;
  PlotSeries series;
  series.points.reserve(frequencies.size());
  // The design was made from the settings as read, whereas the output magnitude takes the
  // sanitized copy.
  const synth::CombParameters sanitized = synth::sanitize_comb_parameters(settings, *layout);
  for (const double f : frequencies) {
    const double c = synth::comb_output_magnitude(design, sanitized, f);
    // Fits any magnitude between y = 0.9 and 0.1: 0 is drawn at 0.9, 1 at 0.5, and large peaks
    // approach 0.1.
    series.points.push_back(
        {static_cast<float>(f / top), static_cast<float>(0.9 - 0.8 * c / (c + 1.0))});
  }
  out.series.push_back(std::move(series));
  out.title = fmt::format(
      "Configured loop response · assumed key {} at {:.3f} Hz · 0…{:.0f} Hz · compressed magnitude "
      "· excludes live audio, CV, smoothing and history\nTuning target: {:.3f} Hz · actual "
      "feedback: {:.6f} · delay: {:.6f} samples{}",
      key, key_hz, top, target, design.feedback,
      static_cast<double>(design.delay) + design.interpolation,
      design.limited ? " · modal decay limited by stable gain" : "");
  return out;
}

// Lists exactly the parameters the drawing code looked up, in the order of their first lookup, so
// reordering reads in a helper reorders its caption.
std::string settings_caption(const std::string& title, const PreviewParameterReader& reader) {
  std::string caption = fmt::format("{} · Current settings", title);
  for (const ResolvedPreviewParameter& p : reader.resolved) {
    caption.append(fmt::format("\n{}: {}{}", p.descriptor.label.text(),
                               preview_value_text(p.effective.widened()),
                               unit_suffix(p.descriptor.unit)));
    // The authored value is added only when it differs from the effective one, so unmodified
    // settings stay short.
    if (!same_bits(p.authored, p.effective)) {
      caption.append(fmt::format(" (authored {})", preview_value_text(p.authored.widened())));
    }
  }
  // The effective value is already held at the rate's limit, so the line
  // marks a value the host rate held back.
  for (const ResolvedPreviewParameter& p : reader.resolved) {
    if (p.descriptor.unit == synth::ParameterUnit::Hertz &&
        (p.effective.widened() > static_cast<double>(p.effective_maximum) ||
         p.authored.widened() > static_cast<double>(p.effective_maximum))) {
      caption.append(fmt::format("\nHost rate: {} Hz", p.host_rate));
      // One host rate line is enough, so the search stops at the first match.
      break;
    }
  }
  return caption;
}

}  // namespace

// Returns an earlier result for the same kind and index, or asks the control law and records the
// answer. The record keeps repeated reads from listing a parameter twice. A failed lookup is not
// recorded, so it is tried again on the next call.
std::optional<ResolvedPreviewParameter> read_preview_parameter(PreviewParameterReader& reader,
                                                               ParameterKind kind,
                                                               std::uint8_t index) {
  const synth::ParameterId key{kind, index};
  for (const ResolvedPreviewParameter& p : reader.resolved) {
    if (p.key == key) return p;
  }
  if (reader.program == nullptr) return std::nullopt;
  const auto law =
      synth::parameter_control_law(*reader.program, reader.node, key, reader.host_rate);
  if (!law) return std::nullopt;
  ResolvedPreviewParameter resolved;
  resolved.key = key;
  resolved.descriptor = law->descriptor;
  resolved.authored = law->authored;
  // The effective value is the one after macros, and the value helpers below all return it; the
  // authored value is kept for the caption.
  resolved.effective = law->after_macros;
  resolved.host_rate = law->sample_rate_hz;
  resolved.effective_maximum = law->effective_maximum;
  reader.resolved.push_back(resolved);
  return resolved;
}

std::optional<float> preview_parameter_value(PreviewParameterReader& reader, ParameterKind kind,
                                             std::uint8_t index) {
  const auto p = read_preview_parameter(reader, kind, index);
  if (!p) return std::nullopt;
  return static_cast<float>(p->effective.widened());
}

std::optional<double> preview_parameter_value_wide(PreviewParameterReader& reader,
                                                   ParameterKind kind, std::uint8_t index) {
  const auto p = read_preview_parameter(reader, kind, index);
  if (!p) return std::nullopt;
  return p->effective.widened();
}

// Gives the place on the control instead of the value in its unit, which is what the contour
// drawing needs for cutoff, quality and slope.
std::optional<float> preview_parameter_position(PreviewParameterReader& reader, ParameterKind kind,
                                                std::uint8_t index) {
  const auto p = read_preview_parameter(reader, kind, index);
  if (!p) return std::nullopt;
  return static_cast<float>(
      synth::parameter_descriptor_to_position(p->descriptor, p->effective, 384000.0f).widened());
}

// With binary64 off, the value takes a trip through float, so the plot uses what a 32-bit module
// would hold: 0.1 becomes about 0.100000001.
std::optional<double> read_wide_preview_parameter(PreviewParameterReader& reader,
                                                  ParameterKind kind, std::uint8_t index,
                                                  bool binary64) {
  const auto value = preview_parameter_value_wide(reader, kind, index);
  if (!value) return std::nullopt;
  return binary64 ? *value : static_cast<double>(static_cast<float>(*value));
}

std::string preview_value_text(double x) {
  if (!std::isfinite(x)) return format_plain_f64(x);
  const double magnitude = std::fabs(x);
  // Larger numbers get fewer decimals: 123.456 becomes 123.5, 12.3456 becomes 12.35, and values
  // below 10 keep three places.
  std::string text = fmt::format("{:.{}f}", x, magnitude >= 100.0 ? 1 : magnitude >= 10.0 ? 2 : 3);
  // Trims padding, so 1.500 becomes 1.5 and 2.000 becomes 2. Zeros are stripped only when there is
  // a decimal point, otherwise 100 would become 1.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

// Plots output against input, with x from 0 to 1 standing for an input of -1 to 1. Threshold is a
// divisor and the number of corners grows with drive over threshold, so callers should pass
// settings that have been through sanitize_wavefolder_settings, as module_response_preview does.
std::vector<Vec2> wavefolder_transfer_points(const synth::WavefolderSettings& s) {
  std::vector<double> xs;
  for (int i = 0; i <= 256; ++i) xs.push_back(i / 256.0);
  // With no drive the input cannot reach a fold corner, and the corner formula would divide by
  // zero.
  if (s.drive > 0.0) {
    // The fold turns where its argument is an odd number 2k + 1, so these bounds give the first
    // and last k in reach. Drive 3, bias 0 and threshold 1 give k from -2 to 1, with corners at x
    // = 0, 1/3, 2/3 and 1.
    const std::int32_t first =
        saturate_bound(std::ceil(((s.bias - s.drive) / s.threshold - 1.0) / 2.0));
    const std::int32_t last =
        saturate_bound(std::floor(((s.bias + s.drive) / s.threshold - 1.0) / 2.0));
    // The counter is 64 bits wide because last can equal the largest 32-bit value, and a 32-bit
    // counter would overflow when stepping past it.
    for (std::int64_t k = first; k <= last; ++k) {
      const double x =
          (((2.0 * static_cast<double>(k) + 1.0) * s.threshold - s.bias) / s.drive + 1.0) / 2.0;
      // Rounding can push a corner at the very edge slightly outside the plot.
      xs.push_back(std::clamp(x, 0.0, 1.0));
    }
  }
  std::sort(xs.begin(), xs.end());
  // A corner that falls on the even grid is kept once.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Vec2> points;
  points.reserve(xs.size());
  for (const double x : xs) {
    const double u = 2.0 * x - 1.0;
    const double a = fold((s.drive * u + s.bias) / s.threshold);
    // Multiplying by the threshold undoes the earlier division. Mix blends the folded signal with
    // the plain input u, and gain and offset apply to the blend.
    const double m = s.offset + s.gain * (s.threshold * a * s.mix + u * (1.0 - s.mix));
    points.push_back(
        {static_cast<float>(x), static_cast<float>(0.5 - 0.4 * m / (std::fabs(m) + 1.0))});
  }
  return points;
}

// Draws one pass through the segments and describes loop, sustain and release in words. It returns
// no preview when a value is missing, a curve cannot be shaped, or an active loop, sustain or
// release setting points past the last segment.
std::optional<ModuleResponsePreview> function_generator_points(PreviewParameterReader& reader,
                                                               std::uint8_t segment_count,
                                                               synth::FunctionGeneratorMode mode,
                                                               bool binary64) {
  const auto wide = [&](K kind, std::uint8_t index = 0) {
    return read_wide_preview_parameter(reader, kind, index, binary64);
  };
  const auto initial = wide(K::InitialValue);
  const auto time_scale = wide(K::TimeScale);
  const auto loop_mode = wide(K::LoopMode);
  const auto loop_start = wide(K::LoopStart);
  const auto loop_end = wide(K::LoopEnd);
  const auto sustain = wide(K::SustainPoint);
  const auto release = wide(K::ReleaseStart);
  const auto retrigger = wide(K::Retrigger);
  const auto gain = wide(K::Gain);
  const auto offset = wide(K::Offset);
  // Refusing zero segments also protects the division by the segment count further down.
  if (!initial || !time_scale || !loop_mode || !loop_start || !loop_end || !sustain || !release ||
      !retrigger || !gain || !offset || segment_count == 0) {
    return std::nullopt;
  }
  struct Segment {
    double duration, target, curve;
    bool jump;
  };
  std::vector<Segment> segments;
  bool any_time = false;
  for (std::uint8_t k = 0; k < segment_count; ++k) {
    const auto time = wide(K::SegmentTime, k);
    const auto value = wide(K::SegmentValue, k);
    const auto curve = wide(K::SegmentCurve, k);
    if (!time || !value || !curve) return std::nullopt;
    // The jump flag looks at the segment's own time before scaling. A nonzero time whose scaled
    // duration comes out as 0 is therefore still drawn as a curve.
    segments.push_back({*time_scale * *time, *value, *curve, *time == 0.0});
    if (*time != 0.0) any_time = true;
  }
  // Converting a negative, NaN or too large double to a byte is undefined, so NaN becomes 0 and
  // the rest is clamped first. Fractions are cut off: 2.9 gives 2.
  const auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 255.0));
  };
  const std::uint8_t loop = byte(*loop_mode);
  const std::uint8_t first = byte(*loop_start);
  const std::uint8_t last = byte(*loop_end);
  const std::uint8_t hold = byte(*sustain);
  const std::uint8_t entry = byte(*release);
  double total = 0.0;
  for (const Segment& s : segments) total += s.duration;
  const auto y = [&](double v) {
    // Gain and offset apply before the squeeze around the centre line: an output of 0 is drawn at
    // 0.5, 1 at 0.33 and -1 at 0.67.
    const double w = v * *gain + *offset;
    return static_cast<float>(0.5 - 0.34 * w / (std::fabs(w) + 1.0));
  };
  PlotSeries series;
  double x_prev = 0.04;
  double level = *initial;
  double elapsed = 0.0;
  const bool time_axis = total != 0.0;  // a NaN total counts as not 0
  series.points.push_back({0.04f, y(level)});
  for (std::size_t n = 0; n < segments.size(); ++n) {
    const Segment& s = segments[n];
    // Durations of 10 and 30 end at x = 0.27 and 0.96. If the total is 0, the segments get equal
    // slots instead, which for four of them end at 0.27, 0.5, 0.73 and 0.96.
    const double v = time_axis ? 0.04 + 0.92 * (elapsed + s.duration) / total
                               : 0.04 + 0.92 * static_cast<double>(n + 1) / segment_count;
    if (s.jump) {
      // On the equal-slot axis a jump still takes up a slot, so the old level is first carried
      // across it. On the time axis a jump has no width and one point draws the vertical line.
      if (!time_axis) series.points.push_back({static_cast<float>(v), y(level)});
      series.points.push_back({static_cast<float>(v), y(s.target)});
    } else {
      for (int e = 1; e <= 12; ++e) {
        const double u = e / 12.0;
        const auto shape = binary64
                               ? synth::shape_normalized_curve_f64(u, s.curve)
                               : synth::shape_normalized_curve_f32(u, static_cast<float>(s.curve));
        if (!shape) return std::nullopt;
        series.points.push_back({static_cast<float>(x_prev + u * (v - x_prev)),
                                 y(level + *shape * (s.target - level))});
      }
    }
    x_prev = v;
    // Each segment starts from the target of the one before, so level, x_prev and elapsed move on
    // together after the points are added.
    level = s.target;
    elapsed += s.duration;
  }
  const std::string_view mode_name = loop == 1 ? "While gate" : "Always";
  std::string loop_text;
  if (loop == 0) {
    loop_text = "Off";
  } else if (last < first) {
    loop_text = fmt::format("{} · disabled because first loop segment follows last loop segment",
                            mode_name);
  } else if (first >= segment_count + 1 || last + 1 >= segment_count + 1) {
    // Loop ends count from 0, so the highest valid one is the segment count less 1; anything above
    // gives no preview.
    return std::nullopt;
  } else {
    loop_text = fmt::format("{} · segments {}–{}", mode_name, first + 1, last + 1);
  }
  std::string sustain_text;
  // Here 0 means off and other values count segments from 1, unlike the loop ends and the release
  // entry, which count from 0.
  if (hold == 0) {
    sustain_text = "Off";
  } else if (hold >= segment_count + 1) {
    return std::nullopt;
  } else {
    sustain_text = fmt::format("after segment {} while gate is high", hold);
  }
  std::string release_text;
  // A one-shot ignores the release entry, so its range is not checked. When gated, an entry equal
  // to the segment count is valid and means that no segment is left to run.
  if (mode == synth::FunctionGeneratorMode::OneShot) {
    release_text = "One-shot: gate-off does not select a release segment";
  } else if (entry >= segment_count + 1) {
    return std::nullopt;
  } else if (entry == segment_count) {
    release_text = "complete from current level";
  } else {
    release_text = fmt::format("enter segment {} from current level", entry + 1);
  }
  std::string axis;
  std::string duration;
  // A total of 0 although some segment has a time means the scaled durations vanished, and the
  // caption says so instead of claiming that every duration is zero.
  if (total == 0.0 && any_time) {
    axis = "segment-order axis; positive duration below nominal display resolution";
    duration = "positive duration below nominal display resolution";
  } else {
    axis = total == 0.0 ? "segment-order axis; every duration is zero"
                        : "relative physical-time axis; zero durations are vertical jumps";
    duration = fmt::format("{} ms", format_plain_f64(total));
  }
  ModuleResponsePreview preview;
  preview.series.push_back(std::move(series));
  preview.caption = fmt::format(
      "Ideal configured MSEG · {} segments · {}\nOne nominal pass from Initial {}; {} · {}\nValue "
      "output: gain {}, offset {} · compressed bipolar display\nLoop: {}\nSustain: {}\nGate "
      "release: {}\nRetrigger: {}\nExcludes live gate, trigger, reset, hold, CV, smoothing and "
      "history; no playhead or loop/hold expansion. Exact segment values are in Module details.",
      segment_count, mode == synth::FunctionGeneratorMode::OneShot ? "OneShot" : "Gated",
      format_plain_f64(*initial), duration, axis, format_plain_f64(*gain),
      format_plain_f64(*offset), loop_text, sustain_text, release_text,
      *retrigger >= 0.5 ? "from configured Initial" : "from current level (history dependent)");
  return preview;
}

// Chooses the drawing by node kind. Kinds without a case, and nodes whose parameters cannot be
// read, give no preview.
std::optional<ModuleResponsePreview> module_response_preview(const synth::Program& program,
                                                             const synth::NodeSpec& node,
                                                             const synth::Patch& patch,
                                                             std::uint32_t host_rate) {
  using T = synth::NodeKindTag;
  // The reader starts empty for each call, so the caption covers this node's parameters alone.
  PreviewParameterReader reader{&program, node.id, static_cast<float>(host_rate), {}};
  Titled built;
  // Stores a single curve and its title, and passes a missing curve on as false so that ok ends
  // the function without a preview.
  const auto one = [&](std::optional<PlotSeries> series, std::string title) -> bool {
    if (!series) return false;
    built.series.push_back(std::move(*series));
    built.title = std::move(title);
    return true;
  };
  bool ok = false;
  switch (node.kind.tag()) {
    case T::Oscillator: {
      const auto w = static_cast<std::uint8_t>(
          std::get<synth::NodeKind::Oscillator>(node.kind.payload).waveform);
      ok = one(oscillator_wave(reader, w, false), fmt::format("{} source", waveform_name(w)));
      break;
    }
    case T::SyncOscillator: {
      const auto w = static_cast<std::uint8_t>(
          std::get<synth::NodeKind::SyncOscillator>(node.kind.payload).waveform);
      ok = one(oscillator_wave(reader, w, true),
               fmt::format("{} following source", waveform_name(w)));
      break;
    }
    case T::Unison: {
      const auto w =
          static_cast<std::uint8_t>(std::get<synth::NodeKind::Unison>(node.kind.payload).waveform);
      ok = one(oscillator_wave(reader, w, false),
               fmt::format("{} unison base shape", waveform_name(w)));
      break;
    }
    case T::FmOperator:
      ok = one(oscillator_wave(reader, 0, false), "Sine carrier");
      break;
    // The four shapes read the same tuning, phase and level; after the first pass those come from
    // the reader's list, so the caption shows them once.
    case T::MultiWaveOscillator: {
      ok = true;
      for (std::uint8_t k = 0; k < 4 && ok; ++k) {
        auto series = oscillator_wave(reader, k, false);
        if (!series) {
          ok = false;
          break;
        }
        for (Vec2& p : series->points) p.y = (p.y + static_cast<float>(k)) * 0.25f;
        built.series.push_back(std::move(*series));
      }
      built.title = "Four waves from one phase clock";
      break;
    }
    case T::Lfo: {
      const bool triangle =
          std::get<synth::NodeKind::Lfo>(node.kind.payload).shape == synth::LfoShape::Triangle;
      ok = one(lfo_wave(reader, triangle), fmt::format("{} LFO", triangle ? "Triangle" : "Sine"));
      break;
    }
    case T::Wavefolder: {
      // Drive, bias and threshold keep their full precision because the corner positions are
      // computed from them; mix, gain and offset come through float.
      const auto drive = read_preview_parameter(reader, K::Drive);
      const auto bias = read_preview_parameter(reader, K::Bias);
      const auto threshold = read_preview_parameter(reader, K::Threshold);
      const auto mix = preview_parameter_value(reader, K::Mix);
      const auto gain = preview_parameter_value(reader, K::OutputGain);
      const auto offset = preview_parameter_value(reader, K::Offset);
      if (drive && bias && threshold && mix && gain && offset) {
        synth::WavefolderSettings settings{drive->effective.widened(),
                                           bias->effective.widened(),
                                           threshold->effective.widened(),
                                           *mix,
                                           *gain,
                                           *offset};
        PlotSeries series{
            wavefolder_transfer_points(synth::sanitize_wavefolder_settings(settings))};
        ok = one(std::move(series),
                 "Static transfer · input −1…+1 · compressed output display · excludes signal, "
                 "CV and history");
      }
      break;
    }
    case T::CombResonator:
      if (auto comb = comb_response(reader, node, patch)) {
        built = std::move(*comb);
        ok = true;
      }
      break;
    case T::Envelope:
      ok = one(envelope_timing(reader, false), "ADSR timing");
      break;
    case T::ContourEnvelope:
      ok = one(envelope_timing(reader, true), "DAHDSR timing");
      break;
    case T::Filter: {
      const auto mode = std::get<synth::NodeKind::Filter>(node.kind.payload).mode;
      const auto position = preview_parameter_position(reader, K::Cutoff);
      const auto resonance = preview_parameter_value(reader, K::Resonance);
      if (position && resonance) {
        static constexpr std::string_view kNames[] = {"Lowpass", "Bandpass", "Highpass"};
        const int m = static_cast<int>(mode);
        // The minimum keeps the name index inside the three-entry table.
        ok = one(filter_contour(m, *position, *resonance, 0.22f),
                 fmt::format("{} filter", kNames[std::min(m, 2)]));
      }
      break;
    }
    case T::LadderFilter: {
      const bool high = std::get<synth::NodeKind::LadderFilter>(node.kind.payload).mode ==
                        synth::LadderMode::Highpass;
      const auto position = preview_parameter_position(reader, K::Cutoff);
      const auto resonance = preview_parameter_value(reader, K::Resonance);
      const auto slope = preview_parameter_position(reader, K::Slope);
      if (position && resonance && slope) {
        // Resonance is divided by 1.25, so that value gives full peak weight. Slope narrows the
        // edge from 0.3 to 0.12 in the same way as quality does for the state variable filter.
        ok = one(filter_contour(high ? 2 : 0, *position, *resonance / 1.25f, 0.3f - 0.18f * *slope),
                 fmt::format("{} ladder", high ? "Highpass" : "Lowpass"));
      }
      break;
    }
    case T::StateVariableFilter:
      if (auto svf = svf_outputs(reader, node, patch)) {
        built = std::move(*svf);
        ok = true;
      }
      break;
    case T::FunctionGenerator: {
      if (host_rate == 0) return std::nullopt;
      const auto& fg = std::get<synth::NodeKind::FunctionGenerator>(node.kind.payload);
      // Returns directly because this helper has already written the full caption, so
      // settings_caption is skipped.
      return function_generator_points(
          reader, fg.segments, fg.mode,
          node.parameters.domain() == synth::ParameterDomain::Binary64);
    }
    default:
      return std::nullopt;
  }
  if (!ok) return std::nullopt;
  ModuleResponsePreview preview;
  preview.series = std::move(built.series);
  // Has to follow the switch, since the reader's list is filled while the curves are drawn.
  preview.caption = settings_caption(built.title, reader);
  return preview;
}

// Entries are found by node id alone, and only the program identity and host rate are compared. A
// caller must therefore pass a new identity when the node's settings or the patch change, or the
// stored preview is returned.
std::optional<ModuleResponsePreview> cached_module_response_preview(
    ModulePreviewCache& cache, const synth::Program& program, const void* program_identity,
    const synth::NodeSpec& node, const synth::Patch& patch, std::uint32_t host_rate) {
  if (cache.program != program_identity || cache.host_rate != host_rate) {
    cache.previews.clear();
    cache.program = program_identity;
    cache.host_rate = host_rate;
  }
  auto found = cache.previews.find(node.id);
  // A missing preview is stored too, so a node without one is not worked out again on each call.
  // The builds counter rises only when a preview is really computed.
  if (found == cache.previews.end()) {
    ++cache.builds;
    found =
        cache.previews.emplace(node.id, module_response_preview(program, node, patch, host_rate))
            .first;
  }
  return found->second;
}

// Both ends are included on a grid of 64 steps per plot width, so 0 to 64 gives 65 points across
// the whole plot and a smaller range gives a piece of it. If i0 is above i1 the result is empty.
std::vector<ui::Vec2> lfo_shape_preview_points(int i0, int i1, float cycles, bool triangle,
                                               float depth, float offset) {
  std::vector<ui::Vec2> points;
  for (int i = i0; i <= i1; ++i) {
    const float x = static_cast<float>(i) / 64.0f;
    const float c = fraction_of(cycles * x);
    const float d =
        triangle ? 1.0f - 4.0f * std::fabs(c - 0.5f) : static_cast<float>(std::sin(kTwoPi * c));
    // Depth scales the wave before the offset shifts it: depth 1 with offset 0 stays between y =
    // 0.3 and 0.7. The result is not clamped, so large settings run past those limits.
    points.push_back({x, 0.5f - 0.2f * (d * depth + offset)});
  }
  return points;
}

}  // namespace veltrane::workbench
