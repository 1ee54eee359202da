import io
import json
import random
import threading

import pytest

import tarnwick
from conftest import first_difference, same
from generate import random_text

SUITE = "json-test-suite/test_parsing"


def suite_files(corpora, prefix):
    files = sorted((corpora / SUITE).glob(prefix + "*.json"))
    assert files, f"no {prefix} files in the test suite"
    return files


def check_equal(text):
    expected = json.loads(text)
    got = tarnwick.loads(text)
    assert same(got, expected), first_difference(got, expected)


@pytest.mark.parametrize("name", ["twitter.json", "citm_catalog.json", "canada.json"])
def test_corpus_equals_json(corpora, name):
    data = (corpora / "benchmark-corpus" / name).read_bytes()
    expected = json.loads(data)
    for value in (data, data.decode(), bytearray(data), memoryview(data)):
        got = tarnwick.loads(value)
        assert same(got, expected), first_difference(got, expected)


def test_jsonchecker(corpora):
    for path in sorted((corpora / "benchmark-corpus" / "jsonchecker").glob("*.json")):
        data = path.read_bytes()
        if path.name.startswith("pass") or path.name.endswith("_EXCLUDE.json"):
            check_equal(data)
        else:
            with pytest.raises(tarnwick.JSONDecodeError):
                tarnwick.loads(data)


def test_every_y_file_equals_json(corpora):
    for path in suite_files(corpora, "y_"):
        data = path.read_bytes()
        expected = json.loads(data)
        got = tarnwick.loads(data)
        assert same(got, expected), f"{path.name}: {first_difference(got, expected)}"


def test_every_n_file_raises(corpora):
    for path in suite_files(corpora, "n_"):
        with pytest.raises(tarnwick.JSONDecodeError) as info:
            tarnwick.loads(path.read_bytes())
        assert isinstance(info.value, ValueError)
        assert info.value.msg.split(":")[0].isupper(), path.name


def test_i_files_never_crash(corpora):
    for path in suite_files(corpora, "i_"):
        try:
            tarnwick.loads(path.read_bytes())
        except (tarnwick.JSONDecodeError, ValueError):
            pass


def test_generated_documents_equal_json():
    seed = 20261224
    rng = random.Random(seed)
    for i in range(3000):
        text = random_text(rng)
        expected = json.loads(text)
        got = tarnwick.loads(text)
        assert same(got, expected), f"seed {seed} doc {i}: {first_difference(got, expected)}\n{text[:300]}"
        got = tarnwick.loads(text.encode())
        assert same(got, expected), f"seed {seed} doc {i} (bytes)"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("18446744073709551615", 2**64 - 1),
        ("18446744073709551616", 2**64),
        ("-9223372036854775808", -(2**63)),
        ("-9223372036854775809", -(2**63) - 1),
        ("[123456789012345678901234567890123456789, -1]", [123456789012345678901234567890123456789, -1]),
        ("-0", 0),
        ('{"a": 1, "b": 2, "a": 3}', {"a": 3, "b": 2}),
        ('"\\u00e9\\ud83d\\ude00\\n"', "\u00e9\U0001F600\n"),
        ('"\u00ff"', "\u00ff"),
        ('"\u0100"', "\u0100"),
        (" [ ] ", []),
    ],
)
def test_values(text, expected):
    got = tarnwick.loads(text)
    assert same(got, expected), first_difference(got, expected)


def test_strings_use_canonical_kinds():
    # A str built with a wider kind than its characters need compares
    # unequal to the same text built by Python; hashing and dict lookups
    # would go wrong too.
    chars = ["a", "\x80", "\xc3", "\xff", "\u0100", "\u07ff", "\u0800", "\uffff", "\U00010000"]
    for ch in chars:
        for before in (0, 1, 7, 8, 13, 40):
            for after in (0, 3, 9):
                s = "x" * before + ch + "\xe9" * (after % 2) + "y" * after
                got = tarnwick.loads(json.dumps(s, ensure_ascii=False))
                assert got == s and hash(got) == hash(s) and {s: 1}[got] == 1, repr(s)


def test_shared_keys_stay_correct():
    # Repeated keys share one object; distinct keys that collide in the
    # cache must still come out as themselves.
    doc = [{f"k{i % 3000}": i} for i in range(6000)]
    assert tarnwick.loads(json.dumps(doc)) == doc


@pytest.mark.parametrize(
    "text, pos, lineno, colno",
    [
        ('{"a": 1,\n  "b" x}', 15, 2, 7),
        ("\n\n  tru", 4, 3, 3),
        ("[1,]", 3, 1, 4),
        ('["\u00e9\u00e9", x]', 7, 1, 8),  # characters, not bytes, for a str
        ("", 0, 1, 1),
    ],
)
def test_error_positions(text, pos, lineno, colno):
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.loads(text)
    e = info.value
    assert (e.pos, e.lineno, e.colno) == (pos, lineno, colno), e
    assert e.doc is text
    assert str(e).endswith(f": line {lineno} column {colno} (char {pos})")


def test_error_positions_in_bytes():
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.loads('["\u00e9\u00e9", x]'.encode())
    assert (info.value.pos, info.value.colno) == (9, 10)


def test_error_is_picklable():
    import pickle

    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.loads("[1,]")
    e = pickle.loads(pickle.dumps(info.value))
    assert (type(e), e.msg, e.pos, e.lineno, e.colno) == (
        tarnwick.JSONDecodeError, info.value.msg, 3, 1, 4)


@pytest.mark.parametrize("bad", [None, 1, ["[]"], object()])
def test_rejects_non_text(bad):
    with pytest.raises(TypeError):
        tarnwick.loads(bad)


def test_load_reads_file():
    assert tarnwick.load(io.StringIO('{"a": [1]}')) == {"a": [1]}
    assert tarnwick.load(io.BytesIO(b'{"a": [1]}')) == {"a": [1]}


def test_threads_parse_at_once():
    # Each thread parses with its own parser while the lock is released.
    rng = random.Random(7)
    texts = [random_text(rng) for _ in range(200)]
    expected = [json.loads(t) for t in texts]
    failures = []

    def run():
        for _ in range(5):
            for t, e in zip(texts, expected):
                if not same(tarnwick.loads(t), e):
                    failures.append(t)

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_reentrant_parse_from_finalizer():
    # Building objects can run a collection, and a finalizer may parse
    # while the outer parse is still reading its document.
    import gc

    class Parses:
        def __del__(self):
            tarnwick.loads('{"inner": [1, 2, 3, {"x": "y"}]}')

    text = json.dumps([{"k": i, "v": [i, str(i)]} for i in range(20000)])
    expected = json.loads(text)
    old = gc.get_threshold()
    gc.set_threshold(10)
    try:
        for _ in range(3):
            a = Parses()
            a.cycle = a
            del a
            assert tarnwick.loads(text) == expected
    finally:
        gc.set_threshold(*old)
