/*
 * Counts held ticks: the fourth returns true and parks the counter at -2, which blocks counting
 * until release.
 */
#include "config/panel_switch.h"

bool CKeyHoldSwitch::Tick(bool keyDown) {
  if (!keyDown) {
    m_nKeyTicks = 0;
    return false;
  }
  if (m_nKeyTicks >= 0) ++m_nKeyTicks;
  if (m_nKeyTicks > 3) {
    m_nKeyTicks = -2;
    return true;
  }
  return false;
}
