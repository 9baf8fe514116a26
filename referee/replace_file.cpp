/*
 * Replaces a file by writing the new text beside it and renaming that over the old one.
 */
#include "referee/replace_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace Pebbleton::Referee {

bool replaceFile(const std::string& path, const std::string& text, std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream before the rename, so the file is complete when it
        // moves.
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        if (!out.flush()) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace Pebbleton::Referee
