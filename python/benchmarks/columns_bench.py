#!/usr/bin/env python3
"""Columnar reading against the per-record paths, on the example's log.

    PYTHONPATH=build/release/python taskset -c 0-7 python3 python/benchmarks/columns_bench.py

One process: the columns service (str), status (int64), latency_ms (float64)
and /user/country (str) read by pandas.read_json(lines=True), by iter_lines
plus DataFrame.from_records, and by tarnwick.read_columns and
tarnwick.pandas.read_lines with 1 and 4 jobs; then the numeric columns
status, latency_ms and ts alone. The cases run in turn, one call each, for
several rounds, and the median of each is reported with ratios from the same
run. The slow peers make a full-size run long, so these cases read a prefix
of the log (--single-size).

Dask: the example's computation (records, records per level, requests and
mean latency per service) through read_lines + to_dataframe and through
read_columns, on a LocalCluster of 4 and of 1 worker processes, over the
whole log.
"""

import argparse
import importlib
import importlib.util
import os
import pathlib
import statistics
import time

import pandas

import tarnwick
import tarnwick.dask
import tarnwick.pandas

ROOT = pathlib.Path(__file__).resolve().parents[2]

COLUMNS = {"service": "str", "status": "int64", "latency_ms": "float64",
           "country": ("/user/country", "str")}
NUMERIC = {"status": "int64", "latency_ms": "float64", "ts": "int64"}


def example():
    spec = importlib.util.spec_from_file_location("log_cluster", ROOT / "examples/python/log_cluster.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_json(path):
    frame = pandas.read_json(path, lines=True)
    return pandas.DataFrame({"service": frame.service, "status": frame.status,
                             "latency_ms": frame.latency_ms,
                             "country": frame.user.map(lambda u: u.get("country"))})


def from_records(path):
    frame = pandas.DataFrame.from_records(list(tarnwick.iter_lines(path)))
    return pandas.DataFrame({"service": frame.service, "status": frame.status,
                             "latency_ms": frame.latency_ms,
                             "country": frame.user.map(lambda u: u.get("country"))})


def single(path, rounds):
    cases = {
        "pandas.read_json(lines=True)": lambda: read_json(path),
        "iter_lines + from_records": lambda: from_records(path),
        "read_columns, jobs=1": lambda: tarnwick.read_columns(path, COLUMNS),
        "read_columns, jobs=4": lambda: tarnwick.read_columns(path, COLUMNS, jobs=4),
        "pandas.read_lines, jobs=1": lambda: tarnwick.pandas.read_lines(path, COLUMNS),
        "numeric read_columns, jobs=1": lambda: tarnwick.read_columns(path, NUMERIC),
        "numeric read_columns, jobs=4": lambda: tarnwick.read_columns(path, NUMERIC, jobs=4),
    }
    times = {name: [] for name in cases}
    for _ in range(rounds):
        for name, case in cases.items():
            t = time.perf_counter()
            case()
            times[name].append(time.perf_counter() - t)
    return {name: statistics.median(v) for name, v in times.items()}


def dask_run(path, workers, columns, blocksize):
    import dask
    import distributed

    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        client.run(importlib.import_module, "tarnwick.pandas")
        times = []
        for _ in range(2):
            t = time.perf_counter()
            if columns:
                frame = tarnwick.dask.read_columns(
                    path, {"level": "str", "service": "str", "status": "int64", "latency_ms": "float64"},
                    blocksize=blocksize)
                dask.compute(frame.level.size, frame.level.value_counts(),
                             frame.groupby("service").latency_ms.agg(["count", "mean"]))
            else:
                records = tarnwick.dask.read_lines(path, blocksize=blocksize)
                frame = tarnwick.dask.to_dataframe(
                    records, {"service": "object", "status": "int64", "latency_ms": "float64"})
                dask.compute(records.count(), records.pluck("level").frequencies(),
                             frame.groupby("service").latency_ms.agg(["count", "mean"]))
            times.append(time.perf_counter() - t)
        return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", default="550MB", help="log size (default 550MB)")
    ap.add_argument("--single-size", default="64MB", help="prefix read by the one-process cases")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--blocksize", default="64MiB")
    ap.add_argument("--path", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "tarnwick-columns-log.ndjson"))
    ap.add_argument("--skip-dask", action="store_true")
    args = ap.parse_args()
    ex = example()
    size = ex.parse_size(args.size)
    if not os.path.exists(args.path) or os.path.getsize(args.path) < size * 0.99:
        ex.write_log(args.path, size)
    prefix = args.path + ".prefix"
    with open(args.path, "rb") as f:
        head = f.read(ex.parse_size(args.single_size))
    with open(prefix, "wb") as f:
        f.write(head[: head.rfind(b"\n") + 1])
    n = os.path.getsize(prefix)
    medians = single(prefix, args.rounds)
    base_json = medians["pandas.read_json(lines=True)"]
    base_records = medians["iter_lines + from_records"]
    print(f"one process, {n / 1e6:.0f} MB prefix, median of {args.rounds}")
    print(f"| case | MB/s | x read_json | x iter_lines+from_records |")
    print("|---|---:|---:|---:|")
    for name, t in medians.items():
        print(f"| {name} | {n / t / 1e6:.0f} | {base_json / t:.1f} | {base_records / t:.1f} |")
    print(f"jobs=4 / jobs=1: {medians['read_columns, jobs=1'] / medians['read_columns, jobs=4']:.2f} "
          f"(numeric {medians['numeric read_columns, jobs=1'] / medians['numeric read_columns, jobs=4']:.2f})")
    os.remove(prefix)
    if args.skip_dask:
        return
    total = os.path.getsize(args.path)
    runs = {}
    for workers in (4, 1):
        for columns in (False, True):
            runs[workers, columns] = dask_run(args.path, workers, columns, args.blocksize)
    print(f"Dask, {total / 1e9:.2f} GB, best of 2")
    print("| path | 4 workers s | 1 worker s | 4 vs 1 |")
    print("|---|---:|---:|---:|")
    for columns, name in ((False, "read_lines + to_dataframe"), (True, "read_columns")):
        t4, t1 = runs[4, columns], runs[1, columns]
        print(f"| {name} | {t4:.2f} | {t1:.2f} | {t1 / t4:.2f} |")
    print(f"read_columns vs read_lines, 4 workers: {runs[4, False] / runs[4, True]:.1f}x")


if __name__ == "__main__":
    main()
