// COM for the calling thread for as long as an object lives, and an owned interface pointer.
#pragma once

#include <utility>

namespace win32window {

// COM (single-threaded apartment, as the shell's objects want); a thread that already has COM
// keeps it as it is.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_ = false;
};

// OLE, which an embedded control needs on its window's thread (in-place activation, drag and
// drop, the clipboard): COM in a single-threaded apartment with it. Active() is false on a thread
// whose COM is in the other apartment model.
class OleScope {
 public:
  OleScope();
  ~OleScope();
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;

  bool Active() const { return initialised_; }

 private:
  bool initialised_ = false;
};

// An owned COM interface pointer: released once, when it goes or is replaced.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds.
  explicit ComPtr(T* owned) : p_(owned) {}
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }

  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Where a call that hands out an interface writes it; what was held before is released.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  // The same for a call that takes the interface's own type.
  T** Put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace win32window
