// The object frame: block layout, the interface table of each of the five
// objects answered through every face, reference counting, and the guard
// with its poisoned lock.
#include "app/plugin/com/com_object.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin/com/guard.hpp"
#include "app/plugin/com/identifiers.hpp"
#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/com/poison_mutex.hpp"
#include "core/base/internal_error.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {
namespace {

// Stand-in faces: only the FUnknown slots, which the frame provides.
template <int K>
class Face : public vst3::FUnknown {};

// The table is a reference template parameter, so it must name an object with static storage, and
// every alias below becomes a type of its own. The frame gets the derived class as its first
// argument, which is how it can reach the static interfaces() without a virtual call.
template <const auto& Table, class... Faces>
class TestObject final : public ComObject<TestObject<Table, Faces...>, Faces...> {
 public:
  explicit TestObject(int& destroyed) : destroyed_(destroyed) {}
  // Counting, rather than setting a flag, lets a test tell one destruction from two. The counter
  // belongs to the test's stack frame because the object is gone by the time it is read.
  ~TestObject() { ++destroyed_; }
  static std::span<const FaceEntry> interfaces() noexcept { return Table; }

 private:
  int& destroyed_;
};

using TestFactory = TestObject<kPluginFactoryInterfaces, Face<0>>;
using TestProcessor = TestObject<kAudioProcessorInterfaces, Face<0>, Face<1>, Face<2>, Face<3>>;
using TestController =
    TestObject<kEditControllerInterfaces, Face<0>, Face<1>, Face<2>, Face<3>, Face<4>, Face<5>>;
using TestView = TestObject<kEditorViewInterfaces, Face<0>, Face<1>>;
using TestTimer = TestObject<kHostTimerCallbackInterfaces, Face<0>>;

// The name is more than a label: check_object matches it as a string against ObjectCase::answers,
// so both spellings must agree exactly. A mismatch turns an expected answer into an expected
// kNoInterface.
struct Named {
  const char* name;
  vst3::Tuid id;
};

// Every identifier any object might be asked for.
const Named kAsked[] = {
    {"FUnknown", vst3::iid::FUnknown},
    {"IPluginBase", vst3::iid::IPluginBase},
    {"IPluginFactory", vst3::iid::IPluginFactory},
    {"IPluginFactory2", vst3::iid::IPluginFactory2},
    {"IPluginFactory3", vst3::iid::IPluginFactory3},
    {"IComponent", vst3::iid::IComponent},
    {"IAudioProcessor", vst3::iid::IAudioProcessor},
    {"IProcessContextRequirements", vst3::iid::IProcessContextRequirements},
    {"IConnectionPoint", vst3::iid::IConnectionPoint},
    {"IEditController", vst3::iid::IEditController},
    {"IEditController2", vst3::iid::IEditController2},
    {"INoteExpressionController", vst3::iid::INoteExpressionController},
    {"IMidiMapping", vst3::iid::IMidiMapping},
    {"IUnitInfo", vst3::iid::IUnitInfo},
    {"private editor", kPrivateEditorIid},
    {"IPlugView", vst3::iid::IPlugView},
    {"IPlugViewContentScaleSupport", vst3::iid::IPlugViewContentScaleSupport},
    {"ITimerHandler", vst3::iid::ITimerHandler},
    {"IEventHandler", vst3::iid::IEventHandler},
    {"IMessage", vst3::iid::IMessage},
    {"processor class", kProcessorClassId},
};

struct ObjectCase {
  const char* object;
  // Must equal the number of Face arguments in the matching alias, since it bounds the loop over
  // faces and also gives the offset of the reference count.
  int faces;
  // Interface name -> face; every other identifier gets kNoInterface.
  std::vector<std::pair<std::string, int>> answers;
};

// The test picks these rows by index, so their order is tied to the check_object calls.
// Identifiers that share a face number are answered with the same pointer: IPluginBase and
// IComponent both give face 0 of the processor.
const ObjectCase kObjects[] = {
    {"PluginFactory", 1, {{"FUnknown", 0}, {"IPluginFactory", 0}, {"IPluginFactory2", 0}}},
    {"AudioProcessor",
     4,
     {{"FUnknown", 0},
      {"IPluginBase", 0},
      {"IComponent", 0},
      {"IAudioProcessor", 1},
      {"IProcessContextRequirements", 2},
      {"IConnectionPoint", 3}}},
    {"EditController",
     6,
     {{"FUnknown", 0},
      {"IPluginBase", 0},
      {"IEditController", 0},
      {"INoteExpressionController", 1},
      {"IMidiMapping", 2},
      {"IUnitInfo", 3},
      {"IConnectionPoint", 4},
      {"private editor", 5}}},
    {"EditorView", 2, {{"FUnknown", 0}, {"IPlugView", 0}, {"IPlugViewContentScaleSupport", 1}}},
    {"HostTimerCallback", 1, {{"FUnknown", 0}, {"ITimerHandler", 0}}},
};

// The object starts with one reference. Each successful query adds one, which is given back
// through the returned pointer, so the count is 1 again before the next question and at the end of
// the loops.
template <class Object>
void check_object(const ObjectCase& c) {
  int destroyed = 0;
  auto* object = new Object(destroyed);
  char* block = reinterpret_cast<char*>(object);
  for (int face = 0; face < c.faces; ++face) {
    // Face k sits at block + 8k; the count follows the last face.
    ASSERT_EQ(static_cast<char*>(object->face(face)) - block, 8 * face) << c.object;
    auto* through = static_cast<vst3::FUnknown*>(object->face(face));
    for (const Named& asked : kAsked) {
      // Stays empty when the row does not list the identifier, which selects the kNoInterface
      // branch. Face 0 is a real answer, so a plain zero could not stand for "not listed".
      std::optional<int> expected;
      for (const auto& [name, answer_face] : c.answers) {
        if (name == asked.name) expected = answer_face;
      }
      // Starting from a non-null pointer makes the later null check prove that a refused query
      // cleared the output.
      void* obj = &destroyed;
      const vst3::tresult result = through->queryInterface(asked.id.data(), &obj);
      const std::string where =
          std::string(c.object) + " face " + std::to_string(face) + " asked " + asked.name;
      if (!expected) {
        EXPECT_EQ(result, vst3::kNoInterface) << where;
        EXPECT_EQ(obj, nullptr) << where;
        continue;
      }
      EXPECT_EQ(result, vst3::kResultOk) << where;
      // The answer depends on the identifier and not on the face asked: IConnectionPoint on the
      // processor gives block + 8 * 3 = block + 24 from all four faces.
      EXPECT_EQ(obj, block + 8 * *expected) << where;
      EXPECT_EQ(object->reference_count(), 2) << where;
      EXPECT_EQ(static_cast<vst3::FUnknown*>(obj)->release(), 1u) << where;
    }
  }
  std::int64_t stored_count = 0;
  // Reads the count straight from the block, at byte 32 for the processor's four faces and byte 48
  // for the controller's six. Copying the bytes avoids reading the memory through a pointer of an
  // unrelated type.
  std::memcpy(&stored_count, block + 8 * c.faces, sizeof stored_count);
  EXPECT_EQ(stored_count, 1) << c.object;
  EXPECT_EQ(destroyed, 0);
  // This release ends the object's life, so only the counter outside the block may be read
  // afterwards.
  EXPECT_EQ(object->release(), 0u);
  EXPECT_EQ(destroyed, 1) << c.object;
}

TEST(ComObject, EachObjectAnswersItsTableThroughEveryFace) {
  check_object<TestFactory>(kObjects[0]);
  check_object<TestProcessor>(kObjects[1]);
  check_object<TestController>(kObjects[2]);
  check_object<TestView>(kObjects[3]);
  check_object<TestTimer>(kObjects[4]);
}

TEST(ComObject, NullArgumentsOfQueryInterface) {
  int destroyed = 0;
  auto* object = new TestProcessor(destroyed);
  auto* face = static_cast<vst3::FUnknown*>(object->face(2));
  EXPECT_EQ(face->queryInterface(vst3::iid::IComponent.data(), nullptr), vst3::kInvalidArgument);
  void* obj = &destroyed;
  // A null identifier is refused, but the output pointer is still valid and must be cleared.
  // Neither refusal may take a reference, hence the count of 1 below.
  EXPECT_EQ(face->queryInterface(nullptr, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(object->reference_count(), 1);
  object->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, CountsReferencesAndDestroysOnceOnTheLastRelease) {
  int destroyed = 0;
  auto* object = new TestController(destroyed);
  // The last face and the object itself must work on one shared count. Mixing the two, it runs 1,
  // 2, 3, 2, 1, 0, and the final release comes through the face.
  auto* last_face = static_cast<vst3::FUnknown*>(object->face(5));
  EXPECT_EQ(last_face->addRef(), 2u);
  EXPECT_EQ(object->addRef(), 3u);
  EXPECT_EQ(last_face->release(), 2u);
  EXPECT_EQ(object->release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(last_face->release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectDeathTest, OverflowedCountEndsTheProcess) {
  int destroyed = 0;
  auto* object = new TestTimer(destroyed);
  // Drive the count negative as a wrapped counter would leave it.
  const std::int64_t negative = -5;
  // This object has a single face, so its count sits at byte 8. A layout change in the frame has
  // to be followed here and in the restore below.
  std::memcpy(reinterpret_cast<char*>(object) + 8, &negative, sizeof negative);
  // The statement runs in a child process, so the parent's count is still -5 afterwards. It is set
  // back to 1 so that the ordinary release can destroy the object.
  EXPECT_DEATH(object->addRef(), "");
  std::int64_t one = 1;
  std::memcpy(reinterpret_cast<char*>(object) + 8, &one, sizeof one);
  object->release();
}

class FailingTeardown final : public ComObject<FailingTeardown, Face<0>> {
 public:
  explicit FailingTeardown(const bool& fail) : fail_(fail) {}
  // Destructors are noexcept by default, and an exception would then end the process at this
  // boundary, before the frame's release could meet it.
  ~FailingTeardown() noexcept(false) {
    if (fail_) base::internal_error("teardown failed");
  }
  static std::span<const FaceEntry> interfaces() noexcept { return kHostTimerCallbackInterfaces; }

 private:
  // Held by reference so the test can switch the failure off after the object has been built.
  const bool& fail_;
};

TEST(ComObjectDeathTest, FailedTeardownEndsTheProcess) {
  bool fail = true;
  auto* object = new FailingTeardown(fail);
  EXPECT_EQ(object->addRef(), 2u);
  EXPECT_EQ(object->release(), 1u);
  EXPECT_DEATH(object->release(), "");
  fail = false;  // the test process itself still owns the object
  EXPECT_EQ(object->release(), 0u);
}

TEST(Guard, ReturnsEachResultTypesFallback) {
  const auto fail = []() -> int { base::internal_error("broken invariant"); };
  // Both arms yield kResultOk, so kResultFalse can only have come from the guard. The next check
  // shows that a result returned normally passes through unchanged.
  EXPECT_EQ(guarded([&] { return fail() == 0 ? vst3::kResultOk : vst3::kResultOk; }),
            vst3::kResultFalse);
  EXPECT_EQ(guarded([] { return vst3::kInvalidArgument; }), vst3::kInvalidArgument);
  EXPECT_EQ(guarded_or(0.0, [&] { return fail() + 0.5; }), 0.0);
  int target = 0;
  EXPECT_EQ(guarded_or<void*>(nullptr, [&]() -> void* { return fail() ? &target : nullptr; }),
            nullptr);
  bool ran = false;
  guarded_void([&] {
    ran = true;
    throw 7;  // not only internal errors are stopped
  });
  EXPECT_TRUE(ran);
}

// A body under the object's lock, as every method of a COM object runs.
struct LockedObject {
  PoisonMutex mutex{"controller lock poisoned"};
  int value = 0;

  vst3::tresult set(int to, bool fail) {
    return guarded([&] {
      // The lock is taken inside the guarded body, so a refused lock also becomes kResultFalse,
      // and a failure unwinds the lock before the guard returns.
      auto lock = mutex.lock();
      // Written before the possible failure, so a failed call leaves its value behind: set(3,
      // true) stores 3, while the refused set(4, false) stores nothing.
      value = to;
      if (fail) base::internal_error("broken invariant");
      return vst3::kResultOk;
    });
  }
};

TEST(PoisonMutex, AFailedBodyLeavesItsLockPoisonedForTheNextCaller) {
  LockedObject object;
  EXPECT_EQ(object.set(1, false), vst3::kResultOk);
  EXPECT_EQ(object.set(2, false), vst3::kResultOk);
  EXPECT_FALSE(object.mutex.poisoned());

  EXPECT_EQ(object.set(3, true), vst3::kResultFalse);
  EXPECT_TRUE(object.mutex.poisoned());
  EXPECT_EQ(object.set(4, false), vst3::kResultFalse);
  EXPECT_EQ(object.value, 3);  // the refused caller never reached the state
  try {
    // Called without a guard, so the exception and its text reach the test instead of being turned
    // into a result.
    object.mutex.lock();
    ADD_FAILURE() << "a poisoned lock was taken";
  } catch (const base::InternalError& error) {
    EXPECT_EQ(error.text(), "controller lock poisoned");
  }
  // Refusing unlocked the mutex again: a try finds it free and still refuses.
  EXPECT_THROW(object.mutex.try_lock(), base::InternalError);
}

TEST(PoisonMutex, TryLockIsEmptyWhileAnotherHolds) {
  PoisonMutex mutex("render lock poisoned");
  auto held = mutex.lock();
  bool taken = true;
  // The try is made from a second thread because the first already holds the lock. Since taken
  // starts as true, false must come from the try, and join() orders that write before the read.
  std::thread other([&] { taken = mutex.try_lock().has_value(); });
  other.join();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace veltrane::plugin
