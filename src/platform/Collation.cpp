#include "platform/Collation.h"

#include <QCollator>
#include <QLocale>

namespace platform {

int CompareUserLocaleIgnoreCase(const String& a, const String& b) {
  // A collator is not safe to share between threads; each thread keeps its own.
  thread_local QCollator collator = [] {
    QCollator c(QLocale::system());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(a, b);
}

}  // namespace platform
