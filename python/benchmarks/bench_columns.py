#!/usr/bin/env python3
"""Columnar reading of a generated log, one process: tarnwick.read_columns
(jobs 1 and 4, and numeric columns only) against iter_lines +
DataFrame.from_records and pandas.read_json(lines=True), in one run.

    PYTHONPATH=build/release/python taskset -c 2-5 python3 python/benchmarks/bench_columns.py [--size 200MB]

Each way is timed three times, the ways taking turns; the median is reported.
"""

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time

import pandas

import tarnwick
import tarnwick.pandas

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "examples" / "python"))
from log_cluster import parse_size, write_log  # noqa: E402

COLUMNS = {"service": "str", "status": "int64", "latency_ms": "float64", "country": ("/user/country", "str")}
NUMERIC = {"status": "int64", "latency_ms": "float64", "ts": "int64"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=parse_size, default=parse_size("200MB"))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "log.ndjson")
        size = write_log(path, args.size)
        ways = {
            "read_columns jobs=1": lambda: tarnwick.pandas.read_lines(path, COLUMNS),
            "read_columns jobs=4": lambda: tarnwick.pandas.read_lines(path, COLUMNS, jobs=4),
            "read_columns numeric, jobs=1": lambda: tarnwick.read_columns(path, NUMERIC),
            "iter_lines + from_records": lambda: pandas.DataFrame.from_records(
                ({"service": r["service"], "status": r["status"], "latency_ms": r["latency_ms"],
                  "country": r["user"]["country"]} for r in tarnwick.iter_lines(path))),
            "pandas.read_json(lines=True)": lambda: pandas.read_json(path, lines=True)[
                ["service", "status", "latency_ms"]],
        }
        times = {name: [] for name in ways}
        for _ in range(3):
            for name, fn in ways.items():
                t = time.perf_counter()
                result = fn()
                times[name].append(time.perf_counter() - t)
                del result
        base = statistics.median(times["read_columns jobs=1"])
        print(f"log of {size / 1e6:.0f} MB, columns service, status, latency_ms, /user/country")
        print("| way | seconds | MB/s | time against read_columns jobs=1 |")
        print("|---|---|---|---|")
        for name, t in times.items():
            m = statistics.median(t)
            print(f"| {name} | {m:.2f} | {size / m / 1e6:.0f} | {m / base:.2f}x |")


if __name__ == "__main__":
    main()
