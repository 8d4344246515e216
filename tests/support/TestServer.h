// A small HTTP(S) server on 127.0.0.1 whose replies the test scripts, faults included.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class Connection;

struct Request {
  std::string method;
  std::string path;                            // as sent, still percent-encoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool sendContentLength = true;
  long long contentLengthOverride = -1;        // a wrong length header when >= 0
  size_t closeAfterBytes = std::string::npos;  // drop the connection after this many body bytes
  int stallAfterBytesMs = 0;                   // with stallAt: stop sending for this long
  size_t stallAt = std::string::npos;
  bool endless = false;  // after the body, keep sending filler until the client gives up
  // Sends the body `trickleBytes` at a time, `trickleEveryMs` apart: a trickle, or bursts.
  size_t trickleBytes = 0;
  int trickleEveryMs = 0;
};

// A certificate and key in PEM form.
struct Certificate {
  std::string certPem;
  std::string keyPem;
};
// A self-signed certificate for `host`, valid from now + notBeforeDays to now + notAfterDays.
Certificate MakeSelfSignedCertificate(const std::string& host, int notBeforeDays = -1,
                                      int notAfterDays = 30);

class TestServer {
 public:
  using Handler = std::function<Reply(const Request&)>;
  explicit TestServer(Handler handler, const Certificate* tls = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT/" (https for a TLS server).
  std::string BaseUrl() const;
  std::vector<Request> Requests() const;

 private:
  struct Tls;
  struct Listener;
  void AcceptLoop();
  // Reads one request from `conn` and sends the handler's reply.
  void Serve(Connection& conn);
  // Waits `ms` milliseconds, or less when the server is stopping; false when it is.
  bool PauseUnlessStopping(int ms) const;

  Handler handler_;
  std::unique_ptr<Tls> tls_;
  std::unique_ptr<Listener> listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
};

// Undoes percent-encoding ("%2F" and the like).
std::string PercentDecode(const std::string& text);

// Serves files below `root` for GET requests (404 for anything else).
Reply ServeFileFrom(const std::string& root, const Request& request);

}  // namespace testsupport
