// Starts the program of a shortcut (.lnk) as the shell does, with the shortcut's working folder;
// waits for its dialog, prints what it shows and closes it with Cancel. For the installer's test:
// the configuration program started from its start menu entry. (Wine's ShellExecuteEx gives no
// process handle for a shortcut, so the shortcut is resolved here.)
//
// usage: start-program.exe SHORTCUT TITLE [LIST_ID]
// Prints "target: <program>", "folder: <working folder>", "image: <path of the started program>",
// "dialog: <title>", "line: <text>" for every line of the list box LIST_ID, and
// "exit: <exit code of the program>"; "error: ..." and exit code 1 when a step fails.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
  DWORD process;
  const char* title;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != search->process || !::IsWindowVisible(window)) return TRUE;
  char cls[32] = {}, title[256] = {};
  ::GetClassNameA(window, cls, sizeof cls);
  ::GetWindowTextA(window, title, sizeof title);
  if (std::string(cls) == "#32770" && std::string(title).find(search->title) != std::string::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int Fail(const char* what, HANDLE process = nullptr) {
  std::printf("error: %s (%lu)\n", what, ::GetLastError());
  if (process) ::TerminateProcess(process, 99);
  return 1;
}

// The target, arguments and working folder of a shortcut.
bool Resolve(const char* shortcut, std::string& target, std::string& args, std::string& folder) {
  IShellLinkA* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool ok = false;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t wide[MAX_PATH] = {};
    ::MultiByteToWideChar(CP_ACP, 0, shortcut, -1, wide, MAX_PATH);
    char buf[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(wide, STGM_READ)) && SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) {
      target = buf;
      buf[0] = 0;
      link->GetArguments(buf, MAX_PATH);
      args = buf;
      buf[0] = 0;
      link->GetWorkingDirectory(buf, MAX_PATH);
      folder = buf;
      ok = !target.empty();
    }
    file->Release();
  }
  link->Release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: start-program.exe SHORTCUT TITLE [LIST_ID]\n");
    return 2;
  }
  ::CoInitialize(nullptr);
  std::string target, args, folder;
  if (!Resolve(argv[1], target, args, folder)) return Fail("the shortcut cannot be read");
  std::printf("target: %s\nfolder: %s\n", target.c_str(), folder.c_str());
  std::string line = "\"" + target + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(target.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return Fail("the program did not start");
  }
  ::CloseHandle(info.hThread);

  char image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (::QueryFullProcessImageNameA(info.hProcess, 0, image, &size)) std::printf("image: %s\n", image);

  Search search{info.dwProcessId, argv[2], nullptr};
  for (int waited = 0; !search.found && waited < 30000; waited += 100) {
    ::EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
    if (!search.found) ::Sleep(100);
  }
  if (!search.found) return Fail("no dialog", info.hProcess);
  char title[256] = {};
  ::GetWindowTextA(search.found, title, sizeof title);
  std::printf("dialog: %s\n", title);

  if (argc > 3) {
    HWND list = ::GetDlgItem(search.found, std::atoi(argv[3]));
    if (!list) return Fail("no list box", info.hProcess);
    // Read as Unicode: ANSI text from a control of another process arrives cut short under Wine.
    LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, i, 0);
      if (length < 0 || length > 4000) return Fail("bad list line", info.hProcess);
      std::wstring text(static_cast<size_t>(length) + 1, L'\0');
      LRESULT n = ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
      text.resize(n > 0 && n <= length ? static_cast<size_t>(n) : 0);
      char line[8192] = {};
      ::WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), line, sizeof line - 1, nullptr,
                            nullptr);
      std::printf("line: %s\n", line);
    }
  }

  ::PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(search.found, IDCANCEL)));
  if (::WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) return Fail("the program did not end", info.hProcess);
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  std::printf("exit: %lu\n", code);
  ::CloseHandle(info.hProcess);
  return 0;
}
