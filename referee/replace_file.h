// Whole-file replacement for the referee's outputs (record, viewer page).
#pragma once
#include <string>

namespace Pebbleton::Referee {

// Writes text to path + ".tmp", then renames it over path, so a reader never sees half a
// file. False with *error set when either step fails.
bool replaceFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace Pebbleton::Referee
