// Explicit physical controls and global control authoring: the selection
// rules, the validation of each control, the precision gates and the choice
// between an admission and a reservation.
#include "engine/editor/baseline.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "engine/editor/authoring.hpp"
#include "engine/editor/prepare.hpp"
#include "tests/engine/editor/editor_fixture.hpp"

namespace veltrane::editor::test {
namespace {

using Control = PhysicalControl;

// The value goes in as binary32. parameter64 builds another alternative from the same node and id,
// so a pair of the two differs in precision and not in address.
Control parameter(synth::NodeId node, synth::ParameterId id, float value) {
  return Control{Control::Parameter{{node, id}, value}};
}
Control parameter64(synth::NodeId node, synth::ParameterId id, double value) {
  return Control{Control::Parameter64{{node, id}, value}};
}
Control macro(std::uint32_t id, float value) { return Control{Control::Macro{id, value}}; }
Control macro64(std::uint32_t id, double value) { return Control{Control::Macro64{id, value}}; }
Control effect(std::uint32_t node, fx::EffectParameterId key, double value) {
  return Control{Control::OutputEffect{{node, key}, value}};
}
Control global(synth::GlobalControlId id, double value) {
  return Control{Control::Global{id, value}};
}

// An unauthored parameter of the patch, with its descriptor.
struct Unauthored {
  // A null descriptor means that no unauthored parameter was found. The tests assert on it before
  // they read the key or the default.
  synth::NodeId node = 0;
  const synth::ParameterDescriptor* descriptor = nullptr;
};
// Takes the nodes in patch order and returns the first catalogue entry for which the node's own
// parameters hold no value. The pointer it keeps is to an element of the catalogue range, so that
// range has to view storage that outlives this call.
Unauthored unauthored_parameter(const synth::Patch& patch) {
  for (const auto& node : patch.nodes) {
    for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
      if (!synth::parameter_values_get(node.parameters, descriptor.key)) {
        return {node.id, &descriptor};
      }
    }
  }
  return {};
}

// Two controls collide when they address the same thing, whatever value or precision they carry.
// The selection check depends on this, since a selection that sets one control twice is refused.
TEST(PhysicalControls, WhichControlsAddressTheSameControl) {
  const auto fixed = synth::ParameterId::fixed(synth::ParameterKind::Ratio);
  // The same kind as fixed but with index 3 written by hand. The index must not count for a fixed
  // kind, so this pair has to collide.
  const synth::ParameterId fixed_other_index{synth::ParameterKind::Ratio, 3};
  // For a family member the index is part of the address: members 0 and 1 of one kind are two
  // controls, unlike the fixed kind above, where the index is ignored.
  const auto member = synth::ParameterId::member(static_cast<synth::ParameterKind>(171), 0);
  const auto member_next = synth::ParameterId::member(static_cast<synth::ParameterKind>(171), 1);
  struct Case {
    const char* what;
    Control a;
    Control b;
    bool collide;
  };
  // The values within a pair differ in places, such as 0.5 against 0.25 for one effect key, to
  // show that a collision does not need equal values.
  const Case cases[] = {
      {"both precisions of a key", parameter(1, fixed, 0.5f), parameter64(1, fixed, 0.5), true},
      {"the index byte of a fixed kind", parameter(1, fixed, 0.5f),
       parameter(1, fixed_other_index, 0.5f), true},
      {"two members of a family", parameter(1, member, 0.5f), parameter(1, member_next, 0.5f),
       false},
      {"another node", parameter(1, fixed, 0.5f), parameter(2, fixed, 0.5f), false},
      {"both precisions of a macro", macro(3, 0.5f), macro64(3, 0.5), true},
      {"two keys of one effect", effect(1, fx::EffectParameterId::Level, 0.5),
       effect(1, static_cast<fx::EffectParameterId>(1), 0.5), false},
      {"one key of one effect", effect(1, fx::EffectParameterId::Level, 0.5),
       effect(1, fx::EffectParameterId::Level, 0.25), true},
      {"a global twice", global(synth::GlobalControlId::Gain, 0.5),
       global(synth::GlobalControlId::Gain, 0.25), true},
      {"a macro and a global", macro(4, 0.5f), global(synth::GlobalControlId::Attack, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(physical_controls_collide(c.a, c.b), c.collide) << c.what;
  }
}

// A control that sets an effect parameter raises the effects document to
// the lowest schema version that holds it, so the document the host saves
// can be read back.
TEST(PhysicalControls, AnEffectParameterRaisesTheSchemaThatHoldsIt) {
  // Starts from the pass-through document and makes node 1 its output, so that the controls below
  // have an effect node to address.
  fx::EffectDocument effects = fx::effect_document_passthrough();
  fx::EffectNodeSpec echo{1, fx::effect_kind(fx::EffectKindId::Echo), {}, {{0, 1.0}}};
  echo.kind.payload = fx::EchoKind{1500.0f};
  effects.nodes.push_back(echo);
  effects.output = 1;
  // The starting version is a precondition: without it, a 5 seen after the Width case would not
  // prove that applying the control raised it.
  ASSERT_EQ(effects.schema_version, 1u);
  synth::Patch patch;
  synth::GlobalControlState globals = synth::project_global_controls(patch);
  struct Case {
    fx::EffectParameterId key;
    double value;
    std::uint32_t version;
  };
  // The cases share one document and must run in this order. Mix leaves version 1, Width raises it
  // to 5, and the second Mix, which needed no more than 1 at first, finds 5 and leaves it there.
  const Case cases[] = {
      {fx::EffectParameterId::Mix, 0.25, 1},
      {fx::EffectParameterId::Width, 0.5, 5},
      {fx::EffectParameterId::Mix, 0.5, 5},  // never lowered
  };
  for (const Case& c : cases) {
    const Control control = effect(1, c.key, c.value);
    ASSERT_TRUE(physical_controls_apply(patch, effects, globals, std::span(&control, 1)));
    EXPECT_EQ(effects.schema_version, c.version);
    // A version number alone is not enough. The document must also pass the full check after each
    // control, parameter value included.
    EXPECT_TRUE(fx::check_effect_document(effects));
  }
}

// Validation needs the patch and the effects document but no session, so one control is judged
// here by itself, with nothing pending and no selection rules involved.
TEST_F(EditorFixture, ControlsAreValidatedAgainstTheDocument) {
  synth::Patch patch = state_.patch;
  synth::MacroSpec spec;
  spec.id = 2;
  // The macro's mapping value is binary32, which is what makes macro64 on the same id a precision
  // mismatch in the table below.
  spec.value = synth::MappingValue::binary32(0.0f);
  patch.macros.push_back(spec);
  const fx::EffectDocument effects = fx::effect_document_passthrough();
  const Unauthored free = unauthored_parameter(patch);
  ASSERT_NE(free.descriptor, nullptr);
  const auto& d = *free.descriptor;
  // The default serves as a value known to lie in range, so a refusal of a control that carries it
  // must come from the node or the precision.
  const float inside = d.default_value;
  struct Case {
    const char* what;
    Control control;
    bool valid;
  };
  // The limits are probed one binary32 step outside: nextafter gives the first float above the
  // maximum, and 1.0000001f rounds to 1 + 2^-23, the first float above 1. NaN needs its own cases
  // because it compares false with both ends of a range, so a check that looks for values below or
  // above the limits would let it through.
  const Case cases[] = {
      {"a parameter at its default", parameter(free.node, d.key, inside), true},
      {"a parameter above its maximum",
       parameter(free.node, d.key, std::nextafter(d.maximum, 1e30f)), false},
      {"a parameter of a missing node", parameter(999999, d.key, inside), false},
      {"binary64 on a binary32 target precision", parameter64(free.node, d.key, inside), false},
      {"macro 0", macro(2, 0.0f), true},
      {"macro -0.0", macro(2, -0.0f), true},
      {"macro 1", macro(2, 1.0f), true},
      {"macro 1.0000001", macro(2, 1.0000001f), false},
      {"macro NaN", macro(2, static_cast<float>(kNaN)), false},
      {"a missing macro", macro(5, 0.5f), false},
      {"binary64 on a binary32 mapping precision", macro64(2, 0.5), false},
      {"an effect node that is missing", effect(4, fx::EffectParameterId::Level, 0.5), false},
      {"a global within its range", global(synth::GlobalControlId::Gain, 0.5), true},
      {"a global NaN", global(synth::GlobalControlId::Gain, kNaN), false},
      {"a play mode between choices", global(synth::GlobalControlId::PlayMode, 0.5), false},
  };
  for (const Case& c : cases) {
    auto valid = physical_control_validate(patch, effects, c.control);
    EXPECT_EQ(valid.has_value(), c.valid) << c.what;
    // The error is read only when there is one. A control accepted by mistake has already been
    // reported by the line above, and reading error() from a result that holds a value would not
    // be valid.
    if (!c.valid && !valid) {
      EXPECT_EQ(text_of(valid.error()), kInvalidControlText) << c.what;
    }
  }
}

// The text of the error tells which stage refused the selection. Count and repeats belong to the
// selection, and a bad control is reported only once the selection itself has passed.
TEST_F(EditorFixture, SelectionsAreCountedAndCheckedBeforeAnyControl) {
  EditorSession session = open();
  std::vector<Control> distinct;
  // Nodes 900000 to 900256 are missing from the patch, so each control here would fail by itself,
  // yet no two collide. With 257 of them the selection text must still win over the control text,
  // which shows that the count is checked first.
  for (std::uint32_t i = 0; i < 257; ++i) {
    distinct.push_back(
        parameter(900000 + i, synth::ParameterId::fixed(synth::ParameterKind::Ratio), 0.5f));
  }
  // One id with two values. The values differ on purpose: a repeat is found by address, as in the
  // collision test.
  const Control twice[] = {global(synth::GlobalControlId::Gain, 0.5),
                           global(synth::GlobalControlId::Gain, 0.25)};
  struct Case {
    const char* what;
    std::span<const Control> selection;
    std::string_view error;
  };
  const Case cases[] = {
      {"empty", {}, kInvalidSelectionText},
      {"257 controls", std::span(distinct), kInvalidSelectionText},
      // 256 pass the count; their missing nodes fail validation.
      {"256 controls", std::span(distinct).first(256), kInvalidControlText},
      {"a control twice", twice, kInvalidSelectionText},
  };
  for (const Case& c : cases) {
    auto built = physical_baseline_build(session, snapshot(), "Authoring baseline", c.selection,
                                         automatic());
    ASSERT_FALSE(built) << c.what;
    EXPECT_EQ(text_of(built.error()), c.error) << c.what;
    // The session is shared by all the cases, so a refused build must leave nothing pending. A
    // leftover edit would make the next case fail with the pending text instead of its own.
    EXPECT_FALSE(has_pending_edit(session));
  }
}

// A reservation is chosen by comparing the resulting sound with the current one, not by whether a
// control was given. Writing a default that already applies, or a change lost in rounding, counts
// as no change.
TEST_F(EditorFixture, AValueThatChangesNothingIsAReservation) {
  const Unauthored free = unauthored_parameter(state_.patch);
  ASSERT_NE(free.descriptor, nullptr);
  const synth::GlobalControlState globals = synth::project_global_controls(state_.patch);
  const double gain = synth::global_control_value(globals, synth::GlobalControlId::Gain);
  // The second case below depends on the gain being held in binary32. With a gain of 0.5 the
  // request is 0.5000000000005, and as the next float above 0.5 is about 6e-8 away, it rounds back
  // to 0.5. In binary64 the same request would be a real change.
  ASSERT_FALSE(synth::control_descriptor(synth::GlobalControlId::Gain).binary64);
  // Needs a state with at least one exposed target, since front() on an empty list is undefined.
  const Target first = exposed_targets(state_).front();
  struct Case {
    const char* what;
    Control control;
    BindingsRequest bindings;
    std::optional<std::string_view> error;  // none: a Reserve
  };
  const Case cases[] = {
      {"the default of an unauthored parameter",
       parameter(free.node, free.descriptor->key, free.descriptor->default_value), automatic(),
       std::nullopt},
      {"a global below binary32 resolution",
       global(synth::GlobalControlId::Gain, gain + gain * 1e-12), automatic(), std::nullopt},
      {"with a binding edit",
       parameter(free.node, free.descriptor->key, free.descriptor->default_value),
       BindingsRequest{BindingsRequest::Replace{{first}}}, kBindingEditsNeedSoundText},
  };
  for (const Case& c : cases) {
    // A fresh session per case, because a build that succeeds leaves an edit pending and the next
    // build would be refused for that alone.
    EditorSession session = open();
    auto built = physical_baseline_build(session, snapshot(), "Authoring baseline",
                                         std::span(&c.control, 1), c.bindings);
    // A binding edit cannot ride on an unchanged sound: the build is refused rather than turned
    // into a reservation that drops the edit.
    if (c.error) {
      ASSERT_FALSE(built) << c.what;
      EXPECT_EQ(text_of(built.error()), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(built) << c.what << ": " << text_of(built.error());
    EXPECT_TRUE(std::holds_alternative<EditorRequest::Reserve>(session.pending->request.kind))
        << c.what;
    // The parameter stays unauthored.
    const auto& edit = std::get<PreparedHistoryStep::Edit>(session.pending->step.kind);
    // The pending step is an Edit even for a reservation. This flag, and not the kind of step,
    // records that the sound stayed the same.
    EXPECT_FALSE(edit.changes_sound) << c.what;
  }
}

TEST_F(EditorFixture, AChangedValueIsAnAdmissionOfTheHostsSound) {
  EditorSession session = open();
  const synth::GlobalControlState globals = synth::project_global_controls(state_.patch);
  const double gain = synth::global_control_value(globals, synth::GlobalControlId::Gain);
  // Half the gain is a change only while the gain is not zero. At 0 the product would be 0 again,
  // the build would end as a reservation, and the std::get below would throw.
  const Control louder = global(synth::GlobalControlId::Gain, gain * 0.5);
  auto built = physical_baseline_build(session, snapshot(), "Authoring baseline",
                                       std::span(&louder, 1), automatic());
  ASSERT_TRUE(built) << text_of(built.error());
  // The admission carries both ends of the change: the baseline must be the sound the host has
  // now, and the candidate the sound with the new gain.
  const auto& admit = std::get<EditorRequest::Admit>(session.pending->request.kind);
  EXPECT_EQ(admit.baseline.identity(), session.host.sound.identity());
  // The expected gain is computed in double and then narrowed, because the voice holds a float and
  // a comparison with the unrounded product could fail.
  EXPECT_EQ(sound::program_patch(*admit.candidate.patch()).voice.gain,
            static_cast<float>(gain * 0.5));
  // The request names the authoring revision it was built against, here the one the session holds
  // for its host.
  EXPECT_EQ(admit.expected, session.host.authoring);
  // A second build while this one is pending fails at once, however bad.
  auto again = physical_baseline_build(session, snapshot(), "x", {}, automatic());
  EXPECT_EQ(text_of(again.error()), kAdmissionPendingText);
}

// The selection names which values of the given state are to be written. Count, repeats and the
// validity of the state all end in the same refusal text, unlike physical controls, where the
// selection and the control have separate texts.
TEST_F(EditorFixture, GlobalAuthoringSelections) {
  const synth::GlobalControlState globals = synth::project_global_controls(state_.patch);
  std::vector<synth::GlobalControlId> all;
  // Builds the ids by casting 0 up to the count, so this relies on the enumerators being
  // consecutive from 0.
  for (std::uint8_t i = 0; i < synth::kGlobalControlCount; ++i) {
    all.push_back(static_cast<synth::GlobalControlId>(i));
  }
  std::vector<synth::GlobalControlId> too_many = all;
  too_many.push_back(synth::GlobalControlId::Gain);
  const synth::GlobalControlId repeated[] = {
      synth::GlobalControlId::Gain, synth::GlobalControlId::Attack, synth::GlobalControlId::Gain};
  // A copy of the valid state with nothing but the gain spoiled. Its case selects a single id,
  // which is a well-formed selection, so the refusal has to come from the state.
  synth::GlobalControlState invalid = globals;
  invalid.voice.gain = -5.0f;
  struct Case {
    const char* what;
    // The cases point into the locals above and view their elements, so those vectors must not
    // grow once the table is built.
    const synth::GlobalControlState* state;
    std::span<const synth::GlobalControlId> selection;
    bool refused;
    bool reserve;
  };
  // These two controls already have the values being written, so the build must come out as a
  // reservation, while the full list changes what is recorded and is an admission.
  const synth::GlobalControlId active[] = {synth::GlobalControlId::Attack,
                                           synth::GlobalControlId::Gain};
  const Case cases[] = {
      // Writing the inactive controls too records them in the control memory.
      {"all twenty once", &globals, all, false, false},
      {"the host's own active values", &globals, active, false, true},
      {"twenty-one", &globals, too_many, true, false},
      {"empty", &globals, {}, true, false},
      {"a repeated id", &globals, repeated, true, false},
      {"an invalid state", &invalid, std::span(all).first(1), true, false},
  };
  for (const Case& c : cases) {
    // The builds that succeed leave an edit pending, so the cases cannot share a session.
    EditorSession session = open();
    auto built =
        global_authoring_build(session, snapshot(), "Globals", *c.state, c.selection, automatic());
    if (c.refused) {
      ASSERT_FALSE(built) << c.what;
      EXPECT_EQ(text_of(built.error()), kInvalidGlobalSelectionText) << c.what;
    } else {
      ASSERT_TRUE(built) << c.what << ": " << text_of(built.error());
      EXPECT_EQ(std::holds_alternative<EditorRequest::Reserve>(session.pending->request.kind),
                c.reserve)
          << c.what;
    }
  }
}

}  // namespace
}  // namespace veltrane::editor::test
