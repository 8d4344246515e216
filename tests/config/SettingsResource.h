// Builds settings resources byte by byte, independently of the launcher's own writer, and installs
// them as the test program's own resources.
#pragma once

#include <string>
#include <string_view>

#include "platform/ResourceWriter.h"
#include "platform/Resources.h"

#include "config/ScrambleTable.h"
#include "config/Settings.h"

namespace configtest {

// One field in its decoded form: 16-bit little-endian count, then UTF-16LE code units.
inline std::string Field(std::u16string_view text) {
  std::string out;
  out.push_back(static_cast<char>(text.size() & 0xFF));
  out.push_back(static_cast<char>(text.size() >> 8));
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

inline std::string Scrambled(std::string decoded) {
  config::ScrambleSettingsBytes(decoded);
  return decoded;
}

// Makes `stored` the running program's settings resource (or removes every resource).
inline void InstallSettingsResource(const std::string& stored) {
  platform::ResourceWriter writer;
  writer.Add(platform::RT_RCDATA, platform::ResourceId::Int(config::kSettingsResourceId), stored);
  platform::SetOwnResources(*platform::ResourceBundle::Parse("program" + writer.Build(7)));
}

inline void InstallNoResources() {
  platform::SetOwnResources(platform::ResourceBundle());
}

}  // namespace configtest
