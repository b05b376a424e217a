#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

// Whole reads and writes, at a file offset or at the descriptor's own. read and
// write may move fewer bytes than asked (a signal, a pipe, a full disk on the
// way): these go on until all are moved, and only an error or the end of the
// file stops them. The positional ones leave the descriptor's offset alone, so
// several threads may use one descriptor.
// Header-only: the audio engine uses it without the rest of this folder.

namespace loopdeck {

namespace detail {

// Calls move(p, n), which moves at most n bytes at p and returns how many (or
// -1), until `bytes` bytes are moved; false when an error or 0 came first.
template <typename Byte, typename Move>
bool moveFully(Byte *p, std::size_t bytes, Move move)
{
    while (bytes > 0) {
        const ssize_t n = move(p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= std::size_t(n);
    }
    return true;
}

} // namespace detail

// False when an error or the end of the file came first (what was read is kept).
inline bool readFullyAt(int fd, void *out, std::size_t bytes, std::int64_t offset)
{
    return detail::moveFully(static_cast<char *>(out), bytes, [&](char *p, std::size_t n) {
        const ssize_t got = ::pread(fd, p, n, off_t(offset));
        offset += got > 0 ? got : 0;
        return got;
    });
}

// False when a write failed or moved nothing (a full disk).
inline bool writeFullyAt(int fd, const void *data, std::size_t bytes, std::int64_t offset)
{
    return detail::moveFully(static_cast<const char *>(data), bytes, [&](const char *p, std::size_t n) {
        const ssize_t put = ::pwrite(fd, p, n, off_t(offset));
        offset += put > 0 ? put : 0;
        return put;
    });
}

// The same at the descriptor's own offset, for a file written from start to end.
inline bool writeFully(int fd, const void *data, std::size_t bytes)
{
    return detail::moveFully(static_cast<const char *>(data), bytes,
                             [fd](const char *p, std::size_t n) { return ::write(fd, p, n); });
}

} // namespace loopdeck
