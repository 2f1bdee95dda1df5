// The program in a real window, driven by real X input under a virtual X
// server: one table of cases, each a short session of a user. Every step's
// picture must come with no further input (a frame the toolkit asks for is
// drawn without waiting for the pointer to move); each step's delay is
// reported. A failing case keeps its screenshots in its output folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "core/digest/sha256.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"
#include "engine/library/preset_library.hpp"
#include "tests/support/real_window/window_steps.hpp"
#include "tests/support/update_server.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::test::real_window {
namespace {

struct WindowCase {
  std::string name;
  ProgramKind program = ProgramKind::Probe;
  std::vector<Step> steps;
  // The case starts the desktop's save dialog.
  bool needs_zenity = false;
  // Writes what the case works on beside its folder and gives the program's
  // arguments; none: the program starts without any.
  std::function<std::vector<std::string>(const std::filesystem::path& beside)> arguments = nullptr;
  // The case's program asks the loopback release server for updates.
  bool update_server = false;
  // "NAME=value" settings the program starts with, from the folder beside
  // the case's; none: this process's own.
  std::function<std::vector<std::string>(const std::filesystem::path& beside)> environment =
      nullptr;
};

// ---- the sound library ----------------------------------------------------------------

constexpr const char* kFirstPreset = "preset-first1.kzpreset";
constexpr const char* kBusyText = "The library is busy in another process; retry when it finishes";

std::string first_sound_preset_bytes(const std::string& title) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  const sound::SoundEditSession session = app::build_first_sound(budget);
  auto preset = sound::new_sound_preset(sound::Metadata{title, "", {}, false}, session.current);
  if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
  return std::move(*bytes);
}

// A library folder holding one preset as the library writes it, and a sound
// file to open: `--open SOUND --library DIR`, after the probe's own options.
std::function<std::vector<std::string>(const std::filesystem::path&)> library_arguments(
    std::vector<std::string> probe_options) {
  return [probe_options](const std::filesystem::path& beside) {
    const std::filesystem::path library = beside / "library";
    std::filesystem::create_directories(library);
    auto written =
        library::create_library_preset_file(library, first_sound_preset_bytes("Rail first"), false,
                                            [] { return std::string("first1"); });
    if (!written) throw std::runtime_error(written.error());
    const std::filesystem::path sound = beside / "opened.kzpreset";
    std::ofstream(sound, std::ios::binary) << first_sound_preset_bytes("Opened");
    std::vector<std::string> arguments = probe_options;
    for (std::string argument :
         {std::string("--open"), sound.string(), std::string("--library"), library.string()}) {
      arguments.push_back(std::move(argument));
    }
    return arguments;
  };
}

// A compiled project of the warm modular patch, two seconds long, for
// `--open-performance`.
std::vector<std::string> automation_performance_arguments(const std::filesystem::path& beside) {
  using namespace synth::automation_test;
  const std::filesystem::path file = beside / "automation.kzproj";
  const auto bytes =
      synth::encode_performance_project(project_of(scene_of({warm_source()}), take_of({}, 96000)));
  if (!bytes) throw std::runtime_error("the automation case's project does not encode");
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  return {"--open-performance", file.string()};
}

// The first sound with `kinds` in a chain, ids 1 up, as the preset file
// `name` beside the case; `--open` names it.
std::vector<std::string> effect_chain_arguments(const std::filesystem::path& beside,
                                                const std::vector<fx::EffectKind>& kinds,
                                                const std::string& title, const std::string& name) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  sound::SoundEditSession session = app::build_first_sound(budget);
  std::vector<sound::DesignEdit> edits;
  std::uint32_t previous = 0;
  for (const fx::EffectKind& kind : kinds) {
    fx::EffectNodeSpec node;
    node.id = previous + 1;
    node.kind = kind;
    node.inputs.push_back(fx::EffectConnection{previous, 1.0});
    edits.push_back(sound::DesignEdit{
        sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::AddNode{node}}}});
    previous = node.id;
  }
  edits.push_back(sound::DesignEdit{
      sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetOutput{previous}}}});
  auto applied =
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "Fixture"), edits);
  if (!applied) throw std::runtime_error(sound::fmt_authoring_error(applied.error()));
  auto committed = sound::commit_sound_edit_transaction(session, std::move(*applied));
  if (!committed) throw std::runtime_error(sound::fmt_authoring_error(committed.error()));
  auto preset = sound::new_sound_preset(sound::Metadata{title, "", {}, false}, session.current);
  if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
  const std::filesystem::path sound = beside / name;
  std::ofstream(sound, std::ios::binary) << *bytes;
  return {"--open", sound.string()};
}

// The first sound with an equalizer, an echo, a reverb and a gain in a
// chain, ids 1 to 4, as a preset file; `--open` names it.
constexpr std::array<std::string_view, 4> kFixtureEffects{"equalizer", "echo", "reverb", "gain"};
std::vector<std::string> four_effect_arguments(const std::filesystem::path& beside) {
  const std::vector<sound::EffectKindCatalogueEntry> catalogue = sound::effect_kind_catalogue();
  std::vector<fx::EffectKind> kinds;
  for (const std::string_view key : kFixtureEffects) {
    const auto entry =
        std::find_if(catalogue.begin(), catalogue.end(),
                     [&](const sound::EffectKindCatalogueEntry& e) { return e.key == key; });
    if (entry == catalogue.end()) throw std::runtime_error("no effect kind " + std::string(key));
    kinds.push_back(entry->kind);
  }
  return effect_chain_arguments(beside, kinds, "Four effects", "four-effects.kzpreset");
}

// The first sound with its second oscillator turned into a comb resonator
// (same module number, same place), as the sound file the program opens:
// `--open SOUND`.
std::vector<std::string> comb_sound_arguments(const std::filesystem::path& beside) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  synth::Patch patch = sound::program_patch(*app::build_first_sound(budget).current.patch());
  int oscillators = 0;
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.kind.tag() != synth::NodeKindTag::Oscillator || ++oscillators != 2) continue;
    synth::NodeSpec comb;
    comb.id = node.id;
    comb.kind = synth::NodeKind{synth::NodeKind::CombResonator{40, {}}};
    // Its values in the domain the sound saves its parameters in.
    comb.parameters = synth::ParameterValues(node.parameters.domain());
    node = std::move(comb);
  }
  auto session = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                      sound::kSessionHistoryBytes,
                                                      sound::default_reservations(), budget);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  auto preset = sound::new_sound_preset(sound::Metadata{"Comb", "", {}, false}, session->current);
  if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
  auto bytes = sound::encode_sound_preset(*preset, preset->sound);
  if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
  const std::filesystem::path sound = beside / "comb.kzpreset";
  std::ofstream(sound, std::ios::binary) << *bytes;
  return {"--open", sound.string()};
}

std::size_t presets_in(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    count += item.path().extension() == ".kzpreset" ? 1 : 0;
  }
  return count;
}

Expectation library_holds(const std::filesystem::path& library, std::size_t count) {
  return {"the library folder holds " + std::to_string(count) + " presets",
          [library, count](const Observation&) {
            const std::size_t now = presets_in(library);
            return Verdict{now == count, std::to_string(now) + " presets"};
          }};
}

// The file's bytes hold this text.
Expectation file_contains(const std::filesystem::path& path, const std::string& text) {
  return {path.filename().string() + " contains " + text, [path, text](const Observation&) {
            std::ifstream in(path, std::ios::binary);
            const std::string seen{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            return Verdict{seen.find(text) != std::string::npos,
                           seen.empty() ? "nothing" : std::to_string(seen.size()) + " bytes"};
          }};
}

// The frame dump says audio runs (or is stopped).
Expectation audio_is(bool running) {
  return {running ? "audio runs" : "audio is stopped", [running](const Observation& seen) {
            if (!seen.now_dump) return Verdict{false, "no frame dump"};
            const bool now = seen.now_dump->audio_running;
            return Verdict{now == running, now ? "audio runs" : "audio is stopped"};
          }};
}

// Audio runs in every frame seen from the step's input on, for at least
// `span` of them.
Expectation audio_keeps_running(Clock::duration span) {
  auto stopped = std::make_shared<bool>(false);
  return {"audio keeps running", [stopped, span](const Observation& seen) {
            if (!seen.now_dump) return Verdict{false, "no frame dump"};
            if (!seen.now_dump->audio_running) *stopped = true;
            if (*stopped) return Verdict{false, "audio stopped"};
            return Verdict{seen.taken - seen.input >= span, "audio runs"};
          }};
}

// The flock process of `hold_lock`, kept until `release_library_lock`.
struct LockHolder {
  std::optional<ChildProcess> process;
};
// Another process (util-linux's flock) holds `lock` from this step until
// the holder's release.
Step hold_lock(std::shared_ptr<LockHolder> holder, std::filesystem::path lock, std::string what,
               std::vector<Expectation> expect = {}) {
  Step step{std::move(what),
            {},
            [holder, lock](RealWindow& window) -> tl::expected<void, std::string> {
              auto started = ChildProcess::spawn({"flock", lock.string(), "sleep", "300"}, {},
                                                 window.folder() / "flock");
              if (!started) return tl::unexpected(started.error());
              holder->process = std::move(*started);
              // Held once a second open file cannot take it. No deadline: a
              // loaded machine only starts flock later, and one that ended
              // without the lock says so.
              while (platform::ExclusiveFileLock::acquire(lock)) {
                if (!holder->process->running()) {
                  return tl::unexpected<std::string>("flock ended without taking " + lock.string());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              return {};
            },
            std::move(expect)};
  step.prompt.reset();
  return step;
}
Step hold_library_lock(std::shared_ptr<LockHolder> holder, const std::filesystem::path& library,
                       std::vector<Expectation> expect) {
  return hold_lock(std::move(holder), library / ".ostrim-preset-library.lock",
                   "another process takes the library lock", std::move(expect));
}
Step release_library_lock(std::shared_ptr<LockHolder> holder) {
  Step step = rest({});
  step.what = "the other process ends";
  step.act = [holder](RealWindow&) -> tl::expected<void, std::string> {
    holder->process.reset();
    return {};
  };
  return step;
}

// ---- the plug-in bundle export ----------------------------------------------------

constexpr const char* kBundleCase = "export_plugin_bundle_into_the_vst3_folder";
constexpr const char* kBundleBusyText =
    "VST3 export failed: another export of Veltrane.vst3 is in progress; try again when it "
    "finishes";

// HOME a folder of the case's own, and a zenity first on PATH that answers
// the folder dialog with "$HOME/.vst3".
std::vector<std::string> bundle_environment(const std::filesystem::path& beside) {
  const std::filesystem::path bin = beside / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(beside / "home");
  const std::filesystem::path zenity = bin / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$HOME/.vst3\"\n";
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  return {"HOME=" + (beside / "home").string(),
          "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
}

// Ardour's VST3 scanner finds the instrument in the exported bundle.
Step ardour_finds_the_bundle(std::filesystem::path bundle) {
  Step step = rest({});
  step.what = "ardour-vst3-scanner reads the exported bundle";
  step.act = [bundle](RealWindow&) -> tl::expected<void, std::string> {
    auto run = vst3_host::run_ardour_scanner(bundle);
    if (!run) return tl::unexpected(run.error());
    const std::string output = run->standard_output + run->standard_error;
    if (output.find("Found Plugin: Veltrane") == std::string::npos) {
      return tl::unexpected("the scanner did not find Veltrane:\n" + output);
    }
    return {};
  };
  return step;
}

// ---- the Design windows ----------------------------------------------------------

// Beside the case: a 4096-sample mono WAV, a twelve-tone Scala scale and its
// keyboard mapping, and a zenity first on PATH that answers each open
// dialog with the file of its filter.
std::vector<std::string> design_windows_environment(const std::filesystem::path& beside) {
  const std::filesystem::path wav = beside / "table.wav";
  {
    constexpr std::uint32_t kFrames = 4096;
    constexpr std::uint32_t kRate = 48000;
    std::ofstream out(wav, std::ios::binary);
    const auto word = [&](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    out << "RIFF";
    word(36 + kFrames * 2, 4);
    out << "WAVEfmt ";
    word(16, 4);
    word(1, 2);
    word(1, 2);
    word(kRate, 4);
    word(kRate * 2, 4);
    word(2, 2);
    word(16, 2);
    out << "data";
    word(kFrames * 2, 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      // One saw per 2048-sample frame.
      const auto level = static_cast<std::int16_t>((static_cast<int>(i % 2048) - 1024) * 24);
      word(static_cast<std::uint16_t>(level), 2);
    }
  }
  std::ofstream(beside / "twelve.scl")
      << "! twelve.scl\nTwelve tones, one just fifth\n12\n!\n100.0\n200.0\n300.0\n400.0\n"
         "500.0\n600.0\n3/2\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";
  std::ofstream(beside / "twelve.kbm") << "! twelve.kbm\n0\n0\n127\n60\n69\n432.123456789\n12\n";
  const std::filesystem::path bin = beside / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path zenity = bin / "zenity";
  std::ofstream(zenity) << "#!/bin/sh\ncase \"$*\" in\n  *'*.kbm'*) printf '%s\\n' '"
                        << (beside / "twelve.kbm").string() << "' ;;\n  *'*.scl'*) printf '%s\\n' '"
                        << (beside / "twelve.scl").string() << "' ;;\n  *) printf '%s\\n' '"
                        << wav.string() << "' ;;\nesac\n";
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  return {"PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
}

// The first sound's first continuous control: its "Vary" box and the
// filter words that show its row first.
std::pair<std::string, std::string> first_sound_variation_target() {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  const sound::SoundEditSession session = app::build_first_sound(budget);
  const synth::Patch patch = sound::program_patch(*session.current.patch());
  for (const synth::NodeSpec& node : patch.nodes) {
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      if (descriptor.scale == synth::ParameterScale::Integer ||
          !(descriptor.minimum < descriptor.maximum)) {
        continue;
      }
      const std::string key = synth::parameter_name(descriptor.key);
      // The key's words (the filter matches words anywhere); its module
      // comes first in patch order.
      std::string words = key;
      std::replace(words.begin(), words.end(), '_', ' ');
      return {"variation-vary:" + std::to_string(node.id) + ":" + key, words};
    }
  }
  throw std::runtime_error("the first sound has no continuous control");
}

std::filesystem::path case_folder(const std::string& name) {
  return std::filesystem::path(VT_REAL_WINDOW_OUTPUT) / name;
}

// What the update case serves and where its program keeps its files.
constexpr const char* kUpdateCase = "help_software_update_installs_after_exit";
std::filesystem::path update_marker() { return case_folder(kUpdateCase) / "installer-ran"; }
std::filesystem::path update_settings() {
  return case_folder(kUpdateCase) / "config" / "ostrim-software" / "veltrane" / "updates.json";
}
std::string served_installer() {
  return "#!/bin/sh\necho ran > '" + update_marker().string() + "'\n";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Expectation file_holds(const std::filesystem::path& path, const std::string& text) {
  return {path.filename().string() + " holds " + text, [path, text](const Observation&) {
            const std::string seen = read_file(path);
            return Verdict{seen == text, seen.empty() ? "nothing" : seen};
          }};
}

Expectation file_ends_with(const std::filesystem::path& path, const std::string& end) {
  return {path.filename().string() + " ends with " + end, [path, end](const Observation&) {
            const std::string seen = read_file(path);
            return Verdict{seen.ends_with(end), seen.empty() ? "nothing" : seen};
          }};
}

// The feed offers 0.2.0 with the installer above; the program's update
// source aims at the server and trusts its certificate alone.
void serve_release(const UpdateServer& server) {
  const std::string installer = served_installer();
  const std::string sha = digest::to_hex(digest::sha256(installer));
  const std::string name = "veltrane-0.2.0-linux-x64.AppImage";
  const std::string reply =
      "{\"product\":\"veltrane\",\"currentVersion\":\"0.1.7\",\"latestVersion\":\"0.2.0\","
      "\"channel\":\"stable\",\"updateAvailable\":true,\"download\":{\"version\":\"0.2.0\","
      "\"fileName\":\"" +
      name + "\",\"size\":" + std::to_string(installer.size()) + ",\"sha256\":\"" + sha +
      "\",\"url\":\"" + server.base() + "/downloads/veltrane/" + name +
      "\",\"platform\":\"linux-x64\",\"arch\":\"x86_64\",\"kind\":\"appimage\"}}";
  server.set_routes("{\"/api/products/veltrane/updates/latest\":{\"body\":" + json_string(reply) +
                    "},\"/downloads/veltrane/" + name + "\":{\"body\":" + json_string(installer) +
                    "}}");
}

void aim_at(const UpdateServer& server, const std::filesystem::path& folder) {
  const std::filesystem::path settings = folder / "config" / "ostrim-software" / "veltrane";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "update-source.json")
      << "{\"service\":" << json_string(server.base())
      << ",\"downloads\":" << json_string(server.base())
      << ",\"roots\":" << json_string(server.certificate().string()) << "}";
}

// ---- the graph's modules ----------------------------------------------------------

// The places of the graph's modules as a step saw them.
using ModulePlaces = std::shared_ptr<std::map<std::string, PointRect>>;
constexpr std::string_view kModulePrefix = "graph-node:";

Expectation note_module_places(ModulePlaces places) {
  return {"the modules' places are noted", [places](const Observation& seen) {
            if (!seen.now_dump) return Verdict{false, "no frame dump"};
            places->clear();
            for (const auto& [name, rect] : seen.now_dump->widgets) {
              if (name.starts_with(kModulePrefix)) (*places)[name] = rect;
            }
            return Verdict{places->size() >= 2, std::to_string(places->size()) + " modules"};
          }};
}

// Every noted module but `except` is listed where it was noted (within half
// a point).
Expectation modules_at_noted_places(ModulePlaces places, std::string except = {}) {
  return {"the modules stand where they were", [places, except](const Observation& seen) {
            if (!seen.now_dump) return Verdict{false, "no frame dump"};
            for (const auto& [name, rect] : *places) {
              if (name == except) continue;
              const auto now = seen.now_dump->widget(name);
              if (!now) return Verdict{false, name + " is not listed"};
              if (std::fabs(now->x0 - rect.x0) > 0.5f || std::fabs(now->y0 - rect.y0) > 0.5f) {
                return Verdict{false, fmt::format("{} moved from ({}, {}) to ({}, {})", name,
                                                  rect.x0, rect.y0, now->x0, now->y0)};
              }
            }
            return Verdict{true, "all in place"};
          }};
}

// The probe's "graph-card:N" entries: each module's whole card.
Expectation no_modules_overlap() {
  return {"no module is drawn over another", [](const Observation& seen) {
            if (!seen.now_dump) return Verdict{false, "no frame dump"};
            std::vector<std::pair<std::string, PointRect>> modules;
            for (const auto& [name, rect] : seen.now_dump->widgets) {
              if (name.starts_with("graph-card:")) modules.emplace_back(name, rect);
            }
            for (std::size_t i = 0; i < modules.size(); ++i) {
              for (std::size_t j = i + 1; j < modules.size(); ++j) {
                const PointRect& a = modules[i].second;
                const PointRect& b = modules[j].second;
                const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
                const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                if (w > 1.0f && h > 1.0f) {
                  return Verdict{false, modules[i].first + " overlaps " + modules[j].first};
                }
              }
            }
            return Verdict{modules.size() >= 2, std::to_string(modules.size()) + " modules apart"};
          }};
}

// The headings of the bar, left to right, with their frame names.
const std::vector<std::string> kHeadings{"menu-file",    "menu-edit", "menu-sound", "menu-design",
                                         "menu-perform", "menu-view", "menu-help"};

// A click on each heading of a closed bar opens its menu; Escape closes it.
void add_heading_clicks(std::vector<WindowCase>& cases) {
  for (const std::string& heading : kHeadings) {
    cases.push_back({"click_" + heading,
                     ProgramKind::Probe,
                     {click(heading, {menu_open(heading)}), press("Escape", {menus_closed()})}});
  }
}

// With a menu open, the pointer moving onto the next heading (from the last,
// onto the one before) switches to that heading's menu.
void add_hover_switches(std::vector<WindowCase>& cases) {
  for (std::size_t i = 0; i < kHeadings.size(); ++i) {
    const std::string& from = kHeadings[i];
    const std::string& to = i + 1 < kHeadings.size() ? kHeadings[i + 1] : kHeadings[i - 1];
    cases.push_back({"hover_" + from + "_to_" + to,
                     ProgramKind::Probe,
                     {click(from, {menu_open(from)}), hover(to, {menu_open(to)})}});
  }
}

std::vector<WindowCase> window_cases() {
  std::vector<WindowCase> cases;
  add_heading_clicks(cases);
  add_hover_switches(cases);
  // Resting on the audio toggle shows the audio status card below it.
  cases.push_back(
      {"hover_audio_toggle_shows_the_audio_status",
       ProgramKind::Probe,
       {rest({varied("audio-toggle")}),
        hover("audio-toggle", {listed("audio-status-details"), varied("audio-status-details")})}});
  cases.push_back({"escape_then_click_another_heading",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    click("menu-perform", {menu_open("menu-perform")})}});
  cases.push_back({"escape_then_click_the_heading_again",
                   ProgramKind::Probe,
                   {click("menu-view", {menu_open("menu-view")}), press("Escape", {menus_closed()}),
                    click("menu-view", {menu_open("menu-view")})}});
  // The bar by keyboard: Escape leaves the focus on the heading, Right moves
  // it along the bar, Down opens the menu with its first enabled row
  // focused (Settings in the Edit menu), Enter activates that row.
  cases.push_back({"keyboard_heading_to_settings",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    press("Right", {focus_moved("menu-file", "menu-edit"), menus_closed()}),
                    press("Down", {menu_open("menu-edit"), focused("settings-open")}),
                    press("Return", {shown("settings-dialog")}),
                    press("Escape", {closed("settings-dialog")})}});
  // Inside an open menu: Down and Up move between rows, Right and Left step
  // to the neighbouring menus of the bar, Escape closes.
  cases.push_back({"keyboard_rows_and_bar_steps",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    press("Down", {menu_open("menu-file"), focused("open")}),
                    press("Down", {focus_moved("open", "save"), menu_open("menu-file")}),
                    press("Up", {focus_moved("save", "open"), menu_open("menu-file")}),
                    press("Right", {menu_open("menu-edit"), focused("settings-open")}),
                    press("Left", {menu_open("menu-file"), focused("open")}),
                    press("Escape", {menus_closed()})}});
  // Enter on a focused heading opens its menu; Right on the last heading
  // wraps to the first; Up opens a menu with its last enabled row focused,
  // and Down from there wraps to the first row.
  cases.push_back(
      {"keyboard_enter_up_and_wrap",
       ProgramKind::Probe,
       {click("menu-help", {menu_open("menu-help")}), press("Escape", {menus_closed()}),
        press("Return", {menu_open("menu-help")}), press("Escape", {menus_closed()}),
        press("Right", {focus_moved("menu-help", "menu-file"), menus_closed()}),
        press("Up", {menu_open("menu-file"), focused("export-plugin-bundle")}),
        press("Down", {focus_moved("export-plugin-bundle", "open"), menu_open("menu-file")})}});
  // With nothing moving and nothing asking the window sleeps: after a menu
  // opened and closed, a second passes without a frame.
  cases.push_back({"idle_window_draws_no_frames",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    rest({draws_nothing_for(std::chrono::seconds(1))})}});
  cases.push_back({"settings_light_appearance",
                   ProgramKind::Probe,
                   {click("menu-edit", {menu_open("menu-edit")}),
                    click("settings-open", {shown("settings-dialog")}),
                    click("preferences-theme:light", {brighter(40.0)}),
                    click("preferences-close", {closed("settings-dialog")})}});
  cases.push_back({"help_about_opens_and_closes",
                   ProgramKind::Probe,
                   {click("menu-help", {menu_open("menu-help")}),
                    click("about-open", {about_shown()}), press("Escape", {about_gone()})}});
  // Saving a sound that has no file asks where; cancelling leaves the
  // window as it was, and it still answers.
  {
    Step save = press("s", {save_dialog_shown()}, KeyModifiers{true, false, false});
    // zenity itself may take long to start on a loaded machine, and its
    // start is no answer of the window's.
    save.bound = std::chrono::seconds(30);
    save.prompt.reset();
    cases.push_back({"ctrl_s_save_dialog_cancelled",
                     ProgramKind::Probe,
                     {save, cancel_save_dialog({save_dialog_gone(), unchanged_since_start()}),
                      click("menu-file", {menu_open("menu-file")})},
                     true});
  }
  cases.push_back(
      {"computer_keyboard_plays_a_note", ProgramKind::Probe, {hold("z", {note_sounding()})}});
  // A held note animates the output monitor and the cables; the window
  // draws no faster than the display shows (60 Hz: Xvfb gives no rate and
  // its swap does not wait), while the note sounds and after it died away.
  cases.push_back(
      {"held_note_frames_keep_to_the_display_rate",
       ProgramKind::Probe,
       {hold("z", {note_sounding(), keeps_to_frame_rate(60.0, std::chrono::seconds(2))}),
        release("z", {}), rest({keeps_to_frame_rate(60.0, std::chrono::seconds(2))})}});
  // A held note animates the output monitor, the output meter and the
  // cables; once it is released and its tail has died away, with the device
  // still playing silence, nothing moves and the window draws nothing.
  {
    Step after = rest({rests_after_the_tail(std::chrono::seconds(2))});
    // The tail, the frames that show its end and the watch, beside the time
    // the program waited for a CPU.
    after.bound = std::chrono::seconds(30);
    after.prompt.reset();
    cases.push_back({"window_rests_after_a_note_died_away",
                     ProgramKind::Probe,
                     {hold("z", {note_sounding(), sounding_and_changed("output-oscilloscope")}),
                      release("z", {}), after}});
  }
  cases.push_back({"sigterm_saves_the_chosen_appearance",
                   ProgramKind::Probe,
                   {click("menu-edit", {menu_open("menu-edit")}),
                    click("settings-open", {shown("settings-dialog")}),
                    click("preferences-theme:light", {brighter(40.0)}),
                    terminate({exited_with(0), preferences_saved("light")})}});
  cases.push_back({"sigterm_ends_the_program",
                   ProgramKind::Product,
                   {terminate({exited_with(0), preferences_saved("dark")})}});
  // SIGTERM while the sound has unsaved changes ends the program within its
  // 2 s, no prompt left waiting for a click: the opened sound is saved into
  // its file, and a sound without a file becomes a new sound of the library.
  {
    const auto unsaved_edit = [] {
      return std::vector<Step>{
          click("graph-node:1", {varied("module-parameters-viewport")}),
          click("parameter-filter-toggle", {listed("parameter-filter")}),
          type_into("parameter-filter", "fine", {closed("parameter:1:coarse")}),
          click("parameter:1:fine", {editing("parameter:1:fine")}),
          type_text("-321.5\n", {listed("sound-unsaved")})};
    };
    const std::filesystem::path output(VT_REAL_WINDOW_OUTPUT);
    const std::string opened_case = "sigterm_with_unsaved_changes_saves_the_opened_sound";
    const std::filesystem::path opened_beside = output / (opened_case + "-files");
    std::vector<Step> opened = unsaved_edit();
    opened.push_back(
        terminate({exited_with(0), file_contains(opened_beside / "opened.kzpreset", "-321.5"),
                   library_holds(opened_beside / "library", 1)}));
    WindowCase saved{opened_case, ProgramKind::Probe, std::move(opened)};
    saved.arguments = library_arguments({});
    cases.push_back(std::move(saved));

    const std::string new_case = "sigterm_with_an_unsaved_new_sound_keeps_it_in_the_library";
    const std::filesystem::path new_beside = output / (new_case + "-files");
    std::vector<Step> created{click("menu-sound", {menu_open("menu-sound")}),
                              click("new-sound", {status_is("New sound created")})};
    for (Step& step : unsaved_edit()) created.push_back(std::move(step));
    created.push_back(terminate({exited_with(0), library_holds(new_beside / "library", 2)}));
    WindowCase kept{new_case, ProgramKind::Probe, std::move(created)};
    kept.arguments = library_arguments({});
    cases.push_back(std::move(kept));
  }
  // Sound › Create sound while audio runs keeps it running, as loading a
  // factory sound does.
  {
    Step started = click("audio-toggle", {audio_is(true)});
    started.prompt.reset();
    Step created = click("new-sound", {status_is("New sound created"),
                                       audio_keeps_running(std::chrono::seconds(1))});
    created.prompt.reset();
    cases.push_back(
        {"create_sound_keeps_audio_running",
         ProgramKind::Probe,
         {std::move(started), click("menu-sound", {menu_open("menu-sound")}), std::move(created),
          press_pointer("piano-keyboard", 0.5f, 0.9f, {note_sounding()})}});
  }
  // The program opens on the first sound's workspace, dark and then light:
  // the toolbar, the name field, the sound header, the graph's modules, the
  // output monitor and both handles are drawn, none in a single colour.
  {
    const std::vector<std::string> workspace{"transport-toolbar",
                                             "patch-name",
                                             "sound-header",
                                             "graph-node:1",
                                             "output-oscilloscope",
                                             "workspace-sidebar-resize",
                                             "workspace-monitor-resize"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light{brighter(20.0)};
    for (const std::string& widget : workspace) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back({"sound_workspace_dark_then_light",
                     ProgramKind::Probe,
                     {rest(std::move(dark)), click("menu-edit", {menu_open("menu-edit")}),
                      click("settings-open", {shown("settings-dialog")}),
                      click("preferences-theme:light", std::move(light)),
                      click("preferences-close", {closed("settings-dialog")})}});
  }
  // Playing the sound: the docked piano, the octave control and the audio
  // toggle on the workspace, the MIDI and Voice & performance windows opened
  // from the Perform menu, in dark and then light; a press on a piano key
  // starts audio and lights the key.
  {
    const std::vector<std::string> playing{"piano-keyboard", "piano-octave-up", "audio-toggle",
                                           "midi-apply", "performance-mono"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light{closed("settings-dialog")};
    for (const std::string& widget : playing) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back(
        {"playing_the_sound_dark_then_light",
         ProgramKind::Probe,
         {rest({varied("piano-keyboard"), varied("piano-octave-up"), varied("audio-toggle")}),
          click("menu-perform", {menu_open("menu-perform")}),
          click("midi-open", {shown("midi-input-window"), varied("midi-apply")}),
          // The MIDI window beside the menu may change as the menu opens.
          click("menu-perform", {varied("voice-performance-open")}),
          click("voice-performance-open", std::move(dark)),
          click("menu-edit", {varied("settings-open")}),
          click("settings-open", {varied("settings-dialog")}),
          click("preferences-theme:light", {brighter(10.0)}),
          click("preferences-close", std::move(light)),
          press_pointer("piano-keyboard", 0.02f, 0.9f, {sounding_and_changed("piano-keyboard")})}});
  }
  // A dragged column handle keeps its place when the program starts again.
  cases.push_back({"sound_workspace_column_survives_a_restart",
                   ProgramKind::Probe,
                   {drag("workspace-sidebar-resize", -100.0f, 0.0f,
                         {moved_by("workspace-sidebar-resize", -100.0f)}),
                    restart({kept_place("workspace-sidebar-resize"),
                             kept_place("workspace-monitor-resize")})}});
  // The header's "Choose sound" menu shows the factory list, which closes
  // with a choice.
  cases.push_back(
      {"sound_choose_menu_lists_the_factory_sounds",
       ProgramKind::Probe,
       {click("sound-choose", {shown("sound-factory-list"), varied("sound-factory-list")}),
        click("sound-factory:init", {closed("sound-factory-list")})}});
  // View › Patch JSON opens the window with the sound's text.
  cases.push_back(
      {"view_patch_json",
       ProgramKind::Probe,
       {click("menu-view", {menu_open("menu-view")}),
        click("document-open", {shown("patch-json-inspector"), varied("patch-json-text")})}});
  // A click on a graph port leaves the computer keyboard playing.
  cases.push_back({"computer_keyboard_plays_after_a_port_click",
                   ProgramKind::Probe,
                   {click("graph-out:1:0", {}), hold("z", {note_sounding()})}});
  // The library: a sound saved through the header's Save into the folder
  // named on the command line appears in the rail, and a click on it loads
  // it again.
  {
    std::vector<Expectation> rail{varied("vt-browser-sounds-list"),
                                  varied(std::string("browser-user:") + kFirstPreset),
                                  status_is("Library refreshed")};
    WindowCase save_and_load{
        "library_save_then_load_from_the_rail",
        ProgramKind::Probe,
        {rest(std::move(rail)),
         click("sound-saved", {shown("save-sound-confirm"), varied("save-sound-name")}),
         click("save-sound-confirm",
               {closed("save-sound-confirm"), status_is("Captured sound saved in the library")}),
         click_new("browser-user:", {std::string("browser-user:") + kFirstPreset},
                   {status_is("Library sound applied; Undo restores the previous design")})}};
    save_and_load.arguments = library_arguments({});
    cases.push_back(std::move(save_and_load));
  }
  // "My Sounds" over the rail, dark and then light: the window, its rows and
  // the rail are drawn, none in a single colour.
  {
    const std::vector<std::string> widgets{"vt-browser-sounds-list", "user-sound-library-window",
                                           std::string("library-entry:false:") + kFirstPreset,
                                           "library-title", "library-save-current"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light{closed("settings-dialog")};
    for (const std::string& widget : widgets) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    WindowCase my_sounds{"library_my_sounds_dark_then_light",
                         ProgramKind::Probe,
                         // The settings sheet covers the window: less of the
                         // picture changes than over the bare workspace.
                         {rest(std::move(dark)), click("menu-edit", {menu_open("menu-edit")}),
                          click("settings-open", {varied("settings-dialog")}),
                          click("preferences-theme:light", {brighter(20.0)}),
                          click("preferences-close", std::move(light))}};
    my_sounds.arguments = library_arguments({"--open-my-sounds"});
    cases.push_back(std::move(my_sounds));
  }
  // With another process holding the library's lock, saving from "My
  // Sounds" writes nothing and the status says why; once it ends, Refresh
  // lists the folder again.
  {
    auto holder = std::make_shared<LockHolder>();
    const auto arguments = library_arguments({"--open-my-sounds"});
    // The case's folder is only known when it runs: the expectations look
    // beside the folder the output lands in.
    const std::filesystem::path library = std::filesystem::path(VT_REAL_WINDOW_OUTPUT) /
                                          "library_save_while_the_lock_is_held-files" / "library";
    WindowCase locked{
        "library_save_while_the_lock_is_held",
        ProgramKind::Probe,
        {rest({varied("library-save-current")}), hold_library_lock(holder, library, {}),
         click("library-save-current", {status_is(kBusyText), library_holds(library, 1)}),
         release_library_lock(holder),
         click("library-refresh", {status_is("Library refreshed"), library_holds(library, 1)})}};
    locked.arguments = arguments;
    cases.push_back(std::move(locked));
  }
  // A module clicked in the graph shows its rows in the inspector, in
  // both appearances; a filtered row takes a typed value at Enter, and the
  // sound is then unsaved.
  {
    const std::vector<std::string> rows{"module-parameters-viewport", "parameter-filter-toggle",
                                        "parameter:1:fine", "slider:1:fine"};
    // The filtered list is drawn (the transpose row gone)
    // before the field is looked for.
    std::vector<Expectation> dark{closed("parameter:1:coarse")};
    std::vector<Expectation> light;
    for (const std::string& widget : rows) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back(
        {"module_inspector_rows_and_a_typed_value",
         ProgramKind::Probe,
         {click("graph-node:1", {varied("module-parameters-viewport")}),
          click("parameter-filter-toggle",
                {listed("parameter-filter"), varied("parameter-filter")}),
          type_into("parameter-filter", "fine", std::move(dark)),
          click("parameter:1:fine", {editing("parameter:1:fine")}),
          type_text("-321.5\n", {listed("sound-unsaved")}),
          click("menu-edit", {menu_open("menu-edit")}),
          click("settings-open", {shown("settings-dialog")}),
          click("preferences-theme:light", {brighter(20.0)}),
          click("preferences-close", {closed("settings-dialog")}), rest(std::move(light))}});
  }
  // View › Live signals follows the module clicked in the graph; while Z
  // is held its outputs are plotted, and the plot moves on between two
  // captures.
  {
    const std::vector<std::string> panel{"signals-panel", "signals-freeze", "signals-outputs",
                                         "signals-port:0"};
    std::vector<Expectation> opened;
    for (const std::string& widget : panel) opened.push_back(listed(widget));
    opened.push_back(varied("signals-panel"));
    std::vector<Expectation> light = opened;
    cases.push_back(
        {"live_signals_follow_a_playing_module",
         ProgramKind::Probe,
         {click("graph-node:1", {varied("module-parameters-viewport")}), rest({}),
          click("graph-node:1", {varied("module-parameters-viewport")}),
          click("menu-view", {menu_open("menu-view")}), click("signals-open", std::move(opened)),
          // A press on the panel's plain ground takes the keyboard focus
          // from the module.
          click("signals-panel", {}), hold("z", {note_sounding(), varied("signals-panel")}),
          rest({repainted("signals-panel")}),
          // The same in light: the key let go, the appearance switched from
          // the Edit menu, whose rows open over the panel and take the
          // click there; the panel closed and opened again lists its rows
          // and moves again while Z is held.
          // (The plot beside the menu moves on, so the menu is judged by
          // its row.)
          release("z", {}), click("menu-edit", {varied("settings-open")}),
          click("settings-open", {shown("settings-dialog")}),
          click("preferences-theme:light", {brighter(20.0)}),
          click("preferences-close", {closed("settings-dialog")}),
          click("signals-close", {closed("signals-panel")}),
          click("menu-view", {varied("signals-open")}), click("signals-open", std::move(light)),
          click("signals-panel", {}), hold("z", {note_sounding(), varied("signals-panel")}),
          rest({repainted("signals-panel")})}});
  }
  // A module clicked in the graph shows its heading, its saved choices and
  // its topology above the rows, in both appearances; Design › Signal path
  // then opens with its rows.
  {
    const std::vector<std::string> choices{"module-numerics", "topology-oscillator-timing:1",
                                           "topology-oscillator-pitch:1",
                                           "topology:1:choice:Waveform"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light;
    for (const std::string& widget : choices) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    // The oscillator, then a comb; in light the comb, then the oscillator.
    const std::vector<std::string> comb{"module-numerics", "topology-comb-mode:2",
                                        "topology-comb-minimum"};
    std::vector<Expectation> comb_dark;
    std::vector<Expectation> comb_light;
    for (const std::string& widget : comb) {
      comb_dark.push_back(varied(widget));
      comb_light.push_back(varied(widget));
    }
    WindowCase inspector{
        "module_inspector_choices_and_signal_path",
        ProgramKind::Probe,
        {click("graph-node:1", std::move(dark)),
         // The first input refits the graph to the window: Fit again, so
         // the next click finds the comb where it is drawn.
         click("graph-fit", {varied("graph-node:2")}), click("graph-node:2", std::move(comb_dark)),
         click("menu-design", {menu_open("menu-design")}),
         click("signal-path", {varied("signal-path:precise"), varied("mapping-path:original")}),
         press("Escape", {closed("signal-path:precise")}),
         press("Escape", {closed("connections-open")}),
         click("menu-edit", {menu_open("menu-edit")}),
         click("settings-open", {shown("settings-dialog")}),
         click("preferences-theme:light", {brighter(20.0)}),
         click("preferences-close", {closed("settings-dialog")}), rest(std::move(comb_light)),
         click("graph-fit", {varied("graph-node:1")}), click("graph-node:1", std::move(light))}};
    inspector.arguments = comb_sound_arguments;
    cases.push_back(std::move(inspector));
  }
  // Help › Software Update: the first frame's automatic check finds 0.2.0
  // on the loopback server and opens the dialog by itself; the download and
  // the install are real clicks; in light the menu entry opens it again on
  // the finished hand-off; after SIGTERM the launcher runs the installer.
  {
    const std::vector<std::string> offered{"update-download", "update-automatic", "update-close"};
    std::vector<Expectation> found;
    for (const std::string& widget : offered) found.push_back(varied(widget));
    Step opened = rest(std::move(found));
    opened.bound = std::chrono::seconds(60);
    opened.prompt.reset();
    Step downloaded =
        click("update-download", {varied("update-install"), varied("update-show-installer")});
    downloaded.bound = std::chrono::seconds(60);
    downloaded.prompt.reset();
    // The dialog takes its new size a frame after the download's rows
    // appear, which moves its buttons: the click waits for the window to
    // settle before it aims.
    Step settled = rest({varied("update-install")});
    settled.prompt.reset();
    Step installed = click("update-install", {varied("uk-done-callout")});
    installed.bound = std::chrono::seconds(60);
    installed.prompt.reset();
    Step ended = terminate({exited_with(0), file_holds(update_marker(), "ran\n"),
                            file_ends_with(update_settings(), ",\"pending\":\"0.2.0\"}")});
    // The program ends within its 2 s, and the launcher runs the installer
    // within 5 s of that: promised, so a loaded machine's wait for a CPU
    // explains a later end; the bound only stops a case that never ends.
    ended.promise = std::chrono::seconds(2) + std::chrono::seconds(5);
    ended.bound = std::chrono::seconds(60);
    WindowCase update{
        kUpdateCase,
        ProgramKind::Probe,
        {opened, downloaded, settled, installed, press("Escape", {closed("uk-done-callout")}),
         // The first picture held the dialog, so what follows is
         // judged by the frame's widgets rather than against it.
         click("menu-edit", {varied("settings-open")}),
         click("settings-open", {varied("settings-dialog")}),
         click("preferences-theme:light", {brighter(40.0)}),
         click("preferences-close", {closed("settings-dialog")}),
         click("menu-help", {varied("update-open"), varied("about-open")}),
         click("update-open", {varied("uk-done-callout"), varied("update-close")}), ended}};
    update.update_server = true;
    cases.push_back(std::move(update));
  }
  // The output-effects strip under the graph, dark and then light: a click
  // on the input's slot turns the inspector to its page.
  {
    const std::vector<std::string> effects{"effect-chain", "effect-preview-node:0",
                                           "effect-details-panel"};
    std::vector<Expectation> opened;
    std::vector<Expectation> light{brighter(20.0)};
    for (const std::string& widget : effects) {
      opened.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back({"output_effects_slot_opens_its_page_dark_then_light",
                     ProgramKind::Probe,
                     {rest({varied("effect-chain"), varied("effect-preview-node:0")}),
                      click("effect-preview-node:0", std::move(opened)),
                      click("menu-edit", {menu_open("menu-edit")}),
                      click("settings-open", {shown("settings-dialog")}),
                      click("preferences-theme:light", std::move(light)),
                      click("preferences-close", {closed("settings-dialog")})}});
  }
  // A sound opened from the command line with four effects: the strip
  // shows each, and a click on the echo's slot opens its page, in both
  // appearances.
  {
    std::vector<std::string> strip{"effect-chain"};
    for (std::size_t i = 0; i <= kFixtureEffects.size(); ++i) {
      strip.push_back("effect-preview-node:" + std::to_string(i));
    }
    const std::vector<std::string> page{"effect-details-panel", "effect-param:2:DelayMs",
                                        "effect-param:2:Feedback"};
    std::vector<Expectation> shown_strip;
    std::vector<Expectation> opened{effects_hold("{\"echo\":")};
    std::vector<Expectation> light{brighter(20.0)};
    for (const std::string& widget : strip) {
      shown_strip.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    for (const std::string& widget : page) {
      opened.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    opened.push_back(listed("effect-param:2:PingPong"));
    WindowCase four{
        "output_effects_four_effect_sound_opens_a_page_dark_then_light",
        ProgramKind::Probe,
        {rest(std::move(shown_strip)), click("effect-preview-node:2", std::move(opened)),
         click("menu-edit", {menu_open("menu-edit")}),
         click("settings-open", {shown("settings-dialog")}),
         click("preferences-theme:light", std::move(light)),
         click("preferences-close", {closed("settings-dialog")})}};
    four.arguments = four_effect_arguments;
    cases.push_back(std::move(four));
  }
  // "Add effect" opens the palette with the keyboard in its search field,
  // which takes a click and a query; a row adds its effect and opens its
  // page, whose field then takes a typed value.
  cases.push_back(
      {"output_effects_palette_adds_an_effect_that_takes_a_typed_value",
       ProgramKind::Probe,
       {click("effect-add", {varied("effect-add-search"), varied("effect-context-add:equalizer"),
                             focused("effect-add-search")}),
        // A click into the field that already has the keyboard keeps it.
        click("effect-add-search", {listed("effect-context-add:reverb")}),
        type_text("equ", {closed("effect-context-add:reverb"), listed("effect-add-search")}),
        click("effect-context-add:equalizer",
              {closed("effect-add-search"), effects_hold("{\"equalizer\":"),
               varied("effect-preview-node:1"), varied("effect-details-panel"),
               varied("effect-param:1:Frequency")}),
        click("effect-param:1:Frequency", {editing("effect-param:1:Frequency")}),
        type_text("997.5\n", {effects_hold("997.5")})}});
  // Help › About › Website where no browser is installed (the test's
  // desktop has none): the status line says the page could not be opened.
  cases.push_back(
      {"about_website_without_a_browser_says_so",
       ProgramKind::Probe,
       {click("menu-help", {varied("about-open")}),
        click("about-open", {about_shown(), listed("about-website")}),
        click("about-website", {status_starts_with("No web browser could open https://")})}});
  // Opened, the palette's search field has the keyboard: typing at once
  // narrows the list.
  cases.push_back(
      {"output_effects_palette_search_takes_the_keyboard_when_it_opens",
       ProgramKind::Probe,
       {click("effect-add", {varied("effect-add-search"), focused("effect-add-search")}),
        type_text("equ",
                  {closed("effect-context-add:reverb"), listed("effect-context-add:equalizer")})}});
  // Perform › Performances: a recording started and finished in the
  // window; recording again over the unsaved one asks to keep it. Dark, then
  // light from the start: the buttons and the confirmation are drawn, none
  // in a single colour.
  for (const bool light : {false, true}) {
    std::vector<Step> steps;
    if (light) {
      steps = {click("menu-edit", {menu_open("menu-edit")}),
               click("settings-open", {shown("settings-dialog")}),
               click("preferences-theme:light", {brighter(20.0)}),
               click("preferences-close", {closed("settings-dialog")})};
    }
    // The menu is checked by its rows: the light case's picture changed
    // everywhere since the start.
    const std::vector<Step> performance{
        click("menu-perform", {listed("performances-open")}),
        click("performances-open", {shown("performances-window"), varied("performance-record")}),
        click("performance-record", {status_is("Recording starts with a new audio session"),
                                     shown("performance-finish")}),
        // A recording the loaded machine could not keep whole (a gap in
        // its audio) leaves nothing to ask about.
        click("performance-finish",
              {status_is_unless("Recording finished; save the performance to keep it",
                                "Recording could not be saved: take contains an explicit "
                                "recording gap"),
               varied("performance-save")}),
        click("performance-record", {shown("keep-performance"), varied("keep-performance"),
                                     varied("performance-record"), varied("performance-save")})};
    steps.insert(steps.end(), performance.begin(), performance.end());
    cases.push_back(
        {light ? "performances_record_again_asks_light" : "performances_record_again_asks_dark",
         ProgramKind::Probe, std::move(steps)});
  }
  // File › "Export plug-in bundle…" with HOME a folder of the case's own and
  // a zenity that answers "$HOME/.vst3": the bundle is written there and
  // Ardour's scanner finds the instrument in it; while another process
  // holds the bundle's lock the export says so at once and the window keeps
  // drawing; once it ends the export goes through again.
  {
    const std::filesystem::path home = std::filesystem::path(VT_REAL_WINDOW_OUTPUT) /
                                       (std::string(kBundleCase) + "-files") / "home";
    const std::filesystem::path bundle = home / ".vst3" / "Veltrane.vst3";
    const std::string exported = "Exported " + bundle.string() +
                                 " — add its parent folder in your DAW's VST3 scan paths and "
                                 "rescan";
    auto holder = std::make_shared<LockHolder>();
    WindowCase exports{
        kBundleCase,
        ProgramKind::Probe,
        {click("menu-file", {listed("export-plugin-bundle")}),
         click("export-plugin-bundle", {status_is(exported)}), ardour_finds_the_bundle(bundle),
         hold_lock(holder, bundle / ".install.lock", "another process takes the bundle's lock"),
         click("menu-file", {listed("export-plugin-bundle")}),
         click("export-plugin-bundle", {status_is(kBundleBusyText)}), release_library_lock(holder),
         click("menu-file", {listed("export-plugin-bundle")}),
         click("export-plugin-bundle", {status_is(exported)})}};
    // A placeholder argument list makes the test create the folder beside.
    exports.arguments = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    exports.environment = bundle_environment;
    cases.push_back(std::move(exports));
  }
  // The macros' performance bar above the graph and the Macros window from
  // its launcher; Design › Modulations opens "Parameter modulation"; a cable
  // clicked in the graph shows its inspector below the canvas; then all of
  // it again in light, and the Connections window's cable list.
  {
    const auto macros_window = [] {
      return std::vector<Step>{
          click("macro-editor-open", {varied("macro-editor-window"), varied("macro-add")}),
          click("macro-editor-close", {closed("macro-editor-window")})};
    };
    // In light the start's dark picture is no reference for the menu.
    const auto modulation_window = [](bool light) {
      return std::vector<Step>{
          click("menu-design", {light ? varied("modulation-open") : menu_open("menu-design")}),
          click("modulation-open",
                {varied("parameter-modulation-window"), varied("modulation-close")}),
          click("modulation-close", {closed("parameter-modulation-window")})};
    };
    std::vector<Step> steps{rest({varied("sound-performance-header"), varied("macro-editor-open"),
                                  varied("sound-macro:0")})};
    for (Step& step : macros_window()) steps.push_back(std::move(step));
    for (Step& step : modulation_window(false)) steps.push_back(std::move(step));
    steps.push_back(click("graph-cable:0", {varied("graph-footer"), varied("graph-disconnect")}));
    // The selected cable's inspector below the canvas stays: judged by the
    // frame's widgets rather than by how much of the picture changed.
    steps.push_back(click("menu-edit", {varied("settings-open")}));
    steps.push_back(click("settings-open", {varied("settings-dialog")}));
    steps.push_back(
        click("preferences-theme:light", {brighter(20.0), varied("sound-performance-header"),
                                          varied("graph-footer"), varied("graph-disconnect")}));
    steps.push_back(click("preferences-close", {closed("settings-dialog")}));
    for (Step& step : macros_window()) steps.push_back(std::move(step));
    for (Step& step : modulation_window(true)) steps.push_back(std::move(step));
    // The Connections window lists the cables below its graph.
    steps.push_back(click("menu-design", {varied("connections-open")}));
    steps.push_back(
        click("connections-open", {varied("connection-list"), varied("connection-scale:0")}));
    cases.push_back(
        {"macros_modulation_and_a_cable_dark_then_light", ProgramKind::Probe, std::move(steps)});
  }
  // A sound opened from the command line with the nine effects that have
  // pages of their own: a click on each slot opens its page with its tab
  // control and its plot, dark, then light. The room's decay plot and the
  // rotary speaker's microphones have tabs of their own, clicked once: a
  // page keeps its tab.
  {
    struct Page {
      fx::EffectKindId kind;
      std::string tabs;
      std::string plot;
      // Where across the tab control the plot's tab lies, if not the first.
      std::optional<float> plot_tab;
    };
    const std::vector<Page> pages{
        {fx::EffectKindId::AcousticRoom, "effect-room-pages", "effect-room-decay", 5.0f / 8.0f},
        {fx::EffectKindId::HarmonicDrive, "effect-drive-pages", "effect-drive-response", {}},
        {fx::EffectKindId::StereoPhaser, "effect-phaser-pages", "effect-phaser-range", {}},
        {fx::EffectKindId::RotarySpeaker, "effect-rotary-pages", "effect-rotary-mics", 3.0f / 8.0f},
        {fx::EffectKindId::PatternDelay, "effect-pattern-pages", "effect-pattern-plot", {}},
        {fx::EffectKindId::Expander, "effect-expander-pages", "effect-expander-curve", {}},
        {fx::EffectKindId::DynamicEqualizer, "effect-eq-pages", "effect-eq-response", {}},
        {fx::EffectKindId::MultibandCompressor,
         "effect-multiband-pages",
         "effect-multiband-response",
         {}},
        {fx::EffectKindId::ResonanceSuppressor,
         "effect-resonance-pages",
         "effect-resonance-range",
         {}},
    };
    // The strip shows the first five slots; the wheel over it brings in
    // the last four.
    constexpr std::size_t kShownFirst = 5;
    const auto slot = [](std::size_t i) { return "effect-preview-node:" + std::to_string(i + 1); };
    const auto turn_strip = [&](int notches, std::size_t to) {
      // Forward from the synth input's slot; back from the gap after the
      // sixth, shown at either end.
      return wheel_at(notches > 0 ? "effect-preview-node:0" : slot(kShownFirst), 1.05f, 0.5f,
                      notches, {varied(slot(to))});
    };
    std::vector<Step> steps{rest({varied("effect-chain"), varied(slot(0))})};
    const auto open_page = [&](std::size_t i, bool light) {
      const Page& page = pages[i];
      if (page.plot_tab && !light) {
        steps.push_back(click(slot(i), {varied("effect-details-panel"), varied(page.tabs)}));
        steps.push_back(click_at(page.tabs, *page.plot_tab, 0.5f, {varied(page.plot)}));
      } else {
        steps.push_back(
            click(slot(i), {varied("effect-details-panel"), varied(page.tabs), varied(page.plot)}));
      }
    };
    for (std::size_t i = 0; i < kShownFirst; ++i) open_page(i, false);
    steps.push_back(turn_strip(20, pages.size() - 1));
    for (std::size_t i = kShownFirst; i < pages.size(); ++i) open_page(i, false);
    for (Step& step : std::vector<Step>{click("menu-edit", {menu_open("menu-edit")}),
                                        click("settings-open", {shown("settings-dialog")}),
                                        click("preferences-theme:light", {brighter(20.0)}),
                                        click("preferences-close", {closed("settings-dialog")})}) {
      steps.push_back(std::move(step));
    }
    // In light from the last slot back, the strip turned back between.
    for (std::size_t i = pages.size(); i-- > kShownFirst;) open_page(i, true);
    steps.push_back(turn_strip(-20, 0));
    for (std::size_t i = kShownFirst; i-- > 0;) open_page(i, true);
    WindowCase nine{"output_effects_nine_pages_show_their_plots_dark_then_light",
                    ProgramKind::Probe, std::move(steps)};
    std::vector<fx::EffectKind> kinds;
    for (const Page& page : pages) kinds.push_back(fx::effect_kind(page.kind));
    nine.arguments = [kinds](const std::filesystem::path& beside) {
      return effect_chain_arguments(beside, kinds, "Nine effect pages", "nine-effects.kzpreset");
    };
    cases.push_back(std::move(nine));
  }
  // The step-sequencer editor of factory sound 20's control sequencer in
  // the inspector, then Perform › Tempo & clock beside it, in dark and then
  // light.
  {
    const std::vector<std::string> shown_widgets{"sequencer:bar:7:0:0", "sequencer:page:7:0",
                                                 "tempo-clock-window"};
    std::vector<Expectation> dark{shown("tempo-clock-window")};
    std::vector<Expectation> light{closed("settings-dialog")};
    for (const std::string& widget : shown_widgets) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back(
        {"sequencer_editor_and_tempo_clock_dark_then_light",
         ProgramKind::Probe,
         // The header's list shows only its first rows; the rail's search
         // brings the sound into view.
         {type_into("vt-browser-search", "control", {varied("browser-factory:control-sequence")}),
          rest({draws_nothing_for(std::chrono::milliseconds(500))}),
          // The first sound has no module 7.
          click("browser-factory:control-sequence", {varied("graph-node:7")}),
          // The first inputs refit the graph to the window: Fit twice, so
          // the next click finds the module where it is drawn.
          click("graph-fit", {varied("graph-node:7")}),
          click("graph-fit", {varied("graph-node:7")}),
          click_at("graph-node:7", 0.5f, 0.04f,
                   {varied("sequencer:bar:7:0:0"), varied("sequencer:page:7:0")}),
          // The graph beside the menu may refit as the menu opens.
          click("menu-perform", {varied("musical-open")}), click("musical-open", std::move(dark)),
          click("menu-edit", {varied("settings-open")}),
          click("settings-open", {varied("settings-dialog")}),
          click("preferences-theme:light", {brighter(10.0)}),
          click("preferences-close", std::move(light))}});
  }
  // The gated multi-segment motion sound: its function generator (module 5)
  // clicked in the graph shows the segment editor in the inspector and a
  // preview of its curve on its card, in dark and in light; a real drag of
  // the editor's point edits the sound, so the overview draws the new curve,
  // and so does a drag that a held-up program reads all at once.
  {
    const std::vector<std::string> editor{"mseg:5:plot", "mseg:5:point", "graph-node:5"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light;
    for (const std::string& widget : editor) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    WindowCase segments{
        "function_segment_editor_dark_then_light",
        ProgramKind::Probe,
        {click("graph-fit", {varied("graph-node:5")}), click("graph-node:5", std::move(dark)),
         // The segment editor is taller than the inspector's room: the wheel
         // over it scrolls it to its last row.
         wheel_at("mseg-editor-viewport", 0.5f, 0.9f, 12,
                  {lies_within("mseg:5:exact-curve", "mseg-editor-viewport"),
                   varied("mseg:5:exact-curve")}),
         wheel_at("mseg-editor-viewport", 0.5f, 0.5f, -12, {varied("mseg:5:point")}),
         drag("mseg:5:point", 30.0f, 12.0f,
              {repainted("mseg:5:overview"), listed("sound-unsaved")}),
         drag_while_stopped("mseg:5:point", -20.0f, 8.0f, {repainted("mseg:5:overview")}),
         click("menu-edit", {menu_open("menu-edit")}),
         click("settings-open", {shown("settings-dialog")}),
         click("preferences-theme:light", {brighter(20.0)}),
         click("preferences-close", {closed("settings-dialog")}), rest(std::move(light))}};
    segments.arguments = [](const std::filesystem::path& beside) {
      auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
      auto session = sound::admit_patch_as_sound_document(
          sound::build_factory_sound_document(14, std::nullopt), sound::kSessionHistoryEntries,
          sound::kSessionHistoryBytes, sound::default_reservations(), budget);
      if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
      auto preset =
          sound::new_sound_preset(sound::Metadata{"Motion", "", {}, false}, session->current);
      if (!preset) throw std::runtime_error(sound::fmt_sound_design_error(preset.error()));
      auto bytes = sound::encode_sound_preset(*preset, preset->sound);
      if (!bytes) throw std::runtime_error(sound::fmt_sound_design_error(bytes.error()));
      const std::filesystem::path sound = beside / "motion.kzpreset";
      std::ofstream(sound, std::ios::binary) << *bytes;
      return std::vector<std::string>{"--open", sound.string()};
    };
    cases.push_back(std::move(segments));
  }
  // Perform › Performances › "Automation" on a performance given by
  // --open-performance: a new lane on its saved sound, a point added and its
  // vertex dragged on the plot, the lane applied; the Tempo tab's map
  // ticked; both tabs again in light.
  {
    const auto both_tabs = [] {
      return std::vector<Step>{
          click("automation-tab-tempo", {varied("tempo-enabled")}),
          click("tempo-enabled", {varied("tempo-plot"), listed("tempo-point:0")}),
          click("automation-discard", {closed("tempo-plot")}),
          click("automation-tab-parameters",
                {varied("automation-lane:0"), varied("automation-plot")})};
    };
    std::vector<Step> steps{
        click("menu-perform", {listed("performances-open")}),
        click("performances-open",
              {shown("performances-window"), varied("performance-automation")}),
        click("performance-automation", {shown("automation-window"), varied("automation-new")}),
        click("automation-new", {varied("automation-plot"), listed("automation-point:0")}),
        click("automation-add-point", {listed("automation-point:1")}),
        drag("automation-point:1", 80.0f, -30.0f, {repainted("automation-plot")}),
        click("automation-apply",
              {status_is("Edit performance curves applied"), varied("automation-lane:0")}),
    };
    for (Step& step : both_tabs()) steps.push_back(std::move(step));
    const std::vector<Step> light{
        // Closed while the theme changes, as it lies beside the Edit menu.
        click("automation-close", {closed("automation-window")}),
        // The Performances window lies beside the menu: judged by its row.
        click("menu-edit", {varied("settings-open")}),
        click("settings-open", {shown("settings-dialog")}),
        click("preferences-theme:light", {brighter(20.0)}),
        click("preferences-close", {closed("settings-dialog")}),
        click("performance-automation", {varied("automation-window"), varied("automation-plot")})};
    steps.insert(steps.end(), light.begin(), light.end());
    for (Step& step : both_tabs()) steps.push_back(std::move(step));
    WindowCase automation{"automation_window_lane_and_tempo_dark_then_light", ProgramKind::Probe,
                          std::move(steps)};
    automation.arguments = automation_performance_arguments;
    cases.push_back(std::move(automation));
  }
  // Design › Source banks imports a WAV as a wavetable, Design › Tuning
  // imports a Scala scale with its keyboard mapping (two answers of the
  // stub zenity), Design › Variations generates and chooses a candidate;
  // then the three windows again in light.
  {
    const auto [vary, filter] = first_sound_variation_target();
    const std::string applied = "Design validated and applied; Undo restores the previous design";
    std::vector<Step> steps{
        rest({varied("menu-design")}), click("menu-design", {menu_open("menu-design")}),
        click("sources-open", {shown("source-window"), varied("source-tab:Wavetables")}),
        click("source-tab:Wavetables", {varied("wavetable-import")}),
        click("wavetable-import",
              {status_is(applied), listed("wavetable-remove"), varied("wavetable-frame")}),
        // The windows below change beside the menu: judged by its row.
        click("menu-design", {varied("tuning-open")}),
        click("tuning-open", {shown("tuning-window"), varied("tuning-scl-kbm-import")}),
        click("tuning-scl-kbm-import", {status_is(applied), listed("tuning-map-reference-hz"),
                                        listed("tuning-interval-index")}),
        click("menu-design", {varied("variations-open")}),
        click("variations-open",
              {shown("variations-window"), stands_at("variations-window", 48, 64),
               varied("variation-generate")}),
        type_into("variation-filter", filter, {varied(vary)}), click(vary, {repainted(vary)}),
        click("variation-generate",
              {status_is("4 candidates validated; choose a preview or apply one"),
               varied("variation-candidate:0"), varied("variation-apply")}),
        // The first is chosen at first: the second, then the first again,
        // each listing its own changes.
        click("variation-candidate:1", {repainted("variation-changes")}),
        click("variation-candidate:0", {repainted("variation-changes")}),
        click("menu-edit", {varied("settings-open")}),
        click("settings-open", {varied("settings-dialog")}),
        click("preferences-theme:light", {brighter(20.0)}),
        click("preferences-close",
              {closed("settings-dialog"), varied("source-window"), varied("tuning-window"),
               varied("variations-window"), varied("variation-candidate:0")})};
    WindowCase design{"design_sources_tuning_and_variations_dark_then_light", ProgramKind::Probe,
                      std::move(steps)};
    design.needs_zenity = true;
    // A placeholder argument list makes the test create the folder beside.
    design.arguments = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
    design.environment = design_windows_environment;
    cases.push_back(std::move(design));
  }
  // The same save with the program held up while the keys arrive: a late
  // frame reads Ctrl's press, the key and both releases at once, and still
  // asks where to save.
  {
    Step save = press_while_stopped("s", {save_dialog_shown()}, KeyModifiers{true, false, false});
    save.bound = std::chrono::seconds(30);
    save.prompt.reset();
    cases.push_back({"ctrl_s_while_stopped_save_dialog_cancelled",
                     ProgramKind::Probe,
                     {save, cancel_save_dialog({save_dialog_gone(), unchanged_since_start()}),
                      click("menu-file", {menu_open("menu-file")})},
                     true});
  }
  // The inspector shows what was chosen last: an effect slot, a module in
  // the graph, the slot again; a factory sound loaded over the effect page
  // starts on its modules, whose clicks it takes.
  {
    WindowCase inspector{
        "inspector_follows_the_last_choice_of_slot_or_module",
        ProgramKind::Probe,
        {rest({varied("effect-preview-node:2"), listed("module-parameters-viewport")}),
         // The first input refits the graph to the window: Fit again, so
         // the module clicks find the modules where they are drawn.
         click("graph-fit", {varied("graph-node:1")}), click("graph-fit", {varied("graph-node:1")}),
         click("effect-preview-node:2",
               {varied("effect-details-panel"), closed("module-parameters-viewport")}),
         click("graph-node:1",
               {varied("module-parameters-viewport"), closed("effect-details-panel")}),
         click("effect-preview-node:2",
               {varied("effect-details-panel"), closed("module-parameters-viewport")}),
         click("sound-choose", {shown("sound-factory-list")}),
         click("sound-factory:init",
               {sound_is("Classic subtractive"), varied("module-parameters-viewport"),
                closed("effect-details-panel")}),
         click("graph-fit", {varied("graph-node:2")}), click("graph-fit", {varied("graph-node:2")}),
         click("graph-node:2",
               {repainted("module-parameters-viewport"), listed("parameter:2:fine")})}};
    inspector.arguments = four_effect_arguments;
    cases.push_back(std::move(inspector));
  }
  // The computer keyboard plays with Live signals and Performances open and
  // a module (which holds the keyboard focus) clicked: Live signals plots
  // the playing voice without a click on the piano.
  {
    const Expectation silent{"no voice sounds", [](const Observation& seen) {
                               if (!seen.now_dump) return Verdict{false, "no frame dump"};
                               return Verdict{seen.now_dump->voices == 0,
                                              std::to_string(seen.now_dump->voices) + " voices"};
                             }};
    cases.push_back(
        {"computer_keyboard_plays_with_live_signals_and_performances_open",
         ProgramKind::Probe,
         {click("graph-node:1", {varied("module-parameters-viewport")}), rest({}),
          click("graph-node:1", {varied("module-parameters-viewport")}),
          click("menu-view", {menu_open("menu-view")}),
          click("signals-open",
                {listed("signals-panel"), varied("signals-panel"), listed("signals-port:0")}),
          hold("z", {note_sounding(), repainted("signals-panel")}),
          rest({repainted("signals-panel")}), release("z", {silent}),
          click("menu-perform", {varied("performances-open")}),
          click("performances-open", {shown("performances-window"), listed("signals-panel")}),
          hold("x", {note_sounding()}), release("x", {silent})}});
  }
  // The name shown and the rail's highlight follow the sound loaded: an
  // opened preset by its title, factory sounds by their rail titles (their
  // documents keep the built-in presets' names), a user sound saved from
  // the first sound by its own title, not "Filter bank"; dark, then light.
  {
    const std::string user = std::string("browser-user:") + kFirstPreset;
    WindowCase names{
        "names_follow_the_loaded_sound_dark_then_light",
        ProgramKind::Probe,
        {rest({sound_is("Opened"), varied("browser-factory:filter-bank"), varied(user)}),
         click("browser-factory:init",
               {sound_is("Classic subtractive"), repainted("browser-factory:init"),
                repainted("patch-name"),
                status_is("Classic subtractive · Undo returns to your previous design")}),
         click("browser-factory:filter-bank",
               {sound_is("Filter bank"), repainted("browser-factory:filter-bank"),
                repainted("browser-factory:init")}),
         click(user, {sound_is("Rail first"), repainted(user), repainted("patch-name"),
                      repainted("browser-factory:filter-bank")}),
         click("menu-edit", {varied("settings-open")}),
         click("settings-open", {varied("settings-dialog")}),
         click("preferences-theme:light", {brighter(20.0)}),
         click("preferences-close", {closed("settings-dialog")}),
         click("browser-factory:fm-bell",
               {sound_is("FM bell"), repainted("browser-factory:fm-bell"), repainted(user),
                repainted("patch-name")}),
         click(user,
               {sound_is("Rail first"), repainted(user), repainted("browser-factory:fm-bell")})}};
    names.arguments = library_arguments({});
    cases.push_back(std::move(names));
  }
  // Sound › "My Sounds…" opens the library window with its entries and
  // metadata fields, dark, then light.
  {
    const std::string entry = std::string("library-entry:false:") + kFirstPreset;
    WindowCase my_sounds{
        "my_sounds_opens_from_the_sound_menu_dark_then_light",
        ProgramKind::Probe,
        {click("menu-sound", {menu_open("menu-sound"), listed("my-sounds-open")}),
         click("my-sounds-open",
               {shown("user-sound-library-window"), varied(entry), varied("library-title")}),
         click("menu-edit", {varied("settings-open")}),
         click("settings-open", {varied("settings-dialog")}),
         click("preferences-theme:light", {brighter(10.0)}),
         click("preferences-close", {closed("settings-dialog"), varied("user-sound-library-window"),
                                     varied(entry), varied("library-title")})}};
    my_sounds.arguments = library_arguments({});
    cases.push_back(std::move(my_sounds));
  }
  // The graph keeps its modules' places: a deleted module's neighbours stay,
  // undo puts it back where it was; "Mono lead" loaded over the sound is
  // placed afresh, no card over another.
  {
    auto places = std::make_shared<std::map<std::string, PointRect>>();
    Step undo = press("z", {listed("graph-node:2"), modules_at_noted_places(places)},
                      KeyModifiers{true, false, false});
    cases.push_back(
        {"graph_keeps_places_across_a_delete_and_places_a_loaded_sound_afresh",
         ProgramKind::Probe,
         {rest({varied("graph-node:2")}),
          // The first input refits the graph to the window: Fit again, so
          // the places noted are the ones that stay.
          click("graph-fit", {varied("graph-node:1")}),
          click("graph-fit", {varied("graph-node:1"), note_module_places(places)}),
          secondary_click("graph-node:2", {listed("graph-context-delete:2")}),
          click("graph-context-delete:2",
                {closed("graph-node:2"), modules_at_noted_places(places, "graph-node:2")}),
          undo, type_into("vt-browser-search", "mono", {varied("browser-factory:mono-lead")}),
          rest({draws_nothing_for(std::chrono::milliseconds(500))}),
          click("browser-factory:mono-lead", {sound_is("Mono lead"), no_modules_overlap()})}});
  }
  // A modulation route drawn from the inspector ("Modulate with a module…",
  // the envelope onto the filter's cutoff) runs around the modules: its
  // lane between the two stubs is drawn, dark, then light.
  {
    const std::string lane = "graph-modulation-lane:0";
    cases.push_back(
        {"modulation_route_from_the_inspector_is_drawn_whole_dark_then_light",
         ProgramKind::Probe,
         {rest({varied("browser-factory:init")}),
          click("browser-factory:init", {sound_is("Classic subtractive")}),
          click("graph-fit", {varied("graph-node:4")}),
          click("graph-fit", {varied("graph-node:4")}),
          click("graph-node:4",
                {varied("module-parameters-viewport"), listed("parameter-actions:4:cutoff")}),
          click("parameter-actions:4:cutoff", {listed("modulate:4:cutoff")}),
          click("modulate:4:cutoff", {listed("parameter-modulation-window")}),
          click("graph-out:5:0", {listed("graph-modulation:0"), listed(lane)}),
          // The window that opened with the route covers part of the graph.
          click("modulation-close", {closed("parameter-modulation-window"), varied(lane)}),
          click("menu-edit", {varied("settings-open")}),
          click("settings-open", {varied("settings-dialog")}),
          click("preferences-theme:light", {brighter(10.0)}),
          click("preferences-close", {closed("settings-dialog"), varied(lane)})}});
  }
  // Every window from its menu entry at the default size (the Macros window
  // with a module selected), then the interface in Chinese with them all
  // open, then both languages at 1024 x 700 and light at that size: no text
  // the controls or the program draw is wider than its control or cut by a
  // pane that cannot scroll to it.
  {
    struct Entry {
      const char* menu;
      const char* open;
      const char* window;
    };
    // The menu, its entry and a widget the window lists once it shows.
    const Entry entries[] = {
        {"menu-design", "connections-open", "connection-list"},
        {"menu-design", "sources-open", "source-tab:Wavetables"},
        {"menu-design", "tuning-open", "tuning-scl-kbm-import"},
        {"menu-design", "modulation-open", "modulation-close"},
        {"menu-design", "variations-open", "variation-generate"},
        {"menu-perform", "voice-performance-open", "voice-performance-window"},
        {"menu-perform", "musical-open", "tempo-clock-window"},
        {"menu-perform", "performances-open", "performances-window"},
        {"menu-perform", "midi-open", "midi-refresh"},
        {"menu-view", "signals-open", "signals-panel"},
    };
    std::vector<Step> steps{rest({varied("menu-design"), texts_fit()}),
                            // A module selected in the graph gives the Macros
                            // window its route adder below each macro.
                            click("graph-node:1", {varied("module-parameters-viewport")}),
                            click("macro-editor-open", {listed("macro-editor-window"),
                                                        listed("macro-route-add:0"), texts_fit()})};
    for (const Entry& entry : entries) {
      // Open windows change beside the menu: judged by its row.
      steps.push_back(click(entry.menu, {varied(entry.open)}));
      steps.push_back(click(entry.open, {listed(entry.window), texts_fit()}));
    }
    std::vector<std::string> windows{"macro-editor-window"};
    for (const Entry& entry : entries) windows.emplace_back(entry.window);
    const std::vector<Step> chinese{
        click("menu-edit", {varied("settings-open")}),
        click("settings-open", {shown("settings-dialog"), texts_fit()}),
        click("preferences-language", {listed("preferences-language:zh-CN")}),
        click("preferences-language:zh-CN", {repainted("settings-dialog"), texts_fit()}),
        click("preferences-close", {closed("settings-dialog"), texts_fit()}),
        // The smaller window, in Chinese and then in English.
        resize_window(1024, 700,
                      {window_size_is(1024, 700), laid_out_within(1024, 700),
                       inside_viewport(1024, 700, windows), texts_fit()}),
        click("menu-edit", {varied("settings-open")}),
        click("settings-open", {listed("preferences-language"), texts_fit()}),
        click("preferences-language", {listed("preferences-language:en")}),
        click("preferences-language:en", {repainted("settings-dialog"), texts_fit()}),
        click("preferences-close", {closed("settings-dialog"), texts_fit()}),
        // And in light, at the smaller size.
        click("menu-edit", {varied("settings-open")}),
        click("settings-open", {listed("preferences-theme:light")}),
        click("preferences-theme:light", {brighter(10.0)}),
        click("preferences-close",
              {closed("settings-dialog"), inside_viewport(1024, 700, windows), texts_fit()})};
    steps.insert(steps.end(), chinese.begin(), chinese.end());
    WindowCase every{"every_window_texts_fit_english_then_chinese", ProgramKind::Probe,
                     std::move(steps)};
    every.arguments = [](const std::filesystem::path&) {
      return std::vector<std::string>{"--record-texts"};
    };
    cases.push_back(std::move(every));
  }
  // Resting on a module's heading in the inspector shows what the compiled
  // program makes of its interface, in dark and in light.
  cases.push_back({"hover_module_heading_shows_its_signal_boundaries",
                   ProgramKind::Probe,
                   {click("graph-node:1", {varied("module-numerics")}),
                    hover("module-numerics",
                          {listed("signal-boundaries-card"), varied("signal-boundaries-card")}),
                    click("menu-edit", {menu_open("menu-edit")}),
                    click("settings-open", {shown("settings-dialog")}),
                    click("preferences-theme:light", {brighter(20.0)}),
                    click("preferences-close", {closed("settings-dialog")}),
                    hover("module-numerics",
                          {listed("signal-boundaries-card"), varied("signal-boundaries-card")})}});
  // The inspector's topology goes into a window of its own from the button
  // below it; the library rail's sound list and search in their frame and
  // the Variations window's form row show beside it, in dark and in light.
  {
    const std::vector<std::string> shown_widgets{
        "vt-browser-sounds-list", "vt-browser-search", "module-topology-window",
        "topology:1:choice:Waveform", "variation-generate"};
    std::vector<Expectation> light;
    for (const std::string& widget : shown_widgets) light.push_back(varied(widget));
    light.push_back(lies_within("topology:1:choice:Waveform", "module-topology-window"));
    cases.push_back(
        {"module_topology_window_beside_the_library_rail_and_variations",
         ProgramKind::Probe,
         {rest({varied("vt-browser-sounds-list"), varied("vt-browser-search")}),
          click("graph-node:1", {varied("module-topology-open")}),
          click("module-topology-open",
                {shown("module-topology-window"), varied("topology:1:choice:Waveform"),
                 lies_within("topology:1:choice:Waveform", "module-topology-window")}),
          // Open windows change beside the menus: each is judged by its row.
          click("menu-design", {varied("variations-open")}),
          click("variations-open", {shown("variations-window"), varied("variation-generate")}),
          click("menu-edit", {varied("settings-open")}),
          click("settings-open", {shown("settings-dialog")}),
          click("preferences-theme:light", {brighter(20.0)}),
          click("preferences-close", {closed("settings-dialog")}), rest(std::move(light))}});
  }
  // Each view adds its row here: its window opens from its menu entry or
  // button in the real window and shows its named widgets, e.g.
  //   {"view_voice_performance", ProgramKind::Probe,
  //    {click("menu-perform", {menu_open("menu-perform")}),
  //     click("voice-performance-open", {shown("voice-performance-window")})}}
  return cases;
}

const std::vector<WindowCase>& all_cases() {
  static const std::vector<WindowCase> cases = window_cases();
  return cases;
}

class RealWindowTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealWindowTest, ShowsWhatTheUserAskedFor) {
  const WindowCase& window_case = all_cases()[GetParam()];
  for (const char* tool : {"Xvfb"}) {
    ASSERT_TRUE(find_executable(tool)) << tool << " is missing (scripts/setup installs it)";
  }
  if (window_case.needs_zenity) {
    ASSERT_TRUE(find_executable("zenity")) << "zenity is missing (scripts/setup installs it)";
  }
  const std::filesystem::path folder = case_folder(window_case.name);
  // What the case works on lives beside its folder, which the start empties.
  const std::filesystem::path beside = folder.string() + "-files";
  std::vector<std::string> arguments;
  if (window_case.arguments) {
    std::filesystem::remove_all(beside);
    std::filesystem::create_directories(beside);
    arguments = window_case.arguments(beside);
  }
  std::unique_ptr<UpdateServer> server;
  std::function<void(const std::filesystem::path&)> prepare;
  if (window_case.update_server) {
    auto started = UpdateServer::start(folder.string() + "-server");
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
    serve_release(*server);
    prepare = [&server](const std::filesystem::path& emptied) { aim_at(*server, emptied); };
  }
  std::vector<std::string> environment;
  if (window_case.environment) environment = window_case.environment(beside);
  const CaseReport report =
      run_window_case(window_case.program, {VT_WINDOW_PROBE, VT_WINDOW_PROGRAM}, window_case.steps,
                      folder, prepare, std::move(arguments), std::move(environment));
  // The server is the case's too: it ends before the check below.
  server.reset();
  for (const StepTiming& timing : report.timings) {
    const auto ms = [](Clock::duration d) {
      return static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const std::string late =
        timing.prompt && timing.latency > *timing.prompt
            ? fmt::format(" (later than {} ms; the program waited {} ms for a CPU)",
                          ms(*timing.prompt), ms(timing.cpu_wait))
            : "";
    std::printf("real window: %s: %s: seen after %lld ms%s\n", window_case.name.c_str(),
                timing.what.c_str(), ms(timing.latency), late.c_str());
  }
  // Whatever the case started has ended with it (killed, so at once; the
  // bound leaves out the time a loaded machine keeps a dying process from
  // a CPU).
  for (const ProcessEntry& process : report.processes) {
    (void)wait_for_process(process.pid, std::chrono::seconds(10),
                           [&process] { return !process_running(process); });
    EXPECT_FALSE(process_running(process))
        << process.name << " (" << process.pid << ") outlived the case";
  }
  ASSERT_TRUE(report.failure.empty()) << report.failure;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::remove_all(beside, error);
  if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
}

// Settling waits on the program, not on the clock: a program held up past
// any interval (stopped here, as a busy machine holds it up) has drawn the
// last pointer move when settle returns, so a step's picture never predates
// its input.
TEST(RealWindowSettle, WaitsUntilTheProgramReadsThePointer) {
  ASSERT_TRUE(find_executable("Xvfb")) << "Xvfb is missing (scripts/setup installs it)";
  RealWindowOptions options;
  options.program = VT_WINDOW_PROBE;
  options.frame_dump = true;
  options.folder = case_folder("settle_waits_for_a_stopped_program");
  auto started = RealWindow::start(options);
  ASSERT_TRUE(started.has_value()) << started.error();
  RealWindow& window = **started;
  window.move_pointer(4.0f, 4.0f);
  ASSERT_TRUE(window.settle().has_value());
  auto first = window.dump();
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto heading = first->widget("menu-file");
  ASSERT_TRUE(heading.has_value());

  window.process().signal(SIGSTOP);
  window.move_pointer(heading->center_x(), heading->center_y());
  std::atomic<bool> resumed = false;
  // Stopped for several settle intervals: two captures alike show nothing.
  std::thread resume([&window, &resumed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    resumed = true;
    window.process().signal(SIGCONT);
  });
  auto settled = window.settle();
  const bool resumed_first = resumed;
  resume.join();
  ASSERT_TRUE(settled.has_value()) << settled.error();
  EXPECT_TRUE(resumed_first) << "settle returned while the program was stopped";
  auto seen = window.dump();
  ASSERT_TRUE(seen.has_value()) << seen.error();
  ASSERT_TRUE(seen->pointer.has_value()) << "the frame saw no pointer";
  EXPECT_EQ(seen->pointer->x, std::floor(heading->center_x()));
  EXPECT_EQ(seen->pointer->y, std::floor(heading->center_y()));
  std::error_code error;
  std::filesystem::remove_all(options.folder, error);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowTest,
                         ::testing::Range<std::size_t>(0, all_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = all_cases()[info.param].name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace veltrane::test::real_window
