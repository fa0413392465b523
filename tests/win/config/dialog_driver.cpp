/*
 * Finds dialogs by polling window enumerations and drives them with messages from a thread other
 * than the one running them. Messages whose reply matters are sent with a 15-second limit, while
 * clicks and selection notices are posted, so the script is not held up by a handler that opens
 * another modal dialog. A step that fails throws Failure, which RunModal catches on the script's
 * thread and turns into a reported problem. MessageBoxes keeps the boxes and the scripted answers
 * under one lock, because the recorder and the script both use them.
 */
#include "win/config/dialog_driver.h"

#include <atomic>
#include <thread>

#include "platform/message_box.h"

namespace drv {
namespace {

// Carries the search terms into an enumeration callback through its LPARAM and the match back out.
struct Search {
  std::string title;
  HWND found = nullptr;
  DWORD process = 0;
};

bool Matches(HWND hwnd, const std::string& title) {
  char cls[64] = {};
  ::GetClassNameA(hwnd, cls, sizeof cls);
  // A dialog that has opened a modal child is disabled, so this test skips the owner and lets the
  // search find the innermost dialog. It also comes before Text, so other windows are not sent a
  // message.
  if (std::string(cls) != "#32770" || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd)) return false;
  return title.empty() || Text(hwnd).find(title) != std::string::npos;
}

BOOL CALLBACK FindInThread(HWND hwnd, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  if (!Matches(hwnd, s->title)) return TRUE;
  s->found = hwnd;
  // FALSE ends the enumeration, so the first match is the one kept.
  return FALSE;
}

BOOL CALLBACK FindInProcess(HWND hwnd, LPARAM lParam) {
  auto* s = reinterpret_cast<Search*>(lParam);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  // EnumWindows visits the top-level windows of every process, so the owner is compared before the
  // window is asked for its title.
  if (pid != s->process || !Matches(hwnd, s->title)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

BOOL CALLBACK CancelDialogs(HWND hwnd, LPARAM) {
  char cls[64] = {};
  ::GetClassNameA(hwnd, cls, sizeof cls);
  // A disabled dialog is passed over because its modal child has to end first; a later pass
  // reaches it once it is enabled again.
  if (std::string(cls) == "#32770" && ::IsWindowEnabled(hwnd)) ::PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(hwnd, msg, wParam, lParam, SMTO_NORMAL, 15000, &result)) {
    throw Failure("window did not answer message " + std::to_string(msg));
  }
  return static_cast<LRESULT>(result);
}

HWND Item(HWND dialog, int id) {
  HWND control = ::GetDlgItem(dialog, id);
  // A null handle must not get through to PostMessage, which would then post to the calling
  // thread's own queue without an error.
  if (!control) throw Failure("no control " + std::to_string(id));
  return control;
}

}  // namespace

HWND WaitDialog(DWORD threadOrProcess, const std::string& title, int timeoutMs, bool byProcess) {
  ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    Search s;
    s.title = title;
    // In a search by thread this holds a thread id, which FindInThread does not read.
    s.process = threadOrProcess;
    if (byProcess) {
      ::EnumWindows(FindInProcess, reinterpret_cast<LPARAM>(&s));
    } else {
      ::EnumThreadWindows(threadOrProcess, FindInThread, reinterpret_cast<LPARAM>(&s));
    }
    if (s.found) return s.found;
    // The deadline is tested after the search, so even a timeout of 0 makes one attempt.
    if (::GetTickCount64() > deadline) throw Failure("no dialog \"" + title + "\" appeared");
    ::Sleep(50);
  }
}

void WaitGone(HWND window, int timeoutMs) {
  // A window that is only hidden counts as gone too.
  WaitUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }, "window to close", timeoutMs);
}

void WaitUntil(const std::function<bool()>& condition, const std::string& what, int timeoutMs) {
  ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  // The condition runs on the caller's thread without a lock; an exception it throws ends the
  // wait.
  while (!condition()) {
    if (::GetTickCount64() > deadline) throw Failure("timed out waiting for " + what);
    ::Sleep(50);
  }
}

void Click(HWND dialog, int id) {
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void ClickControl(HWND dialog, int id) { ::PostMessageA(Item(dialog, id), BM_CLICK, 0, 0); }

void SetText(HWND dialog, int id, const std::string& text) {
  Send(Item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string Text(HWND window) {
  char buffer[4096] = {};
  DWORD_PTR n = 0;
  // A window that closes or hangs gives an empty text rather than a Failure, so during a search it
  // merely fails to match a title.
  if (!::SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 15000,
                             &n)) {
    return {};
  }
  return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string ItemText(HWND dialog, int id) { return Text(Item(dialog, id)); }

void SelectCombo(HWND dialog, int id, int index) {
  HWND combo = Item(dialog, id);
  // Setting the selection by message raises no CBN_SELCHANGE, so the notice that runs the dialog's
  // handler has to be posted separately.
  Send(combo, CB_SETCURSEL, index, 0);
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

int ComboSelection(HWND dialog, int id) { return static_cast<int>(Send(Item(dialog, id), CB_GETCURSEL, 0, 0)); }

// Items of a list or combo box, read as Unicode text and converted (reading ANSI text from a
// control of another process loses all but the first character under Wine).
std::vector<std::string> Items(HWND control, UINT countMsg, UINT lengthMsg, UINT textMsg) {
  std::vector<std::string> items;
  DWORD_PTR n = 0;
  if (!::SendMessageTimeoutW(control, countMsg, 0, 0, SMTO_NORMAL, 15000, &n)) throw Failure("no item count");
  for (DWORD_PTR i = 0; i < n; ++i) {
    DWORD_PTR length = 0;
    // An error reply of -1 becomes a huge unsigned number, so the limit of 4000 also catches an
    // index that no longer exists.
    if (!::SendMessageTimeoutW(control, lengthMsg, i, 0, SMTO_NORMAL, 15000, &length) || length > 4000) {
      throw Failure("bad item length");
    }
    // One character more than the length, for the terminating null the control writes.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!::SendMessageTimeoutW(control, textMsg, i, reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL, 15000, &got)) {
      throw Failure("no item text");
    }
    text.resize(got <= length ? got : length);
    // The first call measures and the second converts. An empty text gives 0 bytes and still adds
    // an empty item, so positions match the control's indexes.
    int bytes = ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string item(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &item[0], bytes, nullptr, nullptr);
    items.push_back(item);
  }
  return items;
}

std::vector<std::string> ComboItems(HWND dialog, int id) {
  return Items(Item(dialog, id), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

void SelectListLine(HWND dialog, int id, int index) {
  HWND list = Item(dialog, id);
  Send(list, LB_SETCURSEL, index, 0);
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

std::vector<std::string> ListLines(HWND dialog, int id) {
  return Items(Item(dialog, id), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

bool IsEnabled(HWND dialog, int id) { return ::IsWindowEnabled(Item(dialog, id)) != 0; }

bool IsChecked(HWND dialog, int id) { return Send(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

int FocusedControlId(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // The focus belongs to the dialog's thread, so it is read through that thread's state; 0 means
  // that no control has it.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus) return 0;
  return ::GetDlgCtrlID(info.hwndFocus);
}

int WindowWidth(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r.right - r.left;
}

void MessageBoxes::Install(std::vector<int> answers, int fallback) {
  {
    // The scope releases the lock before the recorder is registered, since the recorder takes the
    // same lock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_boxes.clear();
    m_answers = std::move(answers);
    m_nextAnswer = 0;
    m_fallback = fallback;
  }
  // The recorder captures this object, which must therefore live until Uninstall.
  plat::SetMessageBoxRecorder([this](const std::string& text, const std::string& caption, unsigned type) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_boxes.push_back({text, caption, type});
    // With answers {IDNO, IDYES} and fallback IDOK, the third box gets IDOK.
    return m_nextAnswer < m_answers.size() ? m_answers[m_nextAnswer++] : m_fallback;
  });
}

void MessageBoxes::Uninstall() { plat::SetMessageBoxRecorder(nullptr); }

void MessageBoxes::Answer(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<Box> MessageBoxes::Boxes() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_boxes;
}

size_t MessageBoxes::Count() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_boxes.size();
}

Box MessageBoxes::WaitFor(size_t count, int timeoutMs) {
  // The lock is taken only after the wait, because Count and the recorder both need it meanwhile.
  // The count must be at least 1 for back() to have an element.
  WaitUntil([&] { return Count() >= count; }, "message box " + std::to_string(count), timeoutMs);
  std::lock_guard<std::mutex> lock(m_lock);
  return m_boxes.back();
}

std::string ModalRun::Problems() const {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

ModalRun RunModal(const std::function<INT_PTR()>& modal, const std::function<void(DWORD thread)>& script) {
  DWORD thread = ::GetCurrentThreadId();
  ModalRun run;
  std::atomic<bool> done{false};
  std::mutex problemsLock;
  std::thread driver([&] {
    try {
      script(thread);
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(problemsLock);
      run.problems.push_back(e.what());
    }
    // The script has ended: its last action may still be on its way.
    for (int i = 0; i < 100 && !done; ++i) ::Sleep(50);
    // Reached after at most 100 waits of 50 ms, about 5 seconds.
    if (!done) {
      std::lock_guard<std::mutex> lock(problemsLock);
      run.problems.push_back("dialogs were still open after the script");
    }
    // Repeated because cancelling the innermost dialog enables its owner, which the next pass then
    // cancels.
    while (!done) {
      ::EnumThreadWindows(thread, CancelDialogs, 0);
      ::Sleep(200);
    }
  });
  run.result = modal();
  // Must be set before the join, as the driver loops until it sees it; the join in turn completes
  // the problems before they are returned.
  done = true;
  driver.join();
  return run;
}

void HoldKey(HWND window, WORD key, int milliseconds) {
  ::SetForegroundWindow(window);
  INPUT down{};
  down.type = INPUT_KEYBOARD;
  down.ki.wVk = key;
  INPUT up = down;
  up.ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(1, &down, sizeof down);
  // A held key repeats, as a keyboard does.
  ULONGLONG end = ::GetTickCount64() + milliseconds;
  while (::GetTickCount64() < end) {
    ::Sleep(100);
    ::SendInput(1, &down, sizeof down);
  }
  ::SendInput(1, &up, sizeof up);
}

}  // namespace drv
