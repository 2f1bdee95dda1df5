// A validated source over one trajectory's derivative bundle, with empty
// product tables, for the channel reader tests.
#pragma once

#include <array>
#include <memory>

#include "core/synth/phase/derivative_bundle.hpp"
#include "core/synth/phase/phase_records.hpp"

namespace veltrane::synth::test_support {

// Owns everything the source points to, so the fixture must outlive any use of source.
struct SourceFixture {
  DerivativeBundle bundle;
  std::array<DerivativeProductTable, kControlChannels> tables{};
  WholeIntervalProjectionSlot projection;
  ValidatedMixtureSource source;

  explicit SourceFixture(const DerivativeBundle& from) : bundle(from) {
    // The pointers go to the fixture's own copy of the bundle, not to the caller's.
    for (std::size_t c = 0; c < kControlChannels; ++c) {
      source.channels[c] = {&bundle.channels[c], &tables[c], bundle.channels[c].order};
    }
    source.bases = bundle.bases;
    source.projection = &projection;
  }
  // A copy's source would still point into the original fixture.
  SourceFixture(const SourceFixture&) = delete;
  SourceFixture& operator=(const SourceFixture&) = delete;

  // Clears the tables in place, so the source's pointers to them stay valid.
  void reset_tables() { tables = {}; }
};

// Coefficients run from the constant term upwards and must fit the array; the order is derived
// from them.
inline ChannelPolynomial polynomial_of(std::initializer_list<interval::Enclosure> coefficients) {
  ChannelPolynomial p;
  std::size_t n = 0;
  for (const interval::Enclosure& c : coefficients) p.coefficients[n++] = c;
  p.order = channel_order(p.coefficients);
  return p;
}

}  // namespace veltrane::synth::test_support
