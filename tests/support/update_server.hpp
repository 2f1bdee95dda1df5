// The updater tests' loopback HTTPS server: a self-signed certificate for
// 127.0.0.1 made for the test, Python's http.server on a port the system
// picks, replies chosen per path by a routes file the test rewrites.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test {

class UpdateServer {
 public:
  // Everything lives in `folder` (made if missing).
  static tl::expected<std::unique_ptr<UpdateServer>, std::string> start(
      const std::filesystem::path& folder);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // "https://127.0.0.1:port"
  std::string base() const;
  const std::filesystem::path& certificate() const { return certificate_; }
  std::string certificate_pem() const;
  // The routes as a JSON object text (see release_server.py).
  void set_routes(const std::string& routes_json) const;
  // The paths asked for since the last call, in order.
  std::vector<std::string> take_requests() const;

 private:
  UpdateServer() = default;
  std::filesystem::path folder_;
  std::filesystem::path certificate_;
  std::filesystem::path routes_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
  mutable std::size_t taken_ = 0;
};

// Runs a program by argument vector and waits; its exit status, or -1.
int run_program(const std::vector<std::string>& arguments);

// A JSON string literal of `text`.
std::string json_string(const std::string& text);

}  // namespace veltrane::test
