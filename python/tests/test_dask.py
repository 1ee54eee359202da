import json
import random

import pytest

import tarnwick

dask = pytest.importorskip("dask")
import tarnwick.dask as tdask  # noqa: E402


@pytest.fixture(scope="module")
def log_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dask")
    rng = random.Random(11)
    paths = []
    for n in range(2):
        path = folder / f"part-{n}.ndjson"
        with open(path, "w", encoding="utf-8") as f:
            for i in range(4000):
                record = {"i": i, "file": n, "level": rng.choice(["info", "warn", "error"]),
                          "text": "é" * rng.randint(0, 40), "big": 2**70 + i}
                if rng.random() < 0.3:
                    record["extra"] = [rng.random(), None]
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
                if rng.random() < 0.01:
                    f.write("\n")
        paths.append(path)
    return paths


def expected(paths):
    return [r for p in paths for r in tarnwick.iter_lines(p)]


def test_partitions_cut_at_newlines(log_files):
    bag = tdask.read_lines(str(log_files[0]), blocksize=10_000)
    assert bag.npartitions > 10
    assert bag.compute(scheduler="sync") == expected(log_files[:1])


def test_glob_in_file_order(log_files):
    bag = tdask.read_lines(str(log_files[0].parent / "part-*.ndjson"), blocksize=50_000)
    assert bag.compute(scheduler="threads") == expected(log_files)


def test_errors(tmp_path):
    path = tmp_path / "bad.ndjson"
    path.write_bytes(b'{"a": 1}\n{"a": \n{"a": 3}\n')
    assert tdask.read_lines(str(path), errors="skip").compute(scheduler="sync") == [{"a": 1}, {"a": 3}]
    with pytest.raises(tarnwick.JSONDecodeError):
        tdask.read_lines(str(path)).compute(scheduler="sync")
    with pytest.raises(ValueError):
        tdask.read_lines(str(path), errors="ignore")


def test_to_dataframe(log_files):
    bag = tdask.read_lines(str(log_files[0]), blocksize=20_000)
    records = expected(log_files[:1])
    df = tdask.to_dataframe(bag, {"i": "int64", "level": "object", "extra": "object"})
    counts = df.groupby("level").i.count().compute(scheduler="sync").to_dict()
    want = {}
    for r in records:
        want[r["level"]] = want.get(r["level"], 0) + 1
    assert counts == want
    assert df.extra.isna().sum().compute(scheduler="sync") == sum("extra" not in r for r in records)
    frame = tdask.to_dataframe(bag, ["level", "i"]).compute(scheduler="sync")
    assert list(frame.columns) == ["level", "i"] and frame.i.tolist() == [r["i"] for r in records]


def test_local_cluster_matches_iter_lines(log_files):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as client:
            bag = tdask.read_lines([str(p) for p in log_files], blocksize=30_000)
            assert bag.npartitions > 4
            assert client.compute(bag).result() == expected(log_files)


def test_bad_line_names_file_and_line(tmp_path):
    path = tmp_path / "bad.ndjson"
    lines = [b'{"n": %d}' % i for i in range(3000)]
    lines[2345] = b'{"n": 2345,'
    path.write_bytes(b"\n".join(lines) + b"\n")
    with pytest.raises(tarnwick.JSONDecodeError) as expected:
        list(tarnwick.iter_lines(path))
    for blocksize in (1000, 7777, None):
        with pytest.raises(tarnwick.JSONDecodeError) as info:
            tdask.read_lines(str(path), blocksize=blocksize).compute(scheduler="sync")
        e = info.value
        assert (e.lineno, e.colno, e.doc) == (expected.value.lineno, expected.value.colno, lines[2345])
        assert e.lineno == 2346 and e.filename.endswith("bad.ndjson") and "bad.ndjson" in str(e)
