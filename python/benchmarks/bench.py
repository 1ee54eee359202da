#!/usr/bin/env python3
"""Throughput of the tarnwick package against the standard json module, ujson
and python-rapidjson (Debian's python3-ujson and python3-rapidjson).

    PYTHONPATH=build/release/python taskset -c 2 python3 python/benchmarks/bench.py [--lines-size 512MB]
        [--baseline OTHER_BUILD/python [--against-baseline] [--json FILE]]

loads and dumps: each corpus parsed (bytes and str) and each parsed corpus
written (compact, and with indent=2, sort_keys=True) by every peer in turn,
one call each, over and over; the median call of each is
reported with ratios against the peers of the same run. read_lines: records counted on a
distributed.LocalCluster of 1, 2 and 4 worker processes over one generated
log file. The corpora come from TARNWICK_TEST_DATA or ../shared/data beside
the source tree.

--baseline adds the module of another build to the loads and dumps tables;
with --against-baseline the peers are left out and only the two builds are
measured (compact and indented dumps too), and --json writes the median
seconds per call of each case and build (bench/compare_revisions.py --python
runs it so).
"""

import argparse
import json
import os
import pathlib
import statistics
import sys
import tempfile
import time

import tarnwick

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPORA = ["twitter.json", "citm_catalog.json", "canada.json"]


def data_dir():
    env = os.environ.get("TARNWICK_TEST_DATA")
    return pathlib.Path(env) if env else ROOT.parent / "shared" / "data"


def measure(cases, arg, seconds):
    """Median seconds per call of each case, the cases called in turn, one
    call each (forwards, then backwards), for about `seconds` in all: a busy machine slows all of them
    alike rather than whichever happened to run at the time. The clock stops
    when a call returns, before its result is freed."""
    for _, fn in cases:
        fn(arg)
    times = {name: [] for name, _ in cases}
    clock = time.perf_counter
    end = clock() + seconds
    rounds = 0
    while clock() < end or len(times[cases[0][0]]) < 5:
        # Every other round in reverse order: a call runs faster after some
        # cases than after others (what the one before left in the caches
        # and the allocator), and no case should always follow the same one.
        rounds += 1
        for name, fn in (cases if rounds % 2 else cases[::-1]):
            t = clock()
            result = fn(arg)
            times[name].append(clock() - t)
            del result  # freeing the result is not the call's work
    return {name: statistics.median(v) for name, v in times.items()}


def table(title, rows, peers):
    """Rows of (corpus, bytes, seconds per peer): MB/s of each peer, then
    tarnwick's speed as a multiple of each other peer's."""
    others = [p for p in peers if p != "tarnwick"]
    print(f"\n{title}")
    print("| corpus | " + " | ".join(f"{p} MB/s" for p in peers) + " | "
          + " | ".join(f"tarnwick / {p}" for p in others) + " |")
    print("|" + "---|" * (1 + len(peers) + len(others)))
    for corpus, size, t in rows:
        mbs = [size / t[p] / 1e6 for p in peers]
        print(f"| {corpus} | " + " | ".join(f"{m:.0f}" for m in mbs) + " | "
              + " | ".join(f"{t[p] / t['tarnwick']:.2f}x" for p in others) + " |", flush=True)


def baseline_module(path):
    """The _tarnwick module of another build (python/ of its build tree),
    loaded beside this one under another package name."""
    import importlib.util

    found = sorted(pathlib.Path(path, "tarnwick").glob("_tarnwick*.so"))
    if not found:
        sys.exit(f"no _tarnwick module under {path}/tarnwick")
    spec = importlib.util.spec_from_file_location("tarnwick_baseline._tarnwick", found[0])
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def bench_against_baseline(seconds, baseline):
    """loads (bytes and str) and dumps (compact, and indent=2 with sorted keys)
    of this build and the baseline alone: {"loads_bytes/twitter": {"tarnwick":
    seconds, "baseline": seconds}, ...}."""
    folder = data_dir() / "benchmark-corpus"
    peers = ["tarnwick", "baseline"]
    medians = {}
    rows = {"loads_bytes": [], "loads_str": [], "dumps": [], "dumps_indent": []}
    for name in CORPORA:
        path = folder / name
        if not path.exists():
            print(f"skipping {name}: not found under {folder}", file=sys.stderr)
            continue
        data = path.read_bytes()
        value = json.loads(data)
        corpus = name.split(".")[0]
        jobs = [("loads_bytes", [("tarnwick", tarnwick.loads), ("baseline", baseline.loads)], data, len(data)),
                ("loads_str", [("tarnwick", tarnwick.loads), ("baseline", baseline.loads)], data.decode(),
                 len(data)),
                ("dumps", [("tarnwick", tarnwick.dumps), ("baseline", baseline.dumps)], value,
                 len(tarnwick.dumps(value).encode())),
                ("dumps_indent", [("tarnwick", lambda v: tarnwick.dumps(v, indent=2, sort_keys=True)),
                                  ("baseline", lambda v: baseline.dumps(v, indent=2, sort_keys=True))], value,
                 len(tarnwick.dumps(value, indent=2, sort_keys=True).encode()))]
        for job, cases, arg, size in jobs:
            t = measure(cases, arg, seconds)
            medians[f"{job}/{corpus}"] = t
            rows[job].append((name, size, t))
    titles = {"loads_bytes": "loads (bytes in; MB of input per second)",
              "loads_str": "loads (str in; MB of input per second)",
              "dumps": "dumps, compact (MB of output per second)",
              "dumps_indent": "dumps, indent=2, sort_keys=True (MB of output per second)"}
    for job, title in titles.items():
        table(title, rows[job], peers)
    return medians


def bench_documents(seconds, baseline):
    import rapidjson
    import ujson

    print(f"ujson {ujson.__version__}")
    folder = data_dir() / "benchmark-corpus"
    load_peers = ["tarnwick", "ujson", "rapidjson", "json"] + (["baseline"] if baseline else [])
    load_rows = {"bytes": [], "str": []}
    dump_rows, pretty_rows = [], []
    for name in CORPORA:
        path = folder / name
        if not path.exists():
            print(f"skipping {name}: not found under {folder}", file=sys.stderr)
            continue
        data = path.read_bytes()
        for form, arg in (("bytes", data), ("str", data.decode())):
            cases = [("tarnwick", tarnwick.loads), ("ujson", ujson.loads), ("rapidjson", rapidjson.loads),
                     ("json", json.loads)]
            if baseline:
                cases.append(("baseline", baseline.loads))
            load_rows[form].append((name, len(data), measure(cases, arg, seconds)))
        value = json.loads(data)
        out_size = len(tarnwick.dumps(value).encode())
        cases = [("tarnwick", tarnwick.dumps),
                 ("ujson", lambda v: ujson.dumps(v, ensure_ascii=False, escape_forward_slashes=False)),
                 ("rapidjson", lambda v: rapidjson.dumps(v, ensure_ascii=False)),
                 ("json", lambda v: json.dumps(v, separators=(",", ":"), ensure_ascii=False))]
        if baseline:
            cases.append(("baseline", baseline.dumps))
        dump_rows.append((name, out_size, measure(cases, value, seconds)))
        pretty_size = len(tarnwick.dumps(value, indent=2, sort_keys=True).encode())
        cases = [("tarnwick", lambda v: tarnwick.dumps(v, indent=2, sort_keys=True)),
                 ("json", lambda v: json.dumps(v, indent=2, sort_keys=True, ensure_ascii=False))]
        pretty_rows.append((name, pretty_size, measure(cases, value, seconds)))
    for form in ("bytes", "str"):
        table(f"loads ({form} in, objects out; MB of input per second)", load_rows[form], load_peers)
    table("dumps, compact (objects in, str out; MB of output per second)", dump_rows,
          ["tarnwick", "ujson", "rapidjson", "json"] + (["baseline"] if baseline else []))
    table("dumps, indent=2, sort_keys=True (MB of output per second)", pretty_rows, ["tarnwick", "json"])


def bench_lines(size, workers_list, blocksize):
    import dask
    import distributed

    import tarnwick.dask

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
    ap.add_argument("--baseline", metavar="DIR",
                    help="python/ folder of another build, measured beside this one as 'baseline'")
    ap.add_argument("--against-baseline", action="store_true",
                    help="measure this build and the baseline only (needs --baseline)")
    ap.add_argument("--json", metavar="FILE", help="with --against-baseline: the medians, as JSON")
    args = ap.parse_args()
    if args.against_baseline and not args.baseline:
        ap.error("--against-baseline needs --baseline")
    print(f"tarnwick {tarnwick.__version__}, kernel {tarnwick._tarnwick._kernel()}, "
          f"Python {sys.version.split()[0]}")
    if args.against_baseline:
        medians = bench_against_baseline(args.seconds, baseline_module(args.baseline))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(medians, f, indent=1)
        return
    if not args.skip_documents:
        bench_documents(args.seconds, baseline_module(args.baseline) if args.baseline else None)
    if not args.skip_lines:
        sys.path.insert(0, str(ROOT / "examples" / "python"))
        from log_cluster import parse_size
        bench_lines(parse_size(args.lines_size), [1, 2, 4], args.blocksize)


if __name__ == "__main__":
    main()
