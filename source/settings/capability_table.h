// The capabilities the generic settings answer for, one row each: how the current value and the
// default are read, which values are offered, what the capability's own rule says of a value, how
// a value is set and reset. CSettings looks a capability up here and applies the row; adding a
// capability is adding a row in capability_table.cpp (its item type and the container kinds
// MSG_SET takes stay in the type table, capability_types.cpp, which negotiation reads as well).
// The product's own capabilities and rules are CMySettings' overrides.
#pragma once
#include <string>

#include "settings/cap_container.h"

class CSettings;

// What a capability's own rule says of a value an application sends.
enum class ValueCheck {
  kRefused,
  kAllowed,
  kAsOffered,  // allowed when it is the current value or one of the offered values
};

struct CapabilityRow {
  int cap = 0;

  // Numbers.
  bool (*current)(CSettings&, double& out) = nullptr;    // null: the default stands for it
  bool (*byDefault)(CSettings&, double& out) = nullptr;  // null: no default
  // The offered values in a container of the capability's item type; null or false: none.
  bool (*offered)(CSettings&, int itemType, CCapContainer& out) = nullptr;
  ValueCheck (*check)(CSettings&, double value) = nullptr;  // null: kAsOffered
  bool (*set)(CSettings&, double value) = nullptr;          // null: taken, and nothing changes
  // A default being reset and a value an application sends move onto the nearest offered value.
  bool snap = false;

  // Texts, frames and lists.
  bool (*currentContainer)(CSettings&, CCapContainer& out) = nullptr;
  bool (*defaultContainer)(CSettings&, CCapContainer& out) = nullptr;
  bool (*setText)(CSettings&, const std::string& text) = nullptr;

  // MSG_GET's answer where it is not the offered values around the current one.
  bool (*get)(CSettings&, CCapContainer& out) = nullptr;
  // MSG_RESET where it is not "set the default".
  bool (*reset)(CSettings&) = nullptr;
};

// The row of cap; null when the generic settings have none.
const CapabilityRow* FindCapabilityRow(int cap);
