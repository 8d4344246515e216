#include "window/Fonts.h"

#include <QByteArray>
#include <QFontDatabase>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"

namespace window {

namespace {

constexpr int kLanguageStep = 100;

[[noreturn]] void Fail(const char* step) {
  platform::MessageBox("Failure", step, platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

}  // namespace

std::string FontResourceName(const std::string& entry) {
  const size_t bar = entry.find('|');
  return bar == std::string::npos ? std::string() : entry.substr(0, bar);
}

std::string FontFaceName(const std::string& entry) {
  const size_t bar = entry.find('|');
  return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

void LoadFontResource(const std::string& name) {
  const platform::ResourceEntry* entry =
      platform::FindResource(platform::ResourceId::Name(name), platform::RT_RCDATA);
  if (!entry) Fail("FindResource");
  const std::string_view bytes = platform::LoadResource(entry);
  if (bytes.data() == nullptr) Fail("LoadResource");
  const QByteArray data(bytes.data(), static_cast<qsizetype>(platform::SizeofResource(entry)));
  if (QFontDatabase::addApplicationFontFromData(data) < 0) Fail("AddFontMemResourceEx");
}

void RegisterSkinFonts() {
  for (uint32_t base = 0;; base += kLanguageStep) {
    const std::string entry = platform::LoadStr(base);
    if (entry.empty()) return;
    LoadFontResource(FontResourceName(entry));
  }
}

}  // namespace window
