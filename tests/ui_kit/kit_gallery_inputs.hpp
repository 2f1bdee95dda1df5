// The gallery's page of kit input controls: selects (one open with its
// search row), search fields, segmented controls, text fields in every
// validation state and secret mode, and a split pane, each enabled (left)
// and disabled (right), in the installed theme.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit::gallery {

// The values the page's controls edit.
struct InputsPageState {
  std::optional<std::size_t> waveform = 1;
  std::size_t filter = 2;
  std::string select_query;
  std::string search = "reverb";
  std::string empty_search;
  std::size_t segment = 1;
  std::string name = "Warm pad";
  std::string password = "correct horse";
  std::string port = "80";
  std::string email = "someone@";
  float split = 180.0f;
  bool opened = false;
};

void show_inputs_page(ui::Context& context, InputsPageState& state);

}  // namespace veltrane::kit::gallery
