// Throughput and fidelity of the fast shot simulation against the rigid-body board, on a
// fixed seeded set of shots on three kinds of position: an empty sheet, guards in front of
// the house, and a crowded house. Shots are split by what the fast simulator made of them
// (no contact / contact) and each subset is timed in both simulators.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "board/think_board.h"
#include "fastsim/collision.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"
#include "physics/b2board.h"

using namespace Pebbleton;
using namespace Pebbleton::FastSimulator;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

struct Shot {
    fMoveXY<double> move;
    const ThinkBoard* board;
};

struct Position {
    const char* name;
    std::vector<ThinkBoard> boards;
    std::vector<Shot> lone, contact;
};

ThinkBoard emptyBoard() {
    ThinkBoard b;
    b.init();
    b.turn = 9;  // no guard protection: every shot plays out
    return b;
}

void finish(ThinkBoard* b) { b->rebuildState(b->turn); }

bool freeSpot(const ThinkBoard& b, double x, double y) {
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.onSheet[c]; ++k)
            if (std::hypot(b.stone[c][k].x - x, b.stone[c][k].y - y) < 0.30) return false;
    return true;
}

// Scatters up to n stones of alternating colours in the box, never overlapping.
void scatter(ThinkBoard* b, std::mt19937& rng, int n, double x0, double x1, double y0, double y1) {
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    for (int k = 0, tries = 0; k < n && tries < 1000; ++tries) {
        const double x = ux(rng), y = uy(rng);
        if (!freeSpot(*b, x, y)) continue;
        b->pushStone(k & 1, x, y);
        ++k;
    }
}

// Draws to the house and guard zone, and hits of every weight at the board's stones.
fMoveXY<double> randomShot(const ThinkBoard& b, std::mt19937& rng) {
    std::uniform_real_distribution<double> u01(0, 1), tx(-1.9, 1.9), ty(-6.0, 1.8);
    fMoveXY<double> m{0, 0, static_cast<int32_t>(rng() & 1)};
    const int n = b.onSheet[0] + b.onSheet[1];
    if (n == 0 || u01(rng) < 0.4) {
        FXYtoFMV(fPosXY<double>{tx(rng), ty(rng)}, &m);
    } else {
        int pick = static_cast<int>(rng() % n);
        const int c = pick < b.onSheet[0] ? 0 : 1;
        if (c) pick -= b.onSheet[0];
        const fPosXYRT<double>& s = b.stone[c][pick];
        const double off = (u01(rng) - 0.5) * 0.5;
        rotateToPassPointGoF(fPosXY<double>{s.x + off, s.y}, 0.3 + 6.0 * u01(rng), &m);
    }
    return m;
}

// Rigid-body run of one shot; fills out with the stones left in play.
int reference(const Shot& s, BoardStone out[16]) {
    b2Board world;
    const FMoment t{0.0, -kThrowDistance, std::atan2(s.move.vx, s.move.vy), 0.0,
                    std::hypot(s.move.vx, s.move.vy), s.move.spin ? -kSpinRate : kSpinRate};
    world.setAwakeStone(t, 1 - (s.board->turn & 1));
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < s.board->onSheet[c]; ++k) {
            const FMoment r{s.board->stone[c][k].x, s.board->stone[c][k].y, 0, 0, 0, 0};
            world.setAsleepStone(r, s.board->stoneFlags[c][k]);
        }
    Simulator::MainLoop<1>(&world, 0.01, 0);
    return Simulator::readStones(world, out);
}

template <class F>
double perSecond(size_t n, double minSeconds, F&& run) {
    size_t done = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double el = 0;
    do {
        run();
        done += n;
        el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (el < minSeconds);
    return done / el;
}

volatile int gSink;

double fastRate(const std::vector<Shot>& shots) {
    return perSecond(shots.size(), 0.1, [&] {
        int acc = 0;
        for (const Shot& s : shots) {
            ThinkBoard b = *s.board;
            acc += simulateF(&b, s.move);
        }
        gSink = acc;
    });
}

double referenceRate(const std::vector<Shot>& shots) {
    return perSecond(shots.size(), 0.2, [&] {
        int acc = 0;
        BoardStone out[16];
        for (const Shot& s : shots) acc += reference(s, out);
        gSink = acc;
    });
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1))];
}

// Distances between the resting points of the two simulations for every stone that
// moved in either; stones are matched per colour, nearest first. Returns false when the
// two disagree on how many stones of a colour stay in play.
bool compare(const Shot& s, std::vector<double>* dist) {
    ThinkBoard fast = *s.board;
    simulateF(&fast, s.move);
    BoardStone ref[16];
    const int nRef = reference(s, ref);
    bool same = true;
    for (int c = 0; c < 2; ++c) {
        std::vector<BoardStone> r;
        for (int k = 0; k < nRef; ++k)
            if ((ref[k].tag & 1) == c) r.push_back(ref[k]);
        if (static_cast<int>(r.size()) != fast.onSheet[c]) {
            same = false;
            continue;
        }
        auto moved = [&](double x, double y) {
            for (int cc = 0; cc < 2; ++cc)
                for (int k = 0; k < s.board->onSheet[cc]; ++k)
                    if (std::hypot(s.board->stone[cc][k].x - x, s.board->stone[cc][k].y - y) < 1e-3)
                        return false;
            return true;
        };
        std::vector<bool> used(r.size(), false);
        for (int k = 0; k < fast.onSheet[c]; ++k) {
            const double fx = fast.stone[c][k].x, fy = fast.stone[c][k].y;
            size_t best = 0;
            double bd = 1e9;
            for (size_t j = 0; j < r.size(); ++j)
                if (!used[j] && std::hypot(r[j].x - fx, r[j].y - fy) < bd) {
                    bd = std::hypot(r[j].x - fx, r[j].y - fy);
                    best = j;
                }
            used[best] = true;
            if (moved(fx, fy) || moved(r[best].x, r[best].y)) dist->push_back(bd);
        }
    }
    return same;
}

}  // namespace

int main() {
    buildTables();
    std::mt19937 rng(12345);
    Position positions[3] = {{"empty sheet", {}, {}, {}}, {"guards", {}, {}, {}},
                             {"crowded house", {}, {}, {}}};
    for (int k = 0; k < 50; ++k) {
        ThinkBoard e = emptyBoard();
        positions[0].boards.push_back(e);
        ThinkBoard g = emptyBoard();
        scatter(&g, rng, 3, -1.2, 1.2, -6.0, -2.5);
        scatter(&g, rng, 2, -1.5, 1.5, -1.5, 1.5);
        finish(&g);
        positions[1].boards.push_back(g);
        ThinkBoard h = emptyBoard();
        scatter(&h, rng, 12, -1.6, 1.6, -1.6, 1.6);
        finish(&h);
        positions[2].boards.push_back(h);
    }
    for (Position& p : positions)
        for (const ThinkBoard& b : p.boards)
            for (int k = 0; k < 40; ++k) {
                const Shot s{randomShot(b, rng), &b};
                ThinkBoard t = b;
                (simulateF(&t, s.move) == 2 ? p.contact : p.lone).push_back(s);
            }

    std::printf("%-14s %-8s %6s %14s %14s %9s\n", "position", "shots", "count", "fast shots/s",
                "rigid shots/s", "ratio");
    std::vector<double> loneDist, contactDist;
    int mismatched = 0, compared = 0;
    for (Position& p : positions) {
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<Shot>& shots = kind ? p.contact : p.lone;
            if (shots.empty()) continue;
            // The machine is shared: alternate the two and keep the best round of each.
            double f = 0, r = 0;
            for (int round = 0; round < 5; ++round) {
                f = std::max(f, fastRate(shots));
                r = std::max(r, referenceRate(shots));
            }
            std::printf("%-14s %-8s %6zu %14.0f %14.0f %8.0fx\n", p.name, kind ? "contact" : "lone",
                        shots.size(), f, r, f / r);
            for (const Shot& s : shots) {
                ++compared;
                if (!compare(s, kind ? &contactDist : &loneDist)) ++mismatched;
            }
        }
    }
    std::printf("\nfidelity (resting-point distance, stones that moved)\n");
    std::printf("  lone stones:   median %.4f m, 95%% %.4f m (%zu stones)\n", quantile(loneDist, 0.5),
                quantile(loneDist, 0.95), loneDist.size());
    std::printf("  with contacts: median %.4f m, 95%% %.4f m (%zu stones)\n",
                quantile(contactDist, 0.5), quantile(contactDist, 0.95), contactDist.size());
    std::printf("  shots where the stones left in play differ: %d of %d\n", mismatched, compared);
    return 0;
}
