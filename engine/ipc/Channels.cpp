#include "engine/ipc/Channels.h"

#include "platform/PresenceLock.h"

namespace ipc {

std::string ObjectName(bool global, std::string_view name) {
  return std::string(global ? "Global\\" : "Local\\") + std::string(name);
}

int32_t TaskTag(std::string_view logFileName) {
  uint32_t hash = 2166136261u;  // FNV-1a: the same on every build and in every process
  for (const unsigned char c : logFileName) hash = (hash ^ c) * 16777619u;
  const auto tag = static_cast<int32_t>(hash);
  return tag == kNoTaskTag ? 1 : tag;
}

bool ServiceEngineRuns() { return platform::PresenceLock::Exists(ObjectName(true, kServiceMutexName)); }

}  // namespace ipc
