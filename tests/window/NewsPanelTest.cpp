// The news panel against pages served on 127.0.0.1: hidden until a page has loaded completely,
// then links go to the default browser and new windows are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "WindowRig.h"

namespace {

using windowtest::WaitUntil;
using windowtest::Window;

// The link is relative, so following it inside the panel would reach the same test server and
// change the browser's address.
const char* kNewsPage =
    "<!doctype html><html><body style='margin:0'>"
    "<a id='more' href='/more.html'>More news</a></body></html>";

class NewsPanel : public ::testing::Test {
 protected:
  // The server starts first because its address has to be known when the window reads its
  // settings. Paths other than /news.html get a real page too, so a navigation that slips through
  // would succeed and be noticed.
  void StartWindow(bool withNews) {
    news_ = std::make_unique<testsupport::TestServer>([](const testsupport::Request& request) {
      testsupport::Reply reply;
      reply.headers = {{"Content-Type", "text/html"}};
      reply.body = request.path == "/news.html" ? kNewsPage : "<p>other</p>";
      return reply;
    });
    newsAddress_ = news_->BaseUrl() + "news.html";
    window_ = std::make_unique<Window>([&](config::Settings& s) {
      if (withNews) s.NewsAddress = newsAddress_;
    });
  }
  window::TMainForm& fg() { return window_->Foreground(); }
  // Returns before the script has run; its effects have to be waited for.
  void RunScript(const QString& script) { fg().NewsBrowser->page()->runJavaScript(script); }

  std::unique_ptr<testsupport::TestServer> news_;
  std::string newsAddress_;
  // Declared after news_, so the window is destroyed first and its browser never outlives the
  // server.
  std::unique_ptr<Window> window_;
};

TEST_F(NewsPanel, WithoutANewsAddressThePanelStaysHidden) {
  StartWindow(false);
  ASSERT_TRUE(window_->WaitForRunEnd());
  // The condition is never true: this just lets events run for 300 ms, so that a late load would
  // have time to show the panel.
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_NE(fg().NewsBrowser, nullptr);
  EXPECT_FALSE(fg().NewsBrowser->isVisible());
  EXPECT_FALSE(fg().NewsLoaded);
  EXPECT_EQ(fg().NewsBrowser->geometry(), QRect(772, 8, 752, 21));
  EXPECT_TRUE(news_->Requests().empty());
  // The hidden panel's place lets presses through to the skin below.
  EXPECT_FALSE(fg().mask().intersects(QRect(772, 8, 77, 21)));
}

// Calls the handlers directly, in the state before any page has loaded. False from the two
// navigation handlers means that they did not step in, so no link is sent out and no box appears.
TEST_F(NewsPanel, AnIncompleteLoadLeavesThePanelHiddenAndNavigationInside) {
  StartWindow(false);
  fg().NewsDocumentComplete(false);
  EXPECT_FALSE(fg().NewsLoaded);
  EXPECT_FALSE(fg().NewsBrowser->isVisible());
  EXPECT_FALSE(fg().NewsBeforeNavigate2("https://duskhollow.example/x"));
  EXPECT_FALSE(fg().NewsNewWindow2());
  EXPECT_TRUE(window_->openedLinks.empty());
  EXPECT_TRUE(window_->boxes.Records().empty());
}

// Once NewsLoaded is set, a click in the page opens the link outside and the panel stays where it
// is.
TEST_F(NewsPanel, ALoadedPageShowsAndSendsLinksToTheDefaultBrowser) {
  StartWindow(true);
  ASSERT_TRUE(WaitUntil([&] { return fg().NewsLoaded; }));
  EXPECT_TRUE(fg().NewsBrowser->isVisible());
  EXPECT_EQ(fg().NewsBrowser->geometry(), QRect(772, 8, 752, 21));
  // The page's part inside the window joins the region, over the skin's news plaque.
  EXPECT_TRUE(fg().mask().contains(QRect(772, 8, 77, 21)));

  RunScript(QStringLiteral("document.getElementById('more').click();"));
  ASSERT_TRUE(WaitUntil([&] { return !window_->openedLinks.empty(); }));
  // Only the path is compared, as the rest of the address depends on where the test server
  // listens.
  EXPECT_EQ(QUrl(QString::fromStdString(window_->openedLinks[0])).path(),
            QStringLiteral("/more.html"));
  // Gives a navigation inside the panel time to happen before the address is checked.
  WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(fg().NewsBrowser->url(), QUrl(QString::fromStdString(newsAddress_)));
}

TEST_F(NewsPanel, ALoadedPageGetsNoNewWindowButTheBoxWithItsAddress) {
  StartWindow(true);
  ASSERT_TRUE(WaitUntil([&] { return fg().NewsLoaded; }));
  RunScript(QStringLiteral("window.open('/popup.html');"));
  ASSERT_TRUE(WaitUntil([&] { return !window_->boxes.Records().empty(); }));
  // The box shows the address of the news page, not that of the refused /popup.html.
  const platform::MessageRecord expected{newsAddress_, "NewWindow2",
                                         platform::MessageIcon::Information};
  EXPECT_EQ(window_->boxes.Records()[0], expected);
  EXPECT_TRUE(window_->openedLinks.empty());
  EXPECT_EQ(fg().NewsBrowser->url(), QUrl(QString::fromStdString(newsAddress_)));
}

}  // namespace

namespace {

using NewsPanelDeathTest = ::testing::Test;

// As root the web engine does not start with its sandbox on, so the child removes the variables
// that could turn it off. The run still has to end normally, with NewsBrowser null; code using
// that pointer must allow for this.
TEST_F(NewsPanelDeathTest, AsRootWithTheSandboxOnThereIsNoPanelAndTheWindowLives) {
  if (geteuid() != 0) GTEST_SKIP() << "only root cannot start the web engine's sandbox";
  EXPECT_EXIT(
      {
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        windowtest::Window window(
            [](config::Settings& s) { s.NewsAddress = "http://127.0.0.1:9/news.html"; });
        const bool ended = window.WaitForRunEnd();
        std::exit(ended && !window.Foreground().NewsBrowser ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
