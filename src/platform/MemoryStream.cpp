/*
 * Keeps a byte vector with one position shared by reads and writes, so reading back what was
 * written needs the position set first.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace platform {

void TMemoryStream::SetSize(int64_t size) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

size_t TMemoryStream::Write(const void* data, size_t count) {
  if (count == 0) return 0;
  const size_t end = static_cast<size_t>(position_) + count;
  if (end > bytes_.size()) {
    // At least doubling the capacity keeps many small writes from copying the block each time:
    // with a capacity of 100 all used, 10 more bytes reserve 200.
    if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
    bytes_.resize(end);
  }
  std::memcpy(bytes_.data() + position_, data, count);
  position_ = static_cast<int64_t>(end);
  return count;
}

size_t TMemoryStream::Read(void* data, size_t count) {
  if (position_ >= Size() || position_ < 0) return 0;
  const size_t n = std::min(count, static_cast<size_t>(Size() - position_));
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

}  // namespace platform
