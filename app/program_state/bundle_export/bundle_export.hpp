// Exporting the plug-in bundle: the program ships "Veltrane.vst3" in a
// "plugins" folder beside its executable (installed, in lib/vst3 beside its
// bin folder) and copies it into a folder the user picks, where a VST3 host
// scans. The shipped manifest and library are
// checked first, the destination is locked against a second exporter (one
// try, never a wait), the new contents are staged beside the old ones and
// swapped in by two moves, and the old contents stay until the new ones
// are in place; a destination left between the two moves is repaired by
// the next export. Nothing here follows a link: a link in the shipped tree
// fails the export before the destination is touched, and a linked
// destination is refused. GUI thread; the export runs inside the action.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kPluginProductId = "veltrane";
inline constexpr std::string_view kPluginBundleStem = "Veltrane";
inline constexpr std::string_view kBundleManifestSchema = "ostrim.vst3-bundle.v1";
inline constexpr std::string_view kBundlePlatform = "linux";
inline constexpr std::string_view kBundleLibraryFolder = "x86_64-linux";
inline constexpr std::string_view kBundleLibraryExtension = ".so";

inline constexpr std::string_view kInvalidBundleNameText = "Invalid packaged instrument name.";
inline constexpr std::string_view kNoProgramFolderText =
    "Could not locate the installed program folder.";
inline constexpr std::string_view kIncompleteBundleText = "The packaged VST3 bundle is incomplete.";
inline constexpr std::string_view kRedirectedPathText = "The VST3 installation path is redirected.";
inline constexpr std::string_view kNonRegularEntryText =
    "Unexpected non-regular VST3 bundle entry.";
inline constexpr std::string_view kExportFailedPrefix = "VST3 export failed: ";
inline constexpr std::string_view kExportFolderTitle =
    "Choose DAW VST3 Folder to Export Veltrane.vst3 (e.g. ~/.vst3)";
inline constexpr std::string_view kExportedTemplate =
    "Exported {path} — add its parent folder in your DAW's VST3 scan paths and rescan";

// The moments after which a test may make the export fail.
enum class BundleExportStep : std::uint8_t {
  Locked,
  Staged,
  MovedAside,
  Swapped,
  PreviousRemoved,
};

// What the export reads of its surroundings; an empty function is the
// system's own.
struct BundleExportHooks {
  // The folder of the running program.
  std::function<std::optional<std::filesystem::path>()> program_folder;
  // A text fails the export at that moment, as a file-system error would.
  std::function<std::optional<std::string>(BundleExportStep)> after_step;
  // The six characters of the staging folder's name.
  std::function<std::string()> staging_suffix;
};

// The destination bundle path, or the error text.
tl::expected<std::filesystem::path, std::string> install_vst3_bundle(
    std::string_view product, std::string_view stem, const std::filesystem::path& chosen,
    const BundleExportHooks& hooks = {});

// Nothing there, or an entry that is not a link; a link fails with the
// redirect text, other failures with their own.
tl::expected<void, std::string> vst3_path_not_redirected(const std::filesystem::path& path);

// Folders (created with their parents) and regular files, in the order the
// source lists them; any other entry stops the copy with the non-regular
// text. The first error ends it.
tl::expected<void, std::string> vst3_bundle_copy_tree(const std::filesystem::path& source,
                                                      const std::filesystem::path& destination);

// The entry exists; a link counts as itself.
bool path_exists(const std::filesystem::path& path);

// HOME's "Documents" folder when it exists (USERPROFILE first on Windows).
std::optional<std::filesystem::path> default_documents_folder();

// Where the folder dialog starts: ~/.vst3 when it exists, else the
// documents folder; empty when neither does.
std::string bundle_export_start_folder();

// Kind 52: asks for the folder (a cancel does nothing), exports, and leaves
// "Exported …" or the error text in the status line.
void export_plugin_bundle(AppState& state);

}  // namespace veltrane::app
