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


def parser_rows(path):
    text = open(path).read()
    rows = {}
    for hi, lo, q in re.findall(r"0x([0-9A-Fa-f]{16}), 0x([0-9A-Fa-f]{16}),\s+// q = (-?\d+)", text):
        rows[int(q)] = (int(hi, 16) << 64) | int(lo, 16)
    return rows


def main():
    rows = parser_rows(sys.argv[1] if len(sys.argv) > 1 else "src/generic/number_tables.cpp")
    patch = list(range(-26, 0)) + list(range(309, LAST + 1))
    for j in range(FIRST, LAST + 1):
        if j not in patch and (j not in rows or (rows[j] >> 2) + 1 != g(j)):
            sys.exit("row %d needs a patch too" % j)
    for j in patch:
        v = g(j)
        print("    {0x%016X, 0x%016X},  // j = %d" % (v >> 64, v & ((1 << 64) - 1), j))


main()
