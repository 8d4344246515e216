// The streaming decoder: streams back to back, stream ends inside pieces, replies that are not
// bzip2, digests, and the limits that protect the disk.
#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Printers.h"
#include "Site.h"
#include "SystemFacts.h"
#include "TempDir.h"
#include "WorkingFolder.h"
#include "engine/Decoder.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

using namespace testsupport;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

// Plays libcurl's part by handing bzip2 replies straight to engine::OnDownloadData, then examines
// the files on disk, the recorded message boxes and the fetch state. Prepare installs the list of
// expected entries and must run before the first reply; Feed then cuts a reply into pieces and
// stops at the first one refused. Streams in a reply are matched to the entries in order, with
// Fetch.Current as the position. The FileDigest tests at the end stand apart from the fixture and
// check the digest of files already on disk.
class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() : folder_(dir_.Path()), run_(Settings(), rig_.observer, rig_.stamp) {}

  engine::DownloadSettings Settings() {
    // The tests pass the replies in themselves, so no server has to answer at this address.
    auto settings = rig_.Settings("http://127.0.0.1:1/");
    settings.GameFolder = dir_.Path().string() + "/";
    return settings;
  }

  void Prepare(engine::FileList entries) {
    list_ = std::move(entries);
    // The list ends with a default entry as its end marker, so a finished list of three entries
    // leaves Current at 3, the marker's index.
    list_.push_back(engine::File());
    // The run keeps a pointer to the fixture's list, not to the argument, so the entries outlive
    // this call.
    run_.Fetching().Fetch.DownloadList = &list_;
    // Only the position goes back to the start. Received keeps adding up, so tests that prepare
    // the same run again reset it themselves.
    run_.Fetching().Fetch.Current = 0;
    run_.Fetching().Progress().Expected = 1000;
  }
  // Feeds `reply` in pieces of `piece` bytes, as libcurl would; the result of the last call.
  size_t Feed(const std::string& reply, size_t piece) {
    size_t result = 0;
    for (size_t pos = 0; pos < reply.size(); pos += piece) {
      // The callback takes a pointer to writable bytes, so each piece is a copy and the reply
      // stays intact for the next round.
      std::string chunk = reply.substr(pos, piece);
      result = engine::OnDownloadData(chunk.data(), 1, chunk.size(), &run_.Fetching());
      // As with a libcurl write callback, any count other than the piece's size means the transfer
      // is to stop. On success the result is the size of the last piece only: 10 bytes in pieces
      // of 4 give 2. That is why callers test for more than 0 and not for the reply's size.
      if (result != chunk.size()) return result;
    }
    return result;
  }

  // The order of the members matters: run_ is built from Settings(), which reads dir_ and rig_, so
  // both must be declared before it.
  TempDir dir_;
  WorkingFolder folder_;
  EngineRig rig_;
  engine::TDownloaderThread run_;
  engine::FileList list_;
};

const std::string kA = "first file\n", kB(100'000, 'b'), kC = "third";

}  // namespace

TEST_F(DecoderTest, StreamsBackToBackGiveVerifiedFilesWhateverThePieceSize) {
  const std::string reply = Bzip2(kA) + Bzip2(kB) + Bzip2(kC);
  // With the whole reply as one piece, a single call has to finish three files. With pieces of one
  // byte, every header and stream end is spread over several calls.
  for (size_t piece : {reply.size(), size_t{16384}, size_t{7}, size_t{1}}) {
    SCOPED_TRACE(piece);
    // Without this the second round would start from the first round's total, and the comparison
    // with reply.size() below would fail.
    run_.Fetching().Fetch.Received = 0;
    Prepare({ListedFile("a.txt", kA), ListedFile("b.dat", kB), ListedFile("c.txt", kC)});
    MessageBoxRecorder boxes;
    EXPECT_GT(Feed(reply, piece), 0u);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(ReadFile(dir_ / "a.txt"), kA);
    EXPECT_EQ(ReadFile(dir_ / "b.dat"), kB);
    EXPECT_EQ(ReadFile(dir_ / "c.txt"), kC);
    EXPECT_EQ(run_.Fetching().Fetch.Current, 3u);
    EXPECT_FALSE(run_.Fetching().Progress().DigestMismatch);
    EXPECT_EQ(run_.Fetching().Fetch.Received, reply.size());
    EXPECT_EQ(rig_.Shown().statusText, std::string("Downloading c.txt"));
    EXPECT_EQ(rig_.Shown().status, engine::RunStatus::Downloading);
  }
}

TEST_F(DecoderTest, TextReplyLeavesTheFirstFileAsItWasAndKeepsTheReply) {
  Prepare({ListedFile("Data/a.dat", kA)});
  WriteFile(dir_ / "Data/a.dat", "the version before");
  std::string reply = "Missing Data\\a.dat.bz2";
  MessageBoxRecorder boxes;
  // A reply that does not begin like bzip2 is refused without a box. The decode result and the
  // text are kept instead, so the cause can still be told afterwards.
  EXPECT_EQ(engine::OnDownloadData(reply.data(), 1, reply.size(), &run_.Fetching()), 0u);
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(run_.Fetching().Fetch.LastDecodeResult, BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(run_.Fetching().Fetch.LastReply, std::string("Missing Data\\a.dat.bz2"));
  EXPECT_EQ(ReadFile(dir_ / "Data/a.dat"), "the version before");
  EXPECT_EQ(run_.Fetching().Fetch.Current, 0u);
  // The same entry's stream in a later reply continues the same file.
  std::string retry = Bzip2(kA);
  // Prepare is not called again: the refused reply must leave the decoder ready to start a new
  // stream for entry 0.
  EXPECT_EQ(engine::OnDownloadData(retry.data(), 1, retry.size(), &run_.Fetching()), retry.size());
  EXPECT_EQ(ReadFile(dir_ / "Data/a.dat"), kA);
  EXPECT_EQ(run_.Fetching().Fetch.Current, 1u);
}

TEST_F(DecoderTest, MismatchIsShownOnceAndTheNextFileIsStillWritten) {
  // The first entry is listed with a digest that is not that of kA, while its stream is sound, so
  // only the comparison at the end of the file can fail.
  Prepare({ListedFile("a.txt", kA, 0, std::string(32, '0')), ListedFile("c.txt", kC)});
  MessageBoxRecorder boxes;
  Feed(Bzip2(kA) + Bzip2(kC), 1000);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0], (MessageRecord{std::string("Hashes mismatch!"),
                                               std::string("a.txt"), MessageIcon::Error}));
  EXPECT_EQ(ReadFile(dir_ / "c.txt"), kC);
  // The flag stays set although the file after the mismatch was good.
  EXPECT_TRUE(run_.Fetching().Progress().DigestMismatch);
}

TEST_F(DecoderTest, FailuresOfTheTargetAndTheData) {
  MessageBoxRecorder boxes;
  // The first target cannot be created: the "file in use" text, the error number as caption.
  WriteFile(dir_ / "blocker", "a file where a folder should be");
  // The entry needs a folder where a plain file already stands, so creating its target fails on
  // every platform.
  Prepare({ListedFile("blocker/a.txt", kA)});
  std::string reply = Bzip2(kA);
  EXPECT_EQ(engine::OnDownloadData(reply.data(), 1, reply.size(), &run_.Fetching()), 0u);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, rig_.catalog[16]);
  EXPECT_EQ(boxes.Records()[0].caption, std::to_string(kErrorNotAFolder));

  // A later target cannot be created: its path, the error number, no icon.
  boxes.Clear();
  Prepare({ListedFile("a.txt", kA), ListedFile("blocker/c.txt", kC)});
  reply = Bzip2(kA) + Bzip2(kC);
  // The first stream decodes well, yet the call returns 0, because one failing file refuses the
  // whole piece.
  EXPECT_EQ(engine::OnDownloadData(reply.data(), 1, reply.size(), &run_.Fetching()), 0u);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0],
            (MessageRecord{std::string("blocker/c.txt"), std::to_string(kErrorNotAFolder),
                           MessageIcon::None}));

  // Damaged data inside a stream: the piece as text, "BZ_Error: " and the code.
  boxes.Clear();
  run_.Fetching().Fetch.Received = 0;
  Prepare({ListedFile("a.txt", kA)});
  reply = Bzip2(kB);
  for (size_t i = 40; i < 60; ++i) reply[i] = static_cast<char>(reply[i] ^ 0x55);
  EXPECT_EQ(engine::OnDownloadData(reply.data(), 1, reply.size(), &run_.Fetching()), 0u);
  ASSERT_EQ(boxes.Records().size(), 1u);
  // The codes for bzip2 errors are negative, hence the minus sign in the expected caption.
  EXPECT_TRUE(boxes.Records()[0].caption.starts_with(std::string("BZ_Error: -")));
  // A failed stream must not leave its output file open.
  EXPECT_FALSE(run_.Fetching().Fetch.Writer.IsOpen());
}

TEST_F(DecoderTest, DataAfterTheLastEntryIsADecodingError) {
  Prepare({ListedFile("a.txt", kA)});
  MessageBoxRecorder boxes;
  std::string reply = Bzip2(kA) + Bzip2(kC);
  // After a.txt only the end marker is left, so the second stream has no entry to go to. The file
  // finished before it is kept.
  EXPECT_EQ(engine::OnDownloadData(reply.data(), 1, reply.size(), &run_.Fetching()), 0u);
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), kA);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_TRUE(boxes.Records()[0].caption.starts_with(std::string("BZ_Error: ")));
}

TEST_F(DecoderTest, StreamTakingFarMoreThanItsListedSizeIsStopped) {
  const std::string noise = RandomBytes(3 << 20, 12345);
  auto entry = ListedFile("big.dat", noise);
  // The listed size is far below the 3 MiB that the stream really gives, and random bytes hardly
  // compress, so the overrun shows after some of the pieces and not in a single one.
  entry.Size = 1000;
  Prepare({entry});
  MessageBoxRecorder boxes;
  EXPECT_EQ(Feed(Bzip2(noise), 65536), 0u);
  EXPECT_EQ(run_.Fetching().Fetch.LastDecodeResult, engine::kStreamOverrun);
  // Output goes to a part file first, so a stopped stream leaves nothing under the listed name.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "big.dat"));
  // The limit is 2,197,152 bytes against 3,145,728 in the full data, so a part below it proves
  // that writing stopped early.
  EXPECT_LT(std::filesystem::file_size(dir_.Path() / engine::kPartsFolder / "0.part"),
            (2u << 20) + 100'000);
}

// The bound once wrapped to about 1 MiB for an entry without a positive size, so a launcher copy
// listed without "size" could never be downloaded.
TEST_F(DecoderTest, StreamOfAnEntryWithoutAListedSizeIsNotCutAtAMegabyte) {
  // The data is 300,000 bytes longer than the margin, so a bound made of the margin alone would
  // cut it off.
  const std::string noise = RandomBytes(engine::kStreamOverrunMargin + 300'000, 54321);
  const std::string stream = Bzip2(noise);
  for (int64_t size : {int64_t{-1}, int64_t{0}}) {
    SCOPED_TRACE(size);
    run_.Fetching().Fetch.Received = 0;
    auto entry = ListedFile("copy.bin", noise);
    entry.Size = size;
    Prepare({entry});
    MessageBoxRecorder boxes;
    EXPECT_GT(Feed(stream, 65536), 0u);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(run_.Fetching().Fetch.Current, 1u);
    EXPECT_EQ(ReadFile(dir_ / "copy.bin"), noise);
  }
}

TEST_F(DecoderTest, MismatchLeavesTheOldFileByteForByteAndNoPart) {
  WriteFile(dir_ / "a.txt", "the version before");
  std::filesystem::permissions(dir_ / "a.txt", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  Prepare({ListedFile("a.txt", kA, 0, std::string(32, '0')), ListedFile("c.txt", kC)});
  MessageBoxRecorder boxes;
  // The stream is valid bzip2 with the wrong content, so it decodes to its end and only the digest
  // gives it away.
  Feed(Bzip2("what someone else put there") + Bzip2(kC), 7);
  EXPECT_TRUE(run_.Fetching().Progress().DigestMismatch);
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "the version before");
  EXPECT_EQ(ReadFile(dir_ / "c.txt"), kC);
  // The rejected part is deleted and the good one has moved to its target. The folder itself must
  // remain, since is_empty throws on a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / engine::kPartsFolder));
}

TEST_F(DecoderTest, ListedFileThatIsALinkIsReplacedAndWhatItPointsToStaysAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine 8 makes no symbolic links (CreateSymbolicLinkW does nothing)";
#endif
  TempDir outside;
  WriteFile(outside / "secret", "not the game's");
  std::filesystem::create_symlink(outside / "secret", dir_ / "a.txt");
  Prepare({ListedFile("a.txt", kA)});
  MessageBoxRecorder boxes;
  EXPECT_GT(Feed(Bzip2(kA), 5), 0u);
  EXPECT_TRUE(boxes.Records().empty());
  // The link itself gives way to a regular file; writing through it would have changed the file
  // outside.
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "a.txt"));
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), kA);
  EXPECT_EQ(ReadFile(outside / "secret"), "not the game's");
}

TEST_F(DecoderTest, FolderLinkLeadingOutsideIsRefusedWithABoxNamingIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine 8 makes no symbolic links (CreateSymbolicLinkW does nothing)";
#endif
  TempDir outside;
  std::filesystem::create_directory(dir_ / "Data");
  std::filesystem::create_directory_symlink(outside.Path(), dir_ / "Data/Maps");
  std::filesystem::create_directory(dir_ / "Data/Inside");
  // A relative link target is resolved from the link's own folder, so Near leads to Data/Inside
  // and stays within the game folder.
  std::filesystem::create_directory_symlink("Inside", dir_ / "Data/Near");
  // The box names the folder that is the link as well as the file, both with the backslashes of
  // the list.
  const MessageRecord refused{
      std::string("The folder \"Data\\Maps\" is a link that leads outside the game folder, "
                  "so \"Data\\Maps\\m.dat\" is not written there."),
      std::string("Link outside the game folder"), MessageIcon::Error};
  const struct {
    const char* name;
    engine::FileList entries;
    std::string reply;
  } cases[] = {
      {"the first entry", {ListedFile("Data\\Maps\\m.dat", kA)}, Bzip2(kA)},
      {"a later entry",
       {ListedFile("Data\\Near\\a.txt", kA), ListedFile("Data\\Maps\\m.dat", kC)},
       Bzip2(kA) + Bzip2(kC)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_.Fetching().Fetch.Received = 0;
    Prepare(c.entries);
    MessageBoxRecorder boxes;
    // In the second case a.txt is written through Near before the refusal, so the call fails on
    // the later entry alone.
    EXPECT_EQ(Feed(c.reply, 1000), 0u);
    EXPECT_EQ(boxes.Records(), std::vector<MessageRecord>{refused});
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  }
  // A link that stays inside the game folder is followed, as the publisher follows it.
  EXPECT_EQ(ReadFile(dir_ / "Data/Inside/a.txt"), kA);
}

TEST_F(DecoderTest, LaunchersOwnNameIsWrittenAsNewCopy) {
  // The running program here is the test itself, so an entry with its name stands for the
  // launcher's own file.
  const std::string name = platform::ExecutableName();
  Prepare({ListedFile(name, kA)});
  Feed(Bzip2(kA), 100);
  EXPECT_EQ(ReadFile(dir_ / (name + ".new")), kA);
  // Nothing is written under the plain name; the new copy only lies beside it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / name));
}

TEST(FileDigest, BackslashInAFolderNameIsPartOfThePath) {
#ifdef _WIN32
  GTEST_SKIP() << "a backslash separates folders on Windows";
#endif
  TempDir dir;
  RecordingObserver observer;
  const std::filesystem::path folder = dir.Path() / "Games\\Dusk";
  std::filesystem::create_directory(folder);
  WriteFile((folder / "launcher").string(), "");
  engine::Digest digest{};
  MessageBoxRecorder boxes;
  // Outside Windows the backslash is an ordinary character. Treating it as a separator, as in
  // listed paths, would look for Games/Dusk/launcher, which does not exist, and give a box and
  // false.
  EXPECT_TRUE(engine::FileDigest(std::string((folder / "launcher").string()), digest, observer));
  EXPECT_TRUE(boxes.Records().empty());
}

TEST(FileDigest, EmptyFileAndMissingFile) {
  TempDir dir;
  RecordingObserver observer;
  WriteFile(dir / "empty", "");
  engine::Digest digest{};
  EXPECT_TRUE(engine::FileDigest(std::string(dir / "empty"), digest, observer));
  engine::File expected;
  // This is the MD5 of no bytes at all, so an empty file counts as readable and gets a real
  // digest.
  engine::HashFromText(expected, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digest, expected.Hash);

  MessageBoxRecorder boxes;
  const std::string missing = std::string(dir / "missing");
  // A missing file is reported by a false result and one box, with the path as text and the error
  // number as caption.
  EXPECT_FALSE(engine::FileDigest(missing, digest, observer));
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{{missing, std::to_string(ENOENT), MessageIcon::None}}));
}
