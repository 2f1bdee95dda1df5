// One open editor: the record every host call on the view may touch, under
// one lock that is held only for field updates, and the per-attachment
// runtime lent out of it while a frame or a resize uses it. On Linux the
// view draws into an X11 child of the window the host names with
// "X11EmbedWindowID"; its timer and its X connection's descriptor are
// watched by the host's run loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plugin/com/com_object.hpp"
#include "app/plugin/com/poison_mutex.hpp"
#include "app/plugin/editor/timers.hpp"
#include "app/plugin/view/frame_pass.hpp"
#include "app/plugin/view/frame_surface.hpp"
#include "app/plugin/view/key_translation.hpp"
#include "app/plugin/view/view_input.hpp"
#include "engine/editor/session.hpp"
#include "platform/input/input_event.hpp"
#include "platform/vst3/view.hpp"

namespace veltrane::x11 {
class NativeChild;
}

namespace veltrane::plugin {

struct ControllerCore;

namespace view {

using editor::EditorSessionError;
template <class T>
using ViewResult = editor::SessionResult<T>;
using ViewStatus = editor::SessionResult<void>;

inline constexpr std::uint32_t kDefaultWidth = 1024;
inline constexpr std::uint32_t kDefaultHeight = 720;
inline constexpr std::int64_t kMinWidth = 640;
inline constexpr std::int64_t kMinHeight = 400;
inline constexpr std::int64_t kMaxSide = 4096;
inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 4.0f;
inline constexpr std::size_t kMaxPendingInput = 512;
inline constexpr std::size_t kMaxPendingForKeys = 508;
inline constexpr std::uint32_t kChildTimerMs = 30;
inline constexpr std::uint32_t kSurfaceTimerMs = 16;
// At most this many views of one controller are live at once.
inline constexpr std::size_t kMaxLiveViews = 8;

enum class AttachState : std::uint8_t { Detached, Attaching, Attached, Detaching };
enum class FocusState : std::uint8_t { NotReported, Focused, Unfocused };

class EditorView;

// The object the host's run loop calls when the view's X connection has
// something to read. The host keeps it as a raw pointer, so it lives until
// its unregistration returned; it reaches the view only through a weak
// reference.
class EventHandlerObject final : public ComObject<EventHandlerObject, vst3::Linux::IEventHandler> {
 public:
  explicit EventHandlerObject(std::weak_ptr<EditorView> view) noexcept : view_(std::move(view)) {}
  static std::span<const FaceEntry> interfaces() noexcept;
  void onFDIsSet(vst3::Linux::FileDescriptor fd) noexcept override;

 private:
  const std::weak_ptr<EditorView> view_;
};

// What one attachment built; lent out while used, retired while what it
// registered with the host could not be released yet.
struct ViewRuntime {
  ViewRuntime() = default;
  ~ViewRuntime();
  ViewRuntime(ViewRuntime&&) noexcept;
  ViewRuntime& operator=(ViewRuntime&&) = delete;
  ViewRuntime(const ViewRuntime&) = delete;
  ViewRuntime& operator=(const ViewRuntime&) = delete;

  std::unique_ptr<x11::NativeChild> child;
  UiScheduler scheduler;
  std::optional<UiTimer> timer;
  EventHandlerObject* event_handler = nullptr;  // one reference held
  std::uint64_t identity = 0;
  bool bound = false;
  bool timer_registered = false;
  bool events_registered = false;
  bool pump_attached = false;
  // The GUI context and renderer, the last frame's pixels, how many frames
  // ran, and the status a failure left.
  FramePassPtr pass;
  std::vector<std::uint32_t> pixels;
  std::uint64_t frames = 0;
  std::string status;
  // The widget a clipboard read is under way for (0: none).
  std::uint64_t paste_in_flight = 0;
  // The hosted parameter rows' open gesture.
  HostedGestureTracker gestures;
  // The host's rate the last frame showed (0: unavailable).
  std::uint32_t shown_rate = 0;
  // The size a host that manages its embedded window last gave the child
  // (0 × 0: none); the view does not ask again while the host holds it.
  std::pair<std::uint32_t, std::uint32_t> host_held{0, 0};
  // The render-diagnostics header lines the last frame showed; none while
  // the section is not drawn.
  std::vector<std::string> shown_diagnostics;
  // A frame surface instead of the child: the copied descriptor, the
  // binding shared with the view, and what decides whether a frame draws.
  std::optional<FrameSurfaceDescriptor> surface;
  std::shared_ptr<FrameSurfaceBinding> binding;
  struct SurfaceCache {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 0.0f;
    std::uint64_t fingerprint = 0;
    bool rendered = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::optional<std::uint32_t> cursor;
    std::uint64_t presents = 0;
  } surface_cache;
};

struct ViewState {
  std::optional<ViewRuntime> runtime;
  std::vector<ViewRuntime> retired;
  std::vector<input::InputEvent> pending_input;
  std::uint64_t key_focus_widget = 0;
  std::uint16_t consumed_keys = 0;
  KeyTranslationState key_translation;
  std::uint64_t ui_thread = 0;
  std::uint64_t attachment = 1;
  std::shared_ptr<vst3::IPlugFrame> frame;
  std::uint32_t width = kDefaultWidth;
  std::uint32_t height = kDefaultHeight;
  std::uint64_t paste_target = 0;
  float scale = 1.0f;
  bool frame_surface_platform = false;
  bool repaint_requested = false;
  bool host_sized = false;
  input::Modifiers modifiers;
  bool modifiers_known = false;
  bool input_dirty = false;
  bool cleanup_pending = false;
  FocusState focus = FocusState::NotReported;
  AttachState attach = AttachState::Detached;
  // Gestures begun at the host for this view, ended by their end, a
  // document edit, a loss of focus or the detachment.
  std::vector<LiveHostGesture> host_gestures;
  // The view's Live signals pane wants signals.
  bool signals_wanted = false;
  // The frame surface of the current attachment; cleared (not alive) by a
  // detach.
  std::shared_ptr<FrameSurfaceBinding> surface_binding;
};

// A lent runtime: returned into the slot when the attachment is unchanged,
// torn down otherwise.
class RuntimeLease {
 public:
  RuntimeLease(std::shared_ptr<EditorView> view, ViewRuntime runtime, std::uint64_t identity);
  ~RuntimeLease();
  RuntimeLease(RuntimeLease&&) noexcept = default;
  RuntimeLease& operator=(RuntimeLease&&) = delete;
  ViewRuntime& runtime() { return *runtime_; }

 private:
  std::shared_ptr<EditorView> view_;
  std::optional<ViewRuntime> runtime_;
  std::uint64_t identity_;
};

class EditorView : public std::enable_shared_from_this<EditorView> {
 public:
  // A view of `controller` bound to the calling thread; none when the
  // controller's identities are exhausted.
  static std::shared_ptr<EditorView> create(std::shared_ptr<ControllerCore> controller,
                                            std::uint64_t observer);
  EditorView(std::shared_ptr<ControllerCore> controller, std::uint64_t observer);
  ~EditorView();

  ControllerCore& controller() const { return *controller_; }
  std::uint64_t observer() const noexcept { return observer_; }
  bool open() const noexcept { return open_.load(); }

  // The host's calls, as the view object forwards them.
  vst3::tresult platform_type_supported(std::string_view type);
  ViewStatus on_size(const vst3::ViewRect& rect);
  ViewStatus check_size_constraint(vst3::ViewRect& rect);
  ViewStatus get_size(vst3::ViewRect& rect);
  ViewStatus set_content_scale(float factor);
  ViewStatus on_wheel(float distance);
  ViewStatus on_focus(bool focused);
  ViewStatus set_frame(vst3::IPlugFrame* frame);
  // kResultOk when the editor used the key.
  ViewResult<bool> key_event(char16_t key, std::int16_t key_code, std::int16_t modifiers,
                             bool down);
  ViewStatus attach_x11(std::uint64_t parent);
  // attached() with a well-formed "OstrimFrameSurface" descriptor.
  ViewStatus attach_frame_surface(const FrameSurfaceDescriptor& descriptor);
  // Undo or redo of the editor's history, when it can run now: queued as a
  // document edit. Whether it was queued.
  ViewResult<bool> step_history(bool redo);
  ViewStatus removed();

  // One view input of a frame, applied after it.
  ViewStatus apply_input(ViewInput input);
  // Ends at the host every gesture this view holds there.
  void end_host_gestures();
  // One choice of the import dialog (or the header's import button).
  ViewStatus import_action_dispatch(const ImportAction& action);

  // The cleanup pass (removed(), a pending cleanup, the controller's list).
  ViewStatus cleanup();
  // The part of a detach that needs no UI thread.
  void request_detach();
  // One frame of the attachment `identity` (the timer's tick).
  void render_frame(std::uint64_t identity);
  // Reads the X connection (the host's descriptor callback).
  void drain_events();

  // Test and benchmark access.
  AttachState attach_state();
  std::size_t retired_count();
  std::uint64_t frames_rendered();
  x11::NativeChild* child_for_tests();
  std::optional<NamedRect> named_widget(const std::string& name);
  std::vector<std::pair<std::string, NamedRect>> named_widgets(std::string_view prefix);
  std::string status_for_tests();
  std::size_t live_host_gestures();
  // The theme the hosted frame draws in from the next frame on.
  void set_dark_for_tests(bool dark);
  bool signals_open_for_tests();
  // How many frames a frame surface was handed, and how many GUI runs it took.
  std::uint64_t surface_presents_for_tests();
  // The host's rate the status line showed last; 0 for "Host rate unavailable".
  std::uint32_t shown_rate_for_tests();
  // The render-diagnostics header lines the last frame drew.
  std::vector<std::string> shown_diagnostics_for_tests();

 private:
  friend class RuntimeLease;
  ViewResult<PoisonMutex::Guard> lock_state();
  ViewStatus thread_check();
  void teardown(ViewRuntime runtime);
  void lease_return(std::optional<ViewRuntime>& runtime, std::uint64_t identity);
  void finish_detach();
  std::string sound_name();
  // The editor session's status text, shown in the status line.
  std::string coordinator_status();
  // The controller waits for the processor to confirm an observation stop.
  bool observation_stop_unconfirmed();
  ViewResult<bool> history_key(bool redo);
  // The GUI run of one frame on the retained session; its inputs appended.
  FrameRun run_hosted_frame(ViewRuntime& live, FrameRunInput frame, HostedFrameData& data,
                            std::vector<ViewInput>& inputs);
  // The frame-surface half of a frame: poll, decide, run, present. Whether
  // the GUI ran.
  bool surface_frame(ViewRuntime& live, std::vector<input::InputEvent> pending, FocusState focus,
                     float scale, std::uint32_t width, std::uint32_t height, bool repaint,
                     HostedFrameOutcome& outcome, std::vector<ViewInput>& inputs);

  const std::chrono::steady_clock::time_point created_;
  const std::shared_ptr<ControllerCore> controller_;
  const std::uint64_t observer_;
  PoisonMutex lock_{"view lock poisoned"};
  ViewState state_;
  std::atomic<bool> open_{false};
  // The host window the attached child sits in (0: detached); the import's
  // file dialog belongs to it.
  std::uint64_t parent_window_ = 0;
};

// Registers a new view with the controller: false while eight are live.
bool controller_register_view(ControllerCore& core, const std::shared_ptr<EditorView>& view);
// The next observer identity, none when exhausted.
std::optional<std::uint64_t> controller_next_view_serial(ControllerCore& core);

}  // namespace view
}  // namespace veltrane::plugin
