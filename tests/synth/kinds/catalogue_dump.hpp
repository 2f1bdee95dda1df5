// A text dump of the port and parameter catalogues of every node kind, for
// every value of the kind's primary byte, and the checked-in copy it is
// compared against.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::synth {

// The dump as the catalogues give it now.
std::string make_catalogue_dump();

// The checked-in dump.
std::filesystem::path catalogue_dump_fixture();
std::string read_catalogue_dump_fixture();

// The kind names the dump lists, in kind-number order.
struct DumpedKindNames {
  std::string tag;
  std::string variant;
};
std::vector<DumpedKindNames> dumped_kind_names(std::string_view dump);

}  // namespace veltrane::synth
