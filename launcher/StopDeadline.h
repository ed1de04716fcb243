#pragma once
// The service's stop bounded in time: systemd's stop control must end the service even when a
// worker waits on something no stop request reaches (a file system that no longer answers).
#include <chrono>
#include <functional>
#include <string>

namespace launcher {

// How long the engine's unload may take before the service ends without it.
inline constexpr std::chrono::seconds kStopDeadline{15};

// Runs `stop` (the engine's unload, which joins every worker). When it has not returned within
// `deadline`, `report` is given a line saying so and the process ends at once with status 1: what
// the engine holds (its locks, its presence marker) ends with the process.
void StopWithin(std::chrono::milliseconds deadline, const std::function<void()>& stop,
                const std::function<void(const std::string&)>& report);

}  // namespace launcher
