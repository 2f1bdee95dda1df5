// The accessibility bridge over AT-SPI2: the tree as ATK objects, which the
// AT-SPI bridge of ATK exports on the accessibility bus. The program is the
// ATK "toolkit" here: it names the root object and lets the AT-SPI bridge
// hook the objects' signals. Every ATK object lives on the bridge's thread,
// which runs GLib's default main context; the UI thread only swaps a
// pointer and wakes that context.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <glib-object.h>
#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/accessibility/accessibility_bridge.hpp"

namespace veltrane::accessibility {
namespace {

enum class Kind : std::uint8_t { Application, Window, Widget };

class AtkTreeBridge;

// The C++ side of one ATK object.
struct Entry {
  // The defaults describe a plain widget; make_object overwrites kind, owner and node as soon as
  // the entry exists.
  Kind kind = Kind::Widget;
  // Not owned. The ATK callbacks reach the tree through it.
  AtkTreeBridge* owner = nullptr;
  Node node;
  // Position among the window's children, rewritten by each apply. The window keeps 0, as the
  // application's single child.
  int index = 0;
  // Set by drop once the widget has left the tree, while others may still hold references to the
  // object.
  bool defunct = false;
};

// GObject casts between instance types by address, so the AtkObject has to stay the first member.
// The entry belongs to the object and is freed in object_finalize.
struct VtObject {
  AtkObject parent;
  Entry* entry;
};

struct VtObjectClass {
  AtkObjectClass parent;
};

// Filled in by object_class_init; the state set and finalize overrides chain up through it.
AtkObjectClass* g_parent_class = nullptr;

// The entry is null from object_init until make_object assigns it, so nothing may read through it
// in that gap.
Entry* entry_of(gpointer object) { return reinterpret_cast<VtObject*>(object)->entry; }

// ---- the tree the bridge thread holds -----------------------------------------

class AtkTreeBridge final : public Bridge {
 public:
  AtkTreeBridge(std::string name, std::function<void()> listening);
  ~AtkTreeBridge() override;

  // The acquire load pairs with the release store in run.
  bool listening() const override { return listening_.load(std::memory_order_acquire); }
  void publish(Tree tree) override;

  // Bridge thread only, below.
  AtkObject* root() const { return application_; }
  const std::string& name() const { return name_; }
  int child_count(const Entry& entry) const;
  AtkObject* child(const Entry& entry, int index) const;
  void extents(const Entry& entry, AtkCoordType type, gint* x, gint* y, gint* width,
               gint* height) const;

 private:
  void run();
  static gboolean take_pending(gpointer self);
  static gboolean quit_loop(gpointer loop);
  void apply(const Tree& tree);
  AtkObject* make_object(Kind kind, const Node& node);
  void update_widget(AtkObject* object, const Node& node);
  void drop(AtkObject* object);

  std::string name_;
  std::function<void()> on_listening_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> stopping_{false};
  // Owns the newest tree not yet applied. Whoever exchanges the pointer out must delete the old
  // one.
  std::atomic<Tree*> pending_{nullptr};
  // True while an idle callback is queued, so a burst of publishes adds one source rather than one
  // per tree.
  std::atomic<bool> scheduled_{false};
  GMainLoop* loop_ = nullptr;
  std::thread thread_;

  AtkObject* application_ = nullptr;
  AtkObject* window_ = nullptr;
  // Holds the window's title, place, size and active flag; the nodes themselves live in the
  // widgets' entries.
  Tree shown_;
  // The window's children in order. Each pointer carries the reference that drop releases.
  std::vector<AtkObject*> widgets_;
  // Looks up the same objects by node id without holding a reference, so an object must leave this
  // map before it is dropped.
  std::unordered_map<std::uint64_t, AtkObject*> by_id_;
};

// The one bridge ATK's utility class answers for.
AtkTreeBridge* g_bridge = nullptr;

// ---- ATK object class ------------------------------------------------------

bool focusable(Role role) {
  // Labels, images, groups and progress bars end in the default branch and never report
  // ATK_STATE_FOCUSABLE.
  switch (role) {
    case Role::Button:
    case Role::CheckBox:
    case Role::ComboBox:
    case Role::Slider:
    case Role::SpinButton:
    case Role::Entry:
    case Role::Link:
    case Role::ListItem:
    case Role::RadioButton:
    case Role::MenuItem:
    case Role::Menu:
      return true;
    default:
      return false;
  }
}

AtkRole atk_role(Role role) {
  // Without a default branch a compiler can warn when a role is left out; a value outside the list
  // falls through to ATK_ROLE_UNKNOWN.
  switch (role) {
    case Role::Unknown:
      return ATK_ROLE_UNKNOWN;
    case Role::Button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::CheckBox:
      return ATK_ROLE_CHECK_BOX;
    case Role::ComboBox:
      return ATK_ROLE_COMBO_BOX;
    case Role::Slider:
      return ATK_ROLE_SLIDER;
    case Role::SpinButton:
      return ATK_ROLE_SPIN_BUTTON;
    case Role::Entry:
      return ATK_ROLE_ENTRY;
    case Role::Label:
      return ATK_ROLE_LABEL;
    case Role::Link:
      return ATK_ROLE_LINK;
    case Role::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::RadioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case Role::ProgressBar:
      return ATK_ROLE_PROGRESS_BAR;
    case Role::Image:
      return ATK_ROLE_IMAGE;
    case Role::Group:
      return ATK_ROLE_PANEL;
    case Role::Menu:
      return ATK_ROLE_MENU;
    case Role::MenuItem:
      return ATK_ROLE_MENU_ITEM;
  }
  return ATK_ROLE_UNKNOWN;
}

gint object_child_count(AtkObject* object) {
  const Entry* entry = entry_of(object);
  return entry->owner->child_count(*entry);
}

AtkObject* object_ref_child(AtkObject* object, gint index) {
  const Entry* entry = entry_of(object);
  AtkObject* child = entry->owner->child(*entry, index);
  // ATK hands the caller of ref_child a reference of its own, while child() only lends the
  // pointer, so one is added here.
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint object_index_in_parent(AtkObject* object) {
  const Entry* entry = entry_of(object);
  // The application is the root and has no parent to be counted in, hence -1.
  return entry->kind == Kind::Application ? -1 : entry->index;
}

AtkStateSet* object_ref_state_set(AtkObject* object) {
  // The parent class creates the set, and the caller takes over the reference.
  AtkStateSet* set = g_parent_class->ref_state_set(object);
  const Entry* entry = entry_of(object);
  // A dropped widget reports itself defunct and none of the states from its last node.
  if (entry->defunct) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const Node& node = entry->node;
  if (entry->kind == Kind::Application) return set;
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (entry->kind == Kind::Window) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
    // For the window, the node's focused flag stands for the active state; apply copies it from
    // window_active.
    if (node.focused) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    return set;
  }
  if (node.enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (focusable(node.role)) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (node.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  // An absent value means the state does not apply. So none adds nothing, false adds only
  // SELECTABLE, and true adds SELECTABLE and SELECTED. The checked value below works alike.
  if (node.selected) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (*node.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  if (node.checked) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (*node.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  }
  if (node.role == Role::Entry) {
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  }
  return set;
}

AtkAttributeSet* object_attributes(AtkObject*) {
  // The list and its strings come from GLib's allocator because ATK callers release them with
  // atk_attribute_set_free.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("toolkit");
  attribute->value = g_strdup("Veltrane");
  return g_slist_append(nullptr, attribute);
}

void object_finalize(GObject* object) {
  // The entry goes first, since the parent's finalize ends the life of the instance that points to
  // it.
  delete entry_of(object);
  G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

void object_class_init(gpointer klass, gpointer) {
  // The derived types pass no class_init of their own: GObject copies this class's function
  // pointers into theirs, so these overrides serve them too.
  g_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
  atk_class->get_n_children = object_child_count;
  atk_class->ref_child = object_ref_child;
  atk_class->get_index_in_parent = object_index_in_parent;
  atk_class->ref_state_set = object_ref_state_set;
  atk_class->get_attributes = object_attributes;
  G_OBJECT_CLASS(klass)->finalize = object_finalize;
}

void object_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<VtObject*>(instance)->entry = nullptr;
}

// Component: the place on the screen or in the window.
void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType type) {
  const Entry* entry = entry_of(component);
  entry->owner->extents(*entry, type, x, y, width, height);
}

AtkLayer component_layer(AtkComponent* component) {
  return entry_of(component)->kind == Kind::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(gpointer iface, gpointer) {
  auto* component = static_cast<AtkComponentIface*>(iface);
  component->get_extents = component_extents;
  component->get_layer = component_layer;
}

// Value: the number a slider or a numeric field holds.
void value_current(AtkValue* value, GValue* out) {
  const Node& node = entry_of(value)->node;
  // g_value_init needs an unset GValue, so the caller must not have given it a type before.
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, node.value.value_or(0.0));
}

void value_and_text(AtkValue* value, gdouble* number, gchar** text) {
  const Node& node = entry_of(value)->node;
  if (number != nullptr) *number = node.value.value_or(0.0);
  // The caller frees the copied text. An empty text is reported as null, and a missing number as
  // 0.
  if (text != nullptr) *text = node.text.empty() ? nullptr : g_strdup(node.text.c_str());
}

void value_init(gpointer iface, gpointer) {
  auto* value = static_cast<AtkValueIface*>(iface);
  value->get_current_value = value_current;
  value->get_value_and_text = value_and_text;
}

// Text: what a field holds, by character offsets.
const std::string& text_of(AtkText* text) { return entry_of(text)->node.text; }

gchar* text_range(AtkText* text, gint start, gint end) {
  const std::string& held = text_of(text);
  // Offsets count characters, not bytes. The end is clamped before the start is compared with it:
  // for "hello", 2 to -1 gives "llo", and 7 to 9 becomes 5 to 5, an empty string.
  const glong length = g_utf8_strlen(held.c_str(), -1);
  if (end < 0 || end > length) end = static_cast<gint>(length);
  if (start < 0) start = 0;
  if (start > end) start = end;
  return g_utf8_substring(held.c_str(), start, end);
}

gint text_length(AtkText* text) {
  return static_cast<gint>(g_utf8_strlen(text_of(text).c_str(), -1));
}

gunichar text_character(AtkText* text, gint offset) {
  const std::string& held = text_of(text);
  // Walking to an offset past the end would read beyond the string, so the range is checked first;
  // an offset equal to the length also yields 0.
  if (offset < 0 || offset >= g_utf8_strlen(held.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(held.c_str(), offset));
}

// The caret is reported behind the last character: 3 for "abc".
gint text_caret(AtkText* text) { return text_length(text); }

void text_init(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = text_range;
  text->get_character_count = text_length;
  text->get_character_at_offset = text_character;
  text->get_caret_offset = text_caret;
}

// The interface is added for its signals, such as the "activate" and "deactivate" that apply
// emits; there are no methods to fill in.
void window_iface_init(gpointer, gpointer) {}

GType object_type() {
  static GType type = 0;
  // A type name can be registered only once per process, so the id is kept for later calls.
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(VtObjectClass);
    info.class_init = object_class_init;
    info.instance_size = sizeof(VtObject);
    info.instance_init = object_init;
    type = g_type_register_static(ATK_TYPE_OBJECT, "VeltraneAccessible", &info, GTypeFlags{});
    GInterfaceInfo component{component_init, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
  }
  return type;
}

GType derived_type(const char* name, GType iface, GInterfaceInitFunc init) {
  // class_init stays empty so the methods of object_type are inherited. The sizes match the base
  // because a derived type adds an interface but no fields.
  GTypeInfo info{};
  info.class_size = sizeof(VtObjectClass);
  info.instance_size = sizeof(VtObject);
  const GType type = g_type_register_static(object_type(), name, &info, GTypeFlags{});
  GInterfaceInfo interface { init, nullptr, nullptr };
  g_type_add_interface_static(type, iface, &interface);
  return type;
}

GType value_type() {
  static const GType type = derived_type("VeltraneAccessibleValue", ATK_TYPE_VALUE, value_init);
  return type;
}

GType text_type() {
  static const GType type = derived_type("VeltraneAccessibleText", ATK_TYPE_TEXT, text_init);
  return type;
}

GType window_type() {
  static const GType type =
      derived_type("VeltraneAccessibleWindow", ATK_TYPE_WINDOW, window_iface_init);
  return type;
}

GType type_for(Kind kind, const Node& node) {
  if (kind == Kind::Window) return window_type();
  if (kind == Kind::Application) return object_type();
  // The role is tested before the value, so an entry that also carries a number becomes a text
  // object. apply calls this again to see whether an existing object still fits its node.
  if (node.role == Role::Entry) return text_type();
  if (node.value) return value_type();
  return object_type();
}

// ---- the toolkit side of ATK's utility class -----------------------------

struct Hook {
  // GLib needs both the signal id and the hook id to remove an emission hook.
  guint signal = 0;
  gulong hook = 0;
};

std::mutex g_hooks_lock;
std::unordered_map<guint, Hook> g_hooks;
// Starts at 1 because util_add_listener returns 0 when nothing was hooked.
guint g_next_hook = 1;

// "Toolkit:Type:signal" hooks the signal of that type; "window:signal" the
// window interface's.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
  // "window:activate" gives two parts and selects the window interface;
  // "Gtk:AtkObject:state-change" gives three, of which the first is ignored. An unregistered type
  // name yields type 0 and no hook.
  gchar** parts = g_strsplit(event_type, ":", 3);
  const guint count = g_strv_length(parts);
  GType type = 0;
  const char* signal_name = nullptr;
  if (count == 2 && std::strcmp(parts[0], "window") == 0) {
    type = ATK_TYPE_WINDOW;
    signal_name = parts[1];
  } else if (count == 3) {
    type = g_type_from_name(parts[1]);
    signal_name = parts[2];
  }
  guint id = 0;
  if (type != 0 && signal_name != nullptr) {
    // Signals are created when a class or an interface's default vtable is initialized. Holding a
    // reference makes sure that has happened before the lookup.
    gpointer klass = nullptr;
    if (G_TYPE_IS_INTERFACE(type)) {
      klass = g_type_default_interface_ref(type);
    } else {
      klass = g_type_class_ref(type);
    }
    const guint signal = g_signal_lookup(signal_name, type);
    if (signal != 0) {
      // Detail 0 makes the hook fire for every detail of the signal, such as both
      // "children-changed::add" and "children-changed::remove".
      const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
      std::lock_guard guard(g_hooks_lock);
      id = g_next_hook++;
      g_hooks[id] = {signal, hook};
    }
    if (G_TYPE_IS_INTERFACE(type)) {
      g_type_default_interface_unref(klass);
    } else {
      g_type_class_unref(klass);
    }
  }
  g_strfreev(parts);
  return id;
}

void util_remove_listener(guint id) {
  std::lock_guard guard(g_hooks_lock);
  auto found = g_hooks.find(id);
  // An unknown id, including the 0 of a failed add, is ignored.
  if (found == g_hooks.end()) return;
  g_signal_remove_emission_hook(found->second.signal, found->second.hook);
  g_hooks.erase(found);
}

// Lends the root without adding a reference, and gives null before run sets g_bridge and after it
// clears it.
AtkObject* util_root() { return g_bridge != nullptr ? g_bridge->root() : nullptr; }
const gchar* util_toolkit_name() { return "Veltrane"; }
const gchar* util_toolkit_version() { return "1"; }

void install_toolkit() {
  // The class reference is kept, so the functions set here stay in place. They have to be there
  // before atk_bridge_adaptor_init, which asks ATK for the root and registers its listeners.
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->add_global_event_listener = util_add_listener;
  util->remove_global_event_listener = util_remove_listener;
  util->get_root = util_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
}

// ---- the bridge ----------------------------------------------------------

AtkTreeBridge::AtkTreeBridge(std::string name, std::function<void()> listening)
    : name_(std::move(name)), on_listening_(std::move(listening)) {
  // The loop exists before the thread that runs it. The thread starts in the constructor's body,
  // when every member is initialized, including those declared after thread_.
  loop_ = g_main_loop_new(nullptr, FALSE);
  thread_ = std::thread([this] { run(); });
}

AtkTreeBridge::~AtkTreeBridge() {
  // A quit before the loop runs would be lost: the loop quits itself once
  // it runs, or the thread never starts it.
  stopping_.store(true, std::memory_order_release);
  g_idle_add(quit_loop, loop_);
  thread_.join();
  // If the thread never ran the loop, the quit source is still queued and would later use a freed
  // loop. The join above ensures that the thread no longer needs it.
  g_source_remove_by_user_data(loop_);
  g_main_loop_unref(loop_);
  // A tree published too late to be applied is still owned here.
  delete pending_.exchange(nullptr);
}

void AtkTreeBridge::run() {
  pthread_setname_np(pthread_self(), "accessibility");
  GMainContext* context = g_main_context_default();
  // Another part of the program owns GLib's main loop: no bridge then.
  if (!g_main_context_acquire(context)) return;
  install_toolkit();
  Node application_node;
  application_node.name = name_;
  application_ = make_object(Kind::Application, application_node);
  Node window_node;
  window_node.name = name_;
  window_ = make_object(Kind::Window, window_node);
  atk_object_set_parent(window_, application_);
  // Set before the adaptor starts, because util_root answers through it.
  g_bridge = this;
  // The bridge reads the accessibility bus's address from the session bus:
  // without one there is no service to reach. NO_AT_BRIDGE=1 is the user's
  // way to keep a program off the service. The bus is asked for first, so a
  // desktop without the service is told once; the bridge takes the same
  // connection.
  const char* off = g_getenv("NO_AT_BRIDGE");
  const bool has_bus =
      g_getenv("AT_SPI_BUS_ADDRESS") != nullptr || g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
  // The tests run left to right and stop at the first failure, so neither the accessibility bus
  // nor the adaptor is touched without a bus address, with the opt-out set, or when the destructor
  // has already begun.
  const bool started = has_bus && (off == nullptr || std::strcmp(off, "1") != 0) &&
                       !stopping_.load(std::memory_order_acquire) &&
                       atspi_get_a11y_bus() != nullptr &&
                       atk_bridge_adaptor_init(nullptr, nullptr) == 0;
  if (started) {
    // Set before the callback, so a tree published from inside it is accepted. The callback runs
    // on this thread, not on the one that created the bridge.
    listening_.store(true, std::memory_order_release);
    if (on_listening_) on_listening_();
    g_main_loop_run(loop_);
    // An idle callback still queued would use this bridge after its destruction.
    g_source_remove_by_user_data(this);
    atk_bridge_adaptor_cleanup();
  }
  // Cleared before the objects go, so that ATK is not handed a root about to be released.
  g_bridge = nullptr;
  for (AtkObject* widget : widgets_) drop(widget);
  widgets_.clear();
  by_id_.clear();
  g_object_unref(window_);
  g_object_unref(application_);
  g_main_context_release(context);
}

void AtkTreeBridge::publish(Tree tree) {
  if (!listening()) return;
  // The newest tree wins and the one it replaces is deleted unseen: if A, B and C arrive before
  // the idle callback runs, only C is applied.
  delete pending_.exchange(new Tree(std::move(tree)), std::memory_order_acq_rel);
  if (!scheduled_.exchange(true, std::memory_order_acq_rel)) {
    g_idle_add(take_pending, this);
  }
}

gboolean AtkTreeBridge::quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

gboolean AtkTreeBridge::take_pending(gpointer self) {
  auto* bridge = static_cast<AtkTreeBridge*>(self);
  // Clearing the flag before taking the tree lets a publish that lands in between queue another
  // run. In the opposite order its tree could wait until the next publish. The cost is an
  // occasional run that finds no tree.
  bridge->scheduled_.store(false, std::memory_order_release);
  std::unique_ptr<Tree> tree(bridge->pending_.exchange(nullptr, std::memory_order_acq_rel));
  if (tree) bridge->apply(*tree);
  return G_SOURCE_REMOVE;
}

AtkObject* AtkTreeBridge::make_object(Kind kind, const Node& node) {
  // The GObject type is fixed at creation, so the node's role and value decide here which
  // interfaces the object has. The caller owns the returned reference.
  auto* object = ATK_OBJECT(g_object_new(type_for(kind, node), nullptr));
  auto* entry = new Entry;
  entry->kind = kind;
  entry->owner = this;
  entry->node = node;
  // This must precede the ATK calls below, which can lead back into callbacks that read the entry.
  reinterpret_cast<VtObject*>(object)->entry = entry;
  atk_object_initialize(object, nullptr);
  switch (kind) {
    case Kind::Application:
      atk_object_set_role(object, ATK_ROLE_APPLICATION);
      break;
    case Kind::Window:
      atk_object_set_role(object, ATK_ROLE_FRAME);
      break;
    case Kind::Widget:
      atk_object_set_role(object, atk_role(node.role));
      break;
  }
  atk_object_set_name(object, node.name.c_str());
  return object;
}

int AtkTreeBridge::child_count(const Entry& entry) const {
  switch (entry.kind) {
    case Kind::Application:
      return 1;
    case Kind::Window:
      // Widgets form one flat list under the window and have no children themselves.
      return static_cast<int>(widgets_.size());
    case Kind::Widget:
      return 0;
  }
  return 0;
}

AtkObject* AtkTreeBridge::child(const Entry& entry, int index) const {
  // The returned pointer is borrowed, and an index out of range gives null.
  if (entry.kind == Kind::Application) return index == 0 ? window_ : nullptr;
  if (entry.kind == Kind::Window && index >= 0 && index < static_cast<int>(widgets_.size())) {
    return widgets_[static_cast<std::size_t>(index)];
  }
  return nullptr;
}

void AtkTreeBridge::extents(const Entry& entry, AtkCoordType type, gint* x, gint* y, gint* width,
                            gint* height) const {
  float left = 0.0f;
  float top = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  if (entry.kind == Kind::Window) {
    w = shown_.window_width;
    h = shown_.window_height;
    if (type == ATK_XY_SCREEN) {
      left = shown_.window_x;
      top = shown_.window_y;
    }
  } else if (entry.kind == Kind::Widget) {
    // Node coordinates are relative to the window. A widget at (10, 20) in a window at (100, 50)
    // is reported at (110, 70) for screen coordinates and at (10, 20) otherwise.
    left = entry.node.x;
    top = entry.node.y;
    w = entry.node.width;
    h = entry.node.height;
    if (type == ATK_XY_SCREEN) {
      left += shown_.window_x;
      top += shown_.window_y;
    }
  }
  // The cast cuts off the fraction, so 10.7 becomes 10. The application, which has no place of its
  // own, reports zeros.
  if (x != nullptr) *x = static_cast<gint>(left);
  if (y != nullptr) *y = static_cast<gint>(top);
  if (width != nullptr) *width = static_cast<gint>(w);
  if (height != nullptr) *height = static_cast<gint>(h);
}

void AtkTreeBridge::drop(AtkObject* object) {
  Entry* entry = entry_of(object);
  // Marked before the notification, so a listener that asks for the states at once sees the object
  // as defunct. The unref gives up only the bridge's reference; the entry lives until the last
  // holder lets go.
  entry->defunct = true;
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

void AtkTreeBridge::update_widget(AtkObject* object, const Node& node) {
  Entry* entry = entry_of(object);
  // The old node is copied and the new one stored before any signal goes out, since listeners may
  // query the object while handling it.
  const Node old = entry->node;
  entry->node = node;
  if (old.name != node.name) atk_object_set_name(object, node.name.c_str());
  if (old.enabled != node.enabled) {
    atk_object_notify_state_change(object, ATK_STATE_ENABLED, node.enabled);
    atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, node.enabled);
  }
  // None and false count as equal here, so a change between them sends no notification.
  if (old.selected.value_or(false) != node.selected.value_or(false)) {
    atk_object_notify_state_change(object, ATK_STATE_SELECTED, node.selected.value_or(false));
  }
  if (old.checked.value_or(false) != node.checked.value_or(false)) {
    atk_object_notify_state_change(object, ATK_STATE_CHECKED, node.checked.value_or(false));
  }
  // A changed text also counts as a value change when the node has a number, as value_and_text
  // reports the two together.
  if (old.value != node.value || (node.value && old.text != node.text)) {
    g_object_notify(G_OBJECT(object), "accessible-value");
    g_signal_emit_by_name(object, "value-changed", node.value.value_or(0.0),
                          node.text.empty() ? nullptr : node.text.c_str());
  }
  if (node.role == Role::Entry && old.text != node.text) {
    // The whole text is replaced, with lengths in characters: "cat" to "cart" sends a removal of 3
    // at 0, then an insertion of 4 at 0. An empty side sends no signal.
    const gint removed = static_cast<gint>(g_utf8_strlen(old.text.c_str(), -1));
    const gint inserted = static_cast<gint>(g_utf8_strlen(node.text.c_str(), -1));
    if (removed > 0) g_signal_emit_by_name(object, "text-remove", 0, removed, old.text.c_str());
    if (inserted > 0) {
      g_signal_emit_by_name(object, "text-insert", 0, inserted, node.text.c_str());
    }
  }
}

void AtkTreeBridge::apply(const Tree& tree) {
  if (tree.window_title != shown_.window_title) {
    atk_object_set_name(window_, tree.window_title.c_str());
  }
  // The active flag and the focused id are read before shown_ and the widget list are overwritten;
  // the steps at the end compare them with the new tree.
  const bool was_active = shown_.window_active;
  const std::optional<std::uint64_t> old_focus = [this]() -> std::optional<std::uint64_t> {
    for (AtkObject* widget : widgets_) {
      if (entry_of(widget)->node.focused) return entry_of(widget)->node.id;
    }
    return std::nullopt;
  }();
  shown_ = Tree{tree.window_title,
                tree.window_x,
                tree.window_y,
                tree.window_width,
                tree.window_height,
                tree.window_active,
                {}};
  entry_of(window_)->node.focused = tree.window_active;

  // Widgets gone, or whose kind of object changed, leave first.
  std::unordered_map<std::uint64_t, const Node*> wanted;
  // emplace keeps the first node when an id occurs twice.
  for (const Node& node : tree.nodes) wanted.emplace(node.id, &node);
  // Going backwards keeps the lower indices valid while elements are erased. With widgets 1, 2, 3
  // and only 1 wanted, the removals are announced at index 2 and then at index 1.
  for (std::size_t i = widgets_.size(); i-- > 0;) {
    AtkObject* widget = widgets_[i];
    const Node& old = entry_of(widget)->node;
    auto found = wanted.find(old.id);
    // A widget that gains or loses its number, for example, needs another GObject type, so the old
    // object is removed and a new one is made below under the same id.
    if (found != wanted.end() && type_for(Kind::Widget, *found->second) == G_OBJECT_TYPE(widget)) {
      continue;
    }
    // The lists are updated before the signal, so a listener no longer finds the widget among the
    // children. The drop comes last because it may free the object and the node that `old` refers
    // to.
    widgets_.erase(widgets_.begin() + static_cast<std::ptrdiff_t>(i));
    by_id_.erase(old.id);
    g_signal_emit_by_name(window_, "children-changed::remove", static_cast<guint>(i), widget);
    drop(widget);
  }
  // Then the new order, with new widgets announced where they stand.
  std::vector<AtkObject*> order;
  std::vector<std::pair<std::size_t, AtkObject*>> added;
  order.reserve(tree.nodes.size());
  std::unordered_map<std::uint64_t, bool> seen;
  for (const Node& node : tree.nodes) {
    // A repeated id gets one child only: ids 5, 7, 5 give the order 5, 7.
    if (!seen.emplace(node.id, true).second) continue;
    auto found = by_id_.find(node.id);
    AtkObject* widget = nullptr;
    if (found != by_id_.end()) {
      widget = found->second;
    } else {
      Node fresh = node;
      // A new widget starts unfocused, so that the last step sets its focus and announces it.
      fresh.focused = false;
      widget = make_object(Kind::Widget, fresh);
      atk_object_set_parent(widget, window_);
      by_id_.emplace(node.id, widget);
      added.emplace_back(order.size(), widget);
    }
    // The size before the push is the widget's position. With 1, 3 becoming 1, 2, 3, widget 2 is
    // added at index 1 and widget 3 moves to index 2.
    entry_of(widget)->index = static_cast<int>(order.size());
    order.push_back(widget);
  }
  widgets_ = std::move(order);
  // Announced only after widgets_ holds the new order, so a listener that asks for the child at
  // the given index gets this widget.
  for (const auto& [index, widget] : added) {
    g_signal_emit_by_name(window_, "children-changed::add", static_cast<guint>(index), widget);
  }
  for (const Node& node : tree.nodes) {
    auto found = by_id_.find(node.id);
    if (found == by_id_.end()) continue;
    Node shown = node;
    // The focus the entry already has is kept for now; taking it from the tree here would change
    // it ahead of its notification.
    shown.focused = entry_of(found->second)->node.focused;
    update_widget(found->second, shown);
  }
  if (was_active != tree.window_active) {
    atk_object_notify_state_change(window_, ATK_STATE_ACTIVE, tree.window_active);
    g_signal_emit_by_name(window_, tree.window_active ? "activate" : "deactivate");
  }
  // The focus moves last, from the widget that had it to the one that has it.
  std::optional<std::uint64_t> new_focus;
  for (const Node& node : tree.nodes) {
    // If several nodes claim the focus, the first one gets it.
    if (node.focused) {
      new_focus = node.id;
      break;
    }
  }
  if (old_focus != new_focus) {
    if (old_focus) {
      // The widget that had the focus may have been removed above, in which case there is nothing
      // to notify.
      if (auto found = by_id_.find(*old_focus); found != by_id_.end()) {
        entry_of(found->second)->node.focused = false;
        atk_object_notify_state_change(found->second, ATK_STATE_FOCUSED, FALSE);
      }
    }
    if (new_focus) {
      // This lookup cannot fail: the loop above put every node's id into the map.
      AtkObject* widget = by_id_.at(*new_focus);
      entry_of(widget)->node.focused = true;
      atk_object_notify_state_change(widget, ATK_STATE_FOCUSED, TRUE);
    }
  }
}

}  // namespace

std::unique_ptr<Bridge> Bridge::start(std::string name, std::function<void()> listening) {
  return std::make_unique<AtkTreeBridge>(std::move(name), std::move(listening));
}

}  // namespace veltrane::accessibility
