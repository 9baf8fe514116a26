// The names of the files the referee writes into a match folder, in one place: the
// runner and the record store write them, the store's clean-up recognises them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pebbleton::Referee {

// The record, one JSON object a line.
inline std::string recordPath(const std::string& dir) { return dir + "/record.jsonl"; }

// The match viewer's page.
inline std::string viewerPath(const std::string& dir) { return dir + "/match.html"; }

// The picture of the house after an end of a game (both from 1).
inline std::string picturePath(const std::string& dir, int game, int end) {
    return dir + "/game" + std::to_string(game) + "-end" + std::to_string(end) + ".svg";
}

// What player 1 or 2 wrote to its standard error during a game (from 1).
inline std::string stderrPath(const std::string& dir, int game, int player) {
    return dir + "/game" + std::to_string(game) + "-player" + std::to_string(player) + ".stderr";
}

// The analysis player 1 or 2 kept of a game (from 1), one JSON object a line: the path
// the referee hands the player in kAnalysisEnv.
inline std::string analysisPath(const std::string& dir, int game, int player) {
    return dir + "/game" + std::to_string(game) + "-player" + std::to_string(player) + ".analysis.jsonl";
}

// The environment variable naming that path in every player process of a game.
inline constexpr const char* kAnalysisEnv = "REFEREE_ANALYSIS_FILE";

// What is kept of one game's analysis file: a longer one is cut after its last whole line
// within this many bytes.
inline constexpr size_t kAnalysisCapBytes = size_t{1} << 20;

// What became of a player's analysis file after its game.
struct AnalysisKept {
    bool present = false;  // a regular file is there (anything else is left alone, unread)
    uint64_t bytes = 0;    // kept
    uint64_t dropped = 0;  // cut off beyond the cap
};

// Caps the analysis file at path to `cap` bytes, ending at a line's end (a player may
// write anything there; it never fails a game). A file that is not there, or not a
// regular file, is reported absent.
AnalysisKept keepAnalysis(const std::string& path, size_t cap);

// Up to `cap` bytes of the analysis file at path, or nothing when it is not a regular
// file that can be read.
std::string readAnalysis(const std::string& path, size_t cap);

// What a name in a match folder is to the referee.
enum class FileKind {
    Other,    // not the referee's
    Record,   // record.jsonl
    Viewer,   // match.html
    Partial,  // one of the above or a picture with ".tmp" added: a replacement cut short
    Picture,  // gameN-endM.svg
    GameStderr,    // gameN-playerK.stderr: one game's player's standard error
    GameAnalysis,  // gameN-playerK.analysis.jsonl: one game's player's analysis
    PlayerStderr,  // playerK.stderr: a player's standard error over every game
};

// The kind of a file name. Numbers are written as the referee writes them (from 1, no
// leading zeros), K is 1 or 2; a picture or game's stderr counts as the referee's only
// when its game N is at most lastGame (the games of the match in that folder), so that
// "game-notes.svg", "game0-end1.svg" or "player1.stderr.bak" are never taken for ours.
FileKind fileKind(std::string_view name, int lastGame);

}  // namespace Pebbleton::Referee
