/*
 * Requires WinMM to be the only MIDI interface compiled in; having no inputs is fine.
 */
#include <RtMidi.h>

#include <vector>

#include "check.hpp"

int main() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  CHECK(apis.size() == 1 && apis[0] == RtMidi::WINDOWS_MM);
  RtMidiIn input(RtMidi::WINDOWS_MM);
  std::printf("RtMidi %s: WinMM, %u inputs\n", RtMidi::getVersion().c_str(), input.getPortCount());
}
