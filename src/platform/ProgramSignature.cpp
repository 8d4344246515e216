#include "platform/ProgramSignature.h"

#include <cstring>

namespace platform {

namespace {

// PE layout (Microsoft's PE format): the DOS header's e_lfanew at 0x3C gives the "PE\0\0"
// signature, the COFF header (20 bytes) follows it, then the optional header, whose data
// directories begin 96 (PE32) or 112 (PE32+) bytes in; the security directory is the fifth.
constexpr size_t kNewHeaderPointer = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kOptionalHeaderSizeField = 16;  // within the COFF header
constexpr size_t kChecksumField = 64;            // within the optional header
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;
constexpr size_t kDirectoryEntrySize = 8;

template <typename T>
bool ReadLittleEndian(std::string_view bytes, size_t at, T& value) {
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
  value = 0;
  for (size_t i = sizeof(T); i-- > 0;)
    value = static_cast<T>((value << 8) | static_cast<uint8_t>(bytes[at + i]));
  return true;
}

struct SecurityEntry {
  size_t entry, checksum;
};

// Where the security directory entry lies, when `head` starts a PE program that has one.
std::optional<SecurityEntry> FindSecurityEntry(std::string_view head) {
  uint32_t pe = 0;
  if (head.substr(0, 2) != "MZ" || !ReadLittleEndian(head, kNewHeaderPointer, pe)) return {};
  if (pe > head.size() || head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return {};
  const size_t coff = pe + 4;
  const size_t optional = coff + kCoffHeaderSize;
  uint16_t optional_size = 0, magic = 0;
  if (!ReadLittleEndian(head, coff + kOptionalHeaderSizeField, optional_size) ||
      !ReadLittleEndian(head, optional, magic))
    return {};
  size_t directories = 0, count_field = 0;
  if (magic == kPe32Magic) {
    directories = optional + 96;
    count_field = optional + 92;
  } else if (magic == kPe32PlusMagic) {
    directories = optional + 112;
    count_field = optional + 108;
  } else {
    return {};
  }
  uint32_t count = 0;
  if (!ReadLittleEndian(head, count_field, count) || count <= kSecurityDirectory) return {};
  const size_t entry = directories + kSecurityDirectory * kDirectoryEntrySize;
  if (entry + kDirectoryEntrySize > optional + optional_size ||
      entry + kDirectoryEntrySize > head.size())
    return {};
  return SecurityEntry{entry, optional + kChecksumField};
}

}  // namespace

std::optional<CertificateTable> FindCertificateTable(std::string_view head, uint64_t fileSize) {
  const std::optional<SecurityEntry> found = FindSecurityEntry(head);
  uint32_t offset = 0, size = 0;
  if (!found || !ReadLittleEndian(head, found->entry, offset) ||
      !ReadLittleEndian(head, found->entry + 4, size))
    return {};
  // The table follows the headers and ends the file.
  if (offset == 0 || size == 0 || offset < found->entry + kDirectoryEntrySize ||
      static_cast<uint64_t>(offset) + size != fileSize)
    return {};
  return CertificateTable{offset, found->entry, found->checksum};
}

void ClearCertificateEntry(std::string& image, const CertificateTable& table) {
  if (table.directoryEntry + kDirectoryEntrySize > image.size()) return;
  std::memset(image.data() + table.directoryEntry, 0, kDirectoryEntrySize);
  std::memset(image.data() + table.checksumField, 0, 4);
}

}  // namespace platform
