// Resources carried by an executable: a bundle appended after the program image.
//
// Layout at the end of the file:  [program image][entry bytes ...][index][trailer]
// A signed Windows program has its signature's certificate table after that, the trailer then
// ending where the table begins (ProgramSignature.h).
//   trailer (32 bytes): magic "DHRSRC01", u64 bundle start, u64 index offset, u64 index size
//                       (offsets absolute in the file, little-endian)
//   index:   u32 count, then per entry: u32 type, u8 kind (0 integer id, 1 name),
//            u32 id | (u16 byte length, UTF-8 name), u64 offset from the bundle start, u64 size
// Names are matched without regard to case. String-table entries are type RT_STRING with the
// string's id and its UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramSignature.h"
#include "platform/String.h"

namespace platform {

constexpr uint32_t RT_STRING = 6;
constexpr uint32_t RT_RCDATA = 10;

struct ResourceId {
  bool named = false;
  uint32_t id = 0;
  String name;
  static ResourceId Int(uint32_t id) { return {false, id, {}}; }
  static ResourceId Name(const String& name) { return {true, 0, name}; }
  bool Matches(const ResourceId& other) const;
};

struct ResourceEntry {
  uint32_t type = 0;
  ResourceId key;
  uint64_t offset = 0;  // from the bundle start
  uint64_t size = 0;
};

class ResourceBundle {
 public:
  ResourceBundle() = default;
  // Reads the bundle at the end of `file`, or before its signature's certificate table. Nothing
  // when the file carries a damaged one.
  static std::optional<ResourceBundle> Parse(std::string file);
  static std::optional<ResourceBundle> FromFile(const String& path);
  // Reads only the bundle appended to `path`, not the program image before it (a running program
  // needs no copy of itself); ProgramImage() is then empty.
  static std::optional<ResourceBundle> ReadAppended(const String& path);

  const std::vector<ResourceEntry>& Entries() const { return entries_; }
  const ResourceEntry* Find(uint32_t type, const ResourceId& key) const;
  // The entry's bytes; they live as long as the bundle.
  std::string_view Load(const ResourceEntry& entry) const;
  // String-table entry `id`; empty when there is none.
  String LoadString(uint32_t id) const;
  // Offset in the file where the program image ends (the whole file when it had no bundle).
  uint64_t ProgramSize() const { return program_size_; }
  // The certificate table of the file's code signature, when it is signed.
  const std::optional<CertificateTable>& Signature() const { return signature_; }
  // The file without its bundle and signature (empty when only the bundle was read). A signed
  // program's header still points at the signature's table: ClearCertificateEntry.
  std::string_view ProgramImage() const {
    return bytes_start_ == 0 ? std::string_view(file_).substr(0, program_size_)
                             : std::string_view();
  }

 private:
  // `bytes` hold the file from `bytesStart` on, up to the certificate table `signature` when
  // there is one; offsets and sizes count from the file's start.
  static std::optional<ResourceBundle> ParseFrom(std::string bytes, uint64_t bytesStart,
                                                 const std::optional<CertificateTable>& signature);

  std::string file_;
  std::optional<CertificateTable> signature_;
  uint64_t bytes_start_ = 0;
  uint64_t program_size_ = 0;
  std::vector<ResourceEntry> entries_;
};

// The running executable's own resources, read once on first use.
const ResourceBundle& OwnResources();
// Replaces them (tests, and tools that act for another executable).
void SetOwnResources(ResourceBundle bundle);

// The framework's calls on the own module: nothing / empty when not found.
const ResourceEntry* FindResource(const ResourceId& key, uint32_t type);
std::string_view LoadResource(const ResourceEntry* entry);
uint64_t SizeofResource(const ResourceEntry* entry);
String LoadStr(uint32_t id);

}  // namespace platform
