// The resource bundle reader on arbitrary executables: every entry it accepts lies inside the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bundle =
      platform::ResourceBundle::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!bundle) return 0;
  if (bundle->ProgramSize() > size) __builtin_trap();
  for (const platform::ResourceEntry& entry : bundle->Entries()) {
    const std::string_view bytes = bundle->Load(entry);
    if (bytes.size() != entry.size) __builtin_trap();
    if (bundle->Find(entry.type, entry.key) == nullptr) __builtin_trap();
    if (entry.type == platform::RT_STRING) (void)bundle->LoadString(entry.key.id);
  }
  (void)bundle->LoadString(0);
  return 0;
}
