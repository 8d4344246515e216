#include "engine/Bzip2Blocks.h"

#include <array>

namespace engine {

namespace {

constexpr uint64_t kBlockMarker = 0x314159265359;
constexpr uint64_t kEndMarker = 0x177245385090;
constexpr uint64_t kMarkerMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t kHeaderBits = 32;
constexpr int kMarkerBits = 48;
constexpr int kCrcBits = 32;

// The third byte at a candidate position holds marker bits 16-s to 23-s for a marker that begins
// s bits into the first byte: only these few values are worth a full comparison.
constexpr std::array<bool, 256> CandidateThirdBytes() {
  std::array<bool, 256> table{};
  for (int s = 0; s < 8; ++s) {
    table[(kBlockMarker >> (24 + s)) & 0xFF] = true;
    table[(kEndMarker >> (24 + s)) & 0xFF] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kCandidate = CandidateThirdBytes();

// Appends bits to a byte vector, most significant bit first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<char>& out) : out_(out) {}
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<unsigned>(acc_ << 1 | ((value >> i) & 1));
      if (++filled_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        filled_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits.
  void Flush() {
    if (filled_ > 0) Put(0, 8 - filled_);
  }

 private:
  std::vector<char>& out_;
  unsigned acc_ = 0;
  int filled_ = 0;
};

// `count` (at most 57) bits of `bytes` from bit `bit` on.
uint64_t ReadBits(const std::vector<unsigned char>& bytes, uint64_t bit, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t b = bit + static_cast<uint64_t>(i);
    value = value << 1 | ((bytes[b / 8] >> (7 - b % 8)) & 1);
  }
  return value;
}

}  // namespace

uint32_t CombineBlockCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

void Bzip2BlockSplitter::Feed(const char* data, size_t n, std::vector<Block>& blocks) {
  if (broken_ || ended_) return;
  pending_.insert(pending_.end(), data, data + n);
  if (level_ == 0) {
    if (pending_.size() < 4) return;
    if (pending_[0] != 'B' || pending_[1] != 'Z' || pending_[2] != 'h' || pending_[3] < '1' ||
        pending_[3] > '9') {
      broken_ = true;
      return;
    }
    level_ = static_cast<char>(pending_[3]);
    scan_from_ = kHeaderBits;
  }
  Scan(blocks);
  if (!broken_ && !ended_) DropConsumed();
}

void Bzip2BlockSplitter::Scan(std::vector<Block>& blocks) {
  if (end_marker_ != 0) {
    ReadEnd(end_marker_);
    return;
  }
  size_t i = static_cast<size_t>(scan_from_ / 8 - base_);
  for (; i + 7 <= pending_.size(); ++i) {
    if (!kCandidate[pending_[i + 2]]) continue;
    uint64_t word = 0;
    for (int k = 0; k < 7; ++k) word = word << 8 | pending_[i + static_cast<size_t>(k)];
    for (int s = 0; s < 8; ++s) {
      const uint64_t bit = (base_ + i) * 8 + static_cast<uint64_t>(s);
      if (bit < scan_from_) continue;
      const uint64_t value = (word >> (8 - s)) & kMarkerMask;
      if (value != kBlockMarker && value != kEndMarker) continue;
      // The first block (or the end of an empty stream) follows the header directly.
      if (block_begin_ == 0 && bit != kHeaderBits) {
        broken_ = true;
        return;
      }
      if (block_begin_ != 0) EmitBlock(bit, blocks);
      if (broken_) return;
      if (value == kEndMarker) {
        end_marker_ = bit;
        ReadEnd(bit);
        return;
      }
      block_begin_ = bit;
      scan_from_ = bit + kMarkerBits;
      break;  // go on from the byte after the marker's first one
    }
  }
  scan_from_ = std::max(scan_from_, (base_ + i) * 8);
  const uint64_t open = block_begin_ != 0 ? block_begin_ : kHeaderBits;
  if (AvailableBits() - open > uint64_t{kMaxBlockBytes} * 8) broken_ = true;
}

void Bzip2BlockSplitter::EmitBlock(uint64_t endBit, std::vector<Block>& blocks) {
  const uint64_t bits = endBit - block_begin_;
  if (bits < static_cast<uint64_t>(kMarkerBits + kCrcBits)) {
    broken_ = true;
    return;
  }
  const uint64_t local = block_begin_ - base_ * 8;
  Block block;
  block.crc = static_cast<uint32_t>(ReadBits(pending_, local + kMarkerBits, kCrcBits));
  std::vector<char>& out = block.stream;
  out.reserve(static_cast<size_t>(bits / 8) + 16);
  out.insert(out.end(), {'B', 'Z', 'h', level_});
  // Whole bytes first, shifted into place; the last few bits go through the bit writer.
  const size_t first = static_cast<size_t>(local / 8);
  const int shift = static_cast<int>(local % 8);
  const size_t whole = static_cast<size_t>(bits / 8);
  for (size_t k = 0; k < whole; ++k) {
    unsigned byte = static_cast<unsigned>(pending_[first + k]) << shift;
    if (shift != 0) byte |= pending_[first + k + 1] >> (8 - shift);
    out.push_back(static_cast<char>(byte & 0xFF));
  }
  BitWriter writer(out);
  const int rest = static_cast<int>(bits % 8);
  writer.Put(ReadBits(pending_, local + whole * 8, rest), rest);
  writer.Put(kEndMarker, kMarkerBits);
  writer.Put(block.crc, kCrcBits);
  writer.Flush();
  combined_crc_ = CombineBlockCrc(combined_crc_, block.crc);
  blocks.push_back(std::move(block));
  block_begin_ = 0;
}

void Bzip2BlockSplitter::ReadEnd(uint64_t markerBit) {
  const uint64_t end = markerBit + kMarkerBits + kCrcBits;
  if (AvailableBits() < end) return;
  const auto stored =
      static_cast<uint32_t>(ReadBits(pending_, markerBit + kMarkerBits - base_ * 8, kCrcBits));
  if (stored != combined_crc_) {
    broken_ = true;
    return;
  }
  ended_ = true;
  end_byte_ = (end + 7) / 8;
  pending_.clear();
}

void Bzip2BlockSplitter::DropConsumed() {
  uint64_t keep_bit = end_marker_ != 0 ? end_marker_ : scan_from_;
  if (block_begin_ != 0) keep_bit = block_begin_;
  const uint64_t keep = keep_bit / 8;
  if (keep <= base_) return;
  const size_t drop = static_cast<size_t>(keep - base_);
  // Drop only when it is worth the move: the rest is at most a block.
  if (drop < pending_.size() / 2 && drop < (1u << 16)) return;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  base_ = keep;
}

}  // namespace engine
