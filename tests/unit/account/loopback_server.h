#pragma once
// An HTTP(S) server on a free loopback port, playing the account server for one test.
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/settings.h"

namespace orvandel::testing {

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::string content_type;
  std::string body;
};

class LoopbackServer {
 public:
  // Plain HTTP; every request is answered with the current canned reply.
  LoopbackServer();
  // TLS with the given certificate and key files.
  LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~LoopbackServer();

  void reply_with(CannedReply reply);
  std::vector<SeenRequest> requests() const;
  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"
  // Settings with every address under this server and a known salt.
  AccountSettings settings() const;
  httplib::Server& server() { return *server_; }
  // Starts serving; routes added through server() before this call take precedence.
  void start();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  CannedReply reply_;
  std::vector<SeenRequest> requests_;
};

inline constexpr const char* kTestSalt = "zqxj";

// Settings with every address under `base_url` ("http://127.0.0.1:PORT") and the known salt.
AccountSettings settings_under(const std::string& base_url);

// A self-signed certificate for 127.0.0.1 in a fresh temporary folder.
struct SelfSignedCertificate {
  std::filesystem::path folder, cert, key;
  SelfSignedCertificate();
  ~SelfSignedCertificate();
};

}  // namespace orvandel::testing
