// The colour kernels written once over a lane type, included by the file of
// each instruction set and compiled with its flags. A lane type holds
// kPixels pixels as 16-bit channels and does, lane by lane, exactly the
// integer and float arithmetic of the scalar formulas in color.hpp, so every
// path gives the scalar bytes. The tail of a row is finished pixel by pixel
// with the scalar formula.
//
// A lane type provides:
//   Wide                     kPixels pixels, one channel in each 16-bit lane
//   kPixels
//   load(p), store(p, v)     widen kPixels pixels; narrow them back saturating
//   splat(pixel)             one pixel's channels in every pixel of a Wide
//   mul, add, sub            16-bit lane arithmetic (no lane overflows here)
//   shift8(v)                each lane shifted right by 8
//   broadcast_alpha(v)       each pixel's alpha in its four lanes
//   constant(c)              every lane c
//   kAddPixels               pixels a byte-wise saturating add takes a step
//   add_bytes(p, solid)      those pixels plus solid, byte by byte, saturating
//   kStorePixels, store_solid(p, solid)   (paths with a solid store of their
//                            own) that many pixels set to solid
//   gradient(state)          the colours of the next kPixels pixels as
//                            to_byte gives them, advancing the state's colour
//                            by one step per pixel
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"

namespace veltrane::raster::lanes {

// div255 lane by lane; t <= 65025, so every sum fits 16 bits.
template <class L>
inline typename L::Wide div255(typename L::Wide t) {
  const typename L::Wide rounded = L::add(t, L::constant(128));
  return L::shift8(L::add(rounded, L::shift8(rounded)));
}

// over() lane by lane: min(255, s + div255(d * (255 - alpha of s))); the
// saturation happens when the lanes are narrowed.
template <class L>
inline typename L::Wide over(typename L::Wide s, typename L::Wide d) {
  const typename L::Wide inverse = L::sub(L::constant(255), L::broadcast_alpha(s));
  return L::add(s, div255<L>(L::mul(d, inverse)));
}

template <class L>
inline typename L::Wide modulate(typename L::Wide x, typename L::Wide k) {
  return div255<L>(L::mul(x, k));
}

template <class L>
void blend_row_over(std::span<const std::uint32_t> source, std::span<std::uint32_t> destination) {
  base::ensure(source.size() == destination.size(), "blend_row_over: rows of equal length");
  const std::size_t count = source.size();
  std::size_t i = 0;
  for (; i + L::kPixels <= count; i += L::kPixels) {
    // A step of transparent source pixels leaves the destination as it is
    // and one of opaque pixels replaces it: most of a layer is one or the
    // other, and neither needs the arithmetic.
    std::uint32_t any = 0;
    std::uint32_t all = ~0u;
    for (std::size_t k = 0; k < L::kPixels; ++k) {
      any |= source[i + k];
      all &= source[i + k];
    }
    if (any == 0) continue;
    if ((all >> 24) == 255u) {
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(i), L::kPixels,
                  destination.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    L::store(&destination[i], over<L>(L::load(&source[i]), L::load(&destination[i])));
  }
  for (; i < count; ++i) destination[i] = raster::over(source[i], destination[i]);
}

template <class L>
void blend_row_tinted_over(std::span<const std::uint32_t> source,
                           std::span<std::uint32_t> destination, std::uint32_t k) {
  base::ensure(source.size() == destination.size(), "blend_row_tinted_over: rows of equal length");
  const std::size_t count = source.size();
  const typename L::Wide tint = L::splat(k);
  std::size_t i = 0;
  for (; i + L::kPixels <= count; i += L::kPixels) {
    const typename L::Wide s = modulate<L>(L::load(&source[i]), tint);
    L::store(&destination[i], over<L>(s, L::load(&destination[i])));
  }
  for (; i < count; ++i) {
    destination[i] = raster::over(raster::modulate(source[i], k), destination[i]);
  }
}

template <class L>
void blend_span_gradient_over(std::uint32_t k, GradientState& state,
                              std::span<std::uint32_t> destination) {
  const std::size_t count = destination.size();
  const typename L::Wide tint = L::splat(k);
  std::size_t i = 0;
  for (; i + L::kPixels <= count; i += L::kPixels) {
    const typename L::Wide s = modulate<L>(L::gradient(state), tint);
    L::store(&destination[i], over<L>(s, L::load(&destination[i])));
  }
  for (; i < count; ++i) {
    destination[i] = raster::over(raster::modulate(pack_bytes(state.current), k), destination[i]);
    for (int c = 0; c < 4; ++c) state.current.c[c] += state.step.c[c];
  }
}

template <class L>
void blend_solid_row(std::span<std::uint32_t> row, std::uint32_t solid) {
  const std::uint32_t a = solid >> 24;
  const std::size_t count = row.size();
  std::size_t i = 0;
  if (a == 255) {
    for (; i < count; ++i) row[i] = solid;
    return;
  }
  if (a == 0) {
    // over() of a source without alpha keeps the destination and adds.
    for (; i + L::kAddPixels <= count; i += L::kAddPixels) L::add_bytes(&row[i], solid);
  } else {
    const typename L::Wide s = L::splat(solid);
    const typename L::Wide inverse = L::constant(static_cast<int>(255 - a));
    for (; i + L::kPixels <= count; i += L::kPixels) {
      L::store(&row[i], L::add(s, div255<L>(L::mul(L::load(&row[i]), inverse))));
    }
  }
  for (; i < count; ++i) row[i] = raster::over(solid, row[i]);
}

// A run of one colour stored L::kStorePixels pixels at a time.
template <class L>
void store_solid_run(std::span<std::uint32_t> row, std::uint32_t solid) {
  const std::size_t count = row.size();
  std::size_t i = 0;
  for (; i + L::kStorePixels <= count; i += L::kStorePixels) L::store_solid(&row[i], solid);
  for (; i < count; ++i) row[i] = solid;
}

}  // namespace veltrane::raster::lanes
