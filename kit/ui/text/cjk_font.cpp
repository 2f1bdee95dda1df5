/*
 * Yields the bytes of one usable CJK font by trying candidates in order and returning the first
 * that passes. A candidate is read whole under the size cap, decoded if it is compressed, then
 * opened with FreeType; each step reports refusal by an empty optional or false, so
 * `load_cjk_font` simply moves on to the next. `kit_cjk_font_data` runs this once, with a search
 * built at its first call, so a built-in copy set after that call has no effect.
 * `cjk_font_face_index` works on the accepted bytes afterwards, to pick a member of a collection.
 */
#include "kit/ui/text/cjk_font.hpp"

#include <brotli/decode.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "kit/ui/toolkit/text.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::kit {
namespace {

// The compressed copy, when the program links the library that holds it;
// set before `main`, read after.
std::span<const std::uint8_t> built_in_cjk_font;

// Relative to each folder level tried; an earlier entry wins over a later one at the same level.
constexpr std::array<std::string_view, 4> kSubFolders{
    "share/ostrim-software/fonts", "Resources/fonts", "resources/fonts", "fonts"};
// The compressed name comes first, yet a compressed file that fails to decode or open still leaves
// the plain one beside it to be tried.
constexpr std::array<std::string_view, 2> kFileNames{"NotoSansCJKsc-Regular.otf.br",
                                                     "NotoSansCJKsc-Regular.otf"};
// Parents tried above each base. With the base itself that is 6 levels, so at most 6 × 4 × 2 = 48
// paths per base.
constexpr int kAncestors = 5;
// 16 MiB reserved up front to spare early regrowth; it is no limit, and a smaller `max_bytes`
// lowers it.
constexpr std::size_t kInitialOutput = std::size_t{16} << 20;
constexpr std::string_view kSystemCollection = "fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::string_view kSimplifiedChineseMember = "Noto Sans CJK SC";

// Returns the whole file or nothing. An empty file passes here and is left for the later checks to
// refuse.
std::optional<std::vector<std::uint8_t>> read_capped(const std::filesystem::path& file,
                                                     std::size_t max_bytes) {
  std::error_code error;
  // The `error_code` overload keeps a missing file, the usual case in this search, from throwing.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > max_bytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short count means that the file shrank since its size was read, or that reading failed.
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  // A file that grew since its size was read is refused, not read past the cap.
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return bytes;
}

// Streams the output so a small input cannot claim more than `max_bytes`.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input,
                                                           std::size_t max_bytes) {
  // An absent built-in copy arrives here as an empty span and is refused like any bad candidate.
  if (input.empty() || input.size() > max_bytes) return std::nullopt;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(std::min(kInitialOutput, max_bytes));
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::array<std::uint8_t, 1 << 16> chunk;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  bool ok = true;
  // The first call is offered the entire input, so a request for more input means a truncated
  // stream: it ends the loop and fails the success test below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    const std::size_t produced = chunk.size() - available_out;
    // Checked before appending, so `out` never exceeds the cap; at most one 64 KiB chunk is
    // decoded in vain.
    if (out.size() + produced > max_bytes) {
      ok = false;
      break;
    }
    out.insert(out.end(), chunk.data(), chunk.data() + produced);
  }
  // Success alone is not enough: bytes left after the end of the stream also refuse the input.
  ok = ok && result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  // Kept for the life of the process: give back the growth slack.
  out.shrink_to_fit();
  return out;
}

// The signature, then FreeType must open the member that would be registered.
bool acceptable_font(const std::vector<std::uint8_t>& bytes) {
  if (ui::font_signature_error(bytes)) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  const bool opened =
      FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
  // The face goes before its library, because `FT_Done_FreeType` destroys the faces it still owns.
  if (opened) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return opened;
}

std::optional<std::vector<std::uint8_t>> try_candidate(const std::filesystem::path& file,
                                                       std::size_t max_bytes) {
  auto bytes = read_capped(file, max_bytes);
  if (!bytes) return std::nullopt;
  // `extension` gives only the last suffix, so "NotoSansCJKsc-Regular.otf.br" yields ".br". The
  // cap then applies twice, to the compressed file and to its decoded output.
  if (file.extension() == ".br") {
    bytes = brotli_decompress(*bytes, max_bytes);
    if (!bytes) return std::nullopt;
  }
  if (!acceptable_font(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

// Keeps a view, not a copy: the bytes must stay valid for as long as a search may read them.
void set_built_in_cjk_font(std::span<const std::uint8_t> compressed) noexcept {
  built_in_cjk_font = compressed;
}

CjkFontSearch default_cjk_font_search() {
  CjkFontSearch search;
  if (auto module = paths::module_folder(reinterpret_cast<const void*>(&load_cjk_font))) {
    search.bases.push_back(*module);
  }
  if (auto executable = paths::executable_folder()) search.bases.push_back(*executable);
  search.built_in = built_in_cjk_font;
  for (const auto& folder : paths::data_folders()) {
    search.system_files.push_back(folder / kSystemCollection);
  }
  return search;
}

std::vector<std::uint8_t> load_cjk_font(const CjkFontSearch& search) {
  std::vector<std::filesystem::path> bases;
  for (const auto& base : search.bases) {
    // Compares whole paths and keeps the first occurrence, so the order of preference survives.
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  }
  for (const auto& base : bases) {
    std::filesystem::path level = base;
    for (int up = 0; up <= kAncestors; ++up) {
      for (std::string_view sub : kSubFolders) {
        for (std::string_view name : kFileNames) {
          if (auto bytes = try_candidate(level / sub / name, search.max_bytes)) {
            // The explicit move hands over the buffer; returning `*bytes` would copy the whole
            // font.
            return std::move(*bytes);
          }
        }
      }
      if (!level.has_relative_path()) break;  // the root has no ancestor
      level = level.parent_path();
    }
  }
  if (auto bytes = brotli_decompress(search.built_in, search.max_bytes)) {
    if (acceptable_font(*bytes)) return std::move(*bytes);
  }
  for (const auto& file : search.system_files) {
    if (auto bytes = read_capped(file, search.max_bytes)) {
      if (acceptable_font(*bytes)) return std::move(*bytes);
    }
  }
  return {};
}

long cjk_font_face_index(const std::vector<std::uint8_t>& bytes) {
  // "ttcf" is the tag that opens a font collection. The size test comes first so that the
  // comparison stays inside the buffer.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "ttcf", 4) != 0) return 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  long found = 0;
  FT_Face face = nullptr;
  // Index -1 asks FreeType only for the number of members, not for a usable face.
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), -1, &face) ==
      0) {
    const FT_Long members = face->num_faces;
    FT_Done_Face(face);
    for (FT_Long i = 0; i < members; ++i) {
      if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), i, &face) !=
          0) {
        // One member that does not open does not stop the search for the named one.
        continue;
      }
      const bool match =
          face->family_name != nullptr && kSimplifiedChineseMember == face->family_name;
      FT_Done_Face(face);
      if (match) {
        found = static_cast<long>(i);
        break;
      }
    }
  }
  FT_Done_FreeType(library);
  return found;
}

const FontBytes& CjkFontOnce::get() {
  // If the search throws, the flag stays unset and the next `get` tries again, so `loads_` counts
  // attempts. A search that finds nothing does count as done: `bytes_` then points to an empty
  // vector.
  std::call_once(once_, [this] {
    loads_.fetch_add(1);
    bytes_ = std::make_shared<const std::vector<std::uint8_t>>(load_cjk_font(search_()));
  });
  return bytes_;
}

const FontBytes& kit_cjk_font_data() {
  static CjkFontOnce once(default_cjk_font_search);
  return once.get();
}

}  // namespace veltrane::kit
