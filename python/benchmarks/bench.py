#!/usr/bin/env python3
"""Throughput of the tarnwick package against the standard json module and ujson.

    PYTHONPATH=build/release/python taskset -c 2 python3 python/benchmarks/bench.py [--lines-size 512MB]

loads and dumps: each corpus parsed (and each parsed corpus written) by the
three in turn, one call each, over and over; the median call of each is
reported with ratios against the peers of the same run. read_lines: records counted on a
distributed.LocalCluster of 1, 2 and 4 worker processes over one generated
log file. The corpora come from TARNWICK_TEST_DATA or ../shared/data beside
the source tree.
"""

import argparse
import json
import os
import pathlib
import statistics
import sys
import tempfile
import time

import ujson

import tarnwick
import tarnwick.dask

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPORA = ["twitter.json", "citm_catalog.json", "canada.json"]


def data_dir():
    env = os.environ.get("TARNWICK_TEST_DATA")
    return pathlib.Path(env) if env else ROOT.parent / "shared" / "data"


def measure(cases, arg, seconds):
    """Median seconds per call of each case, the cases called in turn, one
    call each, for about `seconds` in all: a busy machine slows all of them
    alike rather than whichever happened to run at the time. The clock stops
    when a call returns, before its result is freed."""
    for _, fn in cases:
        fn(arg)
    times = {name: [] for name, _ in cases}
    clock = time.perf_counter
    end = clock() + seconds
    while clock() < end or len(times[cases[0][0]]) < 5:
        for name, fn in cases:
            t = clock()
            result = fn(arg)
            times[name].append(clock() - t)
            del result  # freeing the result is not the call's work
    return {name: statistics.median(v) for name, v in times.items()}


def table(title, rows, peers):
    print(f"\n{title}")
    head = "| corpus | " + " | ".join(f"{p} MB/s" for p in peers) + " | tarnwick / json | tarnwick / ujson |"
    print(head)
    print("|" + "---|" * (len(peers) + 3))
    for corpus, size, t in rows:
        mbs = [size / t[p] / 1e6 for p in peers]
        print(f"| {corpus} | " + " | ".join(f"{m:.0f}" for m in mbs)
              + f" | {t['json'] / t['tarnwick']:.2f}x | {t['ujson'] / t['tarnwick']:.2f}x |")


def bench_documents(seconds):
    folder = data_dir() / "benchmark-corpus"
    peers = ["tarnwick", "json", "ujson"]
    load_rows, dump_rows = [], []
    for name in CORPORA:
        path = folder / name
        if not path.exists():
            print(f"skipping {name}: not found under {folder}", file=sys.stderr)
            continue
        data = path.read_bytes()
        t = measure([("tarnwick", tarnwick.loads), ("json", json.loads), ("ujson", ujson.loads)],
                    data, seconds)
        load_rows.append((name, len(data), t))
        value = json.loads(data)
        out_size = len(tarnwick.dumps(value).encode())
        t = measure([("tarnwick", tarnwick.dumps),
                     ("json", lambda v: json.dumps(v, separators=(",", ":"), ensure_ascii=False)),
                     ("ujson", lambda v: ujson.dumps(v, ensure_ascii=False, escape_forward_slashes=False))],
                    value, seconds)
        dump_rows.append((name, out_size, t))
    table("loads (bytes in, objects out; MB of input per second)", load_rows, peers)
    table("dumps (objects in, str out; MB of output per second)", dump_rows, peers)


def bench_lines(size, workers_list, blocksize):
    import dask
    import distributed

    sys.path.insert(0, str(ROOT / "examples" / "python"))
    from log_cluster import write_log

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "log.ndjson")
        size = write_log(path, size)
        print(f"\nread_lines: records counted on a LocalCluster, {size / 1e6:.0f} MB log, blocksize {blocksize}")
        print("| workers | seconds | MB/s | speed-up over 1 worker |")
        print("|---|---|---|---|")
        small = os.path.join(folder, "warm.ndjson")
        write_log(small, 100_000)
        base = None
        for workers in workers_list:
            # In trials a second count on the same cluster came back in
            # milliseconds, so every timing is the first count of the log on
            # a new cluster, after a small file has warmed the workers.
            times = []
            for _ in range(3):
                with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                              host="127.0.0.1", dashboard_address=None, silence_logs=40) as cluster, \
                        distributed.Client(cluster) as client:
                    client.wait_for_workers(workers)
                    tarnwick.dask.read_lines(small, blocksize=10_000).count().compute()
                    bag = tarnwick.dask.read_lines(path, blocksize=blocksize)
                    t = time.perf_counter()
                    dask.compute(bag.count())
                    times.append(time.perf_counter() - t)
            t = statistics.median(times)
            base = base or t
            print(f"| {workers} | {t:.2f} | {size / t / 1e6:.0f} | {base / t:.2f}x |", flush=True)
        print("\niter_lines in this process (threads parse, this thread builds objects)")
        print("| jobs | MB/s |")
        print("|---|---|")
        for jobs in (1, 2, 4):
            t = time.perf_counter()
            for _ in tarnwick.iter_lines(path, jobs=jobs):
                pass
            print(f"| {jobs} | {size / (time.perf_counter() - t) / 1e6:.0f} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=5.0, help="time per corpus and operation")
    ap.add_argument("--lines-size", default="512MB")
    ap.add_argument("--blocksize", type=int, default=8 << 20)
    ap.add_argument("--skip-documents", action="store_true")
    ap.add_argument("--skip-lines", action="store_true")
    args = ap.parse_args()
    print(f"tarnwick {tarnwick.__version__}, kernel {tarnwick._tarnwick._kernel()}, "
          f"Python {sys.version.split()[0]}, ujson {ujson.__version__}")
    if not args.skip_documents:
        bench_documents(args.seconds)
    if not args.skip_lines:
        sys.path.insert(0, str(ROOT / "examples" / "python"))
        from log_cluster import parse_size
        bench_lines(parse_size(args.lines_size), [1, 2, 4], args.blocksize)


if __name__ == "__main__":
    main()
