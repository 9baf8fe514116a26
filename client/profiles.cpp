#include "client/profiles.h"

namespace Pebbleton {

std::vector<PlayerProfile> const& playerProfiles() {
    // The strong profile: the rigid-body contact model, which beat the closed-form one
    // on the clock, and the search parameters as SPSA left them after 1,001 colour-swapped
    // pairs at 2,000 iterations a shot with that model (README, "Tuning"). Workers stay at
    // eight: on two cores eight run as many iterations per second as two.
    static const std::vector<PlayerProfile> profiles = {
        {"strong",
         "the board contact model and the tuned parameters",
         {"--contact-model", "board",                          //
          "--param", "quarter_decay=0.9933",                   //
          "--param", "refined_prior=0.118",                    //
          "--param", "root_first_round_total=8.65",            //
          "--param", "root_explore=4.88",                      //
          "--param", "root_explore_fade=0.109",                //
          "--param", "quarter_untried_visits=1.58",            //
          "--param", "quarter_explore=2.51",                   //
          "--param", "killer_untried_visits=3.65",             //
          "--param", "killer_explore=0.173",                   //
          "--param", "refine_total=4.02",                      //
          "--param", "divide_visits=5.75",                     //
          "--param", "decided_per_stone=0.00455"}},
    };
    return profiles;
}

PlayerProfile const* findPlayerProfile(std::string const& name) {
    for (PlayerProfile const& p : playerProfiles())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace Pebbleton
