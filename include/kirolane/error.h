// A fatal error as a value: what ended a translation, or the making of a table,
// before its end. The texts are the program's own ("readCfgFile" / "Memory
// Allocation Error"); the status is the exit status the program would end with.
#ifndef KIROLANE_ERROR_H_
#define KIROLANE_ERROR_H_

#include <stdexcept>
#include <string>
#include <utility>

namespace kirolane {

struct Failure {
  std::string where;  // the routine that reported it; empty for an end without a report
  std::string what;   // what went wrong
  int status = 0;     // the exit status (10 a file, 30 a field too large, 120 memory, ...)
  std::string input;  // the name of the input or file it concerns, empty for none

  bool operator==(const Failure&) const = default;
};

/// Thrown where a value cannot be made (a table of a file that cannot be read).
class Error : public std::runtime_error {
 public:
  explicit Error(Failure failure)
      : std::runtime_error(failure.where + ": " + failure.what), failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

}  // namespace kirolane

#endif  // KIROLANE_ERROR_H_
