// The names a client can request, and showing any name readably.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"

namespace publisher {

// The longest request name (path + ".bz2") a client can build: its text buffers hold 4,095 bytes.
inline constexpr size_t kMaxRequestNameBytes = 4095;
inline constexpr char kCopySuffix[] = ".bz2";

// Why a relative path (UTF-8, "/" separators) cannot be requested by a client, or the launcher
// refuses it in a list (engine::ListNameProblem); empty when neither.
std::string PathProblem(std::string_view rel);

// Control characters and bytes that are not UTF-8 shown as \xNN, so a message stays readable.
using platform::Printable;

// The path with every "\" turned into "/".
std::string ToSlashes(std::string text);

// Names met one by one, each compared with every one before it as launchers compare them, by the
// rules they follow under any locale (platform::NameEqualityKeys), through a hash map of keys.
class NameSet {
 public:
  struct Clash {
    std::string earlier;  // the name added before that a launcher takes for this one
    std::string why;
  };
  // Adds `rel` (relative path, "/" separators); a clash when a launcher could take it for a name
  // added before, which it then leaves out.
  std::optional<Clash> Add(const std::string& rel);

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> keys_;  // rule + key -> index in names_
};

}  // namespace publisher
