"""read_columns, tarnwick.pandas.read_lines and tarnwick.dask.read_columns
against the records iter_lines gives."""

import io
import json
import math
import random

import pytest

import tarnwick

numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")
import tarnwick.pandas as tpandas  # noqa: E402

COLUMNS = {
    "level": "str",
    "status": "int64",
    "latency": ("latency_ms", "float64"),
    "ok": "bool",
    "country": ("/user/country", "str"),
    "ts": ("ts", "datetime64[ms]"),
    "tags": ("tags", "json"),
    "extra": ("extra", "object"),
    "first_tag": ("/tags/0", "str"),
}


def record(rng, i):
    r = {"ts": 1_700_000_000_000 + i * 1000, "level": rng.choice(["info", "warn", "error", "é😀"]),
         "status": rng.choice([200, 404, 500, -(2**63), 2**63 - 1]), "latency_ms": rng.random() * 100,
         "ok": rng.random() < 0.5, "user": {"id": i, "country": rng.choice(["fr", "de", "日本"])},
         "tags": [rng.choice("abc") for _ in range(rng.randint(0, 3))],
         "extra": rng.choice([None, 1, "x", [1, {"k": 2**70}], {"a": 1.5}])}
    for key in list(r):
        if rng.random() < 0.05:
            del r[key]
        elif rng.random() < 0.05:
            r[key] = None
    if rng.random() < 0.03:
        r["latency_ms"] = rng.choice([1, 2**80])  # integers read as floats
    return r


@pytest.fixture(scope="module")
def log():
    rng = random.Random(25)
    lines = []
    for i in range(4000):
        line = json.dumps(record(rng, i), ensure_ascii=rng.random() < 0.5)
        if rng.random() < 0.01:
            lines.append("")
        lines.append(line + ("\r" if rng.random() < 0.1 else ""))
    return ("\n".join(lines)).encode()  # no final newline


def lookup(r, pointer):
    for token in pointer.split("/")[1:]:
        token = token.replace("~1", "/").replace("~0", "~")
        if isinstance(r, dict) and token in r:
            r = r[token]
        elif isinstance(r, list) and token.isdigit() and int(token) < len(r):
            r = r[int(token)]
        else:
            return None
    return r


def expected_columns(records, columns):
    from tarnwick._columns import column_spec

    out = {}
    for name, pointer, dtype in column_spec(columns):
        values = [lookup(r, pointer) for r in records]
        if dtype == "json":
            values = [None if v is None else json.dumps(v, separators=(",", ":"), ensure_ascii=False)
                      for v in values]
        out[name] = (dtype, values)
    return out


def check(arrays, expected):
    assert list(arrays) == list(expected)
    for name, (dtype, values) in expected.items():
        a = arrays[name]
        assert len(a) == len(values), name
        for i, v in enumerate(values):
            if dtype == "float64":
                got = a[i]
                assert (math.isnan(got) and v is None) or got == float(v), (name, i, got, v)
            elif dtype.startswith("datetime64"):
                got = a[i]
                assert (numpy.isnat(got) and v is None) or got == numpy.datetime64(v, "ms"), (name, i)
            else:
                assert bool(a.mask[i]) == (v is None), (name, i, v)
                if v is not None:
                    assert a.data[i] == v, (name, i, a.data[i], v)
                    if a.dtype == object:
                        assert type(a.data[i]) is type(v), (name, i, a.data[i], v)


@pytest.mark.parametrize("jobs, chunk_size", [(1, 1 << 20), (1, 1000), (3, 777), (4, 1)])
def test_equal_to_iter_lines(log, jobs, chunk_size):
    records = list(tarnwick.iter_lines(io.BytesIO(log)))
    expected = expected_columns(records, COLUMNS)
    check(tarnwick.read_columns(log, COLUMNS, jobs=jobs, chunk_size=chunk_size), expected)


def test_sources(log, tmp_path):
    path = tmp_path / "log.ndjson"
    path.write_bytes(log)
    want = tarnwick.read_columns(log, ["level", "status"])
    for source in (str(path), path, open(path, "rb"), open(path, encoding="utf-8"), bytearray(log),
                   memoryview(log)):
        got = tarnwick.read_columns(source, ["level", "status"])
        for name in want:
            assert list(got[name]) == list(want[name])


def test_wrong_kinds_and_bad_lines():
    data = b'{"a": 1}\n{"a": "x"}\nnot json\n{"a": 2.5}\n{"a": 3}\n'
    with pytest.raises(ValueError, match=r"line 2: column 'a': .* string, not int64"):
        tarnwick.read_columns(data, {"a": "int64"})
    got = tarnwick.read_columns(data, {"a": "int64"}, errors="skip")["a"]
    assert got.tolist() == [1, None, None, 3]  # the bad line is no row
    with pytest.raises(tarnwick.JSONDecodeError) as info:
        tarnwick.read_columns(data, {"a": "json"})
    assert info.value.lineno == 3 and info.value.doc == b"not json"
    assert tarnwick.read_columns(data, {"a": "json"}, errors="skip")["a"].tolist() == ["1", '"x"', "2.5", "3"]
    with pytest.raises(ValueError, match="unknown dtype"):
        tarnwick.read_columns(data, {"a": "int32"})


def test_pandas_frame_equals_records(log):
    records = list(tarnwick.iter_lines(io.BytesIO(log)))
    columns = {"level": "str", "status": "int64", "latency": ("latency_ms", "float64"), "ok": "bool",
               "country": ("/user/country", "str"), "ts": ("ts", "datetime64[ms]")}
    frame = tpandas.read_lines(log, columns, jobs=2, chunk_size=5000)
    rows = [{"level": r.get("level"), "status": r.get("status"), "latency": r.get("latency_ms"),
             "ok": r.get("ok"), "country": (r.get("user") or {}).get("country"), "ts": r.get("ts")}
            for r in records]
    # The records' values with the nullable dtypes given per column:
    # from_records' own inference turns integers with gaps into floats,
    # inexact beyond 2**53.
    dtypes = {"level": "string", "status": "Int64", "latency": "float64", "ok": "boolean",
              "country": "string"}
    want = pandas.DataFrame({
        name: pandas.array([row[name] for row in rows], dtype=dtypes[name]) if name in dtypes
        else pandas.to_datetime(pandas.Series([row[name] for row in rows], dtype="float64"), unit="ms")
        for name in columns})
    want["latency"] = want["latency"].fillna(math.nan).astype("float64")
    pandas.testing.assert_frame_equal(frame, want)
    assert dict(frame.dtypes.astype(str)) == dict(tpandas.meta_of(columns).dtypes.astype(str))


def test_dask_partitions_equal_single_process(log, tmp_path):
    pytest.importorskip("dask.dataframe")
    import tarnwick.dask as tdask

    paths = []
    for n in range(2):
        path = tmp_path / f"part-{n}.ndjson"
        path.write_bytes(log)
        paths.append(path)
    columns = {"level": "str", "status": "int64", "country": ("/user/country", "str")}
    df = tdask.read_columns(str(tmp_path / "part-*.ndjson"), columns, blocksize=20_000)
    assert df.npartitions > 4
    got = df.compute(scheduler="sync").reset_index(drop=True)
    single = pandas.concat([tpandas.read_lines(p, columns) for p in paths], ignore_index=True)
    pandas.testing.assert_frame_equal(got, single)

    bad = tmp_path / "bad.ndjson"
    bad.write_bytes(log + b'\n{"status": "x"}\n')
    with pytest.raises(ValueError, match=r"bad.ndjson: line \d+: column 'status'") as info:
        tdask.read_columns(str(bad), columns, blocksize=20_000).compute(scheduler="sync")
    line = log.count(b"\n") + 2
    assert f"line {line}:" in str(info.value)


def test_list_form_seconds_and_big_integers():
    data = b'{"t": 1700000000, "n": 123456789012345678901234567890, "s": "a"}\n{"t": null, "n": 5}'
    got = tarnwick.read_columns(data, ["n", "s"])
    assert got["n"].tolist() == [123456789012345678901234567890, 5] and got["s"].tolist() == ["a", None]
    t = tarnwick.read_columns(data, {"t": "datetime64[s]"})["t"]
    assert t[0] == numpy.datetime64(1700000000, "s") and numpy.isnat(t[1])
    assert tarnwick.read_columns(data, {"n": "float64"})["n"].tolist() == [1.2345678901234568e29, 5.0]
    with pytest.raises(ValueError, match="big integer, not int64"):
        tarnwick.read_columns(data, {"n": "int64"})


def test_pointers_as_records_have_them():
    # Of repeated keys the last, as the record's dict keeps it; escaped
    # tokens; array indexes.
    data = b'{"a": 1, "a": 2, "x/y": {"~k": [10, 20]}}\n{"a": 3, "x/y": {"~k": []}}\n'
    assert tarnwick.read_columns(data, {"a": "int64"})["a"].tolist() == [2, 3]
    assert [r["a"] for r in tarnwick.iter_lines(io.BytesIO(data))] == [2, 3]
    got = tarnwick.read_columns(data, {"v": ("/x~1y/~0k/1", "int64"), "w": ("x/y", "json"),
                                       "bad": ("/x~1y/~0k/01", "int64")})
    assert got["v"].tolist() == [20, None] and got["w"].tolist() == ['{"~k":[10,20]}', '{"~k":[]}']
    assert got["bad"].mask.all()
