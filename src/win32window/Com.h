// COM for the calling thread for as long as the object lives (single-threaded apartment, as the
// shell's objects want); a thread that already has COM keeps it as it is.
#pragma once

namespace win32window {

class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_ = false;
};

}  // namespace win32window
