// The commands the application sends the engine worker for a replaying
// performance's saved controls, over a channel of one: `Reserve` asks for a
// control plan, `Submit` hands in the prepared request. Each carries the
// unique publisher of its one-shot reply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/saved_controls/reply_cell.hpp"
#include "engine/saved_controls/saved_control_source.hpp"

namespace veltrane::engine {

// A plan handed out by the source for the owner's current control state.
struct SavedControlPlan {
  std::shared_ptr<SavedControlSource> source;
  SavedControlsRef controls;
  std::uint64_t plan = 0;
};

struct ReserveReply {
  struct Failed {
    std::string text;
  };
  std::variant<SavedControlPlan, Failed> reply;
};

// What a submission is answered for.
struct SavedControlIdentities {
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint64_t stream = 0;
  // Echoed back unchanged.
  std::uint64_t echo = 0;
  std::uint64_t request = 0;
  friend bool operator==(const SavedControlIdentities&, const SavedControlIdentities&) = default;
};

struct SubmitReply {
  // The revision took effect.
  struct Applied {
    SavedControlIdentities identities;
    std::vector<double> values;
  };
  // The revision was not applied.
  struct Refused {
    SavedControlIdentities identities;
    std::string text;
  };
  // The source may or may not have applied it.
  struct Unknown {
    SavedControlIdentities identities;
    std::string text;
  };
  std::variant<Applied, Refused, Unknown> reply;
};

struct SavedControlCommand {
  struct Reserve {
    SavedControlIdentity owner;
    ReplyPublisher<ReserveReply> reply;
    std::uint64_t document = 0;
    std::uint64_t revision = 0;
    std::uint64_t stream = 0;
    std::uint64_t request = 0;
  };
  struct Submit {
    SavedControlIdentity owner;
    // Becomes the owner identity once the revision is applied.
    SavedControlIdentity controls;
    PreparedSavedControlRef request;
    std::uint64_t document = 0;
    std::uint64_t revision = 0;
    std::uint64_t stream = 0;
    std::uint64_t echo = 0;
    ReplyPublisher<SubmitReply> reply;
  };
  std::variant<Reserve, Submit> command;
};

inline void publish_reserve_reply(ReplyPublisher<ReserveReply> publisher, ReserveReply reply) {
  publish_reply(std::move(publisher), std::move(reply));
}
inline void publish_submit_reply(ReplyPublisher<SubmitReply> publisher, SubmitReply reply) {
  publish_reply(std::move(publisher), std::move(reply));
}

}  // namespace veltrane::engine
