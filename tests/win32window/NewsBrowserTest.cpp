// The embedded browser control: its event sink fed the dispatch calls the control makes, and the
// control itself as Wine makes it in a window.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/windows/Wide.h"
#include "win32window/NewsBrowser.h"
#include "win32window/RegionWindow.h"

#include "TestServer.h"
#include "WindowTesting.h"

#include <exdisp.h>
#include <exdispid.h>

namespace win32window {
namespace {

using testing::PumpMessages;

// Wine's binding of an address asks the running object table, which may first wait 10 s for
// Wine's RPC service to start (or fail to), before the control fetches anything.
constexpr ULONGLONG kFetchLimitMs = 30000;

// A variant argument that owns what it holds, as the control builds an event's arguments.
class Arguments {
 public:
  // Adds the arguments in their declared order; Params() hands them last first.
  VARIANT& Add(VARTYPE type) {
    VARIANT& v = declared_.emplace_back();
    ::VariantInit(&v);
    v.vt = type;
    return v;
  }
  void AddDispatch() { Add(VT_DISPATCH).pdispVal = nullptr; }
  void AddDispatchOut() { Add(VT_BYREF | VT_DISPATCH).ppdispVal = &window_; }
  // A string passed as a variant by reference (BeforeNavigate2's URL and frame name).
  void AddTextByReference(const std::string& text) {
    VARIANT& inner = Inner();
    inner.vt = VT_BSTR;
    inner.bstrVal = Text(text);
    Add(VT_BYREF | VT_VARIANT).pvarVal = &inner;
  }
  void AddEmptyByReference() { Add(VT_BYREF | VT_VARIANT).pvarVal = &Inner(); }
  void AddFlagsByReference() {
    VARIANT& inner = Inner();
    inner.vt = VT_I4;
    inner.lVal = 0;
    Add(VT_BYREF | VT_VARIANT).pvarVal = &inner;
  }
  void AddCancel(VARIANT_BOOL initial) {
    cancel_ = initial;
    Add(VT_BYREF | VT_BOOL).pboolVal = &cancel_;
  }
  void AddText(const std::string& text) { Add(VT_BSTR).bstrVal = Text(text); }
  void AddNumber(long value) { Add(VT_I4).lVal = value; }

  DISPPARAMS* Params() {
    passed_.assign(declared_.rbegin(), declared_.rend());
    params_ = {passed_.data(), nullptr, static_cast<UINT>(passed_.size()), 0};
    return &params_;
  }
  VARIANT_BOOL Cancel() const { return cancel_; }

  ~Arguments() {
    for (BSTR text : texts_) ::SysFreeString(text);
  }

 private:
  VARIANT& Inner() {
    VARIANT& v = inner_.emplace_back();
    ::VariantInit(&v);
    return v;
  }
  BSTR Text(const std::string& text) {
    return texts_.emplace_back(::SysAllocString(platform::os::Wide(text).c_str()));
  }

  std::vector<VARIANT> declared_;
  std::vector<VARIANT> passed_;
  // Stable addresses for the by-reference arguments.
  std::deque<VARIANT> inner_;
  std::vector<BSTR> texts_;
  VARIANT_BOOL cancel_ = VARIANT_FALSE;
  IDispatch* window_ = nullptr;
  DISPPARAMS params_{};
};

const std::string kLink = "https://duskhollow.example/news/é?x=1";

// The arguments each event carries, in its declared order.
// BeforeNavigate2's arguments before its Cancel.
void NavigationArguments(Arguments& a) {
  a.AddDispatch();
  a.AddTextByReference(kLink);
  a.AddFlagsByReference();
  a.AddTextByReference("");
  a.AddEmptyByReference();
  a.AddTextByReference("");
}
void BeforeNavigate2(Arguments& a, VARIANT_BOOL cancel) {
  NavigationArguments(a);
  a.AddCancel(cancel);
}
void NewWindow2(Arguments& a, VARIANT_BOOL cancel) {
  a.AddDispatchOut();
  a.AddCancel(cancel);
}
void NewWindow3(Arguments& a, VARIANT_BOOL cancel) {
  a.AddDispatchOut();
  a.AddCancel(cancel);
  a.AddNumber(0);
  a.AddText("https://duskhollow.example/news/");
  a.AddText(kLink);
}
void DocumentComplete(Arguments& a, VARIANT_BOOL) {
  a.AddDispatch();
  a.AddTextByReference(kLink);
}
// An event of the interface the sink has no use for (DISPID_PROGRESSCHANGE: Progress, ProgressMax).
void ProgressChange(Arguments& a, VARIANT_BOOL) {
  a.AddNumber(10);
  a.AddNumber(100);
}
// BeforeNavigate2 with its Cancel argument passed by value: nothing the sink could answer through.
void BeforeNavigate2CancelByValue(Arguments& a, VARIANT_BOOL) {
  NavigationArguments(a);
  a.Add(VT_BOOL).boolVal = VARIANT_FALSE;
}
void NewWindow2WithoutCancel(Arguments& a, VARIANT_BOOL) {
  a.AddDispatchOut();
}

struct EventCase {
  const char* name;
  DISPID id;
  void (*build)(Arguments&, VARIANT_BOOL);
  VARIANT_BOOL cancelGiven;
  bool answer;  // what the callbacks answer
  HRESULT result;
  int documents, navigations, windows;  // the callbacks called
  VARIANT_BOOL cancelAfter;
};

void PrintTo(const EventCase& c, std::ostream* out) {
  *out << c.name;
}

class SinkEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(SinkEvents, TheSinkDecodesTheControlsDispatchCalls) {
  const EventCase& c = GetParam();
  int documents = 0, navigations = 0, windows = 0;
  std::optional<std::string> url;
  ComPtr<BrowserEventSink> sink(new BrowserEventSink());
  sink->SetEvents({.DocumentComplete = [&] { ++documents; },
                   .BeforeNavigate =
                       [&](const std::string& u) {
                         ++navigations;
                         url = u;
                         return c.answer;
                       },
                   .NewWindow =
                       [&] {
                         ++windows;
                         return c.answer;
                       }});
  Arguments arguments;
  c.build(arguments, c.cancelGiven);
  EXPECT_EQ(sink->Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, arguments.Params(),
                         nullptr, nullptr, nullptr),
            c.result);
  EXPECT_EQ(documents, c.documents);
  EXPECT_EQ(navigations, c.navigations);
  EXPECT_EQ(windows, c.windows);
  EXPECT_EQ(arguments.Cancel(), c.cancelAfter);
  if (navigations > 0) {
    EXPECT_EQ(url, kLink);
  }
}

constexpr VARIANT_BOOL T = VARIANT_TRUE;
constexpr VARIANT_BOOL F = VARIANT_FALSE;

INSTANTIATE_TEST_SUITE_P(
    Events, SinkEvents,
    ::testing::Values(
        EventCase{"NavigationCancelled", DISPID_BEFORENAVIGATE2, BeforeNavigate2, F, true, S_OK, 0,
                  1, 0, T},
        EventCase{"NavigationProceeds", DISPID_BEFORENAVIGATE2, BeforeNavigate2, F, false, S_OK, 0,
                  1, 0, F},
        // Another sink's cancel stands when this one lets the navigation go.
        EventCase{"AnEarlierCancelStands", DISPID_BEFORENAVIGATE2, BeforeNavigate2, T, false, S_OK,
                  0, 1, 0, T},
        EventCase{"NewWindow2Refused", DISPID_NEWWINDOW2, NewWindow2, F, true, S_OK, 0, 0, 1, T},
        EventCase{"NewWindow2Default", DISPID_NEWWINDOW2, NewWindow2, F, false, S_OK, 0, 0, 1, F},
        EventCase{"NewWindow3Refused", DISPID_NEWWINDOW3, NewWindow3, F, true, S_OK, 0, 0, 1, T},
        EventCase{"NewWindow3Default", DISPID_NEWWINDOW3, NewWindow3, F, false, S_OK, 0, 0, 1, F},
        EventCase{"DocumentComplete", DISPID_DOCUMENTCOMPLETE, DocumentComplete, F, true, S_OK, 1,
                  0, 0, F},
        EventCase{"AnotherEventIsIgnored", DISPID_PROGRESSCHANGE, ProgressChange, F, true, S_OK, 0,
                  0, 0, F},
        EventCase{"ACancelByValueReachesNoCallback", DISPID_BEFORENAVIGATE2,
                  BeforeNavigate2CancelByValue, F, true, DISP_E_TYPEMISMATCH, 0, 0, 0, F},
        EventCase{"AMissingCancelReachesNoCallback", DISPID_NEWWINDOW2, NewWindow2WithoutCancel, F,
                  true, DISP_E_BADPARAMCOUNT, 0, 0, 0, F}),
    [](const ::testing::TestParamInfo<EventCase>& row) { return std::string(row.param.name); });

TEST(BrowserEventSink, AnswersForTheEventInterfaceOnlyAndCountsItsReferences) {
  ComPtr<BrowserEventSink> sink(new BrowserEventSink());
  ComPtr<IDispatch> events;
  ASSERT_EQ(sink->QueryInterface(DIID_DWebBrowserEvents2, events.Out()), S_OK);
  EXPECT_EQ(events.Get(), static_cast<IDispatch*>(sink.Get()));
  ComPtr<IUnknown> other;
  EXPECT_EQ(sink->QueryInterface(IID_IOleObject, other.Out()), E_NOINTERFACE);
  EXPECT_FALSE(other);
  // Two references now: the sink's and the query's.
  EXPECT_EQ(sink->AddRef(), 3u);
  EXPECT_EQ(sink->Release(), 2u);
}

// The control as Wine makes it. Wine's own browser (ieframe) makes the control and activates it
// in place; without Gecko (the tests' Wine runs with mshtml switched off) it has no engine for a
// document: a navigation is announced and its page fetched, but no document ever completes. What
// a completed page does is shown through the form's handlers (MainFormTest).
class Control : public ::testing::Test {
 protected:
  Control() : parent_(nullptr, "news panel test", 400, 300, 0xFFFFFF) {
    // A sibling made before the control, to be brought in front of.
    sibling_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                                 parent_.Handle(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    parent_.Show();
  }

  static Rect PlaceOf(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    POINT topLeft{r.left, r.top};
    ::ScreenToClient(::GetParent(child), &topLeft);
    return {topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top};
  }

  RegionWindow parent_;
  HWND sibling_ = nullptr;
  testsupport::TestServer server_{[](const testsupport::Request&) {
    return testsupport::Reply{.body = "<html><body><p>News</p></body></html>",
                              .headers = {{"Content-Type", "text/html"}}};
  }};
};

TEST_F(Control, IsAHiddenChildAtItsPlaceThatShowsAndComesToTheFront) {
  const Rect place{12, 8, 300, 21};
  std::unique_ptr<NewsBrowser> browser = NewsBrowser::Create(parent_.Handle(), place);
  ASSERT_TRUE(browser) << "Wine made no browser control";
  ASSERT_NE(browser->Handle(), nullptr);
  EXPECT_EQ(::GetParent(browser->Handle()), parent_.Handle());
  EXPECT_EQ(PlaceOf(browser->Handle()), place);
  EXPECT_FALSE(browser->Visible());
  EXPECT_EQ(browser->ReadyState(), READYSTATE_UNINITIALIZED);
  EXPECT_EQ(browser->LocationURL(), "");

  browser->Show();
  browser->BringToFront();
  PumpMessages();
  EXPECT_TRUE(browser->Visible());
  EXPECT_EQ(::GetWindow(parent_.Handle(), GW_CHILD), browser->Handle()) << "not in front";
  browser->Hide();
  EXPECT_FALSE(browser->Visible());

  // Destroyed with its window, the parent keeps only its own child.
  const HWND window = browser->Handle();
  browser.reset();
  PumpMessages();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(::GetWindow(parent_.Handle(), GW_CHILD), sibling_);
}

TEST_F(Control, ANavigationIsAskedFirstAndACancelledOneFetchesNothing) {
  const std::unique_ptr<NewsBrowser> browser =
      NewsBrowser::Create(parent_.Handle(), {0, 0, 300, 100});
  ASSERT_TRUE(browser) << "Wine made no browser control";
  std::vector<std::string> asked;
  bool cancel = true;
  int completed = 0;
  browser->SetEvents({.DocumentComplete = [&] { ++completed; },
                      .BeforeNavigate =
                          [&](const std::string& url) {
                            asked.push_back(url);
                            return cancel;
                          }});
  const std::string page = server_.BaseUrl() + "news.html";

  ASSERT_TRUE(browser->Navigate(page));
  PumpMessages(500);
  EXPECT_EQ(asked, std::vector<std::string>{page});
  EXPECT_TRUE(server_.Requests().empty()) << "a cancelled navigation fetched the page";
  EXPECT_NE(browser->LocationURL(), page);

  cancel = false;
  ASSERT_TRUE(browser->Navigate(page));
  const ULONGLONG until = ::GetTickCount64() + kFetchLimitMs;
  while (server_.Requests().empty() && ::GetTickCount64() < until) PumpMessages(20);
  ASSERT_EQ(server_.Requests().size(), 1u) << "the navigation did not fetch the page";
  EXPECT_EQ(server_.Requests()[0].path, "/news.html");
  EXPECT_EQ(browser->LocationURL(), page);
  // Not exercised here: the page completing (Wine has no engine for it without Gecko).
  PumpMessages(1000);
  EXPECT_EQ(completed, 0);
  EXPECT_NE(browser->ReadyState(), READYSTATE_COMPLETE);
  EXPECT_FALSE(browser->Visible());
}

}  // namespace
}  // namespace win32window
