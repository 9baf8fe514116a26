#include "python/shots.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "board/think_board.h"
#include "fastsim/simulate.h"
#include "rules/game.h"
#include "rules/judge.h"
#include "search/startup.h"

namespace Pebbleton::Python {
namespace {

using Sorvek::ThinkBoard;

// The search frame of a sheet-frame point, as the player converts the server's positions.
double searchX(double x) { return x - static_cast<double>(Sheet::kCentreX); }
double searchY(double y) { return Sorvek::kTeeYSingle - y; }
double sheetX(double x) { return x + static_cast<double>(Sheet::kCentreX); }
double sheetY(double y) { return Sorvek::kTeeYSingle - y; }

// The fast simulator keeps stones per colour sorted by distance from the tee, not by
// number. A stone that did not move keeps its exact search-frame coordinates and is found
// by them; the stones of a colour that moved are given, nearest first, to that colour's
// stones that moved (the thrown stone starting from the throw point).
// The search board of a layout and every stone's starting place in the search frame
// (the thrown stone's: the throw point); built once for any number of shots.
struct FastStart {
    ThinkBoard board;
    double from[16][2];
};

FastStart fastStart(const Layout& layout) {
    FastStart s;
    ThinkBoard& b = s.board;
    b.init();
    // Nine or eight stones to come: the thrower's colour is the thrown stone's, and no
    // guard is protected, so that every shot plays out.
    b.turn = 9 - (layout.thrown & 1);
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        s.from[i][0] = searchX(layout.xy[i][0]);
        s.from[i][1] = searchY(layout.xy[i][1]);
        if (!layout.present[i]) continue;
        b.pushStone(i & 1, s.from[i][0], s.from[i][1]);
        any = true;
    }
    if (any) b.rebuildState(b.turn);
    s.from[layout.thrown][0] = 0.0;
    s.from[layout.thrown][1] = -kThrowDistance;
    return s;
}

// The fast simulator keeps stones per colour sorted by distance from the tee, not by
// number. A stone that did not move keeps its exact search-frame coordinates and is found
// by them; the stones of a colour that moved are given, nearest first, to that colour's
// stones that moved (the thrown stone starting from the throw point).
template <class Contacts>
void simulateFast(const Layout& layout, const FastStart& start, const Delivery& d, Outcome out) {
    ThinkBoard b = start.board;
    const auto& from = start.from;
    FastSimulator::simulateF<Contacts>(&b, fMoveXY<double>{d.vx, -d.vy, d.spin});
    for (int i = 0; i < 16; ++i) out.xy[i][0] = out.xy[i][1] = 0.0, out.inPlay[i] = false;
    for (int c = 0; c < 2; ++c) {
        bool used[8] = {};
        bool open[16] = {};
        for (int i = c; i < 16; i += 2) open[i] = layout.present[i] || i == layout.thrown;
        for (int i = c; i < 16; i += 2) {
            if (!layout.present[i]) continue;
            for (int k = 0; k < b.onSheet[c]; ++k) {
                if (used[k] || b.stone[c][k].x != from[i][0] || b.stone[c][k].y != from[i][1]) continue;
                used[k] = true;
                open[i] = false;
                out.inPlay[i] = true;
                out.xy[i][0] = layout.xy[i][0];
                out.xy[i][1] = layout.xy[i][1];
                break;
            }
        }
        for (int k = 0; k < b.onSheet[c]; ++k) {
            if (used[k]) continue;
            int best = -1;
            double bestD = 0;
            for (int i = c; i < 16; i += 2) {
                if (!open[i]) continue;
                const double dd = std::hypot(b.stone[c][k].x - from[i][0], b.stone[c][k].y - from[i][1]);
                if (best < 0 || dd < bestD) best = i, bestD = dd;
            }
            if (best < 0) continue;  // cannot happen: a colour never gains stones
            open[best] = false;
            out.inPlay[best] = true;
            out.xy[best][0] = sheetX(b.stone[c][k].x);
            out.xy[best][1] = sheetY(b.stone[c][k].y);
        }
    }
}

void simulateRigid(const Layout& layout, const Delivery& d, int subSteps, Outcome out) {
    Referee::Position before{};
    for (int i = 0; i < 16; ++i) {
        if (!layout.present[i]) continue;
        before.xy[i][0] = static_cast<float>(layout.xy[i][0]);
        before.xy[i][1] = static_cast<float>(layout.xy[i][1]);
    }
    const Referee::Shot shot{static_cast<float>(d.vx), static_cast<float>(d.vy), d.spin};
    const Referee::Position after = Referee::simulateShot(before, layout.thrown, shot, subSteps);
    for (int i = 0; i < 16; ++i) {
        out.inPlay[i] = Referee::inPlay(after, i);
        out.xy[i][0] = out.inPlay[i] ? after.xy[i][0] : 0.0;
        out.xy[i][1] = out.inPlay[i] ? after.xy[i][1] : 0.0;
    }
}

}  // namespace

bool parseModel(std::string_view name, Model* out) {
    if (name == "closed-form") *out = Model::ClosedForm;
    else if (name == "board") *out = Model::Board;
    else if (name == "rigid-body") *out = Model::RigidBody;
    else return false;
    return true;
}

std::string stoneProblem(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return "is not finite";
    if (!Referee::inPlay(static_cast<float>(x), static_cast<float>(y)) || !inPlay(searchX(x), searchY(y)))
        return "lies outside the play area";
    return "";
}

std::string overlapProblem(const Layout& l) {
    const double touch = 2.0 * static_cast<double>(Sheet::kStoneRadius);
    for (int i = 0; i < 16; ++i) {
        for (int j = i + 1; j < 16; ++j) {
            if (!l.present[i] || !l.present[j]) continue;
            const double d = std::hypot(l.xy[i][0] - l.xy[j][0], l.xy[i][1] - l.xy[j][1]);
            if (d >= touch - kOverlapTolerance) continue;
            char text[200];
            std::snprintf(text, sizeof text, "stones %d and %d overlap: their centres are %.3f m apart, and stones touch at %.2f m",
                          i, j, d, touch);
            return text;
        }
    }
    return "";
}

std::string deliveryProblem(const Delivery& d) {
    if (!std::isfinite(d.vx) || !std::isfinite(d.vy)) return "the velocity is not finite";
    if (d.spin != 0 && d.spin != 1) return "the spin must be 0 or 1";
    static const double limit = Referee::maxShotSpeed();
    const Referee::Shot s{static_cast<float>(d.vx), static_cast<float>(d.vy), d.spin};
    if (!Referee::isPossibleShot(s) || std::hypot(d.vx, d.vy) > limit)
        return "the speed is above the game's limit of " + std::to_string(Referee::maxShotSpeed()) + " m/s";
    return "";
}

void ensureTables() {
    static std::once_flag once;
    // Seed 0: the module's own searches reseed their workers (python/player.h).
    std::call_once(once, [] { startUp(); });
}

void simulate(const Layout& layout, const Delivery* d, size_t n, Model model, int subSteps, double (*xy)[2],
              bool* inPlay) {
    auto outcome = [&](size_t k) { return Outcome{xy + 16 * k, inPlay + 16 * k}; };
    if (model == Model::RigidBody) {
        for (size_t k = 0; k < n; ++k) simulateRigid(layout, d[k], subSteps, outcome(k));
        return;
    }
    const FastStart start = fastStart(layout);
    for (size_t k = 0; k < n; ++k) {
        if (model == Model::Board)
            simulateFast<FastSimulator::BoardContacts>(layout, start, d[k], outcome(k));
        else
            simulateFast<FastSimulator::ClosedFormContacts>(layout, start, d[k], outcome(k));
    }
}

}  // namespace Pebbleton::Python
