// The job template: the scanner's job description, filled from the settings and the delivery
// target by inserting values in front of the markers of an empty template.
#pragma once
#include <string>

class CMySettings;

// Where the scanner delivers the pages, and what it may use of the device's abilities.
struct JobTemplateInput {
  int fileTransferMode = 1;  // 0 shared folder, otherwise FTP
  std::string localAddress;  // this PC's numeric address towards the scanner
  int ftpPort = 2157;
  std::string shareName;
  std::string ftpUser, ftpPassword;      // the job's FTP account
  std::string shareUser, sharePassword;  // the account the scanner uses on the shared folder
  int unit = 1;
  std::string documentName = "image";
  bool useOverlapped = false;      // wrap the document processing in jt:Overlapped
  bool overlappedSupport = false;  // the scanner knows bleed-through removal
};

// The scan folder's name for a unit ("Talvo-Scans-<unit>").
std::string ScanFolderName(int unit);

// A value as element text of the UTF-8 document: converted from the ANSI code page, the five
// XML special characters escaped, characters XML cannot carry left out.
std::string XmlTextValue(const std::string& ansi);

// Fills `text` in place. When a marker the filling needs is missing, the text is left as it was,
// `missing` names the marker and the result is false.
bool FillJobTemplate(std::string& text, const JobTemplateInput& input, const CMySettings& settings,
                     std::string& missing);
