// The match viewer: match.html, one self-contained page (HTML, CSS, JavaScript and the
// match, nothing fetched) that replays the games of a record shot by shot.
//
// What the page carries, so that it stays quick at thousands of games:
//  - a summary read at start-up: the match line, the totals, every game's and end's
//    line, and player 1's Elo (with its interval) and LLR after each game, computed here
//    with the referee's own statistics;
//  - the shots of each game with detail in a script element of its own, read only when
//    that game is shown, in a compact form: positions to 0.1 mm, the sampled paths as
//    whole millimetres, each point the step from the one before (a 2-end game is about
//    two thirds of its record lines), with each shot's analysis where its player kept
//    one (about 5 KB more a 2-end game of Pebbleton). Without a list of games, the
//    games in order while their detail stays within 16 MB (about 500 to 600 two-end
//    games); `referee view DIR --games LIST` keeps the detail of the listed games
//    instead. Every game keeps its result and scoreboard.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "referee/options.h"

namespace Pebbleton::Referee {

// The page for the record whose lines are given, with shot detail for the games in
// `detail` (empty: all), into *page; a line that is not a JSON object (a torn last line)
// is left out. A line the page would read with a field of the wrong kind or range (a
// winner of "1", a shot of 16, positions as strings, a path of null, a stone's path
// without points, a velocity that is not a finite number) is refused: false, with
// *error naming the line (from 1) and the field. Every embedded JSON has each '<'
// written as \u003c, so that no text in it (a player's name, a command line) can end its
// script element or open a comment.
//
// analysis(game, player) gives the text of a player's analysis file of a game (one JSON
// object a line, as the player wrote it; empty when there is none). Each shot with a line
// for its request (same end and stone) carries, in its game's detail, the source,
// budget, time, iterations, win probability and candidates of that line, with the point
// where the chosen shot and each candidate would rest: thrown on the referee's own board
// from the position before the shot, without execution error. Lines that cannot be read
// are skipped.
using AnalysisSource = std::function<std::string(int game, int player)>;
bool viewerPage(const std::vector<std::string>& recordLines, const GameList& detail, const AnalysisSource& analysis,
                std::string* page, std::string* error);

// Rebuilds DIR/match.html (or the page `out` names) from DIR/record.jsonl. False with
// *error when the record cannot be read (not a regular file, a damaged line: its number
// and field) or the page cannot be written. The players' analysis is thrown on the board
// only for the games whose detail the page keeps.
bool writeViewer(const std::string& dir, std::string* error, const GameList& detail = {}, const std::string& out = {});

// The page `referee view` writes: `out` when given; else DIR/match.html for every game,
// and for a list of games a page of its own beside it (DIR/match-games-1-40_77.html), so
// that a page of some games never replaces the match's.
std::string viewPagePath(const std::string& dir, const GameList& detail, const std::string& out);

}  // namespace Pebbleton::Referee
