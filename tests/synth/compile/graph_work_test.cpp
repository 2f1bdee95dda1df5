/*
 * Checks that a work budget scales without overflow, that proposed work is compared with optional
 * limits in dimension order, and that the meter takes over a budget when one is present.
 */
#include "core/synth/compile/graph_work.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace veltrane::synth {
namespace {

using D = GraphWorkDimension;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(GraphWork, ScalingSaturatesEachCounter) {
  GraphWork work;
  work[D::NodeEvaluations] = std::uint64_t{1} << 63;
  work[D::SvfSteps] = 7;
  // 2^63 times 3 needs more than 64 bits and would wrap back to 2^63, so this counter must stop at
  // kMax; 7 times 3 still gives an exact 21 beside it.
  const GraphWork scaled = scale_work_budget_saturating(work, 3);
  EXPECT_EQ(scaled[D::NodeEvaluations], kMax);
  EXPECT_EQ(scaled[D::SvfSteps], 21u);
  EXPECT_EQ(scaled[D::GraphSamples], 0u);
  EXPECT_EQ(scale_work_budget_saturating(work, 0), GraphWork{});
}

TEST(GraphWork, CheckReportsTheFirstDimensionAboveItsLimit) {
  GraphWork proposed;
  proposed[D::NodeEvaluations] = 120;
  proposed[D::CableEvaluations] = 50;
  proposed[D::NoiseSteps] = 9;
  GraphWorkLimits limits;
  EXPECT_EQ(check_graph_work(limits, proposed), std::nullopt);        // no limits at all
  limits.limits[static_cast<std::size_t>(D::NodeEvaluations)] = 120;  // equal passes
  limits.limits[static_cast<std::size_t>(D::NoiseSteps)] = 8;
  limits.limits[static_cast<std::size_t>(D::CableEvaluations)] = 10;
  // Noise steps (9 > 8) and cables (50 > 10) both fail now. The cable limit was set last yet is
  // reported, so assignment order does not matter.
  const auto violation = check_graph_work(limits, proposed);
  ASSERT_TRUE(violation.has_value());
  EXPECT_EQ(*violation, (GraphWorkViolation{D::CableEvaluations, 10, 50}));
  // Nodes exceed by only 20, cables by 40, yet nodes are reported: the size of the excess does not
  // decide either.
  limits.limits[static_cast<std::size_t>(D::NodeEvaluations)] = 100;
  EXPECT_EQ(graph_work_violation_text(*check_graph_work(limits, proposed)),
            "GraphWorkViolation { dimension: NodeEvaluations, limit: 100, proposed: 120 }");
}

TEST(GraphWork, MeterIsKnownOnlyWhenWorkIsPresent) {
  GraphWork work;
  work[D::FmSteps] = 4;
  GraphWorkMeter meter;
  assign_work_budget_if_some(meter, work);
  EXPECT_TRUE(meter.known);
  EXPECT_EQ(meter.values, work);
  // Absent work clears the flag and keeps the last values.
  assign_work_budget_if_some(meter, std::nullopt);
  EXPECT_FALSE(meter.known);
  EXPECT_EQ(meter.values, work);
}

}  // namespace
}  // namespace veltrane::synth
