// The blocks of one bzip2 stream, found without decoding it.
//
// A bzip2 stream is a four-byte header ("BZh" and the block size digit), blocks that each begin
// with a 48-bit marker and the block's CRC, and an end marker followed by the CRC of the whole
// stream. Blocks are not byte-aligned, but each one can be decoded on its own once its bits are
// copied behind a header and closed with an end marker whose CRC is the block's: the splitter
// below hands out every block in that form, so that blocks can be decoded on several cores.
//
// libbz2 checks the same things when it decodes the stream in one pass: each block's CRC (checked
// again when the block is decoded on its own) and the stream's CRC, which the splitter checks
// from the blocks' CRCs. Anything it cannot take for a well-formed stream makes it stop with
// Broken(); the caller then decodes the stream the usual way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Compressed bytes of a block beyond which the splitter gives up: a real block of the largest
// size takes a little over 900,000.
constexpr size_t kMaxBlockBytes = 2 << 20;

// The stream CRC after one more block.
uint32_t CombineBlockCrc(uint32_t combined, uint32_t blockCrc);

class Bzip2BlockSplitter {
 public:
  // One block, as a complete bzip2 stream of its own.
  struct Block {
    std::vector<char> stream;
    uint32_t crc = 0;
  };

  // Takes the next bytes of the stream and appends every block they complete to `blocks`.
  // Nothing more is taken once the stream has ended or is broken.
  void Feed(const char* data, size_t n, std::vector<Block>& blocks);

  // The bytes so far are not the beginning of a well-formed stream.
  bool Broken() const { return broken_; }
  // The end marker and stream CRC have been read, and the CRC matches the blocks'.
  bool Ended() const { return ended_; }
  // Bytes of the stream up to and including the byte that holds its last bit (once Ended).
  uint64_t EndOffset() const { return end_byte_; }

 private:
  void Scan(std::vector<Block>& blocks);
  void EmitBlock(uint64_t endBit, std::vector<Block>& blocks);
  void ReadEnd(uint64_t markerBit);
  void DropConsumed();
  uint64_t AvailableBits() const { return (base_ + pending_.size()) * 8; }

  std::vector<unsigned char> pending_;  // stream bytes from `base_` on
  uint64_t base_ = 0;
  char level_ = 0;             // the header's block size digit, once read
  uint64_t block_begin_ = 0;   // bit offset of the open block's marker; 0 while none is open
  uint64_t scan_from_ = 0;     // bit offset where the marker search goes on
  uint64_t end_marker_ = 0;    // bit offset of the end marker, once found
  uint32_t combined_crc_ = 0;  // of the blocks handed out
  uint64_t end_byte_ = 0;
  bool broken_ = false;
  bool ended_ = false;
};

}  // namespace engine
