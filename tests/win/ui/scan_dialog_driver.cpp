// Drives the scan dialog of another process (an application that enabled the source with its user
// interface) with window messages, as a user's clicks and keys reach it: commands are read from
// standard input one per line, and each is answered with one line "ok ..." or "error ...".
//
//   find [MS]                  waits for the scan dialog (a dialog with the pixel type box 1030)
//   select ID INDEX            chooses a combo box item (CB_SETCURSEL, then CBN_SELCHANGE)
//   choose ID TEXT             the same, by the item's text
//   click ID                   a button's click (posted WM_COMMAND BN_CLICKED: it reaches the
//                              dialog through the application's message loop)
//   check ID                   toggles a check box and tells the dialog
//   type ID TEXT               sets a box's text; an editable combo box tells the dialog
//   hscroll ID CODE [POS]      a horizontal scroll bar's WM_HSCROLL
//   vscroll ID CODE [POS]      a vertical scroll bar's WM_VSCROLL
//   key VK                     a key pressed and released in the focused control (posted)
//
// A control tells its dialog of a change with a sent message, so select, choose, check, type and the
// scroll commands send theirs: the dialog has handled the change when the command is answered.
//   focus                      "ok id=N": the control with the keyboard focus
//   control ID                 "ok sel=N enabled=B visible=B checked=B pos=N icon=B text=T"
//   items ID                   "ok A|B|C": the items of a combo box
//   dialog                     "ok enabled=B visible=B title=T"
//   wait-enabled B [MS]        waits until the dialog is enabled (1) or disabled (0)
//   wait-gone [MS]             waits until the dialog window is gone
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

HWND g_dialog = nullptr;

std::string Text(HWND hwnd) {
  char buffer[1024] = {};
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 10000, &got)) {
    return {};
  }
  return buffer;
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(hwnd, msg, wParam, lParam, SMTO_NORMAL, 10000, &result)) return -1;
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK FindScanDialog(HWND hwnd, LPARAM lParam) {
  char cls[32] = {};
  ::GetClassNameA(hwnd, cls, sizeof cls);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == ::GetCurrentProcessId() || std::string(cls) != "#32770" || !::IsWindowVisible(hwnd)) return TRUE;
  if (!::GetDlgItem(hwnd, 1030) || !::GetDlgItem(hwnd, 1047)) return TRUE;
  *reinterpret_cast<HWND*>(lParam) = hwnd;
  return FALSE;
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
  ULONGLONG deadline = ::GetTickCount64() + ms;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() > deadline) return false;
    ::Sleep(50);
  }
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

// The items of a combo box in another process. Wine hands CB_GETLBTEXT between processes as
// UTF-16 whichever way it was sent, so the wide message is used and the text converted back.
std::vector<std::string> Items(HWND combo) {
  std::vector<std::string> items;
  LRESULT n = Send(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t wide[512] = {};
    DWORD_PTR length = 0;
    if (::SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_NORMAL, 10000, &length) && length < 512) {
      DWORD_PTR ignored = 0;
      ::SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide), SMTO_NORMAL, 10000, &ignored);
    }
    char text[1024] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    items.push_back(text);
  }
  return items;
}

HWND Focused() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = ::GetWindowThreadProcessId(g_dialog, nullptr);
  if (!::GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

// The dialog's control that holds the focus (the combo box for the edit inside one).
int FocusedId() {
  HWND focus = Focused();
  while (focus && ::GetParent(focus) != g_dialog) focus = ::GetParent(focus);
  return focus ? ::GetDlgCtrlID(focus) : 0;
}

int VirtualKey(const std::string& name) {
  if (name == "TAB") return VK_TAB;
  if (name == "RETURN") return VK_RETURN;
  if (name == "ESCAPE") return VK_ESCAPE;
  if (name == "DOWN") return VK_DOWN;
  if (name == "UP") return VK_UP;
  if (name == "RIGHT") return VK_RIGHT;
  if (name == "LEFT") return VK_LEFT;
  if (name == "SPACE") return VK_SPACE;
  return std::atoi(name.c_str());
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "find") {
    int ms = 30000;
    in >> ms;
    HWND found = nullptr;
    bool ok = WaitFor([&] {
      found = nullptr;
      ::EnumWindows(FindScanDialog, reinterpret_cast<LPARAM>(&found));
      return found != nullptr;
    }, ms);
    if (!ok) return "error no scan dialog appeared";
    g_dialog = found;
    return "ok title=" + Text(found);
  }
  if (!g_dialog) return "error no dialog (find first)";
  auto item = [&](int id) { return ::GetDlgItem(g_dialog, id); };
  if (command == "select" || command == "choose") {
    int id = 0;
    in >> id;
    HWND combo = item(id);
    if (!combo) return "error no control " + std::to_string(id);
    int index = -1;
    if (command == "select") {
      in >> index;
    } else {
      std::string text = Rest(in);
      std::vector<std::string> items = Items(combo);
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) index = static_cast<int>(i);
      }
      if (index < 0) return "error no item \"" + text + "\"";
    }
    if (Send(combo, CB_SETCURSEL, index, 0) != index) return "error item " + std::to_string(index) + " refused";
    Send(g_dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return "ok";
  }
  if (command == "click" || command == "check") {
    int id = 0;
    in >> id;
    HWND button = item(id);
    if (!button) return "error no control " + std::to_string(id);
    if (command == "check") {
      LRESULT state = Send(button, BM_GETCHECK, 0, 0);
      Send(button, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      Send(g_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    } else {
      ::PostMessageA(g_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    return "ok";
  }
  if (command == "type") {
    int id = 0;
    in >> id;
    std::string text = Rest(in);
    HWND control = item(id);
    if (!control) return "error no control " + std::to_string(id);
    Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    char cls[32] = {};
    ::GetClassNameA(control, cls, sizeof cls);
    if (std::string(cls) == "ComboBox") {
      Send(g_dialog, WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(control));
    }
    return "ok";
  }
  if (command == "hscroll" || command == "vscroll") {
    int id = 0, code = 0, pos = 0;
    in >> id >> code >> pos;
    HWND bar = item(id);
    if (!bar) return "error no control " + std::to_string(id);
    Send(g_dialog, command == "hscroll" ? WM_HSCROLL : WM_VSCROLL,
         MAKEWPARAM(code, static_cast<WORD>(static_cast<short>(pos))), reinterpret_cast<LPARAM>(bar));
    return "ok";
  }
  if (command == "key") {
    std::string name;
    in >> name;
    HWND target = Focused();
    if (!target) target = g_dialog;
    int vk = VirtualKey(name);
    ::PostMessageA(target, WM_KEYDOWN, vk, 1);
    ::PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
    return "ok";
  }
  if (command == "focus") return "ok id=" + std::to_string(FocusedId());
  if (command == "control") {
    int id = 0;
    in >> id;
    HWND control = item(id);
    if (!control) return "error no control " + std::to_string(id);
    char cls[32] = {};
    ::GetClassNameA(control, cls, sizeof cls);
    std::string kind = cls;
    std::ostringstream out;
    LRESULT sel = kind == "ComboBox" ? Send(control, CB_GETCURSEL, 0, 0) : -1;
    int pos = kind == "ScrollBar" ? ::GetScrollPos(control, SB_CTL) : 0;
    LRESULT checked = kind == "Button" ? Send(control, BM_GETCHECK, 0, 0) : 0;
    LRESULT icon = kind == "Static" ? Send(control, STM_GETICON, 0, 0) : 0;
    out << "ok sel=" << sel << " enabled=" << (::IsWindowEnabled(control) ? 1 : 0)
        << " visible=" << (::IsWindowVisible(control) ? 1 : 0) << " checked=" << (checked == BST_CHECKED ? 1 : 0)
        << " pos=" << pos << " icon=" << (icon ? 1 : 0) << " text=" << Text(control);
    return out.str();
  }
  if (command == "items") {
    int id = 0;
    in >> id;
    HWND combo = item(id);
    if (!combo) return "error no control " + std::to_string(id);
    std::string joined;
    for (const std::string& text : Items(combo)) joined += (joined.empty() ? "" : "|") + text;
    return "ok " + joined;
  }
  if (command == "dialog") {
    if (!::IsWindow(g_dialog)) return "error the dialog is gone";
    return std::string("ok enabled=") + (::IsWindowEnabled(g_dialog) ? "1" : "0") +
           " visible=" + (::IsWindowVisible(g_dialog) ? "1" : "0") + " title=" + Text(g_dialog);
  }
  if (command == "wait-enabled") {
    int want = 1, ms = 30000;
    in >> want >> ms;
    bool ok = WaitFor([&] { return ::IsWindow(g_dialog) && (::IsWindowEnabled(g_dialog) ? 1 : 0) == want; }, ms);
    return ok ? "ok" : std::string("error the dialog did not become ") + (want ? "enabled" : "disabled");
  }
  if (command == "wait-gone") {
    int ms = 30000;
    in >> ms;
    return WaitFor([&] { return !::IsWindow(g_dialog); }, ms) ? "ok" : "error the dialog is still there";
  }
  return "error unknown command " + command;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    if (line == "quit") break;
    std::string answer = Run(line);
    std::printf("%s\n", answer.c_str());
  }
  return 0;
}
