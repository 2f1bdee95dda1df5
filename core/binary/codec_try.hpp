// Early return on the first codec failure, so that record codecs read as the
// field lists they encode.
#pragma once

#include <tl/expected.hpp>

#define VT_CODEC_CONCAT_INNER(a, b) a##b
#define VT_CODEC_CONCAT(a, b) VT_CODEC_CONCAT_INNER(a, b)

// Evaluates a status-returning expression and returns its error, if any.
#define VT_CODEC_TRY(expr)                                 \
  do {                                                     \
    if (auto vt_codec_status = (expr); !vt_codec_status)   \
      return tl::make_unexpected(vt_codec_status.error()); \
  } while (false)

// Declares `decl` from the value of a result-returning expression, or returns
// its error.
#define VT_CODEC_TAKE(decl, expr) \
  VT_CODEC_TAKE_IMPL(decl, expr, VT_CODEC_CONCAT(vt_codec_, __LINE__))
#define VT_CODEC_TAKE_IMPL(decl, expr, tmp)          \
  auto tmp = (expr);                                 \
  if (!tmp) return tl::make_unexpected(tmp.error()); \
  decl = std::move(*tmp)
