#ifndef TARNWICK_GENERIC_TO_CHARS_ROOM_H
#define TARNWICK_GENERIC_TO_CHARS_ROOM_H

#include <cstdint>

// to_chars for writers that keep room after their output position.

namespace tarnwick {
namespace internal {

// The same text as to_chars(first, nullptr, value), and the same end; the
// 24 characters from first must be writable, and those after the returned
// end may be changed too (a writer that reserved room and writes on from
// the end anyway). This lets the common texts be stored as whole words
// and cut to length afterwards. Not exported.
char* to_chars_in_room(char* first, double value) noexcept;

// The same for the double with these bits (finite), for a writer that holds
// them as an integer: no move from a floating-point register and back.
char* to_chars_in_room(char* first, uint64_t bits) noexcept;

}  // namespace internal
}  // namespace tarnwick

#endif
