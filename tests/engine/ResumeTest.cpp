// A large file whose transfer broke off continues at the next run from the bytes held: only the
// rest is downloaded, and whatever went wrong with what was held (a server that ignores Range, a
// copy that changed, held bytes that were damaged) ends with the whole copy, never a wrong file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "Printers.h"
#include "SiteRun.h"
#include "engine/HeldDownload.h"
#include "platform/MessageBox.h"

using namespace testsupport;
using platform::MessageBoxRecorder;

namespace fs = std::filesystem;

namespace {

// Above SingleFileLimit once compressed: fetched by a GET of its own.
constexpr size_t kLargeBytes = 10'000'000;

// A copy served with ranges as nginx serves it, or in whatever other way a case asks for.
struct Served {
  std::string copy, etag;
  bool honoursRange = true;
  size_t cutAfter = std::string::npos;  // the next reply breaks off after this many bytes
};

// Compressing 10 MB takes seconds; the cases share what they compress.
std::string CompressedOnce(const std::string& content) {
  static std::map<std::string, std::string> copies;
  std::string& copy = copies[Md5Hex(content)];
  if (copy.empty()) copy = Bzip2(content);
  return copy;
}

class ResumeTest : public SiteRun {
 protected:
  // Lists `content` at `path` (timestamp `stamp`) and serves its copy under `etag`.
  void Publish(const std::string& path, const std::string& content, double stamp,
               const std::string& etag = "\"v1\"") {
    std::string copy = CompressedOnce(content);
    std::erase_if(site_.Entries(), [&](const SiteEntry& e) { return e.path == path; });
    site_.Add({path, content, false, false, stamp, static_cast<int64_t>(copy.size())});
    std::lock_guard lock(mutex_);
    served_[RequestPath(path)] = {std::move(copy), etag};
  }

  Reply Handle(const Request& request) override {
    std::lock_guard lock(mutex_);
    const auto found = served_.find(PercentDecode(request.path));
    if (request.method != "GET" || found == served_.end()) return site_.Handle(request);
    Served& s = found->second;
    Reply reply;
    reply.headers = {{"ETag", s.etag}};
    size_t first = 0;
    const auto range = request.headers.find("range");
    const auto ifRange = request.headers.find("if-range");
    if (s.honoursRange && range != request.headers.end() &&
        (ifRange == request.headers.end() || ifRange->second == s.etag)) {
      first = std::stoul(range->second.substr(range->second.find('=') + 1));
      reply.status = 206;
      reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(s.copy.size() - 1) + "/" +
                                                    std::to_string(s.copy.size())});
    }
    reply.body = s.copy.substr(first);
    reply.closeAfterBytes = std::exchange(s.cutAfter, std::string::npos);
    bytesServed_ += std::min(reply.body.size(), reply.closeAfterBytes);
    ranges_.push_back(range == request.headers.end() ? "" : range->second);
    return reply;
  }

  // One update run; true when it ended normally.
  bool Run() {
    auto settings = SiteSettings();
    settings.GamePath = std::string("bin\\game");
    settings.HeldLimit = heldLimit_;
    rig_.closedApplication = false;
    {
      std::lock_guard lock(mutex_);
      bytesServed_ = 0;
      ranges_.clear();
    }
    rig_.Run(settings);
    return !rig_.closedApplication;
  }

  // The first run breaks off after `cut` bytes of `path`'s copy.
  void BreakOff(const std::string& path, size_t cut) {
    {
      std::lock_guard lock(mutex_);
      served_.at(RequestPath(path)).cutAfter = cut;
    }
    MessageBoxRecorder boxes;
    EXPECT_FALSE(Run());
  }

  static std::string RequestPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return "/" + path + ".bz2";
  }
  std::string Copy(const std::string& path) {
    std::lock_guard lock(mutex_);
    return served_.at(RequestPath(path)).copy;
  }
  Served& ServedCopy(const std::string& path) { return served_.at(RequestPath(path)); }

  // The held copies' data files and their summed size.
  std::vector<fs::path> HeldFiles() const {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(dir_ / engine::kHeldFolder, ignored)) {
      if (item.path().extension() == ".bz2") files.push_back(item.path());
    }
    return files;
  }
  uint64_t HeldBytes() const {
    uint64_t sum = 0;
    for (const auto& f : HeldFiles()) sum += fs::file_size(f);
    return sum;
  }

  std::mutex mutex_;
  std::map<std::string, Served> served_;
  uint64_t bytesServed_ = 0;
  std::vector<std::string> ranges_;
  uint64_t heldLimit_ = engine::kMaxHeldBytes;
};

void FlipByte(const fs::path& file, uint64_t at) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  const char c = static_cast<char>(f.get());
  f.seekp(static_cast<std::streamoff>(at));
  f.put(static_cast<char>(c ^ 0x5a));
}

}  // namespace

// What happens between the run that broke off at 60% and the next one, and what the next one
// must then download.
TEST_F(ResumeTest, NextRunDownloadsOnlyTheRestOrTheWholeCopyWhenTheHeldBytesCannotServe) {
  enum class Between {
    Nothing,
    ServerIgnoresRange,     // answers 200 with the whole copy
    CopyChangedSameDigest,  // recompressed: another ETag, so If-Range fails and 200 comes
    NewDigest,              // republished with other content
    HeldDamagedEarly,       // a byte in a block the feed decodes whole
    HeldDamagedAtItsEnd,    // a byte in the last, unfinished block: found after the 206
  };
  struct Case {
    const char* name;
    Between between;
    bool asksForTheRest;  // the next run's first request carries a range
    bool resumes;         // and the download continues from there
  };
  const Case cases[] = {
      {"nothing", Between::Nothing, true, true},
      {"server ignores range", Between::ServerIgnoresRange, true, false},
      {"copy changed, same digest", Between::CopyChangedSameDigest, true, false},
      {"new digest", Between::NewDigest, false, false},
      {"held bytes damaged early", Between::HeldDamagedEarly, false, false},
      {"held bytes damaged at their end", Between::HeldDamagedAtItsEnd, true, false},
  };
  const std::string path = "Data\\world.pak";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RemoveTree(dir_ / "Data");
    platform::RemoveTree(dir_ / engine::kHeldFolder);
    rig_.stamp = 0;
    Publish(path, RandomBytes(kLargeBytes, 1), 1);
    Publish("small.txt", "small", 1);
    const size_t size = Copy(path).size();
    const size_t cut = size * 6 / 10;
    BreakOff(path, cut);
    ASSERT_EQ(HeldBytes(), cut);
    EXPECT_FALSE(fs::exists(dir_ / "Data/world.pak"));

    std::string content = RandomBytes(kLargeBytes, 1);
    switch (c.between) {
      case Between::Nothing:
        break;
      case Between::ServerIgnoresRange:
        ServedCopy(path).honoursRange = false;
        break;
      case Between::CopyChangedSameDigest:
        Publish(path, content, 1, "\"v2\"");
        break;
      case Between::NewDigest:
        content = RandomBytes(kLargeBytes, 2);
        Publish(path, content, 2, "\"v2\"");
        break;
      case Between::HeldDamagedEarly:
        FlipByte(HeldFiles().at(0), 1000);
        break;
      case Between::HeldDamagedAtItsEnd:
        FlipByte(HeldFiles().at(0), cut - 100);
        break;
    }
    const size_t whole = Copy(path).size();

    MessageBoxRecorder boxes;
    ASSERT_TRUE(Run());
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_EQ(ReadFile(dir_ / "Data/world.pak"), content);
    EXPECT_EQ(ReadFile(dir_ / "small.txt"), "small");
    ASSERT_FALSE(ranges_.empty());
    EXPECT_EQ(ranges_[0], c.asksForTheRest ? "bytes=" + std::to_string(cut) + "-" : "");
    // Damaged held bytes found only after the rest arrived: the rest, then the whole copy.
    const uint64_t expected = c.resumes                                   ? whole - cut
                              : c.between == Between::HeldDamagedAtItsEnd ? (whole - cut) + whole
                                                                          : whole;
    EXPECT_EQ(bytesServed_, expected);
    EXPECT_EQ(rig_.saved.resumedBytes, c.resumes ? cut : 0u);
    EXPECT_EQ(HeldBytes(), 0u);  // done with
  }
}

// A run killed after the last byte arrived but before the file took its place: the held bytes
// are the whole stream, and the next run asks for nothing more.
TEST_F(ResumeTest, HeldBytesThatAreTheWholeStreamCompleteTheFileWithoutARequest) {
  const std::string path = "big.pak";
  Publish(path, RandomBytes(kLargeBytes, 3), 1);
  const size_t size = Copy(path).size();
  BreakOff(path, size - 1);
  // The last byte as a kill would have left it: appended, the file not yet in place.
  {
    std::ofstream held(HeldFiles().at(0), std::ios::app | std::ios::binary);
    held << Copy(path).back();
  }
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Run());
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(ReadFile(dir_ / "big.pak"), RandomBytes(kLargeBytes, 3));
  EXPECT_TRUE(ranges_.empty());
  EXPECT_EQ(rig_.saved.resumedBytes, size);
}

// Held data is bounded in all: a newer held copy pushes out the oldest, and one larger than the
// limit is not held at all.
TEST_F(ResumeTest, HeldDataStaysWithinItsLimitTheOldestGoingFirst) {
  Publish("a.pak", RandomBytes(kLargeBytes, 4), 1);
  const size_t size = Copy("a.pak").size();
  heldLimit_ = size * 7 / 10;
  BreakOff("a.pak", size / 2);
  ASSERT_EQ(HeldBytes(), size / 2);
  const fs::path held_a = HeldFiles().at(0);

  // "a.pak" is no longer listed; "b.pak" breaks off too, and both do not fit.
  site_.Entries().clear();
  Publish("b.pak", RandomBytes(kLargeBytes, 5), 2);
  BreakOff("b.pak", size / 2);
  EXPECT_FALSE(fs::exists(held_a));
  EXPECT_EQ(HeldBytes(), size / 2);
  EXPECT_LE(HeldBytes(), heldLimit_);

  // More than the limit arrives of one copy: nothing of it is held.
  platform::RemoveTree(dir_ / engine::kHeldFolder);
  BreakOff("b.pak", heldLimit_ + 1000);
  EXPECT_EQ(HeldBytes(), 0u);
}

// A ".dusk-held" that is a link to a folder outside the game folder, holding files of its own
// that look like held copies: the run removes the link and holds its bytes in a folder of its own,
// so neither the bytes and records written nor the trimming to the limit reach the link's target.
TEST_F(ResumeTest, HeldFolderThatIsALinkIsReplacedAndWhatItLeadsToStaysAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine 8 makes no symbolic links (CreateSymbolicLinkW does nothing)";
#endif
  Publish("a.pak", RandomBytes(kLargeBytes, 6), 1);
  const size_t size = Copy("a.pak").size();
  const std::string outside_copy = RandomBytes(size * 3 / 10, 7);
  const struct {
    const char* name;
    uint64_t limit;
  } cases[] = {
      {"a run that holds bytes", engine::kMaxHeldBytes},
      {"a run that trims the held data to its limit", size * 7 / 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RemoveTree(dir_ / engine::kHeldFolder);
    TempDir outside;
    WriteFile(outside / "0123456789abcdef0123456789abcdef.bz2", outside_copy);
    WriteFile(outside / "0123456789abcdef0123456789abcdef.record", "path=other.pak\n");
    fs::create_directory_symlink(outside.Path(), dir_ / engine::kHeldFolder);
    heldLimit_ = c.limit;
    BreakOff("a.pak", size / 2);

    EXPECT_FALSE(fs::is_symlink(dir_ / engine::kHeldFolder));
    EXPECT_EQ(HeldBytes(), size / 2);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(outside.Path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> before = {"0123456789abcdef0123456789abcdef.bz2",
                                             "0123456789abcdef0123456789abcdef.record"};
    EXPECT_EQ(names, before);
    EXPECT_TRUE(ReadFile(outside / "0123456789abcdef0123456789abcdef.bz2") == outside_copy);
    EXPECT_EQ(ReadFile(outside / "0123456789abcdef0123456789abcdef.record"), "path=other.pak\n");
  }
}
