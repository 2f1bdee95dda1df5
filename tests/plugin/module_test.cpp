// Loading and unloading the bundle: its exports, the layout a host expects,
// and repeated cycles that must leave nothing behind.
#include "tests/support/vst3_host/module.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vst3/iids.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::test::vst3_host {
namespace {

namespace fs = std::filesystem;

// Under /proc/self/task an entry is a thread, under /proc/self/fd an open descriptor. Reading the
// fd folder opens a descriptor of its own, but that adds the same one to the counts before and
// after, so comparing them still works.
std::size_t entries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

TEST(Module, ExportsExactlyTheThreeEntryPoints) {
  auto exports = dynamic_exports(bundle_library(VT_VST3_BUNDLE));
  ASSERT_TRUE(exports.has_value()) << exports.error();
  // The order of a symbol table carries no meaning, so the names are sorted to compare with an
  // alphabetical list. The comparison is exact: an extra exported symbol fails the test just as a
  // lacking one does.
  std::sort(exports->begin(), exports->end());
  EXPECT_EQ(*exports, (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

// A host on another system has only its base system: libc, libstdc++,
// libm, libgcc_s and the X11/xcb libraries. Whatever else the module or a
// library shipped beside it needs is in the bundle, found through $ORIGIN.
TEST(Module, NeedsOnlyTheBaseSystemAndWhatTheBundleShips) {
#ifndef VT_SELF_CONTAINED_BUNDLE
  GTEST_SKIP() << "this build links the module against the build machine's libraries";
#else
  const fs::path library = bundle_library(VT_VST3_BUNDLE);
  const fs::path folder = library.parent_path();
  // Matches by prefix so that the version at the end doesn't matter: "libm.so." accepts libm.so.6,
  // while its dot keeps out other names that start with libm. "libxcb-" has no such ending and
  // accepts the whole family of xcb extension libraries.
  const auto base = [](const std::string& soname) {
    static const std::vector<std::string> kBase{
        "libc.so.",   "libm.so.",       "libstdc++.so.", "libgcc_s.so.", "ld-linux-x86-64.so.",
        "libdl.so.",  "libpthread.so.", "librt.so.",     "libX11.so.",   "libX11-xcb.so.",
        "libxcb.so.", "libxcb-",        "libXau.so.",    "libXdmcp.so.", "libbsd.so.",
        "libmd.so."};
    return std::any_of(kBase.begin(), kBase.end(),
                       [&](const std::string& prefix) { return soname.starts_with(prefix); });
  };
  auto module = dynamic_needs(library);
  ASSERT_TRUE(module.has_value()) << module.error();
  EXPECT_EQ(module->run_path, "$ORIGIN");
  // The module goes first and is skipped in the folder walk, so it is examined once. Whatever else
  // lies in that folder is read as a library too, and an entry that dynamic_needs can't read fails
  // the test.
  std::vector<fs::path> objects{library};
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != library) objects.push_back(entry.path());
  }
  std::vector<std::string> strangers;
  for (const fs::path& object : objects) {
    auto needs = dynamic_needs(object);
    ASSERT_TRUE(needs.has_value()) << needs.error();
    for (const std::string& soname : needs->needed) {
      // A needed name passes if the base system has it or a regular file of that name lies beside
      // the module. The same folder serves for the needs of the shipped libraries.
      if (!base(soname) && !fs::is_regular_file(folder / soname)) {
        strangers.push_back(object.filename().string() + " needs " + soname);
      }
    }
  }
  // Collecting the names first lets one failure list all the unmet needs instead of stopping at
  // the first.
  EXPECT_TRUE(strangers.empty()) << ::testing::PrintToString(strangers);
#endif
}

TEST(Module, LoadUnloadCyclesLeaveNothingBehind) {
  const fs::path library = bundle_library(VT_VST3_BUNDLE);
  // Both counts are taken before the first load, so anything that a first cycle sets up and keeps
  // shows as a difference too.
  const std::size_t threads = entries("/proc/self/task");
  const std::size_t files = entries("/proc/self/fd");
  for (int cycle = 0; cycle < 100; ++cycle) {
    auto module = Module::load(VT_VST3_BUNDLE);
    ASSERT_TRUE(module.has_value()) << module.error();
    vst3::IPluginFactory* extra = (*module)->new_factory();
    ASSERT_EQ((*module)->factory()->countClasses(), 2);
    // The extra factory reference has to go before the end of the loop body, where the module is
    // destroyed: release() runs code that lives in the library.
    extra->release();
  }
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_EQ(entries("/proc/self/fd"), files);
  // Unloaded for real: the library is no longer mapped.
  void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  // With RTLD_NOLOAD a non-null answer also adds a reference to the library, which is given back
  // so that a failure here doesn't keep it mapped for later tests.
  if (still != nullptr) dlclose(still);
}

// Each cycle loads the module, plays a note on a processor as a host does,
// and unloads it: no thread, file or mapping outlives the cycles.
TEST(Module, ProcessorCyclesInFreshModulesLeaveNothingBehind) {
  const fs::path library = bundle_library(VT_VST3_BUNDLE);
  // The same four words as in the processor's registry text, written out here so that the class is
  // found the way a host finds it, by id.
  const vst3::Tuid processor_class =
      vst3::tuid_from_words(0x4F737472, 0x696D5665, 0x6C745653, 0x54330001);
  const std::size_t threads = entries("/proc/self/task");
  const std::size_t files = entries("/proc/self/fd");
  for (int cycle = 0; cycle < 100; ++cycle) {
    auto module = Module::load(VT_VST3_BUNDLE);
    ASSERT_TRUE(module.has_value()) << module.error();
    void* made = nullptr;
    ASSERT_EQ((*module)->factory()->createInstance(processor_class.data(),
                                                   vst3::iid::IAudioProcessor.data(), &made),
              vst3::kResultOk);
    // The factory was asked for IAudioProcessor, so the untyped pointer already points at that
    // interface and the cast needs no adjustment. It carries a reference that this test must
    // release.
    auto* audio = static_cast<vst3::IAudioProcessor*>(made);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
    ASSERT_EQ(audio->setupProcessing(&setup), vst3::kResultOk);
    ProcessCall call(256, 48000.0);
    vst3::Event note{};
    note.type = vst3::Event::kNoteOnEvent;
    // Channel 0, pitch 60, no detuning, full velocity, no length, and -1 for a note without an id.
    note.noteOn = {0, 60, 0.0f, 1.0f, 0, -1};
    call.input_events().addEvent(&note);
    EXPECT_EQ(audio->process(&call.data(256)), vst3::kResultFalse);  // not active: silence
    // Zero means that this was the last reference: neither the processor nor the call above kept
    // one. It must come before the module is destroyed at the end of the loop body.
    EXPECT_EQ(audio->release(), 0u);
  }
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_EQ(entries("/proc/self/fd"), files);
  void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still != nullptr) dlclose(still);
}

// Gives each test a new folder of its own for altered copies of the bundle and removes it with its
// contents afterwards, so the built bundle stays as it is.
class TemporaryBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt-bundles-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, and the real folder name
    // is known only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(TemporaryBundles, RefusedBundlesNameWhatTheyLack) {
  // The library under another bundle name: its stem no longer matches.
  const fs::path renamed = root_ / "Other.vst3";
  fs::copy(VT_VST3_BUNDLE, renamed, fs::copy_options::recursive);
  // The contents are complete here, but the folder name lacks the .vst3 ending, so the refusal
  // must come from the name alone.
  const fs::path no_extension = root_ / "Veltrane";
  fs::copy(VT_VST3_BUNDLE, no_extension, fs::copy_options::recursive);
  struct Case {
    fs::path bundle;
    std::string message;
  };
  const Case cases[] = {
      {root_ / "Missing.vst3", "VST3 bundle folder missing"},
      {no_extension, "not a VST3 bundle"},
      {renamed, "lacks its library Contents/" + bundle_architecture_folder() + "/Other.so"},
      {fs::path(VT_TEST_BUNDLES) / "MissingExit.vst3",
       "Invalid VST3 plugin: missing export ModuleExit"},
  };
  for (const Case& c : cases) {
    auto module = Module::load(c.bundle);
    ASSERT_FALSE(module.has_value()) << c.bundle;
    // The message is searched for as a part of the error, which leaves the loader free to add
    // details such as a path.
    EXPECT_NE(module.error().find(c.message), std::string::npos) << module.error();
  }
}

}  // namespace
}  // namespace veltrane::test::vst3_host
