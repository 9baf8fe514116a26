// Which contact model a search's playouts simulate with: the closed-form collisions of
// the fast simulator (the default), or contacts resolved as the game's rigid-body board
// resolves them at its 0.01 s steps. A search option (SearchOptions::contactModel); the
// search hands the matching compile-time policy of fastsim/contact_policy.h to the
// simulator, so two searches with different models, each in a Search of its own
// (search/search.h), can run in one process at the same time.
#pragma once
#include <string_view>

namespace Pebbleton {

enum class ContactModel : int { ClosedForm = 0, Board = 1 };

// "closed-form" or "board", as the command line and the analysis log spell them.
inline const char* contactModelName(ContactModel m) {
    return m == ContactModel::Board ? "board" : "closed-form";
}

// The model named text; false (out untouched) for any other text.
inline bool parseContactModel(std::string_view text, ContactModel* out) {
    if (text == "closed-form") *out = ContactModel::ClosedForm;
    else if (text == "board") *out = ContactModel::Board;
    else return false;
    return true;
}

}  // namespace Pebbleton
