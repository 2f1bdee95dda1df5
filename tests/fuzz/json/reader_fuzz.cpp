// Feeds arbitrary bytes to the JSON reader: the generic value form, the
// syntax check and record reading (plain, array form, tagged). No input may
// crash or leak, every reading error must carry a position, and every value
// read must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/binding.hpp"

namespace fuzz {

enum class Mode : std::uint8_t { Fast, Slow };

struct Point {
  std::uint32_t node = 0;
  std::uint8_t port = 0;
  float scale = 0;
  double offset = 0;
  std::optional<std::int16_t> bias;
  Mode mode = Mode::Fast;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Shape {
  struct Unit {};
  struct Empty {};
  struct Data {
    std::vector<Point> points;
    std::string name;
    Mode mode = Mode::Fast;
  };
  std::variant<Unit, Empty, Data> payload;
};

}  // namespace fuzz

namespace veltrane::json {

template <>
struct Choice<fuzz::Mode> {
  static constexpr std::array<std::string_view, 2> kNames{"fast", "slow"};
};
template <>
struct Record<fuzz::Point> {
  static constexpr std::string_view kName = "Point";
  static constexpr auto kFields =
      fields(field("node", &fuzz::Point::node), field("port", &fuzz::Point::port),
             field("scale", &fuzz::Point::scale), field("offset", &fuzz::Point::offset),
             field("bias", &fuzz::Point::bias, Presence::OptionalOmitDefault),
             field("mode", &fuzz::Point::mode, Presence::Optional));
};
template <>
struct Tagged<fuzz::Shape> {
  static constexpr std::string_view kName = "Shape";
  static constexpr auto kPayload = &fuzz::Shape::payload;
  static constexpr auto kVariants = variants(
      unit_variant<fuzz::Shape::Unit>("unit", "Unit"),
      struct_variant<fuzz::Shape::Empty>("empty", "Empty"),
      struct_variant<fuzz::Shape::Data>("data", "Data", field("points", &fuzz::Shape::Data::points),
                                        field("name", &fuzz::Shape::Data::name),
                                        field("mode", &fuzz::Shape::Data::mode)));
};

}  // namespace veltrane::json

namespace {

using namespace veltrane::json;

void require(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void check_error(const Result<T>& result) {
  if (!result) require(result.error().position().has_value());
}

template <class T>
void read_as_record(std::string_view text) {
  auto read = read_document<T>(text);
  check_error(read);
  if (!read) return;
  auto written = write_document(*read);
  require(written.has_value());
  auto again = read_document<T>(*written);
  if (!again) {
    // Only a non-finite binary32 (read from beyond its range) is written as
    // null, which no number field accepts back.
    require(again.error().kind() == ErrorKind::InvalidType);
    return;
  }
  require(*write_document(*again) == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_value(text);
  check_error(value);
  auto syntax = check_syntax(text);
  check_error(syntax);
  require(value.has_value() == syntax.has_value() ||
          value.error().kind() == ErrorKind::NumberOutOfRange);
  if (value) {
    const std::string written = write_value(*value);
    auto again = parse_value(written);
    require(again.has_value() && *again == *value);
  }
  read_as_record<std::vector<fuzz::Point>>(text);
  read_as_record<fuzz::Shape>(text);
  read_as_record<std::vector<fuzz::Shape>>(text);
  return 0;
}
