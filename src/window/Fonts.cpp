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
  platform::MessageBox(QStringLiteral("Failure"), QString::fromLatin1(step),
                       platform::MessageIcon::Error);
  platform::ExitProcess(1);
}

}  // namespace

String FontResourceName(const String& entry) {
  const qsizetype bar = entry.indexOf(u'|');
  return bar < 0 ? String() : entry.left(bar);
}

String FontFaceName(const String& entry) {
  const qsizetype bar = entry.indexOf(u'|');
  return bar < 0 ? entry : entry.mid(bar + 1);
}

void LoadFontResource(const String& name) {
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
    const String entry = platform::LoadStr(base);
    if (entry.isEmpty()) return;
    LoadFontResource(FontResourceName(entry));
  }
}

}  // namespace window
