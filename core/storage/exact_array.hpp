// Exact-count copies: arrays whose length a storage plan fixed in advance,
// built in one allocation of exactly that length (none when empty) and filled
// element by element from a source that must supply exactly that many. They
// never grow, which is what keeps storage plans and real allocations equal.
//
// Threads: `fill_exact` allocates and destroying an `ExactArray` frees, so
// both run off the audio thread. Reading and writing the elements of a built
// array allocate nothing and may run on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::storage {

// Fixed messages of the planned-sequence uses: a plan whose sequence ends too
// early, or yields an item not in its ready form, stops with its use's text.
inline constexpr std::string_view kPlannedDocumentNode = "planned document node";
inline constexpr std::string_view kPlannedDocumentMacro = "planned document macro";
inline constexpr std::string_view kPlannedDocumentWavetable = "planned document wavetable";
inline constexpr std::string_view kPlannedDocumentSpectrum = "planned document spectrum";
inline constexpr std::string_view kPlannedDocumentFrame = "planned document frame";
inline constexpr std::string_view kPlannedDocumentSample = "planned document sample";
inline constexpr std::string_view kPlannedExecutableNode = "planned executable node";
inline constexpr std::string_view kPlannedExecutableInput = "planned executable input";
inline constexpr std::string_view kPlannedExecutableMacro = "planned executable macro";
inline constexpr std::string_view kPlannedModulationExpression = "planned modulation expression";
inline constexpr std::string_view kPlannedTransportNode = "planned transport node";
inline constexpr std::string_view kPlannedTransportInput = "planned transport input";
inline constexpr std::string_view kCompiledMatrixRow = "compiled matrix row";
inline constexpr std::string_view kPlannedMappingNode = "planned mapping node";
// A text copy that is not valid UTF-8 (its source always is).
inline constexpr std::string_view kTextCopyUtf8Text = "copying a borrowed str preserves UTF-8";

// The largest array, in bytes, that the address space allows.
inline constexpr std::uint64_t kMaximumArrayBytes =
    static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

namespace detail {

[[noreturn]] void array_capacity_overflow();
[[noreturn]] void index_out_of_range(std::size_t position, std::size_t length);
bool is_valid_utf8(std::string_view text) noexcept;

template <class Element>
Element* allocate_elements(std::size_t count) {
  const std::size_t bytes = count * sizeof(Element);
  if constexpr (alignof(Element) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return static_cast<Element*>(::operator new (bytes, std::align_val_t{alignof(Element)}));
  } else {
    return static_cast<Element*>(::operator new(bytes));
  }
}

template <class Element>
void free_elements(Element* data, std::size_t constructed) noexcept {
  for (std::size_t i = constructed; i > 0; --i) std::destroy_at(data + (i - 1));
  if constexpr (alignof(Element) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete (static_cast<void*>(data), std::align_val_t{alignof(Element)});
  } else {
    ::operator delete(static_cast<void*>(data));
  }
}

}  // namespace detail

// A fixed-length array from `fill_exact`: length equals capacity, no growth.
// Move-only: a further copy is another planned `fill_exact`.
template <class Element>
class ExactArray {
 public:
  ExactArray() noexcept = default;
  ExactArray(ExactArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ExactArray& operator=(ExactArray&& other) noexcept {
    if (this != &other) {
      ExactArray previous(std::move(*this));
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ExactArray(const ExactArray&) = delete;
  ExactArray& operator=(const ExactArray&) = delete;
  ~ExactArray() {
    if (data_ != nullptr) detail::free_elements(data_, size_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Element* data() noexcept { return data_; }
  const Element* data() const noexcept { return data_; }
  Element* begin() noexcept { return data_; }
  Element* end() noexcept { return data_ + size_; }
  const Element* begin() const noexcept { return data_; }
  const Element* end() const noexcept { return data_ + size_; }
  Element& operator[](std::size_t index) noexcept { return data_[index]; }
  const Element& operator[](std::size_t index) const noexcept { return data_[index]; }
  std::span<Element> span() noexcept { return {data_, size_}; }
  std::span<const Element> span() const noexcept { return {data_, size_}; }

  // What this array costs by the accounting rule, and what it did allocate.
  StorageSize storage_size() const noexcept {
    return size_ == 0 ? StorageSize{} : StorageSize{size_ * sizeof(Element), 1};
  }

 private:
  template <class E, class Source, class Step>
  friend ExactArray<E> fill_exact(std::size_t count, Source&& source, Step&& step);

  ExactArray(Element* data, std::size_t size) noexcept : data_(data), size_(size) {}

  Element* data_ = nullptr;
  std::size_t size_ = 0;
};

// Source: element `i` is position `stride * i` of a list; a position past the
// list's end stops with an index-out-of-range internal error. With the
// `take_shared_reference` step (shared_backing.hpp) this is the shared-list
// source.
template <class Value>
class IndexedSource {
 public:
  explicit IndexedSource(std::span<const Value> list, std::size_t stride = 1) noexcept
      : list_(list), stride_(stride) {}

  const Value& take(std::size_t index) const {
    if (stride_ != 0 && index > std::numeric_limits<std::size_t>::max() / stride_) {
      detail::index_out_of_range(std::numeric_limits<std::size_t>::max(), list_.size());
    }
    const std::size_t position = stride_ * index;
    if (position >= list_.size()) detail::index_out_of_range(position, list_.size());
    return list_[position];
  }

 private:
  std::span<const Value> list_;
  std::size_t stride_;
};

template <std::ranges::contiguous_range Range>
auto indexed(const Range& list, std::size_t stride = 1) noexcept {
  using Value = std::remove_cv_t<std::ranges::range_value_t<Range>>;
  return IndexedSource<Value>(
      std::span<const Value>(std::ranges::data(list), std::ranges::size(list)), stride);
}

// Source: the items of a planned sequence in order. `ready(item)` gives a
// pointer to the item's ready form, or null when planning left it in another
// form; running out of items or meeting an unready one stops with `message`.
template <class Iterator, class Sentinel, class Ready>
class PlannedSource {
 public:
  PlannedSource(Iterator next, Sentinel last, Ready ready, std::string_view message)
      : next_(std::move(next)),
        last_(std::move(last)),
        ready_(std::move(ready)),
        message_(message) {}

  decltype(auto) take(std::size_t) {
    if (next_ == last_) base::internal_error(message_);
    auto* item = ready_(*next_);
    if (item == nullptr) base::internal_error(message_);
    ++next_;
    return *item;
  }

 private:
  Iterator next_;
  Sentinel last_;
  Ready ready_;
  std::string_view message_;
};

template <std::ranges::input_range Range, class Ready>
auto planned(Range& items, std::string_view message, Ready ready) {
  return PlannedSource<std::ranges::iterator_t<Range>, std::ranges::sentinel_t<Range>, Ready>(
      std::ranges::begin(items), std::ranges::end(items), std::move(ready), message);
}

// Source of nothing: the step receives only the position `i`.
struct NoSource {
  std::size_t take(std::size_t index) const noexcept { return index; }
};
inline constexpr NoSource no_source() noexcept { return {}; }

// Steps.
struct CopyElement {
  template <class Value>
  const Value& operator()(const Value& value) const noexcept {
    return value;
  }
};
inline constexpr CopyElement copy_element{};

struct WidenToBinary64 {
  double operator()(float value) const noexcept { return static_cast<double>(value); }
};
inline constexpr WidenToBinary64 widen_to_binary64{};

// Rounds to nearest (the default rounding mode).
struct NarrowToBinary32 {
  float operator()(double value) const noexcept { return static_cast<float>(value); }
};
inline constexpr NarrowToBinary32 narrow_to_binary32{};

// With `NoSource`: word `i` of a mask of `bit_count` bits has its low
// min(bit_count - 64 i, 64) bits set, and is 0 once no bits remain.
struct BitMaskWord {
  std::uint64_t bit_count = 0;
  std::uint64_t operator()(std::size_t index) const noexcept {
    const std::uint64_t first_bit = static_cast<std::uint64_t>(index) * 64;
    if (index > bit_count / 64 || first_bit >= bit_count) return 0;
    const std::uint64_t remaining = bit_count - first_bit;
    return remaining >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << remaining) - 1;
  }
};

// Allocates exactly `count` elements in one allocation (none when `count` is
// 0) and stores `step(source.take(i))` at position `i` for i = 0 .. count-1,
// in order. Every failure is an internal error (a size beyond the address
// space, a source that runs short, a failing step); the elements already
// stored and the allocation are released as it unwinds.
template <class Element, class Source, class Step>
ExactArray<Element> fill_exact(std::size_t count, Source&& source, Step&& step) {
  if (static_cast<std::uint64_t>(count) > kMaximumArrayBytes / sizeof(Element)) {
    detail::array_capacity_overflow();
  }
  if (count == 0) return ExactArray<Element>();
  struct Partial {
    Element* data;
    std::size_t constructed = 0;
    ~Partial() {
      if (data != nullptr) detail::free_elements(data, constructed);
    }
  } partial{detail::allocate_elements<Element>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(partial.data + i)) Element(step(source.take(i)));
    ++partial.constructed;
  }
  return ExactArray<Element>(std::exchange(partial.data, nullptr), count);
}

// Zero-filled (value-initialised) storage.
template <class Element>
ExactArray<Element> fill_default(std::size_t count) {
  return fill_exact<Element>(count, no_source(), [](std::size_t) { return Element{}; });
}

// A text copied byte by byte, then checked to be UTF-8 ("copying a borrowed
// str preserves UTF-8" otherwise; the source's readers guarantee it is).
ExactArray<char> copy_text_exact(std::string_view text);
inline std::string_view text_view(const ExactArray<char>& text) noexcept {
  return {text.data(), text.size()};
}

}  // namespace veltrane::storage
