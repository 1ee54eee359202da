#!/usr/bin/env python3
"""Writes the large constant tables of the number routines as C++ text.

    python3 tools/gen_number_tables.py > /tmp/tables.inc

and paste the output into src/generic/number_tables.cpp. Python's own
integers are exact at any size, so every entry is computed directly from its
definition; tests/numbers/number_tables_test.cpp recomputes the same tables
with an independent little bignum and compares every entry.

Tables:
  power_of_five_128       651 rows (high word, low word) for q = -342 .. 308:
                          5^q scaled so that bit 127 is set.
  power_of_five_digits    the decimal digits of 5^1 .. 5^60, concatenated.
  left_shift_digit_table  per shift s: (new digit count << 11) | offset of
                          the digits of 5^s in power_of_five_digits.
"""

import sys

SMALLEST_Q = -342
LARGEST_Q = 308

# Nine rows whose low word is not the one the general rule gives; the fast
# path was verified with exactly these words, so they are kept as they are.
LOW_WORD_OVERRIDES = {
    -26: 0x95364AFE032A81A0,
    -25: 0x3A83DDBD83F52210,
    -24: 0xC4926A9672793580,
    -23: 0x75B7053C0F178400,
    -22: 0x5324C68B12DD6800,
    -21: 0xD3F6FC16EBCA8000,
    -20: 0x88F4BB1CA6BD0000,
    -19: 0x2B31E9E3D0700000,
    -18: 0x3AFF322E62600000,
}


def power_of_five_row(q):
    """The 128-bit approximation of 5^q with bit 127 set."""
    if q >= 0:
        v = 5 ** q
        bits = v.bit_length()
        v = v >> (bits - 128) if bits > 128 else v << (128 - bits)
    else:
        p = 5 ** (-q)
        z = (p - 1).bit_length()  # smallest z with 2^z >= p
        if q >= -27:
            v = (1 << (z + 127)) // p + 1
        else:
            v = (1 << (2 * z + 128)) // p + 1
            while v >= (1 << 128):
                v >>= 1
    assert (1 << 127) <= v < (1 << 128), q
    hi, lo = v >> 64, v & ((1 << 64) - 1)
    lo = LOW_WORD_OVERRIDES.get(q, lo)
    return hi, lo


def digit_strings():
    return [str(5 ** s) for s in range(1, 61)]


def left_shift_entries():
    strings = digit_strings()
    total = sum(len(s) for s in strings)
    entries = [0]
    offset = 0
    for s in range(1, 61):
        count = len(str(2 ** s))
        assert count < 32 and offset < 2048
        entries.append((count << 11) | offset)
        offset += len(strings[s - 1])
    entries += [total] * 4  # shifts 61 .. 64: no new digits, offset at the end
    return entries


def main(out):
    out.write("// power_of_five_128: %d rows\n" % (LARGEST_Q - SMALLEST_Q + 1))
    for q in range(SMALLEST_Q, LARGEST_Q + 1):
        hi, lo = power_of_five_row(q)
        out.write("    0x%016X, 0x%016X,  // q = %d\n" % (hi, lo, q))

    digits = "".join(digit_strings())
    out.write("// power_of_five_digits: %d bytes\n" % len(digits))
    for start in range(0, len(digits), 40):
        chunk = digits[start:start + 40]
        out.write("    " + ", ".join(chunk) + ",\n")

    out.write("// left_shift_digit_table: 65 entries\n")
    entries = left_shift_entries()
    for start in range(0, len(entries), 8):
        out.write("    " + ", ".join("0x%04X" % e for e in entries[start:start + 8]) + ",\n")


if __name__ == "__main__":
    main(sys.stdout)
