#include "win32window/Fonts.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace win32window {

int RegisterFont(std::string_view bytes) {
  DWORD faces = 0;
  // The system copies the bytes; the handle is not kept, as the font stays for the process.
  HANDLE font = bytes.empty()
                    ? nullptr
                    : ::AddFontMemResourceEx(const_cast<char*>(bytes.data()),
                                             static_cast<DWORD>(bytes.size()), nullptr, &faces);
  if (!font || faces == 0)
    throw platform::Exception(platform::Format(
        "AddFontMemResourceEx failed: %1 bytes are not a font the system can use", bytes.size()));
  return static_cast<int>(faces);
}

}  // namespace win32window
