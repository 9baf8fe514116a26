// An independent forward integration of the ice model for a lone stone: kick-drift-kick
// with friction a*dt/2 per half kick along the motion and a curl push of w_rate times
// the speed lost, towards (u.y, -u.x) for w > 0. Slow but free of the tables.
#pragma once
#include <cmath>

namespace PebbletonTest {

struct LoneStonePath {
    double x, y;         // resting point
    double nearest;      // smallest distance of the path from the probe point
    double nearestSpeed;  // speed where the path passes nearest to the probe point
};

inline LoneStonePath integrateLoneStone(double x, double y, double vx, double vy, double w,
                                        double probeX = 0, double probeY = 0,
                                        double dt = 2e-5) {
    constexpr double a = 12.00921630859375, rate = 0.06669600307941437;
    const double f = a * dt / 2, c = rate * f * (w > 0 ? 1 : w < 0 ? -1 : 0);
    auto kick = [&](double& ux_, double& uy_) {
        const double s = std::hypot(ux_, uy_);
        if (s <= f) {
            ux_ = uy_ = 0;
            return;
        }
        const double ux = ux_ / s, uy = uy_ / s;
        ux_ += -f * ux + c * uy;
        uy_ += -f * uy - c * ux;
    };
    LoneStonePath out{x, y, std::hypot(x - probeX, y - probeY), std::hypot(vx, vy)};
    while (vx != 0 || vy != 0) {
        kick(vx, vy);
        x += dt * vx;
        y += dt * vy;
        kick(vx, vy);
        const double d = std::hypot(x - probeX, y - probeY);
        if (d < out.nearest) {
            out.nearest = d;
            out.nearestSpeed = std::hypot(vx, vy);
        }
    }
    out.x = x;
    out.y = y;
    return out;
}

}  // namespace PebbletonTest
