// The HTTP client of every updater request: HTTPS only, the server's
// certificate checked against the endpoints' roots alone (the system's
// store is never read), no redirect followed, no header of its own, and
// the body handed over piece by piece. Blocking; each request runs on the
// calling worker thread, never on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "kit/update/release/endpoints.hpp"

namespace veltrane::update {

// What the reply said before its body.
struct ReplyHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// Ends a request from another thread: a running transfer stops at once (its
// wait is woken), one that starts after the cancel ends before it connects.
class TransferCancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class UpdateClient;
  // The running request's wake-up, registered while it waits.
  void bind(std::function<void()> wake);
  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::function<void()> wake_;
};

// A request's own limits: a whole-request time limit, or the stall rule
// (less than one byte per second for that long ends it), and what may
// cancel it.
struct RequestLimits {
  std::optional<std::chrono::milliseconds> whole;
  std::optional<std::chrono::milliseconds> stall;
  // Statuses 400 to 599 end the request with the client's text and code.
  bool fail_on_error_status = false;
  TransferCancel* cancel = nullptr;
};

// A handler's refusal stops the transfer; the request then gives its text.
using Refusal = std::optional<std::string>;

struct ReplyHandlers {
  // Once, before the first piece of the body (or at its end when it has none).
  std::function<Refusal(const ReplyHead&)> on_head;
  std::function<Refusal(std::string_view)> on_piece;
};

// Failures of one request: the client's own description, or a handler's
// refusal carried unchanged.
struct RequestFailure {
  bool refused = false;
  std::string text;
  // The request was cancelled, or ran out of its whole-request time.
  bool cancelled = false;
  bool out_of_time = false;
};

class UpdateClient {
 public:
  UpdateClient(UpdateClient&&) noexcept;
  UpdateClient& operator=(UpdateClient&&) noexcept;
  ~UpdateClient();

  tl::expected<void, RequestFailure> get(const std::string& url, const RequestLimits& limits,
                                         const ReplyHandlers& handlers);

 private:
  friend tl::expected<UpdateClient, std::string> build_update_client(const UpdateEndpoints&);
  struct State;
  explicit UpdateClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

tl::expected<UpdateClient, std::string> build_update_client(const UpdateEndpoints& endpoints);

}  // namespace veltrane::update
