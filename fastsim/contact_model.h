// Which contact resolution the fast simulator uses: the closed-form collisions of
// collision.h (the default), or the step-by-step contact of the game's rigid-body board
// (board_contact.h). A process-wide setting: set it before any simulating thread starts
// (the player's start-up, a test, a bench between runs) and only read it afterwards.
#pragma once
#include <string_view>

namespace Pebbleton::FastSimulator {

enum class ContactModel : int { Specified = 0, Board = 1 };

namespace Detail {
inline ContactModel gContactModel = ContactModel::Specified;
}

inline ContactModel contactModel() { return Detail::gContactModel; }
inline void setContactModel(ContactModel m) { Detail::gContactModel = m; }

// "specified" or "board".
inline const char* contactModelName(ContactModel m) {
    return m == ContactModel::Board ? "board" : "specified";
}

// The model named text; false (out untouched) for any other text.
inline bool parseContactModel(std::string_view text, ContactModel* out) {
    if (text == "specified") *out = ContactModel::Specified;
    else if (text == "board") *out = ContactModel::Board;
    else return false;
    return true;
}

}  // namespace Pebbleton::FastSimulator
