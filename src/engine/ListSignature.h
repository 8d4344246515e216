// Optional signing of the server's file list. The publisher signs the exact bytes of "files.xml"
// with an Ed25519 private key and puts the raw 64-byte signature beside it as "files.xml.sig"; a
// launcher that carries the matching public key (settings field ListPublicKey, 64 hexadecimal
// digits) refuses a list whose signature does not verify. A launcher without a key ignores both.
// While the publisher's key is being replaced, the field carries two keys, the current one and
// the next one, separated by a space, and a list signed with either verifies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/String.h"

namespace engine {

// The signature's name on the server, beside "files.xml".
inline constexpr char kListSignatureName[] = "files.xml.sig";
constexpr size_t kListSignatureSize = 64;
// Raw bytes of a public key; its text form has twice as many hexadecimal digits.
constexpr size_t kListPublicKeySize = 32;

// How many keys the launcher carries at most: the current one and the next one.
constexpr size_t kMaxListKeys = 2;
// The separator of the keys in their text form.
inline constexpr char kListKeySeparator = ' ';

// True when `signature` (the raw 64 bytes of "files.xml.sig") is the Ed25519 signature of `list`
// under one of the keys in `publicKeyHex` (64 hexadecimal digits, either case; at most
// kMaxListKeys of them, separated by kListKeySeparator). Otherwise false, and `problem` (when
// given) says why in a sentence fit to show the player.
bool VerifyListSignature(std::string_view list, std::string_view signature,
                         std::string_view publicKeyHex, platform::String* problem = nullptr);

// The raw 64-byte Ed25519 signature of `list` made with the private key in `privateKeyPem` (PEM, as
// `openssl genpkey -algorithm ed25519` writes it). Empty, with `problem` set, when the PEM holds no
// Ed25519 private key.
std::string SignList(std::string_view list, std::string_view privateKeyPem,
                     platform::String* problem = nullptr);

// The text form (64 lower-case hexadecimal digits) of the Ed25519 public key in `publicKeyPem`
// (PEM, as `openssl pkey -pubout` writes it). Empty, with `problem` set, when the PEM holds no
// Ed25519 public key.
std::string ListPublicKeyFromPem(std::string_view publicKeyPem,
                                 platform::String* problem = nullptr);

}  // namespace engine
