// Windows programs as code signing leaves them, for the code that must find what was appended
// before the signature: PE headers with a security directory, and a certificate table after the
// signed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline void PutLittleEndian(std::string& bytes, size_t at, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The headers of a PE program (PE32 or PE32+), as far as a signature's place in them goes.
struct PeHeaders {
  static constexpr size_t kOptional = 0x80 + 4 + 20;
  static constexpr size_t kChecksum = kOptional + 64;
  std::string bytes = std::string(0x200, '\0');
  size_t securityEntry;

  explicit PeHeaders(bool pe32Plus = true) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
    PutLittleEndian(bytes, 0x3C, 0x80, 4);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    PutLittleEndian(bytes, 0x84 + 16, pe32Plus ? 240 : 224, 2);  // the optional header's size
    PutLittleEndian(bytes, kOptional, pe32Plus ? 0x20B : 0x10B, 2);
    PutLittleEndian(bytes, kOptional + (pe32Plus ? 108 : 92), 16, 4);  // data directories
    securityEntry = kOptional + (pe32Plus ? 112 : 96) + 4 * 8;
  }
};

// `file`, a program starting with `headers`, signed as signing does it: zero padding up to 8
// bytes, the certificate table after it, the security directory entry pointing at the table, the
// header checksum set.
inline std::string SignedLikeSigning(std::string file, const PeHeaders& headers, size_t padding) {
  file += std::string(padding, '\0');
  const std::string table(72, 'c');
  PutLittleEndian(file, headers.securityEntry, file.size(), 4);
  PutLittleEndian(file, headers.securityEntry + 4, table.size(), 4);
  PutLittleEndian(file, PeHeaders::kChecksum, 0x5A5A5A5A, 4);
  return file + table;
}

}  // namespace testsupport
