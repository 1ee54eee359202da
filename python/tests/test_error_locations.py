"""Where JSONDecodeError says a fault is, in every kernel: at the byte the
code is about (the opening quote of the string left open, the unescaped
control byte, the first byte of the ill-formed UTF-8 sequence)."""

import json
import os
import subprocess
import sys

import pytest

import tarnwick

KERNELS = ["icelake", "haswell", "westmere", "fallback"]

# (input, (code, pos) for the vector kernels, (code, pos) for fallback).
# The kernels see strings differently in invalid input: a quote right after
# a scalar byte opens a string only in the vector kernels, which also check
# UTF-8 outside strings.
CASES = [
    (b'ab"cd', ("UNCLOSED_STRING", 2), ("TAPE_ERROR", 0)),
    (b'[1, x"]', ("UNCLOSED_STRING", 5), ("TAPE_ERROR", 4)),
    (b'{"a": 1, "b: "x"}', ("UNCLOSED_STRING", 15), ("TAPE_ERROR", 14)),
    (b'["a", "b", "c]', ("UNCLOSED_STRING", 11), ("UNCLOSED_STRING", 11)),
    (b'[1, "a\x01b"]', ("UNESCAPED_CHARS", 6), ("UNESCAPED_CHARS", 6)),
    (b'x"\n"', ("UNESCAPED_CHARS", 2), ("UNCLOSED_STRING", 3)),
    (b'["ok",\r\n "\xff"]', ("UTF8_ERROR", 10), ("UTF8_ERROR", 10)),
    (b'["\xc3\xa9", "\xe0\x80\x80"]', ("UTF8_ERROR", 8), ("UTF8_ERROR", 8)),
    (b"[1, \xd0]", ("UTF8_ERROR", 4), ("TAPE_ERROR", 4)),
    (b'\x7fELF"\x02\xd0"', ("UNESCAPED_CHARS", 5), ("TAPE_ERROR", 0)),
    (b'["\x01", "\xff"]', ("UNESCAPED_CHARS", 2), ("UTF8_ERROR", 7)),
    (b'"\\\xc3\xa9"', ("STRING_ERROR", 0), ("STRING_ERROR", 0)),
]

# Runs in a child with TARNWICK_FORCE_IMPLEMENTATION set: the kernel is
# chosen once per process. Prints one JSON object.
CHILD = r"""
import json, random, sys
import tarnwick
cases = [bytes.fromhex(h) for h in json.loads(sys.stdin.read())]
out = {"kernel": tarnwick._tarnwick._kernel(), "cases": [], "unfit": [], "stage1": 0}
def outcome(text):
    try:
        tarnwick.loads(text)
    except tarnwick.JSONDecodeError as e:
        return [e.msg.split(":")[0], e.pos, e.lineno, e.colno]
    return ["SUCCESS", 0, 1, 1]
for text in cases:
    out["cases"].append(outcome(text))
out["str"] = outcome('["\u00e9",\n "\x01"]')
rng = random.Random(20)
pieces = [b'"', b"\\", b"ab", b"1", b" ", b"[", b"]", b",", b"\n", b"\x01", b"\xc3\xa9",
          b"\xc3", b"\x80", b"{"]
for i in range(400):
    n = rng.randrange(1, 300)
    if i % 2:
        text = bytes(rng.randrange(256) for _ in range(n))
    else:
        text = b"".join(rng.choice(pieces) for _ in range(n))
    code, pos = outcome(text)[:2]
    fit = {"UNCLOSED_STRING": lambda c: c == 0x22,
           "UNESCAPED_CHARS": lambda c: c < 0x20,
           "UTF8_ERROR": lambda c: c >= 0x80}.get(code)
    if fit is None:
        continue
    out["stage1"] += 1
    if pos >= len(text) or not fit(text[pos]):
        out["unfit"].append([text.hex(), code, pos])
print(json.dumps(out))
"""


def run_in_kernel(kernel):
    env = dict(os.environ, TARNWICK_FORCE_IMPLEMENTATION=kernel)
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, check=True,
                          input=json.dumps([c[0].hex() for c in CASES]),
                          capture_output=True, text=True)
    return json.loads(done.stdout)


@pytest.mark.parametrize("kernel", KERNELS)
def test_error_locations_in_every_kernel(kernel):
    got = run_in_kernel(kernel)
    if got["kernel"] != kernel:
        pytest.skip(f"this processor cannot run {kernel}")
    for (text, vector, scalar), (code, pos, lineno, colno) in zip(CASES, got["cases"]):
        want = scalar if kernel == "fallback" else vector
        assert (code, pos) == want, text
        line_start = text.rfind(b"\n", 0, pos) + 1
        assert (lineno, colno) == (text.count(b"\n", 0, pos) + 1, pos - line_start + 1), text
    # A str counts characters: the control byte is the 9th character, on
    # line 2 at column 3.
    assert got["str"] == ["UNESCAPED_CHARS", 8, 2, 3]
    assert got["unfit"] == []
    assert got["stage1"] > 100


def test_active_kernel_in_process():
    # The same places without a child, in whatever kernel is active.
    scalar = tarnwick._tarnwick._kernel() == "fallback"
    for text, vector, fallback in CASES:
        with pytest.raises(tarnwick.JSONDecodeError) as caught:
            tarnwick.loads(text)
        want = fallback if scalar else vector
        assert (caught.value.msg.split(":")[0], caught.value.pos) == want, text
