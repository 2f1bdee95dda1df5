/*
 * Runs the plug-in editor's view in a host: size, focus and key calls, attachment to an X11 window
 * or an embedded surface, the frame timer and the release of what the host holds. The window,
 * timer, handlers and GUI pass live in one runtime, which a method moves out of the locked state,
 * uses without the lock and hands back through lease_return. An attachment number, raised on
 * attach and detach, tells late ticks and returning runtimes that they are out of date. Calls
 * queue input for the next frame, and the frame's requests run after its runtime is back.
 */
#include "app/plugin/view/editor_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/com/thread_identity.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/editor/owner.hpp"
#include "app/plugin/editor/queue.hpp"
#include "app/plugin/editor/signals_snapshot.hpp"
#include "app/plugin/view/clipboard.hpp"
#include "app/plugin/view/key_translation.hpp"
#include "platform/vst3/x11/native_child.hpp"

namespace veltrane::plugin::view {
namespace {

EditorSessionError child_failure(const x11::NativeChildError& error) {
  return EditorSessionError::fixed(error.message());
}

// Moves a runtime between slots (runtimes are moved, never assigned).
void move_runtime(std::optional<ViewRuntime>& from, std::optional<ViewRuntime>& to) {
  // The target is emptied first, so moving from an empty slot leaves both slots empty.
  to.reset();
  if (!from) return;
  to.emplace(std::move(*from));
  from.reset();
}

std::int64_t clamp_side(std::int64_t value, std::int64_t low) {
  return std::clamp<std::int64_t>(value, low, kMaxSide);
}

}  // namespace

// --- runtime and lease -------------------------------------------------------

ViewRuntime::~ViewRuntime() {
  // Gives up the runtime's own reference. A moved-from runtime holds null here, and the view's
  // destructor sets null on purpose when the host still has the handler.
  if (event_handler != nullptr) event_handler->release();
}

// The handler pointer and the registration flags are taken and cleared in the source, so exactly
// one runtime owns the handler's reference and answers for undoing what was registered with the
// host.
ViewRuntime::ViewRuntime(ViewRuntime&& other) noexcept
    : child(std::move(other.child)),
      scheduler(std::move(other.scheduler)),
      timer(std::move(other.timer)),
      event_handler(std::exchange(other.event_handler, nullptr)),
      identity(other.identity),
      bound(std::exchange(other.bound, false)),
      timer_registered(std::exchange(other.timer_registered, false)),
      events_registered(std::exchange(other.events_registered, false)),
      pump_attached(std::exchange(other.pump_attached, false)),
      pass(std::move(other.pass)),
      pixels(std::move(other.pixels)),
      frames(other.frames),
      status(std::move(other.status)),
      paste_in_flight(other.paste_in_flight),
      gestures(std::move(other.gestures)),
      shown_rate(other.shown_rate),
      host_held(other.host_held),
      shown_diagnostics(std::move(other.shown_diagnostics)),
      surface(std::exchange(other.surface, std::nullopt)),
      binding(std::move(other.binding)),
      surface_cache(other.surface_cache) {
  // Moving from an optional leaves it engaged, so the source's timer is emptied explicitly.
  other.timer.reset();
}

// Holds a runtime outside the view's state and gives it back on destruction, whichever way the
// scope ends. The shared pointer keeps the view alive until then, and the identity lets the view
// see whether the attachment is still the one the runtime came from.
RuntimeLease::RuntimeLease(std::shared_ptr<EditorView> view, ViewRuntime runtime,
                           std::uint64_t identity)
    : view_(std::move(view)), runtime_(std::move(runtime)), identity_(identity) {}

RuntimeLease::~RuntimeLease() {
  if (view_ && runtime_) view_->lease_return(runtime_, identity_);
}

std::span<const FaceEntry> EventHandlerObject::interfaces() noexcept {
  return kHostEventHandlerInterfaces;
}

// The host calls this when the window's connection has something to read. The weak reference makes
// a call after the view's end do nothing, and exceptions stop here because one leaving a noexcept
// function would end the process.
void EventHandlerObject::onFDIsSet(vst3::Linux::FileDescriptor /*fd*/) noexcept {
  try {
    if (const std::shared_ptr<EditorView> view = view_.lock()) view->drain_events();
  } catch (...) {
    // Nothing reaches the host's run loop; the next frame reads again.
  }
}

// --- the view ------------------------------------------------------------------

EditorView::EditorView(std::shared_ptr<ControllerCore> controller, std::uint64_t observer)
    : created_(std::chrono::steady_clock::now()),
      controller_(std::move(controller)),
      observer_(observer) {
  // The thread that builds the view counts as the host's UI thread from here on; thread_check
  // compares later calls with it.
  state_.ui_thread = current_thread_identity();
}

EditorView::~EditorView() {
  // What is still registered with the host goes on this thread if it can;
  // a runtime the host refused to release pins nothing but its handlers.
  if (state_.runtime) {
    // A runtime still in place joins the retired ones, so one loop below releases both kinds.
    ViewRuntime runtime = std::move(*state_.runtime);
    state_.runtime.reset();
    state_.retired.push_back(std::move(runtime));
  }
  for (ViewRuntime& runtime : state_.retired) {
    // The window goes before its handlers are unregistered; a handler called in between can no
    // longer lock its weak reference to this view.
    runtime.child.reset();
    if (runtime.timer_registered && runtime.timer &&
        host_timer_unregister(runtime.scheduler, *runtime.timer) == vst3::kResultOk) {
      runtime.timer_registered = false;
    }
    if (runtime.events_registered && runtime.scheduler.run_loop && runtime.event_handler &&
        runtime.scheduler.run_loop->unregisterEventHandler(runtime.event_handler) ==
            vst3::kResultOk) {
      runtime.events_registered = false;
    }
    // A host that still holds a handler may call it: the handler outlives
    // the view (it reaches the view only through a weak reference).
    if (runtime.timer_registered && runtime.timer && runtime.timer->handler() != nullptr) {
      // An extra reference outlasts the one that goes with the runtime, so the host's pointer
      // stays valid after this loop.
      runtime.timer->handler()->addRef();
    }
    // With null here the runtime's destructor skips its release, and the reference stays with the
    // handler the host may still call.
    if (runtime.events_registered) runtime.event_handler = nullptr;
  }
}

std::shared_ptr<EditorView> EditorView::create(std::shared_ptr<ControllerCore> controller,
                                               std::uint64_t observer) {
  return std::make_shared<EditorView>(std::move(controller), observer);
}

// Turns a poisoned lock into an ordinary refusal that callers can pass on. On success the guard
// itself is the result, so the lock is held for as long as the caller keeps that result.
ViewResult<PoisonMutex::Guard> EditorView::lock_state() {
  if (lock_.poisoned()) return editor::refuse("view lock poisoned");
  return lock_.lock();
}

// Takes the state lock and lets it go again before returning, so the methods call it before they
// take their own guard. A poisoned lock fails the check too.
ViewStatus EditorView::thread_check() {
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  if (state_.ui_thread != current_thread_identity()) {
    return editor::refuse("view requires its host UI thread");
  }
  return {};
}

// The question also leaves a mark: while detached, asking for the embedded type records it, which
// makes set_content_scale work out a size. Asking for X11 clears the mark and, unless the host has
// set a size or the view is attached, restores the default one. A poisoned lock still answers yes
// but records nothing.
vst3::tresult EditorView::platform_type_supported(std::string_view type) {
  const bool embedded = type == "OstrimFrameSurface";
  const bool native = type == vst3::kPlatformTypeX11EmbedWindowID;
  if (!embedded && !native) return vst3::kResultFalse;
  if (lock_.poisoned()) return vst3::kResultOk;
  const auto guard = lock_.lock();
  if (embedded) {
    if (state_.attach == AttachState::Detached) state_.frame_surface_platform = true;
  } else {
    state_.frame_surface_platform = false;
    if (state_.attach == AttachState::Detached && !state_.host_sized) {
      state_.width = kDefaultWidth;
      state_.height = kDefaultHeight;
    }
  }
  return vst3::kResultOk;
}

ViewStatus EditorView::on_size(const vst3::ViewRect& rect) {
  if (auto checked = thread_check(); !checked) return checked;
  // Widened before subtracting: left -2147483648 and right 2147483647 give 4294967295, which the
  // test below refuses, where 32-bit arithmetic would overflow.
  const std::int64_t width = std::int64_t{rect.right} - rect.left;
  const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
  // A rectangle whose sides run backwards, or whose extent overflows, has
  // no size at all.
  if (width < 0 || height < 0 || width > std::numeric_limits<std::int32_t>::max() ||
      height > std::numeric_limits<std::int32_t>::max()) {
    return editor::refuse("invalid view size");
  }
  if (width < kMinWidth || width > kMaxSide || height < kMinHeight || height > kMaxSide) {
    return editor::refuse("view size is outside supported bounds");
  }
  std::optional<ViewRuntime> runtime;
  std::uint32_t old_width = 0;
  std::uint32_t old_height = 0;
  std::uint64_t identity = 0;
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    state_.host_sized = true;
    old_width = state_.width;
    old_height = state_.height;
    state_.width = static_cast<std::uint32_t>(width);
    state_.height = static_cast<std::uint32_t>(height);
    identity = state_.attachment;
    // The runtime leaves the state so that the window is resized without the lock. A call that
    // comes in meanwhile finds no runtime and leaves the window alone.
    move_runtime(state_.runtime, runtime);
  }
  if (!runtime) return {};
  // Starts as success, so an embedded view, which has no child window, accepts the new size as it
  // is.
  x11::ChildResult<void> resized;
  if (runtime->child) {
    resized = runtime->child->set_size(static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
  }
  lease_return(runtime, identity);
  if (resized) return {};
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  // The old size returns only if the attachment is the same and the stored size is still the one
  // written above; otherwise a newer call has replaced it and must win.
  if (state_.attach == AttachState::Attached && state_.attachment == identity &&
      state_.width == width && state_.height == height) {
    state_.width = old_width;
    state_.height = old_height;
  }
  return tl::unexpected(child_failure(resized.error()));
}

// Answers with the nearest size the view accepts, keeping the left and top edges and moving the
// others. With left 10 and right 5 the width is -5, which is raised to the minimum, so right
// becomes 10 + kMinWidth. The rectangle is written after both edges are known to fit in 32 bits,
// so a refusal leaves it untouched.
ViewStatus EditorView::check_size_constraint(vst3::ViewRect& rect) {
  if (auto checked = thread_check(); !checked) return checked;
  const std::int64_t width = clamp_side(std::int64_t{rect.right} - rect.left, kMinWidth);
  const std::int64_t height = clamp_side(std::int64_t{rect.bottom} - rect.top, kMinHeight);
  const std::int64_t right = std::int64_t{rect.left} + width;
  const std::int64_t bottom = std::int64_t{rect.top} + height;
  if (right > std::numeric_limits<std::int32_t>::max() ||
      bottom > std::numeric_limits<std::int32_t>::max()) {
    return editor::refuse("invalid view rectangle");
  }
  rect.right = static_cast<std::int32_t>(right);
  rect.bottom = static_cast<std::int32_t>(bottom);
  return {};
}

ViewStatus EditorView::get_size(vst3::ViewRect& rect) {
  if (auto checked = thread_check(); !checked) return checked;
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  rect = vst3::ViewRect{0, 0, static_cast<std::int32_t>(state_.width),
                        static_cast<std::int32_t>(state_.height)};
  return {};
}

ViewStatus EditorView::set_content_scale(float factor) {
  if (auto checked = thread_check(); !checked) return checked;
  // NaN compares false with both bounds, so the finite test has to stand beside them.
  if (!std::isfinite(factor) || factor < kMinScale || factor > kMaxScale) {
    return editor::refuse("invalid content scale");
  }
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  state_.scale = factor;
  // Only an embedded view that is detached and not yet sized by the host derives its size from the
  // scale: a factor of 1.5 gives 1536 by 1080 before clamping. In other cases the factor is stored
  // for the frames and the size stays.
  if (state_.frame_surface_platform && state_.attach == AttachState::Detached &&
      !state_.host_sized) {
    state_.width = static_cast<std::uint32_t>(
        clamp_side(static_cast<std::int64_t>(std::round(1024.0 * factor)), kMinWidth));
    state_.height = static_cast<std::uint32_t>(
        clamp_side(static_cast<std::int64_t>(std::round(720.0 * factor)), kMinHeight));
  }
  return {};
}

ViewStatus EditorView::on_wheel(float distance) {
  if (auto checked = thread_check(); !checked) return checked;
  if (!std::isfinite(distance)) return editor::refuse("invalid wheel distance");
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  // The wheel interrupts a paste: the forwarded target is dropped and the dirty flag makes the
  // next window frame cancel a read under way. Both happen even when the queue is full and the
  // scroll event itself is lost.
  state_.paste_target = 0;
  state_.input_dirty = true;
  if (state_.pending_input.size() < kMaxPendingInput) {
    state_.pending_input.push_back(
        input::ScrollEvent{{0.0f, distance * x11::kPointsPerWheelLine}, state_.modifiers});
  }
  return {};
}

ViewStatus EditorView::on_focus(bool focused) {
  if (auto checked = thread_check(); !checked) return checked;
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    // Recorded apart from the queued event, so the next frame knows the focus even when the queue
    // had no room.
    state_.focus = focused ? FocusState::Focused : FocusState::Unfocused;
    if (state_.pending_input.size() < kMaxPendingInput) {
      state_.pending_input.push_back(input::FocusEvent{focused});
    }
    // Key translation and consumed keys are forgotten with the focus, since the release of a key
    // held now may go to another window.
    if (!focused) {
      state_.key_focus_widget = 0;
      state_.consumed_keys = 0;
      state_.key_translation = {};
      state_.paste_target = 0;
      state_.input_dirty = true;
    }
  }
  // The host's gestures end with the focus.
  if (!focused) end_host_gestures();
  return {};
}

ViewStatus EditorView::set_frame(vst3::IPlugFrame* frame) {
  if (auto checked = thread_check(); !checked) return checked;
  std::shared_ptr<vst3::IPlugFrame> held;
  if (frame != nullptr) {
    // The view's own reference on the host's frame, given back by the deleter. Cleanup drops the
    // stored frame, so the host has to set one again before the next attachment.
    frame->addRef();
    held = std::shared_ptr<vst3::IPlugFrame>(frame, [](vst3::IPlugFrame* f) { f->release(); });
  }
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    std::swap(state_.frame, held);
  }
  // The previous frame is released here, outside the lock.
  return {};
}

// True tells the host that the view used the key, false leaves it to the host. A focused widget
// gets the first chance; without one, an undo or redo key steps the history. The modifiers are
// stored even when the key is not used, because later wheel events carry them.
ViewResult<bool> EditorView::key_event(char16_t key, std::int16_t key_code, std::int16_t modifiers,
                                       bool down) {
  input::Modifiers held;
  held.shift = (modifiers & vst3::kShiftKey) != 0;
  held.alt = (modifiers & vst3::kAlternateKey) != 0;
  held.ctrl = (modifiers & vst3::kCommandKey) != 0;
  held.command = held.ctrl;
  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, when no text field takes
  // the key for itself.
  std::optional<bool> history_redo;
  // Y redoes with or without Shift, while for Z the Shift key chooses between redo and undo.
  // Releases do not count, so one stroke steps once.
  if (down && held.ctrl) {
    const std::optional<char16_t> folded = key_fold(key);
    if (folded == u'y') history_redo = true;
    if (folded == u'z') history_redo = held.shift;
  }
  if (auto checked = thread_check(); !checked) return tl::unexpected(std::move(checked.error()));
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    if (state_.attach != AttachState::Attached) return editor::refuse("view is detached");
    state_.modifiers = held;
    state_.modifiers_known = true;
    // With the queue full the key goes back to the host instead of being reported as used and then
    // lost.
    if (state_.pending_input.size() >= kMaxPendingForKeys) return false;
    // Keys that reach the view while its window does not have the keyboard:
    // while it has, the X server sends them to the window instead, so none
    // arrives twice.
    // Only a widget with the keyboard takes keys; the rest go back to the host.
    const std::uint64_t focused =
        state_.runtime && state_.runtime->pass ? frame_pass_focused(*state_.runtime->pass) : 0;
    // Once a widget has the keyboard the history is not tried, even if the key translates to
    // nothing; Ctrl+Z then belongs to the text field.
    if (focused != 0) {
      if (down) state_.input_dirty = true;
      const std::vector<input::InputEvent> events =
          host_key_translate(state_.key_translation, key, key_code, held, down);
      state_.pending_input.insert(state_.pending_input.end(), events.begin(), events.end());
      return !events.empty();
    }
    if (!history_redo) return false;
  }
  // Reached after the lock's scope has closed, because history_key takes the same lock to ask for
  // a repaint.
  return history_key(*history_redo);
}

// Queues one undo or redo and, if that worked, requests a repaint, which makes an embedded view
// draw even when its other inputs are unchanged. False means there was nothing to do or an edit
// was already waiting.
ViewResult<bool> EditorView::history_key(bool redo) {
  const ViewResult<bool> queued = step_history(redo);
  if (!queued || !*queued) return queued;
  auto guard = lock_state();
  if (!guard) return tl::unexpected(std::move(guard.error()));
  state_.repaint_requested = true;
  return true;
}

// Asks first whether the history can step, then queues the edit on the session's owner. Nothing is
// applied here: true means queued.
ViewResult<bool> EditorView::step_history(bool redo) {
  if (!controller_->editor) return false;
  EditorHost& host = *controller_->editor;
  const HistoryStep step = redo ? HistoryStep::kRedo : HistoryStep::kUndo;
  const editor::SessionResult<bool> can = history_can_step_history(host, step);
  if (!can) return tl::unexpected(can.error());
  if (!*can) return false;
  return owner_run(host, [redo](EditorCoordinator& coordinator) -> editor::SessionResult<bool> {
    // Looked at on the owner, right where the edit would be stored, so a second step cannot
    // replace an edit that is still waiting.
    if (coordinator.queued_edit) return false;
    auto queued = redo ? queue_document_edit(coordinator, DocumentEdit{QueuedEdit::Redo{}})
                       : queue_document_edit(coordinator, DocumentEdit{QueuedEdit::Undo{}});
    if (!queued) return tl::unexpected(std::move(queued.error()));
    return true;
  });
}

// --- attachment ----------------------------------------------------------------

ViewStatus EditorView::attach_x11(std::uint64_t parent) {
  if (auto checked = thread_check(); !checked) return checked;
  if (auto access = controller_services_access(*controller_); !access) {
    return editor::refuse(access.error().text);
  }
  std::shared_ptr<vst3::IPlugFrame> frame;
  std::uint64_t identity = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    // Retired runtimes block a new attachment too: the host still holds their handlers, and
    // cleanup has to finish with them first.
    if (state_.attach != AttachState::Detached || state_.runtime || !state_.retired.empty()) {
      return editor::refuse("view is already attached or cleaning up");
    }
    if (!state_.frame) return editor::refuse("host plug frame unavailable");
    frame = state_.frame;
    // Tested before the increment, so the number cannot wrap round to one used by an earlier
    // attachment; nothing in the state has changed yet.
    if (state_.attachment == std::numeric_limits<std::uint64_t>::max()) {
      return tl::unexpected(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
    }
    ++state_.attachment;
    // A size worked out for an embedded surface does not carry over to a window; one chosen by the
    // host does.
    if (state_.frame_surface_platform && !state_.host_sized) {
      state_.width = kDefaultWidth;
      state_.height = kDefaultHeight;
    }
    state_.frame_surface_platform = false;
    state_.repaint_requested = false;
    state_.key_focus_widget = 0;
    state_.consumed_keys = 0;
    state_.key_translation = {};
    state_.modifiers_known = false;
    state_.paste_target = 0;
    state_.input_dirty = true;
    state_.attach = AttachState::Attaching;
    identity = state_.attachment;
    width = state_.width;
    height = state_.height;
  }

  // For failures before a runtime exists: nothing is registered, so finish_detach finds no runtime
  // and sets the state back to Detached.
  const auto fail_unbuilt = [&](EditorSessionError error) -> ViewStatus {
    finish_detach();
    return tl::unexpected(std::move(error));
  };
  // On Linux the host's run loop is the only scheduler of the UI thread.
  std::optional<UiScheduler> scheduler = view_query_run_loop(frame.get());
  if (!scheduler) {
    return fail_unbuilt(EditorSessionError::fixed("host UI scheduling unavailable"));
  }
  auto child = x11::NativeChild::create_in_parent(parent, width, height);
  if (!child) return fail_unbuilt(child_failure(child.error()));

  ViewRuntime runtime;
  runtime.identity = identity;
  runtime.scheduler = std::move(*scheduler);
  runtime.child = std::move(*child);
  const std::weak_ptr<EditorView> weak = weak_from_this();
  // The weak pointer keeps the timer from holding the view alive, and the captured number lets
  // render_frame ignore ticks meant for an earlier attachment.
  runtime.timer.emplace(timer_handler_new([weak, identity] {
    if (const std::shared_ptr<EditorView> view = weak.lock()) view->render_frame(identity);
  }));
  runtime.event_handler = new (std::nothrow) EventHandlerObject(weak);
  if (runtime.timer->handler() == nullptr || runtime.event_handler == nullptr) {
    teardown(std::move(runtime));
    return editor::refuse("view callback interfaces unavailable");
  }
  // The width is widened before multiplying, so the product is computed in size_t.
  runtime.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  runtime.pass = frame_pass_new();
  if (!ui_scheduler_on_thread(runtime.scheduler, *runtime.timer)) {
    teardown(std::move(runtime));
    return editor::refuse("host rejected view event registration");
  }
  // Marks the runtime as tied to the UI thread. Teardown clears this after checking the thread
  // again, and unregisters nothing while it is still set.
  runtime.bound = true;
  if (runtime.scheduler.run_loop->registerEventHandler(
          runtime.event_handler, runtime.child->connection_fd()) != vst3::kResultOk) {
    teardown(std::move(runtime));
    return editor::refuse("host rejected view event registration");
  }
  // Each flag is set right after the host has accepted that step, so a teardown at any later
  // failure undoes just the steps that took place.
  runtime.events_registered = true;
  if (host_timer_register(runtime.scheduler, *runtime.timer, kChildTimerMs) != vst3::kResultOk) {
    teardown(std::move(runtime));
    return editor::refuse("host rejected view timer registration");
  }
  runtime.timer_registered = true;
  if (controller_->editor) {
    if (auto pumped = controller_pump_acquire(controller_->editor); !pumped) {
      teardown(std::move(runtime));
      return tl::unexpected(std::move(pumped.error()));
    }
    runtime.pump_attached = true;
    if (auto resumed = history_resume(*controller_->editor); !resumed) {
      teardown(std::move(runtime));
      return tl::unexpected(std::move(resumed.error()));
    }
  }

  // A resize that came while the window was being made.
  std::pair<std::uint32_t, std::uint32_t> size;
  {
    auto guard = lock_state();
    if (!guard) {
      teardown(std::move(runtime));
      return tl::unexpected(std::move(guard.error()));
    }
    size = {state_.width, state_.height};
  }
  // on_size finds no runtime during the build and merely stores the numbers, so the window may
  // still have the size it was created with.
  if (runtime.child->size() != size) {
    if (auto resized = runtime.child->set_size(size.first, size.second); !resized) {
      teardown(std::move(runtime));
      if (!lock_.poisoned()) {
        const auto guard = lock_.lock();
        if (state_.attachment == identity && state_.attach == AttachState::Attaching) {
          state_.attach = AttachState::Detached;
        }
      }
      return tl::unexpected(child_failure(resized.error()));
    }
  }
  bool installed = false;
  {
    auto guard = lock_state();
    // A detach during the build has changed the state or the number; the runtime then stays local
    // and is torn down below instead of being installed.
    if (guard && state_.attachment == identity && state_.attach == AttachState::Attaching) {
      state_.attach = AttachState::Attached;
      state_.runtime.emplace(std::move(runtime));
      installed = true;
    }
  }
  if (!installed) {
    teardown(std::move(runtime));
    return editor::refuse("attachment was interrupted by the host");
  }
  open_ = true;
  parent_window_ = parent;
  // File dialogs opened from now on belong to the host window; teardown takes this back if no
  // other view has replaced it.
  if (controller_->editor) controller_->editor->set_dialog_parent(parent);
  controller_pump_pending_intents(*controller_);
  // Draws the first picture at once instead of waiting for the timer's first tick.
  render_frame(identity);
  return {};
}

// The same three stages as attach_x11, but without a window or an event handler: the timer drives
// the frames, and the descriptor's functions carry input, picture and cursor. The thread-bound
// flag stays false, so teardown may unregister the timer without first passing the thread check.
ViewStatus EditorView::attach_frame_surface(const FrameSurfaceDescriptor& descriptor) {
  if (auto checked = thread_check(); !checked) return checked;
  if (auto access = controller_services_access(*controller_); !access) {
    return editor::refuse(access.error().text);
  }
  std::shared_ptr<vst3::IPlugFrame> frame;
  std::shared_ptr<FrameSurfaceBinding> binding;
  std::uint64_t identity = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    if (state_.attach != AttachState::Detached || state_.runtime || !state_.retired.empty()) {
      return editor::refuse("view is already attached or cleaning up");
    }
    if (!state_.frame) return editor::refuse("host plug frame unavailable");
    frame = state_.frame;
    if (state_.attachment == std::numeric_limits<std::uint64_t>::max()) {
      return tl::unexpected(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
    }
    ++state_.attachment;
    // A new binding, alive; the first tick renders.
    if (state_.surface_binding) state_.surface_binding->alive = false;
    binding = std::make_shared<FrameSurfaceBinding>();
    state_.surface_binding = binding;
    state_.frame_surface_platform = true;
    state_.repaint_requested = true;
    // Input queued before this attachment is not replayed into the new surface.
    state_.pending_input.clear();
    state_.key_focus_widget = 0;
    state_.consumed_keys = 0;
    state_.key_translation = {};
    state_.modifiers_known = false;
    state_.paste_target = 0;
    state_.input_dirty = true;
    state_.attach = AttachState::Attaching;
    identity = state_.attachment;
    // At least one pixel each way, so that the buffer below is not empty; the stored size itself
    // is left alone.
    width = std::clamp<std::uint32_t>(state_.width, 1, kMaxSide);
    height = std::clamp<std::uint32_t>(state_.height, 1, kMaxSide);
  }

  const auto fail_unbuilt = [&](EditorSessionError error) -> ViewStatus {
    finish_detach();
    return tl::unexpected(std::move(error));
  };
  std::optional<UiScheduler> scheduler = view_query_run_loop(frame.get());
  if (!scheduler) {
    return fail_unbuilt(EditorSessionError::fixed("host UI scheduling unavailable"));
  }
  ViewRuntime runtime;
  runtime.identity = identity;
  runtime.scheduler = std::move(*scheduler);
  const std::weak_ptr<EditorView> weak = weak_from_this();
  runtime.timer.emplace(timer_handler_new([weak, identity] {
    if (const std::shared_ptr<EditorView> view = weak.lock()) view->render_frame(identity);
  }));
  if (runtime.timer->handler() == nullptr) {
    teardown(std::move(runtime));
    return editor::refuse("view callback interfaces unavailable");
  }
  runtime.surface = descriptor;
  runtime.binding = binding;
  runtime.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  // The flag selects the embedded kind of pass; run_hosted_frame passes the same choice when it
  // has to replace the pass after a fault.
  runtime.pass = frame_pass_new(true);
  if (host_timer_register(runtime.scheduler, *runtime.timer, kSurfaceTimerMs) != vst3::kResultOk) {
    teardown(std::move(runtime));
    return editor::refuse("host rejected embedded view timer registration");
  }
  runtime.timer_registered = true;
  if (controller_->editor) {
    if (auto pumped = controller_pump_acquire(controller_->editor); !pumped) {
      teardown(std::move(runtime));
      return tl::unexpected(std::move(pumped.error()));
    }
    runtime.pump_attached = true;
    if (auto resumed = history_resume(*controller_->editor); !resumed) {
      teardown(std::move(runtime));
      return tl::unexpected(std::move(resumed.error()));
    }
  }
  bool installed = false;
  {
    auto guard = lock_state();
    if (guard && state_.attachment == identity && state_.attach == AttachState::Attaching) {
      state_.attach = AttachState::Attached;
      state_.runtime.emplace(std::move(runtime));
      installed = true;
    }
  }
  if (!installed) {
    teardown(std::move(runtime));
    return editor::refuse("embedded attachment was interrupted by the host");
  }
  open_ = true;
  controller_pump_pending_intents(*controller_);
  render_frame(identity);
  return {};
}

// If cleanup fails, from a wrong thread or a poisoned lock, the detachment is requested instead
// and finished later on the UI thread. The host still gets the original failure.
ViewStatus EditorView::removed() {
  ViewStatus cleaned = cleanup();
  if (!cleaned) request_detach();
  return cleaned;
}

// Detaches and releases on the UI thread, and may be run again: each run also retries runtimes
// left from earlier ones. The state is emptied under the lock, and the calls into the host follow
// without it.
ViewStatus EditorView::cleanup() {
  if (auto checked = thread_check(); !checked) return checked;
  open_ = false;
  controller_pump_pending_intents(*controller_);
  std::vector<ViewRuntime> retired;
  std::shared_ptr<vst3::IPlugFrame> frame;
  {
    auto guard = lock_state();
    if (!guard) return tl::unexpected(std::move(guard.error()));
    if (state_.attach == AttachState::Attaching || state_.attach == AttachState::Attached) {
      state_.attach = AttachState::Detaching;
      // Raising the number makes ticks of this attachment stale and sends a runtime now out with a
      // frame to teardown on its return.
      if (state_.attachment != std::numeric_limits<std::uint64_t>::max()) ++state_.attachment;
    }
    if (state_.surface_binding) {
      state_.surface_binding->alive = false;
      state_.surface_binding.reset();
    }
    state_.pending_input.clear();
    state_.key_focus_widget = 0;
    state_.consumed_keys = 0;
    state_.key_translation = {};
    state_.paste_target = 0;
    state_.input_dirty = true;
    if (state_.runtime) {
      state_.retired.push_back(std::move(*state_.runtime));
      state_.runtime.reset();
    }
    // Teardown puts back the runtimes that the host refuses to release, so the list must be empty
    // before the loop starts.
    retired = std::exchange(state_.retired, {});
    frame = std::exchange(state_.frame, nullptr);
  }
  end_host_gestures();
  for (ViewRuntime& runtime : retired) teardown(std::move(runtime));
  // Detached is reached here only if no runtime went back to the retired list; otherwise cleanup
  // stays pending.
  finish_detach();
  frame.reset();
  return {};
}

// The part of a detachment that any thread may do: it marks the state and leaves windows, timers
// and handlers alone. The pending flag turns the next timer tick into a cleanup.
void EditorView::request_detach() {
  open_ = false;
  controller_pump_pending_intents(*controller_);
  if (lock_.poisoned()) return;
  const auto guard = lock_.lock();
  if (state_.attach == AttachState::Attaching || state_.attach == AttachState::Attached) {
    state_.attach = AttachState::Detaching;
    if (state_.attachment != std::numeric_limits<std::uint64_t>::max()) ++state_.attachment;
  }
  if (state_.surface_binding) {
    state_.surface_binding->alive = false;
    state_.surface_binding.reset();
  }
  // Nothing is attached and nothing is held, so there is no cleanup to wait for and the controller
  // need not keep the view.
  if (state_.attach == AttachState::Detached && !state_.frame && !state_.runtime &&
      state_.retired.empty()) {
    return;
  }
  state_.cleanup_pending = true;
  // The controller keeps the view until a cleanup on the UI thread (its own
  // timer's next tick) has released what the host holds.
  if (!controller_->views_lock.poisoned()) {
    // The view's state lock is still held here, so the order is state lock, then views_lock. Code
    // that holds views_lock must not wait for a view's state lock, or the two could block each
    // other.
    const auto views = controller_->views_lock.lock();
    auto& list = controller_->retired_views;
    const std::shared_ptr<EditorView> self = shared_from_this();
    if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
  }
}

// Releases one runtime, step by step, and can be repeated for what remains. It ends in one of two
// ways: the host has let go of everything and the runtime is destroyed, or the runtime moves to
// the retired list with its flags showing what is still registered. It takes the state lock
// itself, so callers must not hold it.
void EditorView::teardown(ViewRuntime runtime) {
  open_ = false;
  // A file dialog opened from now on has no window of this view to sit on.
  if (parent_window_ != 0 && controller_->editor &&
      controller_->editor->dialog_parent() == parent_window_) {
    controller_->editor->set_dialog_parent(0);
  }
  parent_window_ = 0;
  if (!lock_.poisoned()) {
    const auto guard = lock_.lock();
    state_.attach = AttachState::Detaching;
  }
  if (runtime.pump_attached && controller_->editor) {
    // The view's Watch pane closes with it, and the panes and gestures of
    // views that went are dropped.
    ControllerEditorHost& host = *controller_->editor;
    (void)history_watch(host, host, WatchRequest{observer_, std::nullopt, false, false});
    (void)history_sync_views(host, host);
    // The import dialog goes with the window: the import closes (a running
    // worker is told to stop) and is polled once.
    (void)owner_run(host, [](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
      import_preview_close(coordinator.import_preview);
      import_preview_poll(coordinator);
      return {};
    });
    // Cleared with the release, so a retry of a retired runtime does not give the pump back a
    // second time.
    runtime.pump_attached = false;
    controller_pump_release(*controller_->editor, runtime.scheduler);
  }
  runtime.child.reset();
  runtime.surface.reset();
  // From here surface_frame makes no more present or cursor calls through this binding.
  if (runtime.binding) runtime.binding->alive = false;
  runtime.binding.reset();
  const bool on_thread = runtime.timer && ui_scheduler_on_thread(runtime.scheduler, *runtime.timer);
  // Off the UI thread the flag stays set, the two unregister steps below are skipped and the
  // runtime is retired for a later try.
  if (runtime.bound && on_thread) runtime.bound = false;
  if (!runtime.bound && runtime.timer_registered && runtime.timer) {
    if (host_timer_unregister(runtime.scheduler, *runtime.timer) == vst3::kResultOk) {
      runtime.timer_registered = false;
    }
  }
  if (!runtime.bound && runtime.events_registered && runtime.scheduler.run_loop) {
    if (runtime.scheduler.run_loop->unregisterEventHandler(runtime.event_handler) ==
        vst3::kResultOk) {
      runtime.events_registered = false;
    }
  }
  // A single refusal is enough to keep the runtime: destroying it would drop handlers the host can
  // still call.
  if (!runtime.bound && !runtime.timer_registered && !runtime.events_registered) {
    // Dropping the runtime drops the handlers' last references now that the
    // host has let go of them.
    { ViewRuntime dropped = std::move(runtime); }
    finish_detach();
    return;
  }
  // The host still calls the handlers: they live until a later cleanup
  // unregisters them.
  if (!lock_.poisoned()) {
    const auto guard = lock_.lock();
    state_.cleanup_pending = true;
    state_.retired.push_back(std::move(runtime));
  }
  if (!controller_->views_lock.poisoned()) {
    const auto guard = controller_->views_lock.lock();
    auto& list = controller_->retired_views;
    const std::shared_ptr<EditorView> self = shared_from_this();
    if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
  }
}

// Declares the view detached once no runtime is in place or retired, and otherwise changes
// nothing. The controller's list is edited after the state lock is released, which also ends the
// strong reference that kept the view for its cleanup.
void EditorView::finish_detach() {
  bool detached = false;
  if (!lock_.poisoned()) {
    const auto guard = lock_.lock();
    if (!state_.runtime && state_.retired.empty()) {
      state_.attach = AttachState::Detached;
      state_.cleanup_pending = false;
      detached = true;
    }
  }
  if (detached && !controller_->views_lock.poisoned()) {
    const auto guard = controller_->views_lock.lock();
    std::erase_if(controller_->retired_views,
                  [this](const std::shared_ptr<EditorView>& view) { return view.get() == this; });
  }
}

// Ends a loan of the runtime. If the same attachment is still in place the runtime goes back into
// the state; if the view was detached or attached anew meanwhile, or the lock is poisoned, it is
// torn down here. The caller's slot is empty afterwards either way, and references into it are no
// longer valid.
void EditorView::lease_return(std::optional<ViewRuntime>& runtime, std::uint64_t identity) {
  if (!runtime) return;
  if (!lock_.poisoned()) {
    const auto guard = lock_.lock();
    if (state_.attach == AttachState::Attached && state_.attachment == identity) {
      move_runtime(runtime, state_.runtime);
      return;
    }
  }
  ViewRuntime taken = std::move(*runtime);
  runtime.reset();
  teardown(std::move(taken));
}

// --- frames --------------------------------------------------------------------

void EditorView::drain_events() {
  if (!thread_check()) return;
  std::optional<ViewRuntime> runtime;
  std::uint64_t identity = 0;
  {
    auto guard = lock_state();
    if (!guard || state_.attach != AttachState::Attached) return;
    identity = state_.attachment;
    move_runtime(state_.runtime, runtime);
  }
  if (runtime && runtime->child) runtime->child->dispatch();
  lease_return(runtime, identity);
}

// One timer tick: pump the session, borrow the runtime, gather input, draw, return the runtime and
// then carry out what the frame asked for. The lock is held for short looks at the state and not
// across drawing or host calls, so each later stage checks the attachment again.
void EditorView::render_frame(std::uint64_t identity) {
  if (!thread_check()) return;
  bool cleanup_due = false;
  std::optional<ViewRuntime> runtime;
  std::vector<input::InputEvent> pending;
  FocusState focus = FocusState::NotReported;
  std::uint64_t paste_target = 0;
  bool input_dirty = false;
  float scale = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool repaint = false;
  {
    auto guard = lock_state();
    if (!guard) return;
    // A pending cleanup goes ahead of the number test: the timer of a retired runtime still ticks
    // with an old number, and those ticks are what retries its release.
    cleanup_due = state_.cleanup_pending;
    if (!cleanup_due && (state_.attach != AttachState::Attached || state_.attachment != identity)) {
      return;
    }
  }
  // The session's pass: while a view is attached its frames drive it.
  if (!cleanup_due && controller_->editor) {
    (void)history_pump(*controller_->editor, *controller_->editor);
  }
  {
    auto guard = lock_state();
    if (!guard) return;
    // The pump ran without the lock, so a detachment may have been requested meanwhile; state and
    // number are read afresh.
    cleanup_due = cleanup_due || state_.cleanup_pending;
    if (!cleanup_due) {
      if (state_.attach != AttachState::Attached || state_.attachment != identity) return;
      move_runtime(state_.runtime, runtime);
      // An empty slot means the runtime is already on loan, as in a nested call. Leaving before
      // the queues are taken keeps the input for the next frame.
      if (!runtime) return;
      pending = std::exchange(state_.pending_input, {});
      focus = state_.focus;
      scale = state_.scale;
      width = state_.width;
      height = state_.height;
      // Target, dirty flag and repaint request serve one frame and are reset as they are read;
      // focus, scale and size stay for later frames.
      paste_target = std::exchange(state_.paste_target, 0);
      input_dirty = std::exchange(state_.input_dirty, false);
      repaint = std::exchange(state_.repaint_requested, false);
    }
  }
  if (cleanup_due) {
    cleanup();
    return;
  }
  ViewRuntime& live = *runtime;
  HostedFrameOutcome frame_outcome;
  std::vector<ViewInput> inputs;
  bool focus_lost = false;
  const auto fail = [&](const x11::NativeChildError& error) { live.status = error.message(); };
  x11::ChildResult<void> sized;
  if (!live.surface && live.child && live.child->window() != 0) {
    if (const auto given = live.child->take_host_size()) {
      // The host sized its window itself: that is the view's size, within
      // the view's bounds. Below them the view keeps the minimum and asks
      // for it once; a host that holds its own size clips the frame.
      const std::pair<std::uint32_t, std::uint32_t> taken{
          static_cast<std::uint32_t>(clamp_side(given->first, kMinWidth)),
          static_cast<std::uint32_t>(clamp_side(given->second, kMinHeight))};
      if (taken != std::pair{width, height}) {
        // The host's size is adopted only while this attachment lasts, and the local numbers
        // change along with the stored ones so that this frame is drawn at the new size.
        auto guard = lock_state();
        if (guard && state_.attach == AttachState::Attached && state_.attachment == identity) {
          state_.host_sized = true;
          state_.width = taken.first;
          state_.height = taken.second;
          width = taken.first;
          height = taken.second;
        }
      }
      // Asks for the permitted size if the host gave another, but not when it repeats the one it
      // gave last time; otherwise the two would resize the window in turn for ever.
      if (*given != std::pair{width, height} && *given != live.host_held) {
        sized = live.child->set_size(width, height);
      }
      live.host_held = *given;
    } else if (live.child->size() != std::pair{width, height} &&
               live.child->size() != live.host_held) {
      sized = live.child->set_size(width, height);
    }
  }
  if (live.surface) {
    (void)surface_frame(live, std::move(pending), focus, scale, width, height, repaint,
                        frame_outcome, inputs);
  } else if (!live.child || live.child->window() == 0) {
    live.status = "view child unavailable";
  } else if (!sized) {
    fail(sized.error());
  } else if (x11::ChildResult<x11::ChildInput> taken = live.child->take_input(scale); !taken) {
    fail(taken.error());
  } else {
    FrameRunInput frame;
    frame.events = std::move(taken->events);
    frame.modifiers = taken->modifiers;
    // The frame counts as focused unless the host has reported a loss and the window itself has no
    // keyboard either.
    frame.focused = taken->focused || focus != FocusState::Unfocused;
    // Paste: the key the host forwarded, else a paste key among the
    // window's own events; what arrived for an earlier one joins the input.
    const std::uint64_t focused_widget = frame_pass_focused(*live.pass);
    // Events in the window are looked at again when one of them interrupts. A forwarded paste key
    // followed by typing in the window is thereby dropped, while a paste key in the window takes
    // its place.
    if (paste_target == 0 || paste_events_interrupt(frame.events)) {
      paste_target = paste_shortcut_target(focused_widget, frame.events);
    }
    // Added after the paste decision, so forwarded events do not enter the search for a paste key.
    // The window's own events come first.
    frame.events.insert(frame.events.end(), std::make_move_iterator(pending.begin()),
                        std::make_move_iterator(pending.end()));
    std::optional<std::string> clipboard_message =
        paste_progress(live.paste_in_flight, focused_widget, frame.focused, *live.child,
                       frame.events, paste_target != 0 || input_dirty);
    frame.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - created_).count();
    frame.scale = scale;
    frame.width = width;
    frame.height = height;
    HostedFrameData data;
    data.sound_name = sound_name();
    // The view's own message hides the coordinator's status for as long as it is not empty.
    data.status = live.status.empty() ? coordinator_status() : live.status;
    data.observation_stop_unconfirmed = observation_stop_unconfirmed();
    data.pane = observer_;
    // The window lost the input focus: the host's gestures end with it.
    for (const input::InputEvent& event : frame.events) {
      if (const auto* changed = std::get_if<input::FocusEvent>(&event); changed != nullptr) {
        // The last focus event decides: lost and regained within one frame counts as not lost.
        focus_lost = !changed->focused;
      }
    }
    if (focus_lost) live.gestures = {};
    FrameRun run = run_hosted_frame(live, std::move(frame), data, inputs);
    frame_outcome = std::move(run.outcome);
    if (run.copied_text) {
      // Only the frame's last copy reaches the clipboard.
      if (auto copied = live.child->copy_text(*run.copied_text); !copied) {
        clipboard_message = clipboard_user_message(copied.error());
      }
    }
    if (!clipboard_message && paste_target != 0) {
      // Uses the focus as it is after the GUI pass, so a paste does not start for a widget that
      // lost the keyboard during the frame.
      clipboard_message = paste_start(live.paste_in_flight, frame_pass_focused(*live.pass),
                                      *live.child, paste_target);
    }
    if (clipboard_message) live.status = std::move(*clipboard_message);
    if (run.pixels_changed) {
      if (auto shown = live.child->present(live.pixels); !shown) fail(shown.error());
    }
  }
  std::vector<ImportAction> import_actions = std::move(frame_outcome.import_actions);
  if (frame_outcome.import_sound) {
    // The import button opens the preview ahead of the frame's other import actions, which may
    // depend on it being open.
    import_actions.insert(import_actions.begin(), ImportAction{ImportAction::Open{}});
  }
  std::optional<bool> history;
  // If a frame reports both, redo wins because it is assigned last.
  if (frame_outcome.undo) history = false;
  if (frame_outcome.redo) history = true;
  // The borrowed runtime may be torn down by this call, so nothing below uses the reference to it;
  // a status is written through the state instead.
  lease_return(runtime, identity);
  if (controller_->editor) (void)history_acknowledge_polls(*controller_->editor);
  {
    // A detachment during the frame drops what it asked for.
    auto guard = lock_state();
    if (!guard || state_.attach != AttachState::Attached || state_.attachment != identity) return;
    // The actions below can change what is shown after this picture was drawn, so the next frame
    // is asked to draw again.
    if (history || !inputs.empty() || !import_actions.empty()) state_.repaint_requested = true;
  }
  // What the frame asked for runs after it, with the runtime back in place;
  // a failure becomes the status line and the next input still runs.
  const auto report = [&](const editor::EditorSessionError& error) {
    auto guard = lock_state();
    if (guard && state_.runtime) state_.runtime->status = editor::fmt_editor_session_error(error);
  };
  if (focus_lost) end_host_gestures();
  for (ViewInput& input : inputs) {
    if (ViewStatus applied = apply_input(std::move(input)); !applied) report(applied.error());
  }
  for (const ImportAction& action : import_actions) {
    if (ViewStatus dispatched = import_action_dispatch(action); !dispatched) {
      if (controller_->editor) (void)history_report_error(*controller_->editor, dispatched.error());
    }
  }
  if (history) {
    if (const ViewResult<bool> queued = history_key(*history); !queued) report(queued.error());
  }
}

// Draws one embedded frame if anything has changed and otherwise returns false without running the
// GUI. The cache remembers size, scale, session fingerprint, cursor and the next animation time
// from the last drawn frame. Requests from the GUI go to the caller through outcome and inputs.
bool EditorView::surface_frame(ViewRuntime& live, std::vector<input::InputEvent> pending,
                               FocusState focus, float scale, std::uint32_t width,
                               std::uint32_t height, bool repaint, HostedFrameOutcome& outcome,
                               std::vector<ViewInput>& inputs) {
  if (!live.binding) {
    live.status = "embedded surface unavailable";
    return false;
  }
  ViewRuntime::SurfaceCache& cache = live.surface_cache;
  // The host's input, and the appearance and language it reported.
  const float shown_scale =
      std::isfinite(scale) && scale > 0.0f ? std::clamp(scale, kMinScale, kMaxScale) : 1.0f;
  EmbeddedInput polled = embedded_input_translate(*live.surface, *live.binding, shown_scale);
  const bool settings = polled.dark.has_value() || polled.language.has_value();
  if (polled.dark) frame_pass_set_dark(*live.pass, *polled.dark);
  if (polled.language) frame_pass_set_language(*live.pass, *polled.language);
  const std::uint32_t w = std::clamp<std::uint32_t>(width, 1, kMaxSide);
  const std::uint32_t h = std::clamp<std::uint32_t>(height, 1, kMaxSide);
  const bool resized =
      w != cache.width || h != cache.height || std::abs(shown_scale - cache.scale) > 0.0001f;
  polled.events.insert(polled.events.end(), std::make_move_iterator(pending.begin()),
                       std::make_move_iterator(pending.end()));
  const auto now = std::chrono::steady_clock::now();
  // What the frame's picture depends on besides input.
  std::uint64_t fingerprint = 0;
  if (controller_->editor) {
    ControllerEditorHost& host = *controller_->editor;
    // Byte 0 holds the pump's expiry and bytes 1 to 8 the connection number, copied bytewise
    // because position 1 is not aligned. Both feed the fingerprint, so a change in either can
    // cause a redraw.
    std::array<std::uint8_t, 9> words{};
    words[0] = controller_pump_expired(host) ? 1 : 0;
    const std::uint64_t generation = host.connection_generation();
    std::memcpy(words.data() + 1, &generation, sizeof generation);
    // A failed fingerprint counts as 0, so repeated failures look unchanged and do not redraw on
    // every tick.
    fingerprint = history_state_fingerprint(host, words).value_or(0);
  }
  bool due = false;
  // The time for an animated redraw is used up once; the frame it causes may set the next one.
  if (cache.deadline && now >= *cache.deadline) {
    cache.deadline.reset();
    due = true;
  }
  // The rendered flag makes the first call draw even if the fingerprint and the other values
  // happen to match the empty cache.
  if (!resized && fingerprint == cache.fingerprint && !settings && cache.rendered && !repaint &&
      !due && polled.events.empty()) {
    return false;
  }
  FrameRunInput frame;
  frame.events = std::move(polled.events);
  frame.modifiers = polled.modifiers;
  frame.focused = focus != FocusState::Unfocused;
  frame.time = std::chrono::duration<double>(now - created_).count();
  frame.scale = shown_scale;
  frame.width = w;
  frame.height = h;
  // The pass draws into w times h pixels, so the buffer is replaced when the size has changed and
  // kept, with its picture, when it has not.
  if (live.pixels.size() != static_cast<std::size_t>(w) * h) {
    live.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  }
  HostedFrameData data;
  data.sound_name = sound_name();
  data.status = live.status.empty() ? coordinator_status() : live.status;
  data.observation_stop_unconfirmed = observation_stop_unconfirmed();
  data.pane = observer_;
  FrameRun run = run_hosted_frame(live, std::move(frame), data, inputs);
  outcome = std::move(run.outcome);
  cache.width = w;
  cache.height = h;
  cache.scale = shown_scale;
  cache.fingerprint = fingerprint;
  cache.rendered = true;
  cache.deadline.reset();
  // A wait of 0.5 s makes the first tick at or after that time draw although nothing else has
  // changed; a negative wait means the next tick. Waits of 60 s or more set no time, which also
  // keeps huge values out of the conversion to clock ticks.
  if (run.repaint_after && *run.repaint_after < 60.0) {
    cache.deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(std::max(*run.repaint_after, 0.0)));
  }
  // Code run during the frame may have ended the attachment; a dead binding means the host's
  // context must not be used any more.
  if (run.pixels_changed && live.binding->alive.load()) {
    const auto present = reinterpret_cast<FrameSurfacePresent>(live.surface->present);
    present(live.surface->context, reinterpret_cast<const std::uint8_t*>(live.pixels.data()), w, h);
    ++cache.presents;
  }
  // Tested again because present has just run host code. The cursor is sent when it differs from
  // the last one sent, not on every frame.
  if (live.binding->alive.load() && cache.cursor != run.cursor_code) {
    cache.cursor = run.cursor_code;
    const auto cursor = reinterpret_cast<FrameSurfaceCursor>(live.surface->cursor);
    cursor(live.surface->context, run.cursor_code);
  }
  return true;
}

// Runs the GUI once, with the session's data if the owner grants access and without it otherwise,
// and turns what the GUI asked for into inputs for the caller. The inputs are only collected here;
// render_frame applies them after the runtime is back in the state.
FrameRun EditorView::run_hosted_frame(ViewRuntime& live, FrameRunInput frame, HostedFrameData& data,
                                      std::vector<ViewInput>& inputs) {
  FrameRun run;
  bool ran = false;
  // A fault inside the GUI run must not lose the runtime, whose timer and
  // window the host still holds: it becomes the status line, and a fresh
  // GUI context draws the next frame.
  try {
    // The workbench reads the retained session while it draws, so the frame
    // runs on the owner; a refused owner draws the frame without it.
    if (controller_->editor) {
      ControllerEditorHost& host = *controller_->editor;
      (void)history_run_frame(
          host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
            std::shared_ptr<const sound::SealedSoundDocument> document;
            if (coordinator.session) {
              // This pointer and those set below lead into the coordinator or to locals of this
              // function object. They hold during the GUI run and must not be read afterwards; the
              // sample rate is a plain value and may be.
              data.session = &coordinator.session->sound;
              document = std::make_shared<const sound::SealedSoundDocument>(
                  coordinator.session->sound.current);
            }
            // The rate the processor negotiated with the host, as its last
            // snapshot reported it.
            data.sample_rate = hosted_sample_rate(
                coordinator.coherent_observation ? coordinator.coherent_observation->sample_rate
                                                 : std::nullopt);
            // Editing is blocked while an edit is waiting or under way and while the import
            // preview is open.
            data.view_only = coordinator.in_flight_edit.has_value() ||
                             coordinator.queued_edit.has_value() || coordinator.import_preview.open;
            const app::LiveSignalsSnapshot signals =
                live_signals_snapshot(live_signals_view(coordinator, host), std::move(document));
            data.signals = &signals;
            const ImportView import = import_preview_view(coordinator);
            data.import = &import;
            const std::optional<HostAutomationView> automation = host_automation_view(coordinator);
            data.automation = automation ? &*automation : nullptr;
            data.automation_busy = data.view_only;
            std::optional<workbench::SoundIdentity> current;
            if (coordinator.coherent_observation) {
              current = coordinator.coherent_observation->document.session;
            }
            const HostedDiagnostics diagnostics = hosted_diagnostics(
                coordinator.render_diagnostics ? &*coordinator.render_diagnostics : nullptr,
                coordinator.render_diagnostics_unavailable, current);
            data.diagnostics = &diagnostics;
            live.shown_diagnostics.clear();
            if (diagnostics.section == RenderDiagnosticsSection::shown) {
              live.shown_diagnostics = diagnostics.header;
            } else if (diagnostics.section == RenderDiagnosticsSection::unavailable_label) {
              live.shown_diagnostics.emplace_back(kRenderDiagnosticsUnavailableText);
            }
            run = frame_pass_run(*live.pass, std::move(frame), data, live.pixels);
            // Converted here because the session pointer is still valid on the owner.
            inputs =
                hosted_view_inputs(std::move(run.outcome.intents), live.gestures, data.session);
            ran = true;
            return {};
          });
    }
    if (!ran) {
      // The owner did not run the frame, so the data pointers are cleared before the GUI draws;
      // the frame's input has not been moved away and is used now.
      data.session = nullptr;
      data.signals = nullptr;
      data.import = nullptr;
      data.automation = nullptr;
      data.diagnostics = nullptr;
      live.shown_diagnostics.clear();
      run = frame_pass_run(*live.pass, std::move(frame), data, live.pixels);
      inputs = hosted_view_inputs(std::move(run.outcome.intents), live.gestures, nullptr);
    }
  } catch (const std::exception& fault) {
    live.status = fault.what();
    live.pass = frame_pass_new(live.surface.has_value());
    // Whatever a broken-off frame had collected is dropped, so no half of an edit is applied.
    inputs.clear();
    run = FrameRun{};
  }
  live.shown_rate = data.sample_rate;
  // Row inputs go ahead of those made from the GUI's intents, and a watch request follows last;
  // the caller applies them in this order.
  inputs.insert(inputs.begin(), std::make_move_iterator(run.outcome.row_inputs.begin()),
                std::make_move_iterator(run.outcome.row_inputs.end()));
  run.outcome.row_inputs.clear();
  if (run.outcome.watch) {
    // Read before the request is moved into the input on the next line.
    const bool wanted = run.outcome.watch->open;
    inputs.push_back(ViewInput{ViewInput::Watch{std::move(*run.outcome.watch), wanted}});
    run.outcome.watch.reset();
  }
  ++live.frames;
  return run;
}

// Passes one import action to the session. Opening and applying first end the host's gestures and
// cancel this pane's private one, and a failed cancel stops the action; the remaining kinds go
// straight through. Without an editor there is nothing to do and the call succeeds.
ViewStatus EditorView::import_action_dispatch(const ImportAction& action) {
  if (!controller_->editor) return {};
  ControllerEditorHost& host = *controller_->editor;
  if (std::holds_alternative<ImportAction::Open>(action.kind) ||
      std::holds_alternative<ImportAction::Apply>(action.kind)) {
    // Gestures the editor holds open end before the import is asked for.
    end_host_gestures();
    if (ViewStatus cancelled = history_cancel_private_gesture(host, observer_); !cancelled) {
      return cancelled;
    }
  }
  return history_import_preview(host, host, action);
}

AttachState EditorView::attach_state() {
  const auto guard = lock_.lock();
  return state_.attach;
}

std::size_t EditorView::retired_count() {
  const auto guard = lock_.lock();
  return state_.retired.size();
}

void EditorView::set_dark_for_tests(bool dark) {
  const auto guard = lock_.lock();
  if (state_.runtime && state_.runtime->pass) frame_pass_set_dark(*state_.runtime->pass, dark);
}

bool EditorView::signals_open_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime && state_.runtime->pass && frame_pass_signals_open(*state_.runtime->pass);
}

// 0 when no runtime is in place, which includes the time a frame has it on loan; the other runtime
// readers nearby give their empty value in the same case.
std::uint32_t EditorView::shown_rate_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->shown_rate : 0;
}

std::vector<std::string> EditorView::shown_diagnostics_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->shown_diagnostics : std::vector<std::string>{};
}

std::uint64_t EditorView::surface_presents_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->surface_cache.presents : 0;
}

std::uint64_t EditorView::frames_rendered() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->frames : 0;
}

// Fetches the text on the session's owner and returns a copy. A refused owner gives an empty text,
// so the frame is drawn without a status.
std::string EditorView::coordinator_status() {
  if (!controller_->editor) return {};
  const editor::SessionResult<std::string> text =
      owner_run(*controller_->editor,
                [](EditorCoordinator& coordinator) -> editor::SessionResult<std::string> {
                  return coordinator.status_text;
                });
  return text ? *text : std::string();
}

bool EditorView::observation_stop_unconfirmed() {
  return controller_ != nullptr && controller_observation_stop_unconfirmed(*controller_);
}

std::string EditorView::sound_name() {
  // The name is copied under the model's lock, so the frame can use it after the lock is released;
  // a poisoned lock gives an empty name.
  if (controller_->model_lock.poisoned()) return {};
  const auto guard = controller_->model_lock.lock();
  return controller_->model.state.patch.name;
}

std::optional<NamedRect> EditorView::named_widget(const std::string& name) {
  const auto guard = lock_.lock();
  if (!state_.runtime || !state_.runtime->pass) return std::nullopt;
  return frame_pass_named(*state_.runtime->pass, name);
}

std::vector<std::pair<std::string, NamedRect>> EditorView::named_widgets(std::string_view prefix) {
  const auto guard = lock_.lock();
  if (!state_.runtime || !state_.runtime->pass) return {};
  return frame_pass_named_all(*state_.runtime->pass, prefix);
}

std::string EditorView::status_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->status : std::string();
}

// The pointer is not owned and outlasts the guard: it is good until the runtime's window is
// destroyed, so use it on the UI thread between frames.
x11::NativeChild* EditorView::child_for_tests() {
  const auto guard = lock_.lock();
  return state_.runtime ? state_.runtime->child.get() : nullptr;
}

// --- the controller's views ----------------------------------------------------

bool controller_register_view(ControllerCore& core, const std::shared_ptr<EditorView>& view) {
  if (core.views_lock.poisoned()) return false;
  const auto guard = core.views_lock.lock();
  // Views that have gone are removed before counting, so the limit applies to live ones.
  std::erase_if(core.views, [](const std::weak_ptr<EditorView>& entry) { return entry.expired(); });
  if (core.views.size() >= kMaxLiveViews) return false;
  core.views.push_back(view);
  std::erase_if(core.view_serials, [](const auto& entry) { return entry.second.expired(); });
  core.view_serials.emplace_back(view->observer(), view);
  return true;
}

// Hands out the next view number, one above the last, under the observation lock so that two
// callers cannot get the same one. At the largest value it gives none instead of wrapping round to
// numbers already used.
std::optional<std::uint64_t> controller_next_view_serial(ControllerCore& core) {
  if (core.observation_lock.poisoned()) return std::nullopt;
  const auto guard = core.observation_lock.lock();
  if (core.observation.view_serial == std::numeric_limits<std::uint64_t>::max()) {
    return std::nullopt;
  }
  return ++core.observation.view_serial;
}

}  // namespace veltrane::plugin::view
