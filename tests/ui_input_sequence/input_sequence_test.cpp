#include "kit/ui/input_sequence/input_sequence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::kit {
namespace {

using input::KeyEvent;
using input::PointerButtonEvent;
using input::PointerMoved;
using input::TextEvent;

Modifiers ctrl_held() {
  Modifiers m;
  m.ctrl = true;
  m.command = true;
  return m;
}

Modifiers shift_held() {
  Modifiers m;
  m.shift = true;
  return m;
}

KeyEvent key_press(Key key, Modifiers modifiers = {}) {
  return KeyEvent{key, input::default_physical_key(key), true, false, modifiers};
}
KeyEvent key_release(Key key, Modifiers modifiers = {}) {
  return KeyEvent{key, input::default_physical_key(key), false, false, modifiers};
}
PointerButtonEvent press_at(float x, Modifiers modifiers = {}) {
  return PointerButtonEvent{{x, 10.0f}, PointerButton::Primary, true, modifiers};
}
PointerButtonEvent release_at(float x) {
  return PointerButtonEvent{{x, 10.0f}, PointerButton::Primary, false, {}};
}

// One letter per event, so a frame's delivery reads as a word.
std::string tag_of(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    std::string tag = key->pressed ? "K" : "k";
    return tag + static_cast<char>(key->key < 128 ? key->key : '?');
  }
  if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
    return button->pressed ? "P" : "p";
  }
  if (const auto* text = std::get_if<TextEvent>(&event)) return "'" + text->text;
  if (std::holds_alternative<PointerMoved>(event)) return "m";
  return "?";
}

// Runs the hook directly, one frame per call, as the context would.
struct InputSequenceHarness {
  ui::Context context;
  InputSequence plugin;
  Modifiers last_modifiers;
  std::string frame(std::vector<InputEvent> events, Modifiers held = {}) {
    ui::FrameInput raw;
    raw.events = std::move(events);
    raw.modifiers = held;
    plugin.on_input(context, raw);
    last_modifiers = raw.modifiers;
    std::string word;
    for (const InputEvent& event : raw.events) word += tag_of(event) + " ";
    // A pass ends: the context counts it.
    context.run_frame({}, [](ui::Context&) {});
    return word;
  }
};

struct OrderingCase {
  const char* name;
  std::vector<InputBarrier> barriers;
  std::vector<InputEvent> events;
  std::vector<std::string> frames;  // what each frame delivers
};

TEST(InputSequenceTest, DeliversUpToAndIncludingTheFirstBarrierPerFrame) {
  const std::vector<InputBarrier> press{PointerButtonBarrier{PointerButton::Primary}};
  const std::vector<InputBarrier> key_a{KeyBarrier{input::keys::kA}};
  const std::vector<InputBarrier> ctrl_s{ShortcutBarrier{ctrl_held(), input::keys::kS}};
  const std::vector<OrderingCase> cases = {
      {"two presses split over two frames",
       press,
       {PointerMoved{{1, 1}}, press_at(1), release_at(1), press_at(2), release_at(2)},
       {"m P ", "p P ", "p ", ""}},
      {"a barrier key release does not split",
       key_a,
       {key_press(input::keys::kA), key_release(input::keys::kA), key_press(input::keys::kS)},
       {"Ka ", "ka Ks ", ""}},
      {"text between two barriers arrives with the second",
       key_a,
       {key_press(input::keys::kA), TextEvent{"x"}, TextEvent{"y"}, key_press(input::keys::kA)},
       {"Ka ", "'x 'y Ka ", ""}},
      {"a shortcut matches only its logical modifiers",
       ctrl_s,
       {key_press(input::keys::kS), key_press(input::keys::kS, ctrl_held()),
        key_press(input::keys::kS, ctrl_held())},
       {"Ks Ks ", "Ks ", ""}},
      {"an empty list passes everything in one frame",
       {},
       {press_at(1), release_at(1), press_at(2), key_press(input::keys::kA)},
       {"P p P Ka ", ""}},
  };
  for (const OrderingCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputSequenceHarness harness;
    harness.plugin.set_barriers(c.barriers);
    std::vector<std::string> delivered;
    delivered.push_back(harness.frame(c.events));
    while (delivered.size() < c.frames.size()) delivered.push_back(harness.frame({}));
    EXPECT_EQ(delivered, c.frames);
  }
}

TEST(InputSequenceTest, ASecondHookCallInOnePassDeliversNothing) {
  InputSequenceHarness harness;
  harness.plugin.set_barriers(primary_press_barriers());
  ui::FrameInput first;
  first.events = {press_at(1), press_at(2)};
  harness.plugin.on_input(harness.context, first);
  ASSERT_EQ(first.events.size(), 1u);
  ui::FrameInput again;
  harness.plugin.on_input(harness.context, again);
  EXPECT_TRUE(again.events.empty());
  EXPECT_EQ(harness.plugin.pending(0), 1u);
}

TEST(InputSequenceTest, HeldBackFramesCarryTheModifiersOfTheirLastKeyOrButtonEvent) {
  InputSequenceHarness harness;
  harness.plugin.set_barriers({KeyBarrier{input::keys::kA}});
  // The frame's held modifiers are the newest (Ctrl); the first delivery
  // ends with a Shift press, the second with a plain key.
  harness.frame({key_press(input::keys::kA, shift_held()), TextEvent{"q"},
                 key_press(input::keys::kS), key_press(input::keys::kA, ctrl_held())},
                ctrl_held());
  EXPECT_EQ(harness.last_modifiers, shift_held());
  harness.frame({}, ctrl_held());
  EXPECT_EQ(harness.last_modifiers, ctrl_held());
  // Nothing held back: the frame's own modifiers stand.
  harness.frame({TextEvent{"z"}}, shift_held());
  EXPECT_EQ(harness.last_modifiers, shift_held());
  // Held back events without a key or button leave them alone too.
  harness.plugin.set_barriers(primary_press_barriers());
  harness.frame({press_at(1, ctrl_held()), TextEvent{"a"}}, shift_held());
  EXPECT_EQ(harness.last_modifiers, ctrl_held());
  harness.frame({}, shift_held());
  EXPECT_EQ(harness.last_modifiers, shift_held());
}

TEST(InputSequenceTest, InstallingAnEqualListKeepsThePluginAsItIs) {
  ui::Context context;
  install_input_sequence(context, primary_press_barriers());
  InputSequence* plugin = context.find_plugin<InputSequence>();
  ASSERT_NE(plugin, nullptr);
  const InputBarrier* storage = plugin->barriers().data();
  install_input_sequence(context, primary_press_barriers());
  EXPECT_EQ(context.find_plugin<InputSequence>(), plugin);
  EXPECT_EQ(plugin->barriers().data(), storage);
  install_input_sequence(context, {KeyBarrier{input::keys::kA}});
  EXPECT_EQ(plugin->barriers(), (std::vector<InputBarrier>{KeyBarrier{input::keys::kA}}));
}

TEST(InputSequenceTest, TheContextDeliversHeldEventsInLaterFramesAndAsksForThem) {
  ui::Context context;
  install_input_sequence(context, primary_press_barriers());
  std::vector<std::string> seen;
  auto body = [&](ui::Context& c) {
    std::string word;
    for (const InputEvent& event : c.events()) word += tag_of(event) + " ";
    seen.push_back(word);
  };
  ui::FrameInput input;
  input.events = {press_at(1), release_at(1), press_at(3), release_at(3)};
  const ui::FrameOutput first = context.run_frame(std::move(input), body);
  EXPECT_EQ(first.repaint_after, 0.0);
  for (int i = 0; i < 3; ++i) context.run_frame({}, body);
  EXPECT_EQ(seen, (std::vector<std::string>{"P ", "p P ", "p ", ""}));
  EXPECT_EQ(context.run_frame({}, body).repaint_after, std::nullopt);
}

TEST(InputSequenceTest, TheHeadlessDriverDeliversOnePrimaryPressPerFrame) {
  std::vector<std::size_t> presses;
  ui::HeadlessUi headless = ui::acceptance_headless_context_new([&](ui::Context& c) {
    std::size_t count = 0;
    for (const InputEvent& event : c.events()) {
      if (tag_of(event) == "P") ++count;
    }
    presses.push_back(count);
  });
  ui::acceptance_run_frame(headless, {press_at(1), release_at(1), press_at(2), release_at(2)}, {});
  ui::acceptance_settle_frames(headless);
  EXPECT_EQ(presses, (std::vector<std::size_t>{1, 1, 0, 0}));
}

TEST(InputSequenceTest, TheRingKeepsOrderAcrossGrowth) {
  InputEventRing ring;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) ring.push(TextEvent{std::to_string(i)});
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(std::get<TextEvent>(ring.pop()).text, std::to_string(i));
    }
    while (!ring.empty()) ring.pop();
  }
  EXPECT_GE(ring.capacity(), 40u);
  EXPECT_THROW(ring.pop(), base::InternalError);
}

}  // namespace
}  // namespace veltrane::kit
