// What the configuration and indicator tests under Wine share: the application object with the
// English language library, the registry of the test prefix, the scanner simulators' ports, and
// folders for files of their own.
#pragma once
#include <windows.h>

#include <string>

#include "fakes/fake_ds.h"

namespace cfgtest {

// The application object of the test program (a CGenDS, as in the data source).
FakeDS& App();

// A text of the English language library as it is stored (App().FormatResourceString formats).
std::string Text(unsigned id);

// The unit store below HKEY_CURRENT_USER: raw values, keys, and a clean start.
constexpr const char* kAppKey = "Software\\Talvo Corporation\\Talvo Document Scan";
void ClearStore();
bool KeyExists(const std::string& section);
// The REG_SZ value, or "<none>".
std::string RawText(const std::string& section, const std::string& value);
// Number of values in the section (-1 when its key is missing).
int ValueCount(const std::string& section);
// The REG_DWORD value, or -1.
long long RawNumber(const std::string& section, const std::string& value);

// Port of a scanner simulator started by with_simulators.py (TALVO_SIM_<name>); 0 when none runs.
int SimPort(const char* name);
std::string SimUser();
std::string SimPassword();

// A fresh, empty folder of the test's own below the temporary folder (Windows path, no trailing
// backslash).
std::string FreshFolder(const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The folder of the test program, where the product's files are built.
std::string ExeDir();
// The Windows path of a share listing fixture.
std::string ShareFixture(const std::string& name);

}  // namespace cfgtest
