// What the in-process tests share: a translation of their own on a table made
// from a configuration's text or named, and the console captured while they run.
// (Temporary folders: e2e::Sandbox in e2e_support.h.)
#ifndef KIROLANE_TESTS_UNIT_SUPPORT_H_
#define KIROLANE_TESTS_UNIT_SUPPORT_H_

#include <string>
#include <string_view>
#include <utility>

#include "run/translator.h"

namespace unit {

// The table of a configuration file with these bytes, or a built-in one.
inline kirolane::IdTable tableOf(std::string_view cfg) { return kirolane::tableFromConfig(cfg); }
inline kirolane::IdTable builtin(std::string_view name) { return *kirolane::builtinTable(name); }

// The console pointed at memory while the object lives: `input` is what the
// prompts read; out() and err() what the program showed (DOS text, CR LF).
class Console {
 public:
  explicit Console(std::string input = "")
      : input_(std::move(input)), in_(input_), out_(&outText_, true), err_(&errText_, true) {
    kirolane::useConsole(&in_, &out_, &err_);
  }
  ~Console() { kirolane::useConsole(nullptr, nullptr, nullptr); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  const std::string& out() const { return outText_; }
  const std::string& err() const { return errText_; }

 private:
  std::string outText_;
  std::string errText_;
  std::string input_;
  kirolane::DosReader in_;
  kirolane::DosWriter out_;
  kirolane::DosWriter err_;
};

}  // namespace unit

#endif  // KIROLANE_TESTS_UNIT_SUPPORT_H_
