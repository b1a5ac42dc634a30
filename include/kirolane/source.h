// Where a translation reads its input: a file by its path, an open descriptor, a
// block of memory, or a function of the caller's that reads.
#ifndef KIROLANE_SOURCE_H_
#define KIROLANE_SOURCE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kirolane {

class Source {
 public:
  /// Reads up to `n` bytes into `dst`; returns how many, 0 at the end of the data,
  /// -1 for a read error (which ends the input as a read error of a file does).
  using ReadFn = std::function<long(char* dst, std::size_t n)>;

  enum class Kind { kPath, kDescriptor, kBytes, kCallback };

  /// The file `path`, opened when the translation starts ("-" is no special name).
  static Source path(std::string path);
  /// The descriptor `fd`, read from where it stands and left open.
  static Source descriptor(int fd, std::string name = "");
  /// `bytes`, which must outlive the translation.
  static Source bytes(std::string_view bytes, std::string name = "");
  /// What `read` gives, called until it returns 0 or -1.
  static Source callback(ReadFn read, std::string name = "");

  Kind kind() const { return kind_; }
  /// The path, or the name given: what a failure names as its input.
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  std::string_view data() const { return bytes_; }
  const ReadFn& reader() const { return read_; }

 private:
  Source(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  Kind kind_;
  std::string name_;
  int fd_ = -1;
  std::string_view bytes_;
  ReadFn read_;
};

}  // namespace kirolane

#endif  // KIROLANE_SOURCE_H_
