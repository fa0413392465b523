// The request template files that lie beside the data source file.
#pragma once
#include <string>

// The template file names.
constexpr char kGetAttrTemplate[] = "getattr.xml";
constexpr char kScannerStatusTemplate[] = "scannerstatus.xml";
constexpr char kJobTemplate[] = "jobtemplate.xml";

// Reads a whole template file, byte for byte. False when it is missing, unreadable, empty or
// larger than any request template can be (1 MiB).
bool ReadRequestTemplate(const std::string& path, std::string& text);
