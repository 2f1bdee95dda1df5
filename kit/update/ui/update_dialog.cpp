#include "kit/update/ui/update_dialog.hpp"

#include <fmt/format.h>

#include <utility>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/callout.hpp"
#include "kit/ui/controls/progress_bar.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/controls/toggle.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/update/download/installer_download.hpp"
#include "kit/update/handoff/installer_handoff.hpp"
#include "kit/update/jobs/update_jobs.hpp"

namespace veltrane::update {
namespace {

using kit::KitIcon;

constexpr std::uint64_t kRootViewport = 0;
constexpr float kItemGap = 14.0f;
constexpr float kDialogWidth = 420.0f;

// The updater's entry in GUI memory: dropping the context's memory tells
// the holder that repaints have nowhere to go.
struct UpdaterLink {
  std::shared_ptr<UpdaterHolder> holder;
  explicit UpdaterLink(std::shared_ptr<UpdaterHolder> held) : holder(std::move(held)) {}
  UpdaterLink(const UpdaterLink&) = delete;
  // The context's memory goes when the program ends: a download still
  // running is cancelled, and its temporary file removed, before that.
  ~UpdaterLink() {
    if (!holder) return;
    holder->attach(nullptr);
    holder->end_downloads(kDownloadEndWait);
  }
};

ui::Id memory_id() { return ui::Id::make(kUpdaterMemoryId); }

// Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
// an overlapping copy (a false positive inside the standard string).
std::string version_label(std::string_view version) {
  std::string label = "v";
  label += version;
  return label;
}

void gap(ui::Ui& ui) {
  const float spacing = ui.style()->spacing.item_spacing.y;
  ui.allocate({0.0f, std::max(0.0f, kItemGap - 2.0f * spacing)});
}

// One row of icons and texts, left to right, vertically centred.
struct RowPart {
  std::optional<KitIcon> icon;
  float size = 13.0f;
  std::string text;
  bool strong = false;
};

void row_show(ui::Ui& ui, const std::vector<RowPart>& parts, float height = 24.0f) {
  const ui::Rect row = ui.allocate({ui.max_rect().width(), height});
  if (ui.is_sizing_pass()) return;
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  float x = row.min.x;
  for (const RowPart& part : parts) {
    if (part.icon) {
      const ui::Rect box =
          ui::Rect::from_min_size({x, row.center().y - part.size / 2.0f}, {part.size, part.size});
      kit::paint_kit_icon(*part.icon, painter, box, part.strong ? theme.success : theme.text_muted);
      x = box.max.x + 8.0f;
      continue;
    }
    const ui::Rect placed = kit::kit_paint_centered_text(
        painter, {x, row.center().y}, {kit::KitAlign::Min, kit::KitAlign::Center}, part.text,
        ui::FontId{part.size, "proportional"}, part.strong ? theme.text : theme.text_muted);
    x = placed.max.x + 8.0f;
  }
}

void named_progress(ui::Ui& ui, std::string_view name, kit::KitProgressBar bar) {
  const ui::Response response = kit::kit_progress_bar_show(ui, bar);
  ui.ctx().record_named_widget(std::string(name), response);
}

void named_callout(ui::Ui& ui, std::string_view name, std::string title, std::string body,
                   kit::KitStatus status) {
  kit::KitCallout callout;
  callout.title = std::move(title);
  callout.body = std::move(body);
  callout.close_label = "Dismiss";
  callout.status = status;
  callout.id_salt = ui::Id::make(name).value();
  ui::Rect rect;
  ui.scope([&](ui::Ui& inner) {
    kit::kit_callout_show(inner, callout);
    rect = inner.min_rect();
  });
  ui.ctx().record_named_widget(std::string(name), ui.id().with(name), rect, rect);
}

bool named_button(ui::Ui& ui, std::string_view name, std::string_view label,
                  kit::ButtonVariant variant) {
  kit::KitButton button;
  button.label = std::string(label);
  button.variant = variant;
  const ui::Response response = kit::kit_button_show(ui, button);
  ui.ctx().record_named_widget(std::string(name), response);
  return response.enabled && response.clicked;
}

void status_section(ui::Ui& ui, std::string_view current_version, const UpdateStatus& status,
                    const UpdateDialogTexts& texts, std::vector<UpdateAction>& actions) {
  struct Section {
    ui::Ui& ui;
    std::string_view current;
    const UpdateDialogTexts& texts;
    std::vector<UpdateAction>& actions;
    void operator()(const StatusIdle&) const {}
    void operator()(const StatusChecking&) const {
      kit::KitProgressBar bar;
      bar.label = std::string(texts.checking);
      bar.busy = true;
      bar.height = 6.0f;
      bar.id_salt = ui::Id::make("uk-checking-bar").value();
      named_progress(ui, "uk-checking-bar", bar);
    }
    void operator()(const StatusUpToDate&) const {
      row_show(ui, {{KitIcon::CheckCircle, 17.0f, "", true},
                    {std::nullopt, 13.5f, std::string(texts.up_to_date), true},
                    {std::nullopt, 11.5f, version_label(current), false}});
    }
    void operator()(const StatusAvailable& s) const {
      row_show(ui, {{std::nullopt, 13.5f, std::string(texts.new_version), true},
                    {std::nullopt, 11.5f, format_update_size(s.download.size), false}});
      row_show(ui, {{std::nullopt, 12.0f, version_label(current), false},
                    {KitIcon::ArrowRight, 13.0f, "", false},
                    {std::nullopt, 12.0f, version_label(s.download.version), true}});
    }
    void operator()(const StatusDownloading& s) const {
      kit::KitProgressBar bar;
      bar.label = std::string(texts.downloading);
      bar.value_text = format_update_progress(s.received, s.total);
      bar.value = s.total == 0
                      ? 0.0f
                      : static_cast<float>(std::min(
                            1.0, static_cast<double>(s.received) / static_cast<double>(s.total)));
      bar.height = 7.0f;
      bar.id_salt = ui::Id::make("uk-download-bar").value();
      named_progress(ui, "uk-download-bar", bar);
    }
    void operator()(const StatusDownloaded& s) const {
      if (s.error) {
        named_callout(ui, "uk-ready-err", std::string(texts.not_completed), *s.error,
                      kit::KitStatus::Danger);
      }
      row_show(ui, {{KitIcon::CheckCircle, 17.0f, "", true},
                    {std::nullopt, 13.5f, std::string(texts.new_version), true},
                    {std::nullopt, 12.0f, version_label(s.download.version), false},
                    {std::nullopt, 11.5f, format_update_size(s.download.size), false}});
      if (named_button(ui, "update-show-installer", texts.show_installer_button,
                       kit::ButtonVariant::Secondary)) {
        actions.push_back(ActionRevealInstaller{s.installer});
      }
    }
    void operator()(const StatusPreparing&) const {
      kit::KitProgressBar bar;
      bar.label = std::string(texts.preparing);
      bar.busy = true;
      bar.height = 6.0f;
      bar.id_salt = ui::Id::make("uk-installing-bar").value();
      named_progress(ui, "uk-installing-bar", bar);
    }
    void operator()(const StatusInstallReady&) const {
      named_callout(ui, "uk-done-callout", std::string(texts.install_ready), "",
                    kit::KitStatus::Success);
    }
    void operator()(const StatusFailed& s) const {
      // The download's own time limit speaks the user's language.
      std::string body = s.text == kDownloadTooSlow ? std::string(texts.download_too_slow) : s.text;
      named_callout(ui, "uk-error-callout", std::string(texts.not_completed), std::move(body),
                    kit::KitStatus::Danger);
    }
    void operator()(const StatusIncomplete&) const {
      named_callout(ui, "uk-incomplete-callout", std::string(texts.not_completed), "",
                    kit::KitStatus::Warning);
    }
  };
  std::visit(Section{ui, current_version, texts, actions}, status);
}

void automatic_row(ui::Ui& ui, bool automatic, const UpdateDialogTexts& texts,
                   std::vector<UpdateAction>& actions) {
  const ui::Rect row = ui.allocate({ui.max_rect().width(), 28.0f});
  if (!ui.is_sizing_pass()) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    ui::Painter painter = ui.painter();
    const ui::Rect box =
        ui::Rect::from_min_size({row.min.x, row.center().y - 7.5f}, {15.0f, 15.0f});
    kit::paint_kit_icon(KitIcon::Clock, painter, box, theme.text_muted);
    kit::kit_paint_centered_text(painter, {box.max.x + 10.0f, row.center().y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center}, texts.automatic_label,
                                 ui::FontId{13.0f, "proportional"}, theme.text);
  }
  bool value = automatic;
  ui::Response response;
  const float width = 44.0f;
  ui.scope(ui::Id::make("update-automatic"),
           ui::Rect{{row.max.x - width, row.min.y + 2.0f}, row.max}, [&](ui::Ui& right) {
             response = kit::kit_toggle_show(
                 right, kit::KitToggle{std::string(texts.automatic_label), value,
                                       kit::KitControlSize::Auto, false});
           });
  ui.ctx().record_named_widget("update-automatic", response);
  if (response.changed && value != automatic) actions.push_back(ActionSetAutomatic{value});
}

// ---- applying the user's requests ------------------------------------------

void apply_action(const std::shared_ptr<UpdaterHolder>& holder, const UpdateStatus& shown,
                  const UpdateAction& action) {
  struct Apply {
    const std::shared_ptr<UpdaterHolder>& holder;
    const UpdateStatus& shown;
    void operator()(const ActionSetAutomatic& a) const {
      const auto& path = holder->setup().settings_path;
      auto set = path ? set_automatic_checks(*path, a.value)
                      : tl::expected<Prefs, std::string>(tl::unexpected(path.error()));
      holder->with_state([&](UpdaterState& state) {
        if (set) {
          state.prefs = *set;
        } else {
          state.status = StatusFailed{set.error()};
        }
      });
    }
    void operator()(const ActionCheckNow&) const { start_update_check(holder, false); }
    void operator()(const ActionDownload& a) const {
      auto cancel = std::make_shared<TransferCancel>();
      holder->with_state([&](UpdaterState& state) {
        state.status = StatusDownloading{0, a.download.size};
        state.running_download = RunningDownload{a.download, cancel};
      });
      spawn_download_thread(holder, a.download, cancel);
    }
    // The transfer ends at once; the release is offered again, and its job
    // removes its temporary file and publishes nothing.
    void operator()(const ActionCancelDownload&) const {
      holder->with_state([](UpdaterState& state) {
        if (!state.running_download) return;
        state.running_download->cancel->cancel();
        state.status = StatusAvailable{std::move(state.running_download->download)};
        state.running_download.reset();
      });
    }
    void operator()(const ActionInstall& a) const {
      holder->with_state([](UpdaterState& state) { state.status = StatusPreparing{}; });
      spawn_install_thread(holder, a.download, a.installer);
    }
    void operator()(const ActionRevealInstaller& a) const {
      auto failure = reveal_saved_installer(a.installer);
      const auto* downloaded = std::get_if<StatusDownloaded>(&shown);
      if (!failure || downloaded == nullptr) return;
      StatusDownloaded next = *downloaded;
      next.error = delivery_error_text(*failure);
      holder->with_state([&](UpdaterState& state) { state.status = next; });
    }
  };
  std::visit(Apply{holder, shown}, action);
}

void close_dialog(const std::shared_ptr<UpdaterHolder>& holder) {
  const std::optional<std::string> pending = holder->with_state([](UpdaterState& state) {
    state.open = false;
    if (!std::holds_alternative<StatusIncomplete>(state.status)) {
      return std::optional<std::string>();
    }
    state.status = StatusIdle{};
    return std::exchange(state.prefs.pending, std::nullopt);
  });
  const auto& path = holder->setup().settings_path;
  if (!pending || !path) return;
  auto cleared = clear_pending_install(*path, *pending);
  if (cleared) holder->with_state([&](UpdaterState& state) { state.prefs = *cleared; });
}

}  // namespace

StatusLook update_status_look(const UpdateStatus& status) {
  switch (status.index()) {
    case 0:
    case 1:
      return {KitIcon::CloudDownload, 1, std::nullopt};
    case 2:
      return {KitIcon::CheckCircle, 2, std::nullopt};
    case 5:
      if (std::get<StatusDownloaded>(status).error) return {KitIcon::Download, 1, "uk-ready-err"};
      return {KitIcon::Download, 1, std::nullopt};
    case 7:
      return {KitIcon::CheckCircle, 2, "uk-done-callout"};
    case 8:
      return {KitIcon::AlertCircle, 4, "uk-error-callout"};
    case 9:
      return {KitIcon::AlertCircle, 3, "uk-incomplete-callout"};
    default:
      return {KitIcon::Download, 1, std::nullopt};
  }
}

std::string format_update_size(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1000000.0);
}

std::string format_update_progress(std::uint64_t received, std::uint64_t total) {
  return fmt::format("{:.1f} / {:.1f} MB", static_cast<double>(received) / 1000000.0,
                     static_cast<double>(total) / 1000000.0);
}

std::uint64_t automatic_check_wait(std::uint64_t last_check, std::uint64_t now) {
  if (now < last_check || now - last_check > kCheckInterval) return 0;
  return kCheckInterval - (now - last_check);
}

UpdateDialogOutcome draw_update_dialog(ui::Context& context, ui::Id id,
                                       std::string_view current_version, bool automatic,
                                       const UpdateStatus& status, const UpdateDialogTexts& texts) {
  const StatusLook look = update_status_look(status);
  const std::string close_label(
      kit::catalog_lookup_text(kit::kit_catalogue(context), "window.close"));
  kit::ModalDialog dialog;
  dialog.id = id;
  dialog.title = std::string(texts.title);
  dialog.subtitle = version_label(current_version);
  dialog.close_label = close_label;
  dialog.width = kDialogWidth;
  dialog.icon = look.icon;
  dialog.intent = static_cast<kit::DialogIntent>(look.severity);
  dialog.dismiss_on_backdrop = true;
  dialog.dismiss_on_escape = true;
  UpdateDialogOutcome outcome;
  std::vector<UpdateAction> footer_actions;
  bool close_clicked = false;
  const kit::ModalOutcome modal = kit::kit_modal_show(
      context, dialog,
      [&](ui::Ui& body) {
        if (!std::holds_alternative<StatusIdle>(status)) {
          status_section(body, current_version, status, texts, outcome.actions);
          gap(body);
          kit::kit_separator_show(body);
          gap(body);
        }
        automatic_row(body, automatic, texts, outcome.actions);
      },
      [&](ui::Ui& footer) {
        footer.set_horizontal(true);
        switch (status.index()) {
          case 3:
            if (named_button(footer, "update-download", texts.download_button,
                             kit::ButtonVariant::Primary)) {
              footer_actions.push_back(ActionDownload{std::get<StatusAvailable>(status).download});
            }
            break;
          case 4:
            if (named_button(footer, "update-cancel", texts.cancel_button,
                             kit::ButtonVariant::Secondary)) {
              footer_actions.push_back(ActionCancelDownload{});
            }
            break;
          case 5: {
            const auto& downloaded = std::get<StatusDownloaded>(status);
            if (named_button(footer, "update-install", texts.install_button,
                             kit::ButtonVariant::Primary)) {
              footer_actions.push_back(ActionInstall{downloaded.download, downloaded.installer});
            }
            break;
          }
          case 0:
          case 2:
          case 8:
          case 9:
            if (named_button(footer, "update-check", texts.check_button,
                             kit::ButtonVariant::Primary)) {
              footer_actions.push_back(ActionCheckNow{});
            }
            break;
          default:
            break;
        }
        close_clicked =
            named_button(footer, "update-close", close_label, kit::ButtonVariant::Secondary);
      });
  for (UpdateAction& action : footer_actions) outcome.actions.push_back(std::move(action));
  outcome.closed = modal.dismissed || close_clicked;
  return outcome;
}

std::shared_ptr<UpdaterHolder> find_updater(const ui::Context& context) {
  auto link = context.memory().get_temp<std::shared_ptr<UpdaterLink>>(memory_id());
  return link && *link ? (*link)->holder : nullptr;
}

void install_updater(ui::Context& context, std::shared_ptr<UpdaterHolder> holder) {
  holder->attach(&context);
  context.memory().insert_temp(memory_id(), std::make_shared<UpdaterLink>(std::move(holder)));
}

void show_update_dialog(ui::Context& context, std::string_view product,
                        std::string_view current_version) {
  if (context.viewport_id() != kRootViewport) return;
  std::shared_ptr<UpdaterHolder> holder = find_updater(context);
  if (!holder) {
    holder = create_updater(product, current_version, program_updater_setup(product));
    install_updater(context, holder);
  }
  UpdaterState copy = holder->snapshot();
  const std::uint64_t wait = automatic_check_wait(copy.prefs.last_check, update_clock_now());
  const bool schedulable = std::holds_alternative<StatusIdle>(copy.status) ||
                           std::holds_alternative<StatusUpToDate>(copy.status) ||
                           std::holds_alternative<StatusFailed>(copy.status);
  if (copy.prefs.automatic && schedulable) {
    if (wait > 0) {
      context.request_repaint_after(static_cast<double>(wait));
    } else {
      start_update_check(holder, true);
      copy.status = StatusChecking{};
    }
  }
  if (!copy.open) return;
  const UpdateDialogOutcome outcome =
      draw_update_dialog(context, ui::Id::make(kUpdateDialogId), copy.current_version,
                         copy.prefs.automatic, copy.status, update_dialog_texts(context));
  for (const UpdateAction& action : outcome.actions) apply_action(holder, copy.status, action);
  if (outcome.closed) close_dialog(holder);
}

void show_update_menu_entry(ui::Ui& ui) {
  std::shared_ptr<UpdaterHolder> holder = find_updater(ui.ctx());
  if (!holder) return;
  const bool offered = holder->with_state([](UpdaterState& state) {
    return std::holds_alternative<StatusAvailable>(state.status) ||
           std::holds_alternative<StatusDownloaded>(state.status);
  });
  kit::MenuRow row = kit::kit_menu_row_new(std::string(update_dialog_texts(ui.ctx()).title));
  row.icon = offered ? KitIcon::Download : KitIcon::Refresh;
  const ui::Response response = kit::kit_menu_item_paint(std::move(row), ui);
  ui.ctx().record_named_widget("update-open", response);
  if (response.enabled && response.clicked) {
    holder->with_state([](UpdaterState& state) { state.open = true; });
    ui::close_enclosing_menu(ui);
  }
}

}  // namespace veltrane::update
