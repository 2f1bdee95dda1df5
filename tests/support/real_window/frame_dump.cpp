/*
 * Turns a FrameDump into lines of text and such text back into a FrameDump. Reading cuts the text
 * into lines and hands them to read_line, which picks the form by the first word and fills in one
 * part of the dump. The first refused line ends the parse with its number. Lines may come in a
 * different order; a repeated fact or name replaces the earlier one, while text lines add up. A
 * form changed in frame_dump_text must change in read_line too.
 */
#include "tests/support/real_window/frame_dump.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace veltrane::test::real_window {
namespace {

// The fields are views into the line, so they live no longer than its text, and callers find a
// field's offset by subtracting data pointers. Two spaces in a row give an empty field between
// them; a single space at the end adds none.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return fields;
}

template <class T>
bool read_number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  // The whole field must be the number: "12x" stops before the end and is refused, as is an empty
  // field.
  return error == std::errc{} && at == end;
}

bool read_rect(const std::vector<std::string_view>& fields, std::size_t first, PointRect& rect) {
  // The rectangle must be the last thing in the fields: with first 2, exactly six are needed. A
  // coordinate that does not read may leave rect half filled, so callers drop it on failure.
  return fields.size() == first + 4 && read_number(fields[first], rect.x0) &&
         read_number(fields[first + 1], rect.y0) && read_number(fields[first + 2], rect.x1) &&
         read_number(fields[first + 3], rect.y1);
}

bool read_line(std::string_view line, FrameDump& dump) {
  const std::size_t space = line.find(' ');
  const std::string_view key = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  if (key == "sound") {
    dump.sound = std::string(rest);
    return true;
  }
  if (key == "status") {
    dump.status = std::string(rest);
    return true;
  }
  if (key == "effects") {
    dump.effects = std::string(rest);
    return true;
  }
  if (key == "editing") {
    // The flag is set before the line is checked; that does no harm, as a refused line makes
    // parse_frame_dump drop the whole dump.
    dump.editing = true;
    return rest.empty();
  }
  if (key == "sounding") {
    dump.sounding = true;
    return rest.empty();
  }
  const std::vector<std::string_view> fields = split_fields(rest);
  if (key == "focus") {
    if (fields.size() != 1 || fields[0].empty()) return false;
    dump.focus = std::string(fields[0]);
    return true;
  }
  if (key == "pointer") {
    FrameDump::Point point;
    if (fields.size() != 2 || !read_number(fields[0], point.x) ||
        !read_number(fields[1], point.y)) {
      return false;
    }
    dump.pointer = point;
    return true;
  }
  if (key == "frame") return fields.size() == 1 && read_number(fields[0], dump.frame);
  if (key == "voices") return fields.size() == 1 && read_number(fields[0], dump.voices);
  if (key == "time") return fields.size() == 1 && read_number(fields[0], dump.time);
  if (key == "audio") {
    if (fields.size() != 1 || (fields[0] != "0" && fields[0] != "1")) return false;
    dump.audio_running = fields[0] == "1";
    return true;
  }
  if (key == "widget") {
    // A name may hold spaces (a choice labelled "Function mode"): the
    // rectangle is the last four fields.
    if (fields.size() < 5) return false;
    // In "Function mode 10 20 110 40" there are six fields, so first is 2. That field starts 14
    // characters into rest, and one less, for the space before it, leaves the 13 characters of the
    // name.
    const std::size_t first = fields.size() - 4;
    PointRect rect;
    if (!read_rect(fields, first, rect)) return false;
    const std::string_view name =
        rest.substr(0, static_cast<std::size_t>(fields[first].data() - rest.data()) - 1);
    dump.widgets[std::string(name)] = rect;
    return true;
  }
  if (key == "text") {
    // The text is everything after the fourteen numbers; it may hold spaces.
    if (fields.size() < 15) return false;
    DrawnText drawn;
    if (!read_number(fields[0], drawn.drawn_width) || (fields[1] != "0" && fields[1] != "1")) {
      return false;
    }
    drawn.shortened = fields[1] == "1";
    const std::vector<std::string_view> control(fields.begin() + 2, fields.begin() + 6);
    const std::vector<std::string_view> visible(fields.begin() + 6, fields.begin() + 10);
    if (!read_rect(control, 0, drawn.control) || !read_rect(visible, 0, drawn.visible) ||
        !read_number(fields[10], drawn.scroll_up) || !read_number(fields[11], drawn.scroll_down) ||
        !read_number(fields[12], drawn.scroll_left) ||
        !read_number(fields[13], drawn.scroll_right)) {
      return false;
    }
    // Cut from rest and not joined from the fields, so that spaces inside the text come through as
    // they were written.
    drawn.text =
        std::string(rest.substr(static_cast<std::size_t>(fields[14].data() - rest.data())));
    dump.texts.push_back(std::move(drawn));
    return true;
  }
  if (key == "menu") {
    if (fields.size() < 2 || (fields[1] != "open" && fields[1] != "closed")) return false;
    MenuDump menu;
    menu.open = fields[1] == "open";
    // The area is optional, but once there is a third field read_rect asks for all four numbers: a
    // menu line has two fields or six.
    if (fields.size() > 2) {
      PointRect rect;
      if (!read_rect(fields, 2, rect)) return false;
      menu.area = rect;
    }
    dump.menus[std::string(fields[0])] = menu;
    return true;
  }
  return false;
}

std::string rect_text(const PointRect& rect) {
  return fmt::format("{} {} {} {}", rect.x0, rect.y0, rect.x1, rect.y1);
}

}  // namespace

std::optional<PointRect> FrameDump::widget(std::string_view name) const {
  const auto found = widgets.find(name);
  if (found == widgets.end()) return std::nullopt;
  return found->second;
}

tl::expected<FrameDump, std::string> parse_frame_dump(std::string_view text) {
  FrameDump dump;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a closing line break the rest of the text is the last line. A break at the very end
    // starts no further line, but an empty line in the middle has no known key and is refused.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!read_line(line, dump)) {
      return tl::unexpected(fmt::format("frame dump line {} reads '{}'", number, line));
    }
  }
  return dump;
}

tl::expected<FrameDump, std::string> read_frame_dump(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return tl::unexpected<std::string>("no frame dump at " + path.string() + " yet");
  std::ostringstream text;
  text << file.rdbuf();
  return parse_frame_dump(text.str());
}

std::string frame_dump_text(const FrameDump& dump) {
  // A line break inside a value would start a line of its own, which the reader would refuse or
  // take for another fact.
  const auto one_line = [](std::string text) {
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
  };
  std::string text =
      fmt::format("frame {}\ntime {:.6f}\nvoices {}\naudio {}\nstatus {}\n", dump.frame, dump.time,
                  dump.voices, dump.audio_running ? 1 : 0, one_line(dump.status));
  // A fact that is empty or false is left out; the reader then keeps the default value, which
  // means the same.
  if (!dump.sound.empty()) text += fmt::format("sound {}\n", one_line(dump.sound));
  if (!dump.effects.empty()) text += fmt::format("effects {}\n", one_line(dump.effects));
  if (!dump.focus.empty()) text += fmt::format("focus {}\n", dump.focus);
  if (dump.editing) text += "editing\n";
  if (dump.sounding) text += "sounding\n";
  if (dump.pointer) text += fmt::format("pointer {} {}\n", dump.pointer->x, dump.pointer->y);
  for (const auto& [name, rect] : dump.widgets) {
    text += fmt::format("widget {} {}\n", name, rect_text(rect));
  }
  for (const auto& [name, menu] : dump.menus) {
    text += fmt::format("menu {} {}", name, menu.open ? "open" : "closed");
    if (menu.area) text += " " + rect_text(*menu.area);
    text += "\n";
  }
  for (const DrawnText& drawn : dump.texts) {
    // An empty text would leave only the fourteen numbers, and the reader asks for a fifteenth
    // field.
    if (drawn.text.empty()) continue;
    text +=
        fmt::format("text {} {} {} {} {} {} {} {} {}\n", drawn.drawn_width, drawn.shortened ? 1 : 0,
                    rect_text(drawn.control), rect_text(drawn.visible), drawn.scroll_up,
                    drawn.scroll_down, drawn.scroll_left, drawn.scroll_right, one_line(drawn.text));
  }
  return text;
}

}  // namespace veltrane::test::real_window
