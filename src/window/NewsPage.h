// The news panel's page: hands the form every navigation and every request for a new window, so
// the form can keep the panel on its first complete page.
#pragma once

#include <QWebEnginePage>
#include <functional>

namespace window {

class NewsPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

  // Asked before every navigation; true cancels it.
  std::function<bool(const QUrl& url)> OnBeforeNavigate;
  // Asked for every new window the page requests; no window is ever opened.
  std::function<void()> OnNewWindow;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace window
