// How far the search's model of a shot is from the referee's. Every shot of a fixed
// seeded set is played twice with the same execution-error draw: on the search board
// (makeMove: the error model, then the fast simulator) and on the referee's rigid-body
// board (the error model, then the rigid-body run). Reported per kind of shot: the
// distance between the two resting points of the thrown stone and of every stone that
// moved, how often the two disagree on how many stones stay in play, and how often they
// disagree on the end score if the end stopped there (its sign: which side scores).
// A second table compares the same shots with the referee's board run to convergence
// (sub-stepped), which separates the rigid-body step's own error from the search model's.
// Two more tables, in the same layout, give the search model with the board contact
// model (--contact-model board) against the same two runs. Below the totals of each
// table, rows of positions normal play never produces: a stone resting just in front of
// the throw point or on the delivery's first 10 m, stones along the side lines, at the
// hog line, and pairs of touching stones.
//
//   bench_fidelity [--shots N]   N shots per kind of position (default 200)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/dsfmt.h"
#include "board/move.h"
#include "board/think_board.h"
#include "physics/b2board.h"
#include "physics/shot.h"
#include "rules/game.h"
#include "rules/rules.h"
#include "search/startup.h"
#include "sheet/records.h"

using namespace Pebbleton;
using Pebbleton::Referee::Position;
using Pebbleton::Sorvek::ThinkBoard;

namespace {

constexpr float kTeeX = 2.375f, kTeeY = 4.88f;

// Where the stones of a position lie beyond the house and guard zone: nowhere (normal
// play), or some of them in a place normal play never leaves a stone.
enum class Odd {
    None,
    NearThrow,  // resting just in front of the throw point, the first 0.6 m of the delivery
    UpThePath,  // on the delivery's first 10 m, within 0.6 m of the centre line
    SideLines,  // within 0.35 m of a side line, anywhere from the house to the throw point
    HogLine,    // within 0.5 m of the hog line, either side of it
    Touching,   // in and around the house, in pairs that touch
};

// A position of an end about to receive stone `shot`; stones 0 .. shot-1 are placed.
struct Setup {
    const char* name;
    int shot;
    int house;  // how many of the placed stones go in and around the house (the rest are guards)
    Odd odd = Odd::None;
    int nOdd = 0;  // how many of the house and guard stones go to the odd place instead
};

const Setup kSetups[] = {
    {"early end", 4, 2},
    {"mid end", 8, 5},
    {"crowded house", 12, 10},
};

// Positions normal play never produces: reported after the totals, which stay those of
// the setups above.
const Setup kOddSetups[] = {
    {"near throw point", 6, 3, Odd::NearThrow, 1},
    {"up the path", 6, 3, Odd::UpThePath, 2},
    {"side lines", 6, 3, Odd::SideLines, 3},
    {"hog line", 6, 3, Odd::HogLine, 2},
    {"touching pairs", 8, 6, Odd::Touching, 4},
};

// A spot in the odd place of kind k (sheet frame), or, for touching pairs, the partner
// of stone `partner` at touching distance.
bool oddSpot(Odd k, std::mt19937& rng, float* x, float* y) {
    std::uniform_real_distribution<float> u01(0, 1);
    const float side = u01(rng) < 0.5f ? -1.0f : 1.0f;
    switch (k) {
        case Odd::NearThrow:
            *x = 2.2f + 0.35f * u01(rng), *y = 40.7f + 0.57f * u01(rng);
            return true;
        case Odd::UpThePath:
            *x = kTeeX + 1.2f * (u01(rng) - 0.5f), *y = 31.28f + 9.4f * u01(rng);
            return true;
        case Odd::SideLines:
            *x = kTeeX + side * (2.23f - 0.35f * u01(rng)), *y = 3.2f + 37.8f * u01(rng);
            return true;
        case Odd::HogLine:
            *x = kTeeX + 3.0f * (u01(rng) - 0.5f), *y = 10.78f + 1.0f * u01(rng);
            return true;
        default:
            return false;
    }
}

// Stones in random order of throwing: `house` of them within 1.9 m of the tee, the others
// in the guard zone in front of the house, never touching each other.
Position makePosition(const Setup& s, std::mt19937& rng) {
    std::uniform_real_distribution<float> hx(-1.7f, 1.7f), hy(-1.7f, 1.7f), gx(-1.2f, 1.2f), gy(2.4f, 6.5f);
    for (;;) {
        Position p{};
        std::vector<int> order(s.shot);
        for (int i = 0; i < s.shot; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        int placed = 0;
        for (int k = 0; k < s.shot; ++k) {
            const bool inHouse = k < s.house;
            // The odd stones come last; a touching one sits against the stone placed before it.
            const bool odd = k >= s.shot - s.nOdd;
            const bool touching = odd && s.odd == Odd::Touching && (k - (s.shot - s.nOdd)) % 2 == 1;
            for (int tries = 0; tries < 200; ++tries) {
                float x, y;
                if (touching) {
                    const float a = 6.2831853f * std::uniform_real_distribution<float>(0, 1)(rng);
                    x = p.xy[order[k - 1]][0] + 0.2902f * std::sin(a);
                    y = p.xy[order[k - 1]][1] + 0.2902f * std::cos(a);
                } else if (!(odd && oddSpot(s.odd, rng, &x, &y))) {
                    const float dx = inHouse ? hx(rng) : gx(rng), dy = inHouse ? hy(rng) : gy(rng);
                    if (inHouse && std::hypot(dx, dy) > 1.9f) continue;
                    x = kTeeX + dx, y = kTeeY + dy;
                }
                if (!inPlay(Referee::boardX(x), Referee::boardY(y))) continue;
                bool ok = true;
                for (int j = 0; j < k && ok; ++j)
                    ok = std::hypot(p.xy[order[j]][0] - x, p.xy[order[j]][1] - y) >= (touching && j == k - 1 ? 0.29f : 0.32f);
                if (!ok) continue;
                p.xy[order[k]][0] = x;
                p.xy[order[k]][1] = y;
                ++placed;
                break;
            }
        }
        if (placed == s.shot) return p;
    }
}

struct Planned {
    Referee::Shot shot;
    bool hit;
};

// Draws to the house and guard zone, and hits of every weight through a stone in play;
// in an odd position only through a stone past the hog line (a draw when there is none).
Planned makeShot(const Position& p, int n, bool odd, std::mt19937& rng) {
    std::uniform_real_distribution<float> u01(0, 1);
    const int spin = static_cast<int>(rng() & 1);
    _ShotVec v{};
    int targets[16], nTargets = 0;
    for (int i = 0; i < n; ++i)
        if (!odd || p.xy[i][1] < Sheet::kHogY) targets[nTargets++] = i;
    if (u01(rng) < 0.5f || nTargets == 0) {
        const float x = kTeeX + (u01(rng) - 0.5f) * 3.6f, y = kTeeY + (u01(rng) - 0.35f) * 6.0f;
        CreateShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, &v);
        return {{v.x, v.y, spin}, false};
    }
    const int i = targets[rng() % static_cast<unsigned>(nTargets)];
    const float offset = (u01(rng) - 0.5f) * 0.3f;  // full to thin contact
    CreateHitShot(_ShotPos{p.xy[i][0] + offset, p.xy[i][1], static_cast<unsigned char>(spin)}, 4.0f + 12.0f * u01(rng),
                  &v);
    return {{v.x, v.y, spin}, true};
}

// The search board of a position, loaded the way the search driver loads it.
ThinkBoard searchBoard(const Position& p, int shot) {
    ClientField f;
    f.end = 0;
    f.endCount = 8;
    f.shot = shot;
    std::memcpy(f.stone, p.xy, sizeof f.stone);
    ThinkBoard b;
    b.set(f);
    return b;
}

struct Pt {
    double x, y;
};

// Pairs stones of the two models, nearest pairs first; returns the distances of the
// pairs and, through *thrownDist, the distance of the pair holding refThrown (-1 when
// that stone found no partner).
std::vector<double> matchStones(const std::vector<Pt>& ref, const std::vector<Pt>& fast, int refThrown,
                                double* thrownDist, std::vector<int>* refOfPair) {
    struct Pair {
        double d;
        int r, f;
    };
    std::vector<Pair> pairs;
    for (int r = 0; r < static_cast<int>(ref.size()); ++r)
        for (int f = 0; f < static_cast<int>(fast.size()); ++f)
            pairs.push_back({std::hypot(ref[r].x - fast[f].x, ref[r].y - fast[f].y), r, f});
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<bool> usedR(ref.size()), usedF(fast.size());
    std::vector<double> out;
    *thrownDist = -1;
    for (const Pair& pr : pairs) {
        if (usedR[pr.r] || usedF[pr.f]) continue;
        usedR[pr.r] = usedF[pr.f] = true;
        out.push_back(pr.d);
        refOfPair->push_back(pr.r);
        if (pr.r == refThrown) *thrownDist = pr.d;
    }
    return out;
}

struct Tally {
    std::vector<double> thrown, moved;
    int shots = 0, inPlayDiffers = 0, signDiffers = 0, scoreDiffers = 0;
};

int sign(int v) { return (v > 0) - (v < 0); }

// Adds one shot to t: the referee's resting position `after` (with its end score) against
// the search board b after the same shot.
void tallyShot(const Position& before, int shot, const Position& after, int refScore, const ThinkBoard& b,
               Tally* t) {
    const int fastScore = b.endScore;
    ++t->shots;
    if (sign(refScore) != sign(fastScore)) ++t->signDiffers;
    if (refScore != fastScore) ++t->scoreDiffers;
    bool differs = false;
    for (int c = 0; c < 2; ++c) {
        // Board colour c owns the stones of parity c.
        std::vector<Pt> ref, fast;
        std::vector<int> refIndex;
        for (int i = c; i < 16; i += 2)
            if (Referee::inPlay(after, i)) {
                ref.push_back({Referee::boardX(after.xy[i][0]), Referee::boardY(after.xy[i][1])});
                refIndex.push_back(i);
            }
        for (int k = 0; k < b.onSheet[c]; ++k) fast.push_back({b.stone[c][k].x, b.stone[c][k].y});
        if (ref.size() != fast.size()) differs = true;
        int refThrown = -1;
        for (int k = 0; k < static_cast<int>(refIndex.size()); ++k)
            if (refIndex[k] == shot) refThrown = k;
        double thrownDist = -1;
        std::vector<int> refOfPair;
        const std::vector<double> d = matchStones(ref, fast, refThrown, &thrownDist, &refOfPair);
        for (size_t k = 0; k < d.size(); ++k) {
            const int i = refIndex[refOfPair[k]];
            // Stones that stayed put in the referee's run and are matched exactly are not counted.
            if (i == shot || !Referee::sameStone(before, after, i) || d[k] > 1e-6) t->moved.push_back(d[k]);
        }
        if (thrownDist >= 0) t->thrown.push_back(thrownDist);
    }
    if (differs) ++t->inPlayDiffers;
}

// Plays one shot on both models with the same error draw; t[m] tallies the search's
// model with contact model m against the referee's board, tc[m] against that board's
// converged sub-stepped run.
void playBoth(const Position& before, int shot, const Referee::Shot& requested, DSFMT* g, Tally* t[2], Tally* tc[2]) {
    DSFMT g2 = *g;  // the same error draw for every model

    // The referee: error in the board frame, rounded to the protocol's floats, then the
    // rigid-body run, the free-guard rule and the score.
    const Referee::Shot executed = Referee::executeShot(requested, 1.0, g);
    const Position after = Referee::playStone(before, shot, executed).after;
    const Position converged = Referee::playStone(before, shot, executed, Simulator::kConvergedSubSteps).after;

    // The search: the same requested shot in the search frame through makeMove.
    const fMoveXY<double> m{static_cast<double>(requested.vx), -static_cast<double>(requested.vy), requested.spin};
    for (int model = 0; model < 2; ++model) {
        DSFMT draw = g2;
        ThinkBoard b = searchBoard(before, shot);
        b.procTurn(model ? b.makeMove<FastSimulator::BoardContacts>(m, &draw)
                         : b.makeMove<FastSimulator::ClosedFormContacts>(m, &draw));
        tallyShot(before, shot, after, Referee::scoreEnd(after, 0), b, t[model]);
        tallyShot(before, shot, converged, Referee::scoreEnd(converged, 0), b, tc[model]);
    }
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void printRow(const char* name, const Tally& t) {
    const double n = t.shots ? t.shots : 1;
    std::printf("%-22s %5d   %6.3f %6.3f   %6.3f %6.3f   %6.1f%%  %6.1f%%  %6.1f%%\n", name, t.shots,
                quantile(t.thrown, 0.5), quantile(t.thrown, 0.95), quantile(t.moved, 0.5), quantile(t.moved, 0.95),
                100.0 * t.inPlayDiffers / n, 100.0 * t.signDiffers / n, 100.0 * t.scoreDiffers / n);
}

void add(Tally* to, const Tally& from) {
    to->thrown.insert(to->thrown.end(), from.thrown.begin(), from.thrown.end());
    to->moved.insert(to->moved.end(), from.moved.begin(), from.moved.end());
    to->shots += from.shots;
    to->inPlayDiffers += from.inPlayDiffers;
    to->signDiffers += from.signDiffers;
    to->scoreDiffers += from.scoreDiffers;
}

}  // namespace

int main(int argc, char** argv) {
    int perSetup = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--shots") == 0) perSetup = std::max(1, std::atoi(argv[i + 1]));

    startUp();
    std::mt19937 rng(20240611);
    DSFMT g;
    g.init(4242);

    // Four shots per position, so that positions vary as much as shots.
    constexpr int kShotsPerPosition = 4;
    // Tables: the closed-form contact model against the referee's board and its converged
    // run, then the board contact model against the same two.
    constexpr int kTables = 4;
    Tally byKind[kTables][2], all[kTables];
    std::vector<Tally> rows[kTables], oddRows[kTables];
    std::vector<std::string> names, oddNames;
    std::vector<Setup> setups(std::begin(kSetups), std::end(kSetups));
    setups.insert(setups.end(), std::begin(kOddSetups), std::end(kOddSetups));
    for (const Setup& s : setups) {
        const bool odd = s.odd != Odd::None;
        Tally t[kTables][2];  // [table][hit]
        for (int k = 0; k < perSetup; k += kShotsPerPosition) {
            const Position p = makePosition(s, rng);
            for (int j = 0; j < kShotsPerPosition && k + j < perSetup; ++j) {
                const Planned shot = makeShot(p, s.shot, odd, rng);
                Tally* vsBoard[2] = {&t[0][shot.hit], &t[2][shot.hit]};
                Tally* vsConverged[2] = {&t[1][shot.hit], &t[3][shot.hit]};
                playBoth(p, s.shot, shot.shot, &g, vsBoard, vsConverged);
            }
        }
        for (int h = 0; h < 2; ++h) {
            char name[64];
            std::snprintf(name, sizeof name, "%s, %s", s.name, h ? "hits" : "draws");
            (odd ? oddNames : names).push_back(name);
            for (int v = 0; v < kTables; ++v) {
                (odd ? oddRows : rows)[v].push_back(t[v][h]);
                if (odd) continue;
                add(&byKind[v][h], t[v][h]);
                add(&all[v], t[v][h]);
            }
        }
    }
    for (int v = 0; v < kTables; ++v) {
        if (v == 2)
            std::printf("\nthe search model with the board contact model (--contact-model board) against the\n"
                        "referee's, same shots and error draws\n\n");
        else if (v == 3)
            std::printf("\nthe board contact model against the referee's board run to convergence (%d sub-steps)\n\n",
                        Simulator::kConvergedSubSteps);
        else if (v == 0)
            std::printf("search model (error model + fast simulator) against the referee's (error model + rigid body),\n"
                        "same error draw; distances in m between the two resting points; %d shots per kind of position\n\n",
                        perSetup);
        else
            std::printf("\nthe same shots against the referee's rigid-body board run to convergence (%d sub-steps per\n"
                        "0.01 s step): the part of the gap above that is the rigid-body step's own error\n\n",
                        Simulator::kConvergedSubSteps);
        std::printf("%-22s %5s   %13s   %13s   %7s  %7s  %7s\n", "", "", "thrown stone", "moved stones", "in play",
                    "scorer", "score");
        std::printf("%-22s %5s   %6s %6s   %6s %6s   %7s  %7s  %7s\n", "shots", "count", "median", "95%", "median",
                    "95%", "differs", "differs", "differs");
        for (size_t k = 0; k < names.size(); ++k) printRow(names[k].c_str(), rows[v][k]);
        printRow("all draws", byKind[v][0]);
        printRow("all hits", byKind[v][1]);
        printRow("all shots", all[v]);
        std::printf("positions normal play never produces (not in the totals above):\n");
        for (size_t k = 0; k < oddNames.size(); ++k) printRow(oddNames[k].c_str(), oddRows[v][k]);
    }
    std::printf("\nthrown stone: its resting point in the referee's run against the nearest unpaired stone\n"
                "of its side in the search's; moved stones: every stone that moved in either run. In play\n"
                "differs: the two disagree on how many stones of a side stay in play; scorer differs: on\n"
                "which side would score if the end stopped there (or that nobody would); score differs:\n"
                "on that score.\n");
    return 0;
}
