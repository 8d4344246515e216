// A Windows program's code signature (Authenticode), as far as what is appended to the program
// cares: signing appends a certificate table after everything else in the file and points the PE
// header's security directory at it. The signature covers the bytes before the table, appended
// resources included; signing pads them with up to 7 zero bytes, since the table starts on an
// 8-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct CertificateTable {
  uint64_t offset = 0;          // where the table starts; it runs to the end of the file
  uint64_t directoryEntry = 0;  // where the PE header's security directory entry lies
  uint64_t checksumField = 0;   // where the optional header's checksum lies (signing sets it)
};

// The most zero bytes signing puts between the signed content and the table.
constexpr uint64_t kCertificateTablePadding = 7;
// How much of a file's start FindCertificateTable needs: the DOS, PE and optional headers.
constexpr size_t kProgramHeaderBytes = 4096;

// The certificate table of the file of `fileSize` bytes that starts with `head` (its first
// kProgramHeaderBytes, or all of it when shorter): nothing when the file is no PE program, is not
// signed, or its table does not end the file (then it is not what signing wrote).
std::optional<CertificateTable> FindCertificateTable(std::string_view head, uint64_t fileSize);

// `image`, the start of a signed program up to its table, no longer claiming a signature: the
// security directory entry and the checksum signing set cleared, as in a program never signed.
void ClearCertificateEntry(std::string& image, const CertificateTable& table);

}  // namespace platform
