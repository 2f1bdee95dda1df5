#include "kit/ui/toolkit/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "core/base/internal_error.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "platform/desktop/open_url.hpp"

namespace veltrane::ui {
namespace {

constexpr int kTrackedButtons = 3;  // primary, secondary, middle
constexpr int kKeySlots = 512;      // the toolkit's key array
// A repeated pass or a frame at the same instant still advances the
// toolkit's clock, which refuses a zero step.
constexpr double kMinimumStep = 1e-4;

ImVec2 to_imvec(Vec2 v) { return {v.x, v.y}; }

int physical_slot(const input::KeyEvent& key) {
  int physical = key.physical_key != 0 ? key.physical_key : input::default_physical_key(key.key);
  return physical > 0 && physical < kKeySlots ? physical : -1;
}

bool is_press_of(const InputEvent& event, Key key) {
  const auto* key_event = std::get_if<input::KeyEvent>(&event);
  return key_event != nullptr && key_event->pressed && key_event->key == key;
}

ImGuiMouseCursor toolkit_cursor(CursorIcon cursor) {
  switch (cursor) {
    case CursorIcon::Default:
      return ImGuiMouseCursor_Arrow;
    case CursorIcon::Text:
      return ImGuiMouseCursor_TextInput;
    case CursorIcon::Move:
      return ImGuiMouseCursor_ResizeAll;
    case CursorIcon::ResizeVertical:
      return ImGuiMouseCursor_ResizeNS;
    case CursorIcon::ResizeHorizontal:
      return ImGuiMouseCursor_ResizeEW;
    case CursorIcon::ResizeNeSw:
      return ImGuiMouseCursor_ResizeNESW;
    case CursorIcon::ResizeNwSe:
      return ImGuiMouseCursor_ResizeNWSE;
    case CursorIcon::Hand:
      return ImGuiMouseCursor_Hand;
    case CursorIcon::NotAllowed:
      return ImGuiMouseCursor_NotAllowed;
    case CursorIcon::Crosshair:
      return ImGuiMouseCursor_Arrow;
    case CursorIcon::Grabbing:
      return ImGuiMouseCursor_Hand;
  }
  return ImGuiMouseCursor_Arrow;
}

}  // namespace

// The draw lists index vertices with 16 bits: a larger mesh is written in
// pieces of whole triangles, each with its own vertices.
constexpr std::size_t kMeshChunkVertices = 0xffff;

// The toolkit's straight colours of a mesh's vertices. A vertex without
// alpha (the outer edge of an anti-aliased fringe) has no straight colour of
// its own; it takes that of a visible vertex of its triangle, so the
// toolkit's blending fades the shape's colour out instead of darkening it
// towards black, as the premultiplied mesh means.
static void toolkit_colours(const Mesh& m, std::vector<std::uint32_t>& out) {
  out.resize(m.vertices.size());
  // Neighbouring vertices mostly share a colour: each run is converted once.
  Color32 last;
  std::uint32_t converted = last.to_toolkit();
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const Color32 c = m.vertices[i].color;
    if (c.r != last.r || c.g != last.g || c.b != last.b || c.a != last.a) {
      last = c;
      converted = c.to_toolkit();
    }
    out[i] = converted;
  }
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const std::uint32_t* tri = &m.indices[t];
    if (tri[0] >= out.size() || tri[1] >= out.size() || tri[2] >= out.size()) continue;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = tri[k];
      if (m.vertices[v].color.a != 0 || (out[v] & 0x00ffffffu) != 0) continue;
      for (int j = 0; j < 3; ++j) {
        const std::uint32_t other = tri[j];
        if (m.vertices[other].color.a != 0) {
          out[v] = out[other] & 0x00ffffffu;
          break;
        }
      }
    }
  }
}

static void write_large_mesh(ImDrawList* list, const Mesh& m,
                             const std::vector<std::uint32_t>& colours) {
  std::vector<std::int32_t> remap(m.vertices.size(), -1);
  std::vector<std::uint32_t> used;  // original vertices of the current piece
  std::vector<std::uint32_t> triangles;
  const auto flush = [&] {
    if (triangles.empty()) return;
    list->PrimReserve(static_cast<int>(triangles.size()), static_cast<int>(used.size()));
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (std::uint32_t original : used) {
      const Vertex& v = m.vertices[original];
      list->PrimWriteVtx({v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, colours[original]);
      remap[original] = -1;
    }
    for (std::uint32_t i : triangles) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    used.clear();
    triangles.clear();
  };
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    if (m.indices[t] >= m.vertices.size() || m.indices[t + 1] >= m.vertices.size() ||
        m.indices[t + 2] >= m.vertices.size()) {
      continue;
    }
    if (used.size() + 3 > kMeshChunkVertices) flush();
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t original = m.indices[t + k];
      if (remap[original] < 0) {
        remap[original] = static_cast<std::int32_t>(used.size());
        used.push_back(original);
      }
      triangles.push_back(static_cast<std::uint32_t>(remap[original]));
    }
  }
  flush();
}

// Appends the recorded layers to the toolkit's draw lists: background and
// areas below its windows, foreground and tooltips above them.
static void paint_graphics(const Graphics& graphics, const Fonts* fonts,
                           std::vector<ClippedPrimitive>& scratch, TessellationCache& outlines) {
  TessellationOptions options;
  options.white_uv = graphics.white_uv();
  options.fonts = fonts;
  std::vector<std::uint32_t> colours;
  for (const auto& [layer, shapes] : graphics.in_order()) {
    if (shapes->empty()) continue;
    // Areas, popups and tooltips paint into their own window's list, so the
    // toolkit's window order holds; other layers go below or above all.
    ImDrawList* list = nullptr;
    if (layer.id.value() <= 0xffffffffu) {
      ImGuiWindow* window = ImGui::FindWindowByID(static_cast<ImGuiID>(layer.id.value()));
      if (window != nullptr && window->Active) list = window->DrawList;
    }
    if (list == nullptr) {
      list = layer.order == Order::Background || layer.order == Order::Middle
                 ? ImGui::GetBackgroundDrawList()
                 : ImGui::GetForegroundDrawList();
    }
    tessellate(*shapes, options, scratch, outlines);
    for (const ClippedPrimitive& p : scratch) {
      const Mesh& m = p.mesh;
      if (m.vertices.empty()) continue;
      list->PushClipRect({p.clip.min.x, p.clip.min.y}, {p.clip.max.x, p.clip.max.y}, true);
      toolkit_colours(m, colours);
      if (m.vertices.size() <= kMeshChunkVertices) {
        list->PrimReserve(static_cast<int>(m.indices.size()), static_cast<int>(m.vertices.size()));
        const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (std::size_t i = 0; i < m.vertices.size(); ++i) {
          const Vertex& v = m.vertices[i];
          list->PrimWriteVtx({v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, colours[i]);
        }
        for (std::uint32_t i : m.indices) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      } else {
        write_large_mesh(list, m, colours);
      }
      list->PopClipRect();
    }
  }
  outlines.end_frame();
}

void InputPlugin::on_input(Context&, FrameInput&) {}
void InputPlugin::on_end_pass(Context&) {}

struct Context::State {
  // A pointer press held on a widget.
  struct Press {
    Id id;
    bool active = false;
    bool dragging = false;
    int clicks = 0;
  };
  // Where the primary button last went down.
  std::optional<Vec2> primary_press_origin;
  struct PluginSlot {
    std::type_index type;
    std::unique_ptr<InputPlugin> plugin;
    std::unique_ptr<std::mutex> lock;
  };

  ImGuiContext* imgui = nullptr;
  GuiMemory memory;

  std::uint64_t frame_nr = 0;
  std::uint64_t cumulative_pass_nr = 0;
  int pass_index = 0;
  bool discard = false;
  bool hidden_layout = false;
  bool in_pass = false;
  double time = 0.0;
  double toolkit_time = 0.0;
  bool has_time = false;
  Rect screen_rect;
  ViewportInfo viewport;
  std::uint64_t viewport_id = 0;
  FrameOutput output;

  // The input path: the pass's unconsumed events, releases held back to the
  // next frame, and the held state that every pass writes into the toolkit.
  mutable std::mutex input_mutex;
  std::vector<InputEvent> events;
  std::vector<InputEvent> deferred;
  bool deferring = false;
  std::optional<Vec2> pointer;
  std::array<bool, input::kPointerButtonCount> buttons{};
  std::array<bool, input::kPointerButtonCount> pressed_this_frame{};
  std::array<bool, input::kPointerButtonCount> released_this_frame{};
  // A button changed, and the pointer moved to a new place, in this frame.
  bool button_changed_this_frame = false;
  bool moved_this_frame = false;
  std::bitset<kKeySlots> keys;
  std::bitset<kKeySlots> keys_pressed_this_frame;
  std::bitset<kKeySlots> keys_released_this_frame;
  Modifiers modifiers;

  // Asked repaints: one at once, and the earliest for a later time.
  std::mutex repaint_mutex;
  bool repaint_now = false;
  std::optional<double> repaint_later;
  std::function<void()> repaint_callback;
  std::function<std::string()> clipboard_reader;

  std::vector<Id> id_stack;
  int disabled_depth = 0;
  std::vector<bool> disabled_scopes;
  Rect available;

  std::optional<Id> focused;
  std::optional<Id> focused_at_frame_start;
  std::optional<Id> focus_during_body;
  bool focus_claimed = false;
  std::array<Press, kTrackedButtons> presses{};
  std::vector<Id> focusable_order;  // this pass's focusable widgets, in order
  EventFilter focus_filter;
  bool focus_move_cancelled = false;

  // A response with the toolkit window it was made in.
  struct ResponseRecord {
    Response response;
    ImGuiID window = 0;
  };
  // Kept as vectors whose capacity is reused, so steady frames allocate
  // nothing here; the previous pass's are sorted by id for lookups.
  std::vector<ResponseRecord> responses;
  std::vector<ResponseRecord> previous_responses;
  std::vector<NamedWidgetRecord> named;
  std::vector<NamedWidgetRecord> previous_named;
  // Shared with the threads that wait for the desktop's opener.
  struct UnopenedUrls {
    std::mutex lock;
    std::vector<std::string> urls;
    Context* owner = nullptr;
  };
  std::shared_ptr<UnopenedUrls> unopened = std::make_shared<UnopenedUrls>();
  bool records_drawn_texts = false;
  std::vector<DrawnTextRecord> drawn_texts;
  std::vector<DrawnTextRecord> previous_drawn_texts;

  Graphics graphics;
  std::vector<ClippedPrimitive> tessellated;  // reused by every pass
  TessellationCache outlines;                 // what the last pass tessellated
  Styles styles;
  std::unique_ptr<Fonts> fonts;
  const Style* applied_style = nullptr;
  const Style* coverage_style = nullptr;  // whose text rendering the atlas has
  bool access_client = false;
  std::vector<AccessNode> access_nodes;
  std::vector<AccessNode> previous_access_nodes;

  bool text_editor_focused = false;
  bool text_editor_focused_last = false;  // in the last finished pass

  std::vector<PluginSlot> plugins;
  std::mutex plugins_mutex;
  std::function<void()> backend_new_frame;
  // Scratch of `frame_primitives`: each list vertex's place in its command's mesh.
  std::vector<std::int32_t> primitive_remap;
  std::vector<std::uint32_t> primitive_sources;
};

Context::Context() : state_(std::make_unique<State>()) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  state_->imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(state_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // layout lives in GUI memory, not in a file of the toolkit's
  io.LogFilename = nullptr;
  // Draw lists past 65,536 vertices start a new vertex offset: the window's
  // OpenGL 3.3 renderer honours it, and the headless driver draws nothing.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // Keys are indexed by physical key (scancode), as the window's backend does.
  io.KeyMap[ImGuiKey_Tab] = 43;
  io.KeyMap[ImGuiKey_LeftArrow] = 80;
  io.KeyMap[ImGuiKey_RightArrow] = 79;
  io.KeyMap[ImGuiKey_UpArrow] = 82;
  io.KeyMap[ImGuiKey_DownArrow] = 81;
  io.KeyMap[ImGuiKey_PageUp] = 75;
  io.KeyMap[ImGuiKey_PageDown] = 78;
  io.KeyMap[ImGuiKey_Home] = 74;
  io.KeyMap[ImGuiKey_End] = 77;
  io.KeyMap[ImGuiKey_Insert] = 73;
  io.KeyMap[ImGuiKey_Delete] = 76;
  io.KeyMap[ImGuiKey_Backspace] = 42;
  io.KeyMap[ImGuiKey_Space] = 44;
  io.KeyMap[ImGuiKey_Enter] = 40;
  io.KeyMap[ImGuiKey_Escape] = 41;
  io.KeyMap[ImGuiKey_KeyPadEnter] = 88;
  io.KeyMap[ImGuiKey_A] = 4;
  io.KeyMap[ImGuiKey_C] = 6;
  io.KeyMap[ImGuiKey_V] = 25;
  io.KeyMap[ImGuiKey_X] = 27;
  io.KeyMap[ImGuiKey_Y] = 28;
  io.KeyMap[ImGuiKey_Z] = 29;
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // A context without a renderer still needs the atlas built to lay out text.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  ImGui::SetCurrentContext(previous != nullptr ? previous : state_->imgui);
}

Context::~Context() {
  {
    std::lock_guard<std::mutex> held(state_->unopened->lock);
    state_->unopened->owner = nullptr;
  }
  if (ImGui::GetCurrentContext() == state_->imgui) ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(state_->imgui);
}

void Context::make_current() { ImGui::SetCurrentContext(state_->imgui); }

void Context::set_backend_new_frame(std::function<void()> new_frame) {
  state_->backend_new_frame = std::move(new_frame);
}

const void* Context::draw_data() const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(state_->imgui);
  const void* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(previous);
  return data;
}

// The draw data's colours are the toolkit's straight alpha; the CPU
// renderer works premultiplied, so this is the one place they convert.
void Context::frame_primitives(std::vector<ClippedPrimitive>& out) const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(state_->imgui);
  const ImDrawData* data = ImGui::GetDrawData();
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  ImGui::SetCurrentContext(previous);
  std::size_t used = 0;
  const auto next = [&]() -> ClippedPrimitive& {
    if (used == out.size()) out.emplace_back();
    ClippedPrimitive& p = out[used++];
    p.mesh.indices.clear();
    p.mesh.vertices.clear();
    p.mesh.texture = 0;
    p.paint_callback = false;
    return p;
  };
  if (data != nullptr && data->Valid) {
    const ImVec2 origin = data->DisplayPos;
    std::vector<std::int32_t>& remap = state_->primitive_remap;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      remap.assign(static_cast<std::size_t>(list->VtxBuffer.Size), -1);
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        ClippedPrimitive& p = next();
        p.clip = {{cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y},
                  {cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y}};
        if (cmd.UserCallback != nullptr) {
          p.paint_callback = true;
          continue;
        }
        p.mesh.texture =
            cmd.TextureId == atlas
                ? 0
                : static_cast<TextureId>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
        // Vertices renumbered in first use, so this command's mesh does not
        // depend on the commands before it in its list.
        std::vector<std::uint32_t>& firsts = state_->primitive_sources;
        firsts.clear();
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          const std::size_t at = cmd.IdxOffset + i;
          if (at >= static_cast<std::size_t>(list->IdxBuffer.Size)) break;
          const std::size_t source = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
          if (source >= remap.size()) continue;
          if (remap[source] < 0) {
            remap[source] = static_cast<std::int32_t>(p.mesh.vertices.size());
            firsts.push_back(static_cast<std::uint32_t>(source));
            const ImDrawVert& v = list->VtxBuffer[static_cast<int>(source)];
            const Color32 c = Color32::from_straight(
                static_cast<std::uint8_t>(v.col), static_cast<std::uint8_t>(v.col >> 8),
                static_cast<std::uint8_t>(v.col >> 16), static_cast<std::uint8_t>(v.col >> 24));
            p.mesh.vertices.push_back(
                {{v.pos.x - origin.x, v.pos.y - origin.y}, {v.uv.x, v.uv.y}, c});
          }
          p.mesh.indices.push_back(static_cast<std::uint32_t>(remap[source]));
        }
        for (std::uint32_t source : firsts) remap[source] = -1;
      }
    }
  }
  out.resize(used);
}

std::uint32_t Context::toolkit_id(Id id) {
  std::uint64_t value = id.value();
  auto folded = static_cast<std::uint32_t>(value ^ (value >> 32));
  return folded == 0 ? 1u : folded;
}

// ---- frames -----------------------------------------------------------------

void Context::apply_event(const InputEvent& event) {
  State& s = *state_;
  ImGuiIO& io = ImGui::GetIO();
  const bool pointer_place = std::holds_alternative<input::PointerMoved>(event) ||
                             std::holds_alternative<input::PointerGone>(event);
  bool ordered = pointer_place || std::holds_alternative<input::PointerButtonEvent>(event) ||
                 std::holds_alternative<input::KeyEvent>(event);
  // Once one button or key change waits for the next frame, the later ones
  // and the pointer's moves wait behind it, so their order holds.
  auto defer = [&] {
    s.deferred.push_back(event);
    s.deferring = true;
  };
  if (ordered && s.deferring) {
    defer();
    return;
  }
  // The toolkit sees one pointer place per frame: a move after a button
  // changed in this frame waits, so the press or release is judged where
  // it happened (a press and the drag that follows it arriving together on
  // a late frame would otherwise press where the drag ended).
  if (pointer_place && s.button_changed_this_frame) {
    defer();
    return;
  }
  if (const auto* moved = std::get_if<input::PointerMoved>(&event)) {
    if (s.pointer != moved->position) s.moved_this_frame = true;
    s.pointer = moved->position;
  } else if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
    auto index = static_cast<std::size_t>(button->button);
    if (button->pressed && s.released_this_frame[index]) {
      // Up and down again within one frame would look like no change.
      defer();
    } else if (button->pressed) {
      s.pointer = button->position;
      s.buttons[index] = true;
      s.pressed_this_frame[index] = true;
      s.button_changed_this_frame = true;
      if (index == 0) s.primary_press_origin = button->position;
    } else if (s.pressed_this_frame[index]) {
      // The toolkit reads held state: a press and release in one frame show
      // as down now and up in the next frame.
      defer();
    } else if (s.buttons[index] && s.moved_this_frame) {
      // Moved with the button held and let go in one frame: the frame shows
      // the button held at the new place, so a drag sees where it went, and
      // the next one lets go.
      defer();
    } else {
      s.pointer = button->position;
      s.buttons[index] = false;
      s.released_this_frame[index] = true;
      s.button_changed_this_frame = true;
    }
  } else if (std::holds_alternative<input::PointerGone>(event)) {
    s.moved_this_frame = true;
    s.pointer.reset();
  } else if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
    int slot = physical_slot(*key);
    if (slot < 0) return;
    if (key->pressed && s.keys_released_this_frame[slot]) {
      defer();
    } else if (key->pressed) {
      if (!s.keys[slot]) s.keys_pressed_this_frame[slot] = true;
      s.keys[slot] = true;
    } else if (s.keys_pressed_this_frame[slot]) {
      defer();
    } else {
      s.keys[slot] = false;
      s.keys_released_this_frame[slot] = true;
    }
  } else if (const auto* text = std::get_if<input::TextEvent>(&event)) {
    io.AddInputCharactersUTF8(text->text.c_str());
  } else if (const auto* scroll = std::get_if<input::ScrollEvent>(&event)) {
    // One toolkit wheel unit scrolls about five lines; the kit's own scroll
    // areas read the delta in points through consume_scroll instead.
    float unit = 5.0f * (io.Fonts->Fonts.empty() ? 13.0f : io.Fonts->Fonts[0]->FontSize);
    io.MouseWheel += scroll->delta.y / unit;
    io.MouseWheelH += scroll->delta.x / unit;
  }
}

void Context::write_toolkit_input(const FrameInput& raw, bool first_pass) {
  State& s = *state_;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(raw.screen_rect.width(), raw.screen_rect.height());
  if (raw.pixels_per_point) {
    io.DisplayFramebufferScale = ImVec2(*raw.pixels_per_point, *raw.pixels_per_point);
  }
  double now = raw.time ? *raw.time : (s.has_time ? s.time + 1.0 / 60.0 : 0.0);
  if (first_pass) {
    s.time = now;
    s.has_time = true;
  }
  double step = std::max(s.time - s.toolkit_time, kMinimumStep);
  io.DeltaTime = static_cast<float>(step);
  s.toolkit_time += step;

  io.MouseWheel = 0.0f;
  io.MouseWheelH = 0.0f;
  {
    std::lock_guard lock(s.input_mutex);
    s.deferring = false;
    s.pressed_this_frame.fill(false);
    s.released_this_frame.fill(false);
    s.button_changed_this_frame = false;
    s.moved_this_frame = false;
    s.keys_pressed_this_frame.reset();
    s.keys_released_this_frame.reset();
    s.events.clear();
    if (first_pass) {
      std::vector<InputEvent> held_back = std::move(s.deferred);
      s.deferred.clear();
      for (const InputEvent& event : held_back) apply_event(event);
      for (const InputEvent& event : raw.events) apply_event(event);
      s.events = raw.events;
    }
    s.modifiers = raw.modifiers;
  }
  // The window backend polled the mouse; the delivered events decide.
  io.MousePos = s.pointer ? to_imvec(*s.pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int b = 0; b < input::kPointerButtonCount; ++b) io.MouseDown[b] = s.buttons[b];
  for (int k = 0; k < kKeySlots; ++k) io.KeysDown[k] = s.keys[k];
  io.KeyCtrl = s.modifiers.ctrl || s.modifiers.command;
  io.KeyShift = s.modifiers.shift;
  io.KeyAlt = s.modifiers.alt;
  io.KeySuper = s.modifiers.mac_cmd;
}

FrameOutput Context::run_frame(FrameInput input, const Body& body) {
  State& s = *state_;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  make_current();
  s.output = FrameOutput{};
  s.screen_rect = input.screen_rect;
  s.viewport = input.viewport;
  s.viewport_id = input.viewport_id;
  s.focused_at_frame_start = s.focus_during_body;
  {
    // This frame is what a request for a frame at once, made before it
    // started, asked for; a request for a later time stays.
    std::lock_guard lock(s.repaint_mutex);
    s.repaint_now = false;
  }

  for (int pass = 0; pass < kMaxPasses; ++pass) {
    s.pass_index = pass;
    s.discard = false;
    s.hidden_layout = false;
    FrameInput raw;
    if (pass == 0) {
      raw = std::move(input);
    } else {
      raw.viewport_id = input.viewport_id;
      raw.screen_rect = input.screen_rect;
      raw.time = s.time;
      raw.modifiers = s.modifiers;
      raw.pixels_per_point = input.pixels_per_point;
      raw.viewport = s.viewport;
    }
    // Plug-ins order the frame's events; a repeated pass has none to order.
    if (pass == 0) {
      for (auto [plugin, lock] : plugin_list()) {
        std::lock_guard guard(*lock);
        plugin->on_input(*this, raw);
      }
    }
    // Glyphs first laid out in the last pass join the atlas before the
    // window's backend starts its frame, which uploads a rebuilt atlas. The
    // first frame hands out the atlas as it is.
    Fonts& fonts = this->fonts();
    if (s.coverage_style != s.styles.style().get()) {
      s.coverage_style = s.styles.style().get();
      fonts.set_alpha_from_coverage(s.coverage_style->text_rendering.alpha_table());
    }
    const bool rebuilt = fonts.update_atlas();
    if (rebuilt || (s.frame_nr == 0 && s.output.textures.set.empty())) {
      s.output.textures.set.assign(1, fonts.atlas_delta());  // a later pass's is newer
    }
    if (s.backend_new_frame) s.backend_new_frame();
    write_toolkit_input(raw, pass == 0);
    if (pass == 0) input = std::move(raw);  // keep what later passes copy

    if (s.applied_style != s.styles.style().get()) {
      s.applied_style = s.styles.style().get();
      apply_to_toolkit_style(*s.applied_style, &ImGui::GetStyle());
    }
    ImGui::NewFrame();
    s.in_pass = true;
    s.graphics.clear();
    s.graphics.set_white_uv(
        {ImGui::GetIO().Fonts->TexUvWhitePixel.x, ImGui::GetIO().Fonts->TexUvWhitePixel.y});
    s.graphics.set_fonts(&fonts, ImGui::GetIO().DisplayFramebufferScale.x > 0.0f
                                     ? ImGui::GetIO().DisplayFramebufferScale.x
                                     : 1.0f);
    s.access_nodes.clear();
    s.responses.clear();
    s.named.clear();
    s.drawn_texts.clear();
    s.id_stack.assign(1, Id::make("veltrane.root"));
    s.disabled_depth = 0;
    s.disabled_scopes.clear();
    s.available = s.screen_rect;
    s.focus_claimed = false;
    s.focusable_order.clear();
    s.focus_filter = EventFilter{};
    s.focus_move_cancelled = false;
    try {
      body(*this);
    } catch (...) {
      // Leave the toolkit able to run the next frame.
      ImGui::ErrorCheckEndFrameRecover(nullptr);
      ImGui::EndFrame();
      s.in_pass = false;
      ImGui::SetCurrentContext(previous);
      throw;
    }
    finish_pass();
    s.output.passes = pass + 1;
    if (!s.discard) break;
    if (pass + 1 == kMaxPasses) request_repaint();
  }
  ++s.frame_nr;
  {
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    s.output.pixels_per_point = scale > 0.0f ? scale : 1.0f;
  }
  // What the last pass laid out unseen is shown by the next frame.
  if (s.hidden_layout) request_repaint();
  if (!s.deferred.empty()) request_repaint();
  // Text with glyphs new to the atlas draws them in the next frame.
  if (s.fonts && s.fonts->has_pending_glyphs()) request_repaint();
  {
    std::lock_guard lock(s.repaint_mutex);
    // A request for a later time waits behind one for the next frame at
    // once and comes with a following frame, so the earlier one never
    // swallows it.
    if (s.repaint_now) {
      s.output.repaint_after = 0.0;
      s.repaint_now = false;
    } else {
      s.output.repaint_after = std::exchange(s.repaint_later, std::nullopt);
    }
  }
  ImGui::SetCurrentContext(previous != nullptr ? previous : s.imgui);
  return std::move(s.output);
}

void Context::finish_pass() {
  State& s = *state_;
  ImGuiIO& io = ImGui::GetIO();
  // Widgets of the next frame compare against the focus they drew with.
  s.focus_during_body = s.focused;
  move_focus_by_keyboard();
  // A press that no focusable widget took moves the focus nowhere.
  if (io.MouseClicked[0] && !s.focus_claimed && !io.WantTextInput) s.focused.reset();
  s.text_editor_focused_last = s.text_editor_focused;
  s.text_editor_focused = false;
  for (int b = 0; b < kTrackedButtons; ++b) {
    State::Press& press = s.presses[b];
    if (press.active && !io.MouseDown[b]) {
      if (b == 0 && GImGui->ActiveId == toolkit_id(press.id)) ImGui::ClearActiveID();
      press = State::Press{};
    }
  }
  paint_graphics(s.graphics, s.fonts.get(), s.tessellated, s.outlines);
  ImGui::Render();
  s.in_pass = false;
  std::swap(s.previous_access_nodes, s.access_nodes);
  std::swap(s.previous_responses, s.responses);
  s.responses.clear();
  std::stable_sort(s.previous_responses.begin(), s.previous_responses.end(),
                   [](const State::ResponseRecord& a, const State::ResponseRecord& b) {
                     return a.response.id < b.response.id;
                   });
  std::swap(s.previous_named, s.named);
  s.named.clear();
  std::swap(s.previous_drawn_texts, s.drawn_texts);
  s.drawn_texts.clear();
  for (auto [plugin, lock] : plugin_list()) {
    std::lock_guard guard(*lock);
    plugin->on_end_pass(*this);
  }
  ++s.cumulative_pass_nr;
}

int Context::pass_index() const { return state_->pass_index; }
std::uint64_t Context::cumulative_pass_nr() const { return state_->cumulative_pass_nr; }
std::uint64_t Context::frame_nr() const { return state_->frame_nr; }

void Context::request_discard(std::string reason) {
  state_->discard = true;
  state_->output.discard_reasons.push_back(std::move(reason));
}

bool Context::will_discard() const {
  return state_->discard && state_->pass_index + 1 < kMaxPasses;
}

bool Context::is_sizing_pass() const { return state_->frame_nr == 0 && state_->pass_index == 0; }

void Context::note_hidden_layout() { state_->hidden_layout = true; }

double Context::time() const { return state_->time; }
Rect Context::screen_rect() const { return state_->screen_rect; }
const ViewportInfo& Context::viewport() const { return state_->viewport; }
std::uint64_t Context::viewport_id() const { return state_->viewport_id; }

void Context::send_viewport_command(ViewportCommand command) {
  state_->output.commands.push_back(command);
}

void Context::copy_text(std::string text) { state_->output.copied_text = std::move(text); }

std::string Context::clipboard_text() const {
  return state_->clipboard_reader ? state_->clipboard_reader() : std::string();
}

void Context::set_clipboard_reader(std::function<std::string()> reader) {
  state_->clipboard_reader = std::move(reader);
}

Graphics& Context::graphics() { return state_->graphics; }
const Graphics& Context::graphics() const { return state_->graphics; }
Styles& Context::styles() { return state_->styles; }
const Styles& Context::styles() const { return state_->styles; }
Fonts& Context::fonts() {
  if (!state_->fonts) state_->fonts = Fonts::borrowing_toolkit_atlas(state_->imgui->IO.Fonts);
  return *state_->fonts;
}
const StyleHandle& Context::style() const { return state_->styles.style(); }
void Context::set_style(StyleHandle style) { state_->styles.set_style(std::move(style)); }

std::vector<std::string> Context::take_unopened_urls() {
  std::lock_guard<std::mutex> held(state_->unopened->lock);
  return std::exchange(state_->unopened->urls, {});
}

std::function<void(std::string)> Context::unopened_url_sink() {
  std::shared_ptr<State::UnopenedUrls> unopened = state_->unopened;
  {
    std::lock_guard<std::mutex> held(unopened->lock);
    unopened->owner = this;
  }
  return [unopened](std::string url) {
    std::lock_guard<std::mutex> held(unopened->lock);
    unopened->urls.push_back(std::move(url));
    if (unopened->owner != nullptr) unopened->owner->request_repaint();
  };
}

bool Context::open_url(std::string_view url) {
  if (!desktop::is_web_url(url)) return false;
  state_->output.open_urls.emplace_back(url);
  return true;
}

void Context::set_accessibility_client(bool active) {
  state_->access_client = active;
  if (!active) {
    state_->access_nodes.clear();
    state_->previous_access_nodes.clear();
  }
}
bool Context::accessibility_active() const { return state_->access_client; }

AccessNode* Context::accessibility_node(Id id) {
  State& s = *state_;
  if (!s.access_client) return nullptr;
  for (AccessNode& node : s.access_nodes) {
    if (node.id == id) return &node;
  }
  AccessNode& node = s.access_nodes.emplace_back();
  node.id = id;
  return &node;
}

const std::vector<AccessNode>& Context::accessibility_nodes() const {
  return state_->previous_access_nodes;
}

void Context::set_cursor(CursorIcon cursor) {
  state_->output.cursor = cursor;
  if (state_->in_pass) ImGui::SetMouseCursor(toolkit_cursor(cursor));
}

void Context::request_repaint() { request_repaint_after(0.0); }

void Context::request_repaint_after(double seconds) {
  std::function<void()> callback;
  {
    std::lock_guard lock(state_->repaint_mutex);
    State& s = *state_;
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
      s.repaint_now = true;
    } else if (!s.repaint_later || seconds < *s.repaint_later) {
      s.repaint_later = seconds;
    }
    callback = s.repaint_callback;
  }
  if (callback) callback();
}

void Context::set_repaint_callback(std::function<void()> callback) {
  std::lock_guard lock(state_->repaint_mutex);
  state_->repaint_callback = std::move(callback);
}

GuiMemory& Context::memory() { return state_->memory; }
const GuiMemory& Context::memory() const { return state_->memory; }

// ---- input ------------------------------------------------------------------

std::optional<Vec2> Context::pointer_position() const { return state_->pointer; }

Vec2 Context::pointer_delta() const {
  if (!state_->in_pass) return {};
  const ImVec2 delta = ImGui::GetIO().MouseDelta;
  return {delta.x, delta.y};
}

bool Context::pointer_down(PointerButton button) const {
  return state_->buttons[static_cast<std::size_t>(button)];
}

std::optional<Vec2> Context::press_origin() const {
  if (!state_->buttons[0]) return std::nullopt;
  return state_->primary_press_origin;
}

void Context::free_texture(TextureId id) { state_->output.textures.free.push_back(id); }

Modifiers Context::modifiers() const { return state_->modifiers; }

std::vector<InputEvent> Context::events() const {
  std::lock_guard lock(state_->input_mutex);
  return state_->events;
}

bool Context::key_pressed(Key key) const {
  std::lock_guard lock(state_->input_mutex);
  return std::any_of(state_->events.begin(), state_->events.end(),
                     [key](const InputEvent& event) { return is_press_of(event, key); });
}

bool Context::consume_key(Modifiers pattern, Key key) {
  State& s = *state_;
  std::lock_guard lock(s.input_mutex);
  bool consumed = false;
  for (auto it = s.events.begin(); it != s.events.end();) {
    const auto* event = std::get_if<input::KeyEvent>(&*it);
    if (event == nullptr || !event->pressed || event->key != key ||
        !input::matches_logically(pattern, event->modifiers)) {
      ++it;
      continue;
    }
    int slot = physical_slot(*event);
    if (slot >= 0 && s.keys_pressed_this_frame[slot] && s.in_pass) {
      // The toolkit already saw the key go down: take the press back so
      // text editing and navigation drawn later do not act on it.
      ImGuiIO& io = ImGui::GetIO();
      io.KeysDown[slot] = false;
      io.KeysDownDuration[slot] = -1.0f;
      s.keys[slot] = false;
      s.keys_pressed_this_frame[slot] = false;
    }
    it = s.events.erase(it);
    consumed = true;
  }
  return consumed;
}

Vec2 Context::consume_scroll() {
  State& s = *state_;
  std::lock_guard lock(s.input_mutex);
  Vec2 sum;
  for (auto it = s.events.begin(); it != s.events.end();) {
    if (const auto* scroll = std::get_if<input::ScrollEvent>(&*it)) {
      sum.x += scroll->delta.x;
      sum.y += scroll->delta.y;
      it = s.events.erase(it);
    } else {
      ++it;
    }
  }
  if (s.in_pass) {
    ImGui::GetIO().MouseWheel = 0.0f;
    ImGui::GetIO().MouseWheelH = 0.0f;
  }
  return sum;
}

bool Context::wants_keyboard_input() const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(state_->imgui);
  bool editing = GImGui->ActiveId != 0 && GImGui->ActiveId == GImGui->InputTextState.ID;
  bool wants = ImGui::GetIO().WantTextInput || editing;
  ImGui::SetCurrentContext(previous);
  return wants || state_->text_editor_focused || state_->text_editor_focused_last;
}

void Context::note_text_editor_focus() { state_->text_editor_focused = true; }

// ---- focus --------------------------------------------------------------------

std::optional<Id> Context::focused() const { return state_->focused; }
void Context::request_focus(Id id) { state_->focused = id; }
void Context::surrender_focus(Id id) {
  if (state_->focused == id) state_->focused.reset();
}

void Context::set_focus_lock_filter(Id id, EventFilter filter) {
  if (state_->focused == id) state_->focus_filter = filter;
}

EventFilter Context::focus_lock_filter() const { return state_->focus_filter; }

bool Context::is_dragging_widget() const { return state_->presses[0].active; }

void Context::stop_dragging() {
  State& s = *state_;
  for (int b = 0; b < kTrackedButtons; ++b) {
    if (b == 0 && s.presses[b].active && GImGui->ActiveId == toolkit_id(s.presses[b].id)) {
      ImGui::ClearActiveID();
    }
    s.presses[b] = State::Press{};
  }
}

void Context::cancel_focus_move() { state_->focus_move_cancelled = true; }

void Context::move_focus_by_keyboard() {
  State& s = *state_;
  if (!s.focused || s.focus_move_cancelled) return;
  if (!s.focus_filter.escape && consume_key(Modifiers{}, input::keys::kEscape)) {
    s.focused.reset();
    return;
  }
  if (s.focus_filter.tab || s.focusable_order.empty()) return;
  Modifiers shift;
  shift.shift = true;
  int step = 0;
  if (consume_key(shift, input::keys::kTab)) {
    step = -1;
  } else if (consume_key(Modifiers{}, input::keys::kTab)) {
    step = 1;
  }
  if (step == 0) return;
  auto n = static_cast<long>(s.focusable_order.size());
  auto at = std::find(s.focusable_order.begin(), s.focusable_order.end(), *s.focused);
  long index = at == s.focusable_order.end() ? (step > 0 ? -1 : 0) : at - s.focusable_order.begin();
  s.focused = s.focusable_order[static_cast<std::size_t>(((index + step) % n + n) % n)];
}

// ---- ids and responses ----------------------------------------------------------

Id Context::current_id() const {
  return state_->id_stack.empty() ? Id::make("veltrane.root") : state_->id_stack.back();
}
void Context::push_id(Id id) { state_->id_stack.push_back(id); }
void Context::pop_id() {
  base::ensure(state_->id_stack.size() > 1, "GUI id stack popped past its root");
  state_->id_stack.pop_back();
}

void Context::begin_disabled(bool disabled) {
  ImGui::BeginDisabled(disabled);
  if (disabled) ++state_->disabled_depth;
  state_->disabled_scopes.push_back(disabled);
}

void Context::end_disabled() {
  base::ensure(!state_->disabled_scopes.empty(), "GUI disabled scope ended without a begin");
  if (state_->disabled_scopes.back()) --state_->disabled_depth;
  state_->disabled_scopes.pop_back();
  ImGui::EndDisabled();
}

bool Context::enabled() const { return state_->disabled_depth == 0; }

Rect Context::available_rect() const { return state_->available; }
void Context::set_available_rect(Rect rect) { state_->available = rect; }

Response Context::interact(Rect rect, Id id, Sense sense) {
  State& s = *state_;
  ImGuiIO& io = ImGui::GetIO();
  ImGuiWindow* window = GImGui->CurrentWindow;
  Response response;
  response.id = id;
  response.rect = rect;
  Rect clip = s.screen_rect;
  if (window != nullptr) {
    clip = {{window->ClipRect.Min.x, window->ClipRect.Min.y},
            {window->ClipRect.Max.x, window->ClipRect.Max.y}};
  }
  response.interact_rect = rect.intersect(clip);
  response.enabled = enabled();
  response.pointer_position = s.pointer;
  ImGuiID toolkit = toolkit_id(id);

  bool over =
      s.pointer && response.interact_rect.is_valid() &&
      response.interact_rect.contains(*s.pointer) &&
      (window == nullptr || ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem));
  const State::Press& primary = s.presses[0];
  response.hovered = response.enabled && over && (!primary.active || primary.id == id);

  bool senses_press = response.enabled && (sense.click || sense.drag || sense.focusable);
  if (sense.focusable && response.enabled) s.focusable_order.push_back(id);
  for (int b = 0; b < kTrackedButtons; ++b) {
    State::Press& press = s.presses[b];
    if (senses_press && io.MouseClicked[b] && !press.active && response.hovered) {
      press = State::Press{id, true, false, ImGui::GetMouseClickedCount(b)};
      if (b == 0) {
        if (window != nullptr) ImGui::SetActiveID(toolkit, window);
        if (sense.focusable) {
          s.focused = id;
          s.focus_claimed = true;
        }
      }
    }
    if (!press.active || press.id != id) continue;
    if (b == 0) ImGui::KeepAliveID(toolkit);
    if (b == 0 && io.MouseDown[0]) response.is_pointer_button_down_on = true;
    float threshold = io.MouseDragThreshold;
    if (sense.drag && !press.dragging && io.MouseDown[b] &&
        io.MouseDragMaxDistanceSqr[b] >= threshold * threshold) {
      press.dragging = true;
      if (b == 0) response.drag_started = true;
    }
    if (b == 0 && press.dragging) {
      response.dragged = true;
      response.drag_delta = {io.MouseDelta.x, io.MouseDelta.y};
    }
    if (!io.MouseReleased[b]) continue;
    if (press.dragging) {
      if (b == 0) response.drag_stopped = true;
    } else if (sense.click && over && response.enabled) {
      if (b == 0) {
        response.clicked = true;
        response.double_clicked = press.clicks == 2;
        response.triple_clicked = press.clicks >= 3;
      } else if (b == 1) {
        response.secondary_clicked = true;
      } else {
        response.middle_clicked = true;
      }
    }
  }

  // A focused widget that senses clicks is activated by Enter or Space.
  if (sense.click && response.enabled && s.focused == id && !response.clicked) {
    for (Key key : {input::keys::kEnter, input::keys::kKeypadEnter, input::keys::kSpace}) {
      if (consume_key(Modifiers{}, key)) {
        response.clicked = true;
        break;
      }
    }
  }
  response.has_focus = s.focused == id;
  response.gained_focus = response.has_focus && s.focused_at_frame_start != id;
  response.lost_focus = !response.has_focus && s.focused_at_frame_start == id;
  if (response.lost_focus) s.focused_at_frame_start.reset();
  s.responses.push_back({response, window != nullptr ? window->ID : 0});
  return response;
}

std::optional<Response> Context::read_response(Id id) const {
  const State& s = *state_;
  // The last response of the id in the pass wins.
  const auto& previous = s.previous_responses;
  auto after =
      std::upper_bound(previous.begin(), previous.end(), id,
                       [](Id key, const State::ResponseRecord& r) { return key < r.response.id; });
  if (after == previous.begin() || std::prev(after)->response.id != id) return std::nullopt;
  const State::ResponseRecord& record = *std::prev(after);
  Response response = record.response;
  if (!s.in_pass) return response;
  // Read during a pass, it is judged by this pass's pointer: a widget that
  // acts on its hover before it is drawn again (a menu heading the pointer
  // moved onto) acts on the move in the pass the move arrives in, not one
  // move later. The toolkit's hovered window is found from the pointer now
  // and the windows' places in the previous pass, and is none where a modal
  // blocks the pointer.
  const ImGuiWindow* hovered_window = GImGui != nullptr ? GImGui->HoveredWindow : nullptr;
  const bool in_window =
      record.window == 0 || (hovered_window != nullptr && hovered_window->ID == record.window);
  const bool over = s.pointer && response.interact_rect.is_valid() &&
                    response.interact_rect.contains(*s.pointer) && in_window;
  const State::Press& primary = s.presses[0];
  response.hovered = response.enabled && over && (!primary.active || primary.id == id);
  response.pointer_position = s.pointer;
  return response;
}

void Context::record_named_widget(std::string name, const Response& response) {
  record_named_widget(std::move(name), response.id, response.rect, response.interact_rect);
}

void Context::record_named_widget(std::string name, Id id, Rect rect, Rect interact_rect) {
  state_->named.push_back(NamedWidgetRecord{std::move(name), id, rect, interact_rect});
}

const std::vector<NamedWidgetRecord>& Context::named_widgets() const {
  return state_->previous_named;
}

void Context::set_records_drawn_texts(bool on) {
  state_->records_drawn_texts = on;
  if (!on) {
    state_->drawn_texts.clear();
    state_->previous_drawn_texts.clear();
  }
}

bool Context::records_drawn_texts() const { return state_->records_drawn_texts; }

void Context::record_drawn_text(DrawnTextRecord record) {
  if (state_->records_drawn_texts) state_->drawn_texts.push_back(std::move(record));
}

const std::vector<DrawnTextRecord>& Context::drawn_texts() const {
  return state_->previous_drawn_texts;
}

// ---- plug-ins ---------------------------------------------------------------------

// Hooks run without the list's lock, so a hook may look plug-ins up; plug-ins
// are never removed, so the pointers stay valid.
std::vector<std::pair<InputPlugin*, std::mutex*>> Context::plugin_list() {
  std::lock_guard guard(state_->plugins_mutex);
  std::vector<std::pair<InputPlugin*, std::mutex*>> list;
  list.reserve(state_->plugins.size());
  for (State::PluginSlot& slot : state_->plugins)
    list.emplace_back(slot.plugin.get(), slot.lock.get());
  return list;
}

InputPlugin* Context::find_plugin_slot(std::type_index type, std::mutex** lock) {
  std::lock_guard guard(state_->plugins_mutex);
  for (State::PluginSlot& slot : state_->plugins) {
    if (slot.type == type) {
      if (lock != nullptr) *lock = slot.lock.get();
      return slot.plugin.get();
    }
  }
  return nullptr;
}

InputPlugin* Context::add_plugin_slot(std::type_index type, std::unique_ptr<InputPlugin> plugin,
                                      std::mutex** lock) {
  std::lock_guard guard(state_->plugins_mutex);
  state_->plugins.push_back(
      State::PluginSlot{type, std::move(plugin), std::make_unique<std::mutex>()});
  if (lock != nullptr) *lock = state_->plugins.back().lock.get();
  return state_->plugins.back().plugin.get();
}

}  // namespace veltrane::ui
