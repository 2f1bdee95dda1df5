/*
 * Keeps the context's look in step with the settings and gives the engine a way to ask for frames.
 * The appearance step builds the theme first, because only the built theme tells whether it is
 * dark, then compares it with a record in the context's temporary memory and installs only on a
 * difference. The wake callback and that step both end in a repaint request on the same context.
 */
#include "app/program_shell/frame_helpers.hpp"

#include <utility>

#include "app/program_shell/program_theme.hpp"
#include "app/state/app_records.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/i18n/language_state.hpp"

namespace veltrane::app {
namespace {

// What the last call applied, so an unchanged frame changes nothing.
struct AppliedAppearance {
  std::uint8_t appearance = 0;
  std::uint8_t language = 0;
  // The mode the theme resolved to, so a switch between dark and light is noticed even while the
  // stored appearance stays the same.
  bool dark = false;
  friend bool operator==(const AppliedAppearance&, const AppliedAppearance&) = default;
};

const ui::Id& applied_appearance_id() {
  static const ui::Id id = ui::Id::make("veltrane-applied-appearance");
  return id;
}

}  // namespace

// The mode sits in bits 16 to 23 of the options: 0x1020001 masked gives 0x1000001, and appearance
// 1 makes it 0x1010001.
void apply_frame_appearance(std::uint8_t appearance, std::uint8_t language, ui::Context& context) {
  // The program's settings value with the stored appearance as its mode.
  const kit::KitThemeOptions options{(kProgramThemeOptions.bits & 0xFF00FFFFu) |
                                     static_cast<std::uint32_t>(appearance) << 16};
  const kit::KitTheme theme = program_theme(options, context);
  const AppliedAppearance wanted{appearance, language, theme.dark};
  std::optional<AppliedAppearance> applied =
      context.memory().get_temp<AppliedAppearance>(applied_appearance_id());
  // With no record yet the comparison fails, so the first call installs.
  if (applied == wanted) return;
  kit::install_kit_theme(context, theme);
  const kit::Language chosen = interface_language(language);
  store_interface_language(context, chosen);
  kit::store_language_selection(context, chosen);
  context.memory().insert_temp(applied_appearance_id(), wanted);
  context.request_repaint();
}

void install_engine_wake_callback(const engine::EngineClient& client, ui::Context& context) {
  ui::Context* target = &context;
  client.set_wake_callback([target] { request_app_repaint(*target); });
}

void request_app_repaint(ui::Context& context) { context.request_repaint(); }

}  // namespace veltrane::app
