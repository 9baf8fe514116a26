// The search board: stones in play sorted per colour by distance from the tee, the
// house counts, the free-guard-zone marks and the twelve-level position hash.
// Board colour 0 throws first in the current end, colour 1 holds the hammer; colour
// 1 - (turn mod 2) throws next.
#pragma once
#include <cstdint>
#include <type_traits>

#include "fastsim/contact_policy.h"
#include "fastsim/types.h"

namespace Pebbleton {
struct ClientField;
struct MoveXY;
}  // namespace Pebbleton

namespace Pebbleton::Sorvek {

inline constexpr double kHouseContact = kPlayBack;  // touches the house below this r
inline constexpr double kGuardLine = -kStoneRadius;  // guards lie wholly in front of the tee line
// The largest lead the search board holds (either way); a record's larger ones read as it.
inline constexpr int32_t kMaxLead = 1000;
inline constexpr double kTeeYSingle = static_cast<double>(Sheet::kTeeY);
static_assert(kTeeYSingle == 4.880000114440918);

// Bits of stoneFlags: kFlagColour, kFlagGuard, kFlagProtected (fastsim/types.h).

// Guard test: outside the house and wholly in front of the tee line.
inline bool isGuard(fPosXYRT<double> const& s) { return s.r >= kHouseContact && s.y < kGuardLine; }

// A plain fixed-size value without pointers: every search iteration copies it with one
// block copy, so it must stay trivially copyable.
struct ThinkBoard {
    int32_t endsLeft;   // ends still to play after this one
    int32_t turn;       // stones to come after the one about to be thrown (15 .. 0)
    int32_t score;      // colour 0's lead from finished ends
    int32_t endScore;   // score of this end if it ended now (>0 colour 0, <0 colour 1)
    uint64_t hash[12];  // hash[j] ignores the j lowest bits of every stone coordinate
    fPosXYRT<double> stone[2][8];  // sorted by r ascending
    int32_t inHouse[2];            // first inHouse[c] entries of stone[c] have r < 1.975
    int32_t onSheet[2];            // used entries of stone[c]
    int32_t stoneFlags[2][8];      // parallel to stone
    int32_t lastIndex;             // insertion index of the last stone that rested without contact
    double minY;                   // smallest y in play; 999 while the board never held a stone
    int32_t extraEnd;              // 1: this end lies past the ends the game began with
    int32_t tieIsDraw;             // 1: a tie after this end, if it is the last, is a draw (set by the search)

    ThinkBoard() { init(); }
    // Every field zero, lastIndex -1, minY 999.
    void init();
    // Loads the position of the client's record; call on an initialised board.
    void set(ClientField const& f);
    // Inserts a stone in sorted place; flags, lastIndex, hash and minY are left alone.
    // A ninth stone of one colour (impossible in a legal end) first drops that colour's
    // farthest stone, so the arrays never overflow.
    void pushStone(int c, double x, double y);
    // As pushStone(c, s.x, s.y), for a stone whose polar form is already known.
    void pushStone(int c, fPosXYRT<double> const& s);
    // As pushStone, but moves the flags along and records the index in lastIndex.
    void pushStoneWithState(int c, double x, double y);
    // Advances past one thrown stone given the shot's result.
    void procTurn(ShotResult result);
    // Score of the end if it ended now, from the house counts.
    int countEndScore() const;

    // Plays a shot with execution error drawn from g, resolving contacts by the policy
    // Contacts (fastsim/contact_policy.h); returns the result code and leaves turn alone
    // (the caller follows with procTurn). Defined in board/move.h.
    template <class Contacts = FastSimulator::ClosedFormContacts, class G>
    ShotResult makeMove(fMoveXY<double> const& shot, G* g);
    // The same for the centre shot of a region (its level is ignored).
    template <class Contacts = FastSimulator::ClosedFormContacts, class G>
    ShotResult makeMove(MoveXY const& m, G* g);

    // Recomputes flags, minY, hash and guard marks from the stones, as if the next
    // stone to be thrown were number t of the countdown (shared by set and procTurn).
    void rebuildState(int t);

  private:
    int insertAt(int c, double r);
};

static_assert(std::is_trivially_copyable_v<ThinkBoard>);
static_assert(std::is_standard_layout_v<ThinkBoard>);

}  // namespace Pebbleton::Sorvek
