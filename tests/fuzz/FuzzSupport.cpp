/*
 * Registers the main thread once per process and cuts an input into pieces that are the same for
 * the same seed.
 */
#include "FuzzSupport.h"

#include "platform/Thread.h"

namespace fuzzsupport {

void InitOnce() {
  static const bool done = [] {
    platform::SetMainThread();
    return true;
  }();
  (void)done;
}

std::string_view Pieces::Next(size_t maxPiece) {
  if (data_.empty()) return {};
  state_ = state_ * 1664525 + 1013904223;
  // The 1 + keeps pieces from being empty, so a loop over Next ends; maxPiece must not be 0.
  const size_t size = std::min<size_t>(data_.size(), 1 + (state_ >> 8) % maxPiece);
  const std::string_view piece = data_.substr(0, size);
  data_.remove_prefix(size);
  return piece;
}

}  // namespace fuzzsupport
