#include <pthread.h>

#include "platform/thread/named_thread.hpp"

namespace veltrane::thread {

bool set_current_thread_name(std::string_view name) noexcept {
  try {
    std::string kept = truncated_thread_name(name);
    return pthread_setname_np(pthread_self(), kept.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

std::string current_thread_name() {
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace veltrane::thread
