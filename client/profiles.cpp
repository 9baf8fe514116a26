#include "client/profiles.h"

namespace Pebbleton {

std::vector<PlayerProfile> const& playerProfiles() {
    // The strong profile: the rigid-body contact model, which beats the closed-form one on
    // the clock, and, against stones short of the hog line (a player that parks stones in
    // front of the throw point), root candidates, tree shots that park and clear, and
    // playouts that clear before they draw. The other search parameters stay at their
    // defaults: the values SPSA found at 2,000 iterations a shot lost to the defaults at
    // 4,000 (docs/tuning.md). Workers stay at eight: on two cores eight run as many
    // iterations per second as two.
    static const std::vector<PlayerProfile> profiles = {
        {"strong", "the board contact model, shots against stones short of the hog line",
         {"--contact-model", "board", "--param", "delivery_shots=1", "--param", "playout_clear=1", "--param",
          "short_stone_killers=1"}},
    };
    return profiles;
}

PlayerProfile const* findPlayerProfile(std::string const& name) {
    for (PlayerProfile const& p : playerProfiles())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace Pebbleton
