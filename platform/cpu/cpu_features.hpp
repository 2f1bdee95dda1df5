// Which vector instruction sets this process may use. A level counts only
// when the CPU has it and the operating system saves its register state.
// Tests can lower the level to run every variant the machine supports.
#pragma once

#include <atomic>

namespace veltrane::cpu {

// Ordered: each level includes the ones below it. kScalar is the x86-64
// baseline (SSE2); every processor with AVX also has SSE4.1.
enum class VectorLevel : int { Scalar = 0, Sse41 = 1, Avx = 2, Avx2 = 3, Avx512f = 4 };

const char* vector_level_name(VectorLevel level) noexcept;

// What the CPU and the operating system support; computed once.
VectorLevel detected_vector_level() noexcept;

namespace detail {
// The active level once known, -1 before the first probe. Kernels read it
// every sample, so the common path is one relaxed load, inline.
extern std::atomic<int> g_active_level;
VectorLevel resolve_active_vector_level() noexcept;
}  // namespace detail

// The detected level lowered by the innermost active ScopedVectorLevelLimit.
// Kernels choose their variant from this. Safe on the audio thread.
inline VectorLevel active_vector_level() noexcept {
  const int level = detail::g_active_level.load(std::memory_order_relaxed);
  if (level >= 0) [[likely]]
    return static_cast<VectorLevel>(level);
  return detail::resolve_active_vector_level();
}

// Lowers the active level for its lifetime (process-wide; for tests and
// benchmarks that compare variants, not for concurrent use).
class ScopedVectorLevelLimit {
 public:
  explicit ScopedVectorLevelLimit(VectorLevel max) noexcept;
  ~ScopedVectorLevelLimit();
  ScopedVectorLevelLimit(const ScopedVectorLevelLimit&) = delete;
  ScopedVectorLevelLimit& operator=(const ScopedVectorLevelLimit&) = delete;

 private:
  int previous_;
};

// SSE4.1, which needs no state of its own from the operating system; computed once.
bool sse41_supported() noexcept;

// Number of logical processors available to this process (at least 1).
unsigned logical_processor_count() noexcept;

}  // namespace veltrane::cpu
