// One thrown stone played on a search board: where it rests, or which stone it strikes
// first and what the collision episode leaves. Result codes: 0 board unchanged, 1 the
// thrown stone rested without contact (inserted with pushStoneWithState), 2 contact and
// board rebuilt.
//
// The simulator is written against any board type with the search board's fields and
// operations, but it is compiled once per contact model, for Sorvek::ThinkBoard with
// fMoveXY<double> shots, in board/think_board_simulate.cpp (the bodies are in
// simulate_templates.h): fastsim/ knows no board type, the search's hot loop gets a
// simulator built for its exact board, and the template bodies stay out of every file
// that plays a shot.
#pragma once
#include "fastsim/contact_policy.h"
#include "fastsim/types.h"

namespace Pebbleton::FastSimulator {

// Plays shot on *board in place (the trajectory tables must be built), resolving contacts
// by the policy Contacts (fastsim/contact_policy.h). A shot that is not finite, or whose
// thrower already has eight stones in play, is void: kResultUnchanged.
template <class Contacts = ClosedFormContacts, class B, class M>
ShotResult simulateF(B* board, M const& shot);

// A lone stone of speed v, bearing theta and spin (0 or 1) runs to rest without looking
// at the board's stones; kResultUnchanged (out of play) or kResultRested. Speeds at or
// above the end of the tables (35.743 m/s) read the last record, whose resting point is
// beyond the back line.
template <class B>
ShotResult simulateSoloF(B* board, double v, double theta, int spin);

}  // namespace Pebbleton::FastSimulator
