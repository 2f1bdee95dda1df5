// The output-effects pane and its pages through the headless driver on one
// edit session: the chain edits each gesture queues, the strip's drag and
// its cancel, the parameter rows by kind and key, the slider's live values
// and its one commit, the page dispatcher and the authoring baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/effects/effect_kinds.hpp"
#include "app/workbench/effects/effect_page.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/text/kit_fonts.hpp"

namespace veltrane::workbench {
namespace effects_pane_test {
namespace {

using fx::EffectKindId;
using P = fx::EffectParameterId;

// Takes the kind from the sound catalogue, with whatever settings its entry carries. A kind
// without an entry falls through to the plain kind built from its id, so a test can also ask for
// kinds the catalogue does not list.
fx::EffectKind catalogue_kind(EffectKindId id) {
  for (const sound::EffectKindCatalogueEntry& entry : sound::effect_kind_catalogue()) {
    if (entry.kind.id() == id) return entry.kind;
  }
  return fx::effect_kind(id);
}

// The pane above the details panel for one session, drawn at the origin.
struct EffectsRig {
  // Members are built in this order, and headless comes last: its callback captures this and draws
  // from the session, state and sizes above it. Since the callback holds the rig's address, a rig
  // must stay where it was constructed.
  sound::SoundEditSession session;
  EffectsEditorState state;
  std::uint32_t rate = 48000;
  // Read again by context() on every draw, so a test can change it between frames and see the same
  // rig locked or editable.
  bool locked = false;
  ui::Vec2 pane{1000.0f, 94.0f};
  float details_width = 400.0f;
  // What the latest pass produced; draw() empties it first. The intents list below grows from
  // frame to frame instead, until a test clears it.
  WorkbenchFrameEdits last;
  std::vector<WorkbenchIntent> intents;
  ui::HeadlessUi headless;

  EffectsRig()
      : session(admit()),
        headless(ui::acceptance_headless_context_new([this](ui::Context& c) { draw(c); })) {
    headless.screen = {1000.0f, 700.0f};
  }

  static sound::SoundEditSession admit() {
    // A failed admission throws because this runs in the constructor's initialiser list, where
    // gtest's ASSERT macros cannot be used.
    auto session =
        sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
    if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
    return std::move(*session);
  }

  EffectPageContext context() const {
    return EffectPageContext{session, std::nullopt, rate, locked};
  }

  void draw(ui::Context& c) {
    // A frame can take more than one pass. Starting each pass from empty edits keeps the intents
    // and widget names of a discarded pass out of the next one.
    last = {};
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless.screen;
    ui::area(c, "effects-rig", options, [&](ui::Ui& ui) {
      ui.scope(ui::Id::make("pane"), ui::Rect::from_min_size({0.0f, 0.0f}, pane),
               [&](ui::Ui& p) { output_effects_pane_show(p, context(), state, last); });
      // The details panel starts 10 points below the pane. With the pane 94 high it spans y 104 to
      // 664, which stays inside the 700 point screen so its widgets can be reached by the pointer.
      ui.scope(ui::Id::make("details"),
               ui::Rect::from_min_size({0.0f, pane.y + 10.0f}, {details_width, 560.0f}),
               [&](ui::Ui& d) { effect_details_panel_show(d, context(), state, last); });
    });
    // The pane and the panel only collect their names in last. Handing them to the context is what
    // lets has, rect and click find a widget by name.
    for (const ui::NamedWidgetRecord& record : last.named_widgets) {
      c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // As the shell does, only the pass that is kept hands its intents on.
    if (!c.will_discard()) {
      for (WorkbenchIntent& intent : last.intents) intents.push_back(intent);
    }
  }

  void settle() { ui::acceptance_settle_frames(headless); }
  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(headless, name).has_value();
  }
  ui::Rect rect(std::string_view name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    // Throws when the widget was not drawn, which fails the test with the driver's message instead
    // of letting it go on with an empty rectangle. Settle once before asking, since names come
    // from frames already run.
    if (!found) throw std::runtime_error(found.error());
    return found->rect;
  }
  void click(std::string_view name) {
    auto clicked = ui::acceptance_click_widget_center(headless, name);
    if (!clicked) throw std::runtime_error(clicked.error());
  }
  void frame(std::vector<ui::InputEvent> events) {
    // Runs one frame with just these events. The drag tests use it in place of the driver's whole
    // drag so that they can look at the state, or change the session, while a button is still
    // held.
    ui::acceptance_run_frame(headless, std::move(events), {});
  }

  // Commits `edits` to the session as if the application had applied them.
  void commit(std::vector<sound::EffectEdit> edits) {
    // Goes straight to the session and leaves the editor state alone. The state still refers to
    // the earlier revision until the next frame is drawn, which is the situation the tests of a
    // change between frames need.
    std::vector<sound::DesignEdit> design;
    for (auto& e : edits) design.push_back(sound::DesignEdit{sound::DesignEdit::Effect{e}});
    auto result =
        sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "test"), design);
    if (!result) throw std::runtime_error(sound::fmt_authoring_error(result.error()));
    auto done = sound::commit_sound_edit_transaction(session, std::move(*result));
    if (!done) throw std::runtime_error(sound::fmt_authoring_error(done.error()));
  }
  // Appends effects of `kinds` in order; their ids.
  std::vector<std::uint32_t> chain(std::initializer_list<EffectKindId> kinds) {
    // Each effect goes through the pane's own append and is committed before the next one, so
    // every append sees the chain left by the previous. Neither the rig's state nor its intents
    // are touched: a test starts with nothing selected and no recorded intents.
    std::vector<std::uint32_t> ids;
    for (EffectKindId kind : kinds) {
      WorkbenchFrameEdits edits;
      // A fresh state for each append. The append selects the effect it adds, so selected_effect
      // is how the new id is read back further down.
      EffectsEditorState scratch;
      append_output_effect(session, scratch, catalogue_kind(kind), edits);
      auto& authored = std::get<WorkbenchIntent::AuthoredEdit>(edits.intents.at(0).kind);
      // The transaction is moved out of the queued intent, which is local to this iteration and
      // not used afterwards.
      auto result = sound::apply_sound_edits(std::move(authored.transaction), authored.edits);
      if (!result) throw std::runtime_error(sound::fmt_authoring_error(result.error()));
      if (!sound::commit_sound_edit_transaction(session, std::move(*result))) {
        throw std::runtime_error("commit");
      }
      ids.push_back(scratch.selected_effect);
    }
    return ids;
  }
  std::vector<std::uint8_t> kinds() const {
    // The numbers the tests below compare with: 4 is an authored edit of the chain, 6 a control
    // batch. During a slider drag 7 opens the gesture, 8 carries a live value and 9 closes it.
    std::vector<std::uint8_t> out;
    for (const WorkbenchIntent& intent : intents) out.push_back(intent.kind_number());
    return out;
  }
  const fx::EffectDocument& document() const { return effect_document_of(session); }
};

const std::vector<sound::EffectEdit>& chain_edits(const WorkbenchIntent& intent,
                                                  std::vector<sound::EffectEdit>& out) {
  // The result refers to the caller's vector, so it lives as long as that vector does. An edit
  // that is not an effect edit makes std::get throw, which fails the test.
  out.clear();
  for (const sound::DesignEdit& edit : std::get<WorkbenchIntent::AuthoredEdit>(intent.kind).edits) {
    out.push_back(std::get<sound::DesignEdit::Effect>(edit.kind).edit);
  }
  return out;
}

// The document an authored intent would leave, applied to the session.
fx::EffectDocument applied(const sound::SoundEditSession& session, const WorkbenchIntent& intent) {
  const auto& authored = std::get<WorkbenchIntent::AuthoredEdit>(intent.kind);
  // Nothing is committed, so the session keeps its revision and the same intent can be applied
  // again. When the edits yield no new document the session's present one is returned.
  auto result = sound::apply_sound_edits(authored.transaction, authored.edits);
  if (!result) throw std::runtime_error(sound::fmt_authoring_error(result.error()));
  return result->document ? *result->document->effects() : effect_document_of(session);
}

std::vector<std::uint32_t> order_of(const fx::EffectDocument& document) {
  auto chain = sound::project_effect_chain_order(document);
  // An empty list means that the graph is not a serial chain. It cannot be confused with a chain
  // without effects, whose order still holds the input, {0}.
  return chain ? chain->order : std::vector<std::uint32_t>{};
}

TEST(EffectsChain, EditsEachGestureQueues) {
  // Delete: last, middle, only.
  struct Case {
    const char* name;
    bool only;    // a chain of one effect, else of three
    int deleted;  // index into the chain's effects
    // Indices into the chain's ids of the effects that remain, in order. For "middle" {0, 2}
    // becomes the expected order {0, ids[0], ids[2]}.
    std::vector<int> left;
  };
  const Case deletes[] = {
      {"last", false, 2, {0, 1}}, {"middle", false, 1, {0, 2}}, {"only", true, 0, {}}};
  for (const Case& c : deletes) {
    SCOPED_TRACE(c.name);
    EffectsRig rig;
    const std::vector<std::uint32_t> ids =
        c.only ? rig.chain({EffectKindId::Gain})
               : rig.chain({EffectKindId::Gain, EffectKindId::Echo, EffectKindId::Reverb});
    WorkbenchFrameEdits edits;
    // Called directly and without a frame, so the one intent checked here comes from the delete
    // and not from drawing the pane.
    delete_output_effect(rig.session, rig.state, ids[c.deleted], edits);
    ASSERT_EQ(edits.intents.size(), 1u);
    EXPECT_EQ(std::get<WorkbenchIntent::AuthoredEdit>(edits.intents[0].kind).label,
              "Delete output effect");
    const fx::EffectDocument after = applied(rig.session, edits.intents[0]);
    // The input, node 0, heads every order. In the "only" case nothing is added to it, so the
    // output is expected to fall back to the input itself.
    std::vector<std::uint32_t> want{0};
    for (int i : c.left) want.push_back(ids[i]);
    EXPECT_EQ(order_of(after), want);
    EXPECT_EQ(after.output, want.back());
  }
  // The input does not delete.
  {
    EffectsRig rig;
    WorkbenchFrameEdits edits;
    // Node 0 is the input; the request is dropped without an intent, not queued as an edit that
    // would fail later.
    delete_output_effect(rig.session, rig.state, 0, edits);
    EXPECT_TRUE(edits.intents.empty());
  }
  // Append to an empty chain, then after the last.
  {
    EffectsRig rig;
    rig.settle();
    // The count is shown for a session without output effects too.
    EXPECT_TRUE(rig.has("effects-count"));
    const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain, EffectKindId::Echo});
    // The second effect lands behind the first, not directly behind the input, because the first
    // was already committed when it was appended.
    EXPECT_EQ(order_of(rig.document()), (std::vector<std::uint32_t>{0, ids[0], ids[1]}));
    EXPECT_NE(ids[0], ids[1]);
  }
}

TEST(EffectsChain, DeletingARoutedGraphsOutputMovesTheOutputToItsSource) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain, EffectKindId::Echo});
  // A second input makes the graph non-serial.
  rig.commit(
      {sound::EffectEdit{sound::EffectEdit::AddInput{ids[1], fx::EffectConnection{0, 0.5}}}});
  // Confirms the precondition: with both ids[0] and the input feeding ids[1] there is no single
  // order to project, so the delete cannot work from a chain order.
  ASSERT_FALSE(sound::project_effect_chain_order(rig.document()));
  WorkbenchFrameEdits edits;
  delete_output_effect(rig.session, rig.state, ids[1], edits);
  ASSERT_EQ(edits.intents.size(), 1u);
  std::vector<sound::EffectEdit> out;
  chain_edits(edits.intents[0], out);
  // The removal comes first and the new output second. Of the two sources of the deleted node the
  // output goes to ids[0], the one from the append, and not to the input added as a second
  // connection.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<sound::EffectEdit::RemoveNode>(out[0].kind).node, ids[1]);
  EXPECT_EQ(std::get<sound::EffectEdit::SetOutput>(out[1].kind).node, ids[0]);
  EXPECT_EQ(applied(rig.session, edits.intents[0]).output, ids[0]);
}

TEST(EffectsChain, SlotsSitAtTheirPitchAndANewEffectIsSelectedAndRevealed) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids =
      rig.chain({EffectKindId::Gain, EffectKindId::Echo, EffectKindId::Reverb});
  rig.settle();
  // Slots are measured from the strip's left edge: 8 points of margin, then one slot every 144.
  // The input and the three effects therefore start at 8, 152, 296 and 440.
  const float left = rig.rect("effect-chain").min.x;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint32_t id = i == 0 ? 0 : ids[i - 1];
    EXPECT_FLOAT_EQ(rig.rect("effect-preview-node:" + std::to_string(id)).min.x,
                    left + 8.0f + 144.0f * static_cast<float>(i));
  }
  rig.click("effect-add");
  // The entry exists once the click on the add button has opened its menu, so the two clicks must
  // stay in this order.
  rig.click("effect-context-add:stereo_width");
  // A single authored edit is recorded; the three effects of the setup were committed by chain()
  // and left no intents here.
  ASSERT_EQ(rig.kinds(), std::vector<std::uint8_t>{4});
  EXPECT_TRUE(rig.state.selection_present);
  EXPECT_TRUE(rig.state.details_present);
  // The rig does not apply the queued edit, so the new effect is selected and its details are
  // requested before the session holds it.
  EXPECT_EQ(rig.state.details_effect, rig.state.selected_effect);
}

TEST(EffectsChain, TheAddEffectCaretKeepsClearOfItsLabel) {
  EffectsRig rig;
  // Installed before the first frame, so that the label is laid out and measured with the kit's
  // fonts.
  kit::install_kit_fonts(*rig.headless.context);
  rig.settle();
  const ui::Rect button = rig.rect("effect-add");
  std::optional<ui::Rect> label;
  for (const ui::PaintedText& shown : ui::acceptance_painted_texts(rig.headless)) {
    // Text is matched by its start and by lying inside the button, so the same words painted
    // elsewhere are not taken for the label.
    if (shown.text.starts_with("Add effect") && button.contains(shown.rect.center())) {
      label = shown.rect;
    }
  }
  // The caret: the one filled triangle painted inside the button.
  std::optional<ui::Rect> caret;
  for (const auto& [layer, shapes] : rig.headless.context->graphics().in_order()) {
    (void)layer;
    for (const ui::ClippedShape& clipped : *shapes) {
      const auto* path = std::get_if<ui::PathShape>(&clipped.shape);
      // A triangle is recognised by its outline: a closed path of exactly three points. Other
      // shapes and paths are passed over.
      if (path == nullptr || path->points.size() != 3 || !path->closed) continue;
      // The box starts at the first point and grows over the rest. Starting from a default
      // rectangle could pull the origin into the bounds.
      ui::Rect box{path->points[0], path->points[0]};
      for (const ui::Vec2 point : path->points) {
        box.min = {std::min(box.min.x, point.x), std::min(box.min.y, point.y)};
        box.max = {std::max(box.max.x, point.x), std::max(box.max.y, point.y)};
      }
      if (button.contains(box.center())) caret = box;
    }
  }
  // Both must have been found before the comparisons below dereference them.
  ASSERT_TRUE(label && caret);
  EXPECT_LE(label->max.x, caret->min.x) << "the label runs into the caret";
  EXPECT_GE(label->min.x, button.min.x);
  EXPECT_NEAR(caret->max.x, button.max.x - 8.0f, 0.01f) << "at the inner right edge";
}

TEST(EffectsChain, DraggingOntoAnotherSlotExchangesThemAndNothingElseDoes) {
  struct Case {
    const char* name;
    int from;  // slot index; 0 is the input
    int onto;  // slot index, -1 outside the strip
    bool queued;
  };
  const Case cases[] = {{"onto another", 1, 3, true},
                        {"onto itself", 2, 2, false},
                        {"onto the input", 2, 0, false},
                        {"outside", 1, -1, false},
                        {"the input", 0, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectsRig rig;
    const std::vector<std::uint32_t> ids =
        rig.chain({EffectKindId::Gain, EffectKindId::Echo, EffectKindId::Reverb});
    rig.settle();
    const auto slot = [&](int i) {
      return "effect-preview-node:" + std::to_string(i == 0 ? 0 : ids[i - 1]);
    };
    const ui::Vec2 from = rig.rect(slot(c.from)).center();
    // For -1 the pointer goes straight down to y 400, far below the 94 point pane, so the release
    // hits no slot.
    const ui::Vec2 to = c.onto < 0 ? ui::Vec2{from.x, 400.0f} : rig.rect(slot(c.onto)).center();
    // Drops what settling may have recorded, so that the count below belongs to the drag alone.
    rig.intents.clear();
    ui::acceptance_drag_pointer(rig.headless, from.x, from.y, to.x, to.y);
    rig.settle();
    // The transaction opened by a drag must be gone after every release, whether or not it queued
    // an exchange.
    EXPECT_FALSE(rig.state.drag_transaction.has_value());
    std::size_t authored = 0;
    for (const WorkbenchIntent& intent : rig.intents) {
      if (const auto* a = std::get_if<WorkbenchIntent::AuthoredEdit>(&intent.kind)) {
        ++authored;
        EXPECT_EQ(a->label, "Exchange output effects");
        const std::vector<std::uint32_t> order = order_of(applied(rig.session, intent));
        // The order expected for slots 1 and 3: Gain and Reverb trade places and Echo between them
        // stays, an exchange and not an insertion. It fits the one queued case of the table;
        // another queued case would need its own order.
        EXPECT_EQ(order, (std::vector<std::uint32_t>{0, ids[2], ids[1], ids[0]}));
      }
    }
    EXPECT_EQ(authored, c.queued ? 1u : 0u);
  }
}

TEST(EffectsChain, ASecondaryPressMidDragCancelsUntilEveryButtonIsUp) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain, EffectKindId::Echo});
  rig.settle();
  const ui::Vec2 from = rig.rect("effect-preview-node:" + std::to_string(ids[0])).center();
  const ui::Vec2 to = rig.rect("effect-preview-node:" + std::to_string(ids[1])).center();
  using input::PointerButtonEvent;
  using input::PointerMoved;
  rig.frame({PointerMoved{from}, PointerButtonEvent{from, ui::PointerButton::Primary, true, {}}});
  // Four equal steps, the last of which reaches the other slot, so the release further down would
  // be a valid drop if the drag had not been cancelled.
  for (int i = 1; i <= 4; ++i) {
    rig.frame({PointerMoved{{from.x + (to.x - from.x) * i / 4.0f, from.y}}});
  }
  ASSERT_TRUE(rig.state.drag_transaction.has_value());
  rig.frame({PointerButtonEvent{to, ui::PointerButton::Secondary, true, {}}});
  EXPECT_FALSE(rig.state.drag_transaction.has_value());
  // The latch outlives the drag itself. The primary button is still down at this point, and
  // without the latch its further movement could be taken for a new drag.
  EXPECT_TRUE(rig.state.cancel_latch);
  rig.frame({PointerButtonEvent{to, ui::PointerButton::Secondary, false, {}}});
  EXPECT_TRUE(rig.state.cancel_latch) << "the primary button is still held";
  rig.intents.clear();
  // With this release no button is held any more. It happens over the other slot and must still
  // not exchange anything.
  rig.frame({PointerButtonEvent{to, ui::PointerButton::Primary, false, {}}});
  rig.settle();
  EXPECT_FALSE(rig.state.cancel_latch);
  // Kind 4 is the authored edit. Other intents may be recorded here; an edit of the chain may not.
  for (const WorkbenchIntent& intent : rig.intents) EXPECT_NE(intent.kind_number(), 4);
}

TEST(EffectsChain, ADropAfterTheSoundChangedQueuesNothing) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain, EffectKindId::Echo});
  rig.settle();
  const ui::Vec2 from = rig.rect("effect-preview-node:" + std::to_string(ids[0])).center();
  const ui::Vec2 to = rig.rect("effect-preview-node:" + std::to_string(ids[1])).center();
  using input::PointerButtonEvent;
  using input::PointerMoved;
  rig.frame({PointerMoved{from}, PointerButtonEvent{from, ui::PointerButton::Primary, true, {}}});
  for (int i = 1; i <= 4; ++i)
    rig.frame({PointerMoved{{from.x + (to.x - from.x) * i / 4.0f, from.y}}});
  ASSERT_TRUE(rig.state.drag_transaction.has_value());
  // An undo-like change between frames.
  rig.commit({sound::EffectEdit{sound::EffectEdit::SetParameter{ids[0], P::Level, 0.5}}});
  rig.intents.clear();
  // The release is over a real slot, and ids[0] and ids[1] both still exist. The changed revision
  // alone is what must stop the exchange.
  rig.frame({PointerButtonEvent{to, ui::PointerButton::Primary, false, {}}});
  rig.settle();
  for (const WorkbenchIntent& intent : rig.intents) EXPECT_NE(intent.kind_number(), 4);
  EXPECT_FALSE(rig.state.drag_transaction.has_value());
}

TEST(EffectRows, CellsUnitsAndWidthsFollowTheKindAndKey) {
  struct Case {
    EffectKindId kind;
    P key;
    EffectValueCell cell;
    std::string_view unit;
  };
  const Case cases[] = {
      {EffectKindId::Echo, P::PingPong, EffectValueCell::Switch, ""},
      {EffectKindId::Echo, P::DelayMs, EffectValueCell::Field, "ms"},
      {EffectKindId::DynamicEqualizer, P::Ratio, EffectValueCell::Field, ":1"},
      {EffectKindId::Compressor, P::Ratio, EffectValueCell::Field, ""},
      {EffectKindId::Equalizer, P::Q, EffectValueCell::Field, "Q"},
      {EffectKindId::DynamicEqualizer, P::Q, EffectValueCell::Field, ""},
  };
  const kit::Catalogue english = workbench_catalogue_for(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} {}", fx::effect_kind_name(c.kind), fx::effect_parameter_name(c.key)));
    auto descriptor = fx::effect_kind_parameter_descriptor(catalogue_kind(c.kind), c.key);
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(effect_value_cell(*descriptor), c.cell);
    EXPECT_EQ(effect_unit_text(english, descriptor->unit, c.kind), c.unit);
  }
  // Built by hand because the cell is chosen from the descriptor alone. The key marks it as a list
  // of choices although its range, 0 to 2, is an ordinary numeric one.
  fx::EffectParameterDescriptor monitor{"Monitor", "choice",        0.0, 2.0, 0.0,
                                        0.0,       P::ImageMonitor, true};
  EXPECT_EQ(effect_value_cell(monitor), EffectValueCell::Choice);
  monitor.key = P::ImageBassSlope;
  monitor.maximum = 1.0;
  EXPECT_EQ(effect_value_cell(monitor), EffectValueCell::Choice) << "0..1 but a choice list";
  EXPECT_EQ(effect_choice_text(P::ImageBassSlope, 1), "24 dB/oct");
  // Taps are lettered from A at 0, so 7 is the eighth letter. A key without named choices, such as
  // Voices, gives no text at all.
  EXPECT_EQ(effect_choice_text(P::PatternFeedbackTap, 7), "H");
  EXPECT_EQ(effect_choice_text(P::Voices, 3), std::nullopt);

  // Narrow widths at 300 points on the dedicated pages; no slider on generic pages.
  EXPECT_EQ(effect_row_layout(EffectKindId::MultibandCompressor, 300.0f).value_cell, 54.0f);
  EXPECT_EQ(effect_row_layout(EffectKindId::RotarySpeaker, 300.0f).unit, 18.0f);
  EXPECT_EQ(effect_row_layout(EffectKindId::AcousticRoom, 300.0f).value_cell, 46.0f);
  EXPECT_TRUE(effect_row_layout(EffectKindId::AcousticRoom, 300.0f).narrow);
  EXPECT_FALSE(effect_row_layout(EffectKindId::Gain, 300.0f).narrow);
  // The generic page has no slider even at 1000 points, so there it is a matter of kind. For the
  // limiter below it is a matter of width: none at 339, one of 100 points at 400.
  EXPECT_EQ(effect_row_layout(EffectKindId::Gain, 1000.0f).slider, 0.0f);
  EXPECT_EQ(effect_row_layout(EffectKindId::DynamicEqualizer, 400.0f).slider, 104.0f);
  EXPECT_EQ(effect_row_layout(EffectKindId::TruePeakLimiter, 339.0f).slider, 0.0f);
  EXPECT_EQ(effect_row_layout(EffectKindId::TruePeakLimiter, 400.0f).slider, 100.0f);
  EXPECT_EQ(effect_parameter_key_name(P::GainDb), "GainDb");
}

TEST(EffectRows, AnAdaptedCrossoverNamesTheRateAndAZeroWidthRangeStaysAtItsStart) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  fx::EffectNodeSpec node{5, catalogue_kind(EffectKindId::MultibandCompressor), {}, {}};
  auto high = fx::effect_kind_parameter_descriptor(node.kind, P::HighCrossoverHz);
  ASSERT_TRUE(high.has_value());
  // At 44100 Hz the limit is 0.45 * 44100 = 19845 Hz. The hover text is checked when the
  // descriptor's own maximum lies above that, since only then does the rate narrow the range.
  if (high->maximum > 0.45 * 44100.0) {
    auto row = effect_row_value(english, node, *high, 44100);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->hover.rfind("At 44100 Hz: ", 0), 0u) << row->hover;
  }
  // Minimum and maximum are both 2, a range with a single value. It is valid and must give a row
  // holding 2.
  fx::EffectParameterDescriptor flat{"Flat", "linear", 2.0, 2.0, 2.0, 0.0, P::Level, false};
  auto row = effect_row_value(
      english, fx::EffectNodeSpec{1, fx::effect_kind(EffectKindId::Gain), {}, {}}, flat, 48000);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->value, 2.0);
  fx::EffectParameterDescriptor inverted = flat;
  // Minimum 3 above maximum 2 is no range at all, and the row is refused instead of being clamped
  // to either end.
  inverted.minimum = 3.0;
  EXPECT_FALSE(effect_row_value(english,
                                fx::EffectNodeSpec{1, fx::effect_kind(EffectKindId::Gain), {}, {}},
                                inverted, 48000));
  EXPECT_FALSE(effect_row_value(english, node, *high, 1000)) << "a rate outside the graph's range";
}

TEST(EffectRows, ResetOfAnUnstoredKeyQueuesTheDefault) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain});
  // The panel draws the rows of the selected effect, so the selection has to come before the
  // frames that should contain the reset button.
  select_effect_slot(rig.state, ids[0]);
  rig.settle();
  rig.intents.clear();
  // The widget's name uses the parameter's key, Pan, while the batch's label below uses the text
  // shown to the user, "Stereo balance".
  rig.click("effect-reset:" + std::to_string(ids[0]) + ":Pan");
  ASSERT_EQ(rig.kinds(), std::vector<std::uint8_t>{6});
  const auto& batch = std::get<WorkbenchIntent::ControlBatch>(rig.intents[0].kind);
  EXPECT_EQ(batch.label, "Output effect Stereo balance");
  ASSERT_EQ(batch.values.size(), 1u);
  EXPECT_EQ(batch.values[0].kind, kControlEffectParameter);
  EXPECT_EQ(batch.values[0].effect_node, ids[0]);
  EXPECT_EQ(batch.values[0].parameter, static_cast<std::uint8_t>(P::Pan));
  EXPECT_EQ(batch.values[0].value, 0.0);
  // The batch carries the revision it was made against, so whoever applies it can tell whether the
  // session has moved on since.
  EXPECT_EQ(batch.base_revision, rig.session.revision);
}

TEST(EffectRows, PeakToLowpassKeepsOnlyTheLowpassKeys) {
  fx::EffectNodeSpec node{3, fx::EffectKind{fx::EqualizerKind{fx::EqualizerMode::Peak}}, {}, {}};
  // Three stored values, of which GainDb has no place in a lowpass. The change of kind has to drop
  // it while the node keeps its id, by which the graph's connections refer to it.
  node.parameters = {{P::Frequency, 800.0}, {P::GainDb, 3.0}, {P::Q, 2.0}};
  const fx::EffectNodeSpec low =
      effect_node_in_kind(node, fx::EffectKind{fx::EqualizerKind{fx::EqualizerMode::Lowpass}});
  EXPECT_FALSE(low.parameters.contains(P::GainDb));
  EXPECT_TRUE(low.parameters.contains(P::Frequency));
  EXPECT_EQ(low.id, 3u);
}

TEST(EffectRows, ADragThatMovesOnItsLastFrameCommitsOnceAfterItsLiveValues) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::DynamicEqualizer});
  select_effect_slot(rig.state, ids[0]);
  rig.settle();
  const std::string slider = "effect-slider:" + std::to_string(ids[0]) + ":Frequency";
  ASSERT_TRUE(rig.has(slider));
  const ui::Rect rail = rig.rect(slider);
  rig.intents.clear();
  using input::PointerButtonEvent;
  using input::PointerMoved;
  const float y = rail.center().y;
  // Starts 10 points inside the rail, so that the press lands on the slider and the moves to the
  // right stay measurable.
  const ui::Vec2 start{rail.min.x + 10.0f, y};
  rig.frame({PointerMoved{start}, PointerButtonEvent{start, ui::PointerButton::Primary, true, {}}});
  for (int i = 1; i <= 3; ++i) rig.frame({PointerMoved{{start.x + 10.0f * i, y}}});
  const ui::Vec2 end{start.x + 50.0f, y};
  // The last move, from 30 to 50 points, and the release share one frame. The value of that move
  // must still reach the commit although no later frame has the button down.
  rig.frame({PointerMoved{end}, PointerButtonEvent{end, ui::PointerButton::Primary, false, {}}});
  rig.settle();
  const std::vector<std::uint8_t> kinds = rig.kinds();
  // The shortest valid sequence is 7, 8, 9, 6: open, one live value, close, commit.
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds.front(), 7);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 6), 1) << "one commit";
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 7), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 9), 1);
  const auto nine = std::find(kinds.begin(), kinds.end(), 9);
  const auto six = std::find(kinds.begin(), kinds.end(), 6);
  EXPECT_LT(nine, six) << "the gesture ends before the commit";
  // Between the opening and the close nothing but live values may appear. If the close were
  // missing the loop would run to the end of the list and report the other kinds there.
  for (auto it = kinds.begin() + 1; it != nine; ++it) EXPECT_EQ(*it, 8);
}

TEST(EffectRows, ASlidersRowDescribesItsSliderAndFieldToAnAccessibilityClient) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::DynamicEqualizer});
  select_effect_slot(rig.state, ids[0]);
  // Switched on before the frames are run, so that they can supply the accessibility nodes read
  // below.
  rig.headless.context->set_accessibility_client(true);
  const auto nodes_of = [&](std::string_view role) {
    std::vector<ui::AccessNode> found;
    for (const ui::AccessNode& node : rig.headless.context->accessibility_nodes()) {
      // The slider and the field share the label "Frequency", so the role is what tells them
      // apart. Nodes are copied, which keeps them usable after the context moves on.
      if (node.role == role && node.label == "Frequency") found.push_back(node);
    }
    return found;
  };
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "editable");
    rig.locked = locked;
    rig.settle();
    const std::vector<ui::AccessNode> sliders = nodes_of("slider");
    const std::vector<ui::AccessNode> fields = nodes_of("drag value");
    ASSERT_EQ(sliders.size(), 1u);
    ASSERT_EQ(fields.size(), 1u);
    const auto slider = ui::acceptance_find_named_entry(
        rig.headless, "effect-slider:" + std::to_string(ids[0]) + ":Frequency");
    ASSERT_TRUE(slider.has_value());
    // The node's id equals the named widget's, so a client's request on the node refers to the
    // slider that the pointer would hit.
    EXPECT_EQ(sliders[0].id, slider->id);
    EXPECT_EQ(sliders[0].disabled, locked);
    EXPECT_EQ(fields[0].disabled, locked);
    ASSERT_TRUE(sliders[0].numeric_value.has_value());
    // Compared while locked as well: disabling the row must not take the value away from a client
    // that reads it.
    EXPECT_EQ(sliders[0].numeric_value, fields[0].numeric_value) << "both carry the value";
  }
}

TEST(EffectPage, TitleLatencyAndTheInputsText) {
  struct Case {
    EffectKindId kind;
    std::optional<fx::EffectKind> settings;
    const char* title;
    bool latency;
  };
  const Case cases[] = {
      {EffectKindId::Gain, std::nullopt, "Gain / balance · #", false},
      {EffectKindId::Expander, fx::EffectKind{fx::ExpanderKind{fx::ExpanderLookahead::Long}},
       "Stereo expander · #", true},
      {EffectKindId::OctaveSynth, std::nullopt, "Effect · #", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EffectsRig rig;
    const std::vector<std::uint32_t> ids = rig.chain({c.kind});
    if (c.settings) {
      // A copy of the committed node with only its kind replaced, so its id and inputs stay and
      // the chain remains connected.
      fx::EffectNodeSpec node = *find_effect_node(rig.document().nodes, ids[0]);
      node.kind = *c.settings;
      rig.commit({sound::EffectEdit{sound::EffectEdit::ReplaceNode{node}}});
    }
    select_effect_slot(rig.state, ids[0]);
    rig.settle();
    EXPECT_TRUE(rig.has("effect-details-panel"));
    // Looked up again because the replacement above committed a new document; a pointer taken
    // before it could refer to the old one.
    const fx::EffectNodeSpec* node = find_effect_node(rig.document().nodes, ids[0]);
    // The note must appear exactly when the kind has latency of its own: 480 for the long
    // lookahead, 0 for the others.
    EXPECT_EQ(fx::effect_kind_own_latency(node->kind), c.latency ? 480u : 0u);
    EXPECT_EQ(rig.has("effect-latency-note"), c.latency);
  }
  EffectsRig rig;
  select_effect_slot(rig.state, 0);
  rig.settle();
  EXPECT_TRUE(rig.has("effect-details-panel"));
  EXPECT_FALSE(rig.has("effect-reset:0:Level")) << "the input has no rows";
  EXPECT_FALSE(rig.has("effect-latency-note"));
}

TEST(EffectPage, TheDynamicEqSectionChoosesItsRows) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::DynamicEqualizer});
  select_effect_slot(rig.state, ids[0]);
  const std::string prefix = "effect-reset:" + std::to_string(ids[0]) + ":";
  // One key stands for each section, chosen so that its row belongs to that section and no other.
  const std::pair<std::uint8_t, std::string_view> sections[] = {
      {0, "Frequency"}, {1, "ThresholdDb"}, {2, "DetectorMs"}};
  for (const auto& [section, key] : sections) {
    rig.state.dynamic_eq_section = section;
    rig.settle();
    for (const auto& [other, other_key] : sections) {
      // All nine pairs are checked. With section 1 chosen, the ThresholdDb row must be there and
      // the Frequency and DetectorMs rows must not.
      EXPECT_EQ(rig.has(prefix + std::string(other_key)), other == section) << other_key;
    }
  }
  EXPECT_EQ(dynamic_eq_section(P::RmsBlend), 2);
  EXPECT_EQ(dynamic_eq_section(P::KneeDb), 1);
  EXPECT_EQ(dynamic_eq_section(P::GainDb), 0);
}

TEST(EffectPage, AnUndoBetweenFramesRebuildsTheBaselineAndEndsTheGesture) {
  EffectsRig rig;
  const std::vector<std::uint32_t> ids = rig.chain({EffectKindId::Gain});
  select_effect_slot(rig.state, ids[0]);
  rig.settle();
  const std::uint64_t generation = rig.state.draft_generation;
  WorkbenchFrameEdits edits;
  // The opening intent goes to the local edits and not to the rig's list, so the list shows what
  // the pane itself does about the gesture afterwards.
  set_live_effect_gesture(rig.state, edits, GestureTarget::effect(ids[0], 0));
  // Stands in for a strip drag in progress, so one change of the session has to end both the
  // gesture and the drag.
  rig.state.drag_transaction = sound::begin_sound_edit_transaction(rig.session, "x");
  rig.commit({sound::EffectEdit{sound::EffectEdit::SetParameter{ids[0], P::Level, 0.5}}});
  rig.intents.clear();
  rig.settle();
  EXPECT_GT(rig.state.draft_generation, generation);
  // Drawing is what notices the change: the commit left the state alone, and the first frame after
  // it compares revisions and rebuilds.
  EXPECT_EQ(rig.state.baseline_revision, rig.session.revision);
  EXPECT_FALSE(rig.state.drag_transaction.has_value());
  EXPECT_TRUE(rig.state.live_gesture.is_none());
  ASSERT_FALSE(rig.intents.empty());
  // The close of the gesture comes before any other intent, so nothing recorded after it can be
  // counted as part of the old gesture.
  EXPECT_EQ(rig.intents.front().kind_number(), 9);
}

// The routing graph's caption and hover text of a node: the input node's
// own name with its id, the catalogue's name, and "Effect" for a kind the
// catalogue has no entry for; the input count ends the description.
TEST(EffectRoutingLabels, CaptionAndDescriptionNameTheNodeAndCountItsInputs) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  std::optional<EffectKindId> unlisted;
  // Looks for a kind without a display name in the pane's style table, not for a fixed one, so the
  // test still holds when kinds are added to the catalogue. The last match is kept.
  for (std::size_t k = 1; k < fx::kEffectKindCount; ++k) {
    const auto kind = static_cast<EffectKindId>(k);
    if (effect_kind_style(kind).display_name.empty()) unlisted = kind;
  }
  struct Case {
    fx::EffectNodeSpec node;
    std::string caption;
    std::string description;
  };
  // Inputs are counted as connections whatever their level: the Gain node has one at 0.0 and still
  // counts 3. Its id is the largest 32 bit unsigned value, which would print as -1 if it were
  // treated as signed.
  std::vector<Case> cases{
      {{7, fx::effect_kind(EffectKindId::Input), {}, {}},
       "#7 Synth input",
       "#7 Synth input \u00b7 0"},
      {{3, catalogue_kind(EffectKindId::Echo), {}, {{7, 1.0}}}, "#3 Echo", "#3 Echo \u00b7 1"},
      {{4294967295u, catalogue_kind(EffectKindId::Gain), {}, {{1, 1.0}, {2, 0.5}, {3, 0.0}}},
       "#4294967295 Gain / balance",
       "#4294967295 Gain / balance \u00b7 3"},
  };
  // Has to stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(unlisted.has_value()) << "some kinds are not offered by the catalogue";
  cases.push_back({{12, fx::effect_kind(*unlisted), {}, {}}, "#12 Effect", "#12 Effect \u00b7 0"});
  for (const Case& c : cases) {
    EXPECT_EQ(effect_node_caption(english, c.node), c.caption);
    EXPECT_EQ(effect_node_description(english, c.node), c.description);
  }
}

}  // namespace
}  // namespace effects_pane_test
}  // namespace veltrane::workbench
