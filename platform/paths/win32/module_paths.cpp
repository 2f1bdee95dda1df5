#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/paths/xdg_paths.hpp"

namespace veltrane::paths {
namespace {

// The file of `module` (null: the executable), read into a buffer of the
// longest path Windows has; a failure or a name that fills it is none.
std::optional<std::filesystem::path> module_file(HMODULE module) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

}  // namespace

// Shared data lives beside the user's own on Windows: there is no list of
// system data folders to search.
std::vector<std::filesystem::path> data_folders() { return {data_home()}; }

std::optional<std::filesystem::path> module_folder(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return std::nullopt;
  }
  auto file = module_file(module);
  if (!file) return std::nullopt;
  return file->parent_path();
}

std::optional<std::filesystem::path> executable_folder() {
  auto file = module_file(nullptr);
  if (!file) return std::nullopt;
  return file->parent_path();
}

}  // namespace veltrane::paths
