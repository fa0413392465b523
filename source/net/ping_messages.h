// Texts and message boxes of the reachability check. The texts are numbered resources of the
// language library; until the data source wires its own provider in, built-in English texts
// are used. Likewise the information box can be routed to the data source's own message boxes.
#pragma once
#include <functional>
#include <string>

// "The ICMPv6 service cannot be opened" (information box of the IPv6 ping).
constexpr int kMsgIcmpV6Unavailable = 232;

using ResourceTextProvider = std::function<std::string(int id)>;
using InfoMessageSink = std::function<void(const std::string& text)>;

// Replace the text provider / the information box; an empty function restores the default.
void SetPingResourceTextProvider(ResourceTextProvider provider);
void SetPingInfoMessageSink(InfoMessageSink sink);

// The text of resource `id` (never fails: unknown numbers give a generic text).
std::string PingResourceText(int id);
// Shows an information box with `text` (the default logs it on systems without message boxes).
void ShowPingInfoMessage(const std::string& text);
