// UI Automation: one provider object a node, over the same tree as MSAA.
// Providers run on the user-interface thread (no UseComThreading): UI
// Automation's own thread calls them through the window's messages.
#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/Win32Accessible.h"

namespace tw::platform::win32 {

namespace {

namespace st = accessible_state;

// Identifiers of UI Automation that the MinGW headers lack.
constexpr PROPERTYID kName = 30005;
constexpr PROPERTYID kControlType = 30003;
constexpr PROPERTYID kAutomationId = 30011;
constexpr PROPERTYID kIsEnabled = 30010;
constexpr PROPERTYID kHasKeyboardFocus = 30008;
constexpr PROPERTYID kIsKeyboardFocusable = 30009;
constexpr PROPERTYID kIsOffscreen = 30022;
constexpr PROPERTYID kValueValue = 30045;
constexpr PROPERTYID kToggleState = 30086;
constexpr PROPERTYID kLiveSetting = 30135;
constexpr PATTERNID kInvokePattern = 10000;
constexpr EVENTID kFocusChangedEvent = 20005;
constexpr EVENTID kLiveRegionChangedEvent = 20024;
constexpr EVENTID kSystemAlertEvent = 20023;
constexpr EVENTID kMenuOpenedEvent = 20003;
constexpr EVENTID kMenuClosedEvent = 20007;
constexpr LONG kLivePolite = 1;

// Control types by AccessibleRole, less 50000: Pane for what has no role,
// Window, Window (dialog), Window (alert), Group, Text, Button, CheckBox,
// RadioButton, ComboBox, List, ListItem, Spinner, Hyperlink, Menu, MenuItem.
constexpr std::uint8_t kControlTypes[] = {33, 32, 32, 32, 26, 20, 0, 2, 13, 3, 8, 7, 16, 5, 9, 11};
// The role is used as an unchecked index, so the table must keep the order of AccessibleRole and
// have an entry for each role. Button, at index 6, holds 0 and gives 50000; CheckBox, at index 7,
// holds 2 and gives 50002.
LONG controlType(AccessibleRole role) { return 50000 + kControlTypes[static_cast<size_t>(role)]; }

// IInvokeProvider, declared here as the MinGW headers do not.
constexpr IID kInvokeProviderIid = {
    0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
// COM calls go by position in the virtual table: Invoke must stay the first method after the three
// of IUnknown, and nothing may be declared before it.
class InvokeProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

// Holds no copy of the node's data: each question goes through the link to the tree and describes
// the node afresh. A node that has been removed, or a window that has gone, therefore shows up as
// a failed lookup, which most methods report as kUiaElementNotAvailable. Several objects may exist
// for one node at the same time, so the address of an object does not identify the node.
class AutomationNode final : public IRawElementProviderSimple,
                             public IRawElementProviderFragment,
                             public IRawElementProviderFragmentRoot,
                             public InvokeProvider {
 public:
  AutomationNode(std::shared_ptr<AccessibleLink> link, AccessibleId id)
      : link_(std::move(link)), id_(id) {}

  // ---- IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each interface is a separate base at its own address, so the cast must name the base asked
    // for. IUnknown is answered through the same base each time because COM compares that pointer
    // to decide whether two interfaces belong to one object.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple)) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (riid == __uuidof(IRawElementProviderFragment)) {
      *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (riid == __uuidof(IRawElementProviderFragmentRoot) && isRoot()) {
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else if (riid == kInvokeProviderIid && invokable()) {
      *out = static_cast<InvokeProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // The caller receives a reference of its own and must release it. The refusals above return
    // before this, with a null pointer and the count unchanged.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object deletes itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
    if (!out) return E_POINTER;
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A pattern the node lacks is answered with null and S_OK, not with an error. Invoke is the
    // only pattern offered here; value and toggle state are given as plain properties by
    // GetPropertyValue.
    if (pattern == kInvokePattern && invokable()) {
      *out = static_cast<InvokeProvider*>(this);
      AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (!out) return E_POINTER;
    // VT_EMPTY together with S_OK tells UI Automation that the provider has no value for the
    // property. The cases below that set nothing, and the default, depend on this being set first.
    out->vt = VT_EMPTY;
    AccessibleTree* tree = link_->tree();
    auto d = tree ? tree->describe(id_) : std::nullopt;
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    // Text needs the library's string functions, so a missing library ends the call just as a
    // missing node does.
    if (!d || !libs) return kUiaElementNotAvailable;
    // The string made here passes to the receiver with the VARIANT, which frees it when cleared.
    auto text = [&](const std::string& gbk) {
      out->vt = VT_BSTR;
      out->bstrVal = gbkBstr(*libs, gbk);
    };
    auto flag = [&](bool on) {
      out->vt = VT_BOOL;
      out->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    };
    auto number = [&](LONG n) {
      out->vt = VT_I4;
      out->lVal = n;
    };
    switch (property) {
      case kName:
        text(d->name);
        break;
      case kControlType:
        number(controlType(d->role));
        break;
      case kAutomationId:
        if (!d->automationId.empty()) text(d->automationId);
        break;
      case kIsEnabled:
        flag(!d->has(st::Unavailable));
        break;
      case kHasKeyboardFocus:
        // The global scope is needed: this class has a GetFocus of its own that hides the Windows
        // function. The tree's focused node counts only while its window has the keyboard, the
        // same rule msaaState applies.
        flag(d->has(st::Focused) && ::GetFocus() == link_->hwnd);
        break;
      case kIsKeyboardFocusable:
        flag(d->has(st::Focusable));
        break;
      case kIsOffscreen:
        flag(d->has(st::Offscreen));
        break;
      case kLiveSetting:
        if (d->live) number(kLivePolite);
        break;
      case kValueValue:
        if (!d->value.empty()) text(d->value);
        break;
      case kToggleState:
        // Only a check box has this property, 1 when checked and 0 when not. A radio button's
        // Checked state is not told here.
        if (d->role == AccessibleRole::CheckBox) number(d->has(st::Checked) ? 1 : 0);
        break;
      default:
        break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The window's own provider (its frame, its title) stands for the root.
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    // A node below the root has no window of its own, so it leaves the result null and still
    // succeeds.
    if (isRoot() && libs && libs->UiaHostProviderFromHwnd && link_->hwnd)
      return libs->UiaHostProviderFromHwnd(link_->hwnd, out);
    return S_OK;
  }

  // ---- IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleTree* tree = link_->tree();
    // The node is looked up first so that a removed node gives an error, while an existing node
    // with no neighbour that way gives null and S_OK.
    if (!tree || !tree->describe(id_)) return kUiaElementNotAvailable;
    // Indexed by the value of NavigateDirection, so the order must match that enum: 0 is the
    // parent, 3 the first child, 4 the last. A value outside the table, including a negative one
    // made huge by the cast, finds nothing.
    static constexpr Neighbour kDirections[] = {Neighbour::Parent, Neighbour::Next,
                                                Neighbour::Previous, Neighbour::FirstChild,
                                                Neighbour::LastChild};
    const auto at = static_cast<size_t>(direction);
    const AccessibleId to = at < 5 ? neighbour(*tree, id_, kDirections[at]) : 0;
    if (to) *out = fragment(to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    // The root's id is its window's, which the host provider gives.
    if (isRoot() || !libs || !libs->SafeArrayPutElement) return S_OK;
    SAFEARRAY* ids = libs->SafeArrayCreateVector(VT_I4, 0, 2);
    if (!ids) return E_OUTOFMEMORY;
    // The first part asks UI Automation to put the window's own identity in front, so the node id
    // needs to be unique only within the window. Since objects are made anew for each question,
    // this id is what lets a client recognise the same node again.
    int parts[2] = {kUiaAppendRuntimeId, id_};
    // SafeArrayPutElement copies each value, so the local array may go out of scope. The finished
    // array belongs to the caller.
    for (LONG i = 0; i < 2; ++i) libs->SafeArrayPutElement(ids, &i, &parts[i]);
    *out = ids;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (!out) return E_POINTER;
    *out = {};
    AccessibleTree* tree = link_->tree();
    auto d = tree ? tree->describe(id_) : std::nullopt;
    if (!d) return kUiaElementNotAvailable;
    if (isRoot()) return S_OK;  // the host provider knows the window's place
    // Node bounds are relative to the client area, while UI Automation expects screen coordinates.
    // With the client area at (100, 200), bounds starting at (10, 20) are reported at (110, 220).
    // Width and height need no change.
    POINT origin{0, 0};
    ClientToScreen(link_->hwnd, &origin);
    out->left = origin.x + d->bounds.left;
    out->top = origin.y + d->bounds.top;
    out->width = d->bounds.width();
    out->height = d->bounds.height();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (out) *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override {
    AccessibleTree* tree = link_->tree();
    // A node that refuses the focus is reported in the same way as one that no longer exists.
    if (!tree || !tree->focusAccessible(id_)) return kUiaElementNotAvailable;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleTree* tree = link_->tree();
    if (!tree) return kUiaElementNotAvailable;
    // A new root object is made even when this node is the root. Its initial reference goes to the
    // caller, so there is no AddRef here.
    auto* root = new AutomationNode(link_, tree->accessibleRoot());
    *out = static_cast<IRawElementProviderFragmentRoot*>(root);
    return S_OK;
  }

  // ---- IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleTree* tree = link_->tree();
    if (!tree) return kUiaElementNotAvailable;
    // The point arrives in screen coordinates as fractions, which the cast cuts off: 110.7 becomes
    // 110. accessibleAt is then asked in client coordinates.
    POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
    ScreenToClient(link_->hwnd, &p);
    if (AccessibleId hit = tree->accessibleAt({p.x, p.y})) *out = fragment(hit);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleTree* tree = link_->tree();
    if (!tree) return kUiaElementNotAvailable;
    const AccessibleId focus = tree->accessibleFocus();
    // Null with S_OK covers both no focus at all and focus on this node itself; only another node
    // is returned as an object.
    if (focus && focus != id_) *out = fragment(focus);
    return S_OK;
  }

  // ---- Invoke
  HRESULT STDMETHODCALLTYPE Invoke() override {
    AccessibleTree* tree = link_->tree();
    // The tree decides whether the action can be done now, and a refusal comes back as not
    // enabled. Nothing reads the tree after the action, which may have changed it.
    if (!tree || !tree->doAccessibleAction(id_)) return kUiaElementNotEnabled;
    return S_OK;
  }

 private:
  // Being private, it keeps the object off the stack and out of outside deletes; Release is the
  // way it ends.
  ~AutomationNode() = default;

  // False for every node once the link is cleared, so a former root then stops offering the
  // fragment root interface.
  bool isRoot() const {
    AccessibleTree* tree = link_->tree();
    return tree && tree->accessibleRoot() == id_;
  }
  // Nodes whose action is Toggle, Check or Select do not offer Invoke. The answer follows the
  // current description, so it can change during the object's life.
  bool invokable() const {
    AccessibleTree* tree = link_->tree();
    auto d = tree ? tree->describe(id_) : std::nullopt;
    return d && (d->action == AccessibleAction::Press || d->action == AccessibleAction::Open);
  }
  // The object starts with one reference, which passes to the caller through the out parameter.
  // The id is not checked here; if the node is gone, the new object says so when asked.
  IRawElementProviderFragment* fragment(AccessibleId id) const {
    return static_cast<IRawElementProviderFragment*>(new AutomationNode(link_, id));
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<AccessibleLink> link_;
  AccessibleId id_;
};

}  // namespace

IRawElementProviderSimple* makeAutomationNode(std::shared_ptr<AccessibleLink> link,
                                              AccessibleId id) {
  return static_cast<IRawElementProviderSimple*>(new AutomationNode(std::move(link), id));
}

void WindowAccessibility::raiseAutomationEvent(AccessibleEvent event, AccessibleId node) {
  const AccessibleLibraries* libs = AccessibleLibraries::loaded();
  // This uses loaded(), not load(): getObject does the loading when a client asks, and an event
  // alone never causes it.
  if (!automationServed_ || !libs || !libs->UiaRaiseAutomationEvent) return;
  EVENTID id = 0;
  switch (event) {
    case AccessibleEvent::Focus:
      id = kFocusChangedEvent;
      break;
    case AccessibleEvent::LiveRegionChange:
      id = kLiveRegionChangedEvent;
      break;
    case AccessibleEvent::Alert:
      id = kSystemAlertEvent;
      break;
    case AccessibleEvent::Show:
    case AccessibleEvent::Hide:
      // A menu's window coming and going; other shows need no event of UIA's.
      if (AccessibleTree* tree = link_->tree(); !tree || node != tree->accessibleRoot()) {
        return;
      } else if (auto d = tree->describe(node); !d || d->role != AccessibleRole::Menu) {
        return;
      }
      id = event == AccessibleEvent::Show ? kMenuOpenedEvent : kMenuClosedEvent;
      break;
    default:
      return;  // property changes need the old value, which nothing keeps
  }
  // Made for this one event and released right after; UI Automation takes a reference itself if it
  // needs the provider longer.
  IRawElementProviderSimple* provider = makeAutomationNode(link_, node);
  libs->UiaRaiseAutomationEvent(provider, id);
  provider->Release();
}

}  // namespace tw::platform::win32
