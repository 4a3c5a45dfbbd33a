// Whole transfers on a descriptor: each call goes on where the kernel moves
// fewer bytes or a signal interrupts it, so that callers see only the end
// of a file and real errors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The bytes read, fewer than size only at the end of the file; -1 with
// errno set.
ssize_t ReadFully(int fd, void* data, std::size_t size);
ssize_t PreadFully(int fd, void* data, std::size_t size, std::uint64_t offset);

// False with errno set, ENOSPC where the kernel writes nothing.
bool WriteFully(int fd, const void* data, std::size_t size);
bool PwriteFully(int fd, const void* data, std::size_t size,
                 std::uint64_t offset);

enum class CopyEnd { kDone, kShort, kReadError, kWriteError };
constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

// Bytes [offset, offset + size) of `from`, or all from offset on for
// kToTheEnd, written at the position of `to`: in the kernel where it can,
// else through a buffer. kShort when `from` ends first; errno is set for
// the errors.
CopyEnd CopyFully(int from, std::uint64_t offset, std::uint64_t size, int to);
