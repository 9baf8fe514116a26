// degenerate: a protocol player with one fixed, simple policy (degenerate.h); the
// degenerate family of the gauntlet and the players of the exploit search.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "baselines/degenerate.h"
#include "baselines/write_all.h"

int main(int argc, char** argv) {
    using namespace Pebbleton::Degenerate;
    Options options;
    const std::string error = parseOptions(argc, argv, &options);
    if (!error.empty()) {
        std::fprintf(stderr, "degenerate: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.gameLimit == 0) return 0;  // no game to play: nothing is read
    State state;
    char buf[1024];
    for (;;) {
        const ssize_t got = ::read(0, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        std::string reply;
        const bool more = feed(options, &state, std::string_view(buf, got > 0 ? static_cast<size_t>(got) : 0),
                               got <= 0, &reply);
        if (!Pebbleton::writeAll(reply.data(), reply.size()) || !more || got <= 0) return 0;
    }
}
