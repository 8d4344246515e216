// The system's web browser control (the WebBrowser object behind IWebBrowser2) embedded in a
// window as an OLE control: the container's side of the embedding, the control's events as
// callbacks of plain values, and the few calls a panel showing a page makes. Where the system
// cannot make the control or cannot activate it in the window, there is none and nothing fails.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "win32window/Com.h"
#include "win32window/Geometry.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <oaidl.h>
#include <ocidl.h>  // READYSTATE

struct IConnectionPoint;
struct IOleObject;
struct IWebBrowser2;

namespace win32window {

// What the page in the control asks for. Every callback is optional.
struct BrowserEvents {
  // A document finished loading: the page, or one of its frames before the whole page.
  std::function<void()> DocumentComplete;
  // A navigation is about to start, to `url` (UTF-8); true cancels it.
  std::function<bool(const std::string& url)> BeforeNavigate;
  // The page asks for a new window; true refuses it.
  std::function<bool()> NewWindow;
};

// The control's event sink (the DWebBrowserEvents2 dispatch interface): decodes the events the
// control calls Invoke with (their arguments last first, as a dispatch call passes them) into
// BrowserEvents, and answers a cancel through the event's Cancel argument. Other events are
// ignored. Made with one reference, the maker's.
class BrowserEventSink final : public IDispatch {
 public:
  BrowserEventSink() = default;
  BrowserEventSink(const BrowserEventSink&) = delete;
  BrowserEventSink& operator=(const BrowserEventSink&) = delete;

  void SetEvents(BrowserEvents events) { events_ = std::move(events); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  // An event with a Cancel argument that is not a VARIANT_BOOL by reference, or too few
  // arguments, is refused (DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH) and reaches no callback.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argumentError) override;

 private:
  ~BrowserEventSink() = default;

  LONG references_ = 1;
  BrowserEvents events_;
};

// The container's side of the embedding (client site, in-place site and frame).
class BrowserSite;

class NewsBrowser {
 public:
  // The control as a hidden child window of `parent` at `place` (the parent's client
  // coordinates); none when the system cannot make it or activate it there. Initialises OLE on
  // the calling thread (the parent's) for as long as the control lives.
  static std::unique_ptr<NewsBrowser> Create(HWND parent, const Rect& place);
  // Stops the events, deactivates and closes the control and destroys its window.
  ~NewsBrowser();
  NewsBrowser(const NewsBrowser&) = delete;
  NewsBrowser& operator=(const NewsBrowser&) = delete;

  void SetEvents(BrowserEvents events);

  // Starts loading `url` (UTF-8) in the control; false when the control refused it.
  bool Navigate(const std::string& url);
  void Show();
  void Hide();
  bool Visible() const;
  // Puts the control above its sibling windows.
  void BringToFront();
  // The control's READYSTATE (READYSTATE_UNINITIALIZED when it cannot tell).
  int ReadyState() const;
  // The address of the page the control shows (UTF-8); empty before any.
  std::string LocationURL() const;
  // The control's own window.
  HWND Handle() const { return window_; }

 private:
  NewsBrowser() = default;
  bool Open(HWND parent, const Rect& place);
  bool Advise();
  void Close();

  // First in, last out: OLE outlives every interface below.
  OleScope ole_;
  ComPtr<BrowserSite> site_;
  ComPtr<BrowserEventSink> sink_;
  ComPtr<IOleObject> object_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IConnectionPoint> eventPoint_;
  DWORD cookie_ = 0;
  HWND window_ = nullptr;
};

}  // namespace win32window
