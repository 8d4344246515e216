/*
 * Hosts the system's web browser control in a parent window through OLE. Create runs Open, which
 * makes the site, activates the control in place, keeps its window and browser interface, hides it
 * and connects the event sink; when a required step fails, the destructor clears up and the caller
 * gets null. The control calls back on two ways: the site answers its questions about the
 * container, and the sink turns its events into the BrowserEvents callbacks. Close cuts the events
 * first and lets go of the sink and the site last.
 */
#include "win32window/NewsBrowser.h"

// After windows.h (NewsBrowser.h):
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <ole2.h>

#include <string_view>

#include "platform/windows/Wide.h"

namespace win32window {

namespace {

// The n-th argument of an event as declared (0 the first); a dispatch call passes them last
// first. None when the call has fewer.
VARIANT* Argument(const DISPPARAMS* parameters, UINT n) {
  if (!parameters || !parameters->rgvarg || n >= parameters->cArgs) return nullptr;
  // With the 7 arguments of BeforeNavigate2, the URL (1) is rgvarg[5] and Cancel (6) is rgvarg[0].
  return &parameters->rgvarg[parameters->cArgs - 1 - n];
}

// The text of a string argument, passed as a string or as a variant by reference (an event's
// URL); empty for anything else.
std::string TextOf(const VARIANT* value) {
  while (value && value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
  // Reached with null for a missing argument and for a reference that leads nowhere.
  if (!value) return {};
  const BSTR* text = nullptr;
  if (value->vt == VT_BSTR)
    text = &value->bstrVal;
  else if (value->vt == (VT_BYREF | VT_BSTR))
    text = value->pbstrVal;
  // COM treats a null BSTR as an empty string, so it is no error.
  if (!text || !*text) return {};
  // The length comes from the BSTR itself, not from a search for a terminator.
  return platform::os::Narrow(std::wstring_view(*text, ::SysStringLen(*text)));
}

// An event's Cancel argument: a VARIANT_BOOL by reference.
VARIANT_BOOL* CancelOf(const DISPPARAMS* parameters, UINT n) {
  VARIANT* cancel = Argument(parameters, n);
  // The type must match exactly, because pboolVal is the valid member of the union only then, and
  // Answer writes through it.
  if (!cancel || cancel->vt != (VT_BYREF | VT_BOOL)) return nullptr;
  return cancel->pboolVal;
}

// Where the Cancel argument sits among each event's arguments, counted from the first:
// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel),
// NewWindow2(ppDisp, Cancel), NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl).
constexpr UINT kBeforeNavigateUrl = 1;
constexpr UINT kBeforeNavigateCancel = 6;
// One index serves both events, since arguments are counted from the first: it is rgvarg[0] of
// NewWindow2's two and rgvarg[3] of NewWindow3's five.
constexpr UINT kNewWindowCancel = 1;

// A request the callback answered true is cancelled; otherwise Cancel keeps what it was given.
HRESULT Answer(const DISPPARAMS* parameters, UINT cancelAt, const std::function<bool()>& ask) {
  // The callback is asked only after the Cancel argument has proved usable, so a malformed call
  // gets an error code and has no side effect.
  if (!parameters || parameters->cArgs <= cancelAt) return DISP_E_BADPARAMCOUNT;
  VARIANT_BOOL* cancel = CancelOf(parameters, cancelAt);
  if (!cancel) return DISP_E_TYPEMISMATCH;
  if (ask()) *cancel = VARIANT_TRUE;
  return S_OK;
}

// Origin and size become edges: {10, 20, 300, 200} gives {10, 20, 310, 220}.
RECT RectOf(const Rect& r) {
  return {r.Left, r.Top, r.Left + r.Width, r.Top + r.Height};
}

}  // namespace

// --- the event sink ---

HRESULT BrowserEventSink::QueryInterface(REFIID id, void** object) {
  // The event interface is a dispinterface, whose calls all arrive through Invoke, so the
  // IDispatch pointer answers for it as well.
  if (!object) return E_POINTER;
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) ||
      IsEqualIID(id, DIID_DWebBrowserEvents2)) {
    *object = static_cast<IDispatch*>(this);
    // The pointer handed out carries a reference of its own, which the caller releases.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG BrowserEventSink::AddRef() {
  return static_cast<ULONG>(::InterlockedIncrement(&references_));
}

ULONG BrowserEventSink::Release() {
  // The count is kept in a local, because after the delete the member can no longer be read.
  const LONG left = ::InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// No type information is offered here or in the next two methods; events are told apart in Invoke
// by their numeric ids alone.
HRESULT BrowserEventSink::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT BrowserEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT BrowserEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

HRESULT BrowserEventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                 VARIANT*, EXCEPINFO*, UINT*) {
  // No exception may cross into the control.
  try {
    switch (member) {
      case DISPID_DOCUMENTCOMPLETE:
        // The callbacks may be unset, as they are until SetEvents is called; the event then counts
        // as handled.
        if (events_.DocumentComplete) events_.DocumentComplete();
        return S_OK;
      case DISPID_BEFORENAVIGATE2:
        // Without a callback the answer is false, so the navigation goes on. The URL is taken out
        // only when there is a callback to receive it.
        return Answer(parameters, kBeforeNavigateCancel, [&] {
          return events_.BeforeNavigate &&
                 events_.BeforeNavigate(TextOf(Argument(parameters, kBeforeNavigateUrl)));
        });
      case DISPID_NEWWINDOW2:
      case DISPID_NEWWINDOW3:
        return Answer(parameters, kNewWindowCancel,
                      [&] { return events_.NewWindow && events_.NewWindow(); });
      default:
        // Events nobody here listens for are accepted, not reported as errors.
        return S_OK;
    }
  } catch (...) {
    // Cancel is written only after the callback has returned, so one that throws leaves it as it
    // was.
    return DISP_E_EXCEPTION;
  }
}

// --- the container ---

// One object for the container's interfaces the control asks its site for. The control is shown
// in place only: no menus, tool space or status line; the page's own context menu is kept out.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler {
 public:
  // The place is converted to edges once and stays fixed; GetWindowContext hands it out at
  // activation.
  BrowserSite(HWND parent, const Rect& place) : parent_(parent), place_(RectOf(place)) {}
  BrowserSite(const BrowserSite&) = delete;
  BrowserSite& operator=(const BrowserSite&) = delete;

  // Adds no reference: the pointer is good for as long as the caller's own reference holds the
  // site.
  IOleClientSite* ClientSite() { return this; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    // Each base interface has its own pointer within the object, so the cast has to fit the id
    // asked for. IUnknown is answered through IOleClientSite every time, because COM compares that
    // pointer to tell whether two interfaces are one object. IOleWindow is a base of both the
    // in-place site and the frame; the site's is given.
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IOleClientSite))
      *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(id, IID_IOleWindow) || IsEqualIID(id, IID_IOleInPlaceSite))
      *object = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(id, IID_IOleInPlaceUIWindow) || IsEqualIID(id, IID_IOleInPlaceFrame))
      *object = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(id, IID_IDocHostUIHandler))
      *object = static_cast<IDocHostUIHandler*>(this);
    else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // As in the sink, the result is held in a local because the object may be deleted before the
    // return.
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    // The control is told that it has no surrounding container object to look into.
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of the in-place site and of the frame alike: the parent window)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                             IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO frameInfo) override {
    // All five outputs are checked before the first is written, so a refused call leaves no
    // reference behind.
    if (!frame || !document || !position || !clip || !frameInfo) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // Pays for the frame pointer just stored, which the control will release. The null document
    // window says that the frame serves as the document's window too, and equal position and clip
    // rectangles leave the whole place visible.
    AddRef();
    *document = nullptr;
    *position = place_;
    *clip = place_;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = parent_;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
    // Refused, so the control cannot claim a strip of the parent for tool bars.
    return INPLACE_E_NOTOOLSPACE;
  }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
    return S_OK;
  }

  // IOleInPlaceFrame
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  // (IDocHostUIHandler's as well.)
  HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
  // S_FALSE says that the frame did not use the key. This is the frame's version; the overload
  // with a command group further down is the page host's.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
    return S_OK;  // shown: the page's menu stays out
  }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    if (!info) return E_POINTER;
    // The structure carries its own size, by which the receiver knows its layout.
    info->cbSize = sizeof(DOCHOSTUIINFO);
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_DISABLE_HELP_MENU;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    info->pchHostCss = nullptr;
    info->pchHostNS = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                   IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
    return S_OK;  // the host shows no tool bars of the page
  }
  HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
    // Not handled by the host, so the page keeps its usual keys.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    if (key) *key = nullptr;
    // With no key of the host's own, the control reads its settings from the usual place.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
    if (target) *target = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
    if (external) *external = nullptr;
    // The page's script gets no object from the host through window.external.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) override {
    if (translated) *translated = nullptr;
    // The address is left unchanged here; whether a navigation may go on is decided by the sink's
    // BeforeNavigate callback.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** filtered) override {
    if (filtered) *filtered = nullptr;
    // S_FALSE with a null object leaves the clipboard or drag data as the page made it.
    return S_FALSE;
  }

 private:
  // Private, so that the object can end only through Release and not by a delete elsewhere or as a
  // local variable.
  ~BrowserSite() = default;

  // Starts at 1, the reference of whoever creates the site.
  LONG references_ = 1;
  HWND parent_;
  RECT place_;
};

// --- the control ---

std::unique_ptr<NewsBrowser> NewsBrowser::Create(HWND parent, const Rect& place) {
  std::unique_ptr<NewsBrowser> browser(new NewsBrowser());
  // A failure may leave the object half open; the destructor's Close copes with that, since it
  // tests what exists.
  if (!browser->Open(parent, place)) return nullptr;
  return browser;
}

bool NewsBrowser::Open(HWND parent, const Rect& place) {
  if (!ole_.Active() || !parent) return false;
  // The site comes before the control, which needs it from SetClientSite on.
  site_ = ComPtr<BrowserSite>(new BrowserSite(parent, place));
  if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                object_.Out())))
    return false;
  // Must precede the activation: during DoVerb the control asks its site for the parent window,
  // the frame and its place.
  if (FAILED(object_->SetClientSite(site_->ClientSite()))) return false;
  ::OleSetContainedObject(object_.Get(), TRUE);
  RECT area = RectOf(place);
  if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_->ClientSite(), 0, parent,
                             &area)))
    return false;
  // The control's own window is fetched after activation, since Show, Hide and BringToFront all
  // act on it. Without one the browser is of no use and Open fails.
  ComPtr<IOleInPlaceObject> inPlace;
  if (FAILED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.Out())) ||
      FAILED(inPlace->GetWindow(&window_)) || !window_)
    return false;
  inPlace->SetObjectRects(&area, &area);
  if (FAILED(object_->QueryInterface(IID_IWebBrowser2, browser_.Out()))) return false;
  // The page's script errors are the page's business, not a box for the player.
  browser_->put_Silent(VARIANT_TRUE);
  // Activation in place can make the control visible; it stays hidden until Show is called.
  Hide();
  // A control whose events cannot be heard is given up, so a browser returned by Create has its
  // sink connected.
  return Advise();
}

bool NewsBrowser::Advise() {
  // The sink begins without callbacks; SetEvents supplies them later, over the same connection.
  sink_ = ComPtr<BrowserEventSink>(new BrowserEventSink());
  ComPtr<IConnectionPointContainer> points;
  // The steps stop at the first failure. The cookie is filled in by the last one and is what Close
  // needs to disconnect.
  return SUCCEEDED(object_->QueryInterface(IID_IConnectionPointContainer, points.Out())) &&
         SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, eventPoint_.Put())) &&
         SUCCEEDED(eventPoint_->Advise(static_cast<IDispatch*>(sink_.Get()), &cookie_));
}

NewsBrowser::~NewsBrowser() {
  Close();
}

void NewsBrowser::Close() {
  // Disconnected before the rest, so that events raised by the teardown below do not reach the
  // callbacks. As each step tests or clears its member, Close also works after a partial Open or a
  // second time.
  if (eventPoint_ && cookie_) eventPoint_->Unadvise(cookie_);
  cookie_ = 0;
  eventPoint_.Reset();
  browser_.Reset();
  if (object_) {
    // The control is deactivated, closed and then parted from its site, in that order. The control
    // holds a reference to the site, and clearing it lets the site be freed by the Reset at the
    // end.
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.Out())))
      inPlace->InPlaceDeactivate();
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_.Reset();
  }
  // From here on Show, Hide and BringToFront do nothing and Visible answers false.
  window_ = nullptr;
  sink_.Reset();
  site_.Reset();
}

void NewsBrowser::SetEvents(BrowserEvents events) {
  // Replaces the whole set of callbacks; without a sink they are dropped.
  if (sink_) sink_->SetEvents(std::move(events));
}

bool NewsBrowser::Navigate(const std::string& url) {
  if (!browser_) return false;
  // The control expects a BSTR, which stores its length before the text, so a plain wide string
  // would not do. It stays ours and is freed after the call.
  BSTR address = ::SysAllocString(platform::os::Wide(url).c_str());
  if (!address) return false;
  VARIANT none;
  ::VariantInit(&none);
  // One empty variant stands for all four optional arguments: flags, target frame, post data and
  // headers. Success means that the request was accepted; the end of loading is told by
  // DocumentComplete.
  const HRESULT result = browser_->Navigate(address, &none, &none, &none, &none);
  ::SysFreeString(address);
  return SUCCEEDED(result);
}

void NewsBrowser::Show() {
  // SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it was.
  if (window_) ::ShowWindow(window_, SW_SHOWNA);
}

void NewsBrowser::Hide() {
  if (window_) ::ShowWindow(window_, SW_HIDE);
}

bool NewsBrowser::Visible() const {
  // IsWindowVisible looks at the parents too, so a shown control in a hidden form counts as not
  // visible.
  return window_ && ::IsWindowVisible(window_);
}

void NewsBrowser::BringToFront() {
  // Only the stacking order changes: the flags make the system ignore the zero position and size
  // and leave the activation alone.
  if (window_)
    ::SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

int NewsBrowser::ReadyState() const {
  READYSTATE state = READYSTATE_UNINITIALIZED;
  // A missing control and a failed query both read as uninitialised, so a comparison with
  // READYSTATE_COMPLETE fails for them.
  if (!browser_ || FAILED(browser_->get_ReadyState(&state))) return READYSTATE_UNINITIALIZED;
  return state;
}

std::string NewsBrowser::LocationURL() const {
  if (!browser_) return {};
  BSTR address = nullptr;
  if (FAILED(browser_->get_LocationURL(&address)) || !address) return {};
  // The string returned by the control belongs to the caller, so it is copied out before it is
  // freed.
  std::string text = platform::os::Narrow(std::wstring_view(address, ::SysStringLen(address)));
  ::SysFreeString(address);
  return text;
}

}  // namespace win32window
