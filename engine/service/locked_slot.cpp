#include "engine/service/locked_slot.hpp"

#include "core/base/internal_error.hpp"

namespace veltrane::engine {
namespace {

// The ranks of the slot locks this thread holds, one bit each.
thread_local std::uint32_t held_ranks = 0;

}  // namespace

SlotRankHold::SlotRankHold(std::uint8_t rank) : rank_(rank) {
  base::ensure(rank < kSlotRanks && (held_ranks >> rank) == 0,
               "engine service slot locks taken out of order");
  held_ranks |= std::uint32_t{1} << rank;
}

SlotRankHold::~SlotRankHold() { held_ranks &= ~(std::uint32_t{1} << rank_); }

}  // namespace veltrane::engine
