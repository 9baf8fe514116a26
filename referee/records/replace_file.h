// Checked reads and writes of the referee's files: every byte written or an error that
// says so, whole-file replacement for the record, the viewer page and the pictures, and
// reads that take only a regular file of a bounded size.
//
// Nothing here follows a symbolic link where the referee writes, or blocks on a FIFO
// where it reads: a link planted under one of the referee's names (a "match.html.tmp"
// pointing outside the folder) never redirects a write, and a FIFO, a device such as
// /dev/zero or a file larger than the reader's cap is refused at once with its name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pebbleton::Referee {

// Writes all of bytes to fd (retrying short writes and interruptions). False with
// *error naming path and the system's reason (a full disk, a file-size limit) otherwise.
bool writeAll(int fd, std::string_view bytes, const std::string& path, std::string* error);

// Writes text to path + ".tmp", flushes it to the disk, then renames it over path, so a
// reader never sees half a file. Whatever lies under the ".tmp" name (a replacement cut
// short, a planted link) is removed first and the file made afresh, never opened through
// a link. False with *error set when any step fails; the ".tmp" file is then removed.
bool replaceFile(const std::string& path, const std::string& text, std::string* error);

// Opens path for appending (created when missing), never through a symbolic link: -1
// with *error otherwise.
int openForAppend(const std::string& path, std::string* error);

// How a file to be read is taken: a symbolic link is followed only for a file the user
// named (a book); in a match folder, the referee's own or a shard's, it is refused.
enum class Links { Follow, Refuse };

// Opens path for reading when it is a regular file of at most maxBytes, without waiting
// on a FIFO: the descriptor, with its size in *size, or -1 with *error naming path and
// what it is ("is a FIFO, not a regular file", "is 3000000000 bytes, more than the
// 16777216 a book may hold").
int openRegularFile(const std::string& path, uint64_t maxBytes, Links links, uint64_t* size, std::string* error);

// The whole of a regular file of at most maxBytes (see openRegularFile).
bool readRegularFile(const std::string& path, uint64_t maxBytes, Links links, std::string* text,
                     std::string* error);

// The lines of a regular file of at most maxBytes, without their newlines; a last line
// without one is kept as it is.
bool readRegularLines(const std::string& path, uint64_t maxBytes, Links links, std::vector<std::string>* lines,
                      std::string* error);

// The largest files the referee reads: a record (about 200 KB a game of eight ends, so
// some 10,000 such games), a book, and a file of a shard that merge copies (a game's
// stderr and analysis are kept under 1 MiB, a picture is a few kilobytes).
inline constexpr uint64_t kRecordCapBytes = uint64_t{2} << 30;
inline constexpr uint64_t kBookCapBytes = uint64_t{16} << 20;
inline constexpr uint64_t kCopiedFileCapBytes = uint64_t{64} << 20;

}  // namespace Pebbleton::Referee
