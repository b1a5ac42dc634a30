// kirolane._kirolane: the Python module's native part, on the public API alone
// (include/kirolane/). A Reader runs one translation on a worker thread of its
// own, without the GIL, and hands its references over in batches through a
// bounded queue, every text of a batch in one buffer; the Python thread takes the
// GIL once per batch it waits for and makes each reference a dict as it is asked
// for (or, for a DataFrame, each column's array). Closing a Reader (or dropping
// it) stops its worker at the next reference and joins it.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kirolane/kirolane.h"

namespace py = pybind11;

namespace {

using kirolane::ColumnKind;
using kirolane::Outcome;

// Thrown by the sink when the reader no longer wants references: it ends the
// translation, and the worker with it.
struct Stopped {};

// How the Python thread makes a text into a str, as the worker found it: the
// low two bits the way, the rest (for kKeep and kAgain) a slot of the repeats.
enum Way : std::uint32_t {
  kAscii = 0,  // ASCII: copied as it is
  kUtf8 = 1,   // a byte above 0x7F: decoded
  kKeep = 2,   // ASCII, copied, and kept in its slot for a text met again
  kAgain = 3,  // the str kept in its slot
};

// References handed over at once: every text of the batch in one buffer, and per
// text its way (their storage reused batch after batch).
struct Batch {
  kirolane::ReferenceBatch refs;
  std::vector<std::uint32_t> ways;
};

// The queue between the worker and the Python thread: at most `depth` full
// batches wait; the worker blocks while it is full, the reader while it is empty.
class Channel {
 public:
  explicit Channel(std::size_t depth) : depth_(depth) {}

  // The worker's side. push() and begin() throw Stopped once the reader closed.
  void begin(const std::vector<kirolane::Column>& columns) {
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) throw Stopped{};
    columns_ = columns;
    begun_ = true;
    cv_.notify_all();
  }
  std::unique_ptr<Batch> spare() {
    std::lock_guard<std::mutex> lock(m_);
    if (spares_.empty()) return std::make_unique<Batch>();
    std::unique_ptr<Batch> b = std::move(spares_.back());
    spares_.pop_back();
    return b;
  }
  void push(std::unique_ptr<Batch> batch) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return closed_ || full_.size() < depth_; });
    if (closed_) throw Stopped{};
    full_.push_back(std::move(batch));
    cv_.notify_all();
  }
  void finish(Outcome outcome, std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(m_);
    outcome_ = std::move(outcome);
    failure_ = std::move(failure);
    done_ = true;
    cv_.notify_all();
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(m_);
    return closed_;
  }

  // The reader's side, called without the GIL. pop() gives the next batch, or
  // null once the translation has ended and every batch was taken.
  std::unique_ptr<Batch> pop() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return done_ || !full_.empty(); });
    if (full_.empty()) return nullptr;
    std::unique_ptr<Batch> b = std::move(full_.front());
    full_.pop_front();
    cv_.notify_all();
    return b;
  }
  void giveBack(std::unique_ptr<Batch> batch) {
    std::lock_guard<std::mutex> lock(m_);
    if (spares_.size() < 2) spares_.push_back(std::move(batch));
  }
  // Waits until the worker has its table's columns (or has ended without them).
  std::vector<kirolane::Column> columns() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return begun_ || done_; });
    return columns_;
  }
  void close() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    full_.clear();
    cv_.notify_all();
  }
  const Outcome& outcome() const { return outcome_; }
  std::exception_ptr failure() const { return failure_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t depth_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> spares_;
  std::vector<kirolane::Column> columns_;
  bool begun_ = false;
  bool done_ = false;
  bool closed_ = false;
  Outcome outcome_;
  std::exception_ptr failure_;
};

// Whether `s` is ASCII alone, eight bytes at a time.
bool ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ULL) == 0;
}

// A str of UTF-8 bytes; a byte that is no part of a character becomes U+FFFD, as
// JSON Lines writes it.
PyObject* decoded(std::string_view s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) throw py::error_already_set();
  return o;
}

// An ASCII text as a str, its bytes copied as they are.
PyObject* copied(std::string_view s) {
  PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
  if (o == nullptr) throw py::error_already_set();
  std::memcpy(PyUnicode_DATA(o), s.data(), s.size());
  return o;
}

// The str of any text: ASCII copied, anything else decoded.
PyObject* text(std::string_view s) { return ascii(s) ? copied(s) : decoded(s); }

// A hash of a short text from its length and its first and last eight bytes:
// enough to tell apart the repeated short texts of a column.
std::uint64_t shortHash(std::string_view s) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  const std::size_t n = s.size();
  if (n >= 8) {
    std::memcpy(&a, s.data(), 8);
    std::memcpy(&b, s.data() + n - 8, 8);
  } else {
    std::memcpy(&a, s.data(), n);
  }
  std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ n;
  h ^= h >> 31;
  h *= 0x165667B19E3779F9ULL;
  return h ^ (h >> 29);
}

// How often a column's short texts were met again: after its first kTrial
// look-ups a column keeps its texts only if one in three or more was a repeat.
struct Repeats {
  static constexpr std::uint64_t kTrial = 1024;
  std::uint64_t tries = 0;
  std::uint64_t hits = 0;
  bool kept() const { return tries < kTrial || hits * 3 >= tries; }
};

// The worker's side of the repeated short texts: per text of a batch, its way.
// It keeps, in each slot, the last text it chose to keep there (one slot per
// hash); the Python thread keeps the str of that text in its own slot of the same
// number, met in the same order, so that a text met again is found without
// hashing or comparing on the Python thread. A column whose short texts seldom
// repeat (an ID, a DOI, a page range) is soon left out of this: there a look-up
// would cost more than it saves.
class Planner {
 public:
  static constexpr std::size_t kSlots = std::size_t{1} << 15;
  static constexpr std::size_t kShort = 64;

  Planner() : slots_(kSlots) {}

  void begin(const std::vector<kirolane::Column>& columns) {
    kinds_.clear();
    for (const kirolane::Column& c : columns) kinds_.push_back(c.kind);
    columns_.assign(kinds_.size(), Repeats{});
  }

  // The ways of every text of `b`, in the order of its marks.
  void plan(const kirolane::ReferenceBatch& b, std::vector<std::uint32_t>& ways) {
    ways.clear();
    kirolane::BatchReader in(b);
    for (std::size_t r = 0; r < b.size; ++r) {
      for (std::size_t c = 0; c < kinds_.size(); ++c) {
        Repeats& rep = columns_[c];
        switch (kinds_[c]) {
          case ColumnKind::kText:
            ways.push_back(way(in.text(), rep));
            break;
          case ColumnKind::kList:
            for (std::size_t n = in.count(); n > 0; --n) ways.push_back(way(in.text(), rep));
            break;
          case ColumnKind::kPerAuthor:
            for (std::size_t a = in.count(); a > 0; --a) {
              for (std::size_t n = in.count(); n > 0; --n) ways.push_back(way(in.text(), rep));
            }
            break;
        }
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t size = 0;
    bool used = false;
    char bytes[kShort];
  };

  std::uint32_t way(std::string_view s, Repeats& r) {
    if (!ascii(s)) return kUtf8;
    if (s.empty() || s.size() > kShort || !r.kept()) return kAscii;
    const std::uint64_t h = shortHash(s);
    const std::size_t at = static_cast<std::size_t>(h & (kSlots - 1));
    Slot& slot = slots_[at];
    ++r.tries;
    const auto tagged = static_cast<std::uint32_t>(at << 2);
    if (slot.used && slot.hash == h && slot.size == s.size() &&
        std::memcmp(slot.bytes, s.data(), s.size()) == 0) {
      ++r.hits;
      return kAgain | tagged;
    }
    slot.used = true;
    slot.hash = h;
    slot.size = s.size();
    std::memcpy(slot.bytes, s.data(), s.size());
    return kKeep | tagged;
  }

  std::vector<Slot> slots_;
  std::vector<ColumnKind> kinds_;
  std::vector<Repeats> columns_;
};

// The worker's sink: takes each full batch's contents into a batch of the
// channel's (giving it the storage of a spare one), plans its texts' ways and
// hands it over.
class ChannelSink final : public kirolane::BatchSink {
 public:
  ChannelSink(Channel& channel, std::size_t size) : BatchSink(size), channel_(channel) {}

  void begin(const std::vector<kirolane::Column>& columns) override {
    planner_.begin(columns);
    channel_.begin(columns);
  }
  void batch(kirolane::ReferenceBatch& refs) override {
    std::unique_ptr<Batch> b = channel_.spare();
    std::swap(b->refs, refs);
    planner_.plan(b->refs, b->ways);
    channel_.push(std::move(b));
  }

 private:
  Channel& channel_;
  Planner planner_;
};

// Makes the Python values of references, each text by the way the worker
// planned for it. The lists and dicts made are left out of the cycle collector,
// as CPython leaves out a tuple of strings: they hold only strs and lists of
// strs, so no cycle runs through them (a dict is tracked again once a container
// is put in it; a list is not).
class Values {
 public:
  Values() : slots_(Planner::kSlots, nullptr) {
    empty_ = PyUnicode_New(0, 0);
    if (empty_ == nullptr) throw py::error_already_set();
  }
  ~Values() {
    for (PyObject* o : slots_) Py_XDECREF(o);
    Py_XDECREF(empty_);
  }
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;

  // Reads `b` from its start.
  void start(const Batch& b) {
    in_.emplace(b.refs);
    ways_ = &b.ways;
    at_ = 0;
  }
  void stop() {
    in_.reset();
    ways_ = nullptr;
  }

  // The next column's value, of kind `kind`, as Python holds it: a str, a list
  // of str, a list of lists.
  PyObject* of(ColumnKind kind) {
    kirolane::BatchReader& in = *in_;
    switch (kind) {
      case ColumnKind::kText:
        return str();
      case ColumnKind::kList:
        return list(in.count());
      case ColumnKind::kPerAuthor: {
        const std::size_t authors = in.count();
        PyObject* outer = PyList_New(static_cast<Py_ssize_t>(authors));
        if (outer == nullptr) throw py::error_already_set();
        for (std::size_t i = 0; i < authors; ++i) {
          PyObject* items = nullptr;
          try {
            items = list(in.count());
          } catch (...) {
            Py_DECREF(outer);
            throw;
          }
          PyList_SET_ITEM(outer, static_cast<Py_ssize_t>(i), items);
        }
        PyObject_GC_UnTrack(outer);
        return outer;
      }
    }
    return str();
  }

 private:
  // The next text as a str.
  PyObject* str() {
    const std::string_view s = in_->text();
    // A way past the planned ones (none is) decodes: right for any text.
    const std::uint32_t way = at_ < ways_->size() ? (*ways_)[at_] : kUtf8;
    ++at_;
    switch (way & 3) {
      case kAscii:
        if (s.empty()) {
          Py_INCREF(empty_);
          return empty_;
        }
        return copied(s);
      case kKeep: {
        PyObject* o = copied(s);
        PyObject*& slot = slots_[slotOf(way)];
        Py_XDECREF(slot);
        Py_INCREF(o);
        slot = o;
        return o;
      }
      case kAgain: {
        PyObject* o = slots_[slotOf(way)];
        if (o == nullptr) return copied(s);
        Py_INCREF(o);
        return o;
      }
      default:
        return decoded(s);
    }
  }

  static std::size_t slotOf(std::uint32_t way) { return (way >> 2) & (Planner::kSlots - 1); }

  // The next `n` texts as a list of str.
  PyObject* list(std::size_t n) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) throw py::error_already_set();
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* item = nullptr;
      try {
        item = str();
      } catch (...) {
        Py_DECREF(list);
        throw;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    PyObject_GC_UnTrack(list);
    return list;
  }

  std::vector<PyObject*> slots_;  // the strs of the planner's slots
  std::optional<kirolane::BatchReader> in_;
  const std::vector<std::uint32_t>* ways_ = nullptr;
  std::size_t at_ = 0;  // the next text's way
  PyObject* empty_ = nullptr;
};

py::object kirolaneAttr(const char* name) { return py::module_::import("kirolane").attr(name); }

py::str fsName(const std::string& name) {
  PyObject* o = PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// kirolane.Error of a failure (the Python class of kirolane/__init__.py).
py::object errorOf(const kirolane::Failure& f) {
  return kirolaneAttr("Error")(f.status, f.where, f.what, fsName(f.input));
}

kirolane::Table tableOf(const std::string& kind, const std::string& value) {
  try {
    if (kind == "builtin") {
      std::optional<kirolane::Table> t = kirolane::Table::builtin(value);
      if (!t) throw py::value_error("no built-in table '" + value + "'");
      return *t;
    }
    return kirolane::Table::fromFile(value);
  } catch (const kirolane::Error& e) {
    py::object err = errorOf(e.failure());
    PyErr_SetObject(err.get_type().ptr(), err.ptr());
    throw py::error_already_set();
  }
}

// References held in C++ until they are moved into an array; those not moved
// are released with it.
struct Owned {
  std::vector<PyObject*> refs;

  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : refs(std::move(o.refs)) {}
  ~Owned() {
    for (PyObject* o : refs) Py_XDECREF(o);
  }
  // Takes the reference `o`.
  void add(PyObject* o) {
    try {
      refs.push_back(o);
    } catch (...) {
      Py_DECREF(o);
      throw;
    }
  }
};

// The n slots of a one-dimensional, contiguous numpy array of dtype object, as
// its __array_interface__ gives them; TypeError for any other array.
PyObject** objectSlots(const py::object& array, Py_ssize_t n) {
  const py::dict face = array.attr("__array_interface__");
  const py::tuple shape = face["shape"];
  if (face["typestr"].cast<std::string>() != "|O" || !face["strides"].is_none() ||
      shape.size() != 1 || shape[0].cast<Py_ssize_t>() != n) {
    throw py::type_error("not a one-dimensional contiguous object array");
  }
  const py::tuple data = face["data"];
  if (data[1].cast<bool>()) throw py::type_error("a read-only array");
  return reinterpret_cast<PyObject**>(data[0].cast<std::uintptr_t>());
}

// Sets a flag back to false when it goes out of scope.
struct Idle {
  bool& flag;
  ~Idle() { flag = false; }
};

class Reader {
 public:
  // `kind` "path" (value: the path's bytes), "bytes" (value: a bytes object) or
  // "file" (value: a binary file object); `tableKind` "" (the input chooses),
  // "builtin" or "file".
  Reader(const std::string& kind, py::object value, const std::string& name,
         const std::string& tableKind, const std::string& tableValue, int encoding, bool unique,
         bool keepQuotes, bool raiseOnStop, std::size_t batch, std::size_t depth)
      : channel_(depth), raiseOnStop_(raiseOnStop), batch_(batch == 0 ? 1 : batch) {
    if (!tableKind.empty()) table_ = tableOf(tableKind, tableValue);
    options_.encoding = static_cast<kirolane::InputEncoding>(encoding);
    options_.unique = unique;
    options_.keepQuotes = keepQuotes;
    // Tagged text or PubMed XML, as the first bytes say (the command line's way).
    options_.input = kirolane::InputKind::kAuto;
    if (kind == "path") {
      source_.emplace(kirolane::Source::path(value.cast<std::string>()));
    } else if (kind == "bytes") {
      held_ = value;
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(held_.ptr(), &data, &size) != 0) throw py::error_already_set();
      source_.emplace(kirolane::Source::bytes(std::string_view(data, static_cast<std::size_t>(size)), name));
    } else if (kind == "file") {
      held_ = value;
      if (py::hasattr(held_, "readinto")) readinto_ = held_.attr("readinto");
      else read_ = held_.attr("read");
      source_.emplace(kirolane::Source::callback(
          [this](char* dst, std::size_t n) { return readFile(dst, n); }, name));
    } else {
      throw py::value_error("no source of kind '" + kind + "'");
    }
    worker_ = std::thread([this] { work(); });
  }

  ~Reader() {
    try {
      close();
    } catch (...) {  // a destructor raises nothing
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next reference as a dict, or StopIteration once the translation has
  // ended (first its notices warned, its failure raised).
  py::object next() {
    if (left_ == 0 && !take()) {
      settle();
      throw py::stop_iteration();
    }
    --left_;
    try {
      return dictOf();
    } catch (...) {
      close();  // the batch is read no further: its next text is not a reference's first
      throw;
    }
  }

  // Every reference left, by column, as one numpy object array per column, made
  // by `empty` (numpy.empty) once the count is known and filled in place; then
  // settled as next(). No per-reference object but the values.
  py::list readArrays(const py::object& empty) {
    const std::vector<py::object>& keys = names();
    std::vector<Owned> columns(keys.size());
    for (;;) {
      if (left_ == 0 && !take()) break;
      try {
        for (; left_ > 0; --left_) {
          for (std::size_t c = 0; c < kinds_.size(); ++c) columns[c].add(values_.of(kinds_[c]));
        }
      } catch (...) {
        close();
        throw;
      }
    }
    settle();
    py::list arrays;
    for (Owned& column : columns) {
      const auto n = static_cast<Py_ssize_t>(column.refs.size());
      py::object array = empty(n, py::arg("dtype") = "object");
      PyObject** slots = objectSlots(array, n);
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* old = slots[i];  // None, as numpy.empty fills an object array
        slots[i] = column.refs[static_cast<std::size_t>(i)];
        column.refs[static_cast<std::size_t>(i)] = nullptr;
        Py_XDECREF(old);
      }
      arrays.append(array);
    }
    return arrays;
  }

  py::list columns() {
    py::list out;
    for (const py::object& k : names()) out.append(k);
    return out;
  }

  // Stops the worker, if it still runs, and waits for it.
  void close() {
    closed_ = true;
    channel_.close();
    joinWorker();
    values_.stop();
    left_ = 0;
    current_.reset();
  }

  py::object outcome() const { return outcome_; }
  py::object notices() const { return notices_.is_none() ? py::list() : notices_; }

 private:
  void work() {
    Outcome outcome;
    std::exception_ptr failure;
    try {
      ChannelSink sink(channel_, batch_);
      outcome = table_ ? kirolane::translate(*table_, *source_, sink, options_)
                       : kirolane::translate(*source_, sink, options_);
    } catch (const Stopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    channel_.finish(std::move(outcome), failure);
  }

  // The read function of a file object: takes the GIL for each call of its
  // readinto() (or read()). An exception it raises ends the input as a read
  // error and is raised again once the references before it are taken.
  long readFile(char* dst, std::size_t n) {
    if (channel_.closed()) return 0;
    py::gil_scoped_acquire gil;
    try {
      if (!readinto_.is_none()) {
        py::object view = py::reinterpret_steal<py::object>(
            PyMemoryView_FromMemory(dst, static_cast<Py_ssize_t>(n), PyBUF_WRITE));
        if (!view) throw py::error_already_set();
        py::object got = readinto_(view);
        view.attr("release")();
        if (got.is_none()) return 0;  // a non-blocking stream with nothing yet
        const long m = got.cast<long>();
        return m < 0 || static_cast<std::size_t>(m) > n ? -1 : m;
      }
      py::object got = read_(n);
      if (!PyBytes_Check(got.ptr())) {
        if (PyUnicode_Check(got.ptr())) {
          throw py::type_error("the file object gives str: open the file in binary mode ('rb')");
        }
        got = py::bytes(got);
      }
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(got.ptr(), &data, &size) != 0) throw py::error_already_set();
      if (static_cast<std::size_t>(size) > n) {
        throw py::value_error("the file object's read(n) gave more than n bytes");
      }
      std::memcpy(dst, data, static_cast<std::size_t>(size));
      return static_cast<long>(size);
    } catch (py::error_already_set& e) {
      readError_ = e.value();
      return -1;
    } catch (const py::builtin_exception& e) {
      e.set_error();
      py::error_already_set err;
      readError_ = err.value();
      return -1;
    }
  }

  // Waits (without the GIL) for the worker to end; the thread is taken out with
  // the GIL held, so that two Python threads never join it both.
  void joinWorker() {
    if (!worker_.joinable()) return;
    std::thread worker = std::move(worker_);
    py::gil_scoped_release release;
    worker.join();
  }

  // Waits (without the GIL) for the next batch; false at the end.
  // Another Python thread may run while this one waits: it finds the reader busy
  // (or closes it, which ends the wait).
  bool take() {
    if (closed_) return false;
    if (busy_) throw py::value_error("the iterator is already being read in another thread");
    values_.stop();
    if (current_) channel_.giveBack(std::move(current_));
    std::unique_ptr<Batch> next;
    {
      busy_ = true;
      const Idle idle{busy_};
      names();
      if (closed_) return false;
      py::gil_scoped_release release;
      next = channel_.pop();
    }
    if (closed_) return false;
    current_ = std::move(next);
    if (current_ == nullptr) return false;
    values_.start(*current_);
    left_ = current_->refs.size;
    return left_ > 0 || take();
  }

  // The column names as str (interned: the same key objects in every dict), and
  // the columns' kinds.
  const std::vector<py::object>& names() {
    if (keys_.empty() && !closed_) {
      std::vector<kirolane::Column> columns;
      {
        py::gil_scoped_release release;
        columns = channel_.columns();
      }
      for (const kirolane::Column& c : columns) {
        PyObject* key = PyUnicode_FromStringAndSize(c.name.data(),
                                                    static_cast<Py_ssize_t>(c.name.size()));
        if (key == nullptr) throw py::error_already_set();
        PyUnicode_InternInPlace(&key);
        keys_.push_back(py::reinterpret_steal<py::object>(key));
        kinds_.push_back(c.kind);
      }
    }
    return keys_;
  }

  // The next reference of the batch as a dict, made at its full size at once.
  py::object dictOf() {
    const std::vector<py::object>& keys = names();
    PyObject* d = _PyDict_NewPresized(static_cast<Py_ssize_t>(keys.size()));
    if (d == nullptr) throw py::error_already_set();
    py::object dict = py::reinterpret_steal<py::object>(d);
    for (std::size_t c = 0; c < keys.size(); ++c) {
      PyObject* v = values_.of(kinds_[c]);
      const int r = PyDict_SetItem(d, keys[c].ptr(), v);
      Py_DECREF(v);
      if (r != 0) throw py::error_already_set();
    }
    PyObject_GC_UnTrack(d);
    return dict;
  }

  // Once, after the last reference: the outcome kept, its notices warned, then
  // the file object's exception, the fatal error or an early stop raised.
  void settle() {
    if (settled_) return;
    settled_ = true;
    joinWorker();
    if (closed_) return;
    if (std::exception_ptr f = channel_.failure()) std::rethrow_exception(f);
    const Outcome& o = channel_.outcome();
    const py::object notice = kirolaneAttr("Notice");
    py::list notices;
    for (const kirolane::NoticeValue& n : o.notices) {
      notices.append(notice(n.code, py::reinterpret_steal<py::object>(text(n.text)), n.count));
    }
    py::object failure = py::none();
    if (o.failure) {
      failure = errorOf(*o.failure);
    } else if (o.status != 0) {
      std::string what = "the translation stopped before the end of the input";
      for (const kirolane::NoticeValue& n : o.notices) what += "; " + n.text;
      failure = kirolaneAttr("Error")(o.status, "", what, fsName(source_->name()));
    }
    notices_ = notices;
    outcome_ = kirolaneAttr("Outcome")(o.references, o.duplicates, o.status, notices, failure);
    if (!failure.is_none()) failure.attr("outcome") = outcome_;
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const py::handle n : notices) warn(n, py::arg("stacklevel") = 1);
    if (!readError_.is_none()) {
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(readError_.ptr())), readError_.ptr());
      throw py::error_already_set();
    }
    if (!failure.is_none() && (o.failure || raiseOnStop_)) {
      PyErr_SetObject(failure.get_type().ptr(), failure.ptr());
      throw py::error_already_set();
    }
  }

  Channel channel_;
  bool raiseOnStop_;
  std::size_t batch_;
  std::optional<kirolane::Table> table_;
  kirolane::Options options_;
  std::optional<kirolane::Source> source_;
  py::object held_ = py::none();  // the bytes or file object the source reads
  py::object readinto_ = py::none();
  py::object read_ = py::none();
  py::object readError_ = py::none();  // what the file object raised
  std::thread worker_;
  std::unique_ptr<Batch> current_;
  std::size_t left_ = 0;  // its references not yet made
  std::vector<py::object> keys_;
  std::vector<ColumnKind> kinds_;
  bool closed_ = false;
  bool busy_ = false;  // a thread waits for a batch
  bool settled_ = false;
  py::object outcome_ = py::none();
  py::object notices_ = py::none();
  Values values_;
};

py::list columnsOf(const std::string& kind, const std::string& value) {
  py::list out;
  const kirolane::Table table = tableOf(kind, value);
  for (const kirolane::Column& c : table.columns()) out.append(c.name);
  return out;
}

}  // namespace

PYBIND11_MODULE(_kirolane, m) {
  m.doc() = "The native part of kirolane: see help(kirolane).";
  m.attr("version") = KIROLANE_VERSION;
  m.def("builtin_tables", [] { return kirolane::Table::builtinNames(); });
  m.def("columns", &columnsOf, py::arg("kind"), py::arg("value"));
  py::class_<Reader>(m, "Reader", R"(The references of one input, one dict each (made by kirolane.read).

Iterating gives each reference as a dict keyed by the column names. After the
last one, .outcome holds what came of the translation (references, duplicates,
status, notices, failure) and .notices its notices; each notice has been
warned with category kirolane.Notice. close() (or dropping the iterator) stops
the translation where it stands.)")
      .def(py::init<const std::string&, py::object, const std::string&, const std::string&,
                    const std::string&, int, bool, bool, bool, std::size_t, std::size_t>())
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Reader::next)
      .def("_read_arrays", &Reader::readArrays, py::arg("empty"))
      .def("close", &Reader::close,
           "Stops the translation (its worker thread ends) and ends the iteration.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Reader& r, py::args) { r.close(); })
      .def_property_readonly("columns", &Reader::columns,
                             "The column names, in order (known once the input's table is "
                             "chosen; waits for that).")
      .def_property_readonly("outcome", &Reader::outcome,
                             "A kirolane.Outcome once the last reference is taken; None before.")
      .def_property_readonly("notices", &Reader::notices,
                             "The kirolane.Notice of the translation once the last reference is "
                             "taken; empty before.");
}
