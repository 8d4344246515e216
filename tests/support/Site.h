// An update site made by the test: bzip2 copies and a "files.xml" whose entries the test states
// (sizes and digests may differ from the real copies on purpose), served by a TestServer that
// answers single-file GETs and "download.php" batches.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestServer.h"
#include "engine/File.h"

namespace testsupport {

// At block size `level` (1 to 9, in units of 100,000 bytes).
std::string Bzip2(const std::string& plain, int level = 9);
std::string Bunzip2(const std::string& compressed);  // every stream, back to back
// Decodes bzip2 streams back to back, restarting after each BZ_STREAM_END. Decoding stops at the
// first byte that does not begin a stream; what is left from there goes to `rest`.
std::vector<std::string> DecodeStreams(const std::string& data, std::string* rest = nullptr);
std::string Md5Hex(const std::string& bytes);
// The list entry of `content` at `path`: the size of its bzip2 copy at block size `level` plus
// `sizeDelta`, and the content's MD5 unless `hash` is given.
engine::File ListedFile(const std::string& path, const std::string& content, int64_t sizeDelta = 0,
                        const std::string& hash = "", int level = 9);
// `n` bytes that do not compress, the same for the same seed.
std::string RandomBytes(size_t n, uint32_t seed);
// The 16 hexadecimal digits of a double's bit pattern, as the list writes timestamps.
std::string TimestampText(double stamp);

struct SiteEntry {
  std::string path;  // "\" separators
  std::string content;
  bool critical = false;
  bool once = false;
  double timestamp = 1.0;
  std::optional<int64_t> listedSize;      // the compressed copy's size when not given
  std::optional<std::string> listedHash;  // the content's MD5 when not given
  bool published = true;                  // false: listed, but no copy on the server
  std::optional<int64_t> plainSize;       // listed as "plainsize" when given
  std::optional<std::string> copy;        // served in place of the content's bzip2 copy
};

class Site {
 public:
  void Add(SiteEntry entry) { entries_.push_back(std::move(entry)); }
  std::vector<SiteEntry>& Entries() { return entries_; }
  // The launcher's own entry; its listed digest is the content's unless given.
  void SetSelf(const std::string& path, const std::string& content, std::string hash = "") {
    self_path_ = path;
    self_content_ = content;
    self_hash_ = std::move(hash);
  }
  // Written as they are into the root element ("serial=\"3\"").
  void SetRootAttributes(std::string attributes) { root_attributes_ = std::move(attributes); }
  std::string ListXml() const;
  // The copy of a request path ("a/b.dat.bz2"), if the site publishes it.
  std::optional<std::string> Copy(const std::string& requestPath) const;

  // Answers GET files.xml / copies and POST download.php; `names` receives each batch's names.
  Reply Handle(const Request& request);
  std::vector<std::vector<std::string>> Batches() const;

 private:
  std::vector<SiteEntry> entries_;
  std::string self_path_, self_content_, self_hash_;
  std::string root_attributes_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> batches_;
};

}  // namespace testsupport
