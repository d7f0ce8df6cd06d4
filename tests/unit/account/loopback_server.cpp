/*
 * Wraps a cpp-httplib server, plain or TLS, that records every request under mutex_ and answers
 * each one with the reply set last. start() binds a free loopback port and runs the accept loop on
 * thread_; the destructor stops and joins that thread only if start() ran. settings_under points
 * the account API and QR connect addresses at this server. SelfSignedCertificate makes a throwaway
 * certificate through the openssl command line for the TLS form.
 */
#include "loopback_server.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace orvandel::testing {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

LoopbackServer::LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), scheme_("https") {}

void LoopbackServer::start() {
  // The handler reads reply_ under the same lock that reply_with takes, so a test may change the
  // reply between requests.
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.path, request.target,
                         request.get_header_value("Content-Type"), request.body});
    response.status = reply_.status;
    response.set_content(reply_.body, reply_.content_type.c_str());
  };
  // These catch-all GET and POST routes are registered only here, so routes added earlier through
  // server() are matched first.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // A port of zero or less means the bind failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so the destructor must not overtake it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // thread_ is joinable only after start(), so a server that was never started is simply
  // destroyed.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void LoopbackServer::reply_with(CannedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string LoopbackServer::base_url() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

AccountSettings LoopbackServer::settings() const { return settings_under(base_url()); }

AccountSettings settings_under(const std::string& base_url) {
  const std::string api = base_url + "/api";
  // The API and the user creation page live under base_url + "/api" and the QR connect page under
  // base_url. The two callback addresses stay on a fixed host outside this server.
  return AccountSettings{api,
                         kTestSalt,
                         api + "/content/user_create_minip_pc.php",
                         "https://callback.example",
                         "callback.example/wechat/done",
                         base_url + "/connect/qrconnect",
                         "wx0123456789abcdef"};
}

SelfSignedCertificate::SelfSignedCertificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvandel-tls-XXXXXX").string();
  // mkdtemp creates the folder and rewrites the XXXXXX in place, so pattern then holds the
  // folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
  cert = folder / "cert.pem";
  key = folder / "key.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  // Any non-zero exit status of the shell command throws, including the case where openssl cannot
  // be run.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
}

SelfSignedCertificate::~SelfSignedCertificate() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace orvandel::testing
