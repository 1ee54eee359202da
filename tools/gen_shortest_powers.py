#!/usr/bin/python3
"""Prints the rows of shortest_power_patch (src/generic/shortest_powers.cpp).

The shortest double-to-text conversion scales by g(j) = floor(10^j * 2^(125 - e)) + 1,
e = floor(log2(10^j)), a 126-bit integer, for j = -292 .. 324. It derives g(j)
from row j of power_of_five_128 (the number parser's 128-bit powers) as
(row >> 2) + 1, which holds wherever the row is 5^j's top 128 bits rounded
down. This prints g(j) for the two runs of exponents where it may not: the rows
beyond the parser's table (j = 309 .. 324) and j = -26 .. -1, where the parser
keeps some rows rounded otherwise. It checks that no other row needs one.
tests/to_chars/shortest_powers_test.cpp recomputes every g(j).

With --full it prints every G(j) = 10^j * 2^(127 - e) rounded up, a 128-bit
integer (bit 127 set), j = -290 .. 326, as the whole file
src/generic/shortest_powers_128.cpp (one load and no range checks where the
digit search and the text are done in one pass). The other G(j) users derive
them from the parser's rows (the row itself where 5^j is exact, j = 0 .. 55,
the row plus one elsewhere) and read this table only for j = -27 .. -1 and
309 .. 326, where that does not hold; tests/to_chars/shortest_powers_test.cpp
recomputes every G(j) both ways.
"""
import re
import sys

FIRST, LAST = -292, 324


def g(j):
    if j >= 0:
        n = 10 ** j
        e = n.bit_length() - 1
        v = n << (125 - e) if e <= 125 else n >> (e - 125)
    else:
        d = 10 ** -j
        v = (1 << (125 + d.bit_length())) // d
    return v + 1


def wide(j):
    if j >= 0:
        n = 10 ** j
        e = n.bit_length() - 1
        if e <= 127:
            return n << (127 - e)
        q, r = divmod(n, 1 << (e - 127))
        return q + (r != 0)
    d = 10 ** -j
    q, r = divmod(1 << (127 + d.bit_length()), d)
    return q + (r != 0)


def main_full():
    print("""// Every 128-bit power of ten of the shortest conversion, G(j) = 10^j *
// 2^(127 - floor(log2 10^j)) rounded up, j = -290 .. 326 (see
// shortest_powers.h). Printed by tools/gen_shortest_powers.py --full;
// tests/to_chars/shortest_powers_test.cpp checks every row against
// power_of_ten_128 and its own big integers.
#include "generic/shortest_powers.h"

namespace tarnwick {
namespace internal {
namespace shortest {

const power_128 power_128_table[617] = {""")
    for j in range(-290, 327):
        v = wide(j)
        print("    {0x%016X, 0x%016X},  // j = %d" % (v >> 64, v & ((1 << 64) - 1), j))
    print("""};

}  // namespace shortest
}  // namespace internal
}  // namespace tarnwick""")


def parser_rows(path):
    text = open(path).read()
    rows = {}
    for hi, lo, q in re.findall(r"0x([0-9A-Fa-f]{16}), 0x([0-9A-Fa-f]{16}),\s+// q = (-?\d+)", text):
        rows[int(q)] = (int(hi, 16) << 64) | int(lo, 16)
    return rows


def main():
    if "--full" in sys.argv[1:]:
        main_full()
        return
    args = sys.argv[1:]
    rows = parser_rows(args[0] if args else "src/generic/number_tables.cpp")
    patch = list(range(-26, 0)) + list(range(309, LAST + 1))
    for j in range(FIRST, LAST + 1):
        if j not in patch and (j not in rows or (rows[j] >> 2) + 1 != g(j)):
            sys.exit("row %d needs a patch too" % j)
    for j in patch:
        v = g(j)
        print("    {0x%016X, 0x%016X},  // j = %d" % (v >> 64, v & ((1 << 64) - 1), j))


main()
