#include "referee/local_rules.h"

#include <cmath>

namespace Pebbleton::Referee {

bool isGuard(float sheetX, float sheetY) {
    const double x = boardX(sheetX), y = boardY(sheetY);
    return std::hypot(x, y) >= kHouseReach && y < kGuardLine;
}

int countEndScore(const HouseCount& h) {
    const int h0 = h.n[0], h1 = h.n[1];
    if (h0 == 0) return -h1;
    if (h1 == 0) return h0;
    const double d0 = h.r[0][0], d1 = h.r[1][0];
    if (d0 == d1) return 0;
    // The side with the nearest stone counts its stones closer than the other's best.
    const int c = d0 > d1 ? 1 : 0;
    const double limit = c == 1 ? d0 : d1;
    int count = 0;
    while (count < h.n[c] && h.r[c][count] < limit) ++count;
    return c == 0 ? count : -count;
}

void genRandToMoveXY(double scale, double* dvx, double* dvy, dsfmt_t* g) {
    const double u1 = dsfmt_genrand_open_open(g), u2 = dsfmt_genrand_open_open(g);
    const double u3 = dsfmt_genrand_open_open(g), u4 = dsfmt_genrand_open_open(g);
    const double twoPi = 6.283185307179587;
    const double a = std::sqrt(-2.0 * std::log(u1)) * std::cos(twoPi * u2);
    const double b = std::sqrt(-2.0 * std::log(u3)) * std::sin(twoPi * u4);
    const double s = static_cast<double>(0.0725f) * a * scale;  // across the line
    const double c = static_cast<double>(0.29f) * b * scale;    // along it
    const double tilt = static_cast<double>(0.0335f);
    const double w = static_cast<double>(-1.22f) + s + tilt * c;
    const double h = 36.399999499320984 + c - tilt * s;
    // (w, h)·k is the straight-line draw to the perturbed point; sqrt(2 · deceleration).
    const double k = 4.900860395602746 / std::sqrt(std::hypot(w, h));
    *dvx = -0.99073974 - w * k;
    *dvy = 29.559775 - h * k;
}

Shot executeShot(const Shot& requested, double scale, dsfmt_t* g) {
    if (scale == 0) return requested;
    double dvx = 0, dvy = 0;
    genRandToMoveXY(scale, &dvx, &dvy, g);
    // Board-frame velocity is (vx, -vy); the error is added there and turned back.
    Shot s = requested;
    s.vx = static_cast<float>(static_cast<double>(requested.vx) + dvx);
    s.vy = static_cast<float>(static_cast<double>(requested.vy) - dvy);
    return s;
}

}  // namespace Pebbleton::Referee
