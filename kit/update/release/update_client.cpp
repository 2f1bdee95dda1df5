/*
 * Runs one HTTPS request at a time on a libcurl easy handle that the client keeps between calls.
 * `get` sets every option anew, then `perform` drives the transfer while `take_piece` passes head
 * and body to the caller's handlers. What the handlers refuse is kept in a `Transfer` on the stack
 * of `get`, which afterwards sorts the end into cancelled, refused, failed or done. Handle and
 * error buffer are shared by all calls on a client, so two threads must not call `get` on it at
 * once.
 */
#include "kit/update/release/update_client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace veltrane::update {
namespace {

// Allowance when judging a timeout. With a whole limit of 10 s, a timeout seen after 9.8 s still
// counts as out of time, while a connect timeout after 5 s does not.
constexpr std::chrono::milliseconds kClockSlack{250};

std::once_flag global_init;
CURLcode global_result = CURLE_OK;

struct Transfer {
  const ReplyHandlers* handlers = nullptr;
  CURL* handle = nullptr;
  bool head_seen = false;
  Refusal refusal;
};

ReplyHead read_head(CURL* handle) {
  ReplyHead head;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
  // libcurl gives -1 when the length is unknown; `content_length` then stays empty, which differs
  // from a known length of 0.
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  return head;
}

// Called for each piece and once more after the transfer; `head_seen` makes `on_head` run a single
// time.
bool pass_head(Transfer& transfer) {
  if (transfer.head_seen) return true;
  transfer.head_seen = true;
  if (transfer.handlers->on_head)
    transfer.refusal = transfer.handlers->on_head(read_head(transfer.handle));
  return !transfer.refusal;
}

std::size_t take_piece(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  if (!pass_head(transfer)) return 0;
  if (transfer.handlers->on_piece) transfer.refusal = transfer.handlers->on_piece({data, length});
  // Returning fewer bytes than were offered makes libcurl stop with a write error. The refusal
  // text stays in `transfer` for `get` to report.
  return transfer.refusal ? 0 : length;
}

// Prefers the detailed text in the error buffer; `get` empties the buffer beforehand, so an empty
// one means libcurl wrote nothing for this request.
std::string client_text(CURLcode code, const char* buffer) {
  if (buffer[0] != '\0') {
    std::string text(buffer);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  return curl_easy_strerror(code);
}

// Runs the transfer on a multi handle of its own, so that a cancel from
// another thread wakes its wait and ends it at once. `cancelled` tells
// whether it ended that way.
CURLcode perform(CURL* handle, TransferCancel* cancel, bool& cancelled,
                 const std::function<void(std::function<void()>)>& bind) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  // Registered before the first look at the flag, so no cancel is missed: an earlier one is seen
  // in the flag, a later one wakes the poll. `curl_multi_wakeup` is the multi call that another
  // thread may make.
  if (cancel != nullptr) bind([multi] { curl_multi_wakeup(multi); });
  CURLcode result = CURLE_OK;
  bool done = false;
  for (;;) {
    if (cancel != nullptr && cancel->cancelled()) {
      cancelled = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // Sleeps until there is network activity, a wake-up or a second has passed, then the loop
    // looks at the flag again.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // Must come before the cleanup. `bind` takes the same lock under which `cancel` runs the
  // wake-up, so after this line no other thread can still reach `multi`.
  if (cancel != nullptr) bind({});
  curl_multi_remove_handle(multi, handle);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace

// The flag is never cleared, so an object once cancelled ends every later request that uses it.
// The wake-up runs with the lock held and must not call back into this object.
void TransferCancel::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  if (wake_) wake_();
}

bool TransferCancel::cancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void TransferCancel::bind(std::function<void()> wake) {
  std::lock_guard guard(lock_);
  wake_ = std::move(wake);
}

// Kept on the heap so that its address survives a move of the client; libcurl is given pointers to
// `roots` and `error`.
struct UpdateClient::State {
  CURL* handle = nullptr;
  std::string roots;
  ClientLimits limits;
  char error[CURL_ERROR_SIZE] = {};
  ~State() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

UpdateClient::UpdateClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where `State` is complete, as `unique_ptr` needs it for deletion. A moved-from
// client has no state and must not be used for `get`.
UpdateClient::UpdateClient(UpdateClient&&) noexcept = default;
UpdateClient& UpdateClient::operator=(UpdateClient&&) noexcept = default;
UpdateClient::~UpdateClient() = default;

tl::expected<UpdateClient, std::string> build_update_client(const UpdateEndpoints& endpoints) {
  // The global setup runs once per process, and its result is kept, so a failure is reported to
  // every later caller as well.
  std::call_once(global_init, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_result != CURLE_OK)
    return tl::unexpected(std::string(curl_easy_strerror(global_result)));
  auto state = std::make_unique<UpdateClient::State>();
  state->handle = curl_easy_init();
  if (state->handle == nullptr)
    return tl::unexpected(std::string("could not create an HTTP client"));
  state->roots = endpoints.roots;
  state->limits = endpoints.limits;
  return UpdateClient(std::move(state));
}

tl::expected<void, RequestFailure> UpdateClient::get(const std::string& url,
                                                     const RequestLimits& limits,
                                                     const ReplyHandlers& handlers) {
  CURL* handle = state_->handle;
  // Also drops the pointers to the previous call's `Transfer` and handlers, which no longer exist.
  curl_easy_reset(handle);
  state_->error[0] = '\0';
  Transfer transfer;
  transfer.handlers = &handlers;
  transfer.handle = handle;
  // NOCOPY lets libcurl read the bytes in place, so `roots` must stay unchanged until the transfer
  // ends.
  curl_blob roots{state_->roots.data(), state_->roots.size(), CURL_BLOB_NOCOPY};
  const auto milliseconds = [](std::chrono::milliseconds value) {
    return static_cast<long>(value.count());
  };
  CURLcode set = CURLE_OK;
  // Keeps the first failure only; any failed option stops the request before it connects.
  const auto option = [&](CURLcode result) {
    if (set == CURLE_OK) set = result;
  };
  option(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
  option(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
  option(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  // A redirect reply therefore reaches the handlers with its own status.
  option(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  option(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  option(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  // The roots given are the only trust: no bundle file, no certificate folder.
  option(curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr));
  option(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr));
  option(curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots));
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  option(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  option(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(state_->limits.connect)));
  if (limits.whole)
    option(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(*limits.whole)));
  if (limits.stall) {
    option(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
    // libcurl counts whole seconds here: 2500 ms becomes 2, and 400 ms would become 0, which turns
    // the rule off, hence the minimum of 1.
    const long seconds = std::max(1L, milliseconds(*limits.stall) / 1000);
    option(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds));
  }
  option(curl_easy_setopt(handle, CURLOPT_FAILONERROR, limits.fail_on_error_status ? 1L : 0L));
  option(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, state_->error));
  option(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &take_piece));
  option(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
  if (set != CURLE_OK) return tl::unexpected(RequestFailure{false, curl_easy_strerror(set)});
  bool cancelled = false;
  const auto started = std::chrono::steady_clock::now();
  // `TransferCancel::bind` is private and `perform` is no friend, so it is reached through this
  // lambda. `perform` calls it only when `cancel` is set.
  const CURLcode result =
      perform(handle, limits.cancel, cancelled,
              [&limits](std::function<void()> wake) { limits.cancel->bind(std::move(wake)); });
  if (cancelled) {
    RequestFailure failure{false, "the request was cancelled"};
    failure.cancelled = true;
    return tl::unexpected(std::move(failure));
  }
  // Tested before `result`, because a refusal also shows up there as a write error that would hide
  // the handler's text.
  if (transfer.refusal) return tl::unexpected(RequestFailure{true, *transfer.refusal});
  if (result != CURLE_OK) {
    RequestFailure failure{false, client_text(result, state_->error)};
    // The connect limit and the stall rule time out too, sooner; the
    // client's clock may end the whole time a little before this one does.
    failure.out_of_time = result == CURLE_OPERATION_TIMEDOUT && limits.whole &&
                          std::chrono::steady_clock::now() - started + kClockSlack >= *limits.whole;
    return tl::unexpected(std::move(failure));
  }
  // A reply without a body may never reach `take_piece`, so its head is handed over here and can
  // still be refused.
  if (!pass_head(transfer)) return tl::unexpected(RequestFailure{true, *transfer.refusal});
  return {};
}

}  // namespace veltrane::update
