#include "app/my_ds.h"

CMyDS::CMyDS() : CGenDS("pelvor.ds"), m_dialog(this, &m_device), m_device(this), m_probe(m_device) {
  m_settings.SetProbe(&m_probe);
}
CMyDS::~CMyDS() = default;
