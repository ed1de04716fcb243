#pragma once
// Helpers of the engine host that the runner uses. The host's issue owns them; these working
// definitions let the runner link and run on its own.
#include <cstdint>
#include <string>
#include <string_view>

// "Global\" + name when flag is 1, else "Local\" + name.
std::string MakeKernelObjectName(int32_t flag, std::string_view name);
// The engine's diagnostic writer: writes nothing.
void WriteCoreLog(const std::string& text, int32_t code);
