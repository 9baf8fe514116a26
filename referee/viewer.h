// The match viewer: match.html, one self-contained page (HTML, CSS, JavaScript and the
// record, nothing fetched) that replays every game of a record shot by shot.
#pragma once
#include <string>
#include <vector>

namespace Pebbleton::Referee {

// The page for the record whose lines are given; a line that is not a JSON object is
// left out. The record is embedded as a JSON array in a script element with every '<'
// written as \u003c, so that no text in it (a player's name, a command line) can end
// that element or open a comment.
std::string viewerPage(const std::vector<std::string>& recordLines);

// Rebuilds DIR/match.html from DIR/record.jsonl. False with *error when the record
// cannot be read or the page cannot be written.
bool writeViewer(const std::string& dir, std::string* error);

}  // namespace Pebbleton::Referee
