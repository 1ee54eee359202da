"""Seeded random JSON values and texts for differential tests."""

import json
import math
import random
import struct

KEYS = ["id", "name", "value", "items", "ü", "日本", "a b", "", "x" * 60, "\"q\"", "tab\t"]


def random_string(rng):
    kind = rng.random()
    if kind < 0.4:
        return "".join(rng.choice("abcdefghij klmnop_-/") for _ in range(rng.randint(0, 20)))
    chars = []
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.15:
            chars.append(rng.choice('"\\\b\f\n\r\t\x00\x01\x1f\x7f/'))
        elif r < 0.35:
            chars.append(chr(rng.randint(0x80, 0x7FF)))
        elif r < 0.6:
            c = rng.randint(0x800, 0xFFFF)
            chars.append(chr(c if not 0xD800 <= c <= 0xDFFF else 0xE000))
        elif r < 0.75:
            chars.append(chr(rng.randint(0x10000, 0x10FFFF)))
        else:
            chars.append(chr(rng.randint(0x20, 0x7E)))
    return "".join(chars)


def random_float(rng):
    r = rng.random()
    if r < 0.3:
        bits = rng.getrandbits(64)
        d = struct.unpack("<d", struct.pack("<Q", bits))[0]
        return d if math.isfinite(d) else 0.5
    if r < 0.6:
        return rng.uniform(-1e6, 1e6)
    if r < 0.8:
        return rng.choice([0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                           0.1, 1e23, 9007199254740993.0, 1e-7, 123.456])
    return rng.randint(-(10**6), 10**6) / 1000.0


def random_int(rng):
    r = rng.random()
    if r < 0.5:
        return rng.randint(-1000, 1000)
    if r < 0.8:
        return rng.randint(-(2**63), 2**64 - 1)
    return rng.choice([-1, 1]) * rng.randint(2**64, 10**rng.randint(20, 80))


def random_value(rng, depth=0):
    r = rng.random()
    if depth < 5 and r < 0.25:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 6))]
    if depth < 5 and r < 0.5:
        return {rng.choice(KEYS) + random_string(rng)[:3]: random_value(rng, depth + 1)
                for _ in range(rng.randint(0, 6))}
    r = rng.random()
    if r < 0.3:
        return random_string(rng)
    if r < 0.55:
        return random_int(rng)
    if r < 0.8:
        return random_float(rng)
    return rng.choice([True, False, None])


def number_text(rng):
    """A JSON number written in one of many ways."""
    sign = rng.choice(["", "-"])
    digits = str(rng.randint(0, 10**rng.randint(1, 25)))
    r = rng.random()
    if r < 0.3:
        return sign + digits
    frac = str(rng.randint(0, 10**rng.randint(1, 30)))
    text = sign + digits + "." + frac
    if r < 0.7:
        exponent = rng.randint(-340, 280)
        text += rng.choice(["e", "E"]) + ("+" if exponent >= 0 and rng.random() < 0.5 else "")
        text += str(exponent)
    return text


def random_text(rng):
    """A JSON text: a random value written with random spacing, or number-heavy."""
    if rng.random() < 0.3:
        return "[" + ",".join(number_text(rng) for _ in range(rng.randint(1, 40))) + "]"
    value = random_value(rng)
    if rng.random() < 0.5:
        return json.dumps(value, ensure_ascii=rng.random() < 0.5)
    return json.dumps(value, indent=rng.randint(0, 3), ensure_ascii=False)
