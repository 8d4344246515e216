#include "platform/Exception.h"

#include <mutex>

#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace platform {

namespace {
std::mutex title_mutex;
String& TitleStorage() {
  static String title = "Launcher";
  return title;
}
}  // namespace

Exception::Exception(String message) : message_(std::move(message)), utf8_(message_) {}

void SetApplicationTitle(const String& title) {
  std::lock_guard lock(title_mutex);
  TitleStorage() = title;
}

String ApplicationTitle() {
  std::lock_guard lock(title_mutex);
  return TitleStorage();
}

void ShowException(const std::exception& e) {
  String text;
  if (auto* own = dynamic_cast<const Exception*>(&e)) {
    text = own->Message();
  } else {
    text = platform::ValidUtf8(e.what());
  }
  // As the framework does: a full stop only after a character that sorts after it, so a message
  // ending in "!", ")" or a space keeps its last character.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  MessageBox(text, ApplicationTitle(), MessageIcon::Error);
}

}  // namespace platform
