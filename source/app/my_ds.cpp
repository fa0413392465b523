#include "app/my_ds.h"

CMyDS::CMyDS() : CGenDS("pelvor.ds"), m_dialog(this, &m_device), m_device(this) {}
CMyDS::~CMyDS() = default;
