/*
 * Keeps a JSON value as a tag word and a union, and manages the heap blocks behind long strings,
 * arrays and objects. The tag, meta_, holds type and count, and it alone decides how data_ is read
 * and what release() frees. The factories that allocate therefore call set() last, and a move
 * gives up its source's block by zeroing the source's meta_, which turns it into Null. Copies
 * duplicate the whole tree. The accessors return views into the value's own storage, so they last
 * only until it is changed, moved from or destroyed.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/json/number_text.hpp"
#include "core/json/reader.hpp"

namespace veltrane::json {
namespace {

// Raw storage without constructed elements. The count must reach deallocate() unchanged, which is
// why release() takes it from meta_.
template <class T>
T* allocate(std::size_t count) {
  return std::allocator<T>().allocate(count);
}

template <class T>
void deallocate(T* pointer, std::size_t count) {
  std::allocator<T>().deallocate(pointer, count);
}

}  // namespace

Value Value::boolean(bool value) noexcept {
  Value out;
  out.set(Type::Boolean, 0);
  out.data_.boolean = value;
  return out;
}

Value Value::unsigned_integer(std::uint64_t value) noexcept {
  Value out;
  out.set(Type::Unsigned, 0);
  out.data_.unsigned_value = value;
  return out;
}

Value Value::signed_integer(std::int64_t value) noexcept {
  // Non-negative input becomes Unsigned, so 5 has the same type from either factory and compares
  // equal; operator== looks at the type first.
  if (value >= 0) return unsigned_integer(static_cast<std::uint64_t>(value));
  Value out;
  out.set(Type::Signed, 0);
  out.data_.signed_value = value;
  return out;
}

Value Value::binary64(double value) noexcept {
  Value out;
  out.set(Type::Float, 0);
  out.data_.float_value = value;
  return out;
}

Value Value::string(std::string_view text) {
  Value out;
  if (text.size() <= kInlineChars) {
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!text.empty()) std::memcpy(out.data_.inline_chars, text.data(), text.size());
  } else {
    out.data_.chars = allocate<char>(text.size());
    std::memcpy(out.data_.chars, text.data(), text.size());
  }
  // Until this call out is still Null, so if allocate() throws, its destructor frees nothing.
  out.set(Type::String, text.size());
  return out;
}

Value Value::array(std::span<Value> items) {
  Value out;
  if (!items.empty()) {
    out.data_.items = allocate<Value>(items.size());
    // Constructs into raw memory; assigning instead would run release() on an uninitialised meta_.
    // Nested blocks change owner without being copied, and the caller's elements are left Null.
    std::uninitialized_move(items.begin(), items.end(), out.data_.items);
  } else {
    out.data_.items = nullptr;
  }
  // Three items give 3 << 8 | 6 = 774: size() shifts back to 3 and type() masks out 6, Array.
  out.set(Type::Array, items.size());
  return out;
}

// Keys are neither sorted nor checked for duplicates; members keep the order they came in.
Value Value::object(std::span<Member> members) {
  Value out;
  if (!members.empty()) {
    out.data_.members = allocate<Member>(members.size());
    std::uninitialized_move(members.begin(), members.end(), out.data_.members);
  } else {
    out.data_.members = nullptr;
  }
  out.set(Type::Object, members.size());
  return out;
}

void Value::release() noexcept {
  const std::size_t count = size();
  switch (type()) {
    case Type::String:
      // Has to match the test in string(): 8 bytes sit inside the union, 9 have a block to free.
      if (count > kInlineChars) deallocate(data_.chars, count);
      break;
    case Type::Array:
      if (count > 0) {
        // Runs each element's destructor, which calls release() in turn, so recursion goes as deep
        // as the nesting.
        std::destroy_n(data_.items, count);
        deallocate(data_.items, count);
      }
      break;
    case Type::Object:
      if (count > 0) {
        std::destroy_n(data_.members, count);
        deallocate(data_.members, count);
      }
      break;
    default:
      break;
  }
  // Leaves a Null value, so a second release(), such as the destructor's after a move, does
  // nothing.
  meta_ = 0;
}

// meta_ starts at 0 because the string case uses move assignment, whose release() reads meta_
// before anything else has set it.
Value::Value(const Value& other) : meta_(0) {
  data_.unsigned_value = 0;
  switch (other.type()) {
    case Type::String:
      *this = string(other.as_string());
      break;
    case Type::Array: {
      const std::size_t count = other.size();
      if (count > 0) {
        data_.items = allocate<Value>(count);
        std::uninitialized_copy_n(other.data_.items, count, data_.items);
      }
      set(Type::Array, count);
      break;
    }
    case Type::Object: {
      const std::size_t count = other.size();
      if (count > 0) {
        data_.members = allocate<Member>(count);
        std::uninitialized_copy_n(other.data_.members, count, data_.members);
      }
      set(Type::Object, count);
      break;
    }
    default:
      meta_ = other.meta_;
      data_ = other.data_;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is finished before release() runs, so assigning a value one of its own elements
    // works, and a failed allocation leaves the target as it was.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    meta_ = other.meta_;
    data_ = other.data_;
    other.meta_ = 0;
  }
  return *this;
}

double Value::to_binary64() const noexcept {
  switch (type()) {
    case Type::Unsigned:
      return static_cast<double>(data_.unsigned_value);
    case Type::Signed:
      return static_cast<double>(data_.signed_value);
    // Meant for numbers: any type other than the two integer ones is read as a double, so check
    // is_number() first.
    default:
      return data_.float_value;
  }
}

float Value::to_binary32() const noexcept {
  switch (type()) {
    case Type::Unsigned:
      // Converts straight from the integer to avoid rounding twice. 2^60 + 2^36 + 1 rounds up to
      // 2^60 + 2^37 here; through a double the final 1 is lost and the resulting tie goes down to
      // 2^60.
      return static_cast<float>(data_.unsigned_value);
    case Type::Signed:
      return static_cast<float>(data_.signed_value);
    default:
      break;
  }
  // Narrowed with round-to-nearest-even; beyond the binary32 range (from
  // halfway past the largest finite value) the result is an infinity.
  const double value = data_.float_value;
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // The limit is the midpoint between the largest finite float, 2^128 - 2^104, and 2^128; the tie
  // itself counts as overflow, hence >=. NaN fails the comparison and reaches the cast.
  if (std::fabs(value) >= kOverflow) {
    return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                               : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::string_view Value::as_string() const noexcept {
  const std::size_t count = size();
  // For short strings the view points into this object, so moving the Value leaves it stale even
  // though no block was freed.
  if (count <= kInlineChars) return std::string_view(data_.inline_chars, count);
  return std::string_view(data_.chars, count);
}

std::span<const Value> Value::items() const noexcept {
  if (type() != Type::Array || size() == 0) return {};
  return std::span<const Value>(data_.items, size());
}

std::span<const Member> Value::members() const noexcept {
  if (type() != Type::Object || size() == 0) return {};
  return std::span<const Member>(data_.members, size());
}

// A linear search, so the first of several equal keys wins. On a non-object members() is empty and
// the result is null.
const Value* Value::find(std::string_view key) const noexcept {
  for (const Member& member : members()) {
    if (member.key.as_string() == key) return &member.value;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Null:
      return true;
    case Value::Type::Boolean:
      return a.as_bool() == b.as_bool();
    case Value::Type::Unsigned:
      return a.as_unsigned() == b.as_unsigned();
    case Value::Type::Signed:
      return a.as_signed() == b.as_signed();
    case Value::Type::Float:
      // Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals another with the same
      // bits.
      return std::memcmp(&a.data_.float_value, &b.data_.float_value, sizeof(double)) == 0;
    case Value::Type::String:
      return a.as_string() == b.as_string();
    case Value::Type::Array: {
      const auto x = a.items();
      const auto y = b.items();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case Value::Type::Object: {
      const auto x = a.members();
      const auto y = b.members();
      // Order counts: objects with the same members in a different order are unequal.
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
  }
  return false;
}

std::string found_text(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Boolean:
      // Value has no conversion from bool, so this picks another overload and does not recurse.
      return found_text(value.as_bool());
    case Value::Type::Unsigned:
      return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Value::Type::Signed:
      return "integer `" + std::to_string(value.as_signed()) + "`";
    case Value::Type::Float:
      return "floating point `" + binary64_text(value.as_float()) + "`";
    case Value::Type::String:
      return found_string_text(value.as_string());
    case Value::Type::Array:
      return "sequence";
    case Value::Type::Object:
      return "map";
  }
  return {};
}

}  // namespace veltrane::json
