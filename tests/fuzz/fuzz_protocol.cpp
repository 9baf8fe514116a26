// libFuzzer entry: arbitrary bytes through the message loop (see harness.h for how the
// bytes become reads). Any failed check aborts so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Pebbleton::Fuzz::initTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = Pebbleton::Fuzz::runInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "protocol check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
