#!/usr/bin/env python3
"""Counts and groups the records of a generated log on a local Dask cluster.

Writes a newline-delimited JSON log of the given size (unless the file is
already there), starts a distributed.LocalCluster of worker processes, reads
the log with tarnwick.dask.read_lines (each partition a byte range of the file
cut at newlines, parsed by tarnwick in the worker) and computes, in one pass:
the number of records, the records per level, and per service the number of
requests and the mean latency.

With --columns it reads only the fields it needs, with
tarnwick.dask.read_columns: each partition becomes a pandas DataFrame in the
worker, straight from the bytes, without a Python object per record.

    python3 examples/python/log_cluster.py --size 4GiB --workers 4
    python3 examples/python/log_cluster.py --size 4GiB --workers 4 --columns
"""

import argparse
import importlib
import json
import os
import random
import re
import time

import dask
import distributed

import tarnwick
import tarnwick.dask

UNITS = {"": 1, "B": 1, "KB": 10**3, "MB": 10**6, "GB": 10**9, "KIB": 2**10, "MIB": 2**20, "GIB": 2**30}


def parse_size(text):
    m = re.fullmatch(r"\s*([0-9.]+)\s*([A-Za-z]*)\s*", text)
    if not m or m.group(2).upper() not in UNITS:
        raise argparse.ArgumentTypeError(f"not a size: {text!r}")
    return int(float(m.group(1)) * UNITS[m.group(2).upper()])


def make_records(rng, count):
    services = ["auth", "billing", "search", "upload", "feed", "mail"]
    levels = ["debug", "info", "info", "info", "warn", "error"]
    countries = ["de", "fr", "jp", "br", "us", "in", "ng"]
    for i in range(count):
        yield {
            "ts": 1_766_000_000_000 + i * 37,
            "level": rng.choice(levels),
            "service": rng.choice(services),
            "status": rng.choice([200, 200, 200, 201, 204, 304, 400, 404, 500, 503]),
            "latency_ms": round(rng.lognormvariate(3, 1), 3),
            "user": {"id": rng.randrange(10**9), "country": rng.choice(countries)},
            "path": "/" + "/".join(rng.choice(["api", "v2", "items", "users", "search", "static"])
                                   for _ in range(rng.randint(1, 4))),
            "tags": rng.sample(["mobile", "beta", "cached", "retry", "eu", "ü-ñ"], rng.randint(0, 3)),
            "msg": rng.choice(["ok", "request served", "cache miss, fetched upstream",
                               "timeout talking to \"db-3\"", "payload too large: 2.1 MB"]),
        }


def write_log(path, size, seed=1):
    """Writes about `size` bytes of log: a block of distinct records, repeated."""
    rng = random.Random(seed)
    block = "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in make_records(rng, 50_000)).encode()
    written = 0
    with open(path, "wb") as f:
        while written < size:
            part = block[: size - written] if size - written < len(block) else block
            if len(part) < len(block):
                part = part[: part.rfind(b"\n") + 1] or block
            f.write(part)
            written += len(part)
    return written


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=parse_size, default=parse_size("2GiB"), help="log size (default 2GiB)")
    ap.add_argument("--workers", type=int, default=4, help="worker processes (default 4)")
    ap.add_argument("--blocksize", default="64MiB", help="bytes per partition (default 64MiB)")
    ap.add_argument("--path", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "tarnwick-example-log.ndjson"))
    ap.add_argument("--keep", action="store_true", help="keep the log file afterwards")
    ap.add_argument("--columns", action="store_true",
                    help="read only the needed fields into dataframe columns (read_columns)")
    args = ap.parse_args()

    if not os.path.exists(args.path) or os.path.getsize(args.path) < args.size * 0.99:
        t = time.perf_counter()
        n = write_log(args.path, args.size)
        print(f"wrote {n / 1e9:.2f} GB to {args.path} in {time.perf_counter() - t:.1f} s")
    size = os.path.getsize(args.path)

    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        # Imports in the workers first, so that the time is the reading's.
        client.run(importlib.import_module, "tarnwick.pandas")
        t = time.perf_counter()
        if args.columns:
            frame = tarnwick.dask.read_columns(
                args.path, {"level": "str", "service": "str", "status": "int64", "latency_ms": "float64"},
                blocksize=args.blocksize)
            per_service = frame.groupby("service").latency_ms.agg(["count", "mean"])
            count, per_level, per_service = dask.compute(
                frame.level.size, frame.level.value_counts(), per_service)
            per_level = per_level.items()
            npartitions = frame.npartitions
        else:
            records = tarnwick.dask.read_lines(args.path, blocksize=args.blocksize)
            frame = tarnwick.dask.to_dataframe(
                records, {"service": "object", "status": "int64", "latency_ms": "float64"})
            per_service = frame.groupby("service").latency_ms.agg(["count", "mean"])
            count, per_level, per_service = dask.compute(
                records.count(), records.pluck("level").frequencies(), per_service)
            npartitions = records.npartitions
        elapsed = time.perf_counter() - t

    print(f"{count} records in {npartitions} partitions, {size / 1e9:.2f} GB "
          f"in {elapsed:.1f} s on {args.workers} workers ({size / elapsed / 1e9:.2f} GB/s)")
    print("records per level:", dict(sorted(per_level)))
    print("requests and mean latency (ms) per service:")
    print(per_service.sort_index().to_string())
    if not args.keep:
        os.remove(args.path)


if __name__ == "__main__":
    main()
