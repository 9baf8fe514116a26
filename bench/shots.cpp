// Throughput and fidelity of the fast shot simulation against the rigid-body board, on a
// fixed seeded set of shots on three kinds of position: an empty sheet, guards in front of
// the house, and a crowded house. Shots are split by what the fast simulator made of them
// (no contact / contact) and each subset is timed in both simulators. Fidelity is measured
// against the rigid-body board the referee plays on (0.01 s steps) and against the same
// board's converged sub-stepped run, whose gap to the 0.01 s run is printed as well.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "board/think_board.h"
#include "fastsim/collision.h"
#include "fastsim/convert.h"
#include "fastsim/simulate.h"
#include "physics/b2board.h"
#include "search/contact_model.h"
#include "search/startup.h"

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

// Rigid-body run of one shot; fills out with the stones left in play. subSteps 1 is the
// board the referee plays on (0.01 s steps), Simulator::kConvergedSubSteps its converged run.
int reference(const Shot& s, BoardStone out[16], int subSteps = 1) {
    b2Board world;
    const FMoment t{0.0, -kThrowDistance, std::atan2(s.move.vx, s.move.vy), 0.0,
                    std::hypot(s.move.vx, s.move.vy), s.move.spin ? -kSpinRate : kSpinRate};
    world.setAwakeStone(t, 1 - (s.board->turn & 1));
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < s.board->onSheet[c]; ++k) {
            const FMoment r{s.board->stone[c][k].x, s.board->stone[c][k].y, 0, 0, 0, 0};
            world.setAsleepStone(r, s.board->stoneFlags[c][k]);
        }
    if (subSteps > 1)
        Simulator::runToRest(&world, {.subSteps = subSteps});
    else
        Simulator::runToRest(&world);
    return Simulator::readStones(world, out);
}

// The fast simulation of one shot with the contact model Contacts, as the stones left in play.
template <class Contacts>
int fast(const Shot& s, BoardStone out[16]) {
    ThinkBoard b = *s.board;
    simulateF<Contacts>(&b, s.move);
    int n = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < b.onSheet[c]; ++k) out[n++] = BoardStone{b.stone[c][k].x, b.stone[c][k].y, c};
    return n;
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

template <class Contacts>
double fastRate(const std::vector<Shot>& shots) {
    return perSecond(shots.size(), 0.1, [&] {
        int acc = 0;
        for (const Shot& s : shots) {
            ThinkBoard b = *s.board;
            acc += simulateF<Contacts>(&b, s.move);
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

// Distances between the resting points of two simulations of a shot (a and b) for every
// stone that moved in either; stones are matched per colour, nearest first. Returns false
// when the two disagree on how many stones of a colour stay in play.
bool compare(const Shot& s, const BoardStone* a, int nA, const BoardStone* b, int nB, std::vector<double>* dist) {
    bool same = true;
    for (int c = 0; c < 2; ++c) {
        std::vector<BoardStone> r, f;
        for (int k = 0; k < nB; ++k)
            if ((b[k].tag & 1) == c) r.push_back(b[k]);
        for (int k = 0; k < nA; ++k)
            if ((a[k].tag & 1) == c) f.push_back(a[k]);
        if (r.size() != f.size()) {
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
        for (const BoardStone& fs : f) {
            const double fx = fs.x, fy = fs.y;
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

// One comparison over every shot: resting-point distances by kind, mismatched shots.
struct Fidelity {
    std::vector<double> lone, contact;
    int mismatched = 0, compared = 0;

    void add(const Shot& s, bool contactShot, const BoardStone* a, int nA, const BoardStone* b, int nB) {
        ++compared;
        if (!compare(s, a, nA, b, nB, contactShot ? &contact : &lone)) ++mismatched;
    }

    void print(const char* title) const {
        std::printf("\n%s\n", title);
        std::printf("  lone stones:   median %.4f m, 95%% %.4f m (%zu stones)\n", quantile(lone, 0.5),
                    quantile(lone, 0.95), lone.size());
        std::printf("  with contacts: median %.4f m, 95%% %.4f m (%zu stones)\n", quantile(contact, 0.5),
                    quantile(contact, 0.95), contact.size());
        std::printf("  shots where the stones left in play differ: %d of %d\n", mismatched, compared);
    }
};

// FNV-1a over every shot's result code and the bits of every stone it leaves: a signature
// of the fast simulator's results with the contact model Contacts that changes only when
// one of them does.
template <class Contacts>
uint64_t checksum(const Position* positions, int n) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t len) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < len; ++k) h = (h ^ c[k]) * 1099511628211ull;
    };
    for (int i = 0; i < n; ++i)
        for (int kind = 0; kind < 2; ++kind)
            for (const Shot& s : kind ? positions[i].contact : positions[i].lone) {
                ThinkBoard b = *s.board;
                const int32_t r = simulateF<Contacts>(&b, s.move);
                mix(&r, sizeof r);
                for (int c = 0; c < 2; ++c) {
                    mix(&b.onSheet[c], sizeof b.onSheet[c]);
                    for (int k = 0; k < b.onSheet[c]; ++k) {
                        mix(&b.stone[c][k].x, sizeof b.stone[c][k].x);
                        mix(&b.stone[c][k].y, sizeof b.stone[c][k].y);
                    }
                }
            }
    return h;
}

}  // namespace

// --checksum: print only the checksums of the fast simulator's results (default model,
// then board model) and exit. --profile MODEL [ROUNDS]: only simulate the contact shots
// with contact model MODEL (closed-form or board) ROUNDS times (default 20), for a
// profiler or callgrind, and print their rate.
int main(int argc, char** argv) {
    const bool checksumOnly = argc > 1 && std::strcmp(argv[1], "--checksum") == 0;
    const bool profileOnly = argc > 2 && std::strcmp(argv[1], "--profile") == 0;
    ContactModel profiled = ContactModel::ClosedForm;
    if (profileOnly && !parseContactModel(argv[2], &profiled)) {
        std::fprintf(stderr, "bench_shots: --profile: expected 'closed-form' or 'board'\n");
        return 2;
    }
    startUp();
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
                (simulateF(&t, s.move) == kResultCollided ? p.contact : p.lone).push_back(s);
            }
    const uint64_t sum = checksum<ClosedFormContacts>(positions, 3);
    if (checksumOnly) {
        // The default model's first; the board model's on a line of its own after it.
        std::printf("fast-simulator checksum: %016llx\n", static_cast<unsigned long long>(sum));
        std::printf("board-model checksum: %016llx\n",
                    static_cast<unsigned long long>(checksum<BoardContacts>(positions, 3)));
        return 0;
    }
    if (profileOnly) {
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
        size_t done = 0;
        int acc = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round)
            for (const Position& p : positions)
                for (const Shot& s : p.contact) {
                    ThinkBoard b = *s.board;
                    acc += profiled == ContactModel::Board ? simulateF<BoardContacts>(&b, s.move)
                                                           : simulateF<ClosedFormContacts>(&b, s.move);
                    ++done;
                }
        gSink = acc;
        const double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s model: %zu contact shots, %.0f shots/s\n", contactModelName(profiled), done, done / el);
        return 0;
    }

    std::printf("%-14s %-8s %6s %14s %14s %9s\n", "position", "shots", "count", "fast shots/s",
                "rigid shots/s", "ratio");
    // Three comparisons of the same shots: the fast simulation against the 0.01 s rigid-body
    // board (the referee's), against its converged sub-stepped run, and the 0.01 s board
    // against the converged run (how much of the first is the rigid-body step's own error).
    // The same two comparisons again for the board contact model, whose contact shots get
    // rows of their own ("board") timed in the same rounds as the default model's.
    Fidelity fastVsBoard, fastVsConverged, boardVsConverged, modelVsBoard, modelVsConverged;
    double closedFormContactRate = 0, boardContactRate = 0;
    for (Position& p : positions) {
        for (int kind = 0; kind < 3; ++kind) {
            const std::vector<Shot>& shots = kind ? p.contact : p.lone;
            if (shots.empty()) continue;
            // The machine is shared: alternate the two and keep the best round of each. The
            // board model's rows also time the closed-form model in the same rounds, for the
            // ratio of the two.
            double f = 0, r = 0, closedForm = 0;
            for (int round = 0; round < 5; ++round) {
                if (kind == 2) {
                    closedForm = std::max(closedForm, fastRate<ClosedFormContacts>(shots));
                    f = std::max(f, fastRate<BoardContacts>(shots));
                } else {
                    f = std::max(f, fastRate<ClosedFormContacts>(shots));
                }
                r = std::max(r, referenceRate(shots));
            }
            static const char* const kKinds[] = {"lone", "contact", "board"};
            std::printf("%-14s %-8s %6zu %14.0f %14.0f %8.0fx\n", p.name, kKinds[kind], shots.size(), f, r, f / r);
            if (kind == 2) {
                closedFormContactRate += shots.size() / closedForm;
                boardContactRate += shots.size() / f;
            }
            for (const Shot& s : shots) {
                BoardStone fs[16], board[16], conv[16];
                const int nF = kind == 2 ? fast<BoardContacts>(s, fs) : fast<ClosedFormContacts>(s, fs);
                const int nB = reference(s, board);
                const int nC = reference(s, conv, Simulator::kConvergedSubSteps);
                if (kind == 2) {
                    modelVsBoard.add(s, true, fs, nF, board, nB);
                    modelVsConverged.add(s, true, fs, nF, conv, nC);
                    continue;
                }
                fastVsBoard.add(s, kind, fs, nF, board, nB);
                fastVsConverged.add(s, kind, fs, nF, conv, nC);
                boardVsConverged.add(s, kind, board, nB, conv, nC);
            }
        }
    }
    // Time per contact shot summed over the positions: the board model's throughput as a
    // share of the default's, timed in the same rounds.
    std::printf("board contact model on contact shots: %.2f of the closed-form model's shots/s\n",
                closedFormContactRate / boardContactRate);
    fastVsBoard.print("fidelity (resting-point distance, stones that moved)");
    char title[160];
    std::snprintf(title, sizeof title,
                  "fidelity against the converged rigid-body run (%d sub-steps per 0.01 s step)", Simulator::kConvergedSubSteps);
    fastVsConverged.print(title);
    std::snprintf(title, sizeof title, "the 0.01 s rigid-body board against its converged run (%d sub-steps)",
                  Simulator::kConvergedSubSteps);
    boardVsConverged.print(title);
    modelVsBoard.print("board contact model: fidelity against the 0.01 s rigid-body board");
    std::snprintf(title, sizeof title, "board contact model: fidelity against the converged run (%d sub-steps)",
                  Simulator::kConvergedSubSteps);
    modelVsConverged.print(title);
    std::printf("\nfast-simulator checksum: %016llx\n", static_cast<unsigned long long>(sum));
    return 0;
}
