// The engine host's services used by the worker.
#include "engine/runner/HostServices.h"

std::string MakeKernelObjectName(int32_t flag, std::string_view name) {
  return std::string(flag == 1 ? "Global\\" : "Local\\") + std::string(name);
}

void WriteCoreLog(const std::string&, int32_t) {}
