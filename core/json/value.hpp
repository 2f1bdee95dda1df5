// The generic value form of a JSON text: what a "type"-tagged record is
// gathered into before its variant is decoded, and what documents without a
// record binding (fixtures, editor messages) read. Compact: 16 bytes per
// value, containers and long strings in exactly sized blocks. Allocates:
// not for the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veltrane::json {

struct Member;

class Value {
 public:
  enum class Type : std::uint8_t {
    Null,
    Boolean,
    Unsigned,  // a whole number from 0 to 2^64 - 1
    Signed,    // a negative whole number from -2^63
    Float,     // any other number, as the nearest binary64 value
    String,
    Array,
    Object,
  };

  Value() noexcept : meta_(0) { data_.unsigned_value = 0; }
  ~Value() { release(); }
  Value(const Value& other);
  Value(Value&& other) noexcept : meta_(other.meta_), data_(other.data_) { other.meta_ = 0; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  static Value null() noexcept { return Value(); }
  static Value boolean(bool value) noexcept;
  static Value unsigned_integer(std::uint64_t value) noexcept;
  static Value signed_integer(std::int64_t value) noexcept;  // kUnsigned when not negative
  static Value binary64(double value) noexcept;
  static Value string(std::string_view text);
  // Moves the values / members into a new array / object.
  static Value array(std::span<Value> items);
  static Value object(std::span<Member> members);

  Type type() const noexcept { return static_cast<Type>(meta_ & 0xff); }
  bool is_null() const noexcept { return type() == Type::Null; }
  bool is_number() const noexcept {
    return type() == Type::Unsigned || type() == Type::Signed || type() == Type::Float;
  }

  bool as_bool() const noexcept { return data_.boolean; }
  std::uint64_t as_unsigned() const noexcept { return data_.unsigned_value; }
  std::int64_t as_signed() const noexcept { return data_.signed_value; }
  double as_float() const noexcept { return data_.float_value; }
  // Any number as binary64 (whole numbers rounded once).
  double to_binary64() const noexcept;
  // Any number as binary32: whole numbers rounded once, other numbers from
  // their binary64 value.
  float to_binary32() const noexcept;
  std::string_view as_string() const noexcept;
  std::span<const Value> items() const noexcept;
  std::span<const Member> members() const noexcept;
  // Number of elements, members or string bytes.
  std::size_t size() const noexcept { return static_cast<std::size_t>(meta_ >> 8); }
  // The first member with this key, or null.
  const Value* find(std::string_view key) const noexcept;

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  static constexpr std::size_t kInlineChars = 8;
  void release() noexcept;
  void set(Type type, std::size_t size) noexcept {
    meta_ = static_cast<std::uint64_t>(type) | (static_cast<std::uint64_t>(size) << 8);
  }

  std::uint64_t meta_;  // type in the low byte, size above
  union Data {
    bool boolean;
    std::uint64_t unsigned_value;
    std::int64_t signed_value;
    double float_value;
    char inline_chars[kInlineChars];
    char* chars;
    Value* items;
    Member* members;
  } data_;
};

struct Member {
  Value key;  // a string
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// The "found" text of a value in invalid-type errors.
std::string found_text(const Value& value);

}  // namespace veltrane::json
