// The class factory as a host sees it, through the loaded bundle.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vst3/iids.hpp"
#include "tests/support/vst3_host/module.hpp"

namespace veltrane::test::vst3_host {
namespace {

// Hosts find a plug-in class by these sixteen bytes, in saved projects too, so a changed id makes
// existing projects lose the plug-in. The expected values are spelled out here so that such a
// change fails the tests.
const vst3::Tuid kProcessor = vst3::tuid_from_words(0x4F737472, 0x696D5665, 0x6C745653, 0x54330001);
const vst3::Tuid kController =
    vst3::tuid_from_words(0x4F737472, 0x696D5665, 0x6C744354, 0x52330001);

// Each test loads the bundle anew. factory_ comes from module_ and the fixture does not release
// it, so tests give back just the references they take themselves.
class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Module::load(VT_VST3_BUNDLE);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    module_ = std::move(*loaded);
    factory_ = module_->factory();
  }

  std::unique_ptr<Module> module_;
  vst3::IPluginFactory* factory_ = nullptr;
};

// Copies the characters without a terminator, so the field must be zeroed beforehand and the text
// must be shorter than N. The zeros left after the text then serve as terminator and as the
// expected padding.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
  std::memcpy(field, text, std::strlen(text));
}

// Fills the structure with a non-zero pattern before the call, so that a byte the factory leaves
// unwritten differs from the zeroed expectation.
template <class T>
void poison(T& value) {
  std::memset(static_cast<void*>(&value), 0xAA, sizeof value);
}

// Compares the whole object, including the bytes after each string's terminator, which a string
// comparison would not see. It reports the first difference by its offset, which leads to the
// field.
template <class T>
::testing::AssertionResult same_bytes(const T& expected, const T& actual) {
  const auto* a = reinterpret_cast<const unsigned char*>(&expected);
  const auto* b = reinterpret_cast<const unsigned char*>(&actual);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    if (a[i] != b[i]) {
      return ::testing::AssertionFailure()
             << "byte " << i << ": expected " << int(a[i]) << ", got " << int(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Factory, FactoryInformation) {
  vst3::PFactoryInfo expected{};
  put(expected.vendor, "Ostrim Software");
  put(expected.url, "https://www.ostrim-software.com");
  expected.flags = 16;
  vst3::PFactoryInfo info;
  poison(info);
  ASSERT_EQ(factory_->getFactoryInfo(&info), vst3::kResultOk);
  EXPECT_TRUE(same_bytes(expected, info));
  EXPECT_EQ(factory_->getFactoryInfo(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(factory_->countClasses(), 2);
}

TEST_F(Factory, ClassInformationByteForByte) {
  // The rows start zeroed, so the fields not set below are expected to be zero. That includes the
  // controller's subCategories.
  vst3::PClassInfo2 rows[2] = {};
  std::memcpy(rows[0].cid, kProcessor.bytes, 16);
  put(rows[0].category, "Audio Module Class");
  put(rows[0].subCategories, "Instrument|Synth");
  std::memcpy(rows[1].cid, kController.bytes, 16);
  put(rows[1].category, "Component Controller Class");
  for (auto& row : rows) {
    row.cardinality = 0x7FFFFFFF;
    put(row.name, "Veltrane");
    put(row.vendor, "Ostrim Software");
    put(row.version, "0.1.7");
    put(row.sdkVersion, "VST 3.8.1");
  }
  vst3::IPluginFactory2* factory2 = nullptr;
  // The query takes a reference on the factory, which the release at the end of the test gives
  // back.
  ASSERT_EQ(factory_->queryInterface(vst3::iid::IPluginFactory2.data(),
                                     reinterpret_cast<void**>(&factory2)),
            vst3::kResultOk);
  for (int index = 0; index < 2; ++index) {
    vst3::PClassInfo2 info2;
    poison(info2);
    ASSERT_EQ(factory2->getClassInfo2(index, &info2), vst3::kResultOk);
    EXPECT_TRUE(same_bytes(rows[index], info2)) << "class " << index;

    // PClassInfo has the same layout as the start of PClassInfo2, so the older call is checked
    // against the same rows.
    vst3::PClassInfo expected{};
    std::memcpy(&expected, &rows[index], sizeof expected);  // the common head
    vst3::PClassInfo info;
    poison(info);
    ASSERT_EQ(factory_->getClassInfo(index, &info), vst3::kResultOk);
    EXPECT_TRUE(same_bytes(expected, info)) << "class " << index;
  }
  struct BadCase {
    vst3::int32 index;
    bool null_info;
  };
  // With two classes, 2 is one past the last and -1 lies below the first. The third case uses a
  // valid index, so that the null pointer is the only thing wrong.
  for (const BadCase& c : {BadCase{2, false}, BadCase{-1, false}, BadCase{0, true}}) {
    vst3::PClassInfo info;
    vst3::PClassInfo2 info2;
    EXPECT_EQ(factory_->getClassInfo(c.index, c.null_info ? nullptr : &info),
              vst3::kInvalidArgument)
        << c.index;
    EXPECT_EQ(factory2->getClassInfo2(c.index, c.null_info ? nullptr : &info2),
              vst3::kInvalidArgument)
        << c.index;
  }
  factory2->release();
}

TEST_F(Factory, AnswersNoThirdFactoryInterface) {
  // The pointer starts non-null, so the failed query is seen to clear it and not merely to leave
  // it alone.
  void* obj = this;
  EXPECT_EQ(factory_->queryInterface(vst3::iid::IPluginFactory3.data(), &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory_->queryInterface(vst3::iid::IPluginFactory.data(), &obj), vst3::kResultOk);
  EXPECT_EQ(obj, factory_);
  // The successful query added a reference, which is given back here.
  factory_->release();
}

TEST_F(Factory, CreateInstanceChecksItsArgumentsInOrder) {
  // An interface id serves as a well-formed class id that the factory does not have.
  const char* unknown = vst3::iid::IComponent.data();
  const char* cid = kProcessor.data();
  const char* iid = vst3::iid::IComponent.data();
  struct Case {
    const char* name;
    const char* cid;
    const char* iid;
    bool with_obj;
    vst3::tresult result;
    bool cleared;  // *obj was set to null
  };
  // A null argument is refused before the result pointer is touched, so obj keeps its old value.
  // An unknown class is found out only after those checks, and by then obj has been set to null.
  const Case cases[] = {
      {"all null", nullptr, nullptr, false, vst3::kInvalidArgument, false},
      {"null class", nullptr, iid, true, vst3::kInvalidArgument, false},
      {"null interface", cid, nullptr, true, vst3::kInvalidArgument, false},
      {"null result", cid, iid, false, vst3::kInvalidArgument, false},
      {"unknown class", unknown, iid, true, vst3::kNoInterface, true},
  };
  for (const Case& c : cases) {
    void* obj = this;
    EXPECT_EQ(factory_->createInstance(c.cid, c.iid, c.with_obj ? &obj : nullptr), c.result)
        << c.name;
    // With no result pointer passed there is nothing to compare.
    if (c.with_obj) {
      EXPECT_EQ(obj, c.cleared ? nullptr : this) << c.name;
    }
  }
}

TEST_F(Factory, EveryCallMakesANewFactory) {
  vst3::IPluginFactory* first = module_->new_factory();
  vst3::IPluginFactory* second = module_->new_factory();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first, factory_);
  // A new factory starts with one reference: addRef makes it 2, and the two releases bring it to 1
  // and then 0. The second factory still holds its own single reference, so the objects do not
  // share a count.
  EXPECT_EQ(first->addRef(), 2u);
  EXPECT_EQ(first->release(), 1u);
  EXPECT_EQ(first->release(), 0u);
  EXPECT_EQ(second->release(), 0u);
  EXPECT_EQ(factory_->countClasses(), 2);  // the others went alone
}

}  // namespace
}  // namespace veltrane::test::vst3_host
