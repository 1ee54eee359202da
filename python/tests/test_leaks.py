import gc
import io
import json
import os
import sys

import pytest

import tarnwick


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
@pytest.mark.skipif(bool(os.environ.get("TARNWICK_PY_SANITIZED")),
                    reason="the address sanitizer keeps freed memory in quarantine")
def test_a_million_loads_keep_memory_flat():
    # Every object a parse builds must be freed with its result: keys shared
    # through the cache, big integers, the error path.
    docs = ['{"a": [1, 2.5, "x\u00e9"], "b": {"c": null}, "a": 12345678901234567890123}',
            '"just a string"', "[]"]
    for d in docs * 10000:
        tarnwick.loads(d)
    gc.collect()
    before_objects = len(gc.get_objects())
    before = rss_bytes()
    for i in range(1_000_000):
        tarnwick.loads(docs[i % 3])
    for _ in range(20000):
        try:
            tarnwick.loads('{"a": [1, ')
        except tarnwick.JSONDecodeError:
            pass
        tarnwick.dumps({"k": [1, "v", 2.5, None, 10**30]})
    gc.collect()
    assert len(gc.get_objects()) - before_objects < 100
    assert rss_bytes() - before < 8 << 20


def test_results_hold_their_own_references():
    text = '{"key": ["s", 12345678901234567890123]}'
    ours, theirs = tarnwick.loads(text), json.loads(text)
    assert sys.getrefcount(ours) == sys.getrefcount(theirs)
    assert sys.getrefcount(ours["key"]) == sys.getrefcount(theirs["key"])
    assert sys.getrefcount(ours["key"][1]) == sys.getrefcount(theirs["key"][1])
    records = list(tarnwick.iter_lines(io.BytesIO(b'{"key": 1}\n' * 1000)))
    key = next(iter(records[0]))
    # One str object shared by the 1000 dicts (plus the name here and the
    # call's argument): the cache gave up its own reference.
    assert sys.getrefcount(key) == 1000 + 2


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
@pytest.mark.skipif(bool(os.environ.get("TARNWICK_PY_SANITIZED")),
                    reason="the address sanitizer keeps freed memory in quarantine")
@pytest.mark.parametrize("jobs", [1, 4])
def test_iter_lines_memory_is_bounded(tmp_path, jobs):
    # 60 MB of records read 256 KiB at a time: the iterator may hold a few
    # chunks and their parsed tapes, never the file.
    line = (json.dumps({"id": 1, "text": "x" * 200, "values": list(range(30))}) + "\n").encode()
    block = line * ((1 << 20) // len(line) + 1)
    path = tmp_path / "big.ndjson"
    with open(path, "wb") as f:
        for _ in range(60):
            f.write(block)
    gc.collect()
    before = rss_bytes()
    peak = before
    for i, record in enumerate(tarnwick.iter_lines(path, jobs=jobs, chunk_size=1 << 18)):
        if i % 5000 == 0:
            peak = max(peak, rss_bytes())
    assert record["id"] == 1
    assert peak - before < 20 << 20
