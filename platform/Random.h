#pragma once
// Random numbers for names no one else may guess or meet by chance (partial and staged copies,
// the clock probe, records), taken from the system's random source.
#include <cstdint>

namespace platform {

// 64 random bits from getrandom(2): the kernel's generator, seeded before any program runs, so
// every thread and process draws from the whole of it (never from a 32-bit seed of its own).
uint64_t RandomUint64();

}  // namespace platform
