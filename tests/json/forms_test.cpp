/*
 * Exercises the building blocks in forms, types that say how a value is read and written without a
 * codec of the value's own. Most tests hold a table of texts with the expected value, or nullopt
 * for a refusal, read each text through read_document_as and write values back through
 * forms_written. Small records and case lists at namespace scope supply the template arguments.
 * The bounded sink test adds a length limit around whole documents, and the last test plugs plain
 * functions in as forms.
 */
#include "core/json/forms.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/enum_names.hpp"
#include "core/base/record_fields.hpp"
#include "core/json/bounded_sink.hpp"

namespace veltrane::json {
namespace forms_records {

// The two widths differ so that a range check made against the wrong member would show.
struct Counters {
  std::uint8_t small = 0;
  std::uint64_t large = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};

// The order matters: the case lists below name no enumerator, so the first case belongs to lost,
// the second to late and the third to skewed. Reordering one side alone would attach names and
// fields to the wrong fault.
enum class Fault : std::uint8_t { lost, late, skewed };

// The field by exists in memory for every fault, even one whose form does not carry it; writing
// such a fault leaves it out.
struct Report {
  Fault fault = Fault::lost;
  std::uint32_t by = 0;
  friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace forms_records
}  // namespace veltrane::json

// This stands outside veltrane::json because a template may be specialised only from a namespace
// that encloses its own. FieldArray<Counters> is given no field list, so the order here decides
// which array place fills which member: small first, then large.
template <>
struct veltrane::base::RecordFields<veltrane::json::forms_records::Counters> {
  using C = veltrane::json::forms_records::Counters;
  static constexpr std::string_view kName = "Counters";
  static constexpr auto kFields =
      std::tuple{base::Field{"small", &C::small}, base::Field{"large", &C::large}};
};

namespace veltrane::json {
namespace {

using forms_records::Counters;
using forms_records::Fault;
using forms_records::Report;

// A reader of the out-parameter shape.
Status forms_read_flag(Reader& reader, bool& flag) {
  // On failure the error is handed on and flag keeps the value it had.
  auto read = reader.read_bool();
  if (!read) return tl::unexpected(read.error());
  flag = *read;
  return {};
}
void forms_write_flag(Writer& writer, const bool& flag) { writer.boolean(flag); }

// Writes a value compactly through Form, or answers nullopt when the form refuses the value.
// Callers name the form only; the type of the value is deduced.
template <class Form>
std::optional<std::string> forms_written(const auto& value) {
  std::string out;
  Writer writer(out, WriterOptions{.compact = true});
  // Leaving here drops whatever was already written to out, so a refused value gives no partial
  // text.
  if (!detail::write_with<Form>(writer, value)) return std::nullopt;
  // The flush comes before out is returned, so that text the writer may still hold is in the
  // string.
  writer.flush();
  return out;
}

// Only the late fault carries a field.
constexpr auto kFormsReportFields = fields(field("by", &Report::by));
// A case without a form carries nothing: it reads as a bare string or with null. The late case
// needs an object with its field, which is why a bare "late" is refused.
constexpr auto kFormsReportCases = std::tuple{
    forms::Case<>{"lost"}, forms::Case<forms::ObjectOf<Report, kFormsReportFields>>{"late"},
    forms::Case<>{"skewed"}};
using FormsReportForm = forms::TaggedBy<Report, &Report::fault, kFormsReportCases>;

TEST(JsonForms, RecordTaggedByItsEnumeration) {
  const struct {
    std::string_view text;
    std::optional<Report> expected;
  } cases[] = {
      {R"("lost")", Report{Fault::lost, 0}},
      {R"({"skewed":null})", Report{Fault::skewed, 0}},
      {R"({"late":{"by":7}})", Report{Fault::late, 7}},
      {R"("late")", std::nullopt},             // its fields are required
      {R"({"lost":{"by":7}})", std::nullopt},  // a bare fault carries nothing
      {R"({"late":{"by":7},"x":1})", std::nullopt},
      {R"("early")", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = forms::read_document_as<FormsReportForm>(c.text);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.expected) << c.text;
    // Only bare strings are compared with what is written, since {"skewed":null} reads well but is
    // written back as "skewed".
    if (c.expected && c.text.front() != '{') {
      EXPECT_EQ(forms_written<FormsReportForm>(*read), c.text);
    }
  }
  EXPECT_EQ(forms_written<FormsReportForm>(Report{Fault::late, 7}), R"({"late":{"by":7}})");
  // The 7 is lost on purpose: skewed carries no field, so the text has no place for it.
  EXPECT_EQ(forms_written<FormsReportForm>(Report{Fault::skewed, 7}), R"("skewed")");
}

// A variant whose last alternative travels as null.
using FormsMaybe = std::variant<std::uint8_t, bool, std::monostate>;
// Cases follow the alternatives of the variant by position: count for the number, flag for the
// bool, and a nameless case for the monostate.
constexpr auto kFormsMaybeCases =
    std::tuple{forms::Case<Codec<std::uint8_t>>{"count"}, forms::Case<Codec<bool>>{"flag"},
               forms::Case<forms::AsNull>{}};
using FormsMaybeForm = forms::External<FormsMaybe, kFormsMaybeCases>;

TEST(JsonForms, ExternalAlternativeAsNull) {
  const struct {
    std::string_view text;
    std::optional<FormsMaybe> expected;
  } cases[] = {
      {"null", FormsMaybe(std::in_place_index<2>)},
      {R"({"count":7})", FormsMaybe(std::uint8_t{7})},
      {R"({"flag":true})", FormsMaybe(true)},
      {R"("")", std::nullopt},  // the null alternative has no tag
      {R"({"":null})", std::nullopt},
      {R"("count")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = forms::read_document_as<FormsMaybeForm>(c.text);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.expected) << c.text;
    if (c.expected) {
      // Each accepted text in this table is already in the written spelling, so it must come back
      // unchanged.
      EXPECT_EQ(forms_written<FormsMaybeForm>(*read), c.text);
    }
  }
}

TEST(JsonForms, BoundedSinkRefusesTheDocumentThatCrossesItsLimit) {
  // The inner lambda copies items because it is called after the outer one has returned.
  const auto fill = [](std::size_t items) {
    return [items](Writer& writer) {
      writer.begin_array();
      for (std::size_t i = 0; i < items; ++i) writer.unsigned_integer(i);
      writer.end_array();
    };
  };
  // The limit is inclusive: "[0,1]" is exactly five characters, while three items make "[0,1,2]",
  // which is seven.
  EXPECT_EQ(bounded_write_json(BoundedSink(5, "too long"), fill(2)), "[0,1]");
  auto over = bounded_write_json(BoundedSink(5, "too long"), fill(3));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too long");
  // A fill may return nothing, as above, or a Status, as here. Its own error text does not reach
  // the caller, who gets the message of the sink.
  auto failed = bounded_write_json(BoundedSink(5, "too long"), [](Writer&) -> Status {
    return tl::unexpected(write_error("nothing to write"));
  });
  ASSERT_FALSE(failed);  // a failed fill answers the refusal too
  EXPECT_EQ(failed.error(), "too long");

  // Whole documents: written through a form, read only within the limit.
  using Octet = forms::UnsignedWithin<std::uint64_t, 255>;
  EXPECT_EQ(bounded_write_document<Octet>(BoundedSink(3, "too long"), std::uint64_t{255}), "255");
  // 256 also has three characters, so this refusal comes from the range of Octet and not from the
  // sink. The next line is the reverse: 255 fits its type but not two characters.
  EXPECT_FALSE(bounded_write_document<Octet>(BoundedSink(3, "too long"), std::uint64_t{256}));
  EXPECT_FALSE(bounded_write_document(BoundedSink(2, "too long"), std::uint32_t{255}));
  // Blanks count towards the limit: " 255 " is five characters, so a limit of 4 refuses it though
  // the number itself is short. The extra parentheses keep the macro from splitting at the comma
  // between the template arguments.
  EXPECT_EQ((bounded_read_document<std::uint64_t, Octet>(" 255 ", 5)), 255u);
  EXPECT_FALSE((bounded_read_document<std::uint64_t, Octet>(" 255 ", 4)));
  EXPECT_FALSE((bounded_read_document<std::uint64_t, Octet>("256", 5)));
  EXPECT_FALSE(bounded_read_document<std::uint32_t>("", 5));
  // Three characters are within the limit; the second number after the first is what refuses it.
  EXPECT_FALSE(bounded_read_document<std::uint32_t>("1 2", 5));
  EXPECT_EQ(bounded_read_document<std::uint32_t>("12", 5), 12u);
}

// A report's fault named beside the fields that fault carries.
constexpr std::string_view kFormsFaultKey = "fault";
constexpr auto kFormsLateFields = fields(field("by", &Report::by));
// The same member as in the late list, but it may be left out; by then stays 0.
constexpr auto kFormsSkewedFields = fields(field("by", &Report::by, Presence::Optional));
constexpr auto kFormsNoFields = fields();
// Again one entry for each fault in enumerator order, now with the fields that may stand next to
// the tag. The empty list means that lost allows no key but the tag.
constexpr auto kFormsBesideCases =
    std::make_tuple(forms::With<kFormsNoFields>{"lost"}, forms::With<kFormsLateFields>{"late"},
                    forms::With<kFormsSkewedFields>{"skewed"});
using FormsBesideForm = forms::TagBeside<Report, &Report::fault, kFormsFaultKey, kFormsBesideCases>;

// The tag and its fields share one object, or one array with the tag in first place, so ["late",7]
// gives by the value 7. Which fields are allowed depends on the tag, so a by that comes before it
// can be judged only once the tag is known.
TEST(JsonForms, TagBesideItsFields) {
  const struct {
    std::string_view text;
    std::optional<Report> expected;
  } cases[] = {
      {R"({"fault":"late","by":7})", Report{Fault::late, 7}},
      {R"({"by":7,"fault":"late"})", Report{Fault::late, 7}},  // the tag may come last
      {R"(["late",7])", Report{Fault::late, 7}},
      {R"({"fault":"lost"})", Report{Fault::lost, 0}},
      {R"(["lost"])", Report{Fault::lost, 0}},
      {R"(["skewed"])", Report{Fault::skewed, 0}},  // an optional field left off the end
      {R"({"fault":"skewed","by":2})", Report{Fault::skewed, 2}},
      {R"({"fault":"late"})", std::nullopt},  // its field is required
      {R"(["late"])", std::nullopt},
      {R"(["late",7,8])", std::nullopt},             // nothing after the fields
      {R"({"fault":"lost","by":7})", std::nullopt},  // not a field of that fault
      {R"({"fault":"late","by":7,"by":8})", std::nullopt},
      {R"({"fault":"late","fault":"late","by":7})", std::nullopt},
      {R"({"by":7})", std::nullopt},
      {R"({"fault":"early"})", std::nullopt},
      {R"({"fault":1})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("late")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = forms::read_document_as<FormsBesideForm>(c.text);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.expected) << c.text;
  }
  // Both are written as objects with the tag first, whatever shape was read. For lost the 7 is
  // dropped, because its list has no fields.
  EXPECT_EQ(forms_written<FormsBesideForm>(Report{Fault::late, 7}), R"({"fault":"late","by":7})");
  EXPECT_EQ(forms_written<FormsBesideForm>(Report{Fault::lost, 7}), R"({"fault":"lost"})");
}

// The bound limits the number of items, not their size: [1,2,3] fails on its third item, [1,256]
// on an item that does not fit a byte. Writing keeps the same bound, so a vector of three gives no
// text.
TEST(JsonForms, BoundedListRefusesOneMoreThanItsBound) {
  using Pair = forms::BoundedList<std::uint8_t, 2>;
  EXPECT_EQ(forms::read_document_as<Pair>("[1,2]"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(forms::read_document_as<Pair>("[]"), std::vector<std::uint8_t>{});
  EXPECT_FALSE(forms::read_document_as<Pair>("[1,2,3]"));
  EXPECT_FALSE(forms::read_document_as<Pair>("[1,256]"));
  EXPECT_FALSE(forms::read_document_as<Pair>("{}"));
  EXPECT_EQ(forms_written<Pair>(std::vector<std::uint8_t>{1, 2}), "[1,2]");
  EXPECT_FALSE(forms_written<Pair>(std::vector<std::uint8_t>{1, 2, 3}));
}

// The value type is 64 bits wide, so 256 fits it and only the form's bound of 255 can refuse it,
// in reading and in writing.
TEST(JsonForms, BoundedIntegersAreRefusedBothWays) {
  using Octet = forms::UnsignedWithin<std::uint64_t, 255>;
  EXPECT_EQ(forms::read_document_as<Octet>("255"), 255u);
  EXPECT_FALSE(forms::read_document_as<Octet>("256"));
  EXPECT_EQ(forms_written<Octet>(std::uint64_t{255}), "255");
  EXPECT_FALSE(forms_written<Octet>(std::uint64_t{256}));
}

// The string has a name at namespace scope because the form takes it as a template argument.
constexpr std::string_view kFormsMark = "mark";

TEST(JsonForms, ConstantIsItsOneString) {
  using Mark = forms::Constant<kFormsMark>;
  EXPECT_EQ(forms::read_document_as<Mark>(R"("mark")"), "mark");
  EXPECT_FALSE(forms::read_document_as<Mark>(R"("marks")"));
  EXPECT_FALSE(forms::read_document_as<Mark>("1"));
  // Writing ignores the value it is given: "other" still comes out as the constant.
  EXPECT_EQ(forms_written<Mark>(std::string_view("other")), R"("mark")");
  // Null is the one value of a member that holds none.
  EXPECT_EQ(forms::read_document_as<forms::Null>("null"), nullptr);
  for (const char* other : {"0", "[]", R"("null")", "{}"}) {
    EXPECT_FALSE(forms::read_document_as<forms::Null>(other)) << other;
  }
  EXPECT_EQ(forms_written<forms::Null>(nullptr), "null");
}

// The large counter may be left out.
constexpr auto kFormsCounterFields =
    fields(field("small", &Counters::small), field("large", &Counters::large, Presence::Optional));

// Plain takes an object or an array, and the array may stop before optional fields. Object refuses
// arrays, Whole wants every place of the array filled, and Lenient takes objects only but passes
// over unknown keys. A repeated key or a missing small is refused by all four.
TEST(JsonForms, RecordOfTakesTheShapeOfItsBases) {
  using Plain = forms::RecordOf<Counters, kFormsCounterFields>;
  using Object = forms::ObjectOf<Counters, kFormsCounterFields>;
  using Whole = forms::RecordOf<Counters, kFormsCounterFields, WholeArray>;
  using Lenient = forms::RecordOf<Counters, kFormsCounterFields, ObjectOnly, IgnoresUnknown>;
  struct Case {
    std::string_view text;
    bool plain, object, whole, lenient;
  };
  // The flags follow the order plain, object, whole, lenient. "[1]" shows the difference best:
  // plain leaves large at 0, whole refuses the short array, and the other two refuse any array.
  const Case cases[] = {
      {R"({"small":1,"large":2})", true, true, true, true},
      {R"({"small":1})", true, true, true, true},
      {"[1,2]", true, false, true, false},
      {"[1]", true, false, false, false},
      {R"({"small":1,"other":[0]})", false, false, false, true},
      {R"({"small":1,"small":1})", false, false, false, false},
      {R"({"large":2})", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::read_document_as<Plain>(c.text).has_value(), c.plain) << c.text;
    EXPECT_EQ(forms::read_document_as<Object>(c.text).has_value(), c.object) << c.text;
    EXPECT_EQ(forms::read_document_as<Whole>(c.text).has_value(), c.whole) << c.text;
    EXPECT_EQ(forms::read_document_as<Lenient>(c.text).has_value(), c.lenient) << c.text;
  }
  EXPECT_EQ(forms::read_document_as<Whole>("[1,2]"), (Counters{1, 2}));
  // Accepting arrays affects reading only; the record is still written as an object.
  EXPECT_EQ(forms_written<Whole>(Counters{1, 2}), R"({"small":1,"large":2})");
}

// 255 and 18446744073709551615 are the largest values of the two members. 256 must be refused for
// small rather than wrap round to 0, and the array must have exactly one value for each field.
TEST(JsonForms, FieldArrayKeepsEachValueInItsMembersRange) {
  using Form = forms::FieldArray<Counters>;
  EXPECT_EQ(forms::read_document_as<Form>("[255,18446744073709551615]"),
            (Counters{255, 18446744073709551615u}));
  EXPECT_FALSE(forms::read_document_as<Form>("[256,0]"));
  EXPECT_FALSE(forms::read_document_as<Form>("[1]"));
  EXPECT_FALSE(forms::read_document_as<Form>("[1,2,3]"));
  EXPECT_EQ(forms_written<Form>(Counters{3, 4}), "[3,4]");
}

TEST(JsonForms, BitPatternsParsedTextsAndLayerFunctions) {
  const double third = 1.0 / 3.0;
  // The double travels as the unsigned integer with the same 64 bits, so no decimal rounding is
  // involved and the comparison can be exact.
  const std::string bits = std::to_string(std::bit_cast<std::uint64_t>(third));
  EXPECT_EQ(forms::read_document_as<forms::Binary64Bits>(bits), third);
  EXPECT_EQ(forms_written<forms::Binary64Bits>(third), bits);
  EXPECT_FALSE(forms::read_document_as<forms::Binary64Bits>("-1"));

  // A text form of its own: a number written as a quoted decimal.
  constexpr auto parse = [](std::string_view text) -> std::optional<int> {
    if (text.size() != 3 || text.front() != '"' || text.back() != '"') return std::nullopt;
    return text[1] - '0';
  };
  constexpr auto print = [](int value) { return "\"" + std::to_string(value) + "\""; };
  using Digit = forms::ParsedText<int, parse, print>;
  EXPECT_EQ(forms::read_document_as<Digit>(R"( "4" )"), 4);
  EXPECT_FALSE(forms::read_document_as<Digit>(R"("44")"));
  EXPECT_EQ(forms_written<Digit>(4), R"("4")");

  // Lambdas without captures can serve as template arguments, which is how these reach Through.
  constexpr auto read_flag = [](Reader& reader) { return reader.read_bool(); };
  constexpr auto write_flag = [](Writer& writer, bool flag) -> Status {
    // The negation makes the writing function visible: true is read as true but written as
    // "false", which a default bool writer would not give.
    writer.boolean(!flag);
    return {};
  };
  using Inverted = forms::Through<read_flag, write_flag>;
  EXPECT_EQ(forms::read_document_as<Inverted>("true"), true);
  EXPECT_EQ(forms_written<Inverted>(true), "false");
  using Flag = forms::Through<&forms_read_flag, &forms_write_flag>;
  // This pair has the other signatures: the reader fills a reference and returns a Status, and the
  // writer returns nothing. The error for "0" has to come through that Status.
  EXPECT_EQ(forms::read_document_as<Flag>("false"), false);
  EXPECT_FALSE(forms::read_document_as<Flag>("0"));
  EXPECT_EQ(forms_written<Flag>(true), "true");
}

}  // namespace
}  // namespace veltrane::json
