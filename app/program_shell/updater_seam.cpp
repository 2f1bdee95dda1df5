/*
 * Connects the kit's update dialog and menu entry to the shell's two hooks for them.
 */
#include "app/program_shell/updater_seam.hpp"

#include <memory>

#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "kit/update/ui/update_dialog.hpp"

namespace veltrane::app {
namespace {

class ProgramUpdaterSeam : public UpdaterSeam {
 public:
  void show(ui::Context& context, std::string_view product, std::string_view version) override {
    update::show_update_dialog(context, product, version);
  }
};

}  // namespace

// The shell state must already exist. Neither hook keeps a reference to the state, so both can be
// called without regard to its lifetime.
void install_program_updater(AppState& state) {
  state.shell->seams.updater = std::make_shared<ProgramUpdaterSeam>();
  state.shell->menu_seams.updater_entry = [](ui::Ui& ui) { update::show_update_menu_entry(ui); };
}

}  // namespace veltrane::app
