// What starting and ending programs has in common on every system; ProcessesPosix.cpp and
// ProcessesWindows.cpp do the rest.
#include "Processes.h"

#include "Sockets.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/Files.h"

namespace testsupport {

std::string Slurp(const std::string& path) {
  std::ifstream in(platform::FileSystemPath(path), std::ios::binary);
  // Binary mode leaves CR LF as it is; the Windows RunTool converts it afterwards.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Child::Wait(int timeoutMs) {
  // Running() also stores the exit code, so it must come before the return below. Only the sleeps
  // are counted: a timeout of 50 checks at 0, 20, 40 and 60, then gives -1.
  for (int waited = 0; Running(); waited += 20) {
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

bool Connectable(int port) {
  const sockets::Socket s = sockets::OpenStream();
  const sockaddr_in address = sockets::Loopback(port);
  const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  sockets::Close(s);
  return ok;
}

bool WaitUntilConnectable(int port, Child& child) {
  for (int i = 0; i < 200; ++i) {
    if (Connectable(port)) return true;
    // A child that has ended can't open the port any more, so the remaining tries are skipped.
    if (!child.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int FreePort() {
  const sockets::Socket s = sockets::OpenStream();
  // Port 0 lets the system pick a free port; getsockname reads the choice back, in network byte
  // order.
  sockaddr_in address = sockets::Loopback(0);
  ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  sockets::AddressLength length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  sockets::Close(s);
  return ntohs(address.sin_port);
}

}  // namespace testsupport
