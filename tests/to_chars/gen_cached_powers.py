#!/usr/bin/env python3
"""Prints the cached powers of ten used by the shortest double-to-text code.

Record i is 10^(-300 + 8*i) for i in 0..78, as a 64-bit significand with its
top bit set and a binary exponent: significand * 2^binary_exponent is the
power of ten rounded to the nearest integer significand. Exact rational
arithmetic; the C++ test re-derives the same records on its own.
"""
from fractions import Fraction


def record(q):
    value = Fraction(10) ** q
    b = value.numerator.bit_length() - value.denominator.bit_length() - 64
    while value / Fraction(2) ** b >= 2 ** 64:
        b += 1
    while value / Fraction(2) ** b < 2 ** 63:
        b -= 1
    scaled = value / Fraction(2) ** b
    f = scaled.numerator // scaled.denominator
    if (scaled - f) * 2 >= 1:
        f += 1
    assert 2 ** 63 <= f < 2 ** 64, q
    return f, b


def main():
    for i in range(79):
        q = -300 + 8 * i
        f, b = record(q)
        print("      {0x%016x, %5d, %4d}," % (f, b, q))


if __name__ == "__main__":
    main()
