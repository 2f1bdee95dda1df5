#include "platform/thread/named_thread.hpp"

#include <pthread.h>

namespace veltrane::thread {

std::string truncated_thread_name(std::string_view name) {
  if (name.size() <= kMaxThreadNameBytes) return std::string(name);
  std::size_t end = kMaxThreadNameBytes;
  // Back up over UTF-8 continuation bytes so no character is split.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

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
