/*
 * Supplies the texts and the information box for the ping code, each through a replaceable
 * function with a built-in fallback. The setters and the two users share the function objects
 * under one mutex. The users copy the function under the lock and call it after release.
 */
#include "net/ping_messages.h"

#include <mutex>

#include "support/log.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::mutex g_lock;
ResourceTextProvider g_provider;
InfoMessageSink g_sink;

std::string BuiltInText(int id) {
  switch (id) {
    case kMsgIcmpV6Unavailable:
      return "The IPv6 echo (ping) service of this computer cannot be used, so the scanner at an IPv6 "
             "address cannot be checked.";
    default:
      return "Message " + std::to_string(id);
  }
}

void DefaultSink(const std::string& text) {
#ifdef _WIN32
  ::MessageBoxA(nullptr, text.c_str(), "Talvo Document Scan", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
#else
  LogMessage("%s\n", text.c_str());
#endif
}
}  // namespace

void SetPingResourceTextProvider(ResourceTextProvider provider) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_provider = std::move(provider);
}

void SetPingInfoMessageSink(InfoMessageSink sink) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_sink = std::move(sink);
}

std::string PingResourceText(int id) {
  ResourceTextProvider provider;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // std::mutex is not recursive, so calling the provider under the lock would deadlock if it
    // called a setter.
    provider = g_provider;
  }
  if (provider) {
    std::string text = provider(id);
    // An empty text counts as "not found" and falls through to the built-in one.
    if (!text.empty()) return text;
  }
  return BuiltInText(id);
}

void ShowPingInfoMessage(const std::string& text) {
  InfoMessageSink sink;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    sink = g_sink;
  }
  if (sink) sink(text);
  else DefaultSink(text);
}
