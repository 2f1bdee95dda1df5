// The declared identifiers against the bytes the ABI fixes: each interface's
// registry digits give its Linux bytes in order, and the Windows layout swaps
// the first three fields.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/vst3/iids.hpp"

namespace veltrane::vst3 {
namespace {

// Copies the identifier into unsigned bytes held in a std::array, so that EXPECT_EQ and EXPECT_NE
// compare the sixteen bytes by value. The cast matters where the stored element is signed: a byte
// held as -24 becomes 0xE8, the form in which the expected tables spell it.
std::array<std::uint8_t, 16> bytes_of(const Tuid& id) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(id.bytes[i]);
  return bytes;
}

// 32 hex digits, read two at a time.
std::array<std::uint8_t, 16> parse_digits(const std::string& digits) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 16; ++i) {
    // Byte i comes from the two digits at 2 * i: for IComponent, i = 1 reads "31" and gives 0x31.
    // The string must hold 32 digits. With 31 the last byte would quietly come from a single
    // digit, and with fewer substr or std::stoul throws, so the caller checks the length first.
    bytes[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

struct IidCase {
  const char* name;
  // A reference, so a row reads the declared constant itself, which must outlive the table.
  const Tuid& id;
  const char* digits;  // the four words as written, most significant first
};

// The digits are spelled out here and not built with tuid_from_words, so a slip in that function
// cannot hide itself. An interface is covered by the two table-driven tests only once it has a
// row. The split literal of INoteExpressionController is joined by the compiler into one string of
// 32 digits.
const IidCase kIids[] = {
    {"FUnknown", iid::FUnknown, "0000000000000000C000000000000046"},
    {"IPluginBase", iid::IPluginBase, "22888DDB156E45AE8358B34808190625"},
    {"IPluginFactory", iid::IPluginFactory, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
    {"IPluginFactory2", iid::IPluginFactory2, "0007B650F24B4C0BA464EDB9F00B2ABB"},
    {"IPluginFactory3", iid::IPluginFactory3, "4555A2ABC1234E579B12291036878931"},
    {"IComponent", iid::IComponent, "E831FF31F2D54301928EBBEE25697802"},
    {"IAudioProcessor", iid::IAudioProcessor, "42043F99B7DA453CA569E79D9AAEC33D"},
    {"IProcessContextRequirements", iid::IProcessContextRequirements,
     "2A654303EF764E3D95B5FE83730EF6D0"},
    {"IEditController", iid::IEditController, "DCD7BBE37742448DA874AACC979C759E"},
    {"IEditController2", iid::IEditController2, "7F4EFE59F3204967AC27A3AEAFB63038"},
    {"IComponentHandler", iid::IComponentHandler, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
    {"IComponentHandler2", iid::IComponentHandler2, "F040B4B3A36045ECABCDC045B4D5A2CC"},
    {"IMidiMapping", iid::IMidiMapping, "DF0FF9F749B74669B63AB7327ADBF5E5"},
    {"IUnitInfo", iid::IUnitInfo, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
    {"INoteExpressionController", iid::INoteExpressionController,
     "B7F8F8594123487291169581"
     "4F3721A3"},
    {"IKeyswitchController", iid::IKeyswitchController, "1F2F76D3BFFB4B96B99527A55EBCCEF4"},
    {"IConnectionPoint", iid::IConnectionPoint, "70A4156F6E6E4026989148BFAA60D8D1"},
    {"IMessage", iid::IMessage, "936F033BC6C047DBBB0882F813C1E613"},
    {"IAttributeList", iid::IAttributeList, "1E5F0AEBCC7F4533A254401138AD5EE4"},
    {"IHostApplication", iid::IHostApplication, "58E595CCDB2D49698B6AAF8C36A664E5"},
    {"IBStream", iid::IBStream, "C3BF6EA2309947529B6BF9901EE33E9B"},
    {"ISizeableStream", iid::ISizeableStream, "04F9549EE02F4E6E87E86A8747F4E17F"},
    {"IEventList", iid::IEventList, "3A2C4214346349FEB2C4F397B9695A44"},
    {"IParameterChanges", iid::IParameterChanges, "A47796630BB64A56B44384A8466FEB9D"},
    {"IParamValueQueue", iid::IParamValueQueue, "01263A18ED074F6F98C9D3564686F9BA"},
    {"IPlugView", iid::IPlugView, "5BC32507D06049EAA6151B522B755B29"},
    {"IPlugFrame", iid::IPlugFrame, "367FAF01AFA946938D4DA2A0ED0882A3"},
    {"IPlugViewContentScaleSupport", iid::IPlugViewContentScaleSupport,
     "65ED96908AC445258AADEF7A72EA703F"},
    {"IRunLoop", iid::IRunLoop, "18C3536697764F1A9C5B83857A871389"},
    {"IEventHandler", iid::IEventHandler, "561E65C913A0496F813A2C35654D7983"},
    {"ITimerHandler", iid::ITimerHandler, "10BDD94F41424774821FAD8FECA72CA9"},
};

TEST(InterfaceIds, LinuxBytesAreTheRegistryDigitsInOrder) {
  for (const IidCase& c : kIids) {
    std::string digits;
    for (const char* p = c.digits; *p != '\0'; ++p) {
      // Blanks are dropped before the count, so a row may group its digits into words.
      if (*p != ' ') digits.push_back(*p);
    }
    // ASSERT ends the test here, before parse_digits could throw or misread a row of the wrong
    // length.
    ASSERT_EQ(digits.size(), 32u) << c.name;
    EXPECT_EQ(bytes_of(c.id), parse_digits(digits)) << c.name;
  }
}

TEST(InterfaceIds, AllDistinct) {
  for (const IidCase& a : kIids) {
    for (const IidCase& b : kIids) {
      // Rows are told apart by address and not by name, so two rows that carry the same name are
      // still compared.
      if (&a == &b) continue;
      EXPECT_NE(bytes_of(a.id), bytes_of(b.id)) << a.name << " and " << b.name;
    }
  }
}

// For IComponent the Windows layout turns the word E831FF31 into 31 FF 31 E8, and F2D54301, taken
// as two 16-bit halves, into D5 F2 and 01 43; the last eight bytes stay as they are. FUnknown
// starts with eight zero bytes, so it reads the same both ways and cannot tell the layouts apart.
TEST(InterfaceIds, BothLayoutsOfTheWorkedExamples) {
  struct Case {
    const char* name;
    Tuid id;
    std::array<std::uint8_t, 16> bytes;
  };
  const Case cases[] = {
      {"FUnknown, Linux",
       tuid_from_words(0x00000000, 0x00000000, 0xC0000000, 0x00000046),
       {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
      {"FUnknown, Windows",
       tuid_from_words(0x00000000, 0x00000000, 0xC0000000, 0x00000046, TuidLayout::kWindowsGuid),
       {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
      {"IComponent, Linux",
       tuid_from_words(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802),
       {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78,
        0x02}},
      {"IComponent, Windows",
       tuid_from_words(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, TuidLayout::kWindowsGuid),
       {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78,
        0x02}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes_of(c.id), c.bytes) << c.name;
}

TEST(InterfaceIds, ComparedAsSixteenBytes) {
  Tuid copy = iid::IComponent;
  EXPECT_TRUE(same_tuid(iid::IComponent, copy.bytes));
  // Flips one bit of the last byte, 0x02 to 0x03, so a comparison that stopped short of the
  // sixteenth byte would fail the next line.
  copy.bytes[15] ^= 1;
  EXPECT_FALSE(same_tuid(iid::IComponent, copy.bytes));
  // A null pointer compares as different and is not read.
  EXPECT_FALSE(same_tuid(iid::IComponent, nullptr));
}

}  // namespace
}  // namespace veltrane::vst3
