/*
 * Turns finished games into match totals and into the text shown to the user. tally does the
 * computing: it sets aside games whose play never began, adds the rest to each player's totals,
 * joins them into pairs and feeds the pentanomial counts to the Elo estimate and, if asked for,
 * the sequential test. The text functions read that MatchResult without changing it. Results,
 * shots, times and forfeits are indexed by player, but a game's points by colour (0 black, 1
 * white), so mixing the two would credit the wrong side.
 */
#include "referee/stats/report.h"

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace Pebbleton::Referee {
namespace {

std::string wld(const PlayerTotals& t) {
    return std::to_string(t.wins) + "-" + std::to_string(t.losses) + "-" + std::to_string(t.draws);
}

}  // namespace

double cpuMsPerShot(const PlayerTotals& t) {
    return t.cpuShots > 0 ? t.cpuMs / t.cpuShots : std::numeric_limits<double>::quiet_NaN();
}

double cpuPerWall(const PlayerTotals& t) {
    return t.cpuShots > 0 && t.cpuWallMs > 0 ? t.cpuMs / t.cpuWallMs : std::numeric_limits<double>::quiet_NaN();
}

bool gameCounts(const GameOutcome& g) { return g.reason != Reason::NoReady; }

MatchResult tally(const std::vector<GameOutcome>& games, const std::string names[2], const MatchOptions& o) {
    MatchResult r;
    std::vector<const GameOutcome*> sorted;
    for (const GameOutcome& g : games) sorted.push_back(&g);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->game < b->game; });
    std::map<int, std::vector<const GameOutcome*>> byPair;
    for (int p = 0; p < 2; ++p) r.player[p].name = names[p];
    for (const GameOutcome* g : sorted) {
        // An uncounted game leaves only its forfeit lines. It never reaches byPair, so its pair
        // stays short of two games and gives no pentanomial result, though a counted partner still
        // adds to wins, losses and points.
        if (!gameCounts(*g)) {
            r.gamesUncounted += 1;
            for (int p = 0; p < 2; ++p)
                if (!g->forfeit[p].empty())
                    r.player[p].forfeits.push_back("game " + std::to_string(g->game) + ": " + g->forfeit[p]);
            continue;
        }
        byPair[g->pair].push_back(g);
        for (int p = 0; p < 2; ++p) {
            PlayerTotals& t = r.player[p];
            t.points += g->points[g->black == p ? 0 : 1];
            t.shots += g->shots[p];
            t.thinkMs += g->thinkMs[p];
            // A negative cpuMs marks an unknown time. Wall time and shots are added here for the
            // known games only, so the averages match: 3000 ms over 10 shots in one game and an
            // unknown time in the next still give 300 ms a shot.
            if (g->cpuMs[p] >= 0) {
                t.cpuMs += g->cpuMs[p];
                t.cpuWallMs += g->thinkMs[p];
                t.cpuShots += g->shots[p];
            }
            if (g->result[p] > 0) ++t.wins;
            else if (g->result[p] < 0) ++t.losses;
            else ++t.draws;
            if (!g->forfeit[p].empty()) t.forfeits.push_back("game " + std::to_string(g->game) + ": " + g->forfeit[p]);
        }
    }
    r.gamesPlayed = static_cast<int>(games.size());
    for (const auto& [pair, gs] : byPair) {
        if (gs.size() != 2) continue;
        // A game both sides forfeited counts as a loss for each: half a point to player 1.
        double points = 0;
        // The comparison of the two results, not the points scored, decides: a win and a draw give
        // 1.5, class 3 in addPair. Two games sum to 0..2 in half steps, which addPair accepts
        // without throwing.
        for (const GameOutcome* g : gs) {
            const int a = g->result[0], b = g->result[1];
            points += a > b ? 1.0 : a < b ? 0.0 : 0.5;
        }
        addPair(&r.pairs, points);
    }
    r.elo = eloFromPentanomial(r.pairs);
    r.useSprt = o.useSprt;
    r.sprtParams = o.sprt;
    if (o.useSprt) r.sprt = sprt(r.pairs, o.sprt);
    r.plannedPairs = pairCount(o);
    return r;
}

std::string stopCorrectionText(const MatchResult& r) {
    const int64_t pairs = r.pairs.pairs();
    // While the test is undecided and planned pairs remain, there is no stop to correct for. An
    // undecided test that has used up its pairs still gets a line, because running out is also a
    // stop.
    if (!r.useSprt || pairs == 0 || (r.sprt.verdict == SprtVerdict::Continue && pairs < r.plannedPairs)) return "";
    // The cap is raised to the pairs played if they exceed the plan, and the fixed seed 1 makes
    // repeated calls give the same figure.
    const double e = medianUnbiasedElo(r.pairs, r.sprtParams, std::max<int64_t>(r.plannedPairs, pairs),
                                       kStopCorrectionRuns, 1);
    char buf[64];
    if (std::isinf(e))
        std::snprintf(buf, sizeof buf, "%s", e > 0 ? "+inf" : "-inf");
    else
        std::snprintf(buf, sizeof buf, "%+.1f", e);
    return std::string("Elo corrected for the stop: ") + buf +
           " (median-unbiased: the true Elo at which this score is the median score at the same test's "
           "stop; the Elo above leans away from the hypothesis rejected)";
}

std::string statsText(const MatchResult& r) {
    // Before the first whole pair there is no estimate at all, not an even one.
    EloEstimate e = r.elo;
    // eloFromPentanomial gives Elo 0 for no pairs, which would print as "+0.0"; NaN prints as
    // "n/a". Only the local copy is changed.
    if (r.pairs.pairs() == 0) e.elo = std::numeric_limits<double>::quiet_NaN();
    return formatStats(e, r.useSprt ? &r.sprt : nullptr, r.useSprt ? &r.sprtParams : nullptr);
}

std::string gameStartLine(int game, const std::string names[2]) {
    // Player 1 has black in odd games: game 4 gives b = 1, so black is P2 and white is P1.
    const int b = (game - 1) % 2;
    return "game " + std::to_string(game) + ": black P" + std::to_string(b + 1) + " " + names[b] + ", white P" +
           std::to_string(2 - b) + " " + names[1 - b];
}

// The sign only picks the colour: -2 gives "(end: white +2)", and 0 prints "blank" with no number.
std::string endLine(const std::string& title, int blackScore) {
    const int v = blackScore;
    return title + "  (end: " + (v > 0 ? "black +" : v < 0 ? "white +" : "blank") +
           (v != 0 ? std::to_string(std::abs(v)) : "") + ")";
}

std::string gameLine(const GameOutcome& g, size_t finished, int total, const std::string names[2],
                     const MatchResult& r) {
    const int b = g.black, w = 1 - g.black;
    std::ostringstream line;
    line << "[" << finished << "/" << total << "] game " << g.game << " (pair " << g.pair << "): black P" << b + 1
         << " " << names[b] << " " << g.points[0] << " : " << g.points[1] << " " << names[w] << " P" << w + 1
         << " white";
    for (int p = 0; p < 2; ++p)
        if (!g.forfeit[p].empty()) line << " (forfeit by P" << p + 1 << ": " << g.forfeit[p] << ")";
    line << " | P1 " << wld(r.player[0]) << " | " << statsText(r);
    return line.str();
}

void printResults(const MatchResult& r, std::ostream& out) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-24s %5s %6s %5s %6s %12s %11s %9s %8s\n", "player", "wins", "losses", "draws",
                  "points", "ms per shot", "CPU s/shot", "CPU/wall", "forfeits");
    out << buf;
    for (int p = 0; p < 2; ++p) {
        const PlayerTotals& t = r.player[p];
        const std::string label = "P" + std::to_string(p + 1) + " " + t.name;
        // "-" where no game's CPU time is known (a record written before it was kept).
        char cpuShot[32] = "-", cpuWall[32] = "-";
        // NaN fails isfinite and leaves the dash in place. Dividing by 1000 turns milliseconds
        // into the seconds the heading names.
        if (const double v = cpuMsPerShot(t); std::isfinite(v)) std::snprintf(cpuShot, sizeof cpuShot, "%.3f", v / 1000);
        if (const double v = cpuPerWall(t); std::isfinite(v)) std::snprintf(cpuWall, sizeof cpuWall, "%.2f", v);
        // The column widths repeat those of the heading, so change both together. A player without
        // shots shows 0.00 instead of dividing by zero.
        std::snprintf(buf, sizeof buf, "%-24s %5d %6d %5d %6d %12.2f %11s %9s %8zu\n", label.c_str(), t.wins, t.losses,
                      t.draws, t.points, t.shots ? t.thinkMs / t.shots : 0.0, cpuShot, cpuWall, t.forfeits.size());
        out << buf;
    }
    for (int p = 0; p < 2; ++p)
        for (const std::string& f : r.player[p].forfeits) out << "forfeit P" << p + 1 << ", " << f << '\n';
    std::snprintf(buf, sizeof buf, "pairs %lld, P1's points per pair 0 / 0.5 / 1 / 1.5 / 2: %lld %lld %lld %lld %lld\n",
                  static_cast<long long>(r.pairs.pairs()), static_cast<long long>(r.pairs.n[0]),
                  static_cast<long long>(r.pairs.n[1]), static_cast<long long>(r.pairs.n[2]),
                  static_cast<long long>(r.pairs.n[3]), static_cast<long long>(r.pairs.n[4]));
    out << buf;
    if (r.gamesUncounted > 0)
        out << r.gamesUncounted << (r.gamesUncounted == 1 ? " game" : " games")
            << " ended before play began (a player not started or not ready): not counted\n";
    out << "player 1 against player 2: " << statsText(r) << '\n';
    if (r.useSprt) {
        // verdictText would say "continue" for an undecided test, which would mislead in a table
        // of final results.
        std::snprintf(buf, sizeof buf, "SPRT elo0=%g elo1=%g alpha=%g beta=%g: %s\n", r.sprtParams.elo0,
                      r.sprtParams.elo1, r.sprtParams.alpha, r.sprtParams.beta,
                      r.sprt.verdict == SprtVerdict::Continue ? "no decision" : verdictText(r.sprt.verdict).c_str());
        out << buf;
        const std::string corrected = stopCorrectionText(r);
        if (!corrected.empty()) out << corrected << '\n';
    }
}

}  // namespace Pebbleton::Referee
