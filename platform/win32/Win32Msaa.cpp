// MSAA: one IAccessible object a node, made when a client asks for it.
#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/Win32Accessible.h"

namespace tw::platform::win32 {

namespace {

namespace st = accessible_state;

// By AccessibleRole; the window itself is the client area's object.
constexpr std::uint8_t kMsaaRoles[] = {
    ROLE_SYSTEM_CLIENT,     ROLE_SYSTEM_CLIENT,      ROLE_SYSTEM_DIALOG,
    ROLE_SYSTEM_ALERT,      ROLE_SYSTEM_GROUPING,    ROLE_SYSTEM_STATICTEXT,
    ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_RADIOBUTTON,
    ROLE_SYSTEM_COMBOBOX,   ROLE_SYSTEM_LIST,        ROLE_SYSTEM_LISTITEM,
    ROLE_SYSTEM_SPINBUTTON, ROLE_SYSTEM_LINK,        ROLE_SYSTEM_MENUPOPUP,
    ROLE_SYSTEM_MENUITEM};
// An unchecked index, as in controlType: a role added to AccessibleRole needs an entry at the same
// position in both tables. Index 6 gives ROLE_SYSTEM_PUSHBUTTON here.
LONG msaaRole(AccessibleRole role) { return kMsaaRoles[static_cast<size_t>(role)]; }

// Builds the MSAA bits one by one, since the tree's state bits have their own values. A focusable,
// checked box gives STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED, and STATE_SYSTEM_FOCUSED joins
// them only when the node is focused and its window has the keyboard.
LONG msaaState(const AccessibleDescription& d, bool windowHasFocus) {
  static constexpr std::pair<std::uint32_t, LONG> kStates[] = {
      {st::Focusable, STATE_SYSTEM_FOCUSABLE},     {st::Checked, STATE_SYSTEM_CHECKED},
      {st::Unavailable, STATE_SYSTEM_UNAVAILABLE}, {st::Offscreen, STATE_SYSTEM_OFFSCREEN},
      {st::Expanded, STATE_SYSTEM_EXPANDED},       {st::Collapsed, STATE_SYSTEM_COLLAPSED},
      {st::Selected, STATE_SYSTEM_SELECTED},       {st::Selectable, STATE_SYSTEM_SELECTABLE},
      {st::HasPopup, STATE_SYSTEM_HASPOPUP},       {st::Linked, STATE_SYSTEM_LINKED}};
  LONG state = 0;
  for (auto [bit, msaa] : kStates)
    if (d.has(bit)) state |= msaa;
  // Only the window with the keyboard has a focused control.
  if (d.has(st::Focused) && windowHasFocus) state |= STATE_SYSTEM_FOCUSED;
  // A link is marked by its role as well, so it has this state even when the description lacks the
  // Linked bit.
  if (d.role == AccessibleRole::Link) state |= STATE_SYSTEM_LINKED;
  return state;
}

// The default action's words, as a Chinese system's own controls say them.
const char* actionGbk(const AccessibleDescription& d) {
  // The words tell what the action will do, not the present state: a checked box offers to be
  // unchecked, and an expanded one to be closed. They are written as GBK bytes, because gbkBstr
  // expects that encoding whatever the source file uses. No action gives null, which
  // get_accDefaultAction turns into S_FALSE.
  switch (d.action) {
    case AccessibleAction::Press:
      return d.role == AccessibleRole::Link ? "\xcc\xf8\xd7\xaa"
                                            : "\xb0\xb4\xcf\xc2";  // 跳转, 按下
    case AccessibleAction::Toggle:
      return d.has(st::Checked) ? "\xc8\xa1\xcf\xfb\xd1\xa1\xd6\xd0"
                                : "\xd1\xa1\xd6\xd0";  // 取消选中, 选中
    case AccessibleAction::Check:
      return "\xd1\xa1\xd6\xd0";  // 选中
    case AccessibleAction::Open:
      return d.has(st::Expanded) ? "\xb9\xd8\xb1\xd5" : "\xb4\xf2\xbf\xaa";  // 关闭, 打开
    case AccessibleAction::Select:
      return "\xd1\xa1\xd4\xf1";  // 选择
    case AccessibleAction::None:
      break;
  }
  return nullptr;
}

// Most methods take a child VARIANT that may name a node other than this one. They pass it through
// resolve or describe, which also check that the window and this node still exist, and then answer
// for the node found. The object itself keeps only the shared link and an id, so it never holds
// stale text or positions.
class MsaaNode final : public IAccessible {
 public:
  MsaaNode(std::shared_ptr<AccessibleLink> link, AccessibleId id)
      : link_(std::move(link)), id_(id) {}

  // ---- IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // The three interfaces form a single chain of inheritance, so one pointer serves them all,
    // unlike in AutomationNode.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) ||
        riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // As in AutomationNode, the result must be read before the object deletes itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IDispatch: not offered; clients call the interface directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // ---- IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    AccessibleTree* tree = link_->tree();
    if (!tree || !tree->describe(id_)) return E_FAIL;
    const AccessibleId parent = tree->accessibleParent(id_);
    // A parent id of 0 means this node is the top of the tree. Below that, the new object's
    // initial reference becomes the caller's.
    if (parent) {
      *out = makeMsaaNode(link_, parent);
      return S_OK;
    }
    // The window's client area belongs to the window object the system makes.
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    // Without the library there is no system object to give, so the parent stays null and S_FALSE
    // says there is none.
    if (!libs || !libs->CreateStdAccessibleObject) return S_FALSE;
    return libs->CreateStdAccessibleObject(link_->hwnd, OBJID_WINDOW, __uuidof(IDispatch),
                                           reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    if (!out) return E_POINTER;
    AccessibleTree* tree = link_->tree();
    // Direct children only. This count is also the highest positive child id that resolve accepts
    // for this node.
    if (!tree || !tree->describe(id_)) return E_FAIL;
    *out = static_cast<LONG>(tree->accessibleChildren(id_).size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const AccessibleId target = resolve(child);
    if (!target) return E_INVALIDARG;
    // CHILDID_SELF, or this node's own negated id, has no separate object: the client already
    // holds it, so the result stays null.
    if (target == id_) return S_FALSE;
    *out = makeMsaaNode(link_, target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return text(child, out, &AccessibleDescription::name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return text(child, out, &AccessibleDescription::value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* out) override { return nothing(out); }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    // Set before anything can fail, so the caller can clear the VARIANT whatever the result.
    out->vt = VT_EMPTY;
    auto d = describe(child);
    if (!d) return E_INVALIDARG;
    out->vt = VT_I4;
    out->lVal = msaaRole(d->role);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    out->vt = VT_EMPTY;
    auto d = describe(child);
    if (!d) return E_INVALIDARG;
    out->vt = VT_I4;
    // describe has succeeded, so the link still has its window. GetFocus here is the Windows
    // function, as this class has no member of that name.
    out->lVal = msaaState(*d, GetFocus() == link_->hwnd);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return nothing(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override {
    return nothing(out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    out->vt = VT_EMPTY;
    AccessibleTree* tree = link_->tree();
    // The tree is tested first because after the window has gone hwnd is null, and GetFocus can
    // return null too; the two would then compare equal.
    if (!tree || GetFocus() != link_->hwnd) return S_FALSE;
    return childVariant(tree->accessibleFocus(), out);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (out) out->vt = VT_EMPTY;
    // No selection is listed for a container; selected items show it through their own state bits.
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto d = describe(child);
    if (!d) return E_INVALIDARG;
    const char* words = actionGbk(*d);
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    // A node without an action is not an error: S_FALSE and a null string say there is nothing to
    // report.
    if (!words || !libs) return S_FALSE;
    *out = gbkBstr(*libs, words);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    AccessibleTree* tree = link_->tree();
    const AccessibleId target = resolve(child);
    if (!tree || !target) return E_INVALIDARG;
    // Taking the focus is the only flag acted on. Without it, or when the tree refuses the focus,
    // the answer is DISP_E_MEMBERNOTFOUND.
    if ((flags & SELFLAG_TAKEFOCUS) && tree->focusAccessible(target)) return S_OK;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h,
                                        VARIANT child) override {
    if (!x || !y || !w || !h) return E_POINTER;
    // The child is resolved before any output is written, so a failed call leaves all four values
    // untouched.
    auto d = describe(child);
    if (!d) return E_INVALIDARG;
    // The client area's corner is added to turn the node's bounds into screen coordinates. The
    // root is answered from the tree too, where the UI Automation side leaves its place to the
    // host provider.
    POINT origin{0, 0};
    ClientToScreen(link_->hwnd, &origin);
    *x = origin.x + d->bounds.left;
    *y = origin.y + d->bounds.top;
    *w = d->bounds.width();
    *h = d->bounds.height();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    out->vt = VT_EMPTY;
    AccessibleTree* tree = link_->tree();
    const AccessibleId from = resolve(start);
    if (!tree || !from) return E_INVALIDARG;
    // Down and up follow the order of siblings, just as next and previous do, not positions on the
    // screen. Left and right have no entry, so they leave the target at 0 and end in S_FALSE.
    static constexpr std::pair<LONG, Neighbour> kDirections[] = {
        {NAVDIR_FIRSTCHILD, Neighbour::FirstChild},
        {NAVDIR_LASTCHILD, Neighbour::LastChild},
        {NAVDIR_NEXT, Neighbour::Next},
        {NAVDIR_DOWN, Neighbour::Next},
        {NAVDIR_PREVIOUS, Neighbour::Previous},
        {NAVDIR_UP, Neighbour::Previous}};
    AccessibleId to = 0;
    for (auto [msaa, which] : kDirections)
      if (dir == msaa) to = neighbour(*tree, from, which);
    if (!to) return S_FALSE;
    return childVariant(to, out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!out) return E_POINTER;
    out->vt = VT_EMPTY;
    AccessibleTree* tree = link_->tree();
    if (!tree) return E_FAIL;
    POINT p{x, y};
    ScreenToClient(link_->hwnd, &p);
    // The walk goes from the node hit up through its parents. If the point hits node 9 inside node
    // 4, then node 4 answers with an object for 9, node 9 answers CHILDID_SELF, and an unrelated
    // node answers S_FALSE. A point over nothing gives 0 and skips the loop.
    AccessibleId hit = tree->accessibleAt({p.x, p.y});
    // Only this node or one inside it is an answer of this node.
    for (AccessibleId a = hit; a; a = tree->accessibleParent(a))
      if (a == id_) return childVariant(hit, out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    AccessibleTree* tree = link_->tree();
    const AccessibleId target = resolve(child);
    if (!tree || !target) return E_INVALIDARG;
    // A node that exists but does not carry out the action is told apart from a child id that
    // names no node, which got E_INVALIDARG above.
    return tree->doAccessibleAction(target) ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~MsaaNode() = default;

  // The node a child id names: this one, its i-th child (1-based), or any
  // node of the window by its negated id (what WinEvents carry).
  AccessibleId resolve(const VARIANT& child) const {
    AccessibleTree* tree = link_->tree();
    // This node must still exist even when the id names another one. 0 is the answer for no such
    // node, so it can never serve as a real node id.
    if (!tree || !tree->describe(id_)) return 0;
    if (child.vt == VT_EMPTY) return id_;
    if (child.vt != VT_I4) return 0;
    const LONG c = child.lVal;
    if (c == CHILDID_SELF) return id_;
    if (c > 0) {
      auto kids = tree->accessibleChildren(id_);
      // With children 5 and 8, child id 2 gives node 8 and child id 3 gives 0. The position is
      // that of the present moment, so the same id may name another node after the children
      // change.
      return static_cast<size_t>(c) <= kids.size() ? kids[static_cast<size_t>(c) - 1] : 0;
    }
    // -12 names node 12 wherever it is in the window, not only below this node. The lookup that
    // follows rejects an id whose node has gone since the event was sent.
    const AccessibleId any = -c;
    return tree->describe(any) ? any : 0;
  }
  // Empty both when the window has gone and when the id names nothing; the callers report either
  // as E_INVALIDARG.
  std::optional<AccessibleDescription> describe(const VARIANT& child) const {
    AccessibleTree* tree = link_->tree();
    const AccessibleId target = resolve(child);
    if (!tree || !target) return std::nullopt;
    return tree->describe(target);
  }
  // Shared by name and value, with the member pointer choosing the field. An empty field gives
  // S_FALSE and a null string instead of an empty one. Otherwise the caller owns the string and
  // must free it.
  HRESULT text(const VARIANT& child, BSTR* out, std::string AccessibleDescription::*field) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto d = describe(child);
    if (!d) return E_INVALIDARG;
    const std::string& gbk = (*d).*field;
    const AccessibleLibraries* libs = AccessibleLibraries::loaded();
    if (gbk.empty() || !libs) return S_FALSE;
    *out = gbkBstr(*libs, gbk);
    return S_OK;
  }
  static HRESULT nothing(BSTR* out) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  // This node as CHILDID_SELF, another as its own object.
  HRESULT childVariant(AccessibleId node, VARIANT* out) const {
    // Nothing is written for node 0: the callers have already set the VARIANT to VT_EMPTY, and a
    // new caller must do the same.
    if (!node) return S_FALSE;
    if (node == id_) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    // The VARIANT takes over the new object's initial reference, so clearing it releases the
    // object.
    out->vt = VT_DISPATCH;
    out->pdispVal = makeMsaaNode(link_, node);
    return S_OK;
  }

  // Starts at 1 for whoever creates the object, which is why the methods handing out new nodes do
  // not call AddRef.
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<AccessibleLink> link_;
  AccessibleId id_;
};

}  // namespace

IAccessible* makeMsaaNode(std::shared_ptr<AccessibleLink> link, AccessibleId id) {
  return new MsaaNode(std::move(link), id);
}

}  // namespace tw::platform::win32
