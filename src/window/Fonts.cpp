/*
 * Walks the string table for font entries and registers the named resources with Qt's font
 * database; the first failure ends the process.
 */
#include "window/Fonts.h"

#include <QByteArray>
#include <QFontDatabase>

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"

namespace window {

namespace {

// LoadFontResource relies on this not returning: it would otherwise go on with a null entry.
[[noreturn]] void Fail(const char* step) {
  platform::MessageBox("Failure", step, platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

}  // namespace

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
  for (uint32_t base = 0;; base += form::kLanguageStep) {
    // A gap ends the walk: with base 100 empty, base 200 is not read.
    const std::string entry = platform::LoadStr(base);
    if (entry.empty()) return;
    LoadFontResource(FontResourceName(entry));
  }
}

}  // namespace window
