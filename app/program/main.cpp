// The program `veltrane`: the synthesizer's editor window, or the
// command-line acceptance mode.
#include <string>
#include <vector>

#include "app/program/entry/program_main.hpp"
#include "core/base/internal_error.hpp"
#include "platform/process/standard_streams.hpp"

int main(int argc, char** argv) {
  // The acceptance mode's records go to standard output byte for byte.
  veltrane::process::use_binary_standard_streams();
  try {
    return veltrane::app::program_main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    veltrane::base::abort_with(error);
  }
}
