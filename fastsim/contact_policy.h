// How the fast simulator resolves contacts between stones, as a compile-time policy that
// the caller names when it plays a shot (simulateF<Contacts>): ClosedFormContacts, the
// closed-form collisions of collision.h, or BoardContacts, the step-by-step contact of
// the game's rigid-body board (board_contact.h). Each is instantiated once, in
// board/think_board_simulate.cpp; nothing process-wide selects between them.
#pragma once

namespace Pebbleton::FastSimulator {

struct ClosedFormContacts {
    static constexpr bool kBoard = false;
};

struct BoardContacts {
    static constexpr bool kBoard = true;
};

}  // namespace Pebbleton::FastSimulator
