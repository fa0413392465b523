// The hidden diagnostics panel of the unit settings dialog: holding Ctrl or Shift for four timer
// ticks (about two seconds at 500 ms) switches it, once per continuous press.
#pragma once

class CKeyHoldSwitch {
 public:
  // One timer tick with the keys' state; true when the panel is to be switched now.
  bool Tick(bool keyDown);
  int m_nKeyTicks = 0;  // ticks the keys have been held; negative after a switch until released
};
