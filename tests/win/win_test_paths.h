// Folders the Wine tests find their files in.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>

// The folder of the running test program; the sources and libraries under test are built beside it.
inline std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

// The diagnostic log on the user's desktop.
inline std::string DesktopLogPath() {
  char path[MAX_PATH] = {};
  ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
  return std::string(path) + "\\kdslog.txt";
}

// The folder under the Windows folder where the source managers of this build's architecture
// look for data sources.
inline std::string TwainSourceFolder() {
  char windows[MAX_PATH];
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + (sizeof(void*) == 8 ? "\\twain_64" : "\\twain_32");
}
