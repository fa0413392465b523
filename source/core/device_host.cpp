// CGenDS as the host of its device and of the progress indicator.
#include "core/gen_ds.h"

plat::ModuleHandle CGenDS::TextModule() { return ResourceModule(); }

void CGenDS::ImageReady() { RequestXferReady(); }

IScanProgress* CGenDS::GetProgress() { return &m_indicator; }
