/*
 * Serves one connection at a time on a loopback port from a background thread. The constructor
 * binds a port and starts serve, which accepts a connection and has answer read the whole request.
 * answer then sends the prompt at once and each trickled byte a second apart. Every wait polls or
 * sleeps in 50 ms steps and checks stopping_, so the destructor, which raises that flag before
 * joining, returns within about one step even in the middle of a reply.
 */
#include "trickling_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace orvandel::testing {
namespace {

// The pause before each trickled byte, so a reply of n trickled bytes takes about n seconds to
// send.
constexpr auto kByteInterval = std::chrono::seconds(1);
// The step for each poll and sleep; it bounds how long a stop request can go unnoticed.
constexpr int kPollMs = 50;

// Waits until `fd` is readable, or returns false once the server is stopping.
bool readable(int fd, const std::atomic<bool>& stopping) {
  pollfd entry{fd, POLLIN, 0};
  while (!stopping) {
    if (poll(&entry, 1, kPollMs) > 0) return true;
  }
  return false;
}

// The request's head and, by its Content-Length, its body; false when the client went away.
bool read_request(int connection, const std::atomic<bool>& stopping) {
  std::string seen;
  char buffer[4096];
  // Stays npos until the head is complete, so the loop keeps reading until then; after that it
  // holds the full length of the request.
  std::size_t wanted = std::string::npos;
  while (seen.size() < wanted) {
    if (!readable(connection, stopping)) return false;
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
    const auto head_end = seen.find("\r\n\r\n");
    // Computed once, at the first read that holds the blank line. A head with no Content-Length
    // field counts as having no body. For example, a head ending at offset 100 with
    // Content-Length: 12 gives wanted = 100 + 4 + 12 = 116.
    if (wanted == std::string::npos && head_end != std::string::npos) {
      std::size_t length = 0;
      if (const auto field = seen.find("Content-Length: "); field < head_end) {
        // 16 is the length of the field name with its colon and space; stoul stops at the CR that
        // ends the value.
        length = std::stoul(seen.substr(field + 16));
      }
      wanted = head_end + 4 + length;
    }
  }
  return true;
}

bool send_all(int connection, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the test process.
    const ssize_t sent = send(connection, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

TricklingServer::TricklingServer(std::string prompt, std::string trickled)
    : prompt_(std::move(prompt)), trickled_(std::move(trickled)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at zero so the kernel picks a free one, and getsockname reads back the one it
  // chose.
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, after every member it reads has been set.
  thread_ = std::thread([this] { serve(); });
}

TricklingServer::~TricklingServer() {
  // The flag goes up before the join, since serve returns only when a wait sees it. The listener
  // is closed only after the thread has stopped polling it.
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string TricklingServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void TricklingServer::serve() {
  while (readable(listener_, stopping_)) {
    const int connection = accept(listener_, nullptr, nullptr);
    // A failed accept is skipped, and the loop waits for the next connection.
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void TricklingServer::answer(int connection) {
  if (!read_request(connection, stopping_)) return;
  if (!send_all(connection, prompt_.data(), prompt_.size())) return;
  for (const char byte : trickled_) {
    const auto next = std::chrono::steady_clock::now() + kByteInterval;
    // Sleeping in short steps instead of one whole second lets a stop cut a byte's wait short.
    while (!stopping_ && std::chrono::steady_clock::now() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // A stop or a departed client ends the reply early; serve closes the connection either way.
    if (stopping_ || !send_all(connection, &byte, 1)) return;
  }
}

}  // namespace orvandel::testing
