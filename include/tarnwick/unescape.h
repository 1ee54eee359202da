/// \file
/// \brief The hex-digit table of the string unescaper.
///
/// The unescaper itself runs inside each kernel; its table is exported so
/// that hosts and every kernel decode `\uXXXX` escapes the same way.

#ifndef TARNWICK_UNESCAPE_H
#define TARNWICK_UNESCAPE_H

#include <cstdint>

#include "tarnwick/export.h"

namespace tarnwick {
namespace internal {

/// \brief Decodes four hex digits with four lookups and no branch.
///
/// Four hex digits p0 p1 p2 p3 (as unsigned bytes) decode to
/// \code
/// digit_to_val32[630 + p0] | digit_to_val32[420 + p1]
///     | digit_to_val32[210 + p2] | digit_to_val32[p3]
/// \endcode
/// which is their 16-bit value when all four are hex digits (either case) and
/// 0xFFFFFFFF when any of them is not. Part k (k = 0 to 3) starts at 210 × k
/// and holds value(c) << (4 × k) for a hex digit c, 0xFFFFFFFF for any other
/// byte. Parts 0 to 2 are 210 entries long: a byte of 210 or more reads into
/// the start of the next part, whose entries for bytes 0 to 45 are all
/// 0xFFFFFFFF, so every byte is a safe index into every part. Constant;
/// readable from any thread.
extern TARNWICK_API const uint32_t digit_to_val32[886];

}  // namespace internal
}  // namespace tarnwick

#endif
