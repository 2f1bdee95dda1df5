/*
 * Loads a VST3 bundle's shared library into the test process and, separately, reads a library's
 * ELF tables from disk without running its code. Module::load goes from bundle path to library
 * path, opens it, looks up the three entry points, runs ModuleEntry and then fetches the factory;
 * the destructor undoes this in reverse. dynamic_exports and dynamic_needs share read_elf and
 * ElfFile, and walk the section headers until the type they want turns up. Failures come back as
 * text that names the path.
 */
#include "tests/support/vst3_host/module.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <sys/utsname.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace veltrane::test::vst3_host {

namespace fs = std::filesystem;

// Taken from the running machine, not from the bundle: "x86_64" gives "x86_64-linux". The zeroed
// struct makes a failed uname() yield "-linux".
std::string bundle_architecture_folder() {
  utsname name{};
  uname(&name);
  return std::string(name.machine) + "-linux";
}

// /p/Foo.vst3 on x86_64 gives /p/Foo.vst3/Contents/x86_64-linux/Foo.so.
fs::path bundle_library(const fs::path& bundle) {
  return bundle / "Contents" / bundle_architecture_folder() /
         (bundle.filename().replace_extension("").string() + ".so");
}

tl::expected<std::unique_ptr<Module>, std::string> Module::load(const fs::path& bundle) {
  const std::string shown = bundle.string();
  std::error_code error;
  // A path with a trailing slash has an empty filename, so it has no extension and is refused here
  // too.
  if (bundle.extension() != ".vst3") {
    return tl::unexpected("not a VST3 bundle (no .vst3 extension): " + shown);
  }
  if (!fs::is_directory(bundle, error)) {
    return tl::unexpected("VST3 bundle folder missing: " + shown);
  }
  const fs::path library = bundle_library(bundle);
  if (!fs::is_regular_file(library, error)) {
    return tl::unexpected("VST3 bundle lacks its library " +
                          fs::relative(library, bundle, error).string() + ": " + shown);
  }

  std::unique_ptr<Module> module(new Module());
  module->library_ = library;
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test; RTLD_LOCAL
  // keeps the plug-in's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return tl::unexpected("cannot open " + library.string() + ": " + (why ? why : "?"));
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  auto factory = reinterpret_cast<GetPluginFactoryFunction>(dlsym(handle, "GetPluginFactory"));
  // Collects every absent export, so one error can read "ModuleExit, GetPluginFactory".
  std::string missing;
  for (auto [name, found] :
       {std::pair{"ModuleEntry", entry != nullptr}, std::pair{"ModuleExit", exit != nullptr},
        std::pair{"GetPluginFactory", factory != nullptr}}) {
    if (!found) missing += std::string(missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) {
    dlclose(handle);
    return tl::unexpected("Invalid VST3 plugin: missing export " + missing + ": " +
                          library.string());
  }
  // ModuleEntry receives the dlopen handle. When it fails, ModuleExit is not called.
  if (!entry(handle)) {
    dlclose(handle);
    return tl::unexpected("ModuleEntry failed: " + library.string());
  }
  // Earlier failures close the handle by hand. From here the module owns it, so the null factory
  // return below still runs ModuleExit and dlclose through the destructor.
  module->handle_ = handle;
  module->module_exit_ = exit;
  module->get_plugin_factory_ = factory;
  module->factory_ = factory();
  if (module->factory_ == nullptr) {
    return tl::unexpected("GetPluginFactory returned no factory: " + library.string());
  }
  return module;
}

// The order matters: release() and ModuleExit are code inside the library, so both must run before
// dlclose can unmap it.
Module::~Module() {
  if (factory_ != nullptr) factory_->release();
  if (module_exit_ != nullptr) module_exit_();
  if (handle_ != nullptr) dlclose(handle_);
}

namespace {

// A 64-bit ELF file read whole; a section header is read only when it and
// the section it describes lie inside the file.
struct ElfFile {
  std::vector<char> bytes;
  Elf64_Ehdr header{};

  // With e_shoff 1000, header 2 starts at 1000 + 2 * 64 = 1128 and needs 1192 bytes in the file.
  // `out` may already be overwritten when the answer is false.
  bool section(std::size_t index, Elf64_Shdr& out) const {
    const std::size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || at + sizeof out > bytes.size()) return false;
    // Copied out because the byte buffer need not be aligned for the struct.
    std::memcpy(&out, bytes.data() + at, sizeof out);
    return out.sh_offset + out.sh_size <= bytes.size();
  }
  // The text at `offset` of the string table `strings`; none past its end.
  std::optional<std::string> text(const Elf64_Shdr& strings, std::uint64_t offset) const {
    if (offset >= strings.sh_size) return std::nullopt;
    const char* at = bytes.data() + strings.sh_offset + offset;
    // strnlen stops at the table's end, so a last string without a terminator cannot run into the
    // next section.
    return std::string(at, strnlen(at, strings.sh_size - offset));
  }
};

tl::expected<ElfFile, std::string> read_elf(const fs::path& library) {
  std::ifstream in(library, std::ios::binary);
  ElfFile elf;
  // A file that cannot be opened reads as empty and fails the size test below.
  elf.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (elf.bytes.size() < sizeof elf.header) {
    return tl::unexpected("not an ELF file: " + library.string());
  }
  std::memcpy(&elf.header, elf.bytes.data(), sizeof elf.header);
  if (std::memcmp(elf.header.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.header.e_ident[EI_CLASS] != ELFCLASS64) {
    return tl::unexpected("not a 64-bit ELF file: " + library.string());
  }
  return elf;
}

}  // namespace

tl::expected<std::vector<std::string>, std::string> dynamic_exports(const fs::path& library) {
  const auto fail = [&](const char* what) {
    return tl::unexpected(std::string(what) + ": " + library.string());
  };
  auto elf = read_elf(library);
  if (!elf) return tl::unexpected(elf.error());
  for (std::size_t i = 0; i < elf->header.e_shnum; ++i) {
    Elf64_Shdr symbols;
    Elf64_Shdr strings;
    if (!elf->section(i, symbols)) return fail("bad section header");
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // sh_link holds the index of the string table that the symbol names point into.
    if (!elf->section(symbols.sh_link, strings)) return fail("bad string table");
    std::vector<std::string> names;
    for (std::size_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, elf->bytes.data() + symbols.sh_offset + s * sizeof symbol,
                  sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports, and local ones cannot be seen by other libraries. What
      // stays is what the library itself defines and offers, weak symbols included.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      auto name = elf->text(strings, symbol.st_name);
      if (!name) return fail("bad symbol name");
      names.push_back(std::move(*name));
    }
    return names;
  }
  return fail("no dynamic symbol table");
}

tl::expected<DynamicNeeds, std::string> dynamic_needs(const fs::path& library) {
  const auto fail = [&](const char* what) {
    return tl::unexpected(std::string(what) + ": " + library.string());
  };
  auto elf = read_elf(library);
  if (!elf) return tl::unexpected(elf.error());
  for (std::size_t i = 0; i < elf->header.e_shnum; ++i) {
    Elf64_Shdr dynamic;
    Elf64_Shdr strings;
    if (!elf->section(i, dynamic)) return fail("bad section header");
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    if (!elf->section(dynamic.sh_link, strings)) return fail("bad string table");
    DynamicNeeds needs;
    std::string rpath;
    for (std::size_t d = 0; d < dynamic.sh_size / sizeof(Elf64_Dyn); ++d) {
      Elf64_Dyn entry;
      std::memcpy(&entry, elf->bytes.data() + dynamic.sh_offset + d * sizeof entry, sizeof entry);
      // DT_NULL ends the array; the section may hold unused entries after it.
      if (entry.d_tag == DT_NULL) break;
      // Filtered before the lookup because d_val is a string offset for these tags, while for
      // others it can be a plain number or an address.
      if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) {
        continue;
      }
      auto value = elf->text(strings, entry.d_un.d_val);
      if (!value) return fail("bad dynamic string");
      if (entry.d_tag == DT_NEEDED) {
        needs.needed.push_back(std::move(*value));
      } else if (entry.d_tag == DT_RUNPATH) {
        needs.run_path = std::move(*value);
      } else {
        rpath = std::move(*value);
      }
    }
    // RPATH is held aside so that RUNPATH wins whichever comes first, as in the dynamic linker; it
    // fills in when RUNPATH is absent or empty.
    if (needs.run_path.empty()) needs.run_path = std::move(rpath);
    return needs;
  }
  return fail("no dynamic section");
}

}  // namespace veltrane::test::vst3_host
