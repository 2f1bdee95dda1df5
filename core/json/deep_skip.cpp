#include "core/json/deep_skip.hpp"

#include <vector>

namespace veltrane::json {

// The reader's cursor is private; this class is the reader's one friend
// outside it, and only passes over text.
class ReaderAccess {
 public:
  static Status skip(Reader& reader) {
    // One entry per open container: whether it is an object, and whether
    // its first entry is still to come.
    struct Open {
      bool is_object;
      bool first;
    };
    std::vector<Open> open;
    for (;;) {
      auto next = reader.peek();
      if (!next) return tl::unexpected(std::move(next.error()));
      switch (*next) {
        case Next::Null:
        case Next::True:
        case Next::False: {
          ++reader.cursor_;
          const std::string_view rest =
              *next == Next::Null ? "ull" : (*next == Next::True ? "rue" : "alse");
          if (auto literal = reader.expect_literal(rest); !literal) return literal;
          break;
        }
        case Next::Number: {
          // Checked for syntax only, as a skipped number is never converted.
          auto number = reader.scan_number();
          if (!number && number.error().kind() != ErrorKind::NumberOutOfRange) {
            return tl::unexpected(std::move(number.error()));
          }
          break;
        }
        case Next::String: {
          ++reader.cursor_;
          if (auto text = reader.scan_string(); !text) {
            return tl::unexpected(std::move(text.error()));
          }
          break;
        }
        case Next::Array:
        case Next::Object:
          open.push_back(Open{*next == Next::Object, true});
          ++reader.cursor_;
          break;
        case Next::End:
          return tl::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
        case Next::Other:
          return tl::unexpected(reader.peek_error(ErrorKind::ExpectedValue));
      }
      // Close the containers that end here; stop before the next value.
      for (;;) {
        if (open.empty()) return {};
        auto entry = next_entry(reader, open.back());
        if (!entry) return tl::unexpected(std::move(entry.error()));
        if (*entry) break;
        ++reader.cursor_;
        open.pop_back();
      }
    }
  }

 private:
  // After a value inside `container`: true with the cursor on the next
  // value (a key read and its colon pending in an object), false on the
  // closing bracket.
  template <class Open>
  static Result<bool> next_entry(Reader& reader, Open& container) {
    reader.skip_whitespace();
    const bool is_object = container.is_object;
    if (reader.cursor_ == reader.end_) {
      return tl::unexpected(reader.peek_error(is_object ? ErrorKind::EofWhileParsingObject
                                                        : ErrorKind::EofWhileParsingList));
    }
    const char close = is_object ? '}' : ']';
    if (*reader.cursor_ == close) return false;
    if (container.first) {
      container.first = false;
    } else if (*reader.cursor_ == ',') {
      ++reader.cursor_;
      reader.skip_whitespace();
    } else {
      return tl::unexpected(reader.peek_error(is_object ? ErrorKind::ExpectedObjectCommaOrEnd
                                                        : ErrorKind::ExpectedListCommaOrEnd));
    }
    if (reader.cursor_ == reader.end_) {
      return tl::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*reader.cursor_ == close) {
      return tl::unexpected(reader.peek_error(ErrorKind::TrailingComma));
    }
    if (!is_object) return true;
    if (*reader.cursor_ != '"') {
      return tl::unexpected(reader.peek_error(ErrorKind::KeyMustBeAString));
    }
    ++reader.cursor_;
    if (auto key = reader.scan_string(); !key) return tl::unexpected(std::move(key.error()));
    reader.colon_pending_ = true;
    return true;
  }
};

Status skip_value_at_any_depth(Reader& reader) { return ReaderAccess::skip(reader); }

}  // namespace veltrane::json
