"""read_columns, tarnwick.pandas.read_lines and tarnwick.dask.read_columns
against the records of iter_lines put into a DataFrame by from_records."""

import io
import json
import math
import random

import pytest

import tarnwick
from conftest import same

numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")
import tarnwick.pandas as tpandas  # noqa: E402

COLUMNS = {
    "ts": "int64",
    "when": ("ts", "datetime64[ms]"),
    "when_s": ("/sec", "datetime64[s]"),
    "level": "str",
    "status": "int64",
    "latency": ("latency_ms", "float64"),
    "ok": "bool",
    "country": ("/user/country", "object"),
    "first_tag": ("/tags/0", "str"),
    "slash": ("/a~1b/~0c", "int64"),
    "user": "json",
    "tags": ("/tags", "json"),
}


def odd_value(rng):
    return rng.choice([None, "text", 1, -7, 2**63, 2**70, -(2**70), 1.5, 1e300, True, False,
                       [], [1, "x"], {}, {"k": [None]}])


def make_record(rng, i, odd=True):
    r = {}
    if rng.random() < 0.9:
        r["ts"] = 1_766_000_000_000 + i * 37
    if rng.random() < 0.8:
        r["sec"] = 1_766_000_000 + i
    r["level"] = rng.choice(["info", "warn", "error", "ünï", "日本", "emoji \U0001f600", 'q"\\/'])
    r["status"] = rng.choice([200, 404, 500, -1, 0, 2**63 - 1, -(2**63)])
    r["latency_ms"] = rng.choice([rng.lognormvariate(3, 1), 12, 0.0, -0.0, 2**64 + 1, 10**30])
    r["ok"] = rng.random() < 0.5
    r["user"] = {"id": rng.randrange(10**12), "country": rng.choice(["de", "fr", "ñu", "\u2028"])}
    r["tags"] = rng.sample(["a", "b", "ü", "c d"], rng.randint(0, 3))
    r["a/b"] = {"~c": i}
    for key in list(r):
        roll = rng.random()
        if roll < 0.06:
            del r[key]
        elif roll < 0.12:
            r[key] = None
        elif roll < 0.18 and odd:
            r[key] = odd_value(rng)  # often of the wrong kind
    if rng.random() < 0.5:
        items = list(r.items())
        rng.shuffle(items)
        r = dict(items)
    return r


BAD_LINES = [b'{"ts": 1', b'{"ts": tru}', b"not json", b'{"ts": 1} 2', b'{"level": "\xff"}',
             b'{"a": [1, 2}', b'{"a": "\\x"}', b'{"a" 1}']
NON_OBJECTS = [b"[1, 2]", b'"a string"', b"17", b"null", b"true"]


def make_log(seed, count, bad=True, crlf=False, final_newline=True, odd=True):
    rng = random.Random(seed)
    lines = []
    for i in range(count):
        roll = rng.random()
        if bad and roll < 0.01:
            lines.append(rng.choice(BAD_LINES))
        elif roll < 0.02:
            lines.append(rng.choice(NON_OBJECTS))
        elif roll < 0.03:
            lines.append(rng.choice([b"", b"  ", b"\t"]))
        else:
            text = json.dumps(make_record(rng, i, odd), ensure_ascii=rng.random() < 0.3,
                              indent=None if rng.random() < 0.9 else 1)
            lines.append(text.replace("\n", " ").encode())
    end = b"\r\n" if crlf else b"\n"
    data = end.join(lines)
    return data + end if final_newline else data


# ---- The oracle: iter_lines' records, the rules of each dtype in Python ----

MISSING = object()
WRONG = object()


def lookup(record, path):
    if not isinstance(record, dict):
        return MISSING
    if not path.startswith("/"):
        return record.get(path, MISSING)
    value = record
    for token in path[1:].split("/"):
        token = token.replace("~1", "/").replace("~0", "~")
        if isinstance(value, dict):
            if token not in value:
                return MISSING
            value = value[token]
        elif isinstance(value, list):
            if not token.isdigit() or (token != "0" and token.startswith("0")) or int(token) >= len(value):
                return MISSING
            value = value[int(token)]
        else:
            return MISSING
    return value


def convert(value, dtype):
    if value is MISSING or value is None:
        return MISSING
    if dtype in ("int64", "datetime64[ms]", "datetime64[s]"):
        ok = type(value) is int and -(2**63) <= value < 2**63
        return value if ok else WRONG
    if dtype == "float64":
        return float(value) if type(value) in (int, float) else WRONG
    if dtype == "bool":
        return value if type(value) is bool else WRONG
    if dtype in ("str", "object"):
        return value if type(value) is str else WRONG
    return json.loads(tarnwick.dumps(value))  # json: compared as values


def specs(columns):
    for name, spec in columns.items():
        path, dtype = spec if isinstance(spec, tuple) else (name, spec)
        yield name, path, dtype


def oracle_rows(data, columns):
    """Per record, the converted value of each column (wrong kinds missing)."""
    records = list(tarnwick.iter_lines(io.BytesIO(data), errors="skip"))
    rows = []
    for r in records:
        row = {}
        for name, path, dtype in specs(columns):
            v = convert(lookup(r, path), dtype)
            row[name] = None if v is MISSING or v is WRONG else v
        rows.append(row)
    return rows


def oracle_frame(rows, columns):
    """The user's way: DataFrame.from_records, then the nullable dtypes."""
    frame = pandas.DataFrame.from_records(rows, columns=list(columns))
    out = {}
    for name, _, dtype in specs(columns):
        col = frame[name]
        if dtype == "float64":
            out[name] = col.astype("float64")
        elif dtype.startswith("datetime64"):
            unit = dtype[11:-1]
            out[name] = numpy.array([numpy.datetime64("NaT") if row[name] is None
                                     else numpy.datetime64(row[name], unit) for row in rows],
                                    dtype=dtype).astype("datetime64[ns]")
        elif dtype == "json":
            out[name] = col.map(lambda v: None if v is None else tarnwick.dumps(v)).astype("string")
        elif dtype == "int64":
            # from_records turns integers beside None into floats; the
            # nullable column is built from the values themselves.
            out[name] = pandas.array([row[name] for row in rows], dtype="Int64")
        else:
            out[name] = col.astype({"bool": "boolean"}.get(dtype, "string"))
    return pandas.DataFrame(out)


def check_columns(got, rows, columns):
    assert list(got) == list(columns)
    for name, _, dtype in specs(columns):
        col = got[name]
        assert len(col) == len(rows), name
        expect = [row[name] for row in rows]
        if dtype == "float64":
            assert col.dtype == numpy.float64
            assert not isinstance(col, numpy.ma.MaskedArray)
            for i, (g, e) in enumerate(zip(col.tolist(), expect)):
                assert (math.isnan(g) and e is None) or same(g, e), (name, i, g, e)
            continue
        assert isinstance(col, numpy.ma.MaskedArray), name
        mask = numpy.ma.getmaskarray(col)
        assert mask.tolist() == [e is None for e in expect], name
        data = numpy.ma.getdata(col)
        if dtype.startswith("datetime64"):
            assert data.dtype == numpy.dtype(dtype)
            assert numpy.isnat(data).tolist() == mask.tolist()
            values = data.astype("int64").tolist()
        elif dtype == "int64":
            assert data.dtype == numpy.int64
            values = data.tolist()
        elif dtype == "bool":
            assert data.dtype == numpy.bool_
            values = data.tolist()
        else:
            assert data.dtype == object
            values = data.tolist()
            assert all(v is None for v, m in zip(values, mask) if m), name
        for i, (g, e, m) in enumerate(zip(values, expect, mask)):
            if m:
                continue
            if dtype == "json":
                assert isinstance(g, str) and same(json.loads(g), e), (name, i, g, e)
                assert g == tarnwick.minify(g)
            else:
                assert same(g, e), (name, i, g, e)


@pytest.fixture(scope="module")
def log():
    return make_log(5, 3000)


# ---- read_columns ----


@pytest.mark.parametrize("chunk_size, jobs", [(1 << 20, 1), (1 << 20, 4), (700, 1), (700, 3), (1, 2)])
def test_equals_iter_lines(log, chunk_size, jobs):
    rows = oracle_rows(log, COLUMNS)
    got = tarnwick.read_columns(log, COLUMNS, errors="skip", jobs=jobs, chunk_size=chunk_size)
    check_columns(got, rows, COLUMNS)


def test_strict_equals_iter_lines():
    # Only missing fields and nulls: strict reading gives every record.
    data = make_log(21, 1500, bad=False, odd=False)
    rows = oracle_rows(data, COLUMNS)
    check_columns(tarnwick.read_columns(data, COLUMNS, jobs=2, chunk_size=5000), rows, COLUMNS)


@pytest.mark.parametrize("crlf, final_newline", [(True, True), (True, False), (False, False)])
def test_line_ends(crlf, final_newline):
    data = make_log(8, 800, crlf=crlf, final_newline=final_newline)
    rows = oracle_rows(data, COLUMNS)
    check_columns(tarnwick.read_columns(data, COLUMNS, errors="skip", chunk_size=500), rows, COLUMNS)


@pytest.mark.parametrize("kind", ["path", "str path", "binary file", "text file", "bytes",
                                  "bytearray", "memoryview"])
def test_sources(tmp_path, kind):
    data = make_log(9, 600, bad=False)  # valid UTF-8 throughout, for the text file
    path = tmp_path / "log.ndjson"
    path.write_bytes(data)
    rows = oracle_rows(data, COLUMNS)
    if kind in ("binary file", "text file"):
        with open(path, "rb") if kind == "binary file" else open(path, encoding="utf-8", newline="") as f:
            got = tarnwick.read_columns(f, COLUMNS, errors="skip", chunk_size=333, jobs=2)
    else:
        source = {"path": path, "str path": str(path), "bytes": data, "bytearray": bytearray(data),
                  "memoryview": memoryview(data)}[kind]
        got = tarnwick.read_columns(source, COLUMNS, errors="skip", chunk_size=333, jobs=2)
    check_columns(got, rows, COLUMNS)


def test_list_of_names_reads_objects():
    data = b'{"a": "x", "b": 1}\n{"b": "y"}\n{"a": null}\n'
    got = tarnwick.read_columns(data, ["a", "b"], errors="skip")
    assert got["a"].dtype == object
    assert numpy.ma.getmaskarray(got["a"]).tolist() == [False, True, True]
    assert got["b"].tolist() == [None, "y", None]


def test_empty_input():
    got = tarnwick.read_columns(b"\n  \n", {"a": "int64", "b": "float64", "c": "str"})
    assert [len(v) for v in got.values()] == [0, 0, 0]
    assert got["a"].dtype == numpy.int64


# ---- Faults ----


@pytest.mark.parametrize("jobs", [1, 4])
def test_bad_line_raises_as_iter_lines_does(jobs):
    data = [b'{"status": %d, "level": "info"}' % i for i in range(2000)]
    data[1234] = b'{"status": 200, "level": tru}'
    data[1500] = b"not json"
    data = b"\n".join(data)
    with pytest.raises(tarnwick.JSONDecodeError) as expected:
        list(tarnwick.iter_lines(io.BytesIO(data)))
    with pytest.raises(tarnwick.JSONDecodeError) as got:
        tarnwick.read_columns(data, {"status": "int64"}, jobs=jobs, chunk_size=4096)
    assert (got.value.msg, got.value.lineno, got.value.colno, got.value.pos, got.value.doc) == (
        expected.value.msg, expected.value.lineno, expected.value.colno, expected.value.pos,
        expected.value.doc)
    assert got.value.lineno == 1235


@pytest.mark.parametrize("jobs", [1, 4])
def test_wrong_kind_names_line_and_column(jobs):
    lines = [b'{"status": %d}' % i for i in range(3000)]
    lines[2000] = b'{"status": "200"}'
    lines[2500] = b'{"status": 1.5}'
    data = b"\n".join(lines)
    with pytest.raises(ValueError, match=r"line 2001, column 'code': expected int64, found string"):
        tarnwick.read_columns(data, {"code": ("status", "int64")}, jobs=jobs, chunk_size=1000)
    got = tarnwick.read_columns(data, {"code": ("status", "int64")}, errors="skip")
    assert numpy.ma.getmaskarray(got["code"]).nonzero()[0].tolist() == [2000, 2500]


@pytest.mark.parametrize("value, dtype", [("1.5", "int64"), ("18446744073709551615", "int64"),
                                          ("1e3", "datetime64[ms]"), ('"1"', "float64"),
                                          ("1", "bool"), ("[]", "str"), ("true", "int64")])
def test_wrong_kinds(value, dtype):
    data = b'{"v": %s}\n' % value.encode()
    with pytest.raises(ValueError, match="line 1, column 'v'"):
        tarnwick.read_columns(data, {"v": dtype})
    skipped = tarnwick.read_columns(data, {"v": dtype}, errors="skip")["v"]
    if dtype == "float64":
        assert numpy.isnan(skipped).all()
    else:
        assert numpy.ma.getmaskarray(skipped).all()


@pytest.mark.parametrize("columns, error", [
    ({"v": "int32"}, ValueError), ({"v": ("/a~2", "int64")}, ValueError), ("v", TypeError),
    ({"v": ("a", "int64", 1)}, ValueError), ({"v": (1, "int64")}, TypeError)])
def test_bad_specs(columns, error):
    with pytest.raises(error):
        tarnwick.read_columns(b"{}", columns)


def test_bad_arguments():
    with pytest.raises(ValueError):
        tarnwick.read_columns(b"{}", ["a"], errors="ignore")
    with pytest.raises(ValueError):
        tarnwick.read_columns(b"{}", ["a"], jobs=0)
    with pytest.raises(ValueError):
        tarnwick.read_columns(b"{}", ["a"], chunk_size=0)


# ---- DataFrames ----


@pytest.mark.parametrize("jobs", [1, 3])
def test_pandas_equals_from_records(log, jobs):
    rows = oracle_rows(log, COLUMNS)
    got = tpandas.read_lines(log, COLUMNS, errors="skip", jobs=jobs, chunk_size=2000)
    expect = oracle_frame(rows, COLUMNS)
    # json: the same values, though the texts may differ (numbers as written).
    for name, _, dtype in specs(COLUMNS):
        if dtype == "json":
            assert [None if v is pandas.NA else json.loads(v) for v in got[name]] == [
                None if v is pandas.NA else json.loads(v) for v in expect[name]]
    json_columns = [n for n, _, d in specs(COLUMNS) if d == "json"]
    pandas.testing.assert_frame_equal(got.drop(columns=json_columns),
                                      expect.drop(columns=json_columns))
    assert dict(got.dtypes.astype(str)) == tpandas.frame_dtypes(COLUMNS)


def test_dask_partitions_equal_single_process(tmp_path, log):
    pytest.importorskip("dask")
    import tarnwick.dask as tdask

    paths = []
    for n, seed in enumerate([5, 6]):
        path = tmp_path / f"part-{n}.ndjson"
        path.write_bytes(log if n == 0 else make_log(seed, 1500, final_newline=False))
        paths.append(path)
    frame = tdask.read_columns([str(p) for p in paths], COLUMNS, blocksize=20_000, errors="skip")
    assert frame.npartitions > 5
    assert dict(frame.dtypes.astype(str)) == tpandas.frame_dtypes(COLUMNS)
    got = frame.compute(scheduler="sync").reset_index(drop=True)
    single = pandas.concat([tpandas.read_lines(p, COLUMNS, errors="skip") for p in paths],
                           ignore_index=True)
    pandas.testing.assert_frame_equal(got, single)


def test_dask_faults_name_file_and_line(tmp_path):
    pytest.importorskip("dask")
    import tarnwick.dask as tdask

    path = tmp_path / "bad.ndjson"
    lines = [b'{"n": %d}' % i for i in range(3000)]
    lines[2345] = b'{"n": 2345,'
    path.write_bytes(b"\n".join(lines) + b"\n")
    with pytest.raises(tarnwick.JSONDecodeError) as expected:
        list(tarnwick.iter_lines(path))
    wrong = tmp_path / "wrong.ndjson"
    lines[2345] = b'{"n": "2345"}'
    wrong.write_bytes(b"\n".join(lines) + b"\n")
    for blocksize in (1000, 7777, None):
        with pytest.raises(tarnwick.JSONDecodeError) as info:
            tdask.read_columns(str(path), {"n": "int64"}, blocksize=blocksize).compute(
                scheduler="sync")
        e = info.value
        assert (e.lineno, e.colno, e.doc) == (expected.value.lineno, expected.value.colno,
                                              b'{"n": 2345,')
        assert e.lineno == 2346 and e.filename == str(path)
        with pytest.raises(ValueError, match=r"wrong\.ndjson: line 2346, column 'n': expected int64"):
            tdask.read_columns(str(wrong), {"n": "int64"}, blocksize=blocksize).compute(
                scheduler="sync")


def test_example_columns_mode_agrees(tmp_path):
    pytest.importorskip("distributed")
    import os
    import subprocess
    import sys

    from conftest import SOURCE_ROOT

    log = tmp_path / "log.ndjson"  # one block of the example's records, about 11 MB
    outputs = []
    for mode in ([], ["--columns"]):
        run = subprocess.run(
            [sys.executable, str(SOURCE_ROOT / "examples/python/log_cluster.py"), "--size", "300KB",
             "--workers", "1", "--blocksize", "64KiB", "--path", str(log), "--keep", *mode],
            capture_output=True, text=True, timeout=120,
            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        assert run.returncode == 0, run.stderr
        lines = [l for l in run.stdout.splitlines() if not l.startswith("wrote ")]
        # The first line holds the time; the counts and means follow.
        outputs.append((lines[0].split(" records")[0], lines[1:]))
    assert outputs[0] == outputs[1]


def test_str_objects_are_owned_once():
    import sys
    import tracemalloc

    data = b'{"s": "shared", "t": "%s"}\n' * 1000 % tuple(b"x" * 40 for _ in range(1000))
    got = tarnwick.read_columns(data, {"s": "str", "t": "str"}, chunk_size=1000)
    first = got["s"].data[0]
    # One object for the 1000 rows (plus the name here and the call's
    # argument): the cache of short strings gave up its own reference.
    assert sys.getrefcount(first) == 1000 + 2
    assert len({id(v) for v in got["t"].data}) == 1000  # long ones are not shared
    # A fault after str objects were made for earlier chunks frees them.
    bad = data + b'{"s": 1}\n'
    tracemalloc.start()
    try:
        for _ in range(3):
            with pytest.raises(ValueError):
                tarnwick.read_columns(bad, {"t": "str", "s": "str"}, chunk_size=1000)
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(30):
            with pytest.raises(ValueError):
                tarnwick.read_columns(bad, {"t": "str", "s": "str"}, chunk_size=1000)
        assert tracemalloc.get_traced_memory()[0] - before < 20_000
    finally:
        tracemalloc.stop()
