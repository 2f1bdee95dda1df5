// The object a host holds for an open editor: IPlugView and the content
// scale face around a shared reference to the view.
#pragma once

#include <memory>
#include <span>

#include "app/plugin/com/com_object.hpp"
#include "platform/vst3/view.hpp"

namespace veltrane::plugin {

struct ControllerCore;

namespace view {

class EditorView;

class EditorViewObject final
    : public ComObject<EditorViewObject, vst3::IPlugView, vst3::IPlugViewContentScaleSupport> {
 public:
  explicit EditorViewObject(std::shared_ptr<EditorView> view) noexcept;
  ~EditorViewObject();
  static std::span<const FaceEntry> interfaces() noexcept;
  const std::shared_ptr<EditorView>& view() const noexcept { return view_; }

  vst3::tresult isPlatformTypeSupported(vst3::FIDString type) noexcept override;
  vst3::tresult attached(void* parent, vst3::FIDString type) noexcept override;
  vst3::tresult removed() noexcept override;
  vst3::tresult onWheel(float distance) noexcept override;
  vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode,
                          vst3::int16 modifiers) noexcept override;
  vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode,
                        vst3::int16 modifiers) noexcept override;
  vst3::tresult getSize(vst3::ViewRect* size) noexcept override;
  vst3::tresult onSize(vst3::ViewRect* newSize) noexcept override;
  vst3::tresult onFocus(vst3::TBool state) noexcept override;
  vst3::tresult setFrame(vst3::IPlugFrame* frame) noexcept override;
  vst3::tresult canResize() noexcept override;
  vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) noexcept override;
  vst3::tresult setContentScaleFactor(ScaleFactor factor) noexcept override;

 private:
  const std::shared_ptr<EditorView> view_;
};

// createView("editor"): a new view object with count 1, or null (another
// name, services unavailable, eight views live).
vst3::IPlugView* editor_view_new(const std::shared_ptr<ControllerCore>& core, vst3::FIDString name);

}  // namespace view
}  // namespace veltrane::plugin
