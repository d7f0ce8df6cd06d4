#pragma once
// A loopback HTTP server that reads each request whole and then sends its reply one byte a second,
// as a stalled or hostile account server does.
#include <atomic>
#include <string>
#include <thread>

namespace orvandel::testing {

class TricklingServer {
 public:
  // `prompt` goes out at once after the request, `trickled` a byte a second after it.
  TricklingServer(std::string prompt, std::string trickled);
  ~TricklingServer();
  TricklingServer(const TricklingServer&) = delete;
  TricklingServer& operator=(const TricklingServer&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:PORT"

 private:
  void serve();
  void answer(int connection);

  std::string prompt_;
  std::string trickled_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvandel::testing
