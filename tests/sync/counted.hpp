// A value whose destructor counts itself and notes the thread it ran on, so a
// test can prove that nothing was freed on the thread acting as the audio side.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace veltrane::test {

struct DropLog {
  std::atomic<int> drops{0};
  std::atomic<int> drops_on_audio{0};
  std::atomic<std::thread::id> audio_thread{};
};

struct alignas(8) Counted {
  Counted(DropLog& log, int id) : log(&log), id(id) {}
  ~Counted() {
    log->drops.fetch_add(1);
    if (std::this_thread::get_id() == log->audio_thread.load()) log->drops_on_audio.fetch_add(1);
  }
  DropLog* log;
  int id;
};

}  // namespace veltrane::test
