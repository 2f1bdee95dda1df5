// The colour kernels' and the sampler's cases, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"
#include "kit/raster/texture/texture_store.hpp"
#include "raster_fixture.hpp"

namespace veltrane::raster {
namespace {

using testing::rgba;

TEST(ColourKernels, OverFollowsItsEdgeCases) {
  struct Case {
    const char* name;
    std::uint32_t src, dst, expected;
  };
  // The rule is source plus destination times (255 - source alpha) / 255, capped at 255 per byte.
  // For "alpha 128 over white" the destination keeps 255 * 127 / 255 = 127, giving 100 + 127 =
  // 227, 0 + 127 = 127 and 60 + 127 = 187. In "saturates" red would be 200 + about 122, so it
  // stops at 255.
  const Case cases[] = {
      {"opaque source replaces", rgba(10, 20, 30, 255), rgba(200, 200, 200, 255),
       rgba(10, 20, 30, 255)},
      {"transparent source keeps", rgba(0, 0, 0, 0), rgba(1, 2, 3, 4), rgba(1, 2, 3, 4)},
      {"half over white", rgba(128, 128, 128, 128), rgba(255, 255, 255, 255),
       rgba(255, 255, 255, 255)},
      {"saturates", rgba(200, 0, 0, 100), rgba(200, 0, 0, 255), rgba(255, 0, 0, 255)},
      {"alpha 0 adds", rgba(5, 6, 7, 0), rgba(250, 10, 0, 0), rgba(255, 16, 7, 0)},
      {"alpha 128 over white", rgba(100, 0, 60, 128), rgba(255, 255, 255, 255),
       rgba(227, 127, 187, 255)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(over(c.src, c.dst), c.expected) << c.name;
    std::vector<std::uint32_t> row{c.dst, c.dst, c.dst};
    const std::vector<std::uint32_t> source{c.src, c.src, c.src};
    for (ColorPath path : testing::supported_color_paths()) {
      // Three pixels are fewer than one four-pixel SSE register holds, so this runs the short-row
      // handling of the vector paths. The row is refilled because the blend overwrites it.
      row.assign(3, c.dst);
      color_kernels(path).blend_row_over(source, row);
      EXPECT_EQ(row, std::vector<std::uint32_t>(3, c.expected)) << c.name;
    }
  }
}

TEST(ColourKernels, ModulateByWhiteOrFullKeepsTheOther) {
  // Runs through all byte values in both argument orders, since a rounding slip could show at just
  // a few of them.
  for (std::uint32_t x = 0; x < 256; ++x) {
    ASSERT_EQ(modulate(rgba(255, 255, 255, 255), rgba(x, x, x, x)), rgba(x, x, x, x));
    ASSERT_EQ(modulate(rgba(x, x, x, x), rgba(255, 255, 255, 255)), rgba(x, x, x, x));
  }
  // Per byte the product is divided by 255: 128 * 128 / 255 is about 64.25 and gives 64, 64 * 128
  // / 255 is about 32.1 and gives 32.
  EXPECT_EQ(modulate(rgba(128, 64, 255, 2), rgba(128, 128, 0, 255)), rgba(64, 32, 0, 2));
}

TEST(ColourKernels, GradientRowConvertsAddingAHalf) {
  GradientState state;
  for (int i = 0; i < 4; ++i) state.step.c[i] = 0.5f;
  std::vector<std::uint32_t> row(3, 0);
  // The three pixels see 0, 0.5 and 1. Then 0.5 * 255 + 0.5 is exactly 128, and 1 * 255 + 0.5 is
  // cut to 255. The state has moved three steps by the end, to 1.5.
  blend_span_gradient_over_scalar(0xffffffffu, state, row);
  EXPECT_EQ(row, (std::vector<std::uint32_t>{0, rgba(128, 128, 128, 128), 0xffffffffu}));
  EXPECT_FLOAT_EQ(state.current.c[0], 1.5f);
  // Lanes a little past 1 or below 0 clamp.
  EXPECT_EQ(to_byte(1.0000001f), 255u);
  EXPECT_EQ(to_byte(-0.0000001f), 0u);
  // Converting NaN to an integer is undefined in C++, so it has to be turned into 0 before the
  // cast.
  EXPECT_EQ(to_byte(std::nanf("")), 0u);
}

TEST(ColourKernels, TintedRowsMustBeOfEqualLength) {
  std::vector<std::uint32_t> source(4, 0xffffffffu);
  std::vector<std::uint32_t> destination(3, 0);
  EXPECT_THROW(blend_row_tinted_over_scalar(source, destination, 0xffffffffu), base::InternalError);
  destination.resize(4);
  // A white source takes on the tint itself, and the tint's alpha of 255 replaces the destination
  // completely.
  blend_row_tinted_over_scalar(source, destination, rgba(10, 20, 30, 255));
  EXPECT_EQ(destination, std::vector<std::uint32_t>(4, rgba(10, 20, 30, 255)));
}

// Goes through a real store update, so the sampler is tested on a texture in its stored form. The
// result is a copy, as the store ends with the function.
RasterTexture texture_of(std::size_t w, std::size_t h, std::vector<std::uint32_t> pixels,
                         std::uint8_t filter, std::uint8_t wrap) {
  TextureStore store;
  RasterTextureSet set;
  set.image.width = w;
  set.image.height = h;
  set.image.pixels = std::move(pixels);
  set.image.options.filter = filter;
  set.image.options.wrap = wrap;
  raster_texture_store_update(store, false, std::span(&set, 1));
  return store.textures.at(set.id);
}

TEST(TextureSampling, FollowsItsEdgeCases) {
  const std::uint32_t a = rgba(10, 100, 200, 255);
  const std::uint32_t b = rgba(21, 0, 51, 0);
  const std::uint32_t half = rgba(16, 50, 126, 128);  // per byte (a + b) / 2 + 0.5, cut
  struct Case {
    const char* name;
    std::uint8_t filter, wrap;
    float u, v;
    std::uint32_t expected;
  };
  // The two texels have their centres at u = 0.25 and 0.75. Bilinear at u = 0 lies half a texel
  // left of the first centre: clamp finds a on both sides, repeat takes b from the other end and
  // gives the half blend. Mirror turns 1.25 into 2 - 1.25 = 0.75, which is b. NaN must still pick
  // a texel, the first.
  const Case cases[] = {
      {"bilinear clamp at 0", 1, kWrapClamp, 0.0f, 0.0f, a},
      {"bilinear clamp in the middle", 1, kWrapClamp, 0.5f, 0.5f, half},
      {"bilinear repeat at 0 blends the ends", 1, kWrapRepeat, 0.0f, 0.5f, half},
      {"nearest mirror 1.25 as 0.75", 0, kWrapMirror, 1.25f, 0.5f, b},
      {"nearest mirror -0.25 as 0.25", 0, kWrapMirror, -0.25f, 0.5f, a},
      {"nearest clamp past 1", 0, kWrapClamp, 1.0001f, 0.5f, b},
      {"nearest repeat 1.75", 0, kWrapRepeat, 1.75f, 0.5f, b},
      {"nearest NaN", 0, kWrapClamp, std::nanf(""), 0.5f, a},
  };
  for (const Case& c : cases) {
    const RasterTexture t = texture_of(2, 1, {a, b}, c.filter, c.wrap);
    EXPECT_EQ(raster_texture_sample(t, c.u, c.v), c.expected) << c.name;
  }
  const std::uint32_t white = 0xffffffffu;
  for (std::uint8_t filter : {0, 1}) {
    for (std::uint8_t wrap : {kWrapClamp, kWrapRepeat, kWrapMirror}) {
      // With a single texel, every neighbour is that texel whatever the wrap, so a wrong index or
      // bilinear weights that lose a unit would show as something other than white.
      const RasterTexture t = texture_of(1, 1, {white}, filter, wrap);
      for (float u : {-3.7f, 0.0f, 0.3f, 1.0f, 12.5f}) {
        EXPECT_EQ(raster_texture_sample(t, u, 0.77f), white) << int(filter) << int(wrap) << u;
      }
    }
  }
}

TEST(TextureStore, UploadsPatchesFreesAndGenerations) {
  TextureStore store;
  const RasterTextureId id{1, 9};
  RasterTextureSet whole;
  whole.id = id;
  whole.image.width = 2;
  whole.image.height = 2;
  whole.image.pixels = {1, 2, 3, 4};
  RasterTextureSet second = whole;
  second.image.pixels = {5, 6, 7, 8};
  const RasterTextureSet twice[] = {whole, second};
  // Two uploads of one id in a single call apply in order: the later pixels stay, and each upload
  // takes a generation.
  raster_texture_store_update(store, false, twice);
  EXPECT_EQ(store.textures.at(id).pixels, (std::vector<std::uint32_t>{5, 6, 7, 8}));
  EXPECT_EQ(raster_texture_generation(store, id), 2u);

  RasterTextureSet patch;
  patch.id = id;
  patch.image.width = 1;
  patch.image.height = 1;
  patch.image.pixels = {99};
  // A position makes the update a patch of the existing texture. Column 1 of row 1 is index 1 * 2
  // + 1 = 3, so the 8 becomes 99.
  patch.image.position = RasterPosition{1, 1};
  raster_texture_store_update(store, false, std::span(&patch, 1));
  EXPECT_EQ(store.textures.at(id).pixels, (std::vector<std::uint32_t>{5, 6, 7, 99}));
  EXPECT_EQ(raster_texture_generation(store, id), 3u);

  // Deltas no toolkit sends are ignored whole: no write, no generation.
  RasterTextureSet outside = patch;
  outside.image.position = RasterPosition{2, 0};
  RasterTextureSet miscounted = whole;
  miscounted.image.pixels = {1, 2, 3};
  RasterTextureSet empty = whole;
  empty.image.width = 0;
  empty.image.height = 0;
  empty.image.pixels.clear();
  // One delta reaches past the 2 by 2 texture, one brings 3 pixels for 4, and one has no size.
  const RasterTextureSet refused[] = {outside, miscounted, empty};
  raster_texture_store_update(store, false, refused);
  EXPECT_EQ(store.textures.at(id).pixels, (std::vector<std::uint32_t>{5, 6, 7, 99}));
  EXPECT_EQ(raster_texture_generation(store, id), 3u);
  EXPECT_EQ(store.refused_deltas, 3u);

  // The second id was never uploaded; freeing it must do no harm.
  const RasterTextureId ids[] = {id, RasterTextureId{1, 77}};
  raster_texture_store_free(store, ids);
  EXPECT_EQ(raster_texture_find(store, id), nullptr);
  raster_texture_store_update(store, false, std::span(&patch, 1));  // freed: ignored
  EXPECT_EQ(raster_texture_find(store, id), nullptr);
  // Neither the free nor the ignored patch used up a generation.
  EXPECT_EQ(store.generation_counter, 3u);

  // At the largest 64-bit value one more step would wrap to 0 and could hand out used numbers
  // again, so the store must throw. A whole image is sent because a patch of the freed id would be
  // ignored.
  store.generation_counter = ~0ull;
  try {
    raster_texture_store_update(store, false, std::span(&whole, 1));
    FAIL() << "no internal error";
  } catch (const base::InternalError& error) {
    EXPECT_EQ(error.text(), "texture generations exhausted");
  }
}

TEST(TextureStore, SwapsRedAndBlueOnUpload) {
  TextureStore store;
  RasterTextureSet red;
  red.image.width = 1;
  red.image.height = 1;
  red.image.pixels = {rgba(255, 0, 0, 255)};
  raster_texture_store_update(store, true, std::span(&red, 1));
  const RasterTexture& t = store.textures.at(red.id);
  EXPECT_EQ(t.pixels[0], rgba(0, 0, 255, 255));
  // The swap happens once, in the stored pixels; sampling returns them as stored and does not swap
  // back.
  EXPECT_EQ(raster_texture_sample(t, 0.3f, 0.6f), rgba(0, 0, 255, 255));
}

}  // namespace
}  // namespace veltrane::raster
