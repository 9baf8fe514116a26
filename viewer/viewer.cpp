#include "viewer/viewer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "referee/records/match_files.h"
#include "referee/records/replace_file.h"
#include "referee/stats/stats.h"
#include "rules/game.h"
#include "viewer/house_drawing.h"
#include "viewer_assets.h"

namespace Pebbleton::Referee {
namespace {

using Json = nlohmann::ordered_json;

// Shot detail a page carries unless games are listed: every game's in a match up to about
// 600 two-end games or 150 of eight ends. Chromium reads such a page in one to two
// seconds, five on a machine loaded five times over its cores.
constexpr size_t kDetailBudget = 16u << 20;

// Replaces the one placeholder in the template; the inserted text is not searched again,
// so a record holding a placeholder's name stays as it is.
void fill(std::string* page, const std::string& placeholder, const std::string& text) {
    const size_t at = page->find(placeholder);
    if (at != std::string::npos) page->replace(at, placeholder.size(), text);
}

// JSON for a script element: '<' occurs only inside JSON strings, where \u003c reads back
// as the same text.
std::string scriptSafe(const Json& j) {
    std::string out;
    for (char ch : j.dump()) {
        if (ch == '<') out += "\\u003c";
        else out += ch;
    }
    return out;
}

// A number, or "+inf", "-inf" or "n/a" where it is not finite (JSON has no infinities).
Json number(double v, double scale = 10) {
    if (std::isnan(v)) return "n/a";
    if (std::isinf(v)) return v > 0 ? "+inf" : "-inf";
    return std::round(v * scale) / scale;
}

// ---- what the page reads of a record line ---------------------------------------------

// The first field of a record line that the page cannot read, as a message: a record
// edited by hand ("winner":"1", positions as strings, a path of null) is refused with
// the line and the field instead of ending the referee. A field that is not there is
// left to the page's defaults; one that is there must be of its kind.
class LineCheck {
public:
    std::string fault;

    static std::string field(const std::string& at, const std::string& key) {
        return at.empty() ? key : at + "." + key;
    }

    bool wrong(const std::string& name, const Json& v, const char* want) {
        if (!fault.empty()) return false;
        std::string what = v.is_null()      ? "null"
                           : v.is_string()  ? "the string " + v.dump().substr(0, 40)
                           : v.is_boolean() ? v.dump()
                           : v.is_number()  ? "the number " + v.dump()
                           : v.is_array()   ? (v.empty() ? "an empty array" : "an array")
                                            : "an object";
        fault = "\"" + name + "\" is " + what + ", not " + want;
        return false;
    }

    // A whole number from lo to hi (or null where allowed).
    bool integer(const Json& v, const std::string& name, int64_t lo, int64_t hi, bool orNull, const char* want) {
        if (orNull && v.is_null()) return true;
        if (!v.is_number_integer()) return wrong(name, v, want);
        // A number that is not negative reads as unsigned, and may be past int64_t.
        const bool inRange = v.is_number_unsigned()
                                 ? v.get<uint64_t>() <= static_cast<uint64_t>(hi) &&
                                       (lo <= 0 || v.get<uint64_t>() >= static_cast<uint64_t>(lo))
                                 : v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
        return inRange || wrong(name, v, want);
    }
    bool number(const Json& v, const std::string& name) {
        return (v.is_number() && std::isfinite(v.get<double>())) || wrong(name, v, "a finite number");
    }
    // [x, y] in metres.
    bool point(const Json& v, const std::string& name) {
        if (!v.is_array() || v.size() != 2) return wrong(name, v, "a point [x, y]");
        return number(v[0], name + "[0]") && number(v[1], name + "[1]");
    }

    // The member key of obj, checked by `is` when it is there.
    template <class F>
    void member(const Json& obj, const std::string& at, const char* key, F is) {
        const auto it = obj.find(key);
        if (fault.empty() && it != obj.end()) is(*it, field(at, key));
    }
    void integerAt(const Json& obj, const std::string& at, const char* key, int64_t lo, int64_t hi, bool orNull,
                   const char* want) {
        member(obj, at, key, [&](const Json& v, const std::string& name) { integer(v, name, lo, hi, orNull, want); });
    }
    void numberAt(const Json& obj, const std::string& at, const char* key) {
        member(obj, at, key, [&](const Json& v, const std::string& name) { number(v, name); });
    }
    void booleanAt(const Json& obj, const std::string& at, const char* key) {
        member(obj, at, key, [&](const Json& v, const std::string& name) {
            if (!v.is_boolean()) wrong(name, v, "true or false");
        });
    }
    void stringAt(const Json& obj, const std::string& at, const char* key) {
        member(obj, at, key, [&](const Json& v, const std::string& name) {
            if (!v.is_string()) wrong(name, v, "a string");
        });
    }
    void colourAt(const Json& obj, const std::string& at, const char* key) {
        member(obj, at, key, [&](const Json& v, const std::string& name) {
            if (v != "black" && v != "white") wrong(name, v, "\"black\" or \"white\"");
        });
    }
    // {"black", "white"}: points.
    void pointsAt(const Json& obj, const char* key) {
        member(obj, "", key, [&](const Json& v, const std::string& name) {
            if (!v.is_object()) return void(wrong(name, v, "an object {\"black\", \"white\"}"));
            for (const char* side : {"black", "white"}) integerAt(v, name, side, 0, 1000, false, "a number of points");
        });
    }
    // {"vx", "vy", "spin"}: a delivery.
    void shotAt(const Json& obj, const char* key) {
        member(obj, "", key, [&](const Json& v, const std::string& name) {
            if (!v.is_object()) return void(wrong(name, v, "an object {\"vx\", \"vy\", \"spin\"}"));
            numberAt(v, name, "vx");
            numberAt(v, name, "vy");
            integerAt(v, name, "spin", 0, 1, false, "a spin of 0 or 1");
        });
    }
};

constexpr int64_t kIntMax = 2147483647;

std::string lineFault(const Json& j) {
    LineCheck c;
    c.stringAt(j, "", "type");
    if (!c.fault.empty()) return c.fault;
    const std::string type = j.value("type", "");
    c.integerAt(j, "", "game", 1, kIntMax, false, "a game number from 1");
    c.integerAt(j, "", "pair", 1, kIntMax, false, "a pair number from 1");
    if (type == "match") {
        c.member(j, "", "players", [&](const Json& v, const std::string& name) {
            if (!v.is_array()) return void(c.wrong(name, v, "an array"));
            for (size_t p = 0; p < v.size(); ++p) {
                const std::string at = name + "[" + std::to_string(p) + "]";
                if (!v[p].is_object()) return void(c.wrong(at, v[p], "an object"));
                c.stringAt(v[p], at, "name");
                c.numberAt(v[p], at, "time_ms");
            }
        });
        c.member(j, "", "sprt", [&](const Json& v, const std::string& name) {
            if (v.is_null()) return;
            if (!v.is_object()) return void(c.wrong(name, v, "null or an object"));
            for (const char* key : {"elo0", "elo1", "alpha", "beta"}) c.numberAt(v, name, key);
            c.integerAt(v, name, "minpairs", 0, kIntMax, false, "a number of pairs");
        });
    } else if (type == "game") {
        c.integerAt(j, "", "winner", 1, 2, true, "1, 2 or null");
        c.integerAt(j, "", "black", 1, 2, false, "1 or 2");
        c.integerAt(j, "", "white", 1, 2, false, "1 or 2");
        c.integerAt(j, "", "book_entry", 1, kIntMax, true, "an entry from 1 or null");
        c.pointsAt(j, "score");
        c.stringAt(j, "", "reason");
        c.member(j, "", "players", [&](const Json& v, const std::string& name) {
            if (!v.is_array()) return void(c.wrong(name, v, "an array"));
            for (size_t p = 0; p < v.size(); ++p)
                if (!v[p].is_object()) return void(c.wrong(name + "[" + std::to_string(p) + "]", v[p], "an object"));
        });
    } else if (type == "end") {
        c.integerAt(j, "", "end", 1, kIntMax, false, "an end from 1");
        c.pointsAt(j, "score");
        c.pointsAt(j, "total");
        c.colourAt(j, "", "hammer");
        c.colourAt(j, "", "next_hammer");
        c.booleanAt(j, "", "from_book");
    } else if (type == "shot") {
        c.integerAt(j, "", "end", 1, kIntMax, false, "an end from 1");
        c.integerAt(j, "", "shot", 0, 15, false, "a stone from 0 to 15");
        c.integerAt(j, "", "player", 1, 2, false, "1 or 2");
        c.colourAt(j, "", "colour");
        c.shotAt(j, "requested");
        c.shotAt(j, "executed");
        c.member(j, "", "error", [&](const Json& v, const std::string& name) {
            if (!v.is_object()) return void(c.wrong(name, v, "an object {\"vx\", \"vy\"}"));
            c.numberAt(v, name, "vx");
            c.numberAt(v, name, "vy");
        });
        c.booleanAt(j, "", "guard_rule");
        c.numberAt(j, "", "time_ms");
        c.member(j, "", "positions", [&](const Json& v, const std::string& name) {
            if (!v.is_array() || v.size() > 16) return void(c.wrong(name, v, "an array of at most 16 points"));
            for (size_t k = 0; k < v.size() && c.point(v[k], name + "[" + std::to_string(k) + "]"); ++k) {
            }
        });
        c.member(j, "", "path", [&](const Json& v, const std::string& name) {
            if (!v.is_object()) return void(c.wrong(name, v, "an object {\"dt\", \"stones\"}"));
            c.numberAt(v, name, "dt");
            const auto stones = v.find("stones");
            if (stones == v.end()) return;
            if (!stones->is_array()) return void(c.wrong(name + ".stones", *stones, "an array"));
            for (size_t k = 0; k < stones->size() && c.fault.empty(); ++k) {
                const Json& s = (*stones)[k];
                const std::string at = name + ".stones[" + std::to_string(k) + "]";
                if (!s.is_object()) return void(c.wrong(at, s, "an object"));
                // The page reads each of these: none may be missing.
                for (const char* key : {"stone", "from", "out", "xy"})
                    if (!s.contains(key)) return void(c.fault = "\"" + LineCheck::field(at, key) + "\" is missing");
                c.integerAt(s, at, "stone", 0, 15, false, "a stone from 0 to 15");
                c.integerAt(s, at, "from", 0, kIntMax, false, "a sample from 0");
                c.booleanAt(s, at, "out");
                const Json& xy = s["xy"];
                if (!xy.is_array() || xy.empty()) return void(c.wrong(at + ".xy", xy, "an array of points"));
                for (size_t q = 0; q < xy.size() && c.point(xy[q], at + ".xy[" + std::to_string(q) + "]"); ++q) {
                }
            }
        });
    }
    return c.fault;
}

// The shot line as the page replays it: without what the page knows already (type, game,
// pair, the error it computes), positions to 0.1 mm, and each path as whole millimetres,
// the first point as it is and every later one as its step from the one before.
Json compactShot(const Json& s) {
    Json out = Json::object();
    for (const char* key : {"end", "shot", "colour", "player", "guard_rule", "time_ms"})
        if (s.contains(key)) out[key] = s[key];
    for (const char* key : {"requested", "executed"}) {
        const Json q = s.value(key, Json::object());
        out[key] = {{"vx", number(q.value("vx", 0.0), 1e6)}, {"vy", number(q.value("vy", 0.0), 1e6)}, {"spin", q.value("spin", 0)}};
    }
    // A stone out of play is 0 rather than [0, 0].
    Json positions = Json::array();
    for (const Json& p : s.value("positions", Json::array())) {
        const double x = p.at(0).get<double>(), y = p.at(1).get<double>();
        positions.push_back(x == 0 && y == 0 ? Json(0) : Json{number(x, 1e4), number(y, 1e4)});
    }
    out["positions"] = positions;
    Json stones = Json::array();
    const Json path = s.value("path", Json::object());
    for (const Json& p : path.value("stones", Json::array())) {
        Json steps = Json::array();
        long long x = 0, y = 0;
        for (const Json& q : p.at("xy")) {
            const long long qx = std::llround(q.at(0).get<double>() * 1000), qy = std::llround(q.at(1).get<double>() * 1000);
            steps.push_back(qx - x);
            steps.push_back(qy - y);
            x = qx;
            y = qy;
        }
        stones.push_back({{"stone", p.at("stone")}, {"from", p.at("from")}, {"out", p.at("out")}, {"mm", steps}});
    }
    out["path"] = {{"dt", path.value("dt", 1.0)}, {"stones", stones}};
    return out;
}

// ---- the players' analysis -------------------------------------------------------------

// A player's analysis lines of one game by (end from 0, stone of the end): the last line
// for a request wins. Lines that are not JSON objects with whole-number end and shot
// are skipped, so a malformed file loses its own bad lines and nothing else.
using AnalysisByShot = std::map<std::pair<int, int>, Json>;

AnalysisByShot analysisLines(const std::string& text) {
    AnalysisByShot out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        Json j = Json::parse(text.substr(at, end - at), nullptr, false);
        at = end + 1;
        if (!j.is_object()) continue;
        // find, not [], which would add a missing key and move the other's storage.
        const auto e = j.find("end");
        const auto k = j.find("shot");
        if (e == j.end() || k == j.end() || !e->is_number_integer() || !k->is_number_integer()) continue;
        const std::pair<int, int> key{e->get<int>(), k->get<int>()};
        out[key] = std::move(j);
    }
    return out;
}

// A number of the log rounded for the page, or null when it is not one.
Json logNumber(const Json& j, const char* key, double scale) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return nullptr;
    const double v = it->get<double>();
    return std::isfinite(v) ? Json(std::round(v * scale) / scale) : Json(nullptr);
}

// Where a shot would come to rest on the referee's board, thrown exactly as given (no
// execution error) from the position before it: [x, y] to the millimetre, 0 when it
// leaves play, null for a shot the referee would not play.
Json restPoint(const Position& before, int shot, const Json& q) {
    if (!q.is_object()) return nullptr;
    const Json vx = q.value("vx", Json()), vy = q.value("vy", Json()), spin = q.value("spin", Json());
    if (!vx.is_number() || !vy.is_number() || !spin.is_number_integer()) return nullptr;
    const Shot v{static_cast<float>(vx.get<double>()), static_cast<float>(vy.get<double>()), spin.get<int>()};
    if (!isPossibleShot(v)) return nullptr;
    const Position after = simulateShot(before, shot, v);
    const float x = after.xy[shot][0], y = after.xy[shot][1];
    if (x == 0 && y == 0) return 0;
    return Json{std::round(x * 1000.0) / 1000.0, std::round(y * 1000.0) / 1000.0};
}

// The request's analysis as the page shows it: source, budget (in iterations on a node
// clock), time used, iterations, the chosen shot and the candidates with their visits,
// win probability for the side to move, points (early ends) and rest points.
Json compactAnalysis(const Json& a, const Position& before, int shot) {
    Json out = Json::object();
    const Json source = a.value("source", Json());
    out["src"] = source.is_string() ? source : Json("unknown");
    const bool nodes = a.contains("budget_iterations");
    out["budget"] = logNumber(a, nodes ? "budget_iterations" : "budget_ms", 1);
    if (nodes) out["budget_unit"] = "iterations";
    out["used"] = logNumber(a, "time_used_ms", 1);
    out["it"] = logNumber(a, "iterations", 1);
    const Json chosen = a.value("chosen", Json::object());
    out["wp"] = logNumber(chosen, "win_probability", 1e4);
    out["pts"] = logNumber(chosen, "expected_points", 1e3);
    out["rest"] = restPoint(before, shot, chosen);
    Json cands = Json::array();
    const Json list = a.value("candidates", Json::array());
    for (const Json& c : list.is_array() ? list : Json::array()) {
        if (!c.is_object()) continue;
        cands.push_back({logNumber(c, "vx", 1e4), logNumber(c, "vy", 1e4), logNumber(c, "spin", 1),
                         logNumber(c, "visits", 10), logNumber(c, "win_probability", 1e4),
                         logNumber(c, "expected_points", 1e3), c.value("killer", false) == true ? 1 : 0,
                         restPoint(before, shot, c)});
        if (cands.size() >= 8) break;
    }
    out["c"] = std::move(cands);
    return out;
}

// The position before a shot: the previous shot's when it is of the same end; else the
// earlier stones where this shot found them (a moved one at the start of its path).
Position positionBefore(const Json& previous, const Json& shotLine) {
    Position p{};
    const Json positions = (previous.is_object() ? previous : shotLine).value("positions", Json::array());
    const int shot = shotLine.value("shot", 0);
    for (int k = 0; k < 16 && k < static_cast<int>(positions.size()); ++k) {
        if (!previous.is_object() && k >= shot) break;
        p.xy[k][0] = positions[k].at(0).get<float>();
        p.xy[k][1] = positions[k].at(1).get<float>();
    }
    if (previous.is_object()) return p;
    for (const Json& s : shotLine.value("path", Json::object()).value("stones", Json::array())) {
        const int k = s.value("stone", -1);
        if (k >= 0 && k < shot && !s.at("xy").empty()) {
            p.xy[k][0] = s.at("xy").at(0).at(0).get<float>();
            p.xy[k][1] = s.at("xy").at(0).at(1).get<float>();
        }
    }
    return p;
}

// The game a shot line belongs to, read without parsing the line (the record writes
// "type" and "game" first); 0 for any other line.
int shotGame(const std::string& line) {
    static const std::string head = "{\"type\":\"shot\",\"game\":";
    if (line.compare(0, head.size(), head) != 0) return 0;
    return std::atoi(line.c_str() + head.size());
}

// Player 1's Elo, its interval and the LLR after each game, in game order: a pair counts
// from its second game on.
Json statisticsByGame(const std::map<int, Json>& games, const Json& header) {
    SprtParams params;
    const Json sprtLine = header.value("sprt", Json());
    if (sprtLine.is_object()) {
        params.elo0 = sprtLine.value("elo0", params.elo0);
        params.elo1 = sprtLine.value("elo1", params.elo1);
        params.alpha = sprtLine.value("alpha", params.alpha);
        params.beta = sprtLine.value("beta", params.beta);
        params.minPairs = sprtLine.value("minpairs", params.minPairs);
    }
    const auto pointsOf1 = [](const Json& g) {
        const Json w = g.value("winner", Json());
        return w.is_null() ? 0.5 : w.get<int>() == 1 ? 1.0 : 0.0;
    };
    Pentanomial pent;
    Json rows = Json::array();
    for (const auto& [n, g] : games) {
        const auto partner = games.find(n % 2 == 0 ? n - 1 : n + 1);
        if (n % 2 == 0 && partner != games.end()) addPair(&pent, pointsOf1(g) + pointsOf1(partner->second));
        const EloEstimate e = eloFromPentanomial(pent);
        const SprtState s = sprt(pent, params);
        rows.push_back({n, pent.pairs(), number(e.elo), number(e.lo), number(e.hi), number(s.llr, 1000)});
    }
    return {{"elo0", params.elo0}, {"elo1", params.elo1}, {"lower", number(std::log(params.beta / (1 - params.alpha)), 1000)},
            {"upper", number(std::log((1 - params.beta) / params.alpha), 1000)},
            {"columns", {"game", "pairs", "elo", "lo", "hi", "llr"}}, {"rows", rows}};
}

}  // namespace

bool viewerPage(const std::vector<std::string>& recordLines, const GameList& detail, const AnalysisSource& analysis,
                std::string* pageOut, std::string* error) {
    Json header = Json::object(), totals = nullptr;
    std::map<int, Json> games;
    Json ends = Json::array();
    // The shot lines of each game with detail, by their index in recordLines: the
    // analysis is thrown on the board only for the games the page keeps.
    std::map<int, std::vector<size_t>> shotLines;
    int lineNo = 0;
    for (const std::string& line : recordLines) {
        ++lineNo;
        const int game = shotGame(line);
        if (game > 0 && !inGameList(detail, game)) continue;
        const Json j = Json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        if (const std::string fault = lineFault(j); !fault.empty()) {
            const auto type = j.find("type");
            *error = "line " + std::to_string(lineNo) +
                     (type != j.end() && type->is_string() ? " (" + type->get<std::string>() + ")" : "") + ": " + fault;
            return false;
        }
        const std::string type = j.value("type", "");
        const int n = j.value("game", 0);
        if (type == "match") header = j;
        else if (type == "totals") totals = j;
        else if (type == "game" && n > 0) games[n] = j;
        else if (type == "end" && n > 0) ends.push_back(j);
        else if (type == "shot" && n > 0 && inGameList(detail, n)) shotLines[n].push_back(static_cast<size_t>(lineNo - 1));
    }
    Json gameLines = Json::array();
    for (const auto& [n, g] : games) gameLines.push_back(g);
    // Unless games are listed, every game has its shots while they fit in kDetailBudget.
    std::string detailElements;
    bool cut = false;
    for (const auto& [n, indices] : shotLines) {
        AnalysisByShot analysed[2];
        if (analysis)
            for (int p = 0; p < 2; ++p) analysed[p] = analysisLines(analysis(n, p + 1));
        const bool anyAnalysis = !analysed[0].empty() || !analysed[1].empty();
        Json list = Json::array();
        Json previous;  // the game's previous shot line
        for (const size_t at : indices) {
            const Json j = Json::parse(recordLines[at], nullptr, false);
            Json compact = compactShot(j);
            if (anyAnalysis) {
                const int player = j.value("player", 0), end = j.value("end", 0), stone = j.value("shot", 0);
                if (previous.is_object() && previous.value("end", 0) != end) previous = nullptr;
                if (player == 1 || player == 2) {
                    const auto found = analysed[player - 1].find({end - 1, stone});
                    if (found != analysed[player - 1].end() && stone >= 0 && stone < 16) {
                        try {
                            compact["an"] = compactAnalysis(found->second, positionBefore(previous, j), stone);
                        } catch (const Json::exception&) {
                            // A record line of an unexpected shape: the shot is shown without analysis.
                        }
                    }
                }
                previous = j;
            }
            list.push_back(std::move(compact));
        }
        std::string element = "<script type=\"application/json\" class=\"shots\" data-game=\"" + std::to_string(n) +
                              "\">" + scriptSafe(list) + "</script>\n";
        if (detail.empty() && detailElements.size() + element.size() > kDetailBudget) {
            cut = true;
            break;
        }
        detailElements += element;
    }
    Json summary = {{"match", header}, {"totals", totals}, {"games", gameLines}, {"ends", ends},
                          {"statistics", statisticsByGame(games, header)},
                          {"detail", !detail.empty() ? "listed" : cut ? "budget" : "all"}};
    // The match goes in last: a placeholder's name inside it must not be replaced.
    std::string page = kViewerHtml;
    fill(&page, "/*@VIEWER_CSS@*/", kViewerCss);
    fill(&page, "/*@SHEET_JS@*/", kSheetJs);
    fill(&page, "/*@VIEWER_JS@*/", kViewerJs);
    fill(&page, "@HOUSE@", HouseDrawing::houseDrawingJson());
    fill(&page, "@SUMMARY@", scriptSafe(summary));
    fill(&page, "<!--@SHOTS@-->", detailElements);
    *pageOut = std::move(page);
    return true;
}

bool writeViewer(const std::string& dir, std::string* error, const GameList& detail, const std::string& out) {
    const std::string in = recordPath(dir);
    std::vector<std::string> lines;
    if (!readRegularLines(in, kRecordCapBytes, Links::Refuse, &lines, error)) return false;
    const AnalysisSource analysis = [&dir](int game, int player) {
        return readAnalysis(analysisPath(dir, game, player), kAnalysisCapBytes);
    };
    std::string page;
    if (!viewerPage(lines, detail, analysis, &page, error)) {
        *error = in + " " + *error + "; mend or remove that line";
        return false;
    }
    return replaceFile(out.empty() ? viewerPath(dir) : out, page, error);
}

std::string viewPagePath(const std::string& dir, const GameList& detail, const std::string& out) {
    if (!out.empty()) return out;
    if (detail.empty()) return viewerPath(dir);
    std::string name;
    for (const auto& [first, last] : detail) {
        if (!name.empty()) name += '_';
        name += std::to_string(first);
        if (last != first) name += "-" + std::to_string(last);
    }
    return dir + "/match-games-" + name + ".html";
}

}  // namespace Pebbleton::Referee
