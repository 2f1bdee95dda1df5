/*
 * Reads the calling thread's floating-point control state and, for a scope, replaces it. On x86
 * two units hold that state, the SSE control register and the x87 control word, so reading
 * combines both; elsewhere only the rounding mode is read, through <cfenv>. The scoped setter
 * saves the raw state first, sets rounding through fesetround, then edits the remaining SSE bits.
 * Its destructor puts the saved controls back and has to run on the same thread, since the state
 * is per thread.
 */
#include "platform/cpu/float_control.hpp"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define VT_X86 1
#else
#define VT_X86 0
#endif

namespace veltrane::cpu {
namespace {

#if VT_X86
// MXCSR fields.
constexpr std::uint32_t kSseMasks = 0x1f80;  // invalid .. precision
constexpr std::uint32_t kSseDivideByZeroMask = 0x0200;
constexpr std::uint32_t kSseRoundingShift = 13;
constexpr std::uint32_t kSseRounding = 0x6000;
constexpr std::uint32_t kSseFlushToZero = 0x8000;
constexpr std::uint32_t kSseDenormalsAreZero = 0x0040;
// x87 control word fields.
constexpr std::uint16_t kX87Masks = 0x003f;
constexpr std::uint16_t kX87RoundingShift = 10;
constexpr std::uint16_t kX87Rounding = 0x0c00;

std::uint16_t read_x87_control() noexcept {
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void write_x87_control(std::uint16_t word) noexcept { __asm__ volatile("fldcw %0" : : "m"(word)); }
#else
FloatRounding rounding_of(int mode) noexcept {
  switch (mode) {
    case FE_DOWNWARD:
      return FloatRounding::kDown;
    case FE_UPWARD:
      return FloatRounding::kUp;
    case FE_TOWARDZERO:
      return FloatRounding::kTowardZero;
    default:
      return FloatRounding::kNearest;
  }
}
#endif

int fenv_rounding(FloatRounding rounding) noexcept {
  switch (rounding) {
    case FloatRounding::kDown:
      return FE_DOWNWARD;
    case FloatRounding::kUp:
      return FE_UPWARD;
    case FloatRounding::kTowardZero:
      return FE_TOWARDZERO;
    case FloatRounding::kNearest:
      break;
  }
  return FE_TONEAREST;
}

}  // namespace

FloatControlState read_float_control_state() noexcept {
  FloatControlState state;
#if VT_X86
  const std::uint32_t sse = _mm_getcsr();
  const std::uint16_t x87 = read_x87_control();
  // The two units encode the four modes in the same order.
  const auto sse_rounding = static_cast<FloatRounding>((sse & kSseRounding) >> kSseRoundingShift);
  const auto x87_rounding = static_cast<FloatRounding>((x87 & kX87Rounding) >> kX87RoundingShift);
  // A non-default SSE mode wins; otherwise the x87 mode shows. SSE bits 0x4000 shifted by 13 give
  // 2, kUp, whatever x87 holds; with SSE bits 0 and x87 bits 0x0c00, the shift by 10 gives 3,
  // kTowardZero.
  state.rounding = sse_rounding != FloatRounding::kNearest ? sse_rounding : x87_rounding;
  state.exceptions_masked = (sse & kSseMasks) == kSseMasks && (x87 & kX87Masks) == kX87Masks;
  state.flush_to_zero = (sse & kSseFlushToZero) != 0;
  state.denormals_are_zero = (sse & kSseDenormalsAreZero) != 0;
#else
  state.rounding = rounding_of(std::fegetround());
#endif
  return state;
}

ScopedFloatControl::ScopedFloatControl(const FloatControlState& state) noexcept
    : saved_rounding_(std::fegetround()) {
#if VT_X86
  saved_sse_ = _mm_getcsr();
  saved_x87_ = read_x87_control();
#endif
  std::fesetround(fenv_rounding(state.rounding));
#if VT_X86
  // Read again after fesetround, so that the new rounding bits survive the write below. From
  // 0x1f80, asking for both kinds of flushing gives 0x9fc0; unmasking division by zero alone gives
  // 0x1d80.
  std::uint32_t sse = _mm_getcsr() | kSseMasks;
  if (!state.exceptions_masked) sse &= ~kSseDivideByZeroMask;
  sse = state.flush_to_zero ? sse | kSseFlushToZero : sse & ~kSseFlushToZero;
  sse = state.denormals_are_zero ? sse | kSseDenormalsAreZero : sse & ~kSseDenormalsAreZero;
  _mm_setcsr(sse);
#endif
}

ScopedFloatControl::~ScopedFloatControl() {
#if VT_X86
  // The saved words carry the rounding bits too, so this branch needs no fesetround.
  write_x87_control(saved_x87_);
  // Keep the status flags raised meanwhile; restore only the controls.
  _mm_setcsr((saved_sse_ & ~0x3fu) | (_mm_getcsr() & 0x3fu));
#else
  std::fesetround(saved_rounding_);
#endif
}

}  // namespace veltrane::cpu
