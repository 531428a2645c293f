/*
 * Stands in for a WebView2 controller, with a real child window for its area. The child lives
 * until the controller is closed or released, or its parent takes it down. Once closed_ is set,
 * methods that would change the window answer kClosed, while the plain getters still give the last
 * values. Bounds and visibility are fields mirrored to the window; zoom lives in the property
 * table. Program calls are recorded even when they are refused, and changes made by the engine or
 * the user are kept out of the record.
 */
#include "controller.hpp"

#include "ui_thread.hpp"

namespace velmo::test_runtime {
namespace {

constexpr const char* kController = "ICoreWebView2Controller";
constexpr const wchar_t* kClassName = L"VelmoTestWebView";

// The static local registers the class on the first call only. A failure is remembered too, since
// atom then stays 0 for the whole process.
bool register_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  return atom != 0;
}

// Turns edges into a position and a size: left 10, top 20, right 110, bottom 70 gives x 10, y 20,
// width 100, height 50.
Json rect_json(const RECT& rect) {
  return Json{{"x", rect.left},
              {"y", rect.top},
              {"width", rect.right - rect.left},
              {"height", rect.bottom - rect.top}};
}

// What a closed controller answers, as the engine does.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

}  // namespace

ComPtr<Controller> Controller::create(HWND parent) {
  if (!IsWindow(parent) || !register_class()) {
    return {};
  }
  // The child is visible but 0 by 0, so it covers nothing until bounds are set.
  HWND child = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                               0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!child) {
    return {};
  }
  return ComPtr<Controller>::adopt(new Controller(parent, child));
}

// The table is seeded here, so ZoomFactor has a value to compare with before the program's first
// put.
Controller::Controller(HWND parent, HWND child)
    : parent_(parent),
      child_(child),
      properties_(Json{{"ZoomFactor", 1.0},
                       {"RasterizationScale", 1.0},
                       {"ShouldDetectMonitorScaleChanges", true},
                       {"BoundsMode", 0},
                       {"AllowExternalDrop", true}}) {}

Controller::~Controller() {
  // child_ is null after a close, and IsWindow covers a child that was already destroyed together
  // with its parent.
  if (child_ && IsWindow(child_)) {
    DestroyWindow(child_);
  }
}

HRESULT STDMETHODCALLTYPE Controller::get_IsVisible(BOOL* visible) {
  record(kController, "get_IsVisible");
  if (!visible) {
    return E_POINTER;
  }
  *visible = visible_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::put_IsVisible(BOOL visible) {
  record(kController, "put_IsVisible", Json{{"visible", visible != FALSE}});
  if (closed_) {
    return kClosed;
  }
  visible_ = visible != FALSE;
  // SW_SHOWNA shows the child without activating it.
  ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_Bounds(RECT* bounds) {
  record(kController, "get_Bounds");
  if (!bounds) {
    return E_POINTER;
  }
  *bounds = bounds_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::put_Bounds(RECT bounds) {
  record(kController, "put_Bounds", rect_json(bounds));
  if (closed_) {
    return kClosed;
  }
  bounds_ = bounds;
  // MoveWindow wants a width and a height, not the right and bottom edges that RECT holds.
  MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  record(kController, "SetBoundsAndZoomFactor",
         Json{{"bounds", rect_json(bounds)}, {"zoom", zoom}});
  if (closed_) {
    return kClosed;
  }
  bounds_ = bounds;
  {
    // The program made one call, recorded above; without the pause, storing the zoom would add a
    // put_ZoomFactor it never made.
    RecordingPause pause;
    properties_.put(kController, "ZoomFactor", zoom);
  }
  MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  record(kController, "MoveFocus", Json{{"reason", static_cast<int>(reason)}});
  if (closed_) {
    return kClosed;
  }
  SetFocus(child_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::NotifyParentWindowPositionChanged() {
  record(kController, "NotifyParentWindowPositionChanged");
  if (closed_) {
    return kClosed;
  }
  ++position_notices_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::Close() {
  record(kController, "Close");
  if (!closed_) {
    // Set before DestroyWindow, which notifies the parent window: a call made from there already
    // finds the controller closed. A second Close skips all this and still returns S_OK.
    closed_ = true;
    if (IsWindow(child_)) {
      DestroyWindow(child_);
    }
    child_ = nullptr;
  }
  return S_OK;
}

// Does the work of Close without a record. It may follow a Close, as child_ is then null and
// IsWindow refuses it.
void Controller::close_by_engine() {
  closed_ = true;
  if (IsWindow(child_)) {
    DestroyWindow(child_);
  }
  child_ = nullptr;
}

HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  record(kController, "get_CoreWebView2");
  if (!web_view) {
    return E_POINTER;
  }
  *web_view = nullptr;
  // The out-parameter is already null here, so a refused caller is not left with a stale pointer.
  // On success the caller gets a reference of its own to release.
  if (closed_) {
    return kClosed;
  }
  *web_view = web_view_.get();
  web_view_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::get_ParentWindow(HWND* parent) {
  record(kController, "get_ParentWindow");
  if (!parent) {
    return E_POINTER;
  }
  *parent = parent_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Controller::put_ParentWindow(HWND parent) {
  record(kController, "put_ParentWindow",
         Json{{"parent", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent))}});
  if (closed_) {
    return kClosed;
  }
  // Checked before anything changes, so a refused window leaves the old parent in place.
  if (!IsWindow(parent)) {
    return E_INVALIDARG;
  }
  parent_ = parent;
  SetParent(child_, parent);
  return S_OK;
}

// Starts from the view's own state and lays the controller's values over it. If the parent is
// gone, GetClientRect fails and parent_client reads 0 by 0.
Json Controller::state() const {
  RECT client{};
  GetClientRect(parent_, &client);
  Json view = web_view_->state();
  view["parent"] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent_));
  view["parent_client"] =
      Json{{"width", client.right - client.left}, {"height", client.bottom - client.top}};
  view["bounds"] = rect_json(bounds_);
  view["visible"] = visible_;
  view["closed"] = closed_;
  view["position_notices"] = position_notices_;
  view["controller"] = properties_.values();
  Json handlers = events_.counts();
  // Added one by one, so that the view's own handler counts under other event names are kept.
  for (auto& [event, count] : handlers.items()) {
    view["handlers"][event] = count;
  }
  return view;
}

HRESULT STDMETHODCALLTYPE Controller::put_ZoomFactor(double zoom) {
  if (closed_) {
    record(kController, "put_ZoomFactor", Json{{"value", zoom}});
    return kClosed;
  }
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(zoom > 0)) {
    record(kController, "put_ZoomFactor", Json{{"value", zoom}});
    return E_INVALIDARG;
  }
  // Read before the put, which overwrites it. Going from 1.0 to 1.5 raises the event; putting 1.5
  // again does not.
  const Json before = properties_.value("ZoomFactor");
  properties_.put(kController, "ZoomFactor", zoom);
  // "ZoomFactorChanged runs when the ZoomFactor property of the WebView changes. The event may
  // run because the ZoomFactor property was modified, or due to the user manually modifying the
  // zoom" (ICoreWebView2Controller::add_ZoomFactorChanged, WebView2.idl of SDK 1.0.3719.77);
  // raised later, as a change the engine reports.
  if (before != Json(zoom)) {
    // self holds a reference, so the controller outlives the wait even if the program releases it
    // first.
    UiThread::instance().post([self = ComPtr<Controller>::retain(this)] {
      for (auto& handler : self->events_.handlers<ICoreWebView2ZoomFactorChangedEventHandler>(
               "ZoomFactorChanged")) {
        handler->Invoke(self.get(), nullptr);
      }
    });
  }
  return S_OK;
}

// Stores the factor first, so that a handler asking for it sees the new one. Unlike
// put_ZoomFactor, it runs the handlers within this call and does so even when the factor is
// unchanged.
void Controller::zoom_by_user(double zoom) {
  {
    RecordingPause pause;
    properties_.put(kController, "ZoomFactor", zoom);
  }
  for (auto& handler :
       events_.handlers<ICoreWebView2ZoomFactorChangedEventHandler>("ZoomFactorChanged")) {
    handler->Invoke(this, nullptr);
  }
}

// The handlers share one args object, and its answer is read only after the last of them has
// returned.
bool Controller::fire_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) {
  auto args = make_object<AcceleratorKeyArgs>(kind, key);
  for (auto& handler :
       events_.handlers<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed")) {
    handler->Invoke(this, args.get());
  }
  return args->handled();
}

}  // namespace velmo::test_runtime
