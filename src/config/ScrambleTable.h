// The fixed table that scrambles the settings resource. The launcher and Brandsmith share it, so
// changing one byte makes every branded launcher unreadable.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace config {

extern const std::array<uint8_t, 512> SettingsScrambleTable;

// bytes[i] ^= table[i mod 512]. The same call scrambles and descrambles.
void ScrambleSettingsBytes(std::span<char> bytes);

}  // namespace config
