// A writer's sink with a size limit: it refuses, whole, the first write that
// would cross the limit, so an oversized document never leaves a truncated
// result behind; the refusal is a message of the caller's choosing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>

#include "core/json/binding.hpp"
#include "core/json/writer.hpp"

namespace veltrane::json {

class BoundedSink final : public WriterSink {
 public:
  BoundedSink(std::size_t limit, std::string_view refusal) : limit_(limit), refusal_(refusal) {}

  // n written, or the refusal message; a refused write appends nothing.
  tl::expected<std::size_t, std::string_view> write(std::string_view bytes) {
    if (bytes.size() > (data_.size() <= limit_ ? limit_ - data_.size() : 0)) {
      refused_ = true;
      return tl::unexpected(refusal_);
    }
    data_.append(bytes);
    return bytes.size();
  }
  bool take(std::string_view piece) override { return write(piece).has_value(); }

  std::size_t length() const noexcept { return data_.size(); }
  std::size_t limit() const noexcept { return limit_; }
  std::string_view refusal() const noexcept { return refusal_; }
  // The finished bytes, or the refusal message when any write was refused.
  tl::expected<std::string, std::string_view> finish() && {
    if (refused_) return tl::unexpected(refusal_);
    return std::move(data_);
  }

 private:
  std::string data_;
  std::size_t limit_;
  std::string_view refusal_;
  bool refused_ = false;
};

// Writes one compact JSON document through `fill(Writer&)` into `sink`; the
// bytes, or the sink's refusal message, also when `fill` answers a failed
// status.
template <class Fill>
tl::expected<std::string, std::string_view> bounded_write_json(BoundedSink sink, Fill&& fill) {
  std::string buffer;
  Writer writer(buffer, WriterOptions{.compact = true}, &sink);
  bool filled = true;
  if constexpr (std::is_void_v<decltype(fill(writer))>) {
    fill(writer);
  } else {
    filled = fill(writer).has_value();
  }
  writer.flush();
  if (!filled) return tl::unexpected(sink.refusal());
  return std::move(sink).finish();
}

// The compact document of `value` through `Form` (its type's own form
// when void) into `sink`: the bytes, or the sink's refusal message.
template <class Form = void, class T>
tl::expected<std::string, std::string_view> bounded_write_document(BoundedSink sink,
                                                                   const T& value) {
  using Via = std::conditional_t<std::is_void_v<Form>, Codec<T>, Form>;
  return bounded_write_json(std::move(sink),
                            [&](Writer& writer) { return detail::write_with<Via>(writer, value); });
}

// The one document of 1 to `limit` bytes in `text` through `Form` (its
// type's own form when void); none for any other text.
template <class T, class Form = void>
std::optional<T> bounded_read_document(std::string_view text, std::size_t limit) {
  if (text.empty() || text.size() > limit) return std::nullopt;
  using Via = std::conditional_t<std::is_void_v<Form>, Codec<T>, Form>;
  Reader reader(text);
  auto value = Via::read(reader);
  if (!value || !reader.finish()) return std::nullopt;
  return std::move(*value);
}

}  // namespace veltrane::json
