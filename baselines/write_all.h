// Writing a reply to standard output whole, for the small protocol players.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace Pebbleton {

// Writes all n bytes to standard output, going on after an interrupted or partial
// write; false once the output is closed or fails (the server has gone).
inline bool writeAll(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(1, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace Pebbleton
