/*
 * Runs a Python HTTPS server as a child process for as long as an UpdateServer object lives. The
 * start step makes the certificate with openssl, writes empty routes and an empty log, spawns the
 * script, then polls for the port file, whose appearance means the server is listening. From then
 * on the two processes meet through files in one folder: the test replaces the routes file and
 * reads back the request log. The destructor kills and reaps the child.
 */
#include "tests/support/update_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

#ifndef VT_UPDATE_SERVER_SCRIPT
#error "VT_UPDATE_SERVER_SCRIPT names tests/update/release_server.py"
#endif

namespace veltrane::test {
namespace {

// A file that cannot be opened reads as empty text, with no error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t spawn(const std::vector<std::string>& arguments) {
  // posix_spawnp wants pointers to mutable characters, so argv points into copies that live until
  // the call returns. The list needs at least one entry, the program name, which is looked up on
  // PATH.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments) {
  const pid_t pid = spawn(arguments);
  if (pid < 0) return -1;
  int status = 0;
  // A program ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast keeps bytes from 0x80 up out of the control branch where char is signed, so UTF-8
      // text passes through unchanged.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

tl::expected<std::unique_ptr<UpdateServer>, std::string> UpdateServer::start(
    const std::filesystem::path& folder) {
  std::unique_ptr<UpdateServer> server(new UpdateServer());
  std::filesystem::create_directories(folder);
  server->folder_ = folder;
  server->certificate_ = folder / "server-cert.pem";
  server->routes_ = folder / "routes.json";
  server->log_ = folder / "requests.log";
  const std::filesystem::path key = folder / "server-key.pem";
  const std::filesystem::path port_file = folder / "port";
  // A port file left by an earlier run in the same folder would end the wait below at once, with
  // the old port.
  std::filesystem::remove(port_file);
  if (run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                   server->certificate_.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"}) != 0) {
    return tl::unexpected(std::string("openssl could not make the test certificate"));
  }
  server->set_routes("{}");
  std::ofstream(server->log_).close();
  server->pid_ =
      spawn({"python3", VT_UPDATE_SERVER_SCRIPT, server->certificate_.string(), key.string(),
             server->routes_.string(), port_file.string(), server->log_.string()});
  if (server->pid_ < 0) return tl::unexpected(std::string("python3 could not start"));
  // The bound only catches a server that never starts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(port_file)) {
    int status = 0;
    if (::waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
      // The child is already reaped, so its pid may be reused; -1 keeps the destructor from
      // signalling it.
      server->pid_ = -1;
      return tl::unexpected(std::string("the test server ended before it listened"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return tl::unexpected(std::string("the test server did not listen within 60 s"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server->port_ = std::stoi(read_text(port_file));
  return server;
}

UpdateServer::~UpdateServer() {
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string UpdateServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string UpdateServer::certificate_pem() const { return read_text(certificate_); }

void UpdateServer::set_routes(const std::string& routes_json) const {
  // Written beside the target and renamed over it, so a reader sees the old routes or the new
  // ones, not half a file. The unnamed stream closes at the end of its statement, before the
  // rename.
  const std::filesystem::path temporary = routes_.string() + ".tmp";
  std::ofstream(temporary, std::ios::binary) << routes_json;
  std::filesystem::rename(temporary, routes_);
}

std::vector<std::string> UpdateServer::take_requests() const {
  // The log only grows while the server runs: what was taken is skipped,
  // never cut off, so a line being written meanwhile is not lost.
  const std::string text = read_text(log_);
  std::vector<std::string> all;
  // A line without its newline is still being written.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    all.push_back(text.substr(start, end - start));
  }
  // With taken_ at 2 and a log of "/a\n/b\n/c\n/d", the complete lines are three, "/c" is returned
  // and taken_ becomes 3; "/d" waits for its newline.
  if (all.size() < taken_) return {};
  std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
  taken_ = all.size();
  return out;
}

}  // namespace veltrane::test
