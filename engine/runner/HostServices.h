#pragma once
// Services of the engine host that the worker uses. They are defined beside the worker, in
// quil_runner, so that the worker (and the desktop program's copy of it) links without the host.
#include <cstdint>
#include <string>
#include <string_view>

// The name of a kernel object in its namespace: "Global\" + name when flag is exactly 1, else
// "Local\" + name (platform/KernelNames.h maps both onto folders).
std::string MakeKernelObjectName(int32_t flag, std::string_view name);
// The engine's diagnostic writer for the notification channel's "Unable to create " and
// "Unable to open " texts: it writes nothing.
void WriteCoreLog(const std::string& text, int32_t code);
