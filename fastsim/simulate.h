// One thrown stone played on a search board: where it rests, or which stone it strikes
// first and what the collision episode leaves. Result codes: 0 board unchanged, 1 the
// thrown stone rested without contact (inserted with pushStoneWithState), 2 contact and
// board rebuilt.
//
// The simulator is written against any board type with the search board's fields and
// operations, but it is compiled once, in simulate.cpp, for Sorvek::ThinkBoard with
// fMoveXY<double> shots: that instantiation is the one place fastsim/ reaches up to
// board/, so that the search's hot loop gets a simulator built for its exact board and
// the template bodies stay out of every file that plays a shot.
//
// The int N leading the template parameters here, in the episode templates (collision.h,
// fallback.h) and in ThinkBoard::makeMove is a tag no body reads: the simulator passes 1,
// the search's makeMove 0, and the results are the same. It only names which
// instantiation a caller gets.
#pragma once
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

// Plays shot on *board in place (the trajectory tables must be built). A shot that is
// not finite, or whose thrower already has eight stones in play, is void: result 0.
template <class B, class M>
int simulateF(B* board, M const& shot);

// A lone stone of speed v, bearing theta and spin (0 or 1) runs to rest without looking
// at the board's stones; result 0 (out of play) or 1. Speeds at or above the end of the
// tables (35.743 m/s) read the last record, whose resting point is beyond the back line.
template <int N, class B>
int simulateSoloF(B* board, double v, double theta, int spin);
template <int N, class B, class M>
int simulateSoloF(B* board, M const& shot);

// The thrown stone on a board with exactly one stone; result 0, 1 or 2.
template <int N, class B, class S>
int loopHitZone1_1(B* board, S const& thrown);
// The thrown stone on a board with two or more stones; result 0, 1 or 2.
template <int N, class B, class S>
int loopHitZone1_N(B* board, S const& thrown);

}  // namespace Pebbleton::FastSimulator
