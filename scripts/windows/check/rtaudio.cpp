/*
 * Requires WASAPI to be the only audio interface compiled in; the device count is printed but may
 * be zero.
 */
#include <RtAudio.h>

#include <vector>

#include "check.hpp"

int main() {
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  CHECK(apis.size() == 1 && apis[0] == RtAudio::WINDOWS_WASAPI);
  RtAudio audio(RtAudio::WINDOWS_WASAPI);
  std::printf("RtAudio %s: WASAPI, %u devices\n", RtAudio::getVersion().c_str(),
              audio.getDeviceCount());
}
