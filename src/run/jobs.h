// Inputs translated at once (-j): each on a thread of its own, at most a given
// number at a time and started in input order, into a temporary file of its own.
// The run takes the results in input order and does with each what the one-thread
// run would have done at that point (see run/run_files.cpp): the progress numbers,
// the notices, the output's bytes, and a fatal error that ended the input.
//
// Layer: run. Owns no table. A thread's translation state (splitLine, ref, prevId,
// the notice registry) is its own; the threads read idTable only, and write no
// console stream (their inputs are translated quietly). Ends with no fatal status:
// what ends an input is recorded in its result.
#ifndef KIROLANE_RUN_JOBS_H_
#define KIROLANE_RUN_JOBS_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "run/notice.h"
#include "run/translate.h"

namespace kirolane {

class DosReader;

/// What became of one input.
struct JobResult {
  bool translated = false;  // false: left to the run (no thread, or no temporary file)
  int fd = -1;              // the temporary file, open for reading and writing
  std::string name;         // its name, while it has one (see JobSetup::keepNames)
  int count = 0;            // references started
  NoticeRegistry notices;   // the input's notices
  char anyNotice = 'N';
  bool failed = false;  // a fatal error ended the input: `fatal`, after `count`
  FatalError fatal{};
};

struct JobSetup {
  std::vector<DosReader*> inputs;  // nullptr: an input the run translates itself
  std::string tempDir;             // where the temporary files go
  bool keepNames = false;          // false: a temporary file loses its name at once
  bool header = false;             // each temporary file begins with the header line
  LineRules rules;                 // quotes; the threads' inputs are always quiet
  unsigned threads = 1;            // at most this many at once
};

class TranslateJobs {
 public:
  /// Starts the threads (as many as can be had, up to setup.threads and the number
  /// of inputs; with none, every input is left to the run).
  explicit TranslateJobs(JobSetup setup);
  /// Stops the threads (an input being translated is finished first), and closes
  /// and removes every temporary file that finish() has not taken.
  ~TranslateJobs();
  TranslateJobs(const TranslateJobs&) = delete;
  TranslateJobs& operator=(const TranslateJobs&) = delete;

  /// Waits for input i and gives its result, which stays the caller's to use
  /// until finish(i).
  JobResult& wait(std::size_t i);
  /// Closes input i's temporary file and removes it unless it lost its name
  /// (result.name cleared: renamed by the caller). Returns false when the close
  /// reports a failure.
  bool finish(std::size_t i);

 private:
  void work();
  void translateOne(std::size_t i, JobResult& r);

  JobSetup setup_;
  std::vector<JobResult> results_;
  std::vector<char> done_;  // per input: its result is complete
  std::mutex m_;
  std::condition_variable doneCv_;
  std::size_t next_ = 0;  // the next input a thread takes
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

/// The number of threads that -j asks for: n, or with 0 one per core.
unsigned jobThreads(int n);

}  // namespace kirolane

#endif  // KIROLANE_RUN_JOBS_H_
