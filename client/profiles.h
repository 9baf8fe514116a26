// Named sets of option values (--profile NAME). A profile's options are read before the
// rest of the command line, so that any option given there overrides its part.
#pragma once
#include <string>
#include <vector>

namespace Pebbleton {

struct PlayerProfile {
    const char* name;
    const char* meaning;                // one line for --help
    std::vector<const char*> options;  // command-line words, as a user would write them
};

// Every profile, in the order --help lists them.
std::vector<PlayerProfile> const& playerProfiles();

// The profile called name, or null.
PlayerProfile const* findPlayerProfile(std::string const& name);

}  // namespace Pebbleton
