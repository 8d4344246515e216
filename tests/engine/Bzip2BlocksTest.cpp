// Cutting a bzip2 stream into blocks that decode on their own, in whatever pieces it arrives.
#include <gtest/gtest.h>

#include "Site.h"
#include "engine/Bzip2Blocks.h"

using namespace testsupport;
using engine::Bzip2BlockSplitter;

namespace {

// Checks that Bzip2BlockSplitter cuts a bzip2 stream into blocks that decode alone, however the
// bytes are sliced. Feed pushes the data through a fresh splitter and keeps its blocks and closing
// state in a Split; DecodeBlocks then turns the blocks back into text to compare with the input.
struct Split {
  std::vector<Bzip2BlockSplitter::Block> blocks;
  bool broken = false, ended = false;
  uint64_t end = 0;
};

Split Feed(const std::string& data, size_t piece) {
  Bzip2BlockSplitter splitter;
  Split split;
  // The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2. Feeding goes on
  // after the stream has ended or broken, so the splitter has to put up with further calls.
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    splitter.Feed(data.data() + pos, std::min(piece, data.size() - pos), split.blocks);
  }
  split.broken = splitter.Broken();
  split.ended = splitter.Ended();
  split.end = splitter.EndOffset();
  return split;
}

// Every block decoded as the stream of its own that it is.
std::string DecodeBlocks(const Split& split) {
  std::string out;
  for (const auto& block : split.blocks) {
    std::string rest;
    const auto plain = DecodeStreams(std::string(block.stream.begin(), block.stream.end()), &rest);
    // One bad block replaces the whole result with this marker, so a partial text is never
    // returned.
    if (plain.size() != 1 || !rest.empty()) return "<a block that does not decode>";
    out += plain[0];
  }
  return out;
}

std::string Text(size_t n) {
  std::string text;
  // The numbers run 0, 919, 838 and so on, repeating after 1000 lines. The last line may
  // overshoot, hence the cut to exactly n bytes.
  for (size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return text.substr(0, n);
}

}  // namespace

TEST(Bzip2BlockSplitter, CutsEveryStreamIntoBlocksThatGiveItsBytes) {
  struct Case {
    const char* name;
    std::string plain;
    int level;
    size_t blocks;
  };
  // The block counts are lower bounds. Level 1 holds 100,000 bytes a block, so 350,000 random
  // bytes need 4. The long run needs only one, because bzip2 first shortens each run of up to 255
  // bytes to 5: 3,000,000 bytes become about 59,000.
  const std::vector<Case> cases = {
      {"incompressible, small blocks", RandomBytes(350'000, 1), 1, 4},
      {"text, small blocks", Text(700'000), 1, 7},
      {"long runs (blocks that decode to megabytes)", std::string(3'000'000, 'r'), 1, 1},
      {"mixed, large blocks", RandomBytes(500'000, 2) + Text(1'500'000), 9, 3},
      {"empty", "", 9, 0},
  };
  for (const auto& c : cases) {
    const std::string stream = Bzip2(c.plain, c.level);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, stream.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // What follows the stream is not taken.
      const Split split = Feed(stream + Bzip2("next"), piece);
      ASSERT_TRUE(split.ended);
      EXPECT_FALSE(split.broken);
      EXPECT_EQ(split.end, stream.size());
      EXPECT_GE(split.blocks.size(), c.blocks);
      EXPECT_TRUE(DecodeBlocks(split) == c.plain);
    }
  }
}

TEST(Bzip2BlockSplitter, StopsAtWhatIsNotAWellFormedStream) {
  const std::string good = Bzip2(RandomBytes(250'000, 3), 1);
  std::string bad_crc = good;
  // The last byte may hold padding bits, but the one before it lies wholly in the CRC.
  bad_crc[bad_crc.size() - 2] ^= 0x10;  // inside the stream's CRC
  struct Case {
    const char* name;
    std::string data;
    bool broken;
  };
  const std::vector<Case> cases = {
      {"a text reply", "<html><body>Not Found</body></html>", true},
      {"a block size digit of 0", "BZh0" + good.substr(4), true},
      {"a stream CRC that is not the blocks'", bad_crc, true},
      {"no block after the header", "BZh9" + RandomBytes(3 << 20, 4), true},
      {"a stream cut short", good.substr(0, good.size() / 2), false},
      {"a header cut short", "BZ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Split split = Feed(c.data, 1000);
    // Data cut short is not broken, since the rest could still arrive; it just never reaches its
    // end.
    EXPECT_EQ(split.broken, c.broken);
    EXPECT_FALSE(split.ended);
  }
}

TEST(Bzip2BlockSplitter, ADamagedBlockFailsOnItsOwn) {
  std::string stream = Bzip2(Text(400'000), 1);
  stream[stream.size() / 2] ^= 0x04;
  const Split split = Feed(stream, 4096);
  // The damage is inside a block: the split goes on, and that block's own CRC catches it.
  ASSERT_FALSE(split.broken);
  EXPECT_EQ(DecodeBlocks(split), "<a block that does not decode>");
}
