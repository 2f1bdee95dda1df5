/*
 * Checks the JSON text of session and authoring revisions, session statuses and private control
 * fences in both directions. Writing goes from a value to a transport record and then to text,
 * which is compared byte for byte; reading goes from text straight to a value or a HostError. The
 * refusal rows fix which check reports first when a document breaks several rules, and the round
 * trips join both directions near the top of the 64-bit range.
 */
#include "core/synth_host/host_state/transport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace veltrane::synth_host {
namespace {

// A double cannot hold this value exactly, so a reader or writer that passed numbers through
// floating point would fail the round trips.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::string message(const HostError& error) { return host_error_text(error); }

TEST(SessionTransport, SessionRevisionIsWrittenCompactly) {
  EXPECT_EQ(revision_transport_json(session_revision_to_transport({3, 12})),
            R"({"version":1,"kind":"session_revision","owner":3,"number":12})");
  EXPECT_EQ(revision_transport_json(authoring_revision_to_transport({3, 12})),
            R"({"version":1,"kind":"authoring_revision","owner":3,"number":12})");
}

// Shape first, then version or kind, then identity.
TEST(SessionTransport, RevisionReadsCheckInOrder) {
  struct Case {
    const char* text;
    bool session;       // read as a session revision, else as an authoring one
    const char* error;  // null: accepted; "json": a reader error
  };
  // The rows with two possible complaints show the order. Version 2 with owner 0 reports the
  // version, not the zero owner. Version 4294967296 is one more than 32 bits hold, so it fails as
  // a reader error before any comparison with 1. An authoring kind given to the session reader is
  // a known revision kind and fails the later kind check, whereas "session_status" is already
  // refused by the reader.
  const Case cases[] = {
      {R"({"version":1,"kind":"session_revision","owner":1,"number":1})", true, nullptr},
      {R"([1,"session_revision",1,1])", true, nullptr},
      {R"({"version":1,"kind":"authoring_revision","owner":1,"number":1})", true,
       "invalid session revision transport version or kind"},
      {R"({"version":1,"kind":"session_revision","owner":1,"number":1})", false,
       "invalid authoring revision transport version or kind"},
      {R"({"version":1,"kind":"session_revision","owner":0,"number":1})", true,
       "zero session revision identity"},
      {R"({"version":1,"kind":"authoring_revision","owner":5,"number":0})", false,
       "zero authoring revision identity"},
      {R"({"version":2,"kind":"session_revision","owner":0,"number":1})", true,
       "invalid session revision transport version or kind"},
      {R"({"version":4294967296,"kind":"session_revision","owner":1,"number":1})", true, "json"},
      {R"({"version":1,"kind":"session_status","owner":1,"number":1})", true, "json"},
      {R"({"version":1,"kind":"session_revision","owner":1,"number":1,"extra":null})", true,
       "json"},
      {R"({"version":1,"version":1,"kind":"session_revision","owner":1,"number":1})", true, "json"},
      {R"({"version":1,"kind":"session_revision","owner":1})", true, "json"},
      {R"({"version":1,"kind":"session_revision","owner":-1,"number":1})", true, "json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An accepted document leaves this starting error untouched, which is what the nullptr rows
    // check for.
    HostError error = HostError::invalid("");
    if (c.session) {
      if (auto read = session_revision_from_transport(c.text); !read) error = read.error();
    } else {
      if (auto read = authoring_revision_from_transport(c.text); !read) error = read.error();
    }
    if (c.error == nullptr) {
      EXPECT_EQ(message(error), "");
    } else if (std::string(c.error) == "json") {
      // Only the error's kind is compared, so the JSON reader may change its wording without
      // breaking these rows.
      EXPECT_TRUE(std::holds_alternative<HostError::Json>(error.kind)) << message(error);
    } else {
      EXPECT_EQ(error.invalid_text(), c.error);
    }
  }
}

TEST(SessionTransport, StatusCoherenceAndOptionalLastRendered) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // The first two differ only in number, 7 against 8, and the third differs from the first only in
  // owner, so each incoherent row breaks a single rule.
  const std::string a = R"({"version":1,"kind":"session_revision","owner":4,"number":7})";
  const std::string b = R"({"version":1,"kind":"session_revision","owner":4,"number":8})";
  const std::string other = R"({"version":1,"kind":"session_revision","owner":5,"number":7})";
  // `rest` is pasted directly after the installed record, so it must bring its own leading comma.
  const auto status = [](const std::string& latest, const std::string& installed,
                         const std::string& rest, int version = 1) {
    return R"({"version":)" + std::to_string(version) +
           R"(,"kind":"session_status","latest_admitted":)" + latest + R"(,"installed":)" +
           installed + rest + "}";
  };
  // Numbers must satisfy last_rendered <= installed <= latest_admitted under one owner. In
  // "rendered after installed" they are 8, 7 and 8, so comparing the rendered number with the
  // latest alone would miss it. The last two rows fix the order: nested revisions are checked
  // first, then the outer version, then coherence.
  const Case cases[] = {
      {"no last_rendered key", status(a, a, ""), nullptr},
      {"null last_rendered", status(a, a, R"(,"last_rendered":null)"), nullptr},
      {"all three equal", status(a, a, R"(,"last_rendered":)" + a), nullptr},
      {"installed after latest", status(a, b, ""),
       "incoherent session status transport observation"},
      {"rendered after installed", status(b, a, R"(,"last_rendered":)" + b),
       "incoherent session status transport observation"},
      {"another owner installed", status(a, other, ""),
       "incoherent session status transport observation"},
      {"another owner rendered", status(a, a, R"(,"last_rendered":)" + other),
       "incoherent session status transport observation"},
      {"version 2 and incoherent", status(a, b, "", 2), "invalid session status transport version"},
      {"nested zero before version",
       status(a, R"({"version":1,"kind":"session_revision","owner":4,"number":0})", "", 2),
       "zero session revision identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = session_status_from_transport(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(read) << message(read.error());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().invalid_text(), c.error);
    }
  }
}

TEST(SessionTransport, FenceReadsItsSessionAsASessionRevision) {
  auto fence = private_control_fence_from_transport(
      R"({"version":1,"kind":"private_control_fence","session":)"
      R"({"version":1,"kind":"session_revision","owner":2,"number":3},"through":0})");
  ASSERT_TRUE(fence);
  // Zero is a valid `through`, unlike a revision's owner or number.
  EXPECT_EQ(fence->through, 0u);
  // The refusal carries the session revision's message because the nested record fails by its own
  // rules before the fence's version and kind matter.
  auto authoring = private_control_fence_from_transport(
      R"({"version":1,"kind":"private_control_fence","session":)"
      R"({"version":1,"kind":"authoring_revision","owner":2,"number":3},"through":0})");
  ASSERT_FALSE(authoring);
  EXPECT_EQ(authoring.error().invalid_text(), "invalid session revision transport version or kind");
  auto version = private_control_fence_from_transport(
      R"({"version":3,"kind":"private_control_fence","session":)"
      R"({"version":1,"kind":"session_revision","owner":2,"number":3},"through":0})");
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().invalid_text(),
            "invalid private control fence transport version or kind");
}

TEST(SessionTransport, RecordsReadBackUnchangedAtTheLargestValues) {
  // Owner and number differ so that swapping them anywhere on the way would show.
  const SessionRevision top{kMax, kMax - 1};
  EXPECT_EQ(
      *session_revision_from_transport(revision_transport_json(session_revision_to_transport(top))),
      top);
  const AuthoringRevision authoring{kMax - 1, kMax};
  EXPECT_EQ(*authoring_revision_from_transport(
                revision_transport_json(authoring_revision_to_transport(authoring))),
            authoring);
  const PrivateControlFence fence{top, kMax};
  EXPECT_EQ(*private_control_fence_from_transport(
                fence_transport_json(private_control_fence_to_transport(fence))),
            fence);
  for (const auto& rendered : {std::optional<SessionRevision>(), std::optional(top)}) {
    const SessionStatus status = *session_status_new(top, top, rendered);
    const std::string text = status_transport_json(session_status_to_transport(status));
    EXPECT_EQ(*session_status_from_transport(text), status) << text;
  }
  // A missing last_rendered is written as an explicit null, although the reader also accepts the
  // key being left out.
  EXPECT_EQ(status_transport_json(session_status_to_transport({{1, 2}, {1, 2}, std::nullopt})),
            R"({"version":1,"kind":"session_status","latest_admitted":)"
            R"({"version":1,"kind":"session_revision","owner":1,"number":2},"installed":)"
            R"({"version":1,"kind":"session_revision","owner":1,"number":2},)"
            R"("last_rendered":null})");
}

}  // namespace
}  // namespace veltrane::synth_host
