"""Newline-delimited JSON on Dask: bags of records parsed by tarnwick.

read_lines cuts each file into byte ranges at newlines (one partition per
range, so every line lies wholly in one partition) and parses each range in
the worker that holds it. Computing the bag gives the records of the files in
order, the same records iter_lines gives.
"""

from ._tarnwick import _load_lines

__all__ = ["read_lines", "to_dataframe"]


def _parse_block(block, errors):
    return _load_lines(block, errors)


def read_lines(urlpath, blocksize="64 MiB", errors="strict", **storage_options):
    """A dask.bag of the records of newline-delimited JSON files.

    urlpath: a path, a glob or a list of them (any URL fsspec reads).
    blocksize: bytes per partition (an int or a string such as "64 MiB");
        None makes one partition per file.
    errors: "strict" (a bad line fails the computation with JSONDecodeError)
        or "skip" (bad lines are left out).
    storage_options: passed to the file system.
    """
    if errors not in ("strict", "skip"):
        raise ValueError(f"errors must be 'strict' or 'skip', not {errors!r}")
    import dask.bag
    from dask import delayed
    from dask.bytes import read_bytes

    _, blocks = read_bytes(
        urlpath, delimiter=b"\n", blocksize=blocksize, sample=False, **storage_options
    )
    parse = delayed(_parse_block, pure=True)
    parts = [parse(block, errors) for file_blocks in blocks for block in file_blocks]
    if not parts:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_delayed(parts)


def to_dataframe(bag, columns):
    """A dask.dataframe of the given fields of a bag of records (dicts).

    columns: a list of field names, or a dict of field name to dtype. With a
    list, the column types come from the bag's first record (which computes
    the first partition); a dict gives them up front. A record that lacks a
    field has a missing value there; fields not named are left out.
    """
    if isinstance(columns, dict):
        return bag.to_dataframe(meta=dict(columns))
    return bag.to_dataframe(columns=list(columns))
