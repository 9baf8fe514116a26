// Checked writes of the referee's files: every byte written or an error that says so,
// and whole-file replacement for the record, the viewer page and the pictures.
#pragma once
#include <string>
#include <string_view>

namespace Pebbleton::Referee {

// Writes all of bytes to fd (retrying short writes and interruptions). False with
// *error naming path and the system's reason (a full disk, a file-size limit) otherwise.
bool writeAll(int fd, std::string_view bytes, const std::string& path, std::string* error);

// Writes text to path + ".tmp", flushes it to the disk, then renames it over path, so a
// reader never sees half a file. False with *error set when any step fails; the ".tmp"
// file is then removed.
bool replaceFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace Pebbleton::Referee
