// The floor of a run: what it costs to read an input and write an output of the
// size kirolane writes for it, with none of the translation. bench/run builds it
// (c++ -O2 -std=c++20 -pthread) and times kirolane beside it.
//
//   floor IN OUT OUTBYTES
//       reads IN in parts of 64 KiB (read(2)) and writes OUTBYTES bytes into OUT
//       (created or cut to nothing) in writes of 1 MiB, the last one shorter. The
//       bytes written are the input's, copied into the write buffer as they are
//       read, so that the output keeps pace with the input as kirolane's does.
//   floor --mmap IN OUT OUTBYTES
//       the same with IN read through a mapping of it (madvise sequential) instead
//       of read(2): what reading in place would save.
//   An OUT that is a pipe is enlarged to 1 MiB first (F_SETPIPE_SZ), as kirolane
//   enlarges its output pipe.
//   floor --count IN OUT OUTBYTES
//   floor --ahead IN OUT OUTBYTES
//       the first form with the line ends of each part counted (one pass over its
//       bytes, as kirolane marks them): --count reads the parts in the main
//       thread, --ahead in a thread of its own into four slots, each part copied
//       from its slot into the main thread's buffer (a reader that reads ahead).
//   floor --lines IN OUT
//       reads IN as the first form does and copies each line's text (after its
//       six-byte tag, the line end dropped) once into the write buffer, a comma
//       after each line: the floor of a design that copies every text once.
//   floor --lines-behind IN OUT
//       the same with each full 1 MiB buffer written by a thread of its own while
//       the next one fills, as kirolane writes its output.
//   floor -j THREADS OUT OUTBYTES1 IN1 [OUTBYTES2 IN2 ...]
//       the inputs of a -j -o run into one output: the room of the output taken
//       first (posix_fallocate), then THREADS threads take the inputs in order and
//       each reads its input in 64 KiB parts and writes its OUTBYTES at its known
//       offset (the sum of those before it) in pwrite(2)s of 1 MiB.
//   floor -j THREADS --writers N OUT OUTBYTES1 IN1 [...]
//       the same with at most N of those writes at once.
//   floor -j THREADS --via-temp COPIES OUT OUTBYTES1 IN1 [...]
//   floor -j THREADS --via-temp-cfr COPIES OUT OUTBYTES1 IN1 [...]
//       the same through a temporary file per input, as kirolane's -j -o runs: an
//       input's bytes are written into an unnamed file in OUT's folder, then copied
//       to their place once every input before it is written, at most COPIES
//       copies at once; through a 1 MiB buffer (pread, pwrite) or in the kernel
//       (copy_file_range).
//
// Exit status 0, or 1 with a message on standard error when a call fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReadPart = std::size_t{64} * 1024;
constexpr std::size_t kWriteBlock = std::size_t{1024} * 1024;

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

void writeAll(int fd, const char* p, std::size_t n, off_t at, bool positioned,
              const char* name) {
  while (n > 0) {
    const ssize_t w = positioned ? ::pwrite(fd, p, n, at) : ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail("write", name);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
}

// The output of one input: its bytes go into `out` from `at` on (positioned), or
// appended (not positioned). Keeps `total` bytes in proportion to the input read.
// At most a given number of writes at once (0: no limit), for the outputs that
// write into one file side by side.
class Gate {
 public:
  explicit Gate(unsigned limit) : limit_(limit) {}
  void enter() {
    if (limit_ == 0) return;
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return in_ < limit_; });
    ++in_;
  }
  void leave() {
    if (limit_ == 0) return;
    {
      const std::lock_guard<std::mutex> lock(m_);
      --in_;
    }
    cv_.notify_one();
  }

 private:
  unsigned limit_;
  unsigned in_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
};

class Output {
 public:
  Output(int fd, std::uint64_t total, std::uint64_t inSize, off_t at, bool positioned,
         const char* name)
      : fd_(fd), total_(total), inSize_(inSize == 0 ? 1 : inSize), at_(at),
        positioned_(positioned), name_(name), buf_(new char[kWriteBlock]()) {}

  // The input has been read up to `readSoFar` bytes; `part` holds the last ones.
  void keepPace(std::uint64_t readSoFar, const char* part, std::size_t partLen) {
    const std::uint64_t due =
        readSoFar >= inSize_ ? total_
                             : static_cast<std::uint64_t>(
                                   static_cast<unsigned __int128>(readSoFar) * total_ / inSize_);
    std::size_t from = 0;
    while (made_ < due) {
      std::size_t n = kWriteBlock - len_;
      if (n > due - made_) n = static_cast<std::size_t>(due - made_);
      if (partLen > 0) {
        if (from == partLen) from = 0;
        if (n > partLen - from) n = partLen - from;
        std::memcpy(buf_.get() + len_, part + from, n);
        from += n;
      }
      len_ += n;
      made_ += n;
      if (len_ == kWriteBlock) flush();
    }
  }
  void put(const char* p, std::size_t n) {
    while (n > 0) {
      std::size_t take = kWriteBlock - len_;
      if (take > n) take = n;
      std::memcpy(buf_.get() + len_, p, take);
      len_ += take;
      p += take;
      n -= take;
      if (len_ == kWriteBlock) flush();
    }
  }
  ~Output() {
    if (behind_.joinable()) {
      waitIdle();
      {
        const std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
      }
      cv_.notify_all();
      behind_.join();
    }
  }
  void setGate(Gate* gate) { gate_ = gate; }
  // From here on each full buffer is written by a thread of its own while the next
  // one fills, as kirolane's output is (a double buffer).
  void writeBehind() {
    spare_.reset(new char[kWriteBlock]());
    behind_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      for (;;) {
        cv_.wait(lock, [&] { return stop_ || busy_; });
        if (!busy_) return;
        lock.unlock();
        writeAll(fd_, spare_.get(), spareLen_, spareAt_, positioned_, name_);
        lock.lock();
        busy_ = false;
        cv_.notify_all();
      }
    });
  }
  // Writes the buffer out (behind, when writeBehind() was called).
  void flush() {
    if (behind_.joinable()) {
      waitIdle();
      {
        const std::lock_guard<std::mutex> lock(m_);
        std::swap(buf_, spare_);
        spareLen_ = len_;
        spareAt_ = at_;
        busy_ = true;
      }
      cv_.notify_all();
    } else {
      if (gate_ != nullptr) gate_->enter();
      writeAll(fd_, buf_.get(), len_, at_, positioned_, name_);
      if (gate_ != nullptr) gate_->leave();
    }
    at_ += static_cast<off_t>(len_);
    len_ = 0;
  }
  // Waits until no buffer is being written behind.
  void waitIdle() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !busy_; });
  }

 private:
  int fd_;
  std::uint64_t total_;
  std::uint64_t inSize_;
  off_t at_;
  bool positioned_;
  const char* name_;
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  std::uint64_t made_ = 0;
  Gate* gate_ = nullptr;
  // The writer behind: the buffer it writes, its length and offset, its state.
  std::unique_ptr<char[]> spare_;
  std::size_t spareLen_ = 0;
  off_t spareAt_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread behind_;
};

int openInput(const char* name, std::uint64_t* size) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) fail("open", name);
  struct stat st;
  if (::fstat(fd, &st) != 0) fail("stat", name);
  *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Reads `in` in 64 KiB parts and writes `total` bytes through `out`.
void copyRead(const char* inName, Output& out, char* part) {
  std::uint64_t size = 0;
  const int fd = openInput(inName, &size);
  std::uint64_t got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, part, kReadPart);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("read", inName);
    }
    if (r == 0) break;
    got += static_cast<std::uint64_t>(r);
    out.keepPace(got, part, static_cast<std::size_t>(r));
  }
  out.keepPace(size, part, 0);
  out.flush();
  ::close(fd);
}

int single(const char* inName, const char* outName, std::uint64_t total, bool mapped) {
  std::uint64_t size = 0;
  const int in = openInput(inName, &size);
  const int out = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("open", outName);
  // A pipe takes a whole write at once, as kirolane enlarges its output pipe.
  struct stat st;
  if (::fstat(out, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(out, F_SETPIPE_SZ, 1 << 20);
  Output o(out, total, size, 0, false, outName);
  if (mapped) {
    const char* base = nullptr;
    if (size > 0) {
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
      if (m == MAP_FAILED) fail("mmap", inName);
      ::madvise(m, size, MADV_SEQUENTIAL);
      base = static_cast<const char*>(m);
    }
    // The same 64 KiB steps, each part read where it lies.
    for (std::uint64_t at = 0; at < size; at += kReadPart) {
      const std::size_t n = size - at < kReadPart ? static_cast<std::size_t>(size - at) : kReadPart;
      o.keepPace(at + n, base + at, n);
    }
    o.keepPace(size, nullptr, 0);
    o.flush();
  } else {
    ::close(in);
    std::unique_ptr<char[]> part(new char[kReadPart]);
    copyRead(inName, o, part.get());
  }
  if (::close(out) != 0) fail("close", outName);
  return 0;
}

// The line ends of a part, counted as kirolane's reader marks them (one pass
// over the bytes): the work the main thread does on each part it gets.
std::size_t countLines(const char* p, std::size_t n) {
  std::size_t lines = 0;
  const char* end = p + n;
  while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++lines;
    p = static_cast<const char*>(lf) + 1;
  }
  return lines;
}

// The input read in 64 KiB parts by a thread of its own into four slots, each
// part copied from its slot into the main thread's buffer, as a reader that reads
// ahead would hand its blocks over; the main thread counts the lines of each part
// and keeps the output in pace, as the first form does. With `ahead` false the
// main thread reads the parts itself.
int readAhead(const char* inName, const char* outName, std::uint64_t total, bool ahead) {
  std::uint64_t size = 0;
  const int in = openInput(inName, &size);
  const int out = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("open", outName);
  Output o(out, total, size, 0, false, outName);
  std::unique_ptr<char[]> part(new char[kReadPart]);
  std::size_t lines = 0;
  std::uint64_t got = 0;
  if (!ahead) {
    for (;;) {
      const ssize_t r = ::read(in, part.get(), kReadPart);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail("read", inName);
      if (r == 0) break;
      lines += countLines(part.get(), static_cast<std::size_t>(r));
      got += static_cast<std::uint64_t>(r);
      o.keepPace(got, part.get(), static_cast<std::size_t>(r));
    }
  } else {
    constexpr int kSlots = 4;
    std::unique_ptr<char[]> slots(new char[kSlots * kReadPart]);
    ssize_t lens[kSlots] = {};
    bool full[kSlots] = {};
    std::mutex m;
    std::condition_variable cv;
    std::thread reader([&] {
      for (int k = 0;; k = (k + 1) % kSlots) {
        {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return !full[k]; });
        }
        ssize_t r;
        do {
          r = ::read(in, slots.get() + k * kReadPart, kReadPart);
        } while (r < 0 && errno == EINTR);
        {
          const std::lock_guard<std::mutex> lock(m);
          lens[k] = r;
          full[k] = true;
        }
        cv.notify_all();
        if (r <= 0) return;
      }
    });
    for (int k = 0;; k = (k + 1) % kSlots) {
      ssize_t r;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return full[k]; });
        r = lens[k];
      }
      if (r > 0) std::memcpy(part.get(), slots.get() + k * kReadPart, static_cast<std::size_t>(r));
      {
        const std::lock_guard<std::mutex> lock(m);
        full[k] = false;
      }
      cv.notify_all();
      if (r < 0) fail("read", inName);
      if (r == 0) break;
      lines += countLines(part.get(), static_cast<std::size_t>(r));
      got += static_cast<std::uint64_t>(r);
      o.keepPace(got, part.get(), static_cast<std::size_t>(r));
    }
    reader.join();
  }
  o.keepPace(size, part.get(), 0);
  o.flush();
  ::close(in);
  if (::close(out) != 0) fail("close", outName);
  return lines == 0 && size > 0 ? 1 : 0;
}

// Each line's text after its six-byte tag, once, into the output; a comma after it.
int lines(const char* inName, const char* outName, bool behind) {
  std::uint64_t size = 0;
  const int in = openInput(inName, &size);
  const int out = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("open", outName);
  Output o(out, 0, size, 0, false, outName);
  if (behind) o.writeBehind();
  // A part plus the start of a line that the part before cut off.
  std::unique_ptr<char[]> buf(new char[kReadPart + 4096]);
  std::size_t kept = 0;
  for (;;) {
    const ssize_t r = ::read(in, buf.get() + kept, kReadPart);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail("read", inName);
    }
    const std::size_t end = kept + static_cast<std::size_t>(r);
    std::size_t pos = 0;
    for (;;) {
      const void* lf = std::memchr(buf.get() + pos, '\n', end - pos);
      if (lf == nullptr) break;
      const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buf.get());
      std::size_t textEnd = stop;
      if (textEnd > pos && buf[textEnd - 1] == '\r') --textEnd;
      if (textEnd > pos + 6) {
        o.put(buf.get() + pos + 6, textEnd - pos - 6);
        o.put(",", 1);
      }
      pos = stop + 1;
    }
    kept = end - pos;
    if (kept > 4096) kept = 0;  // no line of a download is that long
    std::memmove(buf.get(), buf.get() + pos, kept);
    if (r == 0) break;
  }
  o.flush();
  o.waitIdle();
  ::close(in);
  if (::close(out) != 0) fail("close", outName);
  return 0;
}

// How the 16-input form places each input's bytes (see the usage above).
enum class Place { kDirect, kViaTemp, kViaTempInKernel };

// Copies `size` bytes of the temporary file `from` to `at` of `to`: through a
// 1 MiB buffer (pread, pwrite), or in the kernel (copy_file_range).
void placeTemp(int from, int to, off_t at, off_t size, bool inKernel, char* buf,
               const char* name) {
  off_t done = 0;
  while (done < size) {
    const off_t left = size - done;
    const std::size_t want = left < static_cast<off_t>(kWriteBlock)
                                 ? static_cast<std::size_t>(left) : kWriteBlock;
    if (inKernel) {
      loff_t src = done;
      loff_t dst = at + done;
      const ssize_t n = ::copy_file_range(from, &src, to, &dst, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("copy_file_range", name);
      done += n;
      continue;
    }
    const ssize_t got = ::pread(from, buf, want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail("pread", name);
    writeAll(to, buf, static_cast<std::size_t>(got), at + done, true, name);
    done += got;
  }
}

int together(unsigned threads, const char* outName, int n, char** pairs, Place how,
             unsigned copiesAtOnce) {
  struct Job {
    std::uint64_t bytes;
    const char* in;
    off_t at;
  };
  std::vector<Job> jobs;
  off_t at = 0;
  for (int i = 0; i + 1 < n; i += 2) {
    const std::uint64_t bytes = std::strtoull(pairs[i], nullptr, 10);
    jobs.push_back({bytes, pairs[i + 1], at});
    at += static_cast<off_t>(bytes);
  }
  const int out = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("open", outName);
  if (at > 0) {
    const int e = ::posix_fallocate(out, 0, at);
    if (e != 0) {
      errno = e;
      fail("fallocate", outName);
    }
  }
  std::atomic<std::size_t> next{0};
  // Through temporary files: input i's bytes are placed once every input before
  // it is written (its place is known then), by the thread that wrote it, at most
  // `copiesAtOnce` copies at once.
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> written(jobs.size(), false);
  unsigned copying = 0;
  std::string folder(outName);
  folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
  Gate gate(how == Place::kDirect ? copiesAtOnce : 0);
  std::vector<std::thread> pool;
  if (threads < 1) threads = 1;
  for (unsigned t = 0; t < threads && t < jobs.size(); ++t) {
    pool.emplace_back([&] {
      std::unique_ptr<char[]> part(new char[kReadPart]);
      std::unique_ptr<char[]> copyBuf(new char[kWriteBlock]);
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= jobs.size()) return;
        std::uint64_t size = 0;
        ::close(openInput(jobs[i].in, &size));
        if (how == Place::kDirect) {
          Output o(out, jobs[i].bytes, size, jobs[i].at, true, outName);
          o.setGate(&gate);
          copyRead(jobs[i].in, o, part.get());
          continue;
        }
        const int temp = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
        if (temp < 0) fail("open a temporary file in", folder.c_str());
        Output o(temp, jobs[i].bytes, size, 0, false, "the temporary file");
        copyRead(jobs[i].in, o, part.get());
        {
          std::unique_lock<std::mutex> lock(m);
          written[i] = true;
          cv.notify_all();
          cv.wait(lock, [&] {
            for (std::size_t k = 0; k < i; ++k) {
              if (!written[k]) return false;
            }
            return copying < copiesAtOnce;
          });
          ++copying;
        }
        placeTemp(temp, out, jobs[i].at, static_cast<off_t>(jobs[i].bytes),
                  how == Place::kViaTempInKernel, copyBuf.get(), outName);
        ::close(temp);
        {
          const std::lock_guard<std::mutex> lock(m);
          --copying;
        }
        cv.notify_all();
      }
    });
  }
  for (std::thread& t : pool) t.join();
  if (::close(out) != 0) fail("close", outName);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: floor [--mmap | --count | --ahead] IN OUT OUTBYTES\n"
               "       floor --lines[-behind] IN OUT\n"
               "       floor -j THREADS [--writers N | --via-temp[-cfr] COPIES] OUT OUTBYTES1 IN1 ...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "-j") == 0) {
    Place how = Place::kDirect;
    unsigned copies = 0;
    int first = 3;
    if (std::strcmp(argv[3], "--writers") == 0) {
      copies = static_cast<unsigned>(std::atoi(argv[4]));
      first = 5;
    } else if (std::strcmp(argv[3], "--via-temp") == 0 ||
               std::strcmp(argv[3], "--via-temp-cfr") == 0) {
      how = argv[3][10] == '\0' ? Place::kViaTemp : Place::kViaTempInKernel;
      copies = static_cast<unsigned>(std::atoi(argv[4]));
      first = 5;
    }
    if (argc - first < 1 || (argc - first - 1) % 2 != 0) usage();
    if (how != Place::kDirect && copies < 1) copies = 1;
    return together(static_cast<unsigned>(std::atoi(argv[2])), argv[first], argc - first - 1,
                    argv + first + 1, how, copies);
  }
  if (argc == 4 && std::strcmp(argv[1], "--lines") == 0) return lines(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "--lines-behind") == 0) {
    return lines(argv[2], argv[3], true);
  }
  if (argc == 5 && (std::strcmp(argv[1], "--ahead") == 0 || std::strcmp(argv[1], "--count") == 0)) {
    return readAhead(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), argv[1][2] == 'a');
  }
  if (argc == 5 && std::strcmp(argv[1], "--mmap") == 0) {
    return single(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), true);
  }
  if (argc == 4) return single(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10), false);
  usage();
}
