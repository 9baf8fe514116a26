#include "client/profiles.h"

namespace Pebbleton {

std::vector<PlayerProfile> const& playerProfiles() {
    // The strong profile: the rigid-body contact model, which beat the closed-form one
    // on the clock; tuned parameters go here as --param words once matches confirm them.
    static const std::vector<PlayerProfile> profiles = {
        {"strong", "the board contact model and the tuned parameters", {"--contact-model", "board"}},
    };
    return profiles;
}

PlayerProfile const* findPlayerProfile(std::string const& name) {
    for (PlayerProfile const& p : playerProfiles())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace Pebbleton
