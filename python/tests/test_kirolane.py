"""The Python module against the command line: every sample export read from
Python equals the command line's JSON Lines of it; the sources (paths, bytes,
file objects), the errors and notices, the DataFrame, early close, threads."""
import gc
import gzip
import io
import json
import os
import pathlib
import subprocess
import sys
import threading
import warnings

import pytest

import kirolane

BIN = os.environ["KIROLANE_BIN"]
CORPUS = pathlib.Path(os.environ["KIROLANE_CORPUS"])
TEST_DATA = pathlib.Path(os.environ["KIROLANE_TEST_DATA"])
EXAMPLES = pathlib.Path(os.environ["KIROLANE_EXAMPLES"])


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.iterdir() if p.is_file())


def cli_jsonl(path, *args):
    """The command line's JSON Lines of `path`, parsed, and its exit status."""
    r = subprocess.run([BIN, "-q", "--format=jsonl", *args, str(path)], capture_output=True)
    lines = r.stdout.decode("utf-8").splitlines()
    return [json.loads(line) for line in lines], r.returncode


def read_all(source, **kw):
    """Every reference of `source` and the iterator's outcome; notices and an
    early stop taken as warnings."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        it = kirolane.read(source, errors="warn", **kw)
        refs = list(it)
    return refs, it.outcome


def test_corpus_is_there_or_said_missing():
    if not corpus_files():
        pytest.skip(f"no sample exports in {CORPUS}: the corpus comparison is not run")


@pytest.mark.parametrize("path", corpus_files() + sorted(TEST_DATA.glob("*.txt")) +
                         [EXAMPLES / "medline.txt"], ids=lambda p: p.name)
def test_every_export_equals_the_command_lines_jsonl(path):
    want, status = cli_jsonl(path)
    data = path.read_bytes()
    for source in (str(path), path, data, io.BytesIO(data), open(path, "rb"),
                   gzip.open(io.BytesIO(gzip.compress(data)))):
        got, outcome = read_all(source)
        assert len(got) == len(want), type(source)
        for g, w in zip(got, want):
            assert list(g) == list(w)  # the keys in column order
            assert g == w
        if status == 70:
            # The command line's word for an input with bytes but no reference;
            # the module's outcome says it by its count.
            assert outcome.references == 0 and outcome.status in (0, 40)
        else:
            assert outcome.status == status
        assert outcome.references - outcome.duplicates == len(want)


XML_SAMPLES = CORPUS.parent / "xml"


def xml_files():
    if not XML_SAMPLES.is_dir():
        return []
    return sorted(p for p in XML_SAMPLES.iterdir() if p.is_file() and p.suffix == ".xml")


@pytest.mark.parametrize("path", xml_files() + sorted((TEST_DATA / "xml").glob("*.xml")),
                         ids=lambda p: p.name)
def test_every_xml_file_plain_and_gzipped_equals_the_command_lines_jsonl(path, tmp_path):
    want, status = cli_jsonl(path)
    assert status == 0 and want
    packed = tmp_path / (path.name + ".gz")
    packed.write_bytes(gzip.compress(path.read_bytes()))
    assert cli_jsonl(packed) == (want, 0)
    for source in (str(path), packed, packed.read_bytes(), open(packed, "rb")):
        got, outcome = read_all(source)
        assert got == want, type(source)
        assert outcome.status == 0


def test_values_take_their_column_shapes():
    data = (b"PMID- 0012\r\nTI  - A title that PubMed\r\n      wrapped.\r\n"
            b"FAU - One, A\r\nAU  - One A\r\nAD  - First place.\r\nAD  - Second place.\r\n"
            b"FAU - Two, B\r\nAU  - Two B\r\n"
            b"FAU - Three, C\r\nAU  - Three C\r\nAD  - Third place.\r\n"
            b"MH  - Humans\r\nAID - 10.1/x [doi]\r\n")
    (ref,) = list(kirolane.read(data))
    assert list(ref) == kirolane.columns("pubmed")
    assert ref["pmid"] == "0012"
    assert ref["title"] == "A title that PubMed wrapped."
    assert ref["authors"] == ["One A", "Two B", "Three C"]
    assert ref["author_affiliations"] == [["First place.", "Second place."], [], ["Third place."]]
    assert ref["doi"] == "10.1/x"
    assert ref["abstract"] == ""


def test_options_table_encoding_unique():
    data = b"UI  - 1\r\nTI  - Caf\xe9\r\n\r\nUI  - 2\r\nTI  - B\r\n\r\nUI  - 1\r\nTI  - again\r\n"
    refs, outcome = read_all(data, encoding="latin1", unique=True)
    assert [r["TI"] for r in refs] == ["Caf\u00e9", "B"]
    assert (outcome.references, outcome.duplicates) == (3, 1)
    refs, _ = read_all(data, encoding="cp850")
    assert refs[0]["TI"] == "Caf\u00da"
    refs, _ = read_all(data)  # utf-8: the byte that is no character is U+FFFD
    assert refs[0]["TI"] == "Caf\ufffd" and len(refs) == 3
    # A PubMed export read with the eleven-field table: no reference starts at PMID.
    refs, outcome = read_all(b"PMID- 1\r\nTI  - T\r\n", table="medline")
    assert refs == [] and [n.code for n in outcome.notices] == [6]
    with pytest.raises(ValueError, match="encoding"):
        kirolane.read(data, encoding="utf-16")
    with pytest.raises(ValueError, match="errors"):
        kirolane.read(data, errors="ignore")


def test_a_configuration_file_as_table(tmp_path):
    cfg = tmp_path / "two.cfg"
    cfg.write_bytes(b"UI\nUI\nTI\n")
    assert kirolane.columns(cfg) == ["UI", "TI"]
    with pytest.warns(kirolane.Notice, match="ignored: AU"):
        (ref,) = list(kirolane.read(b"UI  - 7\r\nAU  - X\r\nTI  - T\r\n", table=str(cfg)))
    assert ref == {"UI": "7", "TI": "T"}
    with pytest.raises(kirolane.Error) as e:
        kirolane.read(b"", table=tmp_path / "missing.cfg")
    assert (e.value.status, e.value.where) == (10, "openCfgFile")
    assert e.value.input == str(tmp_path / "missing.cfg")


def test_a_fatal_error_raises_after_the_references_before_it():
    missing = "/nonexistent/kirolane/input.txt"
    with pytest.raises(kirolane.Error) as e:
        list(kirolane.read(missing))
    assert (e.value.status, e.value.where, e.value.what, e.value.input) == \
        (10, "pname", "cannot open read file", missing)
    # A field past the old table's limit: status 30 once the first reference is given,
    # whatever errors= says.
    big = b"UI  - 1\r\nTI  - short\r\n\r\nUI  - 2\r\n" + (b"AB  - " + b"x" * 70 + b"\r\n") * 200
    it = kirolane.read(big, errors="warn")
    assert next(it)["TI"] == "short"
    with pytest.raises(kirolane.Error) as e:
        next(it)
    assert e.value.status == 30 and e.value.where != ""
    assert e.value.outcome is it.outcome and it.outcome.failure is e.value
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(kirolane.Error):
        kirolane.read_dataframe(missing)


def test_an_early_stop_raises_unless_errors_warn():
    # The eleven-field table stops at its 32766th reference (notice 5, status 40).
    data = b"".join(b"UI  - %d\r\nTI  - t\r\n\r\n" % i for i in range(32770))
    it = kirolane.read(data)
    got = 0
    with pytest.raises(kirolane.Error) as e, warnings.catch_warnings(record=True):
        warnings.simplefilter("always")
        for _ in it:
            got += 1
    assert got == 32766
    assert e.value.status == 40 and "5" not in e.value.where
    assert [n.code for n in e.value.outcome.notices] == [5]
    with pytest.warns(kirolane.Notice) as caught:
        refs = list(kirolane.read(data, errors="warn"))
    assert len(refs) == 32766
    assert [w.message.code for w in caught if w.category is kirolane.Notice] == [5]


def test_notices_are_warned_and_kept():
    data = b"UI  - 1\r\nAU  - Smith J\r\nXX  - odd\r\nQQ  - odd\r\n"
    it = kirolane.read(data)
    assert it.outcome is None and it.notices == []
    with pytest.warns(kirolane.Notice) as caught:
        refs = list(it)
    assert len(refs) == 1
    assert [w.message for w in caught] == [kirolane.Notice(3, "Unrecognized ID ignored: XX, QQ.", 2)]
    assert caught[0].filename == __file__  # warned at the caller's line
    assert it.notices == [kirolane.Notice(3, "Unrecognized ID ignored: XX, QQ.", 2)]
    assert it.outcome.status == 0 and it.outcome.failure is None
    with warnings.catch_warnings():
        warnings.simplefilter("error", kirolane.Notice)
        with pytest.raises(kirolane.Notice):
            list(kirolane.read(data))
    with pytest.warns(kirolane.Notice):
        df = kirolane.read_dataframe(data)
    assert df.attrs["kirolane"].notices[0].code == 3


class Chunks(io.RawIOBase):
    """A binary stream that gives `data` a few bytes per read, then raises `fail`."""

    def __init__(self, data, step=7, fail=None):
        self.data, self.at, self.step, self.fail, self.reads = data, 0, step, fail, 0

    def readable(self):
        return True

    def readinto(self, b):
        self.reads += 1
        if self.at >= len(self.data) and self.fail is not None:
            raise self.fail
        n = min(len(b), self.step, len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


class ReadOnly:
    """An object with read() alone."""

    def __init__(self, data):
        self.f = io.BytesIO(data)

    def read(self, n=-1):
        return self.f.read(min(n, 5))


def test_file_objects_of_every_shape(tmp_path):
    data = (EXAMPLES / "medline.txt").read_bytes()
    want, _ = read_all(data)
    assert len(want) >= 3
    assert read_all(Chunks(data))[0] == want
    assert read_all(ReadOnly(data))[0] == want
    assert read_all(bytearray(data))[0] == want
    gz = tmp_path / "medline.txt.gz"
    gz.write_bytes(gzip.compress(data))
    with gzip.open(gz) as f:
        assert read_all(f)[0] == want
    with open(EXAMPLES / "medline.txt") as text, pytest.raises(TypeError, match="binary"):
        kirolane.read(text)
    with pytest.raises(TypeError):
        kirolane.read(42)


def test_the_file_objects_exception_is_raised_after_the_references_before_it():
    data = (EXAMPLES / "medline.txt").read_bytes()
    it = kirolane.read(Chunks(data, step=4096, fail=OSError("disk gone")), errors="warn")
    got = []
    with pytest.raises(OSError, match="disk gone"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for ref in it:
            got.append(ref)
    assert got == read_all(data)[0]
    assert 7 in [n.code for n in it.outcome.notices]  # the read error


def threads_now():
    return len(os.listdir("/proc/self/task"))


def threads_settle_at(n):
    """Waits (up to 10 s) for a thread that has ended to leave the process."""
    for _ in range(1000):
        if threads_now() == n:
            break
        threading.Event().wait(0.01)
    return threads_now()


class Endless(io.RawIOBase):
    """A PubMed export that never ends."""

    def __init__(self, more=b""):
        self.n, self.more, self.left = 0, more, b""

    def readable(self):
        return True

    def readinto(self, b):
        if not self.left:
            self.left = b"".join(b"PMID- %d\nTI  - Title %d\n%s\n" % (self.n + i, i, self.more)
                                 for i in range(100))
            self.n += 100
        n = min(len(b), len(self.left))
        b[:n] = self.left[:n]
        self.left = self.left[n:]
        return n


@pytest.mark.parametrize("how", ["close", "del", "with", "break"])
def test_an_iterator_left_early_stops_its_worker(how):
    before = threads_now()
    source = Endless()
    seen = {}

    def leave():  # on a thread of its own, so that a worker that goes on fails the test
        if how == "with":
            with kirolane.read(source) as it:
                next(it)
        elif how == "break":
            for _ in kirolane.read(source):
                break
        else:
            it = kirolane.read(source)
            seen["first"] = next(it)["pmid"]
            seen["threads"] = threads_now()
            if how == "close":
                it.close()
                seen["after"] = list(it)
                seen["outcome"] = it.outcome
            else:
                del it
        gc.collect()

    t = threading.Thread(target=leave, daemon=True)
    t.start()
    t.join(60)
    assert not t.is_alive(), "the worker of an iterator left early went on"
    if how in ("close", "del"):
        assert seen["first"] == "0"
        assert seen["threads"] == before + 2  # the leaving thread and the worker
    if how == "close":
        assert seen["after"] == [] and seen["outcome"] is None
    assert threads_settle_at(before) == before
    reads = source.n
    threading.Event().wait(0.05)
    assert source.n == reads  # nothing reads on


def test_the_worker_stays_a_few_batches_ahead():
    # An endless input of references of about 1 KB: however long the reading goes
    # on, the worker has read no more than a few batches (and one read block)
    # beyond the references taken.
    source = Endless(b"AB  - " + b"x" * 1000 + b"\n")
    it = kirolane.read(source)
    for taken in range(1, 30001):
        next(it)
        if taken % 10000 == 0:
            threading.Event().wait(0.05)  # time to run ahead, if it could
            assert source.n - taken < 10000
    it.close()


def test_two_threads_read_two_inputs_at_once():
    a = b"".join(b"PMID- %d\nTI  - A %d\nAU  - X\n\n" % (i, i) for i in range(20000))
    b = (EXAMPLES / "medline.txt").read_bytes() * 1000
    want = {"a": read_all(a)[0], "b": read_all(b)[0]}
    got = {}

    def run(key, data):
        got[key] = read_all(io.BytesIO(data))[0]

    threads = [threading.Thread(target=run, args=(k, d)) for k, d in (("a", a), ("b", b))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want
    assert len(got["a"]) == 20000


def test_read_dataframe_holds_the_records():
    path = TEST_DATA / "pubmed_sample.txt"
    refs, _ = read_all(path)
    df = kirolane.read_dataframe(path)
    assert list(df.columns) == kirolane.columns("pubmed")
    assert len(df) == len(refs) > 0
    assert all(dtype == object for dtype in df.dtypes)
    assert df.to_dict("records") == refs
    assert isinstance(df["pmid"].iloc[0], str)
    with pytest.warns(kirolane.Notice, match="Nothing translated"):
        empty = kirolane.read_dataframe(b"", table="medline")
    assert list(empty.columns) == kirolane.columns("medline") and len(empty) == 0


def test_repeated_short_texts_are_one_str_and_every_value_is_kept():
    # Over several batches: a language in every reference, an author in every
    # other, IDs that never repeat, and titles with a byte above 0x7F.
    n = 5000
    data = b"".join(b"UI  - %d\r\nLA  - eng\r\nAU  - Smith %d\r\nAU  - Jones K\r\n"
                    b"TI  - T\xc3\xa9 %d\r\n\r\n" % (i, i % 7, i) for i in range(n))
    refs = list(kirolane.read(data, table="medline"))
    assert [r["UI"] for r in refs] == [str(i) for i in range(n)]
    assert [r["AU"] for r in refs] == [[f"Smith {i % 7}", "Jones K"] for i in range(n)]
    assert [r["TI"] for r in refs] == [f"T\u00e9 {i}" for i in range(n)]
    assert all(r["LA"] == "eng" for r in refs)
    assert all(r["LA"] is refs[0]["LA"] and r["AU"][1] is refs[0]["AU"][1] for r in refs)


def test_read_dataframe_over_many_batches_keeps_each_list_whole():
    # Lists of one length in every row stay one list a cell, batch after batch.
    data = b"".join(b"UI  - %d\r\nAU  - A %d\r\nAU  - B\r\n\r\n" % (i, i) for i in range(2500))
    df = kirolane.read_dataframe(data)
    assert df.shape == (2500, 11)
    assert df["AU"].tolist() == [[f"A {i}", "B"] for i in range(2500)]
    assert df["UI"].tolist() == [str(i) for i in range(2500)]
    assert df.to_dict("records") == list(kirolane.read(data))
    # A fatal error after some rows raises, as read() does.
    big = data + b"UI  - x\r\n" + (b"AB  - " + b"x" * 70 + b"\r\n") * 200
    with pytest.raises(kirolane.Error) as e:
        kirolane.read_dataframe(big)
    assert e.value.status == 30 and e.value.outcome.references == 2501


def test_pandas_is_imported_only_for_a_dataframe():
    code = ("import sys, kirolane; list(kirolane.read(b'UI  - 1\\r\\n')); "
            "assert 'pandas' not in sys.modules; kirolane.read_dataframe(b'UI  - 1\\r\\n'); "
            "assert 'pandas' in sys.modules")
    subprocess.run([sys.executable, "-c", code], check=True)


def test_names_version_and_help():
    assert kirolane.tables() == ["medline", "pubmed"]
    assert kirolane.columns("medline") == ["UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT",
                                           "LA", "SO"]
    version = subprocess.run([BIN, "--version"], capture_output=True, text=True).stdout
    assert kirolane.__version__ in version and kirolane.__version__[0].isdigit()
    for word in ("source", "table", "encoding", "unique", "errors", "outcome", "Notice"):
        assert word in kirolane.read.__doc__
    assert "DataFrame" in kirolane.read_dataframe.__doc__
    with pytest.raises(TypeError):
        kirolane.columns(None)


class Held(io.RawIOBase):
    """A stream whose first read waits until `go` is set."""

    def __init__(self, data):
        self.go, self.waiting, self.f = threading.Event(), threading.Event(), io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        self.waiting.set()
        self.go.wait(30)
        return self.f.readinto(b)


def test_one_iterator_on_two_threads_is_refused_and_closed_from_either():
    source = Held(b"UI  - 1\r\n")
    it = kirolane.read(source)
    first = {}
    t = threading.Thread(target=lambda: first.setdefault("ref", next(it, None)))
    t.start()
    assert source.waiting.wait(30)
    threading.Event().wait(0.05)  # the thread waits for the first batch
    with pytest.raises(ValueError, match="another thread"):
        next(it)
    threading.Timer(0.1, source.go.set).start()  # the stream gives its bytes while
    it.close()                                      # close() waits for the worker
    t.join(30)
    assert not t.is_alive() and first["ref"] is None
