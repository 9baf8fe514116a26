/*
 * Both readers get their descriptor from openRegularFile, which checks the opened file itself,
 * while replaceFile sends its text through writeAll before renaming the result into place. No
 * state is kept between calls: a failure comes back as false or -1 with a message in *error. A
 * descriptor handed out by an open function belongs to the caller, who has to close it. The
 * readers test the cap twice, against the size at opening and again as bytes arrive, because a
 * file can grow in between.
 */
#include "referee/records/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Pebbleton::Referee {
namespace {

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// What a file that is not a regular one is, for a message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

}  // namespace

bool writeAll(int fd, std::string_view bytes, const std::string& path, std::string* error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk; counting it as a failure
        // also keeps the loop from spinning without progress.
        if (n <= 0) {
            *error = systemError("cannot write " + path, n < 0 ? errno : ENOSPC);
            return false;
        }
        // After a short write the view shrinks to what is left: with 4 of 10 bytes written, the
        // next turn starts at the fifth and asks for 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool replaceFile(const std::string& path, const std::string& text, std::string* error) {
    const std::string tmp = path + ".tmp";
    // A link there is removed, not followed; O_EXCL then makes sure the file is our own.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        *error = systemError("cannot replace " + tmp, errno);
        return false;
    }
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError("cannot write " + tmp, errno);
        return false;
    }
    bool ok = writeAll(fd, text, tmp, error);
    // The bytes must reach the disk before the rename, or a crash could leave path naming a file
    // whose contents were lost.
    if (ok && ::fsync(fd) != 0) {
        *error = systemError("cannot write " + tmp, errno);
        ok = false;
    }
    // close can still report a write error, so it counts as a failure, but the message of an
    // earlier one is kept.
    if (::close(fd) != 0 && ok) {
        *error = systemError("cannot write " + tmp, errno);
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = systemError("cannot replace " + path, errno);
        ok = false;
    }
    // The rename is the last step that can fail, so path still has its former contents here and
    // only the temporary file goes.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

int openForAppend(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno == ELOOP ? "cannot write " + path + ": it is a symbolic link"
                                : systemError("cannot write " + path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot write " + path + ": it is " + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

int openRegularFile(const std::string& path, uint64_t maxBytes, Links links, uint64_t* size, std::string* error) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        *error = errno == ELOOP && links == Links::Refuse
                     ? path + " is a symbolic link, not a regular file; the referee reads only regular files here"
                     : systemError("cannot read " + path, errno);
        return -1;
    }
    // Type and size are taken from the descriptor, not the path, so they describe the very file
    // that will be read even if the name is changed meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = systemError("cannot read " + path, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is " + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    // The cap is inclusive: a file of exactly maxBytes is accepted.
    if (*size > maxBytes) {
        *error = path + " is " + std::to_string(*size) + " bytes, more than the " + std::to_string(maxBytes) +
                 " the referee reads from such a file";
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Up to maxBytes of fd from its start; one byte more means the file grew past the cap
// while it was read.
bool readCapped(int fd, const std::string& path, uint64_t size, uint64_t maxBytes, std::string* text,
                std::string* error) {
    // The spare byte lets the end of an unchanged file show up as a read of 0 without growing the
    // buffer. With size 4 and a cap of 10 the buffer starts at 5; if the file grows, it goes to
    // 10, then to 11, and filling the 11th byte proves the cap was passed.
    text->assign(static_cast<size_t>(size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == text->size()) {
            if (text->size() > maxBytes) {
                *error = path + " grew past the " + std::to_string(maxBytes) + " bytes the referee reads from it";
                return false;
            }
            text->resize(std::min<size_t>(text->size() * 2, static_cast<size_t>(maxBytes) + 1));
        }
        const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = systemError("cannot read " + path, errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text->resize(got);
    return true;
}

}  // namespace

bool readRegularFile(const std::string& path, uint64_t maxBytes, Links links, std::string* text,
                     std::string* error) {
    uint64_t size = 0;
    const int fd = openRegularFile(path, maxBytes, links, &size, error);
    if (fd < 0) return false;
    const bool ok = readCapped(fd, path, size, maxBytes, text, error);
    ::close(fd);
    return ok;
}

bool readRegularLines(const std::string& path, uint64_t maxBytes, Links links, std::vector<std::string>* lines,
                      std::string* error) {
    uint64_t size = 0;
    const int fd = openRegularFile(path, maxBytes, links, &size, error);
    if (fd < 0) return false;
    // In pieces, each line copied out as it ends: a record is held once, as its lines.
    lines->clear();
    std::string piece(size_t{1} << 20, '\0'), line;
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = systemError("cannot read " + path, errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if (total > maxBytes) {
            *error = path + " grew past the " + std::to_string(maxBytes) + " bytes the referee reads from it";
            ok = false;
            break;
        }
        std::string_view rest(piece.data(), static_cast<size_t>(n));
        // A line may span pieces, so its start waits in line: "ab\ncd" stores "ab" and keeps "cd"
        // until a later newline. Blank lines are stored as empty strings.
        for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            line.append(rest.substr(0, end));
            lines->push_back(std::move(line));
            line.clear();
        }
        line.append(rest);
    }
    // Only an unfinished last line is left here, so a file ending in a newline gains no extra
    // empty entry.
    if (ok && !line.empty()) lines->push_back(std::move(line));
    ::close(fd);
    return ok;
}

}  // namespace Pebbleton::Referee
