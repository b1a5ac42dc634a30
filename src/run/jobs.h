// Inputs translated at once (-j): each on a thread of its own, at most a given
// number at a time and started in input order, into a temporary file of its own.
// A temporary file never has a name where the system can make one without (Linux:
// O_TMPFILE), else it loses its name as soon as it is made: whatever ends the run,
// a signal included, leaves none behind. It takes room in its folder until the run
// has taken it.
// The run takes the results in input order and does with each what the one-thread
// run would have done at that point (see run/run_files.cpp): the progress numbers,
// the notices, the output's bytes, and a fatal error that ended the input.
//
// Into one output file the threads also place the results themselves (placeInto):
// a result's place is known as soon as every input before it is translated (its
// bytes follow theirs), so its copy into the output starts then, a few side by
// side and alongside the translations still going, instead of each waiting for
// the run to take it in turn.
//
// With --unique a thread leaves out the references that repeat an ID of its own
// input only, and keeps the input's IDs in its result: which of them an earlier
// input wrote is the run's to decide, in input order (run/run_files.cpp), and the
// threads then place nothing.
//
// A thread whose temporary file cannot be written, or that runs out of memory,
// leaves its input to the run, read again from its start: what the thread met is
// no fault of the output, which the run then writes as it would without threads.
//
// Layer: run. Owns no shared state. Each input a thread translates has a
// translation object of its own (run/translator.h); the threads read
// their inputs' tables only, and write no console stream (their inputs are
// translated quietly). Ends with no fatal status: what ends an input is recorded
// in its result.
#ifndef KIROLANE_RUN_JOBS_H_
#define KIROLANE_RUN_JOBS_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "records/id_set.h"
#include "run/notice.h"
#include "run/translate.h"
#include "run/translator.h"

namespace kirolane {

class DosReader;
class LatestForms;
struct IdTable;

/// What became of one input.
struct JobResult {
  bool translated = false;  // false: left to the run (no thread, or no temporary file
                            // to be had, see above), its reader at the start
  int fd = -1;              // the temporary file, open for reading and writing
  int count = 0;            // references started
  NoticeRegistry notices;   // the input's notices
  bool failed = false;      // a fatal error ended the input: `fatal`, after `count`
  FatalError fatal{};
  off_t size = 0;  // bytes in the temporary file
  // Once placing (TranslateJobs::placeInto): where in the output the bytes went,
  // and how many of them got there before a read or write failed (placeFailed).
  off_t at = -1;
  off_t placed = 0;
  bool placeFailed = false;
  int placeReason = 0;  // the system's reason of the failed read or write (errno)
  // --unique: the record-start IDs of the input (each once), and how many of its
  // references repeated one of them and were left out.
  IdSet ids;
  int duplicates = 0;
  std::vector<std::uint64_t> droppedAt;  // where each one would have started in `fd`
  std::string droppedIds;                // their record-start values, each followed by a line feed
  // --latest: its references left out for a later form, and for a deletion (their
  // places in droppedAt too).
  int replaced = 0;
  int deleted = 0;
};

struct JobSetup {
  std::vector<DosReader*> inputs;      // nullptr: an input the run translates itself
  std::string tempDir;                 // where the temporary files go
  std::vector<const IdTable*> tables;  // input i's table, which outlives the jobs
  // What each input's translation is asked: the run's settings whole, and
  // whether its temporary file begins with the header line and a byte-order mark
  // (startsOutput); the threads show no progress.
  TranslateOptions translation;
  // --unique: leave out the references that repeat an ID of the input
  // (JobResult::ids).
  bool unique = false;
  // --latest: each input's references that are not the last form of their PMID
  // are left out (JobResult::replaced, deleted, droppedAt).
  const LatestForms* latest = nullptr;
  unsigned threads = 1;  // at most this many at once
};

class TranslateJobs {
 public:
  /// Starts the threads (as many as can be had, up to setup.threads and the number
  /// of inputs; with none, every input is left to the run).
  explicit TranslateJobs(JobSetup setup);
  /// Stops the threads (an input being translated is finished first), and closes
  /// every temporary file that finish() has not taken.
  ~TranslateJobs();
  TranslateJobs(const TranslateJobs&) = delete;
  TranslateJobs& operator=(const TranslateJobs&) = delete;

  /// Waits for input i and gives its result, which stays the caller's to use
  /// until finish(i). Once placing, a translated input's result comes when its
  /// bytes are placed (or placing them failed), or, after endPlacing(), when it is
  /// translated if it was not placed by then.
  JobResult& wait(std::size_t i);
  /// From now on the threads copy each translated input's bytes into `fd`, a
  /// regular file, in input order from offset `at` on; they grow the file as they
  /// go. An input the run translates itself (translated = false) holds the rest
  /// back until placedByRun(). Nothing after an input that failed is placed.
  void placeInto(int fd, off_t at);
  /// The run wrote input i into the file itself, up to offset `end`: the inputs
  /// after it are placed from there.
  void placedByRun(std::size_t i, off_t end);
  /// Places no more inputs: the copies under way are finished first, the places
  /// given to inputs not yet copied are taken back (their `at` is -1 again), and
  /// the translations go on. After it nothing more is written to the file of
  /// placeInto().
  void endPlacing();
  /// Stops the threads now: a copy or translation under way is finished first.
  /// After it nothing more is written to the file of placeInto().
  void stop();
  /// Closes input i's temporary file (unless named by nameTemporary(), it goes
  /// with it), and frees the result's IDs. Returns false when the close reports a
  /// failure.
  bool finish(std::size_t i);

 private:
  enum State : char { kPending, kTranslated, kPlaced };

  void work(char* buffer);
  void translateOne(std::size_t i, JobResult& r, char* buffer);
  void leaveToRun(std::size_t i, JobResult& r);
  void place(JobResult& r, char* buffer) const;
  void advancePlaces();  // with m_ held

  JobSetup setup_;
  std::vector<JobResult> results_;
  std::vector<State> state_;  // per input
  std::mutex m_;
  std::condition_variable doneCv_;  // the run waits for a result
  std::condition_variable workCv_;  // the threads wait for work
  std::size_t next_ = 0;            // the next input a thread takes
  bool stop_ = false;
  // Placing: the next input to be given its place, and the offset it gets;
  // `placing_` is false until placeInto() and while the run writes an input;
  // `placeEnded_` once an input that failed is given its place, or after
  // endPlacing(). Places are given in input order, and so are the copies: inputs
  // [copyNext_, placeNext_) wait for theirs.
  int placeFd_ = -1;
  bool placing_ = false;
  bool placeEnded_ = false;
  std::size_t placeNext_ = 0;
  off_t placeAt_ = 0;
  std::size_t copyNext_ = 0;
  std::size_t copying_ = 0;  // copies under way
  // Copies into the one file at once: the file takes one write at a time, and
  // more copies than this only spin waiting for it, taking time from the
  // translations (measured on ext4 with 15 threads: 3 to 6 are best).
  static constexpr std::size_t kCopiesAtOnce = 4;
  bool canCopy() const { return copyNext_ < placeNext_ && copying_ < kCopiesAtOnce; }
  // Nothing is left to place or copy. Without placing a thread stays until
  // stopped: placeInto() may still come.
  bool placedAll() const {
    return placeFd_ >= 0 && (placeEnded_ || placeNext_ >= results_.size()) &&
           copyNext_ >= placeNext_;
  }
  std::vector<std::unique_ptr<char[]>> buffers_;  // one per thread
  std::vector<std::thread> threads_;
};

/// Gives a translated input's temporary file `fd` the name `name`, which no file
/// has, with the mode `mode`: the file becomes that output without a copy. False,
/// and nothing named, when the system cannot (the file was made with a name and
/// has lost it, no /proc, another file system, the name taken meanwhile).
bool nameTemporary(int fd, const std::string& name, mode_t mode);

/// The number of threads that -j asks for: n, or with 0 one per core.
unsigned jobThreads(int n);

}  // namespace kirolane

#endif  // KIROLANE_RUN_JOBS_H_
