/*
 * Translates a host's plug-in view calls into calls on a shared EditorView and folds the outcomes
 * into VST3 result codes. Creation runs from createView through editor_view_new, which registers
 * the view with the controller before wrapping it in the object the host holds. After that,
 * methods that read through a host pointer test it for null first and then forward to the view.
 * Destroying the object cleans the view up or leaves a detach request behind.
 */
#include "app/plugin/view/view_object.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "app/plugin/com/guard.hpp"
#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/frame_surface.hpp"
#include "platform/cpu/float_control.hpp"

namespace veltrane::plugin::view {
namespace {

// Each refusal becomes kResultFalse, so the host learns that a call failed but not why.
// kInvalidArgument is used only for arguments turned down before the view is asked.
vst3::tresult status_result(const ViewStatus& status) {
  return status ? vst3::kResultOk : vst3::kResultFalse;
}

}  // namespace

EditorViewObject::EditorViewObject(std::shared_ptr<EditorView> view) noexcept
    : view_(std::move(view)) {}

EditorViewObject::~EditorViewObject() {
  // The host let go: what is still attached is cleaned up, or handed to the
  // controller for a later cleanup.
  try {
    // An exception may not leave a destructor, so a cleanup that reports false and one that throws
    // both end in request_detach. view_ is used without a null test, here and elsewhere, so the
    // constructor must be given a real view.
    if (!view_->cleanup()) view_->request_detach();
  } catch (...) {
    view_->request_detach();
  }
}

std::span<const FaceEntry> EditorViewObject::interfaces() noexcept { return kEditorViewInterfaces; }

vst3::tresult EditorViewObject::isPlatformTypeSupported(vst3::FIDString type) noexcept {
  return guarded([&] {
    // This is a yes or no question, so a null type counts as unsupported and not as a bad
    // argument.
    if (type == nullptr) return vst3::kResultFalse;
    return view_->platform_type_supported(type);
  });
}

vst3::tresult EditorViewObject::attached(void* parent, vst3::FIDString type) noexcept {
  return guarded([&] {
    if (parent == nullptr || type == nullptr) return vst3::kInvalidArgument;
    // The type decides how `parent` is read: for this one it points to a descriptor, which must be
    // read successfully before the view is touched.
    if (std::string_view(type) == "OstrimFrameSurface") {
      const std::optional<FrameSurfaceDescriptor> descriptor =
          frame_surface_descriptor_read(parent);
      if (!descriptor) return vst3::kInvalidArgument;
      return status_result(view_->attach_frame_surface(*descriptor));
    }
    // From here `parent` is a number in pointer form and is not dereferenced. The null test above
    // therefore also refuses window id 0.
    if (std::string_view(type) != vst3::kPlatformTypeX11EmbedWindowID) {
      return vst3::kInvalidArgument;
    }
    // The parent carries the host window's X id.
    return status_result(view_->attach_x11(reinterpret_cast<std::uintptr_t>(parent)));
  });
}

vst3::tresult EditorViewObject::removed() noexcept {
  return guarded([&] { return status_result(view_->removed()); });
}

vst3::tresult EditorViewObject::onWheel(float distance) noexcept {
  return guarded([&] { return status_result(view_->on_wheel(distance)); });
}

vst3::tresult EditorViewObject::onKeyDown(vst3::char16 key, vst3::int16 keyCode,
                                          vst3::int16 modifiers) noexcept {
  return guarded([&] {
    const ViewResult<bool> used = view_->key_event(key, keyCode, modifiers, true);
    // kResultOk means the view used the key. A failed call and an unused key look the same to the
    // host.
    return used && *used ? vst3::kResultOk : vst3::kResultFalse;
  });
}

vst3::tresult EditorViewObject::onKeyUp(vst3::char16 key, vst3::int16 keyCode,
                                        vst3::int16 modifiers) noexcept {
  return guarded([&] {
    const ViewResult<bool> used = view_->key_event(key, keyCode, modifiers, false);
    return used && *used ? vst3::kResultOk : vst3::kResultFalse;
  });
}

vst3::tresult EditorViewObject::getSize(vst3::ViewRect* size) noexcept {
  return guarded([&] {
    if (size == nullptr) return vst3::kInvalidArgument;
    return status_result(view_->get_size(*size));
  });
}

vst3::tresult EditorViewObject::onSize(vst3::ViewRect* newSize) noexcept {
  return guarded([&] {
    if (newSize == nullptr) return vst3::kInvalidArgument;
    // The view gets a copy, so it works on one fixed rectangle whatever the host does with its
    // own.
    const vst3::ViewRect copy = *newSize;
    return status_result(view_->on_size(copy));
  });
}

vst3::tresult EditorViewObject::onFocus(vst3::TBool state) noexcept {
  // TBool is an integer; any nonzero value counts as focus gained.
  return guarded([&] { return status_result(view_->on_focus(state != 0)); });
}

vst3::tresult EditorViewObject::setFrame(vst3::IPlugFrame* frame) noexcept {
  return guarded([&] { return status_result(view_->set_frame(frame)); });
}

vst3::tresult EditorViewObject::canResize() noexcept { return vst3::kResultTrue; }

vst3::tresult EditorViewObject::checkSizeConstraint(vst3::ViewRect* rect) noexcept {
  return guarded([&] {
    if (rect == nullptr) return vst3::kInvalidArgument;
    return status_result(view_->check_size_constraint(*rect));
  });
}

vst3::tresult EditorViewObject::setContentScaleFactor(ScaleFactor factor) noexcept {
  return guarded([&] { return status_result(view_->set_content_scale(factor)); });
}

vst3::IPlugView* editor_view_new(const std::shared_ptr<ControllerCore>& core,
                                 vst3::FIDString name) {
  // The tests run before anything is created, and registration comes before the wrapper, so a
  // refused view is not handed to the host.
  if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
  if (!controller_services_access(*core)) return nullptr;
  const std::optional<std::uint64_t> observer = controller_next_view_serial(*core);
  if (!observer) return nullptr;
  std::shared_ptr<EditorView> view = EditorView::create(core, *observer);
  if (!controller_register_view(*core, view)) return nullptr;
  return new (std::nothrow) EditorViewObject(std::move(view));
}

}  // namespace veltrane::plugin::view

namespace veltrane::plugin {

// The controller's createView lives with the view it makes, above it.
vst3::IPlugView* EditController::createView(vst3::FIDString name) noexcept {
  return guarded_or<vst3::IPlugView*>(nullptr, [&] {
    // Both locals cover the whole creation and end in reverse order: the host call first, then the
    // float control scope.
    const cpu::ScopedFloatControl fp(cpu::FloatControlState{});
    CountedHostCall call(*core_);
    return view::editor_view_new(core_, name);
  });
}

}  // namespace veltrane::plugin
