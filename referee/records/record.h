// What a match leaves behind: record.jsonl (one JSON object a line: the match, every
// shot, end and game, the totals; docs/record.md) and an SVG picture of the house.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "referee/records/match_files.h"
#include "rules/game.h"
#include "referee/options.h"
#include "referee/process.h"

namespace Pebbleton::Referee {

using Json = nlohmann::ordered_json;

struct ShotRecord {
    int game;    // from 1
    int pair;    // from 1
    int end;     // from 1
    int shot;    // stone number in the end, 0-15
    int colour;  // 0 black, 1 white
    int player;  // 1 or 2, as on the command line
    Shot requested;
    Shot executed;
    bool guardRuleBroken;
    double thinkMs;
    Position after;
    ShotPath path;  // the stones the shot set moving
    // The CPU time (user and system) the player's process group used from GO to the
    // reply, in milliseconds; negative when it could not be read.
    double cpuMs = -1;
};

// One line of JSON, without the newline.
std::string shotJson(const ShotRecord& r);
// The path object of a shot line (docs/record.md), thinned as the record keeps it.
Json pathJson(const ShotPath& path);

// An end: its score (black positive), the points after it and who held the hammer in it.
// fromBook: an end the game's start state stands for, not played.
std::string endJson(int game, int pair, int end, int blackScore, const GameScore& after, int hammerInEnd,
                    bool fromBook);

enum class Reason { Normal, Time, Crash, Malformed, NoReady };

struct GameOutcome {
    int game = 0, pair = 0;  // from 1
    int black = 0;           // player index (0, 1) playing black
    int points[2] = {};      // by colour
    int result[2] = {};      // by player index: 1 win, 0 draw, -1 loss
    Reason reason = Reason::Normal;
    std::string forfeit[2];  // by player index: why that player forfeited, empty if not
    int bookEntry = -1;      // from 0, -1 without a book
    int shots[2] = {};       // by player index
    double thinkMs[2] = {};  // by player index, over its shots
    // By player index, the CPU time of its shots (as ShotRecord::cpuMs); negative when a
    // shot's could not be read, or in a record written before it was kept.
    double cpuMs[2] = {};
    ExitStatus exit[2];      // by player index: how its last process of the game ended
    // By player index: the analysis file it left for this game (its name in the folder).
    std::string analysisFile[2];
    AnalysisKept analysis[2];
};

std::string gameJson(const GameOutcome& g);
bool gameFromJson(const Json& j, GameOutcome* g);

// The first line: everything needed to know what was played and to play it again. The
// book is told by its file, its number of entries and bookHash (bookTextHash of its text),
// so that a book rewritten under the same name is seen.
std::string matchJson(const MatchOptions& o, const std::string names[2], int bookEntries,
                      const std::string& bookHash);

// FNV-1a of the book's bytes, 16 hexadecimal digits.
std::string bookTextHash(std::string_view text);

// The house and the stones in play: rings, tee and centre lines, hog and back lines,
// every stone in its player's colour (house_drawing.h, shared with the match
// viewer) with its throw number (1-16), and a legend naming the players and their
// colours. firstColour owns the even stones; blackPlayer (0, 1) plays black.
std::string houseSvg(const Position& p, int firstColour, int blackPlayer, const std::string names[2],
                     const std::string& title);


}  // namespace Pebbleton::Referee
