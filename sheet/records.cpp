#include "sheet/records.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <utility>

namespace Pebbleton {

GAMESTATE gGameState{};
ClientField myField;

void resetGameState(GAMESTATE* g) { *g = GAMESTATE{}; }

void setGameState(GAMESTATE* g, int s, int e, int c) {
    g->shot = s;
    g->end = e;
    g->moverColor = (c != 0);
}

void setGamePositions(GAMESTATE* g, const float xy[16][2]) {
    std::memcpy(g->stone, xy, sizeof g->stone);
}

void closeGameStateEnd(GAMESTATE* g, int v) {
    // The server may name an end beyond the ten this record keeps; such a score is dropped.
    if (g->end >= 0 && g->end < 10) g->endScore[g->end] = v;
}

ClientField::ClientField()
    : wins{}, draws{}, losses{}, myColor(0), timeLeft{}, endScore{}, scoreDiff(0), myHammer(0),
      hammer{}, end(0), endCount(0), regularEnds(0), shot(0), stone{} {}

void ClientField::resetTallies() {
    std::memset(wins, 0, sizeof wins);
    std::memset(draws, 0, sizeof draws);
    std::memset(losses, 0, sizeof losses);
}

void ClientField::newGame() {
    std::memset(endScore, 0, sizeof endScore);
    scoreDiff = 0;
    hammer[0] = 0;
    hammer[1] = 1;
    end = 0;
    regularEnds = 0;
    myColor = -1;
}

void ClientField::setState(int s, int e, int n) {
    shot = s;
    end = e;
    endCount = n;
    // The smallest count since NEWGAME is the game's own: an extra end only raises it.
    if (n > 0 && (regularEnds <= 0 || n < regularEnds)) regularEnds = n;
}

void ClientField::setPositions(const float xy[16][2]) { std::memcpy(stone, xy, sizeof stone); }

void ClientField::setClock(int64_t t0, int64_t t1) {
    timeLeft[0] = t0;
    timeLeft[1] = t1;
}

void ClientField::learnColor() {
    if (myColor >= 0) return;
    // The first request of a game comes in end 0, where black throws the even stones.
    myColor = myHammer = (shot % 2 != 0) ? 1 : 0;
}

void ClientField::learnColor(bool moverIsWhite) {
    if (myColor >= 0) return;
    myColor = moverIsWhite ? 1 : 0;
    // A stone number the server should never send tells nothing of the hammer.
    if (shot < 0 || shot > 15) return;
    myHammer = shot % 2 != 0 ? 1 : 0;
    hammer[myColor] = myHammer;
    hammer[1 - myColor] = 1 - myHammer;
}

void ClientField::closeEnd(int v) {
    if (v != 0) {
        // Wide arithmetic: a garbled score must not overflow the running difference.
        const int64_t diff = int64_t{scoreDiff} + v;
        scoreDiff = static_cast<int32_t>(diff > INT32_MAX ? INT32_MAX : diff < INT32_MIN ? INT32_MIN : diff);
        const int c = v > 0 ? 0 : 1;
        if (end >= 0 && end < 16) {
            endScore[end][c] = v == INT_MIN ? INT_MAX : (v > 0 ? v : -v);
            endScore[end][1 - c] = 0;
        }
        // Only the side holding the hammer passes it by scoring; a steal or a blank keeps it.
        if (hammer[c] == 1) {
            std::swap(hammer[0], hammer[1]);
            myHammer = 1 - myHammer;
        }
    }
    shot = 0;
    std::memset(stone, 0, sizeof stone);
}

void ClientField::closeGame(const char* word) {
    // A game that ends before our first request never told us our colour; it is still
    // counted (as black) so that the overall line covers every game played.
    const int c = (myColor == 1) ? 1 : 0;
    const int h = (myHammer != 0) ? 1 : 0;
    if (word && std::strstr(word, "WIN"))
        wins[c] += 1;
    else if (word && std::strstr(word, "LOSE"))
        losses[c] += 1;
    else
        draws[c][h] += 1;
}

void ClientField::writeSummary(std::ostream& out) const {
    out << "b game " << "w : " << wins[0] << " l : " << losses[0] << " dw : " << draws[0][1]
        << " dl : " << draws[0][0] << std::endl;
    out << "w game " << "w : " << wins[1] << " l : " << losses[1] << " dw : " << draws[1][1]
        << " dl : " << draws[1][0] << std::endl;
    out << "all    " << "w : " << wins[0] + wins[1] << " l : " << losses[0] + losses[1]
        << " dw : " << draws[0][1] + draws[1][1] << " dl : " << draws[0][0] + draws[1][0]
        << std::endl;
}

void ClientField::closeAll() const { writeSummary(std::cerr); }

}  // namespace Pebbleton
