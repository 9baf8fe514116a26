/*
 * Splits the monotonic clock into seconds and microseconds, and turns two such readings into the
 * elapsed milliseconds that workers compare with their limits.
 */
#include "search/worker.h"

#include <chrono>

namespace Pebbleton::Sorvek {

ClockReading steadyClock() {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return ClockReading{us / 1000000, us % 1000000};
}

uint64_t elapsedMs(ClockReading start, ClockReading now) {
    // Unsigned arithmetic wraps where 32-bit signed arithmetic would overflow.
    const uint32_t secondsMs = static_cast<uint32_t>(now.seconds - start.seconds) * 1000u;
    // Negative when the microseconds wrapped: from 1 s 900000 us to 3 s 100000 us gives 2000 - 800
    // = 1200 ms.
    const int32_t micros = static_cast<int32_t>(now.microseconds - start.microseconds);
    const int32_t ms = static_cast<int32_t>(secondsMs + static_cast<uint32_t>(micros / 1000));
    return static_cast<uint64_t>(static_cast<int64_t>(ms));
}

}  // namespace Pebbleton::Sorvek
