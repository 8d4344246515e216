// A growable block of bytes with a read/write position (the framework's memory stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TMemoryStream {
 public:
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  void SetSize(int64_t size);
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }
  void Clear();

  // Writes at the position, growing the stream as needed; returns the count written.
  size_t Write(const void* data, size_t count);
  // Reads from the position; returns the count read (less at the end).
  size_t Read(void* data, size_t count);

  const uint8_t* Memory() const { return bytes_.data(); }
  uint8_t* Memory() { return bytes_.data(); }
  std::string ToString() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
};

}  // namespace platform
