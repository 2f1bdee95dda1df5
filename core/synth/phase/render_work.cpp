/*
 * Sums work counters with saturation. A report is first spread into a fresh one-render record and
 * then merged like any other, so both paths share one overflow rule.
 */
#include "core/synth/phase/render_work.hpp"

#include <limits>
#include <tuple>
#include <type_traits>

#include "core/base/record_fields.hpp"

namespace veltrane::synth {

void merge_render_statistics(RenderWork& into, const RenderWork& from) noexcept {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  bool saturated = false;
  for (std::size_t i = 0; i < kRenderWorkCounters; ++i) {
    // Comparing against the room left cannot wrap: at kMax - 2, adding 2 still fits exactly, while
    // adding 3 pins the counter at kMax.
    if (from.values[i] > kMax - into.values[i]) {
      into.values[i] = kMax;
      saturated = true;
    } else {
      into.values[i] += from.values[i];
    }
  }
  into.overflowed = into.overflowed || from.overflowed || saturated;
}

static_assert(std::tuple_size_v<
                  std::remove_const_t<decltype(base::RecordFields<PhaseMixtureWork>::kFields)>> ==
                  kRenderWorkCounters - 1,
              "a render report fills counters 1 to 32");

void add_render_report(RenderWork& into, const PhaseMixtureWork& report) noexcept {
  RenderWork one;
  one.values[0] = 1;
  std::size_t counter = 1;
  base::for_each_field<PhaseMixtureWork>([&](const auto& field) {
    // The declared field order alone decides which counter a field lands in, so reordering the
    // fields renumbers the counters.
    one.values[counter++] = static_cast<std::uint64_t>(report.*field.member);
  });
  merge_render_statistics(into, one);
}

}  // namespace veltrane::synth
