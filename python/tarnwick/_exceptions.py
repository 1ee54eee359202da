"""The error raised for text that is not JSON."""

import json


def _location(doc, pos):
    """json's line and column (both from 1) of index `pos` in a str or bytes doc."""
    newline = b"\n" if isinstance(doc, (bytes, bytearray)) else "\n"
    try:
        lineno = doc.count(newline, 0, pos) + 1
        colno = pos - doc.rfind(newline, 0, pos)
    except (AttributeError, TypeError):
        return 1, pos + 1
    return lineno, colno


class JSONDecodeError(json.JSONDecodeError):
    """Text that is not valid JSON; a json.JSONDecodeError (and so a ValueError).

    Built as json builds it, JSONDecodeError(msg, doc, pos), with lineno and
    colno derived from doc and pos. The module passes them itself where it
    knows better (for iter_lines, the line of the file), and names the file in
    `filename` when there is one.

    msg: the parser's message, which starts with the name of the fault.
    doc: the text that was parsed (for iter_lines, the bad line).
    pos: where in doc the fault was found (characters of a str, bytes of
         bytes-like input).
    lineno, colno: the line and column of the fault, both from 1.
    filename: the file that held the text, or None.
    """

    def __init__(self, msg, doc, pos, *, lineno=None, colno=None, filename=None):
        derived_line, derived_col = _location(doc, pos)
        lineno = derived_line if lineno is None else lineno
        colno = derived_col if colno is None else colno
        text = f"{msg}: line {lineno} column {colno} (char {pos})"
        if filename is not None:
            text = f"{filename}: {text}"
        ValueError.__init__(self, text)
        self.msg = msg
        self.doc = doc
        self.pos = pos
        self.lineno = lineno
        self.colno = colno
        self.filename = filename

    __module__ = "tarnwick"

    def __reduce__(self):
        return (self.__class__, (self.msg, self.doc, self.pos),
                {"lineno": self.lineno, "colno": self.colno, "filename": self.filename,
                 "args": self.args})

    def __setstate__(self, state):
        self.args = state.pop("args")
        self.__dict__.update(state)
