// How the workbench writes numbers: the shortest decimal digits that read
// back to the same value in its own precision, in exponent form for very
// small and very large magnitudes, and a bit-exact form that shows the
// IEEE-754 bits beside the value.
#pragma once

#include <string>
#include <string_view>

#include "core/synth/kinds/parameter_value.hpp"

namespace veltrane::workbench {

// Plain below 1000000 and from 0.0001 up (and for zero and NaN), else
// exponent form; in the binary32 domain the value is first made an f32.
std::string format_value_adaptive_precision(double value, bool binary64);
// Plain decimal text, never an exponent ("0.25", "440", "-0", "NaN", "inf").
std::string format_plain_f32(float value);
std::string format_plain_f64(double value);
// The shorter of the plain and the exponent text; a tie keeps the plain one.
std::string format_shortest_f32(float value);
std::string format_shortest_f64(double value);

// "{label} binary32: {text}\nIEEE-754 bits: 0x{8 hex digits}" (16 digits
// for binary64).
std::string format_labelled_bit_exact_value(std::string_view label,
                                            const synth::ParameterValue& value);
// The base as "Base", a line break, the target as "Target".
std::string format_base_and_target_values(const synth::ParameterValue& base,
                                          const synth::ParameterValue& target);
// The three lines the live signals window shows for one sample.
std::string format_signal_sample_details(double value, bool binary64, bool effective_parameter);

}  // namespace veltrane::workbench
