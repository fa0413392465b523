// TalvoTwainConfig.exe: configures the units outside any imaging application. It has no window of its
// own: it calls the data source's configuration entry (imported from pelvor.ds by ordinal 999 at
// load time), which shows the unit list, and exits with its result: 1 after OK, 0 otherwise.
#include <windows.h>

extern "C" __declspec(dllimport) int WINAPI DoConfigurationThing(const char* unused);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return DoConfigurationThing(""); }
