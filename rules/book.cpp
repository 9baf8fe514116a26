/*
 * Reads start states line by line and works out, for each, a sequence of end scores that explains
 * the stated lead and hammer. parseBook checks the numbers, has historyFor search for that
 * sequence, then replays it through closeEnd so that points, hammer and history agree. Parsing
 * stops at the first bad line, with the entries before it left in out.
 */
#include "rules/book.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <queue>
#include <sstream>

namespace Pebbleton::Referee {

bool historyFor(int diff, int hammer, int endsBefore, std::vector<int>* scores) {
    // Breadth-first over (black minus white, hammer): the fewest scoring ends, then blank
    // ends in front (a blank end leaves the hammer where it is).
    using State = std::pair<int, int>;
    const State from{0, newGameScore().hammer};
    const State want{diff, hammer};
    std::map<State, std::pair<State, int>> parent;
    std::queue<std::pair<State, int>> todo;
    parent[from] = {from, 0};
    todo.push({from, 0});
    while (!todo.empty() && parent.find(want) == parent.end()) {
        const auto [s, depth] = todo.front();
        todo.pop();
        // A state at this depth has used up the ends available, so it is not extended; a path that
        // is found therefore fits, and the count of blank ends below cannot go negative.
        if (depth >= endsBefore) continue;
        for (int v : {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8}) {
            GameScore g{{s.first > 0 ? s.first : 0, s.first < 0 ? -s.first : 0}, s.second};
            closeEnd(&g, v);
            const State next{g.points[0] - g.points[1], g.hammer};
            // The bound lets a path overshoot parseBook's limit of 40 by one end of 8. The first
            // way to reach a state is the shortest, so later ones are dropped.
            if (next.first < -48 || next.first > 48 || parent.count(next)) continue;
            parent[next] = {s, v};
            todo.push({next, depth + 1});
        }
    }
    if (parent.find(want) == parent.end()) return false;
    std::vector<int> path;
    // Walks back from want, putting each score in front: black 2 ahead with the hammer after three
    // ends gives 3, -1, then padded to 0, 3, -1.
    for (State s = want; s != from; s = parent[s].first) path.insert(path.begin(), parent[s].second);
    scores->assign(static_cast<size_t>(endsBefore) - path.size(), 0);
    scores->insert(scores->end(), path.begin(), path.end());
    return true;
}

bool parseBook(const std::string& text, std::vector<BookEntry>* out, std::string* error) {
    std::istringstream in(text);
    out->clear();
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;
        const std::string at = "line " + std::to_string(lineNo) + ": ";
        BookEntry e;
        e.line = lineNo;
        int end = 0, ends = 0, diff = 0, used = 0;
        // %n stores how many characters were read, so a non-zero character at that index means
        // trailing text: 8x is refused.
        if (w.size() < 4 || std::sscanf(w[0].c_str(), "%d%n", &end, &used) != 1 || w[0][used] ||
            std::sscanf(w[1].c_str(), "%d%n", &ends, &used) != 1 || w[1][used] ||
            std::sscanf(w[2].c_str(), "%d%n", &diff, &used) != 1 || w[2][used] || (w[3] != "black" && w[3] != "white")) {
            *error = at + "expected END ENDS DIFF black|white [x,y or - per stone thrown]";
            return false;
        }
        if (ends < 1 || ends > 10 || end < 1 || end > ends || diff < -40 || diff > 40) {
            *error = at + "END must be 1 to ENDS, ENDS 1 to 10, DIFF -40 to 40";
            return false;
        }
        e.end = end - 1;
        e.ends = ends;
        if (!historyFor(diff, w[3] == "black" ? 0 : 1, e.end, &e.history)) {
            *error = at + "no game reaches that score and hammer before end " + std::to_string(end);
            return false;
        }
        e.score = newGameScore();
        for (int v : e.history) closeEnd(&e.score, v);
        e.stones = static_cast<int>(w.size()) - 4;
        if (e.stones > 15) {
            *error = at + "at most 15 stones already thrown";
            return false;
        }
        for (int i = 0; i < e.stones; ++i) {
            const std::string& s = w[4 + i];
            // The zeros already in pos mark the stone as out of play.
            if (s == "-") continue;
            float x = 0, y = 0;
            // The comma expression stores the coordinates before inPlay tests them; that test also
            // refuses the nan and inf that %f accepts.
            if (std::sscanf(s.c_str(), "%f,%f%n", &x, &y, &used) != 2 || s[used] ||
                !(e.pos.xy[i][0] = x, e.pos.xy[i][1] = y, inPlay(e.pos, i))) {
                *error = at + "stone " + std::to_string(i + 1) + " \"" + s + "\" is not x,y in play or -";
                return false;
            }
        }
        for (size_t k = 0; k < w.size(); ++k) e.text += (k ? " " : "") + w[k];
        out->push_back(e);
    }
    if (out->empty()) {
        *error = "the book has no entries";
        return false;
    }
    return true;
}

}  // namespace Pebbleton::Referee
