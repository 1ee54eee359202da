"""Newline-delimited JSON straight into a pandas.DataFrame.

read_lines reads the requested fields with tarnwick.read_columns and builds
the frame from the finished columns, with pandas' nullable dtypes where a
value can be missing: Int64 for int64, boolean for bool, string for str,
object and json; float64 keeps NaN and the datetime columns NaT.
"""

from ._columns import _specs, read_columns

__all__ = ["read_lines", "frame_dtypes"]

# The pandas dtype of each read_columns dtype.
_PANDAS = {
    "int64": "Int64",
    "float64": "float64",
    "bool": "boolean",
    "str": "string",
    "object": "string",
    "json": "string",
    "datetime64[ms]": "datetime64[ns]",
    "datetime64[s]": "datetime64[ns]",
}


def frame_dtypes(columns):
    """The pandas dtype of each column read_lines gives for `columns`."""
    return {name: _PANDAS[dtype] for name, _, dtype in _specs(columns)}


def _series(values, dtype):
    import numpy
    import pandas

    if dtype == "float64":
        return values
    mask = numpy.ma.getmaskarray(values)
    data = numpy.ma.getdata(values)
    if dtype == "int64":
        return pandas.arrays.IntegerArray(data, mask.copy())
    if dtype == "bool":
        return pandas.arrays.BooleanArray(data, mask.copy())
    if dtype.startswith("datetime64"):
        # NaT lies under the mask already; pandas 1.5 keeps nanoseconds.
        return data.astype("datetime64[ns]")
    return pandas.array(data, dtype="string")


def _frame(arrays, specs):
    import pandas

    return pandas.DataFrame(
        {name: _series(arrays[name], dtype) for name, _, dtype in specs},
        columns=[name for name, _, _ in specs])


def read_lines(source, columns, **kw):
    """A pandas.DataFrame of the given fields of newline-delimited JSON.

    source, columns and the keywords (errors, jobs, chunk_size) are those of
    tarnwick.read_columns; the frame has one column per entry of `columns`,
    in that order, and a row per record. Missing values are pandas.NA in the
    Int64, boolean and string columns, NaN in float64 and NaT in datetime
    columns.
    """
    specs = _specs(columns)
    return _frame(read_columns(source, columns, **kw), specs)
