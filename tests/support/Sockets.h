// The few socket calls the test servers and port probes make, the same on every system: Windows'
// sockets are handles that need the library started and close differently, POSIX's are
// descriptors. Private to the test support library.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#endif

namespace testsupport::sockets {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kNoSignalOnSend = 0;
inline constexpr int kShutBoth = SD_BOTH;
using AddressLength = int;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
// A write to a connection the client dropped fails instead of raising SIGPIPE.
inline constexpr int kNoSignalOnSend = MSG_NOSIGNAL;
inline constexpr int kShutBoth = SHUT_RDWR;
using AddressLength = socklen_t;
#endif

// Readies the system's sockets for this process (once; later calls do nothing), and keeps a write
// to a connection the other side closed from ending the process.
inline void Start() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#else
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

// A TCP socket, with the sockets started first.
inline Socket OpenStream() {
  Start();
  return ::socket(AF_INET, SOCK_STREAM, 0);
}

inline void Close(Socket s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

// 127.0.0.1 at `port` (0: any free port).
inline sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True when `s` has a connection waiting (or data) within `ms` milliseconds.
inline bool WaitReadable(Socket s, int ms) {
#ifdef _WIN32
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms) > 0;
#else
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
#endif
}

// A receive that waits longer than `seconds` fails.
inline void SetReceiveTimeout(Socket s, int seconds) {
#ifdef _WIN32
  const DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
  const timeval tv{seconds, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

inline void ReuseAddress(Socket s) {
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
}

inline long Receive(Socket s, char* data, size_t size) {
  return ::recv(s, data, static_cast<int>(size), 0);
}

inline long Send(Socket s, const char* data, size_t size) {
  return ::send(s, data, static_cast<int>(size), kNoSignalOnSend);
}

}  // namespace testsupport::sockets
