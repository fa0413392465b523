// The capability type table: each capability's item type and the container kinds an application may
// send with MSG_SET, plus the process-wide registry of the product's own capabilities.
#pragma once

// Set mask bits: bit n allows a container of kind TWON n with MSG_SET; 0 means read-only.
constexpr int kSetArray = 1 << 3;
constexpr int kSetEnumeration = 1 << 4;
constexpr int kSetOneValue = 1 << 5;
constexpr int kSetRange = 1 << 6;
constexpr int kSetAnyKind = kSetArray | kSetEnumeration | kSetOneValue | kSetRange;

// MSG_QUERYSUPPORT flags.
constexpr int TWQC_GET = 0x0001;
constexpr int TWQC_SET = 0x0002;
constexpr int TWQC_GETDEFAULT = 0x0004;
constexpr int TWQC_GETCURRENT = 0x0008;
constexpr int TWQC_RESET = 0x0010;

// The capability's TWTY_ item type, and its set mask as the result.
int GetCapTypeInfo(int cap, int& itemType);

// Custom capability registry: at most this many entries, in registration order.
constexpr int kMaxCustomCaps = 256;
// Appends an entry; ignored when the id is registered already or the registry is full. Only ids
// the fixed table does not name are looked up here.
void RegisterCustomCapType(int cap, int itemType, int setMask);
// Empties the registry (a fresh process, for tests).
void ClearCustomCapRegistry();
