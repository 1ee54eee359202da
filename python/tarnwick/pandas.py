"""Newline-delimited JSON straight into pandas DataFrames.

read_lines reads the chosen fields of every record with tarnwick.read_columns
(in C++, without a Python object per record) and makes a DataFrame of them.
"""

from ._columns import column_spec, read_spec

__all__ = ["read_lines", "frame_of", "meta_of"]

# dtype asked for -> the pandas dtype of its column (nullable where values
# can be missing).
PANDAS_DTYPES = {
    "int64": "Int64",
    "float64": "float64",
    "bool": "boolean",
    "str": "string",
    "json": "string",
    "object": "object",
    "datetime64[ms]": "datetime64[ns]",
    "datetime64[s]": "datetime64[ns]",
}


def frame_of(arrays, spec):
    """The DataFrame of read_columns' arrays."""
    import numpy
    import pandas

    data = {}
    for name, _, dtype in spec:
        a = arrays[name]
        if dtype == "int64":
            data[name] = pandas.arrays.IntegerArray(numpy.asarray(a.data), numpy.asarray(a.mask))
        elif dtype == "bool":
            data[name] = pandas.arrays.BooleanArray(numpy.asarray(a.data), numpy.asarray(a.mask))
        elif dtype in ("str", "json"):
            data[name] = pandas.array(numpy.asarray(a.data), dtype="string")
        elif dtype == "object":
            data[name] = numpy.asarray(a.data)
        elif dtype.startswith("datetime64"):
            # pandas 1.5 keeps nanoseconds only.
            data[name] = pandas.Series(a.astype("datetime64[ns]"))
        else:
            data[name] = a
    return pandas.DataFrame(data, columns=[name for name, _, _ in spec])


def meta_of(columns):
    """An empty DataFrame with the columns and dtypes read_lines gives."""
    import pandas

    spec = column_spec(columns)
    return pandas.DataFrame({name: pandas.Series([], dtype=PANDAS_DTYPES[dtype]) for name, _, dtype in spec},
                            columns=[name for name, _, _ in spec])


def read_lines(source, columns, **kw):
    """A pandas.DataFrame of the chosen fields of every record.

    source, columns and the keywords (errors, jobs, chunk_size) as
    tarnwick.read_columns. Column dtypes: int64 -> Int64, bool -> boolean,
    str and json -> string (all nullable: a missing value is <NA>), float64
    (NaN), datetime64[ms] / [s] -> datetime64[ns] (NaT), object -> object
    (None).
    """
    spec = column_spec(columns)
    return frame_of(read_spec(source, spec, **kw), spec)
