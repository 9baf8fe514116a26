/*
 * Adds a scaled random error to a requested velocity, drawn from a generator such as errorStream
 * seeds for a single stone.
 */
#include "rules/rules.h"

namespace Pebbleton::Referee {

Shot executeShot(const Shot& requested, double scale, DSFMT* g) {
    if (scale == 0) return requested;
    double a = 0, b = 0, dvx = 0, dvy = 0;
    Norm<double>::rand(&a, &b, g);
    execErrorFromNormals(a * scale, b * scale, &dvx, &dvy);
    // Board-frame velocity is (vx, -vy); the error is added there and turned back.
    Shot s = requested;
    s.vx = static_cast<float>(static_cast<double>(requested.vx) + dvx);
    // A vy of -2 is 2 on the board; an error of 0.1 makes it 2.1, which turns back into -2.1.
    s.vy = static_cast<float>(static_cast<double>(requested.vy) - dvy);
    return s;
}

DSFMT errorStream(uint32_t seed, int pair, int end, int stone) {
    uint32_t key[4] = {seed, static_cast<uint32_t>(pair), static_cast<uint32_t>(end), static_cast<uint32_t>(stone)};
    DSFMT g;
    dsfmt_chk_init_by_array(&g.st, key, 4, DSFMT_MEXP);
    return g;
}

}  // namespace Pebbleton::Referee
