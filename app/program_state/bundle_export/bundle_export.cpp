/*
 * Installs the plugin contents shipped with the program into a folder the user picks.
 * export_plugin_bundle asks for the folder and shows the outcome; install_vst3_bundle checks the
 * shipped tree and the destination, takes a lock file inside the bundle, and lets swap_in do the
 * replacing. swap_in copies into a staging folder beside Contents and then swaps by renames, so an
 * interrupted copy leaves the installed contents alone and the next run can put back contents that
 * were set aside. Errors travel upward as plain text, and optional hooks can replace lookups or
 * make a chosen step fail.
 */
#include "app/program_state/bundle_export/bundle_export.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "kit/ui/i18n/format.hpp"
#include "platform/desktop/save_dialog.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using platform::LinkRule;

constexpr std::string_view kContents = "Contents";
// These working names sit inside the bundle next to Contents, which keeps the moves in swap_in
// within one folder, where a rename needs no copying.
constexpr std::string_view kPreviousContents = ".previous-contents";
constexpr std::string_view kLockFile = ".install.lock";
constexpr std::string_view kStagingPrefix = ".store-";
constexpr std::string_view kManifest = "Resources/build.json";

std::string failed(std::string_view text) {
  std::string message(kExportFailedPrefix);
  message.append(text);
  return message;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The stem becomes part of file and folder names, so letters and digits alone keep separators and
// dots out of those paths.
bool stem_is_valid(std::string_view stem) {
  if (stem.empty()) return false;
  return std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Gives the kind of the entry itself, a link as a link. Empty means that the attributes could not
// be read, which includes a missing entry.
std::optional<FileKind> entry_kind(const fs::path& path) {
  auto attributes = platform::read_file_attributes(path, LinkRule::DoNotFollow);
  if (!attributes) return std::nullopt;
  return attributes->kind;
}

// The whole file, read from the opened file itself (a final link refused).
tl::expected<std::string, std::string> read_text(const fs::path& path) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
  if (!file) return tl::unexpected(file.error().text);
  std::string text(static_cast<std::size_t>(file->size()), '\0');
  auto got = file->read_at(0, std::as_writable_bytes(std::span(text.data(), text.size())));
  if (!got) return tl::unexpected(got.error().text);
  text.resize(*got);
  return text;
}

// Equal sizes and bytes, compared a block at a time.
tl::expected<bool, std::string> same_file_bytes(const fs::path& a, const fs::path& b) {
  auto left = platform::ReadOnlyFile::open(a, platform::FinalLink::Refuse);
  if (!left) return tl::unexpected(left.error().text);
  auto right = platform::ReadOnlyFile::open(b, platform::FinalLink::Refuse);
  // Failing to open the first file is an error, but a second file that cannot be opened counts as
  // different, which lets the export replace it.
  if (!right) return false;
  if (left->size() != right->size()) return false;
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::byte> x(kBlock);
  std::vector<std::byte> y(kBlock);
  // With 64 KiB blocks a file of 150000 bytes is compared at offsets 0, 65536 and 131072, the last
  // block holding 18928 bytes. Two empty files skip the loop and are equal.
  for (std::uint64_t offset = 0; offset < left->size(); offset += kBlock) {
    auto got_x = left->read_at(offset, x);
    if (!got_x) return tl::unexpected(got_x.error().text);
    auto got_y = right->read_at(offset, y);
    if (!got_y) return tl::unexpected(got_y.error().text);
    // Only the bytes just read are compared, because a short last block leaves the previous
    // block's bytes behind it in the buffers.
    if (*got_x != *got_y || !std::equal(x.begin(), x.begin() + *got_x, y.begin())) return false;
    if (*got_x < kBlock) break;
  }
  return true;
}

// Both trees hold the same names, folders as folders and files with equal
// bytes; a link anywhere makes them differ.
tl::expected<bool, std::string> trees_equal(const fs::path& a, const fs::path& b) {
  auto left = platform::list_folder(a);
  if (!left) return tl::unexpected(left.error().text);
  auto right = platform::list_folder(b);
  if (!right) return tl::unexpected(right.error().text);
  // Sorted so that the order of listing does not matter; a name found on one side alone then makes
  // the lists unequal.
  std::sort(left->begin(), left->end());
  std::sort(right->begin(), right->end());
  if (*left != *right) return false;
  for (const std::string& name : *left) {
    const std::optional<FileKind> kind_a = entry_kind(a / name);
    const std::optional<FileKind> kind_b = entry_kind(b / name);
    if (!kind_a || kind_a != kind_b) return false;
    if (*kind_a == FileKind::Directory) {
      auto equal = trees_equal(a / name, b / name);
      if (!equal || !*equal) return equal;
    } else if (*kind_a == FileKind::Regular) {
      auto equal = same_file_bytes(a / name, b / name);
      if (!equal || !*equal) return equal;
    } else {
      return false;
    }
  }
  return true;
}

// The first entry of the shipped tree that is neither a folder nor a
// regular file fails the export.
tl::expected<void, std::string> only_regular_entries(const fs::path& folder) {
  auto names = platform::list_folder(folder);
  if (!names) return tl::unexpected(names.error().text);
  for (const std::string& name : *names) {
    const std::optional<FileKind> kind = entry_kind(folder / name);
    if (kind == FileKind::Directory) {
      if (auto nested = only_regular_entries(folder / name); !nested) return nested;
    } else if (kind != FileKind::Regular) {
      // An empty kind also lands here, so an entry whose attributes cannot be read fails the check
      // like a link does.
      return tl::unexpected(std::string(kNonRegularEntryText));
    }
  }
  return {};
}

// Removes the entry and, for a real folder, all it holds; a link goes as a
// link and is never followed.
tl::expected<void, std::string> remove_tree(const fs::path& path) {
  const std::optional<FileKind> kind = entry_kind(path);
  // Nothing there is success, so swap_in can call this for a backup that may not exist.
  if (!kind) return {};
  if (*kind == FileKind::Directory) {
    auto names = platform::list_folder(path);
    if (!names) return tl::unexpected(names.error().text);
    // Children go first because fs::remove deletes a folder only when it is empty. The first
    // failure stops the walk and leaves the rest in place.
    for (const std::string& name : *names) {
      if (auto removed = remove_tree(path / name); !removed) return removed;
    }
  }
  std::error_code error;
  fs::remove(path, error);
  if (error) return tl::unexpected(error.message() + ": " + path.string());
  return {};
}

tl::expected<void, std::string> move_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return tl::unexpected(error.message() + ": " + from.string());
  return {};
}

tl::expected<void, std::string> check_manifest(const fs::path& contents, std::string_view product,
                                               std::string_view stem) {
  auto text = read_text(contents / kManifest);
  if (!text) return tl::unexpected(text.error());
  auto manifest = json::parse_value(*text);
  if (!manifest) return tl::unexpected(manifest.error().text());
  const auto is_string = [&](std::string_view key, std::string_view value) {
    const json::Value* found = manifest->find(key);
    return found != nullptr && found->type() == json::Value::Type::String &&
           found->as_string() == value;
  };
  const fs::path library =
      contents / kBundleLibraryFolder / (std::string(stem) + std::string(kBundleLibraryExtension));
  // The object test stands first, so the lookups run on an object. A key that is missing or holds
  // another type fails like a wrong value, and the library must be a regular file, not a link.
  if (manifest->type() != json::Value::Type::Object ||
      !is_string("schema", kBundleManifestSchema) || !is_string("product", product) ||
      !is_string("platform", kBundlePlatform) || entry_kind(library) != FileKind::Regular) {
    return tl::unexpected(std::string(kIncompleteBundleText));
  }
  return {};
}

// Lets a hook fail the export after a given step by returning a text; without a hook the step
// passes.
std::optional<std::string> injected(const BundleExportHooks& hooks, BundleExportStep step) {
  if (!hooks.after_step) return std::nullopt;
  return hooks.after_step(step);
}

// Steps 7 to 14 under the lock: repair, the up-to-date check, staging and
// the swap. "Contents" is never left missing while the previous contents
// are set aside.
tl::expected<void, std::string> swap_in(const fs::path& source, const fs::path& bundle,
                                        const BundleExportHooks& hooks) {
  const fs::path contents = bundle / kContents;
  const fs::path previous = bundle / kPreviousContents;
  // An export cut off between its two renames leaves the backup without contents. It is moved back
  // before anything else, since the removal below would otherwise delete the sole copy.
  if (path_exists(previous) && !path_exists(contents)) {
    if (auto moved = move_entry(previous, contents); !moved) return moved;
  }
  // Contents that are a link or a file are not compared; they are moved aside and replaced like an
  // outdated folder.
  if (path_exists(contents) && entry_kind(contents) == FileKind::Directory) {
    // Up to date: a backup an interrupted export left beside complete
    // contents goes too.
    auto equal = trees_equal(source, contents);
    // An error during the comparison counts as a difference, and the export goes on to replace the
    // contents.
    if (equal && *equal) return remove_tree(previous);
  }
  // The name must be free before the current contents can move there, as a rename onto a folder
  // that is not empty fails.
  if (auto removed = remove_tree(previous); !removed) return removed;

  const std::string suffix =
      hooks.staging_suffix ? hooks.staging_suffix() : platform::random_temporary_suffix();
  const fs::path staging = bundle / (std::string(kStagingPrefix) + suffix);
  const auto drop_staging = [&] { (void)remove_tree(staging); };
  // Refused before drop_staging is ever called, so a folder this run did not make is not deleted.
  if (path_exists(staging)) return tl::unexpected("staging folder exists: " + staging.string());
  if (auto made = platform::create_folders(staging); !made)
    return tl::unexpected(made.error().text);
  if (auto copied = vst3_bundle_copy_tree(source, staging); !copied) {
    drop_staging();
    return copied;
  }
  if (auto fault = injected(hooks, BundleExportStep::Staged)) {
    drop_staging();
    return tl::unexpected(std::move(*fault));
  }
  const bool had_contents = path_exists(contents);
  if (had_contents) {
    // If this rename fails, the contents are still in their place, so dropping the staged copy is
    // enough.
    if (auto moved = move_entry(contents, previous); !moved) {
      drop_staging();
      return moved;
    }
  }
  // Until the staged contents are in, a failure puts the old ones back.
  const auto restore = [&](std::string error) -> tl::expected<void, std::string> {
    if (had_contents && !path_exists(contents)) (void)move_entry(previous, contents);
    drop_staging();
    return tl::unexpected(std::move(error));
  };
  if (auto fault = injected(hooks, BundleExportStep::MovedAside)) return restore(*fault);
  if (auto moved = move_entry(staging, contents); !moved) return restore(moved.error());
  // The new contents are installed; later failures leave them so.
  if (auto fault = injected(hooks, BundleExportStep::Swapped)) return tl::unexpected(*fault);
  // A failure here is reported although the new contents are in. The next export of the same
  // contents finds the trees equal and removes the leftover backup then.
  if (auto removed = remove_tree(previous); !removed) return removed;
  if (auto fault = injected(hooks, BundleExportStep::PreviousRemoved)) {
    return tl::unexpected(*fault);
  }
  return {};
}

}  // namespace

// A link whose target is missing still exists for this test, because the entry itself is looked
// at.
bool path_exists(const fs::path& path) { return entry_kind(path).has_value(); }

// The contents the program ships: in a "plugins" folder beside it where it
// was built, else where an install put them, lib/vst3 beside the program's
// bin folder. When neither is there, the first, which the checks then name.
fs::path shipped_contents(const fs::path& program, const std::string& bundle_name) {
  // For a program in /opt/demo/bin the two places are /opt/demo/bin/plugins and
  // /opt/demo/lib/vst3. The first wins if it holds the bundle's Contents.
  const fs::path beside = program / "plugins" / bundle_name / kContents;
  const fs::path installed = program.parent_path() / "lib" / "vst3" / bundle_name / kContents;
  if (!path_exists(beside) && entry_kind(installed) == FileKind::Directory) return installed;
  return beside;
}

tl::expected<void, std::string> vst3_path_not_redirected(const fs::path& path) {
  auto attributes = platform::read_file_attributes(path, LinkRule::DoNotFollow);
  if (!attributes) {
    // A missing path passes because the export is about to create it; another error is reported,
    // as it leaves open what stands there.
    if (attributes.error().error_number == ENOENT) return {};
    return tl::unexpected(attributes.error().text);
  }
  if (attributes->kind == FileKind::SymbolicLink) {
    return tl::unexpected(std::string(kRedirectedPathText));
  }
  return {};
}

// Copies into a destination that already exists, creating the folders below it on the way down. A
// failure leaves the part copied so far, which swap_in then drops with its staging folder.
tl::expected<void, std::string> vst3_bundle_copy_tree(const fs::path& source,
                                                      const fs::path& destination) {
  auto names = platform::list_folder(source);
  if (!names) return tl::unexpected(names.error().text);
  for (const std::string& name : *names) {
    const fs::path from = source / name;
    const fs::path to = destination / name;
    const std::optional<FileKind> kind = entry_kind(from);
    if (kind == FileKind::Directory) {
      if (auto made = platform::create_folders(to); !made) {
        return tl::unexpected(made.error().text);
      }
      if (auto copied = vst3_bundle_copy_tree(from, to); !copied) return copied;
    } else if (kind == FileKind::Regular) {
      std::error_code error;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
      if (error) return tl::unexpected(error.message() + ": " + from.string());
    } else {
      return tl::unexpected(std::string(kNonRegularEntryText));
    }
  }
  return {};
}

std::optional<fs::path> default_documents_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  const fs::path documents = fs::path(home) / "Documents";
  std::error_code error;
  if (!fs::is_directory(documents, error)) return std::nullopt;
  return documents;
}

// Tries .vst3 in the home folder first, then the documents folder, and returns an empty text when
// neither is there or HOME is unset.
std::string bundle_export_start_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    const fs::path vst3 = fs::path(home) / ".vst3";
    std::error_code error;
    if (fs::is_directory(vst3, error)) return vst3.string();
  }
  if (auto documents = default_documents_folder()) return documents->string();
  return {};
}

tl::expected<fs::path, std::string> install_vst3_bundle(std::string_view product,
                                                        std::string_view stem,
                                                        const fs::path& chosen,
                                                        const BundleExportHooks& hooks) {
  if (!stem_is_valid(stem)) return tl::unexpected(std::string(kInvalidBundleNameText));
  std::string bundle_name(stem);
  bundle_name.append(".vst3");
  const std::optional<fs::path> program =
      hooks.program_folder ? hooks.program_folder() : paths::executable_folder();
  if (!program || program->empty()) return tl::unexpected(std::string(kNoProgramFolderText));
  const fs::path source = shipped_contents(*program, bundle_name);

  // The user may pick the bundle itself: for the stem Tone, a chosen folder named tone.VST3 is
  // used as it is, while Plugins leads to Plugins/Tone.vst3.
  const fs::path bundle = lower_ascii(chosen.filename().string()) == lower_ascii(bundle_name)
                              ? chosen
                              : chosen / bundle_name;
  if (auto checked = check_manifest(source, product, stem); !checked) {
    return tl::unexpected(failed(checked.error()));
  }
  // The shipped tree is judged whole before anything is written.
  if (auto regular = only_regular_entries(source); !regular) {
    return tl::unexpected(failed(regular.error()));
  }
  // Checked before create_folders, which would otherwise work through a link the user picked.
  if (auto plain = vst3_path_not_redirected(chosen); !plain) {
    return tl::unexpected(failed(plain.error()));
  }
  if (auto made = platform::create_folders(bundle); !made) {
    return tl::unexpected(failed(made.error().text));
  }
  // Asked again for the bundle, since with a parent folder chosen the bundle may be a link that
  // was there before.
  if (auto plain = vst3_path_not_redirected(bundle); !plain) {
    return tl::unexpected(failed(plain.error()));
  }
  // The lock file lies in the bundle folder, so the folder must be made first, and beside
  // Contents, so the swap does not move it.
  const fs::path lock_path = bundle / kLockFile;
  if (auto plain = vst3_path_not_redirected(lock_path); !plain) {
    return tl::unexpected(failed(plain.error()));
  }
  // One try: an export that another instance holds (or that hung) is
  // reported at once rather than freezing the window.
  auto lock = platform::ExclusiveFileLock::acquire(lock_path);
  if (!lock) {
    if (lock.error().failure == platform::ExclusiveFileLock::Failure::Busy) {
      std::string busy("another export of ");
      busy.append(bundle_name).append(" is in progress; try again when it finishes");
      return tl::unexpected(failed(busy));
    }
    if (lock.error().failure == platform::ExclusiveFileLock::Failure::NotRegularFile) {
      return tl::unexpected(failed(kRedirectedPathText));
    }
    return tl::unexpected(failed(lock.error().error.text));
  }
  if (auto fault = injected(hooks, BundleExportStep::Locked)) {
    return tl::unexpected(failed(*fault));
  }
  if (auto swapped = swap_in(source, bundle, hooks); !swapped) {
    return tl::unexpected(failed(swapped.error()));
  }
  return bundle;
}

void export_plugin_bundle(AppState& state) {
  desktop::FolderDialogRequest request;
  request.title = std::string(kExportFolderTitle);
  request.start_folder = bundle_export_start_folder();
  desktop::FolderDialogAnswer answer = state.folder_dialog(request);
  if (!answer) {
    state.status_message = std::move(answer.error());
    return;
  }
  if (!*answer) return;
  // Empty hooks select the real program folder and a random suffix and inject no fault. The object
  // is static because hooks may refer to it.
  static const BundleExportHooks kSystem;
  const BundleExportHooks& hooks = state.bundle_export_hooks ? *state.bundle_export_hooks : kSystem;
  auto exported = install_vst3_bundle(kPluginProductId, kPluginBundleStem, **answer, hooks);
  if (!exported) {
    state.status_message = std::move(exported.error());
    return;
  }
  const std::string path = exported->string();
  const std::array<kit::CatalogueValue, 1> values{{{"path", path}}};
  state.status_message = kit::catalog_format_text(kExportedTemplate, values);
}

}  // namespace veltrane::app
