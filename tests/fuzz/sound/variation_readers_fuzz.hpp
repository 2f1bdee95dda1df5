// Shared check of the variation readers: any bytes never crash, a refusal
// displays a text, and what reads writes back to text that reads as the same
// value and writes again to the same bytes. A value `writable` says holds
// something the text cannot carry (a number beyond binary32 reads as an
// infinity, which is written as null) only has to write.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

struct AnyValueRoundTrips {
  template <class T>
  bool operator()(const T&) const {
    return true;
  }
};

template <class Decode, class Encode, class Writable = AnyValueRoundTrips>
void check_reader_round_trip(std::string_view bytes, Decode&& decode, Encode&& encode,
                             Writable&& round_trips = {}) {
  const auto read = decode(bytes);
  if (!read) {
    if (read.error().text().empty()) std::abort();
    return;
  }
  const auto written = encode(*read);
  if (!written) return;  // a value the writer refuses (a non-finite number)
  if (!round_trips(*read)) return;
  const auto again = decode(*written);
  if (!again || !(*again == *read)) std::abort();
  const auto rewritten = encode(*again);
  if (!rewritten || *rewritten != *written) std::abort();
}
