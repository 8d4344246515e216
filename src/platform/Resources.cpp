/*
 * Reads the resource bundle appended to an executable and serves its entries. Parse() and
 * ReadAppended() both leave out a signature's certificate table and hand the rest to ParseFrom(),
 * which finds the trailer from the end, checks its offsets and reads the index. Entries hold only
 * offsets; Load() turns them into views of the bytes the bundle owns. A file without a trailer
 * gives an empty bundle, a damaged one gives nothing. The free functions at the end work on one
 * bundle for the whole process, read on first use under a mutex.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr char kMagic[8] = {'D', 'H', 'R', 'S', 'R', 'C', '0', '1'};
// The magic's 8 bytes and three u64: 8 + 3 * 8 = 32.
constexpr uint64_t kTrailerSize = 32;
// An index never needs more entries than this; a larger count is a damaged bundle.
constexpr uint32_t kMaxEntries = 65536;

uint64_t ReadU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// Reads little-endian integers from a bounded range; every read is checked.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool Read(void* out, size_t n) {
    // Compares with what is left, since pos_ + n could overflow; pos_ never passes the end, so the
    // subtraction cannot wrap.
    if (data_.size() - pos_ < n) return false;
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T>
  bool Int(T& value) {
    uint8_t bytes[sizeof(T)];
    if (!Read(bytes, sizeof(T))) return false;
    std::make_unsigned_t<T> v = 0;
    for (int i = sizeof(T) - 1; i >= 0; --i) v = static_cast<decltype(v)>((v << 8) | bytes[i]);
    value = static_cast<T>(v);
    return true;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Where the trailer ends in `bytes`, which end the bundle, or where signing padded them: after
// the trailer only zeros, fewer than 8 of them.
std::optional<size_t> TrailerEnd(std::string_view bytes, bool signedProgram) {
  const uint64_t most_padding = signedProgram ? kCertificateTablePadding : 0;
  for (size_t padding = 0; padding <= most_padding && padding + kTrailerSize <= bytes.size();
       ++padding) {
    // Steps back one byte at a time, and only over zeros. The magic is compared first because the
    // trailer's own last byte may be zero too. With 3 zeros after the trailer it matches at
    // padding 3, and the result is the size less 3.
    const size_t end = bytes.size() - padding;
    if (std::memcmp(bytes.data() + end - kTrailerSize, kMagic, sizeof kMagic) == 0) return end;
    if (bytes[end - 1] != '\0') break;
  }
  return {};
}

std::mutex own_mutex;
// Callers hold own_mutex while they use this. A static inside the function is built on the first
// call, so it does not depend on the order in which other files' globals are set up.
std::optional<ResourceBundle>& OwnStorage() {
  static std::optional<ResourceBundle> own;
  return own;
}

}  // namespace

bool ResourceId::Matches(const ResourceId& other) const {
  if (named != other.named) return false;
  if (!named) return id == other.id;
  return EqualsIgnoringAsciiCase(name, other.name);
}

std::optional<ResourceBundle> ResourceBundle::Parse(std::string file) {
  const std::optional<CertificateTable> signature =
      FindCertificateTable(std::string_view(file).substr(0, kProgramHeaderBytes), file.size());
  // Drops the certificate table, so that the bytes end with the trailer or its padding, where
  // TrailerEnd() looks.
  if (signature) file.resize(signature->offset);
  return ParseFrom(std::move(file), 0, signature);
}

std::optional<ResourceBundle> ResourceBundle::ParseFrom(
    std::string bytes, uint64_t bytesStart, const std::optional<CertificateTable>& signature) {
  ResourceBundle bundle;
  bundle.file_ = std::move(bytes);
  bundle.bytes_start_ = bytesStart;
  bundle.signature_ = signature;
  const std::string& f = bundle.file_;
  // Stands when there is no trailer: all the bytes are then program. Once the index has been read,
  // the bundle's start replaces it.
  bundle.program_size_ = bytesStart + f.size();
  const std::optional<size_t> trailer_end = TrailerEnd(f, signature.has_value());
  if (!trailer_end) return bundle;  // a program without resources
  const char* trailer = f.data() + *trailer_end - kTrailerSize;
  const uint64_t start = ReadU64(trailer + 8);
  const uint64_t index_offset = ReadU64(trailer + 16);
  const uint64_t index_size = ReadU64(trailer + 24);
  const uint64_t bundle_end = bytesStart + *trailer_end - kTrailerSize;
  // Demands bytesStart <= start <= index_offset <= bundle_end and an index that ends right at the
  // trailer, so the subtractions below cannot wrap. A program of 1000 bytes with 8 data bytes and
  // one integer-id entry has an index of 4 + 25 = 29 bytes: start 1000, index 1008, trailer at
  // 1037.
  if (start < bytesStart || start > bundle_end || index_offset < start ||
      index_offset > bundle_end || index_size != bundle_end - index_offset) {
    return std::nullopt;
  }
  Reader in(std::string_view(f).substr(index_offset - bytesStart, index_size));
  uint32_t count = 0;
  // The count is checked before reserve(), so that a damaged one cannot ask for a huge allocation.
  if (!in.Int(count) || count > kMaxEntries) return std::nullopt;
  bundle.entries_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ResourceEntry e;
    uint8_t kind = 0;
    if (!in.Int(e.type) || !in.Int(kind) || kind > 1) return std::nullopt;
    if (kind == 0) {
      if (!in.Int(e.key.id)) return std::nullopt;
    } else {
      uint16_t length = 0;
      if (!in.Int(length)) return std::nullopt;
      std::string name(length, '\0');
      if (!in.Read(name.data(), length)) return std::nullopt;
      e.key = ResourceId::Name(platform::ValidUtf8(name));
    }
    if (!in.Int(e.offset) || !in.Int(e.size)) return std::nullopt;
    const uint64_t data_size = index_offset - start;
    // Done in two steps because offset + size could overflow. With 8 data bytes, offset 3 and size
    // 5 pass, size 6 does not.
    if (e.offset > data_size || e.size > data_size - e.offset) return std::nullopt;
    bundle.entries_.push_back(std::move(e));
  }
  bundle.program_size_ = start;
  return bundle;
}

namespace {

// `n` bytes of `in` from `offset` on; nothing when the file is shorter.
std::optional<std::string> ReadAt(std::ifstream& in, uint64_t offset, uint64_t n) {
  std::string bytes(n, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(n))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<ResourceBundle> ResourceBundle::FromFile(const String& path) {
  // Opened at its end, so that tellg() gives the size; ReadAt() seeks before it reads.
  std::ifstream in(FileSystemPath(path), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<uint64_t>(in.tellg());
  std::optional<std::string> file = ReadAt(in, 0, size);
  if (!file) return std::nullopt;
  return Parse(std::move(*file));
}

std::optional<ResourceBundle> ResourceBundle::ReadAppended(const String& path) {
  std::ifstream in(FileSystemPath(path), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<uint64_t>(in.tellg());
  const std::optional<std::string> head =
      ReadAt(in, 0, std::min<uint64_t>(size, kProgramHeaderBytes));
  if (!head) return std::nullopt;
  const std::optional<CertificateTable> signature = FindCertificateTable(*head, size);
  const uint64_t end = signature ? signature->offset : size;
  // The trailer, and the padding signing may have put after it.
  const uint64_t tail_size =
      std::min<uint64_t>(end, kTrailerSize + (signature ? kCertificateTablePadding : 0));
  // At most 32 + 7 = 39 bytes, or the whole file when it is shorter.
  const std::optional<std::string> tail = ReadAt(in, end - tail_size, tail_size);
  if (!tail) return std::nullopt;
  const std::optional<size_t> trailer_end = TrailerEnd(*tail, signature.has_value());
  if (!trailer_end) return ResourceBundle();
  const uint64_t start = ReadU64(tail->data() + *trailer_end - kTrailerSize + 8);
  // The right side is the trailer's place in the file. A start beyond it is damage, and past `end`
  // it would make end - start wrap.
  if (start > end - tail_size + *trailer_end - kTrailerSize) return std::nullopt;
  // Reads up to `end`, trailer and padding included, because ParseFrom() looks for the trailer
  // again and makes the full checks.
  std::optional<std::string> bundle = ReadAt(in, start, end - start);
  if (!bundle) return std::nullopt;
  return ParseFrom(std::move(*bundle), start, signature);
}

const ResourceEntry* ResourceBundle::Find(uint32_t type, const ResourceId& key) const {
  for (const auto& e : entries_) {
    if (e.type == type && e.key.Matches(key)) return &e;
  }
  return nullptr;
}

std::string_view ResourceBundle::Load(const ResourceEntry& entry) const {
  // file_ begins at bytes_start_ of the file, so the difference is the bundle's place in it: 0
  // after ReadAppended(), the program's size after Parse(). `entry` must come from this bundle.
  return std::string_view(file_).substr(program_size_ - bytes_start_ + entry.offset, entry.size);
}

String ResourceBundle::LoadString(uint32_t id) const {
  const ResourceEntry* e = Find(RT_STRING, ResourceId::Int(id));
  if (!e) return {};
  const auto bytes = Load(*e);
  return platform::ValidUtf8(std::string_view(bytes.data(), bytes.size()));
}

const ResourceBundle& OwnResources() {
  std::lock_guard lock(own_mutex);
  auto& own = OwnStorage();
  if (!own) {
    own = ResourceBundle::ReadAppended(ExecutablePath());
    // A failed read is kept as an empty bundle: lookups then find nothing, and the file is not
    // read again.
    if (!own) own = ResourceBundle();
  }
  return *own;
}

// Entry pointers and views taken from the former bundle end here, as does what its reference
// showed; look them up again afterwards.
void SetOwnResources(ResourceBundle bundle) {
  std::lock_guard lock(own_mutex);
  OwnStorage() = std::move(bundle);
}

const ResourceEntry* FindResource(const ResourceId& key, uint32_t type) {
  return OwnResources().Find(type, key);
}

std::string_view LoadResource(const ResourceEntry* entry) {
  // Takes the null FindResource() gives for a missing entry, so the two calls can be chained
  // without a check.
  return entry ? OwnResources().Load(*entry) : std::string_view();
}

uint64_t SizeofResource(const ResourceEntry* entry) {
  return entry ? entry->size : 0;
}

String LoadStr(uint32_t id) {
  return OwnResources().LoadString(id);
}

}  // namespace platform
