/*
 * Turns what happened in a match into text: JSON lines for the match header, a shot, an end and a
 * game, and an SVG drawing of the house. The line builders fill an ordered object and dump it
 * without a newline, which the caller has to add. gameFromJson goes the other way for game lines
 * and relies on the same reason names as the writer. Unknown CPU times, a missing book and the
 * like are written as null. Player indexes and book entries count from 0 in memory and from 1 in
 * the JSON.
 */
#include "referee/records/record.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "viewer/house_drawing.h"

namespace Pebbleton::Referee {
namespace {

Json shotObject(const Shot& s) {
    return Json{{"vx", static_cast<double>(s.vx)}, {"vy", static_cast<double>(s.vy)}, {"spin", s.spin}};
}

const char* colourName(int c) { return c == 0 ? "black" : "white"; }

// These words are part of the record's format: gameFromJson finds a Reason by comparing against
// them, so changing one makes existing game lines unreadable.
const char* reasonName(Reason r) {
    switch (r) {
        case Reason::Normal: return "normal";
        case Reason::Time: return "time";
        case Reason::Crash: return "crash";
        case Reason::Malformed: return "malformed";
        case Reason::NoReady: return "no_readyok";
    }
    return "normal";
}

// Picture frame in metres of the sheet: the full width, from the end of the play area
// behind the house to just past the hog line, so that guards are in view.
constexpr double kLeft = 0.0, kRight = HouseDrawing::kSheetWidth, kTop = HouseDrawing::kPlayEndY, kBottom = 11.6;
constexpr double kScale = 80.0;  // pixels per metre

// Sheet metres to picture pixels: with kLeft at 0, x = 1.5 m lands at 120 px. py counts from
// kPlayEndY, which becomes the top edge.
double px(double x) { return (x - kLeft) * kScale; }
double py(double y) { return (y - kTop) * kScale; }

// Escapes what would break element text. Quotes pass unchanged, so the result must not be put
// inside an attribute value.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
    }
    return out;
}

}  // namespace

Json pathJson(const ShotPath& path) {
    Json stones = Json::array();
    for (const StonePath& p : path.stones) {
        Json xy = Json::array();
        // A braced pair of numbers becomes a two-element JSON array, not an object.
        for (const auto& q : p.xy) xy.push_back({q[0], q[1]});
        stones.push_back({{"stone", p.stone}, {"from", p.from}, {"out", p.out}, {"xy", xy}});
    }
    // The time step is kept to three decimals: 0.0166667 becomes 0.017.
    return Json{{"dt", std::round(path.dt * 1000.0) / 1000.0}, {"stones", stones}};
}

std::string shotJson(const ShotRecord& r) {
    Json positions = Json::array();
    // All 16 entries go out, in play or not, so that an entry's place in the array is its stone
    // number.
    for (int i = 0; i < 16; ++i)
        positions.push_back({static_cast<double>(r.after.xy[i][0]), static_cast<double>(r.after.xy[i][1])});
    // The error is executed minus requested, so 2.25 for a requested 2.0 gives 0.25; both sides
    // are widened to double before subtracting, as they are when written. A negative cpuMs means
    // unknown and becomes null.
    const Json j = {{"type", "shot"},
                    {"game", r.game},
                    {"pair", r.pair},
                    {"end", r.end},
                    {"shot", r.shot},
                    {"colour", colourName(r.colour)},
                    {"player", r.player},
                    {"requested", shotObject(r.requested)},
                    {"executed", shotObject(r.executed)},
                    {"error",
                     {{"vx", static_cast<double>(r.executed.vx) - static_cast<double>(r.requested.vx)},
                      {"vy", static_cast<double>(r.executed.vy) - static_cast<double>(r.requested.vy)}}},
                    {"guard_rule", r.guardRuleBroken},
                    {"time_ms", r.thinkMs},
                    {"cpu_ms", r.cpuMs < 0 ? Json(nullptr) : Json(r.cpuMs)},
                    {"positions", positions},
                    {"path", pathJson(r.path)}};
    return j.dump();
}

std::string endJson(int game, int pair, int end, int blackScore, const GameScore& after, int hammerInEnd,
                    bool fromBook) {
    // blackScore is one signed number: 3 gives black 3 and white 0, -2 gives black 0 and white 2,
    // and 0 gives both 0. The totals and next_hammer come from the score after the end, hammer
    // from the end itself.
    const Json j = {{"type", "end"},
                    {"game", game},
                    {"pair", pair},
                    {"end", end},
                    {"score", {{"black", blackScore > 0 ? blackScore : 0}, {"white", blackScore < 0 ? -blackScore : 0}}},
                    {"total", {{"black", after.points[0]}, {"white", after.points[1]}}},
                    {"hammer", colourName(hammerInEnd)},
                    {"next_hammer", colourName(after.hammer)},
                    {"from_book", fromBook}};
    return j.dump();
}

namespace {

// How a player's process ended: its exit code or the signal that ended it, and whether
// the referee had to stop it; null when it never ran.
Json exitJson(const ExitStatus& e) {
    if (!e.known) return nullptr;
    // sigabbrev_np gives the name without its prefix, "KILL" for signal 9 on Linux, and null for a
    // signal it does not know; the bare number is written then. Of code and signal exactly one is
    // null.
    const char* name = e.signal ? sigabbrev_np(e.signal) : nullptr;
    return {{"code", e.signal ? Json(nullptr) : Json(e.code)},
            {"signal", !e.signal ? Json(nullptr) : name ? Json(std::string("SIG") + name) : Json(e.signal)},
            {"stopped_by_referee", e.byReferee}};
}

// The player's analysis file of the game: its name, the bytes kept and those cut off;
// null when it left none.
Json analysisJson(const std::string& file, const AnalysisKept& a) {
    if (!a.present) return nullptr;
    return {{"file", file}, {"bytes", a.bytes}, {"dropped", a.dropped}};
}

}  // namespace

std::string gameJson(const GameOutcome& g) {
    Json players = Json::array();
    for (int p = 0; p < 2; ++p) {
        // points goes by colour while the other arrays go by player, so the colour is worked out
        // first: with black = 1, player index 0 takes points[1].
        const int colour = g.black == p ? 0 : 1;
        players.push_back({{"player", p + 1},
                           {"colour", colourName(colour)},
                           {"result", g.result[p] > 0 ? "win" : g.result[p] < 0 ? "loss" : "draw"},
                           {"points", g.points[colour]},
                           {"shots", g.shots[p]},
                           {"think_ms", g.thinkMs[p]},
                           {"cpu_ms", g.cpuMs[p] < 0 ? Json(nullptr) : Json(g.cpuMs[p])},
                           {"forfeit", g.forfeit[p].empty() ? Json(nullptr) : Json(g.forfeit[p])},
                           {"exit", exitJson(g.exit[p])},
                           {"analysis", analysisJson(g.analysisFile[p], g.analysis[p])}});
    }
    // Results 1 and -1 make player 1 the winner; equal results give 0, which is written as null.
    const int winner = g.result[0] > g.result[1] ? 1 : g.result[1] > g.result[0] ? 2 : 0;
    // black is a player index: 0 is written as black 1 and white 2 - 0 = 2, and 1 as black 2 and
    // white 1.
    const Json j = {{"type", "game"},
                    {"game", g.game},
                    {"pair", g.pair},
                    {"book_entry", g.bookEntry < 0 ? Json(nullptr) : Json(g.bookEntry + 1)},
                    {"black", g.black + 1},
                    {"white", 2 - g.black},
                    {"score", {{"black", g.points[0]}, {"white", g.points[1]}}},
                    {"winner", winner ? Json(winner) : Json(nullptr)},
                    {"reason", reasonName(g.reason)},
                    {"players", players}};
    return j.dump();
}

// Reads back one game line. The outcome is built in a local and copied to *g only at the end, so a
// false return leaves *g as it was. A missing key or a wrong type throws inside and ends as false.
// Exit status and analysis are not read, so they hold their defaults in the result.
bool gameFromJson(const Json& j, GameOutcome* g) {
    try {
        if (j.at("type") != "game") return false;
        GameOutcome o;
        o.game = j.at("game").get<int>();
        o.pair = j.at("pair").get<int>();
        o.bookEntry = j.at("book_entry").is_null() ? -1 : j.at("book_entry").get<int>() - 1;
        o.black = j.at("black").get<int>() - 1;
        o.points[0] = j.at("score").at("black").get<int>();
        o.points[1] = j.at("score").at("white").get<int>();
        const std::string reason = j.at("reason").get<std::string>();
        bool known = false;
        // A Reason added to the enum has to be added to this list too, or game lines that carry it
        // are refused on reading.
        for (Reason r : {Reason::Normal, Reason::Time, Reason::Crash, Reason::Malformed, Reason::NoReady})
            if (reason == reasonName(r)) o.reason = r, known = true;
        // Games come in pairs: 1 and 2 must say pair 1, 3 and 4 pair 2, since (3 + 1) / 2 and (4 +
        // 1) / 2 are both 2 in whole numbers.
        if (!known || o.black < 0 || o.black > 1 || o.game < 1 || o.pair != (o.game + 1) / 2) return false;
        const Json& players = j.at("players");
        if (!players.is_array() || players.size() != 2) return false;
        for (int p = 0; p < 2; ++p) {
            const Json& q = players[p];
            const std::string r = q.at("result").get<std::string>();
            if (r != "win" && r != "loss" && r != "draw") return false;  // never taken for a draw
            o.result[p] = r == "win" ? 1 : r == "loss" ? -1 : 0;
            o.shots[p] = q.at("shots").get<int>();
            o.thinkMs[p] = q.at("think_ms").get<double>();
            // Null, or absent from a record written before CPU time was kept: unknown.
            const auto cpu = q.find("cpu_ms");
            o.cpuMs[p] = cpu == q.end() || cpu->is_null() ? -1.0 : cpu->get<double>();
            o.forfeit[p] = q.at("forfeit").is_null() ? "" : q.at("forfeit").get<std::string>();
        }
        *g = o;
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

std::string bookTextHash(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    // FNV-1a xors the byte in before multiplying, and the product wraps modulo 2^64. The cast
    // keeps bytes above 127 from being sign-extended where char is signed, which would give
    // another hash.
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Sixteen digits and the terminating null; small hashes are padded with zeros to the same
    // length.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string matchJson(const MatchOptions& o, const std::string names[2], int bookEntries, const std::string& bookHash) {
    Json players = Json::array();
    // The second time limit counts for player 2 only when it is above 0; otherwise both players
    // get timeMs.
    for (int p = 0; p < 2; ++p)
        players.push_back({{"player", p + 1},
                           {"name", names[p]},
                           {"command", o.command[p]},
                           {"time_ms", p == 1 && o.timeMs2 > 0 ? o.timeMs2 : o.timeMs}});
    Json sprt = nullptr;
    if (o.useSprt)
        sprt = {{"elo0", o.sprt.elo0},
                {"elo1", o.sprt.elo1},
                {"alpha", o.sprt.alpha},
                {"beta", o.sprt.beta},
                {"minpairs", o.sprt.minPairs}};
    // A resumed run and a merge compare values of this object by JSON pointer, so renaming or
    // moving a key here needs the same change in kSettings of the record store. wall_factor is
    // null with the wall clock, and shard is null unless there is more than one.
    const Json j = {
        {"type", "match"},
        {"referee", {{"version", o.refereeVersion}, {"commit", o.refereeCommit}}},
        {"players", players},
        {"games", 2 * pairCount(o)},
        {"pairs", pairCount(o)},
        {"ends", o.ends},
        {"seed", o.seed},
        {"noise", o.noise},
        {"clock", o.cpuClock ? "cpu" : "wall"},
        {"wall_factor", o.cpuClock ? Json(o.wallFactor) : Json(nullptr)},
        {"ready_ms", o.readyMs},
        {"jobs", o.jobs},
        {"book", o.book.empty() ? Json(nullptr) : Json{{"file", o.book}, {"entries", bookEntries}, {"hash", bookHash}}},
        {"shard", o.shardCount > 1 ? Json{{"index", o.shardIndex}, {"count", o.shardCount}} : Json(nullptr)},
        {"sprt", sprt}};
    return j.dump();
}

std::string houseSvg(const Position& p, int firstColour, int blackPlayer, const std::string names[2],
                     const std::string& title) {
    namespace H = HouseDrawing;
    // Numbers and drawing constants go through buf; the title and the names can be of any length,
    // so they are appended to s directly.
    char buf[640];
    const double w = px(kRight), h = py(kBottom);
    const double foot = 66;  // title and the two legend rows below the sheet
    std::string s;
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>\n",
                  w, h + foot, w, h + foot, H::kIce);
    s += buf;
    const double cx = px(H::kTeeX), cy = py(H::kTeeY);
    // SVG paints in document order: rings first, then the lines over them, then the stones. A ring
    // later in kRings is painted over those before it.
    for (const H::Ring& ring : H::kRings) {
        std::snprintf(buf, sizeof buf, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"%s\" stroke-width=\"%.2f\"/>\n",
                      cx, cy, ring.radius * kScale, ring.fill, H::kRingStroke, H::kRingStrokeWidth * kScale);
        s += buf;
    }
    const auto line = [&](double x1, double y1, double x2, double y2, const H::Line& l) {
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.2f\"/>\n", x1,
                      y1, x2, y2, l.colour, l.width * kScale);
        s += buf;
    };
    line(cx, 0, cx, h, H::kCentreLine);
    line(0, cy, w, cy, H::kTeeLine);
    line(0, py(H::kBackY), w, py(H::kBackY), H::kBackLine);
    line(0, py(H::kHogY), w, py(H::kHogY), H::kHogLine);
    // Colour to player index: with blackPlayer = 1, black (0) gives 1 and white (1) gives 0.
    auto playerOfColour = [&](int colour) { return colour == 0 ? blackPlayer : 1 - blackPlayer; };
    for (int i = 0; i < 16; ++i) {
        if (!inPlay(p, i)) continue;
        // The side throwing first has the even stones: with firstColour = 1, stone 0 is white and
        // stone 1 black. The number drawn on a stone is i + 1.
        const int colour = (i & 1) ? 1 - firstColour : firstColour;
        const int player = playerOfColour(colour);
        const double x = px(p.xy[i][0]), y = py(p.xy[i][1]);
        if (y > h) continue;  // short of the hog line: outside the picture
        std::snprintf(buf, sizeof buf,
                      "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"%s\" stroke-width=\"%.2f\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"middle\" "
                      "fill=\"%s\">%d</text>\n",
                      x, y, H::kStoneRadius * kScale, H::kPlayerFill[player], H::kStoneStroke.colour,
                      H::kStoneStroke.width * kScale, x, y + 4, H::kPlayerInk[player], i + 1);
        s += buf;
    }
    s += "<text x=\"6\" y=\"" + std::to_string(static_cast<int>(h + 17)) +
         "\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#222\">" + escapeXml(title) + "</text>\n";
    for (int player = 0; player < 2; ++player) {
        // The rows are centred at h + 34 and h + 52, within the 66 pixels added below the sheet.
        const double y = h + 34 + 18 * player;
        const int colour = blackPlayer == player ? 0 : 1;
        std::snprintf(buf, sizeof buf,
                      "<circle cx=\"14\" cy=\"%.1f\" r=\"7\" fill=\"%s\" stroke=\"%s\" stroke-width=\"%.2f\"/>\n"
                      "<text x=\"28\" y=\"%.1f\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#222\">P%d ",
                      y, H::kPlayerFill[player], H::kStoneStroke.colour, H::kStoneStroke.width * kScale, y + 4.5,
                      player + 1);
        s += buf;
        // The sides throw in turn, so the one that does not throw first has the last stone, the
        // hammer.
        s += escapeXml(names[player]) + (colour == 0 ? " (black" : " (white") +
             (colour == firstColour ? ", first stone)" : ", hammer)") + "</text>\n";
    }
    s += "</svg>\n";
    return s;
}

}  // namespace Pebbleton::Referee
