#include "board/move.h"

#include <algorithm>
#include <bit>

#include "board/hash.h"

namespace Pebbleton {

MoveXY MoveXY::part(int k) const {
    const uint32_t L = level();
    if (L == 0) return *this;
    const uint32_t b = (1u << (L - 1)) >> 1;
    const uint32_t qx = (k & 2) ? x() - b : x() + b;
    const uint32_t qy = (k & 1) ? y() - b : y() + b;
    return make(qx, qy, spin(), L - 1);
}

template <class T>
void convRMove(fRMoveXY<T> const& r, MoveXY* out) {
    auto index = [](T v) {
        const T p = v * static_cast<T>(kGridPerUnit);
        return p > 0 ? static_cast<uint32_t>(std::min<T>(p, 65535)) : 0u;
    };
    const T w = r.wx * static_cast<T>(kGridPerUnit);
    const uint32_t units = w >= 1 ? static_cast<uint32_t>(std::min<T>(w, 4294967295.0)) : 0u;
    const uint32_t level = units ? std::min<uint32_t>(std::bit_width(units) - 1, 15) : 0;
    *out = MoveXY::make(index(r.vx - static_cast<T>(kGridVx0)), index(r.vy - static_cast<T>(kGridVy0)),
                        static_cast<uint32_t>(r.spin), level);
}
template void convRMove<double>(fRMoveXY<double> const&, MoveXY*);

uint64_t genHash_Move(MoveXY const& m) {
    const uint32_t x = m.x(), y = m.y();
    uint64_t h = hash_table_vr[m.level() & 15] ^ m.spin();
    for (int b = 0; b < 16; ++b) h ^= hash_table_vx[b][(x >> b) & 1] ^ hash_table_vy[b][(y >> b) & 1];
    return h;
}

void execErrorFromNormals(double a, double b, double* dvx, double* dvy) {
    const double S = 0.07249999791383743 * a;  // across the line of delivery
    const double C = 0.28999999165534973 * b;  // along it
    // Perturbed resting point of the reference draw, 1.22 m to -x of the tee, measured
    // from the throw point; 0.0335 is the slope of the line to it.
    const double W = -1.2200000286102295 + S + 0.03350000083446503 * C;
    const double H = 36.399999499320984 + C - 0.03350000083446503 * S;
    // Straight-line draw speed to that point: sqrt(2 * deceleration * distance).
    const double K = 4.900860395602746 / std::sqrt(std::hypot(W, H));
    *dvx = -0.99073974 - W * K;
    *dvy = 29.559775 - H * K;
}

}  // namespace Pebbleton
