import collections
import enum
import json
import math
import random

import pytest

import tarnwick
from conftest import first_difference, same
from generate import random_value


def test_round_trips_generated_values():
    seed = 424242
    rng = random.Random(seed)
    for i in range(3000):
        value = random_value(rng)
        text = tarnwick.dumps(value)
        back = tarnwick.loads(text)
        assert same(back, value), f"seed {seed} value {i}: {first_difference(back, value)}"
        # Python's reader agrees on every text we write.
        assert same(json.loads(text), value)


def without_floats(value):
    if isinstance(value, float):
        return int(value) if math.isfinite(value) else 0
    if isinstance(value, list):
        return [without_floats(v) for v in value]
    if isinstance(value, dict):
        return {k: without_floats(v) for k, v in value.items()}
    return value


def test_text_matches_json_without_floats():
    # Floats may differ in form (1e+16 against 1e16); everything else is
    # written exactly as the standard module writes it.
    rng = random.Random(99)
    for _ in range(1000):
        value = without_floats(random_value(rng))
        assert tarnwick.dumps(value) == json.dumps(value, separators=(",", ":"), ensure_ascii=False)


@pytest.mark.parametrize(
    "value, text",
    [
        ({"a": [1, 2.5, None, True, False]}, '{"a":[1,2.5,null,true,false]}'),
        ("\"\\\n\r\t\b\f\x00\x1f\x7f/é😀", '"\\"\\\\\\n\\r\\t\\b\\f\\u0000\\u001f\x7f/é😀"'),
        ((1, (2,)), "[1,[2]]"),
        ({1: "a", 2.5: "b", False: "c", None: "d"}, '{"1":"a","2.5":"b","false":"c","null":"d"}'),
        (10**40, "1" + "0" * 40),
        (-(2**63), "-9223372036854775808"),
        ([0.1, -0.0, 1e300, 5e-324], "[0.1,-0.0,1e+300,5e-324]"),
        (collections.OrderedDict(b=1, a=2), '{"b":1,"a":2}'),
    ],
)
def test_texts(value, text):
    assert tarnwick.dumps(value) == text


def test_subclasses_print_as_their_base():
    class Color(enum.IntEnum):
        RED = 7

    class Name(str):
        pass

    class Real(float):
        pass

    assert tarnwick.dumps([Color.RED, Name("n"), Real(1.5)]) == '[7,"n",1.5]'


@pytest.mark.parametrize("value", [{1, 2}, b"bytes", object(), {"a": [complex(1, 2)]}, {(1, 2): 3}])
def test_type_errors(value):
    with pytest.raises(TypeError):
        tarnwick.dumps(value)


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, [1, {"x": math.nan}], {math.inf: 1}])
def test_non_finite_floats_refused(value):
    with pytest.raises(ValueError):
        tarnwick.dumps(value)


def test_cycles_refused():
    a = []
    a.append(a)
    with pytest.raises(ValueError, match="Circular"):
        tarnwick.dumps(a)
    d = {}
    d["self"] = [d]
    with pytest.raises(ValueError, match="Circular"):
        tarnwick.dumps(d)
    # The same object twice, not nested in itself, is no cycle.
    shared = [1]
    assert tarnwick.dumps([shared, shared]) == "[[1],[1]]"


def test_deep_nesting_fails_cleanly():
    value = []
    for _ in range(100000):
        value = [value]
    with pytest.raises(RecursionError):
        tarnwick.dumps(value)
