// Records of the match as the server describes it, shared by the protocol loop, the
// opening rules and the search. Plain data; the operations below are the only way the
// protocol changes them (all on the main thread).
#pragma once
#include <cstdint>
#include <ostream>

#include "sheet/geometry.h"

namespace Pebbleton {

// The position as the server last described it, kept for the opening rules.
struct GAMESTATE {
    int32_t shot;
    int32_t end;
    int32_t endScore[10];
    bool moverColor;  // false: black to move
    float stone[16][2];
};

// The client's record of the current game and of the whole run.
struct ClientField {
    int32_t wins[2];
    int32_t draws[2][2];  // [colour][myHammer when the result arrived]
    int32_t losses[2];
    int32_t myColor;      // -1 unknown, 0 black, 1 white
    int64_t timeLeft[2];  // ms for black and white; -1 when not given
    int32_t endScore[16][2];
    int32_t scoreDiff;    // black minus white
    int32_t myHammer;
    int32_t hammer[2];
    int32_t end;
    int32_t endCount;
    int32_t regularEnds;  // the end count of the game's first SETSTATE; 0 before one (an extra end raises endCount past it)
    int32_t shot;
    float stone[16][2];

    ClientField();  // every field 0

    void resetTallies();                 // wins, draws, losses = 0
    void newGame();                      // NEWGAME
    void setState(int s, int e, int n);  // SETSTATE (myField part)
    void setPositions(const float xy[16][2]);
    void setClock(int64_t t0, int64_t t1);  // GO; 0 already mapped to -1 by the caller
    void learnColor();                   // first GO of a game, from the stone's parity
    // First GO of a game after a SETSTATE: the side to move is ours, and it holds the
    // hammer of this end exactly when the stone is odd (hammer and myHammer follow).
    void learnColor(bool moverIsWhite);
    void closeEnd(int v);                // SCORE; an end outside 0..15 changes no endScore entry
    void closeGame(const char* word);    // GAMEOVER (word may be null); unknown colour counts as 0
    void closeAll() const;               // exit summary on standard error (the programs call it at their end)
    void writeSummary(std::ostream& out) const;
};

// Operations on the server's position record (each a message of the protocol loop).
void resetGameState(GAMESTATE* g);                   // ISREADY: every field 0 / false
void setGameState(GAMESTATE* g, int s, int e, int c);  // SETSTATE: shot, end, mover = (c != 0)
void setGamePositions(GAMESTATE* g, const float xy[16][2]);
void closeGameStateEnd(GAMESTATE* g, int v);         // SCORE: endScore[end] = v when end is 0..9

extern GAMESTATE gGameState;
extern ClientField myField;

}  // namespace Pebbleton
