"""The error raised for text that is not JSON."""


class JSONDecodeError(ValueError):
    """Text that is not valid JSON.

    msg: the parser's message, which starts with the name of the fault.
    doc: the text that was parsed (for iter_lines, the bad line).
    pos: where in doc the fault was found (characters of a str, bytes of
         bytes-like input).
    lineno, colno: the line and column of the fault, both from 1 (for
         iter_lines, the line of the file).
    """

    def __init__(self, msg, doc, pos, lineno, colno):
        super().__init__(f"{msg}: line {lineno} column {colno} (char {pos})")
        self.msg = msg
        self.doc = doc
        self.pos = pos
        self.lineno = lineno
        self.colno = colno

    __module__ = "tarnwick"

    def __reduce__(self):
        return self.__class__, (self.msg, self.doc, self.pos, self.lineno, self.colno)
