// Shared by the fuzz targets: one-time set-up and the input splitter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzzsupport {

// Makes the calling thread the main thread (message boxes, synchronised calls) once.
void InitOnce();

// Hands out an input's bytes in pieces whose sizes a small generator seeded by the input picks,
// as a network delivers a reply.
class Pieces {
 public:
  Pieces(std::string_view data, uint32_t seed) : data_(data), state_(seed | 1) {}
  // The next piece; empty when the input is used up.
  std::string_view Next(size_t maxPiece);

 private:
  std::string_view data_;
  uint32_t state_;
};

}  // namespace fuzzsupport
