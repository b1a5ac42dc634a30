// What the program tells the system about the descriptors it reads and writes, so
// that a large translation moves its bytes with few waits. Every function here is
// a hint: where the system refuses it or has no such setting, nothing changes and
// nothing is reported.
//
// Layer: platform. Owns no table and reads none; ends no run.
#ifndef KIROLANE_PLATFORM_DESCRIPTOR_HINTS_H_
#define KIROLANE_PLATFORM_DESCRIPTOR_HINTS_H_

#include <cstddef>

namespace kirolane {

/// The pipe capacity the output asks for: one output block fits whole, so that a
/// block is handed to the reader in one go instead of one 64 KiB slice at a time.
inline constexpr std::size_t kOutputPipeSize = std::size_t{1024} * 1024;

/// When `fd` is a pipe or FIFO that holds fewer than `want` bytes, enlarges it to
/// `want` or, where the system does not allow that much, to the largest size it
/// allows an unprivileged user. A pipe is never made smaller. Returns the pipe's
/// capacity afterwards, or 0 when `fd` is no pipe or its size cannot be known.
std::size_t enlargePipe(int fd, std::size_t want);

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_DESCRIPTOR_HINTS_H_
