/*
 * Runs a small HTTP server on a loopback port, over TLS when given a certificate, that sends
 * scripted replies. An acceptor thread starts one worker per connection; the worker reads one
 * request, records it, asks the handler for a reply and sends it with the stalls, trickling or
 * early end the reply states. The mutex guards the recorded requests and the worker list, but the
 * handler runs outside it, possibly on several threads at once. The destructor waits for all these
 * threads, so whatever the handler uses must outlive the server.
 */
#include "TestServer.h"

// Sockets.h first: on Windows, winsock2.h must come before anything that includes windows.h.
#include "Sockets.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "SigningKeys.h"

namespace testsupport {

namespace {
// A client that sends no request for this long is dropped.
constexpr int kReceiveTimeoutSeconds = 5;
}  // namespace

// The day offsets count from now, so -2 and -1 give a certificate that has already expired.
// Subject and issuer are the same name, and the key signs its own certificate.
Certificate MakeSelfSignedCertificate(const std::string& host, int notBeforeDays,
                                      int notAfterDays) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 86400L * notBeforeDays);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * notAfterDays);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const bool ip = host.find_first_not_of("0123456789.") == std::string::npos;
  const std::string san = (ip ? "IP:" : "DNS:") + host;
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert, key, EVP_sha256());
  Certificate result{signingtest::PemText([&](BIO* bio) { PEM_write_bio_X509(bio, cert); }),
                     signingtest::Pem(key, true)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return result;
}

struct TestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

struct TestServer::Listener {
  sockets::Socket socket = sockets::kNoSocket;
};

// One connection, plain or TLS.
class Connection {
 public:
  // Takes ownership of the socket, which the destructor closes even when the handshake fails. The
  // handshake blocks, so it runs on the worker thread and not in the accept loop.
  Connection(sockets::Socket s, SSL_CTX* ctx) : socket_(s) {
    if (ctx) {
      ssl_ = SSL_new(ctx);
      // OpenSSL takes a Windows socket handle in its descriptor argument.
      SSL_set_fd(ssl_, static_cast<int>(s));
      if (SSL_accept(ssl_) <= 0) ok_ = false;
    }
  }
  ~Connection() {
    if (ssl_) {
      // The TLS closing message travels over the socket, so this must come before the socket is
      // closed. SSL_free leaves a descriptor given by SSL_set_fd open.
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    sockets::Close(socket_);
  }
  bool ok() const { return ok_; }
  long Read(char* buf, size_t n) {
    if (ssl_) return SSL_read(ssl_, buf, static_cast<int>(n));
    return sockets::Receive(socket_, buf, n);
  }
  bool Write(const char* data, size_t n) {
    // One call may take only part of the data, so the rest is offered again until nothing is left
    // or a call fails.
    while (n > 0) {
      const long w =
          ssl_ ? SSL_write(ssl_, data, static_cast<int>(n)) : sockets::Send(socket_, data, n);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

 private:
  sockets::Socket socket_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

TestServer::TestServer(Handler handler, const Certificate* tls)
    : handler_(std::move(handler)), listener_(std::make_unique<Listener>()) {
  // A client that drops a connection (a refused certificate, an aborted transfer) must not end
  // the test program when the server writes to it.
  sockets::Start();
  if (tls) {
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(tls->certPem.data(), static_cast<int>(tls->certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO* kb = BIO_new_mem_buf(tls->keyPem.data(), static_cast<int>(tls->keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(tls_->ctx, cert);
    SSL_CTX_use_PrivateKey(tls_->ctx, key);
    // The context holds its own references to the certificate and key, so these can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cb);
    BIO_free(kb);
  }
  const sockets::Socket listening = listener_->socket = sockets::OpenStream();
  sockets::ReuseAddress(listening);
  sockaddr_in addr = sockets::Loopback(0);
  if (listening == sockets::kNoSocket ||
      bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listening, 64) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  // Binding to port 0 let the system choose; this asks which port it took, for BaseUrl.
  sockets::AddressLength len = sizeof addr;
  getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket and its workers use the TLS context.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  // The flag is raised first so that the accept loop, pauses and endless replies see it. The
  // acceptor is joined before the workers are collected, since it is the one that adds them.
  stopping_ = true;
  shutdown(listener_->socket, sockets::kShutBoth);
  sockets::Close(listener_->socket);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    // The threads are moved out under the lock but joined without it: a worker needs the same
    // mutex to record its request, and joining while holding it would deadlock.
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

std::string TestServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<Request> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::AcceptLoop() {
  while (!stopping_) {
    // The 100 ms limit makes the loop look at the stop flag regularly even when no client
    // connects.
    if (!sockets::WaitReadable(listener_->socket, 100)) continue;
    const sockets::Socket s = accept(listener_->socket, nullptr, nullptr);
    if (s == sockets::kNoSocket) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, s] {
      // Set before the connection is built, so the limit also covers a client that stays silent
      // during the TLS handshake.
      sockets::SetReceiveTimeout(s, kReceiveTimeoutSeconds);
      Connection conn(s, tls_ ? tls_->ctx : nullptr);
      if (conn.ok()) Serve(conn);
    });
  }
}

// Sleeps in steps of 20 ms so that a long scripted pause does not hold up the destructor. Returns
// false once the server is stopping.
bool TestServer::PauseUnlessStopping(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !stopping_;
}

void TestServer::Serve(Connection& conn) {
  std::string data;
  char buf[65536];
  size_t header_end;
  // The headers may arrive in several pieces, and the last read may already hold part of the body.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = conn.Read(buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
  }
  Request req;
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> req.method >> req.path;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive; lower case lets the content-length lookup below find any
    // spelling.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    req.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  req.body = data.substr(header_end + 4);
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    const size_t length = std::stoul(it->second);
    // If the client stops early, the handler still gets the part of the body that arrived.
    while (req.body.size() < length) {
      const long n = conn.Read(buf, sizeof buf);
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
  }
  {
    // Recorded before the reply is sent, so a test that has its answer will find the request in
    // Requests.
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }

  const Reply reply = handler_(req);
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
  // The override may state a length the body does not have. With no length sent, closing the
  // connection marks the end of the body.
  if (reply.contentLengthOverride >= 0) {
    out += "Content-Length: " + std::to_string(reply.contentLengthOverride) + "\r\n";
  } else if (reply.sendContentLength && !reply.endless) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!conn.Write(out.data(), out.size())) return;

  const std::string& body = reply.body;
  // A 1000-byte body with closeAfterBytes at 300 sends 300 bytes, while the header still says 1000
  // unless overridden, so the client sees a cut transfer.
  size_t limit = std::min(body.size(), reply.closeAfterBytes);
  size_t sent = 0;
  // A stall point at or past the limit is never reached, so it causes no pause.
  if (reply.stallAt < limit) {
    if (!conn.Write(body.data(), reply.stallAt)) return;
    sent = reply.stallAt;
    PauseUnlessStopping(reply.stallAfterBytesMs);
  }
  if (reply.trickleBytes > 0) {
    while (sent < limit) {
      // The last piece is shortened to fit: 25 bytes in pieces of 10 go out as 10, 10 and 5.
      const size_t piece = std::min(reply.trickleBytes, limit - sent);
      if (!conn.Write(body.data() + sent, piece)) return;
      sent += piece;
      if (!PauseUnlessStopping(reply.trickleEveryMs)) return;
    }
  }
  // Sends what the stall left over, or nothing after a finished trickle.
  if (!conn.Write(body.data() + sent, limit - sent)) return;
  if (reply.endless) {
    const std::string filler(65536, 'x');
    while (!stopping_ && conn.Write(filler.data(), filler.size())) {
    }
  }
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two characters after it is kept as it stands, and so is a plus sign:
    // a%2Fb+c becomes a/b+c.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Reply ServeFileFrom(const std::string& root, const Request& request) {
  Reply reply;
  if (request.method != "GET") {
    reply.status = 405;
    return reply;
  }
  // The leading slash is dropped and the rest decoded before it is joined to root.
  std::ifstream in(root + "/" + PercentDecode(request.path.substr(1)), std::ios::binary);
  if (!in) {
    reply.status = 404;
    reply.body = "<html><body>404 Not Found</body></html>";
    return reply;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  reply.body = std::move(bytes).str();
  return reply;
}

}  // namespace testsupport
