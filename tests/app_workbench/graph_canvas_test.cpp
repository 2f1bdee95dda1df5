#include <gtest/gtest.h>

#include <iostream>

#include "core/synth/presets/graph_presets.hpp"
#include "tests/app_workbench/connections_fixture.hpp"

namespace veltrane::workbench {
namespace {

TEST(GraphCanvasProbe, Names) {
  testing::ConnectionsFixture f(synth::build_preset_modular_warm_poly());
  f.settle();
  for (const auto& r : f.last_edits.named_widgets) std::cout << r.name << "\n";
  for (const auto& n : f.document_patch.nodes) std::cout << "node " << n.id << "\n";
  for (const auto& c : f.document_patch.cables)
    std::cout << "cable " << c.from.node << ":" << int(c.from.port) << " -> " << c.to.node << ":" << int(c.to.port) << "\n";
  std::cout << "mods " << f.document_patch.modulations.size() << " zoom " << f.state.zoom << "\n";
}

}  // namespace
}  // namespace veltrane::workbench
