"""MEDLINE and PubMed tagged text as Python records.

    import kirolane
    for ref in kirolane.read("pubmed-export.txt"):
        print(ref["pmid"], ref["title"], ref["authors"])

    df = kirolane.read_dataframe("pubmed-export.txt")   # a pandas.DataFrame

Each reference is a dict keyed by the column names the command line's -H writes
(pmid, title, ..., author_affiliations for a PubMed export; UI, AU, TI, ... for
an old-style MEDLINE download). A text column is a str, a list column (authors,
MeSH terms, article IDs, ...) a list of str, and author_affiliations a list of
lists: one list of affiliations per author, in the order of authors_full. The
values are those `kirolane --format=jsonl` writes.

The translation runs on a thread of its own without the GIL; the references
come over in batches, so memory holds a few batches, not the file. Two Python
threads may read two inputs at once.
"""

import atexit as _atexit
import codecs as _codecs
import io as _io
import os as _os
import weakref as _weakref

from . import _kirolane

__version__ = _kirolane.version
__all__ = ["read", "read_dataframe", "columns", "tables", "Error", "Notice", "Outcome",
           "__version__"]

# References handed over at once, and how many batches may wait.
_BATCH = 1000
_DEPTH = 2


class Error(Exception):
    """A translation (or a table) that ended in a fatal error.

    status: the exit status the command line would end with (10 a file that
        cannot be opened, 30 a field too large for an old table, 40 a run that
        stopped before the end of its input, 120 out of memory, ...);
    where: the routine that reported it ("" for an early stop);
    what: what went wrong;
    input: the name of the input or file it concerns ("" for none);
    outcome: the kirolane.Outcome of the translation, when it got that far
        (the references before the error were given).
    """

    def __init__(self, status, where, what, input=""):
        super().__init__(status, where, what, input)
        self.status = status
        self.where = where
        self.what = what
        self.input = input
        self.outcome = None

    def __str__(self):
        text = f"{self.where}: {self.what}" if self.where else self.what
        if self.input:
            text += f" ({self.input!r})"
        return f"{text} [status {self.status}]"


class Notice(UserWarning):
    """A condition the translation met that did not stop it: the warning category
    of kirolane's notices. code: 1 to 20, as the command line's notice report
    numbers them; text: its text (notice 3's names the IDs it dropped); count:
    for notice 3 how many different IDs were dropped, else 1.
    """

    def __init__(self, code, text, count=1):
        super().__init__(code, text, count)
        self.code = code
        self.text = text
        self.count = count

    def __str__(self):
        return f"notice code: {self.code:2d} -- {self.text}"

    def __eq__(self, other):
        if not isinstance(other, Notice):
            return NotImplemented
        return (self.code, self.text, self.count) == (other.code, other.text, other.count)

    def __hash__(self):
        return hash((self.code, self.text, self.count))


class Outcome:
    """What came of a translation: references (started), duplicates (of them,
    left out by unique=True), status (0, 40 for a stop before the end of the
    input, or the fatal error's), notices (a list of kirolane.Notice) and
    failure (a kirolane.Error, or None)."""

    __slots__ = ("references", "duplicates", "status", "notices", "failure")

    def __init__(self, references, duplicates, status, notices, failure):
        self.references = references
        self.duplicates = duplicates
        self.status = status
        self.notices = notices
        self.failure = failure

    def __repr__(self):
        return (f"Outcome(references={self.references}, duplicates={self.duplicates}, "
                f"status={self.status}, notices={self.notices!r}, failure={self.failure!r})")


_ENCODINGS = {"utf-8": 0, "iso8859-1": 1, "cp1252": 2, "cp437": 3, "cp850": 4}
_ERRORS = ("raise", "warn")


def _encoding(name):
    try:
        return _ENCODINGS[_codecs.lookup(name).name]
    except (LookupError, KeyError):
        raise ValueError(f"encoding {name!r}: kirolane reads utf-8, latin1, cp1252, cp437 "
                         "or cp850") from None


def _table(table):
    """(kind, value) of a table argument: None, a built-in name, or the path of a
    configuration file."""
    if table is None:
        return "", ""
    if isinstance(table, str) and table in _kirolane.builtin_tables():
        return "builtin", table
    if isinstance(table, (str, bytes, _os.PathLike)):
        return "file", _os.fsencode(table)
    raise TypeError(f"table must be None, a built-in table's name or a configuration file's "
                    f"path, not {type(table).__name__}")


def _source(source):
    """(kind, value, name) of a source argument."""
    if isinstance(source, bytes):
        return "bytes", source, ""
    if isinstance(source, (bytearray, memoryview)):
        return "bytes", bytes(source), ""
    if isinstance(source, (str, _os.PathLike)):
        path = _os.fspath(source)
        return "path", _os.fsencode(path), ""
    if isinstance(source, _io.TextIOBase):
        raise TypeError("the file is open in text mode: open it in binary mode ('rb')")
    if hasattr(source, "readinto") or hasattr(source, "read"):
        name = getattr(source, "name", "")
        return "file", source, _os.fsencode(name) if isinstance(name, (str, bytes)) else b""
    raise TypeError("source must be a path, bytes or a binary file object, not "
                    f"{type(source).__name__}")


# Readers still running, stopped before the interpreter finalizes (a worker
# waiting for the GIL then would never get it).
_running = _weakref.WeakSet()


@_atexit.register
def _close_running():
    for reader in list(_running):
        reader.close()


def _reader(source, table, encoding, unique, keep_quotes, errors):
    if errors not in _ERRORS:
        raise ValueError(f"errors must be 'raise' or 'warn', not {errors!r}")
    kind, value, name = _source(source)
    table_kind, table_value = _table(table)
    reader = _kirolane.Reader(kind, value, name, table_kind, table_value, _encoding(encoding),
                              bool(unique), bool(keep_quotes), errors == "raise", _BATCH, _DEPTH)
    _running.add(reader)
    return reader


def read(source, *, table=None, encoding="utf-8", unique=False, keep_quotes=False,
         errors="raise"):
    """Read MEDLINE or PubMed tagged text: an iterator of one dict per reference.

    source: a path (str or os.PathLike), a bytes object, or a binary file
        object (open(path, "rb"), gzip.open(path), io.BytesIO(...)).
    table: None (the table the input chooses, as the command line does with no
        -t or -c: a PubMed export gets the PubMed table, anything else the
        eleven-field one), a built-in table's name (see tables()), or the path
        of a configuration file (as -c names one).
    encoding: the input's character set, converted to UTF-8 as read: "utf-8"
        (the default), "latin1", "cp1252", "cp437" or "cp850".
    unique: leave out a reference whose record-start ID (PMID, or UI) came
        before in the input, as --unique does.
    keep_quotes: as --keep-quotes; the values keep a double quote as it is
        whatever this says (as --format=jsonl does), so it changes no value.
    errors: "raise" (the default) raises kirolane.Error once the references
        before it are given when the translation stopped before the end of its
        input (status 40: a read error, an old table's reference limit);
        "warn" ends the iteration there, its notices warned. A fatal error (a
        file that cannot be opened, a field too large) raises either way.

    Each dict is keyed by the column names (-H's header row) in table order: a
    text column gives a str, a list column a list of str, author_affiliations a
    list of lists of str (the affiliations of each author). Bytes that are no
    UTF-8 are read as U+FFFD. The dicts and lists are left out of the cycle
    collector, as CPython leaves out a tuple of strings (a dict is tracked
    again once you put a container in it; a list is not, so a cycle you make
    through one of its lists, ref["authors"].append(ref), is never freed).

    After the last reference the iterator's .outcome is a kirolane.Outcome
    (references, duplicates, status, notices, failure) and .notices its list of
    kirolane.Notice; each notice is also given to warnings.warn with category
    kirolane.Notice. An exception raised by a file object's read is raised
    again once the references before it are given. close() (or dropping the
    iterator, or leaving a `with` block) stops the translation where it stands;
    the iterator is its own context manager.
    """
    return _reader(source, table, encoding, unique, keep_quotes, errors)


def read_dataframe(source, *, table=None, encoding="utf-8", unique=False, keep_quotes=False,
                   errors="raise"):
    """Read MEDLINE or PubMed tagged text into a pandas.DataFrame.

    The arguments are those of kirolane.read. One row per reference, one
    column per table column in order; every column has dtype object: a text
    column holds str (so a PMID keeps its text), a list column lists of str,
    author_affiliations lists of lists. df.attrs["kirolane"] is the
    kirolane.Outcome (its .notices the notices, also warned as kirolane.Notice).
    pandas is imported by this function only.
    """
    import numpy
    import pandas

    reader = _reader(source, table, encoding, unique, keep_quotes, errors)
    with reader:
        # One object array per column, filled in place by the module: pandas
        # takes them as they are.
        arrays = reader._read_arrays(numpy.empty)
        names = reader.columns
        outcome = reader.outcome
    frame = pandas.DataFrame(dict(zip(names, arrays)), columns=names, copy=False)
    frame.attrs["kirolane"] = outcome
    return frame


def columns(table):
    """The column names of a table (a built-in name, see tables(), or the path of
    a configuration file), in order: the keys of each reference read with it."""
    kind, value = _table(table)
    if kind == "":
        raise TypeError("columns() needs a table: a built-in name or a configuration file")
    return _kirolane.columns(kind, value)


def tables():
    """The names of the built-in tables ("medline", "pubmed")."""
    return list(_kirolane.builtin_tables())
