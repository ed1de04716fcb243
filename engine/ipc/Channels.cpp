#include "engine/ipc/Channels.h"

#include "platform/PresenceLock.h"

namespace ipc {

std::string ObjectName(bool global, std::string_view name) {
  return std::string(global ? "Global\\" : "Local\\") + std::string(name);
}

bool ServiceEngineRuns() { return platform::PresenceLock::Exists(ObjectName(true, kServiceMutexName)); }

}  // namespace ipc
