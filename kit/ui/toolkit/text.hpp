// Text layout: a galley is text laid out in rows of positioned glyphs, so
// measuring and painting read the same numbers. No shaping: each glyph
// advances by its own width, which English and simplified Chinese need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {

struct FontId {
  float size = 14.0f;  // points
  std::string family = "proportional";
  friend bool operator==(const FontId&, const FontId&) = default;
};

struct Glyph {
  char32_t chr = 0;
  Vec2 pos;  // top-left of the glyph's cell, relative to the galley
  float advance = 0.0f;
  Rect quad;  // the textured rectangle, relative to the galley
  Rect uv;
  std::size_t byte_index = 0;  // into the laid-out text
  std::uint32_t atlas_slot = 0xffffffffu;
};

struct Row {
  std::vector<Glyph> glyphs;
  Rect rect;
  bool ends_with_newline = false;
};

struct Galley {
  std::string text;
  std::vector<Row> rows;
  Vec2 size;
  Color32 color;
  bool elided = false;  // rows were cut by the row limit
  // Glyph cells snapped to whole pixels at this scale.
  float pixels_per_point = 1.0f;
  std::uint64_t atlas_generation = 0;  // when the glyphs' uv were read
};

// A variation coordinate of a variable face: a four-character axis tag
// ("wght", "opsz", ...) and its design value.
struct FontVariation {
  std::string tag;
  float value = 0.0f;
};

// The characters a face bakes whenever it is first used at a size; any other
// glyph is added when first laid out.
struct GlyphSet {
  std::vector<std::pair<char32_t, char32_t>> ranges{{0x20, 0x7e}};  // inclusive
  std::string sample_text;
};

// Font bytes that passed the signature check, with the coordinates and the
// glyph set they are rasterised with. The bytes are shared, never copied.
class FontFace {
 public:
  // At least 12 bytes starting with 00 01 00 00, "OTTO", "true" or "ttcf";
  // else the reason. A malformed variation tag is a programming error.
  // `face_index` picks the member of a collection ("ttcf"); 0 otherwise.
  static tl::expected<FontFace, std::string> from_bytes(
      std::shared_ptr<const std::vector<std::uint8_t>> bytes,
      std::vector<FontVariation> variations = {}, GlyphSet glyphs = {}, long face_index = 0);

  const std::vector<std::uint8_t>& bytes() const { return *bytes_; }
  const std::vector<FontVariation>& variations() const { return variations_; }
  const GlyphSet& glyphs() const { return glyphs_; }
  long face_index() const { return face_index_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::vector<FontVariation> variations_;
  GlyphSet glyphs_;
  long face_index_ = 0;
};

// Empty when `bytes` may be a font; else why not.
std::optional<std::string> font_signature_error(const std::vector<std::uint8_t>& bytes);
// Four printable ASCII characters, not starting with a space, nothing but
// spaces after a space.
bool is_valid_variation_tag(std::string_view tag);

enum class FontPriority : std::uint8_t { First, Last };

struct FamilyPlacement {
  std::string family;
  FontPriority priority = FontPriority::Last;
};

// Faces registered by name into families; a family looks each glyph up face
// by face in its order. FreeType rasterises every face with its variation
// coordinates; glyphs go into the toolkit's atlas as custom glyph rects at
// a few baked pixel sizes, and other sizes scale from the nearest larger.
// The built-in face opens the "proportional" and "monospace" families. UI
// thread only.
class Fonts {
 public:
  static constexpr std::string_view kBuiltInFace = "toolkit-default";
  // Past this atlas size, new glyphs draw as their face's fallback box.
  static constexpr int kMaxAtlasSide = 4096;

  Fonts();
  // Bakes into the toolkit's own atlas (not owned), so galleys use the
  // texture the window's renderer already has.
  static std::unique_ptr<Fonts> borrowing_toolkit_atlas(void* atlas);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Registers `face` as `name` (replacing a face of that name and its
  // places) and puts it first or last into each family. A face FreeType
  // cannot open is not registered; the text says why.
  tl::expected<void, std::string> add_face(std::string name, FontFace face,
                                           const std::vector<FamilyPlacement>& families);
  // The face names of `family` in lookup order (empty when unknown).
  std::vector<std::string> family(std::string_view family) const;
  // The registered face of that name, as it was given.
  std::optional<FontFace> face(std::string_view name) const;

  struct GlyphInfo {
    float advance = 0.0f;
    Rect quad;  // relative to the top-left of the glyph's row
    Rect uv;    // empty while the glyph waits for the next atlas build
    std::uint32_t slot = kNoSlot;
    std::string_view face;  // the face that drew it
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;
  };
  // Metrics of `chr` in `font` (an unknown family reads "proportional");
  // a glyph no face has draws as the first face's fallback box. Glyphs are
  // baked for `pixels_per_point`.
  GlyphInfo glyph(char32_t chr, const FontId& font, float pixels_per_point = 1.0f) const;
  GlyphInfo glyph(char32_t chr, float size) const;
  float row_height(const FontId& font) const;
  float row_height(float size) const;
  // Where a glyph of slot `slot` lies in the atlas now (empty if nowhere).
  Rect slot_uv(std::uint32_t slot) const;
  Vec2 white_uv() const;

  // Glyphs laid out since the last build that the atlas lacks.
  bool has_pending_glyphs() const;
  // Adds the pending glyphs (rebuilding the atlas); true when the texture
  // changed and must be uploaded again. Not between the toolkit's frame
  // start and render.
  bool update_atlas();
  // How glyph coverage (0..255) becomes atlas alpha; a change redraws
  // every glyph at the next atlas update. Linear until set.
  void set_alpha_from_coverage(const std::array<std::uint8_t, 256>& table);
  // Lowers the atlas's largest side (a renderer with smaller textures).
  void limit_atlas_side(int side);
  // Counts atlas builds; galleys laid out before a build read their glyphs'
  // places again through `slot_uv`.
  std::uint64_t atlas_generation() const;
  // The atlas in premultiplied RGBA, as the renderer uploads it.
  TextureDelta atlas_delta() const;

  // Galleys laid out since the atlas update before the last, by what they
  // were laid out from (`layout_text` keeps and finds them): a text laid out
  // again as it was is the same galley. Each atlas update drops those not
  // asked for since the one before; a new face, atlas size or alpha table
  // drops them all.
  std::shared_ptr<const Galley> laid_out(const std::string& key) const;
  void keep_laid_out(const std::string& key, std::shared_ptr<const Galley> galley) const;

 private:
  struct Borrow {
    void* atlas;
  };
  explicit Fonts(Borrow borrow);
  struct State;
  std::unique_ptr<State> state_;
};

// Decodes UTF-8; invalid bytes each give U+FFFD, never part of a sequence.
std::vector<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view text);

struct TextLayout {
  float wrap_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  // Ends the last row when text was cut by the row limit.
  std::optional<char32_t> overflow_character = U'…';
  bool break_anywhere = false;
  float pixels_per_point = 1.0f;
};

std::shared_ptr<const Galley> layout_text(const Fonts& fonts, std::string_view text,
                                          const FontId& font, Color32 color,
                                          const TextLayout& layout = {});

// The galley's glyph quads at `pos`, faded by `opacity`, in the galley's
// colour or `color`. With `fonts`, glyph places are read from the atlas as
// it is now.
Mesh galley_mesh(const Galley& galley, Vec2 pos, float opacity, Vec2 white_uv,
                 const Fonts* fonts = nullptr, std::optional<Color32> color = std::nullopt);

}  // namespace veltrane::ui
