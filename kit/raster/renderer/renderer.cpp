/*
 * Runs a frame of the renderer in two steps that share the RasterRenderer's state. Setup matches
 * the primitives against the layer cache, leaves in it just the layers of this frame, and marks
 * for each tile whether layers list it, whether it must be rebuilt and which opaque layer hides
 * the rest. Render then reads those marks and blends the cached layers, in paint order, into the
 * caller's buffer. Setup must therefore run before render, with the same width and height. Pixel
 * buffers of dropped layers go through `released` into `spare`, where the next frame can take them
 * up.
 */
#include "kit/raster/renderer/renderer.hpp"

#include <algorithm>
#include <utility>

#include "core/base/internal_error.hpp"
#include "kit/raster/color/color.hpp"

namespace veltrane::raster {

// Zero is refused before the subtraction below, where an unsigned 0 - 1 would wrap to the largest
// size_t. A surface 640 wide gets max_x 639, the last valid column.
PixelSurface pixel_surface_new(std::uint32_t* pixels, std::size_t len, std::size_t width,
                               std::size_t height) {
  base::ensure(width > 0, "assertion failed: width > 0");
  base::ensure(height > 0, "assertion failed: height > 0");
  return {pixels, len, width, height, width - 1, height - 1};
}

RasterRenderer raster_renderer_new(bool swap_red_blue) {
  RasterRenderer renderer;
  renderer.swap_red_blue = swap_red_blue;
  renderer.color_path = detect_color_path();
  return renderer;
}

// Works only within one tile, so tiles can be rebuilt in whatever order. The layers must come in
// ascending paint index, since each later one is blended over what the earlier ones left.
void raster_canvas_compose(ColorPath path, std::span<const Layer* const> layers,
                           const PixelSurface& canvas, std::size_t column, std::size_t row,
                           std::uint64_t lowest) {
  const ColorKernels& kernels = color_kernels(path);
  const std::size_t x0 = column * kTileSize;
  const std::size_t y0 = row * kTileSize;
  // Tiles at the right and bottom edges are cut to the canvas: at width 130, column 2 runs from
  // 128 to 130, not to 192. A column or row wholly outside gives x0 >= x1 or y0 >= y1 and fails
  // the check below.
  const std::size_t x1 = std::min(x0 + kTileSize, canvas.width);
  const std::size_t y1 = std::min(y0 + kTileSize, canvas.height);
  base::ensure(x0 < x1 && y0 < y1 && y1 * canvas.width <= canvas.len, "tile inside the canvas");
  // The same packing as in the layers' `covered` lists: column 3, row 2 is 3 + 2 * 65536 = 131075.
  const auto key = static_cast<std::uint32_t>(column | (row << 16));
  // Until the first layer lands the tile is taken as 0, and over() of any
  // pixel onto 0 is that pixel: the first layer is copied in and the tile
  // cleared around it, with no separate clearing pass.
  bool written = false;
  for (const Layer* layer : layers) {
    // The layer whose index equals `lowest` is kept: it is the opaque cover itself, and the tile
    // starts from it.
    if (layer->paint_index < lowest) continue;
    const auto found = std::find(layer->covered.begin(), layer->covered.end(), key);
    if (found == layer->covered.end()) continue;
    const std::size_t ix0 = std::max(x0, layer->x0);
    const std::size_t iy0 = std::max(y0, layer->y0);
    const std::size_t ix1 = std::min(x1, layer->x0 + layer->width);
    const std::size_t iy1 = std::min(y1, layer->y0 + layer->height);
    if (ix0 >= ix1 || iy0 >= iy1) continue;
    // `covered`, `spans` and `opaque` run in parallel, so the tile's place in `covered` also finds
    // its row spans.
    const auto index = static_cast<std::size_t>(found - layer->covered.begin());
    // Only the painted span of each row when the layer knows it: the pixels
    // around it are 0, and over() of 0 leaves the canvas as it is.
    const std::uint8_t* spans = layer->spans.size() == layer->covered.size() * kTileSpanBytes
                                    ? layer->spans.data() + index * kTileSpanBytes
                                    : nullptr;
    // Gives the canvas columns to paint in row y, end exclusive. The two bytes per row are offsets
    // from the tile's left edge: with x0 = 64, bytes 5 and 20 give columns 69 to 83. An empty row
    // comes back as {x1, x1}, so that the first layer's clearing fill runs across the whole row
    // and its second fill does nothing.
    const auto columns = [&](std::size_t y) {
      if (y < iy0 || y >= iy1) return std::pair<std::size_t, std::size_t>{x1, x1};
      if (spans == nullptr) return std::pair{ix0, ix1};
      const std::size_t first = std::max(ix0, x0 + spans[2 * (y - y0)]);
      const std::size_t end = std::min(ix1, x0 + spans[2 * (y - y0) + 1]);
      return first < end ? std::pair{first, end} : std::pair<std::size_t, std::size_t>{x1, x1};
    };
    const auto source_of = [&](std::size_t y, std::size_t x) {
      return layer->pixels.data() + (y - layer->y0) * layer->width + (x - layer->x0);
    };
    if (!written) {
      // Every row of the tile is visited, also those outside the layer, because the buffer may
      // still hold the last frame's pixels there.
      for (std::size_t y = y0; y < y1; ++y) {
        std::uint32_t* out = canvas.pixels + y * canvas.width;
        const auto [first, end] = columns(y);
        std::fill(out + x0, out + first, 0u);
        if (first < end) std::copy_n(source_of(y, first), end - first, out + first);
        std::fill(out + end, out + x1, 0u);
      }
      written = true;
      continue;
    }
    for (std::size_t y = iy0; y < iy1; ++y) {
      const auto [first, end] = columns(y);
      if (first >= end) continue;
      kernels.blend_row_over(std::span(source_of(y, first), end - first),
                             std::span(canvas.pixels + y * canvas.width + first, end - first));
    }
  }
  // Reached when no layer paints here any more, for instance after the tile's only layer vanished:
  // its old pixels must go.
  if (!written) {
    for (std::size_t y = y0; y < y1; ++y) {
      std::fill_n(canvas.pixels + y * canvas.width + x0, x1 - x0, 0u);
    }
  }
}

void raster_frame_setup(RasterRenderer& r, std::size_t width, std::size_t height,
                        std::span<const RasterPrimitive> primitives,
                        const RasterTextureDelta& textures, float scale) {
  base::ensure(width > 0, "assertion failed: width > 0");
  base::ensure(height > 0, "assertion failed: height > 0");
  base::ensure(scale > 0.0f, "assertion failed: pixels_per_point > 0.0");
  r.changed_primitives = 0;
  r.counters = RasterCounters{};
  // On a new size the whole cache is dropped, so no layer is left to be reused or moved and each
  // mesh is drawn afresh.
  if (width == r.canvas_width && height == r.canvas_height) {
    r.size_changed = false;
  } else {
    r.canvas_width = width;
    r.canvas_height = height;
    r.canvas_max_x = width - 1;
    r.canvas_max_y = height - 1;
    r.size_changed = true;
    r.layers.clear();
  }
  // The mark is cleared on each layer and set again for those this frame uses; whatever still
  // lacks it at the end is erased.
  for (auto& [fingerprint, entry] : r.layers) entry.layer.seen = false;
  r.viewport_width = static_cast<float>(width);
  r.viewport_height = static_cast<float>(height);
  // Rounded up, so a partial tile counts: width 130 gives (130 + 63) / 64 = 3 tiles.
  r.tiles_across = (width + kTileSize - 1) / kTileSize;
  r.tiles_down = (height + kTileSize - 1) / kTileSize;
  // New texture contents go in before any primitive is prepared, and freed textures leave only at
  // the end, so this frame's meshes can still draw with a texture that it frees.
  raster_texture_store_update(r.textures, r.swap_red_blue, textures.set);

  // These pointers into the cache hold only until entries are erased, which is why the list is
  // emptied again before that happens.
  r.moved.clear();
  for (auto& [fingerprint, entry] : r.layers) r.moved.emplace_back(entry.shape, &entry);
  std::sort(r.moved.begin(), r.moved.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const PrepareContext context{r.tiles_across, r.tiles_down, r.viewport_width, r.viewport_height,
                               &r.textures,    &r.layers,    r.color_path,     r.swap_red_blue,
                               &r.moved,       &r.spare};
  r.prepared.clear();
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    r.prepared.push_back(
        raster_prepare_primitive(context, i, primitives[i], scale, r.scratch_identity));
    r.counters.vertices += primitives[i].mesh.vertices.size();
  }
  // The unchanged layers first, so that a moved mesh knows whether the
  // layer it takes its pixels from stays in this frame too.
  for (PreparedPrimitive& p : r.prepared) {
    // The pixels stay as they are; only the place and paint index are refreshed, and the layer by
    // itself makes no tile dirty.
    if (auto* unchanged = std::get_if<PreparedUnchanged>(&p)) {
      Layer& layer = unchanged->entry->layer;
      layer.paint_index = unchanged->paint_index;
      layer.x0 = unchanged->x0;
      layer.y0 = unchanged->y0;
      layer.seen = true;
      layer.dirty = false;
    }
  }
  for (PreparedPrimitive& p : r.prepared) {
    if (const auto* skip = std::get_if<PreparedSkip>(&p)) {
      r.counters.broken_meshes += skip->broken_mesh;
    } else if (auto* draw = std::get_if<PreparedDraw>(&p)) {
      r.changed_primitives += 1;
      if (draw->moved_from != nullptr) {
        // A layer not seen this frame is removed at its end and its pixels
        // are no longer read: they move. One that stays is copied.
        Layer& source = draw->moved_from->layer;
        if (source.seen) {
          draw->layer.pixels = spare_pixels_take(&r.spare, source.pixels.size());
          draw->layer.pixels.assign(source.pixels.begin(), source.pixels.end());
        } else {
          draw->layer.pixels = std::move(source.pixels);
        }
        layer_collect_tiles(draw->layer, r.tiles_across, r.tiles_down, width, height);
        r.counters.layers_moved += 1;
      }
      // An entry with this identity is overwritten in place, so the cache never gains a second one
      // here; its old buffer is kept for reuse.
      if (LayerCacheEntry* same = layer_cache_find(r.layers, draw->identity)) {
        r.released.push_back(std::move(same->layer.pixels));
        same->layer = std::move(draw->layer);
        same->shape = draw->shape;
        same->large = draw->large;
      } else {
        // Copied out first, because the identity is moved from within the same call and the order
        // in which arguments are evaluated is not fixed.
        const std::uint32_t key = draw->identity.fingerprint;
        r.layers.emplace(key, LayerCacheEntry{std::move(draw->identity), std::move(draw->layer),
                                              draw->shape, draw->large});
      }
    }
  }
  r.prepared.clear();
  r.moved.clear();
  // Room for the next frame's list now, so that an unchanged frame allocates nothing.
  r.moved.reserve(r.layers.size());

  r.tile_flags.assign(r.tiles_across * r.tiles_down, 0);
  // The topmost layer of this frame that paints each tile whole and opaque:
  // what lies beneath it does not show, and its changes leave the tile as it is.
  r.tile_cover.assign(r.tiles_across * r.tiles_down, kNoCover);
  for (const auto& [fingerprint, entry] : r.layers) {
    const Layer& layer = entry.layer;
    // A layer without one opaque flag per listed tile cannot act as a cover, nor can one that
    // vanished.
    if (!layer.seen || layer.opaque.size() != layer.covered.size()) continue;
    for (std::size_t k = 0; k < layer.covered.size(); ++k) {
      if (layer.opaque[k] == 0) continue;
      const std::uint32_t tile = layer.covered[k];
      std::uint64_t& cover = r.tile_cover[(tile >> 16) * r.tiles_across + (tile & 0xffffu)];
      // kNoCover is the largest 64-bit value, so it needs its own test: no paint index would ever
      // compare greater. Of covers 4 and 9, 9 remains.
      if (cover == kNoCover || layer.paint_index > cover) cover = layer.paint_index;
    }
  }
  bool any_dirty = false;
  for (const auto& [fingerprint, entry] : r.layers) {
    const Layer& layer = entry.layer;
    // A vanished layer counts as a change too: its tiles must be rebuilt without it, so this loop
    // has to run before the erase below.
    const bool dirty = layer.dirty || !layer.seen;
    for (std::uint32_t tile : layer.covered) {
      const std::size_t index = (tile >> 16) * r.tiles_across + (tile & 0xffffu);
      std::uint8_t& flag = r.tile_flags[index];
      flag |= kTileCovered;
      // A vanished layer's paint index is the last frame's, comparable with
      // a cover that stayed (its index is part of its identity); a new cover
      // marks the tile itself.
      const std::uint64_t cover = r.tile_cover[index];
      // With a cover at 9, a changed layer at 4 leaves the tile alone, while one at 12, or the
      // cover itself when it is new, marks it dirty.
      if (dirty && (cover == kNoCover || layer.paint_index >= cover)) {
        flag |= kTileDirty;
        any_dirty = true;
      }
    }
  }
  // The buffers are taken out before the erase, which would free them with their entries.
  for (auto& [fingerprint, entry] : r.layers) {
    if (!entry.layer.seen && entry.layer.pixels.capacity() != 0) {
      r.released.push_back(std::move(entry.layer.pixels));
    }
  }
  std::erase_if(r.layers, [](const auto& item) { return !item.second.layer.seen; });
  // The buffers dropped in this frame become the spares, and clearing the other list frees the
  // older spares that nothing took.
  r.spare.swap(r.released);
  r.released.clear();

  r.any_dirty = any_dirty;
  raster_texture_store_free(r.textures, textures.free);
  r.counters.changed_primitives = r.changed_primitives;
  r.counters.layers_held = r.layers.size();
}

bool raster_frame_render(RasterRenderer& r, const PixelSurface& output) {
  base::ensure(output.width == r.canvas_width && output.height == r.canvas_height &&
                   output.len == r.canvas_width * r.canvas_height,
               "output holds the frame's width × height pixels");
  // The buffer of the last frame holds the composed frame: only the dirty
  // tiles are composed into it again. A new or resized one holds nothing
  // of it: every tile is composed, or cleared where no layer paints.
  const bool fresh = output.pixels != r.output_pixels || output.width != r.output_width ||
                     output.height != r.output_height;
  // A buffer is recognised by address and size alone, so a caller passing the same one again must
  // have left its pixels untouched.
  r.output_pixels = output.pixels;
  r.output_width = output.width;
  r.output_height = output.height;
  if (!fresh && !r.size_changed && r.changed_primitives == 0 && !r.any_dirty) return false;
  r.sorted.clear();
  // Rebuilt on each call, since the cache gives its layers in no paint order and setup may have
  // removed some that the old pointers named.
  for (const auto& [fingerprint, entry] : r.layers) r.sorted.push_back(&entry.layer);
  std::sort(r.sorted.begin(), r.sorted.end(),
            [](const Layer* a, const Layer* b) { return a->paint_index < b->paint_index; });
  // A tile that is covered but not dirty has flag 2: 2 & 1 is 0, so it is skipped in a kept
  // buffer, while 2 & 3 selects it in a fresh one.
  const std::uint8_t wanted = fresh ? kTileCovered | kTileDirty : kTileDirty;
  for (std::size_t i = 0; i < r.tile_flags.size(); ++i) {
    const std::size_t column = i % r.tiles_across;
    const std::size_t row = i / r.tiles_across;
    if ((r.tile_flags[i] & wanted) != 0) {
      const std::uint64_t cover = r.tile_cover[i];
      // kNoCover must not be passed on as the lowest index, as it would shut out the layers below
      // it; 0 lets them all in.
      raster_canvas_compose(r.color_path, r.sorted, output, column, row,
                            cover == kNoCover ? 0 : cover);
      r.counters.tiles_composed += 1;
      r.counters.tiles_copied += 1;
    } else if (fresh) {
      const std::size_t x0 = column * kTileSize;
      const std::size_t x1 = std::min(x0 + kTileSize, output.width);
      const std::size_t y1 = std::min((row + 1) * kTileSize, output.height);
      for (std::size_t y = row * kTileSize; y < y1; ++y) {
        std::fill(output.pixels + y * output.width + x0, output.pixels + y * output.width + x1, 0u);
      }
    }
  }
  // A change hidden beneath a cover gets past the early return above yet composes no tile, so the
  // result is still false.
  return fresh || r.counters.tiles_copied != 0;
}

bool raster_pipeline_render(RasterRenderer& renderer, const PixelSurface& output,
                            std::span<const RasterPrimitive> primitives,
                            const RasterTextureDelta& textures, float scale) {
  raster_frame_setup(renderer, output.width, output.height, primitives, textures, scale);
  return raster_frame_render(renderer, output);
}

// Counts capacity, not size, since that is what the vectors really hold. Spare buffers are added
// to the layers' share.
RasterMemory raster_renderer_memory(const RasterRenderer& r) {
  RasterMemory m;
  for (const auto& [fingerprint, entry] : r.layers) {
    m.layers += entry.layer.pixels.capacity() * sizeof(std::uint32_t);
  }
  for (const auto& pixels : r.spare) m.layers += pixels.capacity() * sizeof(std::uint32_t);
  for (const auto& [id, texture] : r.textures.textures) {
    m.textures += texture.pixels.capacity() * sizeof(std::uint32_t);
  }
  return m;
}

}  // namespace veltrane::raster
