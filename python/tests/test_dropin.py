"""dumps, dump, loads and load as drop-ins for json's, and the faults found by
running other projects' JSON tests against the module."""

import collections
import decimal
import io
import json
import math
import os
import pickle
import random
import subprocess
import sys
import textwrap

import pytest

import tarnwick
from conftest import first_difference, same
from generate import random_value

# ---- dumps keywords ----

VALUE = {"b": [1, 2.5, {"x": "é😀\x7f\u2028"}], "a": {}, "c": [], "d": None, "e": [[]], "f": "\"\\"}


@pytest.mark.parametrize(
    "kw",
    [
        {"indent": 2},
        {"indent": 0},
        {"indent": -3},
        {"indent": "\t"},
        {"indent": "--"},
        {"indent": 4, "sort_keys": True},
        {"indent": 2, "separators": (" ,", " : ")},
        {"separators": (", ", ": ")},
        {"separators": (",", ":"), "sort_keys": True},
        {"ensure_ascii": True, "separators": (",", ":")},
        {"ensure_ascii": True, "indent": 1},
    ],
)
def test_layouts_equal_json(kw):
    # Without floats that json and the library write differently.
    rng = random.Random(3)
    values = [VALUE, [], {}, "x", 7, collections.OrderedDict([("z", 1), ("y", [True, False])])]
    values += [strip_floats(random_value(rng)) for _ in range(200)]
    for v in values:
        expected = json.dumps(v, **{"ensure_ascii": False, **kw})
        assert tarnwick.dumps(v, **kw) == expected, v


def strip_floats(value):
    if isinstance(value, float):
        return 1
    if isinstance(value, list):
        return [strip_floats(v) for v in value]
    if isinstance(value, dict):
        return {k: strip_floats(v) for k, v in value.items()}
    return value


def test_ensure_ascii_escapes_like_json():
    s = "".join(chr(c) for c in range(0, 0x800, 7)) + "\uffff\U00010000\U0010ffff😀"
    assert tarnwick.dumps(s, ensure_ascii=True) == json.dumps(s)
    assert tarnwick.dumps({s: s}, ensure_ascii=True).isascii()


def test_defaults_stay_compact_utf8_strict():
    assert tarnwick.dumps({"a": [1, "é"]}) == '{"a":[1,"é"]}'
    with pytest.raises(ValueError):
        tarnwick.dumps(math.nan)
    assert tarnwick.dumps([math.nan, math.inf, -math.inf], allow_nan=True) == "[NaN,Infinity,-Infinity]"
    assert tarnwick.dumps({math.inf: 1}, allow_nan=True) == '{"Infinity":1}'


def test_sort_keys():
    assert tarnwick.dumps({"b": 1, "a": {"d": 2, "c": 3}}, sort_keys=True) == '{"a":{"c":3,"d":2},"b":1}'
    with pytest.raises(TypeError):  # as json: keys of unlike types do not compare
        tarnwick.dumps({1: 1, "a": 2}, sort_keys=True)


def test_default_and_skipkeys():
    class Point:
        def __init__(self, x):
            self.x = x

    assert tarnwick.dumps([Point(1), {1j}], default=lambda o: getattr(o, "x", None) or str(o)) == '[1,"{1j}"]'
    # default's result is written with default again, as json does.
    assert tarnwick.dumps(Point(Point(2)), default=lambda o: o.x if isinstance(o, Point) else o) == "2"
    with pytest.raises(ValueError, match="Circular"):
        tarnwick.dumps(Point(0), default=lambda o: o)
    with pytest.raises(TypeError):
        tarnwick.dumps({(1, 2): 3})
    assert tarnwick.dumps({(1, 2): 3, "a": 4, b"x": 5}, skipkeys=True) == '{"a":4}'
    assert tarnwick.dumps({(1, 2): 3, "a": 4}, skipkeys=True, indent=1) == '{\n "a": 4\n}'


@pytest.mark.parametrize(
    "kw, error",
    [({"cls": None}, TypeError), ({"check_circular": False}, TypeError), ({"indent": 1.5}, TypeError),
     ({"separators": (",",)}, ValueError), ({"separators": (1, 2)}, TypeError)],
)
def test_dumps_argument_errors(kw, error):
    with pytest.raises(error):
        tarnwick.dumps([1], **kw)


def test_dump_and_load_files():
    f = io.StringIO()
    tarnwick.dump({"a": [1, None]}, f, indent=1)
    assert f.getvalue() == json.dumps({"a": [1, None]}, indent=1)
    f.seek(0)
    assert tarnwick.load(f, object_pairs_hook=list) == [("a", [1, None])]
    assert tarnwick.dumps(obj=[1]) == "[1]" and tarnwick.loads(s="[1]") == [1]


# ---- loads keywords ----


def test_hooks_called_as_json_calls_them():
    text = '{"a": {"b": [1, 2.50, 1e300, 123456789012345678901234567890]}, "c": -0, "a": 3.0}'
    for kw in [
        {"object_hook": lambda d: ("hook", sorted(d.items()))},
        {"object_pairs_hook": lambda pairs: ("pairs", pairs)},
        {"object_pairs_hook": collections.OrderedDict, "object_hook": dict},
        {"parse_float": decimal.Decimal},
        {"parse_int": lambda s: ("int", s), "parse_float": lambda s: ("float", s)},
    ]:
        calls_json, calls_ours = [], []

        def logged(kw, calls):
            return {k: (lambda f: lambda x: calls.append(x) or f(x))(f) for k, f in kw.items()}

        expected = json.loads(text, **logged(kw, calls_json))
        assert tarnwick.loads(text, **logged(kw, calls_ours)) == expected
        assert calls_ours == calls_json, kw


def test_constants_and_overflow():
    text = '[NaN, Infinity, -Infinity, 1e400, -1e400, "NaN", {"Infinity": 1}]'
    with pytest.raises(tarnwick.JSONDecodeError):
        tarnwick.loads(text)
    with pytest.raises(tarnwick.JSONDecodeError):
        tarnwick.loads("[1e400]")
    got = tarnwick.loads(text, allow_nan=True)
    assert math.isnan(got[0]) and got[1:5] == [math.inf, -math.inf, math.inf, -math.inf]
    assert got[5:] == ["NaN", {"Infinity": 1}]
    assert tarnwick.loads("[NaN,-Infinity]", parse_constant=lambda s: s) == ["NaN", "-Infinity"]
    assert tarnwick.loads(b"[1e400]", parse_float=str) == ["1e400"]
    # Not constants where json refuses them either.
    for bad in ["[-NaN]", "[NaNa]", "[nan]", "[Infinity1]", "[+Infinity]"]:
        with pytest.raises(ValueError):
            json.loads(bad)
        with pytest.raises(tarnwick.JSONDecodeError):
            tarnwick.loads(bad, allow_nan=True)


def test_hooks_keep_values_and_errors():
    rng = random.Random(8)
    for _ in range(300):
        v = random_value(rng)
        text = json.dumps(v)
        got = tarnwick.loads(text, object_hook=lambda d: d, parse_int=int, allow_nan=True)
        assert same(got, json.loads(text)), first_difference(got, json.loads(text))
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.loads('[1, "a", NaN, x]', allow_nan=True)
    assert info.value.pos == 14
    with pytest.raises(TypeError):
        tarnwick.loads("[]", encoding="utf-8")
    with pytest.raises(ZeroDivisionError):
        tarnwick.loads('{"a": 1}', object_hook=lambda d: 1 / 0)


# ---- Faults ----

DEEP = textwrap.dedent(
    """
    import sys, threading, tarnwick
    sys.setrecursionlimit(10**6)
    def nested(n):
        v = []
        for _ in range(n):
            v = [v]
        return v
    def run(out):
        for n in (70_000, 100_000, 1_000_000):
            for fn in (tarnwick.dumps, tarnwick.format, lambda v: tarnwick.dumps(v, indent=1)):
                try:
                    fn(nested(n))
                except RecursionError:
                    pass
                except tarnwick.JSONDecodeError as e:
                    assert "DEPTH_ERROR" in e.msg
        for fn in (tarnwick.loads, tarnwick.format, lambda t: tarnwick.loads(t, object_hook=dict)):
            try:
                fn("[" * 1023 + "]" * 1023)
            except RecursionError:
                pass
        out.append("done")
    out = []
    run(out)
    for size in (64 << 10, 256 << 10):
        threading.stack_size(size)
        t = threading.Thread(target=run, args=(out,))
        t.start()
        t.join()
    print(" ".join(out))
    """
)


def test_deep_nesting_never_crashes():
    # In a child process: a crash must fail the test, not end the run.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.run([sys.executable, "-c", DEEP], capture_output=True, text=True, env=env,
                          timeout=600)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.split() == ["done"] * 3, proc.stderr[-2000:]


@pytest.mark.parametrize("value", ["\ud800", "a\udfffb", ["x", {"k": "\udc00"}], {"\ud83d": 1}])
def test_lone_surrogates_refused(value):
    # Text that loads refuses is never written.
    for kw in ({}, {"ensure_ascii": True}, {"indent": 2}):
        with pytest.raises(UnicodeEncodeError):
            tarnwick.dumps(value, **kw)
    assert isinstance(UnicodeEncodeError("utf-8", "", 0, 1, ""), ValueError)
    assert tarnwick.loads(tarnwick.dumps("\U0001F600", ensure_ascii=True)) == "\U0001F600"


def test_decode_error_is_jsons():
    with pytest.raises(json.JSONDecodeError) as info:
        tarnwick.loads('{"a":\n  x}')
    e = info.value
    assert isinstance(e, tarnwick.JSONDecodeError) and (e.lineno, e.colno, e.pos) == (2, 3, 8)
    built = tarnwick.JSONDecodeError("abc", "de\nf", 3)
    assert (built.msg, built.doc, built.pos, built.lineno, built.colno) == ("abc", "de\nf", 3, 2, 1)
    assert str(built) == str(json.JSONDecodeError("abc", "de\nf", 3))
    for original in (e, built, tarnwick.JSONDecodeError("m", b"x\ny", 2, lineno=40, filename="f.ndjson")):
        back = pickle.loads(pickle.dumps(original))
        assert type(back) is tarnwick.JSONDecodeError
        assert (back.msg, back.doc, back.pos, back.lineno, back.colno, back.filename, str(back)) == (
            original.msg, original.doc, original.pos, original.lineno, original.colno,
            original.filename, str(original))


def test_non_contiguous_buffer_is_type_error():
    view = memoryview(b"[1, 2, 3]")[::2]
    for fn in (tarnwick.loads, tarnwick.minify, tarnwick.validate, json.loads):
        with pytest.raises(TypeError):
            fn(view)


@pytest.mark.parametrize("text", ['{"a" 1}', "[1,]", "[1 2]", '{"a":1', "tru"])
def test_minify_validates(text):
    with pytest.raises(tarnwick.JSONDecodeError):
        tarnwick.minify(text)
    with pytest.raises(tarnwick.JSONDecodeError):
        tarnwick.minify(text.encode())
    tarnwick.minify(text, validate=False)  # only an open string fails then
    with pytest.raises(tarnwick.JSONDecodeError, match="UNCLOSED_STRING"):
        tarnwick.minify('["a', validate=False)
