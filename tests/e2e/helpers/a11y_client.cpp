// A test-only assistive client for the end-to-end tests: it reads the
// program's windows through MSAA (oleacc) and UI Automation's flat client
// API, in another process, as a screen reader would. It is no part of the
// shipped program.
//
//   a11y_client tree <window title>
//       the IAccessible tree of the window's client area, one node a line:
//       two spaces a level, role, "name", = value, [states]
//   a11y_client act <window title> <name> <event> <seconds> [<text>]
//       watches WinEvents of the window's process, runs the default action
//       of the first node named <name>, and waits up to <seconds> for an
//       <event> (namechange, statechange, valuechange, focus, show, hide,
//       alert, liveregion) of the window whose node's line holds <text>;
//       prints each event of the process that arrives; event "none" waits
//       for nothing
//   a11y_client uia <window title>
//       the UI Automation tree through UiaNodeFromHandle and UiaNavigate:
//       control type number and "name", with the AutomationId
//   a11y_client listen <window title> <seconds>
//       prints every WinEvent of the window's process for <seconds> (keys
//       are pressed meanwhile); when a menu or a list pops up, its MSAA and
//       UI Automation trees follow the event
//
// Names are printed in UTF-8. Exit code 0 on success, 1 when the window or
// node is missing or the event did not arrive, 2 on bad arguments.

#include <windows.h>
#include <shellapi.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  if (!text) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* roleName(LONG role) {
  switch (role) {
    case ROLE_SYSTEM_CLIENT:
      return "client";
    case ROLE_SYSTEM_DIALOG:
      return "dialog";
    case ROLE_SYSTEM_ALERT:
      return "alert";
    case ROLE_SYSTEM_GROUPING:
      return "grouping";
    case ROLE_SYSTEM_STATICTEXT:
      return "text";
    case ROLE_SYSTEM_PUSHBUTTON:
      return "pushbutton";
    case ROLE_SYSTEM_CHECKBUTTON:
      return "checkbox";
    case ROLE_SYSTEM_RADIOBUTTON:
      return "radiobutton";
    case ROLE_SYSTEM_COMBOBOX:
      return "combobox";
    case ROLE_SYSTEM_LIST:
      return "list";
    case ROLE_SYSTEM_LISTITEM:
      return "listitem";
    case ROLE_SYSTEM_SPINBUTTON:
      return "spinbutton";
    case ROLE_SYSTEM_LINK:
      return "link";
    case ROLE_SYSTEM_WINDOW:
      return "window";
    case ROLE_SYSTEM_MENUPOPUP:
      return "menupopup";
    case ROLE_SYSTEM_MENUITEM:
      return "menuitem";
    default:
      return "other";
  }
}

std::string states(LONG s) {
  static const std::pair<LONG, const char*> kStates[] = {
      {STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
      {STATE_SYSTEM_OFFSCREEN, "offscreen"}, {STATE_SYSTEM_FOCUSED, "focused"},
      {STATE_SYSTEM_EXPANDED, "expanded"},   {STATE_SYSTEM_COLLAPSED, "collapsed"},
      {STATE_SYSTEM_SELECTED, "selected"}};
  std::string out;
  for (auto [bit, word] : kStates) {
    if (!(s & bit)) continue;
    out += out.empty() ? "" : " ";
    out += word;
  }
  return out;
}

VARIANT self() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

std::string describe(IAccessible* acc, VARIANT child) {
  std::string line;
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(acc->get_accRole(child, &role)) && role.vt == VT_I4) line += roleName(role.lVal);
  BSTR name = nullptr;
  acc->get_accName(child, &name);
  line += " \"" + utf8(name) + "\"";
  SysFreeString(name);
  BSTR value = nullptr;
  if (acc->get_accValue(child, &value) == S_OK && value && *value) line += " = " + utf8(value);
  SysFreeString(value);
  VARIANT state;
  VariantInit(&state);
  if (SUCCEEDED(acc->get_accState(child, &state)) && state.vt == VT_I4) {
    const std::string s = states(state.lVal);
    if (!s.empty()) line += " [" + s + "]";
  }
  return line;
}

// Visits every node depth first; `visit` returns false to stop.
template <class Visit>
bool walk(IAccessible* acc, int depth, Visit& visit) {
  if (!visit(acc, depth)) return false;
  LONG count = 0;
  if (FAILED(acc->get_accChildCount(&count)) || count <= 0) return true;
  std::vector<VARIANT> kids(static_cast<size_t>(count));
  LONG got = 0;
  if (FAILED(AccessibleChildren(acc, 0, count, kids.data(), &got))) return true;
  bool go = true;
  for (LONG i = 0; i < got; ++i) {
    VARIANT& v = kids[static_cast<size_t>(i)];
    if (go && v.vt == VT_DISPATCH && v.pdispVal) {
      IAccessible* child = nullptr;
      if (SUCCEEDED(v.pdispVal->QueryInterface(__uuidof(IAccessible),
                                               reinterpret_cast<void**>(&child)))) {
        go = walk(child, depth + 1, visit);
        child->Release();
      }
    }
    VariantClear(&v);
  }
  return go;
}

IAccessible* windowObject(HWND hwnd) {
  IAccessible* acc = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&acc));
  if (FAILED(hr) || !acc) {
    std::fprintf(stderr, "no accessible object: 0x%08lx\n", static_cast<unsigned long>(hr));
    return nullptr;
  }
  return acc;
}

HWND findWindow(const std::wstring& title) {
  // The window may still be on its way up.
  for (int i = 0; i < 50; ++i) {
    if (HWND hwnd = FindWindowW(nullptr, title.c_str())) return hwnd;
    Sleep(100);
  }
  std::fprintf(stderr, "no window titled %s\n", utf8(title.c_str()).c_str());
  return nullptr;
}

int tree(HWND hwnd) {
  IAccessible* root = windowObject(hwnd);
  if (!root) return 1;
  auto visit = [](IAccessible* acc, int depth) {
    print(std::string(static_cast<size_t>(depth) * 2, ' ') + describe(acc, self()));
    return true;
  };
  walk(root, 0, visit);
  root->Release();
  return 0;
}

// ---- events ------------------------------------------------------------------

int tree(HWND hwnd);
int uiaTree(HWND hwnd);
bool listening = false;
DWORD wantedEvent = 0;
HWND watchedWindow = nullptr;
std::string wantedText;
bool arrived = false;

const char* eventName(DWORD event) {
  switch (event) {
    case EVENT_OBJECT_NAMECHANGE:
      return "namechange";
    case EVENT_OBJECT_STATECHANGE:
      return "statechange";
    case EVENT_OBJECT_VALUECHANGE:
      return "valuechange";
    case EVENT_OBJECT_FOCUS:
      return "focus";
    case EVENT_OBJECT_SHOW:
      return "show";
    case EVENT_OBJECT_HIDE:
      return "hide";
    case EVENT_SYSTEM_ALERT:
      return "alert";
    case 0x8019:
      return "liveregion";
    case EVENT_SYSTEM_MENUPOPUPSTART:
      return "menupopupstart";
    case EVENT_SYSTEM_MENUPOPUPEND:
      return "menupopupend";
    default:
      return nullptr;
  }
}

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                      DWORD) {
  const char* name = eventName(event);
  if (!name || object != OBJID_CLIENT || !hwnd) return;
  std::string line = std::string("event ") + name;
  IAccessible* acc = nullptr;
  VARIANT v;
  VariantInit(&v);
  if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, object, child, &acc, &v)) && acc) {
    line += " " + describe(acc, v);
    acc->Release();
  }
  VariantClear(&v);
  print(line);
  if (listening && (event == EVENT_SYSTEM_MENUPOPUPSTART ||
                    (event == EVENT_OBJECT_SHOW && child == CHILDID_SELF))) {
    print("tree of the popup:");
    tree(hwnd);
    print("uia of the popup:");
    uiaTree(hwnd);
  }
  if (event == wantedEvent && hwnd == watchedWindow && line.find(wantedText) != std::string::npos)
    arrived = true;
}

int act(HWND hwnd, const std::wstring& wanted, const char* event, int seconds) {
  for (DWORD e = EVENT_OBJECT_SHOW; e <= 0x8019 && !wantedEvent; ++e)
    if (eventName(e) && std::string(eventName(e)) == event) wantedEvent = e;
  if (std::string(event) == "alert") wantedEvent = EVENT_SYSTEM_ALERT;
  const bool wait = std::string(event) != "none";
  if (!wantedEvent && wait) return 2;
  watchedWindow = hwnd;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HWINEVENTHOOK hooks[2] = {
      SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, onEvent, pid, 0,
                      WINEVENT_OUTOFCONTEXT),
      SetWinEventHook(EVENT_OBJECT_SHOW, 0x8019, nullptr, onEvent, pid, 0, WINEVENT_OUTOFCONTEXT)};

  IAccessible* root = windowObject(hwnd);
  if (!root) return 1;
  bool done = false;
  auto visit = [&](IAccessible* acc, int) {
    BSTR n = nullptr;
    acc->get_accName(self(), &n);
    const bool match = n && wanted == n;
    SysFreeString(n);
    if (!match) return true;
    const HRESULT hr = acc->accDoDefaultAction(self());
    print(std::string("action ") + (SUCCEEDED(hr) ? "done" : "refused"));
    done = SUCCEEDED(hr);
    return false;
  };
  walk(root, 0, visit);
  root->Release();
  if (!done) return 1;
  if (!wait) return 0;

  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (!arrived && static_cast<LONG>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  for (HWINEVENTHOOK h : hooks)
    if (h) UnhookWinEvent(h);
  return arrived ? 0 : 1;
}

int listen(HWND hwnd, int seconds) {
  listening = true;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HWINEVENTHOOK hooks[2] = {
      SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_MENUPOPUPEND, nullptr, onEvent, pid, 0,
                      WINEVENT_OUTOFCONTEXT),
      SetWinEventHook(EVENT_OBJECT_SHOW, 0x8019, nullptr, onEvent, pid, 0, WINEVENT_OUTOFCONTEXT)};
  print("listening");
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  for (HWINEVENTHOOK h : hooks)
    if (h) UnhookWinEvent(h);
  return 0;
}

// ---- UI Automation's flat client API, loaded by name (MinGW has no import library for it)

using HUIANODE = void*;
struct UiaCondition {
  int ConditionType;  // 0: true
};
struct UiaCacheRequest {
  UiaCondition* pViewCondition;
  int Scope;  // TreeScope_Element = 1
  int* pProperties;
  int cProperties;
  int* pPatterns;
  int cPatterns;
  int automationElementMode;  // 1: full
};

struct Uia {
  HRESULT(WINAPI* NodeFromHandle)(HWND, HUIANODE*);
  HRESULT(WINAPI* GetPropertyValue)(HUIANODE, int, VARIANT*);
  HRESULT(WINAPI* Navigate)(HUIANODE, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*);
  HRESULT(WINAPI* HUiaNodeFromVariant)(VARIANT*, HUIANODE*);
  BOOL(WINAPI* NodeRelease)(HUIANODE);
};

template <class Fn>
Fn proc(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
}

std::string uiaLine(const Uia& uia, HUIANODE node) {
  VARIANT v;
  VariantInit(&v);
  std::string line;
  if (SUCCEEDED(uia.GetPropertyValue(node, 30003, &v)) && v.vt == VT_I4)
    line += std::to_string(v.lVal);
  VariantClear(&v);
  if (SUCCEEDED(uia.GetPropertyValue(node, 30005, &v)) && v.vt == VT_BSTR)
    line += " \"" + utf8(v.bstrVal) + "\"";
  VariantClear(&v);
  if (SUCCEEDED(uia.GetPropertyValue(node, 30011, &v)) && v.vt == VT_BSTR && *v.bstrVal)
    line += " #" + utf8(v.bstrVal);
  VariantClear(&v);
  if (SUCCEEDED(uia.GetPropertyValue(node, 30135, &v)) && v.vt == VT_I4 && v.lVal)
    line += " live=" + std::to_string(v.lVal);
  VariantClear(&v);
  return line;
}

// The node in `direction` from `node` (1 next sibling, 3 first child), or null.
HUIANODE navigate(const Uia& uia, HUIANODE node, int direction) {
  UiaCondition all{0};
  int name = 30005;
  UiaCacheRequest request{&all, 1, &name, 1, nullptr, 0, 1};
  SAFEARRAY* data = nullptr;
  BSTR structure = nullptr;
  HUIANODE out = nullptr;
  if (SUCCEEDED(uia.Navigate(node, direction, &all, &request, &data, &structure)) && data) {
    LONG at[2] = {0, 0};
    VARIANT v;
    VariantInit(&v);
    // The node takes a reference of its own; the array's goes with the array.
    if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) uia.HUiaNodeFromVariant(&v, &out);
    VariantClear(&v);
    SafeArrayDestroy(data);
  }
  SysFreeString(structure);
  return out;
}

void uiaWalk(const Uia& uia, HUIANODE node, int depth) {
  print(std::string(static_cast<size_t>(depth) * 2, ' ') + uiaLine(uia, node));
  for (HUIANODE child = navigate(uia, node, 3); child;) {
    uiaWalk(uia, child, depth + 1);
    child = navigate(uia, child, 1);
  }
}

int uiaTree(HWND hwnd) {
  HMODULE m = LoadLibraryW(L"uiautomationcore.dll");
  Uia uia{proc<decltype(Uia::NodeFromHandle)>(m, "UiaNodeFromHandle"),
          proc<decltype(Uia::GetPropertyValue)>(m, "UiaGetPropertyValue"),
          proc<decltype(Uia::Navigate)>(m, "UiaNavigate"),
          proc<decltype(Uia::HUiaNodeFromVariant)>(m, "UiaHUiaNodeFromVariant"),
          proc<decltype(Uia::NodeRelease)>(m, "UiaNodeRelease")};
  if (!uia.NodeFromHandle || !uia.GetPropertyValue || !uia.Navigate || !uia.HUiaNodeFromVariant) {
    std::fprintf(stderr, "uiautomationcore has no flat client API\n");
    return 1;
  }
  HUIANODE root = nullptr;
  if (FAILED(uia.NodeFromHandle(hwnd, &root)) || !root) return 1;
  uiaWalk(uia, root, 0);
  return 0;
}

}  // namespace

int main() {
  // Wide arguments: the narrow ones are in the system's code page, not UTF-8.
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(utf8(wargv[i]));
  if (argc < 3) {
    std::fprintf(stderr, "usage: a11y_client tree|act|uia <window title> ...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string command = args[1];
  HWND hwnd = findWindow(wargv[2]);
  if (!hwnd) return 1;
  if (command == "tree") return tree(hwnd);
  if (command == "uia") return uiaTree(hwnd);
  if (command == "listen" && argc == 4) return listen(hwnd, std::atoi(args[3].c_str()));
  if (command == "act" && (argc == 6 || argc == 7)) {
    if (argc == 7) wantedText = args[6];
    return act(hwnd, wargv[3], args[4].c_str(), std::atoi(args[5].c_str()));
  }
  return 2;
}
