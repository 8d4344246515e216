/*
 * Keeps the compressed bytes of a partly fetched file on disk and decides whether a later transfer
 * may go on from them. Take comes first: it sets the folder, key and limit the other methods use
 * and matches the stored copy against the entry. A reply's header lines then fill a HeldReply, by
 * which Continue or StartOver opens the data file; Append adds the pieces of the body, and Close
 * or Drop ends the holding. An open descriptor in fd_ marks that bytes are being held, and held_
 * counts them.
 */
#include "engine/HeldDownload.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/EntryWriter.h"
#include "engine/ServerUrl.h"
#include "engine/Transfer.h"
#include "platform/Files.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// A record is a few short lines; anything longer is not one.
constexpr size_t kMaxRecordBytes = 16 * 1024;
// DataPath and RecordPath in the header spell out the same two suffixes. They must stay in step,
// since Take's scan of the folder recognises other copies by the suffixes given here.
constexpr const char* kDataSuffix = ".bz2";
constexpr const char* kRecordSuffix = ".record";

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The held copy's file name: the MD5 of the entry's path, so that any path makes a short, plain
// name.
std::string KeyOf(const String& path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(path.data(), path.size(), digest, &length, EVP_md5(), nullptr);
  return Hex(digest, length);
}

std::string ReadSmallFile(const std::string& path) {
  const int fd = platform::os::OpenFileForReading(path);
  if (fd < 0) return std::string();
  std::string text(kMaxRecordBytes + 1, '\0');
  size_t got = 0;
  // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full,
  // the file ends or a read fails; the text is then cut to what arrived.
  for (int64_t n; got < text.size() &&
                  (n = platform::os::ReadSome(fd, text.data() + got, text.size() - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  platform::os::CloseFile(fd);
  text.resize(got);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A record's lines, "name=value"; values hold no line break (the path is percent-encoded).
std::string RecordText(const std::string& path, const std::string& digest, int64_t size,
                       uint64_t held, const std::string& etag, const std::string& lastModified) {
  return "path=" + path + "\ndigest=" + digest + "\nsize=" + std::to_string(size) +
         "\nheld=" + std::to_string(held) + "\netag=" + etag + "\nlast-modified=" + lastModified +
         "\n";
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(platform::FileSystemPath(path), ignored);
}

// A link where the held folder belongs goes, as the parts folder's does at a run's start: held
// bytes, records and the trimming of old copies stay in the game folder, never where it leads.
void RemoveFolderLink(const std::string& folder) {
  platform::os::PathStatus status;
  if (platform::os::StatusOfPath(folder, false, status) && status.link)
    platform::RemoveTree(folder);
}

// The size of the held copy `path`, a regular file and not a link; false when there is none.
bool HeldSize(const std::string& path, uint64_t& size) {
  platform::os::PathStatus status;
  if (!platform::os::StatusOfPath(path, false, status) || status.link ||
      status.kind != platform::os::EntryKind::File)
    return false;
  size = status.size;
  return true;
}

}  // namespace

std::string HeldFolder(const std::string& gameFolder) {
  return gameFolder + kHeldFolder;
}

void RemoveHeld(const std::string& gameFolder) {
  platform::RemoveTree(HeldFolder(gameFolder));
}

void ReadHeldReplyHeader(std::string_view line, HeldReply& reply) {
  // The three characters after the first space are the status, so "HTTP/1.1 206 Partial Content"
  // and "HTTP/2 206" both give 206.
  if (line.starts_with("HTTP/")) {
    reply = HeldReply();
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::sscanf(std::string(line.substr(space + 1, 3)).c_str(), "%ld", &reply.status);
    }
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (HeaderNamed(line, "ETag")) {
    reply.etag = std::string(value);
  } else if (HeaderNamed(line, "Last-Modified")) {
    reply.lastModified = std::string(value);
  } else if (HeaderNamed(line, "Content-Range")) {
    long long start = -1;
    if (std::sscanf(std::string(value).c_str(), "bytes %lld-", &start) == 1 && start >= 0) {
      reply.rangeStart = start;
    }
  }
}

uint64_t HeldDownload::Take(const std::string& gameFolder, const File& entry, uint64_t limit) {
  // This must precede the new folder_ and key_: closing writes the record of the entry held until
  // now, under that entry's own name.
  Close();
  folder_ = HeldFolder(gameFolder);
  key_ = KeyOf(entry.Path);
  limit_ = limit;
  held_ = recorded_ = 0;
  // Path and digest are put in the form the record file has them in, so that the stored lines can
  // be compared as plain text.
  record_ = Record{
      PercentEncode(entry.Path), Hex(entry.Hash.data(), entry.Hash.size()), "", "", entry.Size, 0};

  others_.clear();
  others_bytes_ = 0;
  RemoveFolderLink(folder_);
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, Other>> found;
  // With the error code given, a folder that does not exist yet makes an empty range instead of an
  // exception.
  for (const auto& item : fs::directory_iterator(platform::FileSystemPath(folder_), error)) {
    const std::string name = item.path().filename().string();
    // The entry's own copy stays out of the list, so MakeRoom cannot delete the file being
    // continued. Records are not counted; each is found from its data file's stem.
    if (!name.ends_with(kDataSuffix) || name == key_ + kDataSuffix) continue;
    std::error_code ignored;
    const uint64_t bytes = item.file_size(ignored);
    const std::string stem = name.substr(0, name.size() - std::strlen(kDataSuffix));
    found.push_back({item.last_write_time(ignored),
                     Other{platform::Utf8Path(item.path()), folder_ + '/' + stem + kRecordSuffix,
                           ignored ? 0 : bytes}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [time, other] : found) {
    others_bytes_ += other.bytes;
    others_.push_back(std::move(other));
  }

  uint64_t size = 0;
  const bool found_held = HeldSize(DataPath(), size);
  const std::string text = ReadSmallFile(RecordPath());
  Record stored;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // The split is at the first "=", so a value that holds one itself, as an ETag may, stays
    // whole. The "held" line is not read back: the data file's length is what counts.
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      const std::string name(line.substr(0, equals));
      const std::string value(line.substr(equals + 1));
      if (name == "path") stored.path = value;
      if (name == "digest") stored.digest = value;
      if (name == "size") stored.size = std::strtoll(value.c_str(), nullptr, 10);
      if (name == "etag") stored.etag = value;
      if (name == "last-modified") stored.lastModified = value;
    }
    start = end + 1;
  }
  // The same listed copy, and no more of it than its stream may take.
  const bool same = found_held && stored.path == record_.path && stored.digest == record_.digest &&
                    stored.size == record_.size && size < StreamBound(entry) && size <= limit_;
  // A copy that fails the comparison is removed with its record. MakeRoom(0) still runs, because
  // the other copies may exceed a limit lower than the one they were kept under.
  if (!same) {
    Drop();
    MakeRoom(0);
    return 0;
  }
  held_ = recorded_ = size;
  // The stored validators are carried over so that Validator can name the reply these bytes came
  // from.
  record_.etag = stored.etag;
  record_.lastModified = stored.lastModified;
  MakeRoom(held_);
  return held_;
}

std::string HeldDownload::Validator() const {
  return record_.etag.empty() ? record_.lastModified : record_.etag;
}

int HeldDownload::OpenHeld() const {
  return platform::os::OpenFileForReading(DataPath());
}

bool HeldDownload::Continue(const HeldReply& reply) {
  // Appending is right only where the new bytes begin exactly at the end of the held ones: with
  // 1000 bytes held, a range from 1000 is taken and one from 0 or 999 is not. A refusal changes
  // nothing.
  if (held_ == 0 || reply.status != 206 || reply.rangeStart != static_cast<int64_t>(held_))
    return false;
  // A 206 reply may leave out a validator; the known one is then kept.
  if (!reply.etag.empty()) record_.etag = reply.etag;
  if (!reply.lastModified.empty()) record_.lastModified = reply.lastModified;
  return OpenForAppending(false);
}

bool HeldDownload::StartOver(const HeldReply& reply) {
  Close();
  held_ = recorded_ = 0;
  // Unlike in Continue, both are replaced even by empty text, since the old validators describe
  // bytes that are being discarded.
  record_.etag = reply.etag;
  record_.lastModified = reply.lastModified;
  return OpenForAppending(true);
}

bool HeldDownload::OpenForAppending(bool fromZero) {
  // An empty key means that Take has not run, so there is no entry to name the files after.
  if (key_.empty() || !platform::ForceFolders(folder_)) return false;
  fd_ = fromZero ? platform::OpenFileForWriting(DataPath())
                 : platform::OpenFileForAppending(DataPath());
  if (fd_ < 0) return false;
  // A new copy gets its record before its first byte, because Take removes data that has no
  // matching record. A copy being continued already has the record Take matched.
  if (fromZero && !WriteRecord()) {
    Drop();
    return false;
  }
  return true;
}

void HeldDownload::Append(const char* data, size_t n) {
  // After a Drop the remaining pieces of the body end here, and the caller need not know that
  // holding has stopped.
  if (fd_ < 0) return;
  if (held_ + n > limit_) {  // too large to hold at all
    Drop();
    return;
  }
  // Room is made before the write, so that the copies counted here stay within the limit together.
  MakeRoom(held_ + n);
  if (!platform::WriteAll(fd_, data, n)) {
    Drop();
    return;
  }
  held_ += n;
  // The result is not needed: a failed write leaves recorded_ where it was, and the next Append
  // tries again.
  if (held_ - recorded_ >= kHeldRecordEveryBytes) WriteRecord();
}

bool HeldDownload::WriteRecord() {
  const std::string text = RecordText(record_.path, record_.digest, record_.size, held_,
                                      record_.etag, record_.lastModified);
  // ReplaceFileWhole returns an error text, empty on success; recorded_ moves forward only then.
  if (!platform::os::ReplaceFileWhole(RecordPath(), {text}, false).empty()) return false;
  recorded_ = held_;
  return true;
}

void HeldDownload::MakeRoom(uint64_t needed) {
  // With a limit of 100, other copies of 30 (the oldest) and 20, and 70 needed, the sum is 120:
  // the 30 goes, and 90 fits. Each pass shortens the list, so the loop ends even if a file cannot
  // be deleted.
  while (!others_.empty() && others_bytes_ + needed > limit_) {
    RemoveQuietly(others_.front().data);
    RemoveQuietly(others_.front().record);
    others_bytes_ -= others_.front().bytes;
    others_.erase(others_.begin());
  }
}

void HeldDownload::Close() {
  // Without an open file there is nothing to record, so repeated calls, the destructor's among
  // them, do no harm.
  if (fd_ < 0) return;
  platform::os::CloseFile(fd_);
  fd_ = -1;
  WriteRecord();
}

void HeldDownload::Drop() {
  // The descriptor is closed here and not through Close, which would write a record for the copy
  // about to be removed. The key stays set, so StartOver can hold the same entry again.
  if (fd_ >= 0) platform::os::CloseFile(fd_);
  fd_ = -1;
  if (!key_.empty()) {
    RemoveQuietly(DataPath());
    RemoveQuietly(RecordPath());
  }
  held_ = recorded_ = 0;
}

}  // namespace engine
