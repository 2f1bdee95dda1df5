#include "platform/cpu/cpu_features.hpp"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace veltrane::cpu {
namespace {

#if defined(__x86_64__) || defined(__i386__)
unsigned long long read_xcr0() noexcept {
  unsigned eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}

VectorLevel probe() noexcept {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return VectorLevel::Scalar;
  // SSE4.1 uses only the XMM state every x86-64 system saves.
  if ((ecx & (1u << 19)) == 0) return VectorLevel::Scalar;
  const bool osxsave = ecx & (1u << 27);
  const bool avx = ecx & (1u << 28);
  if (!osxsave || !avx) return VectorLevel::Sse41;
  const unsigned long long xcr0 = read_xcr0();
  // XMM and YMM state enabled by the operating system.
  if ((xcr0 & 0x6) != 0x6) return VectorLevel::Sse41;
  VectorLevel level = VectorLevel::Avx;
  if (__get_cpuid_max(0, nullptr) < 7) return level;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool avx2 = ebx & (1u << 5);
  const bool avx512f = ebx & (1u << 16);
  if (!avx2) return level;
  level = VectorLevel::Avx2;
  // Opmask, upper ZMM0-15 and ZMM16-31 state enabled.
  if (avx512f && (xcr0 & 0xe0) == 0xe0) level = VectorLevel::Avx512f;
  return level;
}
#else
VectorLevel probe() noexcept { return VectorLevel::Scalar; }
#endif

// The limit applied by ScopedVectorLevelLimit; kAvx512f means "no limit".
std::atomic<int> g_limit{static_cast<int>(VectorLevel::Avx512f)};

}  // namespace

bool sse41_supported() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  static const bool supported = [] {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 19)) != 0;
  }();
  return supported;
#else
  return false;
#endif
}

const char* vector_level_name(VectorLevel level) noexcept {
  switch (level) {
    case VectorLevel::Scalar:
      return "scalar";
    case VectorLevel::Sse41:
      return "sse4.1";
    case VectorLevel::Avx:
      return "avx";
    case VectorLevel::Avx2:
      return "avx2";
    case VectorLevel::Avx512f:
      return "avx512f";
  }
  return "scalar";
}

VectorLevel detected_vector_level() noexcept {
  static const VectorLevel level = probe();
  return level;
}

namespace detail {

std::atomic<int> g_active_level{-1};

// The first read probes the processor. A limit set meanwhile has stored its
// own level already; the exchange then leaves that level in place.
VectorLevel resolve_active_vector_level() noexcept {
  const int detected = static_cast<int>(detected_vector_level());
  const int limit = g_limit.load(std::memory_order_relaxed);
  int expected = -1;
  g_active_level.compare_exchange_strong(expected, detected < limit ? detected : limit,
                                         std::memory_order_relaxed);
  return static_cast<VectorLevel>(g_active_level.load(std::memory_order_relaxed));
}

}  // namespace detail

namespace {

void publish_vector_limit(int limit) noexcept {
  const int detected = static_cast<int>(detected_vector_level());
  g_limit.store(limit, std::memory_order_relaxed);
  detail::g_active_level.store(detected < limit ? detected : limit, std::memory_order_relaxed);
}

}  // namespace

ScopedVectorLevelLimit::ScopedVectorLevelLimit(VectorLevel max) noexcept
    : previous_(g_limit.load(std::memory_order_relaxed)) {
  int wanted = static_cast<int>(max);
  publish_vector_limit(wanted < previous_ ? wanted : previous_);
}

ScopedVectorLevelLimit::~ScopedVectorLevelLimit() { publish_vector_limit(previous_); }

}  // namespace veltrane::cpu
