// The entry writer on its own: what a decoder, the block decoder or a later patch applier relies
// on when it hands it bytes, moves it, and completes or drops its entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "Printers.h"
#include "Site.h"
#include "SystemFacts.h"
#include "TempDir.h"
#include "engine/EntryWriter.h"
#include "engine/ServerUrl.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

engine::Digest DigestOf(const std::string& bytes) {
  engine::File f;
  engine::HashFromText(f, Md5Hex(bytes));
  return f.Hash;
}

class EntryWriterTest : public ::testing::Test {
 protected:
  std::string Part() const { return dir_ / "parts/0.part"; }
  std::string Game() const { return dir_.Path().string() + "/"; }

  TempDir dir_;
};

}  // namespace

// The decoder's state points back at its stream: a writer handed on in the middle of a stream (as
// the decoders hand theirs to the run) must go on decoding it.
TEST_F(EntryWriterTest, WriterMovedInTheMiddleOfAStreamGoesOnDecodingIt) {
  const std::string plain = RandomBytes(300'000, 7);
  const std::string stream = Bzip2(plain);
  engine::EntryWriter first;
  ASSERT_TRUE(first.Open(Part(), stream.size()));
  const char* next = stream.data();
  size_t avail = stream.size() / 2;
  while (avail > 0) ASSERT_EQ(first.Decode(next, avail), engine::EntryWriter::Step::Decoded);

  engine::EntryWriter moved(std::move(first));
  avail = stream.data() + stream.size() - next;
  engine::EntryWriter::Step step = engine::EntryWriter::Step::Decoded;
  while (step == engine::EntryWriter::Step::Decoded) step = moved.Decode(next, avail);
  EXPECT_EQ(step, engine::EntryWriter::Step::StreamEnded);
  EXPECT_EQ(moved.StreamInput(), stream.size());
  engine::Digest digest{};
  moved.Finish(digest);
  EXPECT_EQ(digest, DigestOf(plain));
  ASSERT_TRUE(moved.Commit(Game(), std::string("out.bin")));
  EXPECT_EQ(ReadFile(dir_ / "out.bin"), plain);
}

// Bytes decoded elsewhere (the block decoder's, a patch's) are digested and committed like a
// stream's; a discarded entry leaves the file it would have replaced as it was, with no part.
TEST_F(EntryWriterTest, DecodedBytesAreCommittedInPlaceOrDiscardedLeavingTheOldFile) {
  fs::create_directories(dir_ / "data");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    WriteFile(dir_ / "data/game.bin", "the version before");
    fs::permissions(dir_ / "data/game.bin", fs::perms::owner_exec, fs::perm_options::add);
    engine::EntryWriter writer;
    ASSERT_TRUE(writer.OpenDecoded(Part()));
    ASSERT_TRUE(writer.Write("new ", 4));
    ASSERT_TRUE(writer.Write("bytes", 5));
    engine::Digest digest{};
    writer.Finish(digest);
    EXPECT_EQ(digest, DigestOf("new bytes"));
    if (commit) {
      ASSERT_TRUE(writer.Commit(Game(), std::string("data\\game.bin")));
      EXPECT_EQ(ReadFile(dir_ / "data/game.bin"), "new bytes");
      if (kFilesHaveRunBits) {
        EXPECT_NE(fs::status(dir_ / "data/game.bin").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
      }
    } else {
      writer.Discard();
      EXPECT_EQ(ReadFile(dir_ / "data/game.bin"), "the version before");
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "parts"));
  }
}

TEST_F(EntryWriterTest, StreamTakingMoreThanItsBoundIsAnOverrun) {
  const std::string stream = Bzip2(RandomBytes(200'000, 3));
  engine::EntryWriter writer;
  ASSERT_TRUE(writer.Open(Part(), 1000));
  const char* next = stream.data();
  size_t avail = stream.size();
  engine::EntryWriter::Step step = engine::EntryWriter::Step::Decoded;
  while (step == engine::EntryWriter::Step::Decoded && avail > 0) step = writer.Decode(next, avail);
  EXPECT_EQ(step, engine::EntryWriter::Step::Overrun);
  EXPECT_GT(writer.StreamInput(), 1000u);
}

// A few kilobytes of bzip2 may decode to many megabytes: with the plain size listed, the writer
// stops at it, and what it refuses never reaches the disk.
TEST_F(EntryWriterTest, BombStopsAtThePlainSizeWithNothingBeyondItWritten) {
  const std::string bomb = Bzip2(std::string(64 << 20, '\0'));
  ASSERT_LT(bomb.size(), 8'000u);
  constexpr uint64_t kPlain = 100'000;
  engine::EntryWriter writer;
  ASSERT_TRUE(writer.Open(Part(), bomb.size(), kPlain));
  const char* next = bomb.data();
  size_t avail = bomb.size();
  engine::EntryWriter::Step step = engine::EntryWriter::Step::Decoded;
  while (step == engine::EntryWriter::Step::Decoded && avail > 0) step = writer.Decode(next, avail);
  EXPECT_EQ(step, engine::EntryWriter::Step::TooLong);
  EXPECT_TRUE(writer.Exceeded());
  EXPECT_LE(fs::file_size(Part()), kPlain);
  writer.Discard();
  EXPECT_FALSE(fs::exists(Part()));
}

TEST(ServerUrl, OneRuleForEveryName) {
  const struct {
    const char* name;
    engine::FolderSlashes slashes;
    const char* url;
  } cases[] = {
      {"files.xml", engine::FolderSlashes::Kept, "http://h/u/files.xml"},
      {"download.php", engine::FolderSlashes::Kept, "http://h/u/download.php"},
      {"Data/Big One.pak.bz2", engine::FolderSlashes::Kept, "http://h/u/Data/Big%20One.pak.bz2"},
      {"bin/launcher.bz2", engine::FolderSlashes::Encoded, "http://h/u/bin%2Flauncher.bz2"},
      {"a//\xC3\xA9~_-.bz2", engine::FolderSlashes::Kept, "http://h/u/a//%C3%A9~_-.bz2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::ServerUrl("http://h/u/", c.name, c.slashes), c.url);
  }
}
