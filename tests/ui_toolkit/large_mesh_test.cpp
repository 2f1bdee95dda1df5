// A mesh larger than the draw lists' 16-bit vertex indices reach is drawn
// whole, in pieces, not dropped.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstddef>
#include <memory>

#include "fixture.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {
namespace {

TEST(LargeMesh, EveryTriangleReachesTheDrawLists) {
  constexpr std::size_t kTriangles = 25000;  // 75,000 vertices
  const Color32 colour = Color32::opaque(10, 200, 30);
  testing::Runner runner;
  runner.frame({}, [&](Context& ctx) {
    Painter painter(ctx.graphics(), LayerId::foreground(), ctx.screen_rect());
    auto mesh = std::make_shared<Mesh>();
    for (std::size_t t = 0; t < kTriangles; ++t) {
      const float x = static_cast<float>(t % 200) * 2.0f;
      const float y = static_cast<float>(t / 200) * 2.0f;
      const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
      for (const Vec2 p : {Vec2{x, y}, Vec2{x + 2.0f, y}, Vec2{x, y + 2.0f}}) {
        mesh->vertices.push_back({p, painter.white_uv(), colour});
      }
      // Indices that reach back to the first vertices of the mesh too, so a
      // piece must carry vertices it shares with an earlier one.
      mesh->indices.insert(mesh->indices.end(), {base, base + 1, t % 7 == 6 ? 0u : base + 2});
    }
    painter.add(MeshShape{mesh});
  });
  const auto* data = static_cast<const ImDrawData*>(runner.context.draw_data());
  ASSERT_NE(data, nullptr);
  std::size_t triangles = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        bool ours = true;
        for (unsigned k = 0; k < 3; ++k) {
          const unsigned index = cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k];
          ASSERT_LT(index, static_cast<unsigned>(list->VtxBuffer.Size));
          ours = ours && list->VtxBuffer[index].col == IM_COL32(10, 200, 30, 255);
        }
        if (ours) ++triangles;
      }
    }
  }
  EXPECT_EQ(triangles, kTriangles);
}

}  // namespace
}  // namespace veltrane::ui
