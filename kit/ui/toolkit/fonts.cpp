// Faces, families and the glyph atlas. FreeType opens each face once, with
// its variation coordinates set, and renders glyphs on first use into a
// coverage cache; the next atlas build packs the cached glyphs as custom
// glyph rects of the toolkit's atlas and copies their coverage in.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/base/internal_error.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {
namespace {

// Pixel sizes glyphs are baked at; a size in between scales down from the
// next larger one, a larger size scales up from the largest. Every whole
// size of small text is baked as it is: a scaled-down bitmap smears the
// dots of an ellipsis or a colon into commas.
constexpr std::array<int, 12> kBakedPixelSizes{10, 11, 12, 13, 14, 16, 20, 26, 32, 48, 64, 96};

// Picks the first listed size that is at least `pixels`: 15 gives 16, 24 gives 26, and 120 gives
// 96, the largest. The 0.01 allowance keeps a product such as 13.005 at 13 instead of jumping to
// 14. The list must stay ascending for this to find the nearest larger size.
int baked_pixel_size(float pixels) {
  for (int size : kBakedPixelSizes) {
    if (static_cast<float>(size) >= pixels - 0.01f) return size;
  }
  return kBakedPixelSizes.back();
}

constexpr std::string_view kProportional = "proportional";
constexpr std::string_view kMonospace = "monospace";

}  // namespace

// Accepts four printable ASCII characters, with spaces allowed only as trailing padding: "wght"
// and "ab  " pass, " abc" and "a b " do not. `space` remembers that the previous character was a
// space, after which only spaces may follow.
bool is_valid_variation_tag(std::string_view tag) {
  if (tag.size() != 4 || tag[0] == ' ') return false;
  bool space = false;
  for (char c : tag) {
    if (c < 32 || c > 126) return false;
    if (space && c != ' ') return false;
    space = c == ' ';
  }
  return true;
}

// Returns nothing when the data looks like a font, and the reason otherwise. The length test comes
// first because the comparison reads four bytes without checking for the end.
std::optional<std::string> font_signature_error(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12) return "font data is shorter than 12 bytes";
  static constexpr std::array<std::array<std::uint8_t, 4>, 4> kSignatures{{
      {0x00, 0x01, 0x00, 0x00},
      {'O', 'T', 'T', 'O'},
      {'t', 'r', 'u', 'e'},
      {'t', 't', 'c', 'f'},
  }};
  for (const auto& signature : kSignatures) {
    if (std::equal(signature.begin(), signature.end(), bytes.begin())) return std::nullopt;
  }
  return "font data has no TrueType, OpenType or collection signature";
}

// A malformed axis tag goes through `ensure`, while missing or unrecognised data comes back as an
// error the caller can show. `State::open` indexes four characters of each tag and relies on the
// check made here. A negative face index becomes 0.
tl::expected<FontFace, std::string> FontFace::from_bytes(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::vector<FontVariation> variations,
    GlyphSet glyphs, long face_index) {
  for (const FontVariation& v : variations) {
    base::ensure(is_valid_variation_tag(v.tag), "Invalid variation axis tag");
  }
  if (!bytes) return tl::unexpected(std::string("font data is missing"));
  if (auto error = font_signature_error(*bytes)) return tl::unexpected(*error);
  FontFace face;
  face.bytes_ = std::move(bytes);
  face.variations_ = std::move(variations);
  face.glyphs_ = std::move(glyphs);
  face.face_index_ = face_index < 0 ? 0 : face_index;
  return face;
}

struct Fonts::State {
  // Entries are only ever appended, so an index into `faces` names the same face for the life of
  // the state.
  struct Face {
    std::string name;
    FontFace face;
    FT_Face ft = nullptr;
    float ascender = 0.8f;   // in ems
    float descender = 0.2f;  // in ems, positive below the baseline
    // Ems rasterised per em of the requested size: the built-in face is
    // drawn, as the toolkit does, with its full height as the size.
    float scale = 1.0f;
    std::vector<int> sets_queued;  // pixel sizes whose glyph set was queued
  };
  // One glyph of one face at one baked pixel size.
  struct Baked {
    int face = 0;
    unsigned glyph_index = 0;
    int pixels = 0;
    ImWchar id = 0;        // the character it was first baked for (toolkit glyph id)
    float advance = 0.0f;  // in pixels
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
    int rect = -1;  // custom rect of the last build
    // Once set, this stays set: later rebuilds skip the glyph, and `glyph()` hands out the face's
    // fallback box instead.
    bool over_budget = false;
    Rect uv;
  };
  // `faces` is in order of preference: the first face that has a character supplies it, and the
  // front one also sets the baseline and row height of the whole family.
  struct Family {
    std::string name;
    std::vector<int> faces;
    // chr -> (face, glyph index); the face is -1 when no face has it.
    std::unordered_map<char32_t, std::pair<int, unsigned>> lookup;
    // Per baked size, the slots of ASCII characters: most text is ASCII.
    std::vector<std::pair<int, std::array<std::uint32_t, 128>>> ascii_slots;
    // Must follow a change to `faces`. Both caches hold answers worked out from the old list,
    // including the -1 of characters that no face had then.
    void forget() {
      lookup.clear();
      ascii_slots.clear();
    }
  };

  FT_Library library = nullptr;
  ImFontAtlas own;
  // Points at `own` unless the borrowing constructor swaps in another atlas, which it does before
  // anything is registered. A borrowed atlas is not freed here and has to outlive this state.
  ImFontAtlas* atlas = &own;
  std::vector<Face> faces;  // replaced faces stay (unlisted): slots name them
  std::vector<Family> families;
  // Append-only, since a slot is an index into it and is held by `baked_index`, `ascii_slots` and
  // the callers of `glyph()`. Removing or reordering entries would make those slots name other
  // glyphs.
  std::vector<Baked> baked;
  std::unordered_map<std::uint64_t, std::uint32_t> baked_index;
  // Slots with pixels that are not yet in the atlas. Any entry makes the next `rebuild` do its
  // work.
  std::vector<std::uint32_t> pending;
  // One toolkit font per face and pixel size, holding its glyph rects.
  std::unordered_map<std::uint64_t, std::unique_ptr<ImFont>> toolkit_fonts;
  int own_rects = -1;        // the atlas's custom rects before ours
  std::size_t own_area = 0;  // the atlas's own glyphs, in pixels
  int max_side = kMaxAtlasSide;
  std::size_t budget_used = 0;
  bool warned_full = false;
  std::array<std::uint8_t, 256> alpha_from_coverage = [] {
    std::array<std::uint8_t, 256> identity{};
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>(i);
    return identity;
  }();
  bool redraw = false;  // every glyph, at the next update
  // Goes up by one with each rebuild. A galley carrying an older number holds texture places that
  // are no longer right.
  std::uint64_t generation = 1;
  // Galleys by what they were laid out from, and the update that last
  // found each.
  struct LaidOut {
    std::shared_ptr<const Galley> galley;
    std::uint64_t asked = 0;
  };
  std::unordered_map<std::string, LaidOut> laid_out;
  std::uint64_t updates = 0;

  // Faces are closed before the library they came from. This runs in the destructor body, so the
  // font bytes that FreeType reads are still held by `faces` at that point.
  ~State() {
    for (Face& f : faces) {
      if (f.ft != nullptr) FT_Done_Face(f.ft);
    }
    if (library != nullptr) FT_Done_FreeType(library);
  }

  Family* find_family(std::string_view name) {
    for (Family& f : families) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
  // An unknown family, or one left without faces, falls back to the proportional one, which
  // `register_built_in` has to have added. That one's face list may be empty too, so callers test
  // it.
  Family& family_or_default(std::string_view name) {
    Family* f = find_family(name);
    if (f == nullptr || f->faces.empty()) f = find_family(kProportional);
    return *f;
  }

  // Opens the face, applies its variations and returns its index. FreeType reads the font data in
  // place rather than copying it, so the entry keeps `face`, and with it the bytes, for as long as
  // the handle is open.
  tl::expected<int, std::string> open(std::string name, FontFace face) {
    FT_Face ft = nullptr;
    const auto& bytes = face.bytes();
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(face.face_index()), &ft) != 0) {
      return tl::unexpected("FreeType cannot open the face \"" + name + "\"");
    }
    if (!face.variations().empty() && FT_HAS_MULTIPLE_MASTERS(ft)) {
      FT_MM_Var* mm = nullptr;
      if (FT_Get_MM_Var(ft, &mm) == 0) {
        std::vector<FT_Fixed> coords(mm->num_axis);
        for (FT_UInt a = 0; a < mm->num_axis; ++a) {
          const FT_Var_Axis& axis = mm->axis[a];
          // Axes start at the font's own default, so those not asked for keep it. If a tag is
          // listed twice, the later finite value wins, and a tag the font lacks has no effect.
          coords[a] = axis.def;
          for (const FontVariation& v : face.variations()) {
            const auto tag = static_cast<FT_ULong>((static_cast<unsigned char>(v.tag[0]) << 24) |
                                                   (static_cast<unsigned char>(v.tag[1]) << 16) |
                                                   (static_cast<unsigned char>(v.tag[2]) << 8) |
                                                   static_cast<unsigned char>(v.tag[3]));
            if (axis.tag != tag || !std::isfinite(v.value)) continue;
            // FreeType takes 16.16 fixed point: 400.5 becomes 400.5 * 65536 = 26247168, which is
            // then held within the axis's limits.
            const auto fixed = static_cast<FT_Fixed>(std::lround(v.value * 65536.0));
            coords[a] = std::clamp(fixed, axis.minimum, axis.maximum);
          }
        }
        FT_Set_Var_Design_Coordinates(ft, mm->num_axis, coords.data());
        FT_Done_MM_Var(library, mm);
      }
    }
    Face entry;
    entry.name = std::move(name);
    entry.face = std::move(face);
    entry.ft = ft;
    // Fonts without usable metrics keep the 0.8 and 0.2 defaults. FreeType gives the descender as
    // negative below the baseline, hence the sign change.
    if (ft->units_per_EM > 0 && ft->ascender > 0) {
      const float em = static_cast<float>(ft->units_per_EM);
      entry.ascender = static_cast<float>(ft->ascender) / em;
      entry.descender = static_cast<float>(-ft->descender) / em;
    }
    faces.push_back(std::move(entry));
    return static_cast<int>(faces.size() - 1);
  }

  // Tries the family's faces in order and caches the answer, misses included, so an absent
  // character costs one search. Glyph index 0 is FreeType's way of saying that the face lacks the
  // character.
  std::pair<int, unsigned> resolve(Family& family, char32_t chr) {
    if (auto it = family.lookup.find(chr); it != family.lookup.end()) return it->second;
    std::pair<int, unsigned> found{-1, 0};
    for (int f : family.faces) {
      const FT_UInt index = FT_Get_Char_Index(faces[static_cast<std::size_t>(f)].ft, chr);
      if (index != 0) {
        found = {f, index};
        break;
      }
    }
    family.lookup.emplace(chr, found);
    return found;
  }

  // Face from bit 40 up, pixel size in bits 32 to 39, glyph index in the low 32. `rebuild` reads
  // the size back with `(key >> 32) & 0xff`, so a baked size must stay below 256; the largest is
  // 96.
  static std::uint64_t baked_key(int face, unsigned glyph, int pixels) {
    return (static_cast<std::uint64_t>(face) << 40) | (static_cast<std::uint64_t>(pixels) << 32) |
           glyph;
  }

  // The slot of a glyph at a baked size, rendering it on first use.
  std::uint32_t bake(int face_index, unsigned glyph, int pixels, char32_t chr) {
    const std::uint64_t key = baked_key(face_index, glyph, pixels);
    if (auto it = baked_index.find(key); it != baked_index.end()) return it->second;
    Face& face = faces[static_cast<std::size_t>(face_index)];
    Baked b;
    b.face = face_index;
    b.glyph_index = glyph;
    b.pixels = pixels;
    // Characters outside 1 to 0xffff share the id 0xfffd, so U+1F600 gets it as well. Drawing
    // through `glyph()` is not affected, because it finds the glyph by slot and not by this id.
    b.id = chr > 0 && chr <= 0xffff ? static_cast<ImWchar>(chr) : static_cast<ImWchar>(0xfffd);
    const float em_pixels = static_cast<float>(pixels) * face.scale;
    // At 72 dpi a point is a pixel, and sizes are in 64ths: 13 pixels at a scale of 0.8 is 10.4,
    // passed as 666.
    FT_Set_Char_Size(face.ft, 0, static_cast<FT_F26Dot6>(std::lround(em_pixels * 64.0f)), 72, 72);
    // Unhinted, so advances scale linearly and every size measures alike.
    if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot g = face.ft->glyph;
      b.advance = static_cast<float>(g->linearHoriAdvance) / 65536.0f;
      if (FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) == 0 &&
          g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        b.left = g->bitmap_left;
        b.top = g->bitmap_top;
        b.width = static_cast<int>(g->bitmap.width);
        b.height = static_cast<int>(g->bitmap.rows);
        b.coverage.resize(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height));
        // Copied row by row, because FreeType's `pitch` may differ from the width, while
        // `coverage` is packed without gaps.
        for (int y = 0; y < b.height; ++y) {
          const unsigned char* row =
              g->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * g->bitmap.pitch;
          std::memcpy(b.coverage.data() + static_cast<std::size_t>(y) * b.width, row,
                      static_cast<std::size_t>(b.width));
        }
      }
    }
    const auto slot = static_cast<std::uint32_t>(baked.size());
    // Glyphs without pixels, such as a space, need no place in the atlas and so do not cause a
    // rebuild.
    if (b.width > 0 && b.height > 0) pending.push_back(slot);
    baked.push_back(std::move(b));
    baked_index.emplace(key, slot);
    // Comes after the glyph is stored and indexed, because this call bakes more glyphs. Earlier,
    // `slot` would no longer match the end of `baked`, and the set could bake this same glyph a
    // second time.
    queue_glyph_set(face_index, pixels);
    return slot;
  }

  // A face's declared glyphs join the atlas with its first glyph at a size.
  void queue_glyph_set(int face_index, int pixels) {
    Face& face = faces[static_cast<std::size_t>(face_index)];
    if (std::find(face.sets_queued.begin(), face.sets_queued.end(), pixels) !=
        face.sets_queued.end()) {
      return;
    }
    // Recorded before any baking: `bake` calls back into this function, and the entry is what ends
    // the recursion.
    face.sets_queued.push_back(pixels);
    auto add = [&](char32_t chr) {
      const FT_UInt index = FT_Get_Char_Index(face.ft, chr);
      if (index != 0) bake(face_index, index, pixels, chr);
    };
    // The fallback box first, so it is in the atlas whenever others are.
    bake(face_index, 0, pixels, 0xfffd);
    for (const auto& [from, to] : face.face.glyphs().ranges) {
      // The upper bound also ends the loop for a range whose `to` lies beyond Unicode; without it,
      // a `to` of the type's largest value would wrap `c` round and never finish.
      for (char32_t c = from; c <= to && c <= 0x10ffff; ++c) add(c);
    }
    for (const auto& [chr, at] : decode_utf8(face.face.glyphs().sample_text)) add(chr);
  }

  // Made on first request and owned through a pointer, so the `ImFont` keeps its address when the
  // map grows. The atlas's custom rects refer to it.
  ImFont* toolkit_font(int face, int pixels) {
    auto& font = toolkit_fonts[baked_key(face, 0, pixels)];
    if (!font) {
      font = std::make_unique<ImFont>();
      font->FontSize = static_cast<float>(pixels);
      font->ContainerAtlas = atlas;
    }
    return font.get();
  }

  void register_built_in() {
    if (atlas->ConfigData.empty()) atlas->AddFontDefault();
    if (!atlas->IsBuilt()) atlas->Build();
    const ImFontConfig& config = atlas->ConfigData[0];
    const auto* data = static_cast<const std::uint8_t*>(config.FontData);
    // The bytes are copied, so the built-in face does not depend on the atlas keeping its font
    // data.
    auto bytes =
        std::make_shared<const std::vector<std::uint8_t>>(data, data + config.FontDataSize);
    GlyphSet set;
    set.ranges = {{0x20, 0x7e}};
    auto face = FontFace::from_bytes(std::move(bytes), {}, std::move(set));
    if (!face) return;
    auto opened = open(std::string(kBuiltInFace), std::move(*face));
    if (opened) {
      Face& built_in = faces[static_cast<std::size_t>(*opened)];
      // Shrinks the em so that ascender plus descender fill the requested size. With 0.9 and 0.3
      // the height is 1.2, the scale 0.833, and the metrics become 0.75 and 0.25, which add up to
      // 1.
      const float height = built_in.ascender + built_in.descender;
      if (height > 0.0f) {
        built_in.scale = 1.0f / height;
        built_in.ascender /= height;
        built_in.descender /= height;
      }
    }
    families.push_back(Family{std::string(kProportional), {}, {}, {}});
    families.push_back(Family{std::string(kMonospace), {}, {}, {}});
    if (opened) {
      families[0].faces.push_back(*opened);
      families[1].faces.push_back(*opened);
    }
  }

  void warn_full_once() {
    if (warned_full) return;
    warned_full = true;
    std::fprintf(stderr, "fonts: the glyph atlas is full (%dx%d); new glyphs draw as boxes\n",
                 max_side, max_side);
  }

  // Repacks every baked glyph, not just the pending ones, from the stored coverage, so FreeType is
  // not asked again. Returns false without touching the atlas when nothing is pending and no
  // redraw was requested. Texture places obtained earlier are out of date after a true result.
  bool rebuild() {
    if (pending.empty() && !redraw) return false;
    redraw = false;
    // Measured once, before the first rects are added here. Cutting `CustomRects` back to this
    // count on each rebuild drops the previous round's glyph rects and keeps those that were there
    // before.
    if (own_rects < 0) {
      if (!atlas->IsBuilt()) atlas->Build();
      own_rects = atlas->CustomRects.Size;
      own_area = static_cast<std::size_t>(atlas->TexWidth) * atlas->TexHeight;
    }
    atlas->CustomRects.resize(own_rects);
    for (auto& [key, font] : toolkit_fonts) {
      // Clearing also resets the font's size and atlas pointer, so both are set again before
      // glyphs are added to it.
      font->ClearOutputData();
      font->FontSize = static_cast<float>((key >> 32) & 0xff);
      font->ContainerAtlas = atlas;
    }
    // Room for the toolkit's own glyphs and slack for packing.
    const std::size_t area = static_cast<std::size_t>(max_side) * max_side * 6 / 10;
    // 60 percent of the largest square, less what the toolkit's own glyphs take. A side of 1024
    // gives 629145 pixels before that deduction.
    const std::size_t budget = area > own_area ? area - own_area : 0;
    budget_used = 0;
    const int pad = atlas->TexGlyphPadding + 1;
    for (Baked& b : baked) {
      b.rect = -1;
      b.uv = {};
      if (b.width <= 0 || b.height <= 0) continue;
      const std::size_t area = static_cast<std::size_t>(b.width + pad) * (b.height + pad);
      if (b.over_budget || budget_used + area > budget) {
        b.over_budget = true;
        warn_full_once();
        continue;
      }
      budget_used += area;
      // The toolkit measures y downwards, while FreeType's `top` counts upwards from the baseline,
      // hence the minus sign.
      b.rect = atlas->AddCustomRectFontGlyph(
          toolkit_font(b.face, b.pixels), b.id, b.width, b.height, b.advance,
          ImVec2(static_cast<float>(b.left), static_cast<float>(-b.top)));
    }
    pending.clear();
    // Aims at a roughly square texture about half full: 200000 pixels give 447 / 0.7 = 639, so the
    // width doubles from 512 to 1024.
    const double side = std::sqrt(static_cast<double>(budget_used)) / 0.7;
    int width = 512;
    while (width < max_side && width < side) width *= 2;
    atlas->TexDesiredWidth = width;
    // Assigns the rects their places and allocates the pixels, so coverage can be copied in only
    // after this.
    atlas->Build();
    if (atlas->TexHeight > max_side) warn_full_once();
    unsigned char* pixels = atlas->TexPixelsAlpha8;
    for (Baked& b : baked) {
      if (b.rect < 0 || pixels == nullptr) continue;
      const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(b.rect);
      for (int y = 0; y < b.height; ++y) {
        unsigned char* to = pixels + static_cast<std::size_t>(r->Y + y) * atlas->TexWidth + r->X;
        const std::uint8_t* from = b.coverage.data() + static_cast<std::size_t>(y) * b.width;
        for (int x = 0; x < b.width; ++x) to[x] = alpha_from_coverage[from[x]];
      }
      ImVec2 uv0;
      ImVec2 uv1;
      atlas->CalcCustomRectUV(r, &uv0, &uv1);
      b.uv = {{uv0.x, uv0.y}, {uv1.x, uv1.y}};
    }
    for (auto& [key, font] : toolkit_fonts) {
      if (!font->Glyphs.empty()) font->BuildLookupTable();
    }
    // The toolkit's RGBA copy is made from the coverage on next request.
    int w = 0;
    int h = 0;
    unsigned char* rgba = nullptr;
    // The toolkit converts once per build and keeps the result. Asked for before the copy loop,
    // the RGBA image would lack these glyphs.
    atlas->GetTexDataAsRGBA32(&rgba, &w, &h);
    ++generation;
    return true;
  }
};

// The library has to exist before the built-in face is registered, since registering opens a face
// with it.
Fonts::Fonts() : state_(std::make_unique<State>()) {
  FT_Init_FreeType(&state_->library);
  state_->register_built_in();
}

std::unique_ptr<Fonts> Fonts::borrowing_toolkit_atlas(void* atlas) {
  auto fonts = std::unique_ptr<Fonts>(new Fonts(Borrow{static_cast<ImFontAtlas*>(atlas)}));
  return fonts;
}

Fonts::Fonts(Borrow borrow) : state_(std::make_unique<State>()) {
  FT_Init_FreeType(&state_->library);
  state_->atlas = static_cast<ImFontAtlas*>(borrow.atlas);
  state_->register_built_in();
}

Fonts::~Fonts() = default;

tl::expected<void, std::string> Fonts::add_face(std::string name, FontFace face,
                                                const std::vector<FamilyPlacement>& families) {
  state_->laid_out.clear();
  State& s = *state_;
  // Opened before any family is touched, so a failure leaves the lists as they were. The new face
  // is in no family yet, and the removal by name below therefore takes out only its predecessors.
  auto opened = s.open(name, std::move(face));
  if (!opened) return tl::unexpected(opened.error());
  for (State::Family& f : s.families) {
    std::erase_if(f.faces,
                  [&](int i) { return s.faces[static_cast<std::size_t>(i)].name == name; });
    f.forget();
  }
  for (const FamilyPlacement& place : families) {
    State::Family* f = s.find_family(place.family);
    if (f == nullptr) f = &s.families.emplace_back(State::Family{place.family, {}, {}, {}});
    // With [A] in the family, placing B first gives [B, A], and B then sets the row height and
    // baseline too. Otherwise B only fills in characters that A lacks.
    if (place.priority == FontPriority::First) {
      f->faces.insert(f->faces.begin(), *opened);
    } else {
      f->faces.push_back(*opened);
    }
    f->forget();
  }
  return {};
}

std::vector<std::string> Fonts::family(std::string_view name) const {
  std::vector<std::string> out;
  if (const State::Family* f = state_->find_family(name)) {
    for (int i : f->faces) out.push_back(state_->faces[static_cast<std::size_t>(i)].name);
  }
  return out;
}

std::optional<FontFace> Fonts::face(std::string_view name) const {
  // Replaced faces stay in the list; the latest of a name is the live one.
  for (auto it = state_->faces.rbegin(); it != state_->faces.rend(); ++it) {
    if (it->name == name) return it->face;
  }
  return std::nullopt;
}

// Resolves the character, bakes it if needed and returns its metrics in points. A glyph new to the
// cache has its advance and quad at once, but an empty `uv` until `update_atlas` packs it. A size
// that is not finite and positive gives an empty result.
Fonts::GlyphInfo Fonts::glyph(char32_t chr, const FontId& font, float pixels_per_point) const {
  State& s = *state_;
  GlyphInfo info;
  if (!std::isfinite(font.size) || !(font.size > 0.0f)) return info;
  const float ppp =
      std::isfinite(pixels_per_point) && pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  State::Family& family = s.family_or_default(font.family);
  if (family.faces.empty()) return info;
  const int pixels = baked_pixel_size(font.size * ppp);
  std::uint32_t* ascii = nullptr;
  if (chr < 128) {
    auto it = std::find_if(family.ascii_slots.begin(), family.ascii_slots.end(),
                           [&](const auto& entry) { return entry.first == pixels; });
    if (it == family.ascii_slots.end()) {
      family.ascii_slots.emplace_back(pixels, std::array<std::uint32_t, 128>{});
      it = family.ascii_slots.end() - 1;
      it->second.fill(GlyphInfo::kNoSlot);
    }
    // This pointer stays good across the calls below: neither `resolve` nor `bake` changes
    // `ascii_slots`.
    ascii = &it->second[chr];
  }
  std::uint32_t slot = ascii != nullptr ? *ascii : GlyphInfo::kNoSlot;
  if (slot == GlyphInfo::kNoSlot) {
    auto [face, index] = s.resolve(family, chr);
    if (face < 0) {
      face = family.faces.front();  // its fallback box
      index = 0;
    }
    slot = s.bake(face, index, pixels, chr);
    if (ascii != nullptr) *ascii = slot;
  }
  if (s.baked[slot].over_budget) {
    slot = s.bake(s.baked[slot].face, 0, pixels, 0xfffd);  // the atlas is full
  }
  const State::Baked& b = s.baked[slot];
  const int face = b.face;
  // From baked pixels back to points, which covers both the size difference and the display scale:
  // size 12 at 2 pixels per point needs 24, bakes at 26 and scales by 12 / 26.
  const float scale = font.size / static_cast<float>(pixels);
  const State::Face& primary = s.faces[static_cast<std::size_t>(family.faces.front())];
  // Taken from the family's first face even when another one supplies the glyph, so mixed faces
  // sit on one line. With a baseline of 6, a scale of 0.5 and `top` and `height` both 12, the quad
  // runs from y 0 to 6.
  const float baseline = primary.ascender * font.size;
  info.advance = b.advance * scale;
  info.quad = {{static_cast<float>(b.left) * scale, baseline - static_cast<float>(b.top) * scale},
               {static_cast<float>(b.left + b.width) * scale,
                baseline + static_cast<float>(b.height - b.top) * scale}};
  info.uv = b.uv;
  info.slot = slot;
  info.face = s.faces[static_cast<std::size_t>(face)].name;
  return info;
}

Fonts::GlyphInfo Fonts::glyph(char32_t chr, float size) const {
  return glyph(chr, FontId{size, std::string(kProportional)});
}

float Fonts::row_height(const FontId& font) const {
  State& s = *state_;
  if (!std::isfinite(font.size) || !(font.size > 0.0f)) return 0.0f;
  const State::Family& family = s.family_or_default(font.family);
  if (family.faces.empty()) return font.size;
  const State::Face& primary = s.faces[static_cast<std::size_t>(family.faces.front())];
  return (primary.ascender + primary.descender) * font.size;
}

float Fonts::row_height(float size) const { return row_height(FontId{size, "proportional"}); }

// Lets a holder of a slot read its current place after a rebuild. An unknown slot, or a glyph that
// is not packed, gives an empty rectangle.
Rect Fonts::slot_uv(std::uint32_t slot) const {
  if (slot >= state_->baked.size()) return {};
  return state_->baked[slot].uv;
}

Vec2 Fonts::white_uv() const {
  return {state_->atlas->TexUvWhitePixel.x, state_->atlas->TexUvWhitePixel.y};
}

void Fonts::set_alpha_from_coverage(const std::array<std::uint8_t, 256>& table) {
  state_->laid_out.clear();
  if (table == state_->alpha_from_coverage) return;
  state_->alpha_from_coverage = table;
  // The stored coverage is unmapped, so a new table needs only a repack, done by the next
  // `update_atlas`.
  state_->redraw = true;
}

void Fonts::limit_atlas_side(int side) {
  state_->max_side = std::clamp(side, 256, kMaxAtlasSide);
  state_->laid_out.clear();
}

bool Fonts::has_pending_glyphs() const { return !state_->pending.empty() || state_->redraw; }
bool Fonts::update_atlas() {
  State& s = *state_;
  // Drops galleys not kept or found since the previous call. With `updates` at 7, those stamped 7
  // survive and those stamped 6 go; the counter then becomes 8, and a survivor must be asked for
  // again to last beyond the next call.
  for (auto it = s.laid_out.begin(); it != s.laid_out.end();) {
    it = it->second.asked == s.updates ? std::next(it) : s.laid_out.erase(it);
  }
  ++s.updates;
  const bool rebuilt = s.rebuild();
  // Galleys keep the glyph places of the atlas they were laid out with.
  if (rebuilt) s.laid_out.clear();
  return rebuilt;
}

// Finding a galley also stamps it, which carries it through the next `update_atlas`. One laid out
// for an older atlas counts as not found.
std::shared_ptr<const Galley> Fonts::laid_out(const std::string& key) const {
  const auto found = state_->laid_out.find(key);
  if (found == state_->laid_out.end() ||
      found->second.galley->atlas_generation != state_->generation) {
    return nullptr;
  }
  found->second.asked = state_->updates;
  return found->second.galley;
}

void Fonts::keep_laid_out(const std::string& key, std::shared_ptr<const Galley> galley) const {
  state_->laid_out[key] = {std::move(galley), state_->updates};
}
std::uint64_t Fonts::atlas_generation() const { return state_->generation; }

// Carries the whole atlas image, not just what changed since the last call. The toolkit's pixels
// have straight alpha, so each goes through `from_straight` on the way.
TextureDelta Fonts::atlas_delta() const {
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  state_->atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  TextureDelta d;
  d.id = 0;
  d.width = w;
  d.height = h;
  d.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < d.rgba.size(); i += 4) {
    const Color32 c =
        Color32::from_straight(pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
    d.rgba[i] = c.r;
    d.rgba[i + 1] = c.g;
    d.rgba[i + 2] = c.b;
    d.rgba[i + 3] = c.a;
  }
  return d;
}

}  // namespace veltrane::ui
