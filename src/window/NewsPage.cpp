/*
 * Negates the OnBeforeNavigate answer, since true cancels there but accepts in Qt; unset callbacks
 * are skipped.
 */
#include "window/NewsPage.h"

namespace window {

bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return !(OnBeforeNavigate && OnBeforeNavigate(url));
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
  if (OnNewWindow) OnNewWindow();
  return nullptr;
}

}  // namespace window
