// The settings decoder on arbitrary resource bytes. An input whose first byte is even is taken as
// the decoded form and scrambled first, so that the fuzzer reaches the fields themselves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ScrambleTable.h"
#include "config/Settings.h"
#include "config/SettingsFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string stored(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) config::ScrambleSettingsBytes(stored);
  config::Settings settings;
  settings.UpdateStamp = 7;
  if (config::DecodeSettings(stored, settings)) {
    // What was decoded is written back the same way, field for field.
    config::Settings again;
    if (!config::DecodeSettings(config::EncodeSettings(settings), again)) __builtin_trap();
    if (again.ServerAddress != settings.ServerAddress || again.GamePath != settings.GamePath ||
        again.NewsAddress != settings.NewsAddress ||
        again.ListPublicKey != settings.ListPublicKey ||
        again.Connections != settings.Connections) {
      __builtin_trap();
    }
  } else if (settings.UpdateStamp != 7 || !settings.ServerAddress.empty()) {
    __builtin_trap();  // a refused resource leaves the settings unchanged
  }
  return 0;
}
