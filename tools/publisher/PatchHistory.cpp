/*
 * Keeps old file versions under their digests, and an index of which path had which versions. Open
 * must come first, as it creates the folders and loads the index into versions_. Store and
 * StoreBytes then add objects without touching the index, so an interrupted run leaves at most
 * objects that no path lists. Save replaces the index, and RemoveUnlisted afterwards deletes what
 * it no longer names. Failures that matter to a publish are thrown as Refusal.
 */
#include "PatchHistory.h"

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "Md5.h"
#include "Names.h"
#include "PatchList.h"
#include "Support.h"
#include "platform/Files.h"
#include "platform/System.h"

namespace publisher {

namespace fs = std::filesystem;

namespace {

constexpr char kIndexName[] = "versions";
constexpr char kObjectFolder[] = "objects";
constexpr size_t kCopyChunkBytes = 1 << 20;

std::string PrintablePath(const fs::path& path) {
  return Printable(platform::Utf8Path(path));
}

// A name for a file being written in `folder` that no other writer of this process picks.
fs::path TempIn(const fs::path& folder, const std::string& what) {
  // The process number keeps two running publishers apart, the thread id the workers of one. The
  // file lies in the folder of its target, so that the later rename stays within one file system.
  std::ostringstream id;
  id << std::this_thread::get_id();
  return folder / (".~publish-" + std::to_string(platform::os::CurrentProcessId()) + "-" +
                   id.str() + "-" + what + ".tmp");
}

// A stored version's name: the 32 lower-case hexadecimal digits of its MD5.
bool IsObjectName(const std::string& name) {
  Digest digest{};
  // DigestFromHex takes either letter case; turning the digest back into text and comparing
  // refuses upper-case names, which the history never writes.
  return DigestFromHex(name, digest) && HexDigest(digest) == name;
}

// What the history itself keeps at its top: the index, its temporary files, the objects.
bool IsHistoryEntry(const fs::directory_entry& item) {
  std::error_code ec;
  const std::string name = platform::Utf8Path(item.path().filename());
  if (name == kObjectFolder) return item.is_directory(ec);
  // Index files left over by an interrupted replacement begin with "versions.tmp-" and must not
  // make the folder look foreign.
  return item.is_regular_file(ec) &&
         (name == kIndexName || name.rfind(std::string(kIndexName) + ".tmp-", 0) == 0);
}

}  // namespace

std::string ForeignHistoryProblem(const fs::path& folder) {
  std::error_code ec;
  // When the folder is missing or cannot be listed, the error code leaves the iterator at its end,
  // the loop does not run and no problem is reported.
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (IsHistoryEntry(item)) continue;
    return "--history " + PrintablePath(folder) + " is not a history of publish: it holds \"" +
           PrintablePath(item.path().filename()) +
           "\", which publish did not write; nothing was published. Give a new or empty folder "
           "(or the one this site's history is in)";
  }
  return "";
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (!in || ec) throw Refusal("cannot read " + PrintablePath(path));
  std::string bytes(size, '\0');
  // Both directions of change are caught: a file that shrank makes the read fall short, and one
  // that grew leaves a byte for peek to find. An empty file passes, with a read of 0 bytes
  // followed by the end.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != EOF) {
    throw Refusal("cannot read " + PrintablePath(path) + " (it changed while it was read)");
  }
  return bytes;
}

void PatchHistory::Open() {
  std::error_code ec;
  fs::create_directories(folder_ / kObjectFolder, ec);
  if (ec) {
    throw Refusal("cannot create the history folder " + PrintablePath(folder_) + ": " +
                  ec.message());
  }
  // Opening again starts from nothing, so that no path from an earlier read survives.
  versions_.clear();
  const fs::path index = folder_ / kIndexName;
  // A folder without an index is a new history and leaves versions_ empty.
  if (!fs::exists(index, ec)) return;
  std::ifstream in(index, std::ios::binary);
  if (!in) throw Refusal("cannot read " + PrintablePath(index));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    // The last tab divides the line, as digests hold none, so a path with a tab in it still reads
    // back whole. A tab at position 0 would mean an empty path and is refused.
    const size_t tab = line.rfind('\t');
    std::vector<Digest> digests;
    bool good = tab != std::string::npos && tab > 0;
    if (good) {
      std::istringstream words(line.substr(tab + 1));
      for (std::string word; good && words >> word;) {
        Digest d{};
        good = DigestFromHex(word, d);
        digests.push_back(d);
      }
    }
    // A path with no digests counts as damage too, so each list read from the index has a front
    // element.
    if (!good || digests.empty()) {
      throw Refusal(PrintablePath(index) + " line " + std::to_string(number) +
                    " is damaged; nothing was published. Repair it, or remove the history "
                    "folder (the next publish then starts a new history)");
    }
    versions_[line.substr(0, tab)] = std::move(digests);
  }
}

const std::vector<Digest>& PatchHistory::Versions(const std::string& rel) const {
  // The result is a reference, so a path without versions needs an empty list that outlives the
  // call. A reference to a real entry holds only until Open or Save replaces the map.
  static const std::vector<Digest> kNone;
  const auto it = versions_.find(rel);
  return it == versions_.end() ? kNone : it->second;
}

fs::path PatchHistory::ObjectPath(const Digest& digest) const {
  return folder_ / kObjectFolder / HexDigest(digest);
}

bool PatchHistory::Has(const Digest& digest) const {
  std::error_code ec;
  // Only the presence of the file is tested; its content is not hashed again.
  return fs::is_regular_file(ObjectPath(digest), ec);
}

// Copies and hashes in one pass, so the digest is that of the bytes written, not of an earlier
// read. The object gets its final name only after the digest matches; until then a failure removes
// the temporary file.
void PatchHistory::Store(const fs::path& source, const Digest& digest) const {
  const fs::path target = ObjectPath(digest);
  const fs::path temp = TempIn(target.parent_path(), HexDigest(digest));
  std::ifstream in(source, std::ios::binary);
  if (!in) throw Refusal("cannot read " + PrintablePath(source));
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) throw Refusal("cannot create " + PrintablePath(temp));
  Md5 md5;
  std::vector<char> buffer(kCopyChunkBytes);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes count; gcount
    // tells how many there are.
    const auto n = static_cast<size_t>(in.gcount());
    md5.Update(buffer.data(), n);
    out.write(buffer.data(), static_cast<std::streamsize>(n));
  }
  // Closing flushes the buffer, so a full disk may show only here; the stream is therefore tested
  // after it.
  out.close();
  std::error_code ec;
  // The loop ends on a read error as well as at the end of the file, and only eof tells them
  // apart.
  if (!in.eof() || !out) {
    fs::remove(temp, ec);
    throw Refusal("cannot keep " + PrintablePath(source) + " in the history folder " +
                  PrintablePath(folder_) + " (reading or writing failed)");
  }
  if (md5.Final() != digest) {
    fs::remove(temp, ec);
    throw Refusal(PrintablePath(source) + " changed while it was being published");
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw Refusal("cannot keep " + PrintablePath(source) +
                  " in the history folder: " + ec.message());
  }
}

// Does not hash the bytes: a wrong digest here would file them under a false name.
void PatchHistory::StoreBytes(std::string_view bytes, const Digest& digest) const {
  const fs::path target = ObjectPath(digest);
  const fs::path temp = TempIn(target.parent_path(), HexDigest(digest));
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::error_code ec;
  // The rename happens only when writing and closing succeeded, so a partial file never gets an
  // object's name.
  if (out) fs::rename(temp, target, ec);
  if (!out || ec) {
    fs::remove(temp, ec);
    throw Refusal("cannot write " + PrintablePath(target) + " in the history folder");
  }
}

void PatchHistory::Save(std::map<std::string, std::vector<Digest>> versions) {
  versions_ = std::move(versions);
  std::string text =
      "# Per published path, the digests of its last versions, newest first (objects/<md5>).\n";
  for (const auto& [rel, digests] : versions_) {
    text += rel + "\t";
    for (size_t i = 0; i < digests.size(); ++i) text += (i ? " " : "") + HexDigest(digests[i]);
    text += "\n";
  }
  // The result is a problem in words, empty on success. By now versions_ already holds the new
  // map, even when the write fails.
  const std::string problem =
      platform::os::ReplaceFileWhole(platform::Utf8Path(folder_ / kIndexName), {text}, false);
  if (!problem.empty()) throw Refusal(problem);
}

// Works from versions_ in memory, so it must run after Save: before that, the map lacks the
// versions this publish has just stored, and they would be deleted.
void PatchHistory::RemoveUnlisted() const {
  std::set<std::string> listed;
  for (const auto& [rel, digests] : versions_) {
    for (const Digest& d : digests) listed.insert(HexDigest(d));
  }
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder_ / kObjectFolder, ec)) {
    const std::string name = platform::Utf8Path(item.path().filename());
    if (IsObjectName(name) && !listed.count(name) && item.is_regular_file(ec)) {
      fs::remove(item.path(), ec);
    }
  }
}

uint64_t PatchHistory::Bytes() const {
  uint64_t total = 0;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder_ / kObjectFolder, ec)) {
    if (item.is_regular_file(ec)) total += item.file_size(ec);
  }
  return total;
}

}  // namespace publisher
