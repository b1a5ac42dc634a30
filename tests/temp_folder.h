// The tests' one temporary folder: made fresh under the system's temporary
// directory, removed with all it holds when the object goes (made writable first,
// so that a test that took the write bit away leaves nothing behind). With
// Enter::kYes it is also the current directory while the object lives, with
// KIROLANE unset, as a run of the program from a fresh folder sees it.
#ifndef KIROLANE_TESTS_TEMP_FOLDER_H_
#define KIROLANE_TESTS_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support {

// The bytes of a file, empty when it cannot be read; and a file made to hold
// `bytes`.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

class TempFolder {
 public:
  enum class Enter { kNo, kYes };

  explicit TempFolder(Enter enter = Enter::kNo) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kirolane-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    if (enter == Enter::kYes) {
      back_ = std::filesystem::current_path();
      if (const char* v = std::getenv("KIROLANE")) env_ = v;
      ::unsetenv("KIROLANE");
      std::filesystem::current_path(dir_);
    }
  }
  ~TempFolder() {
    std::error_code ec;
    if (back_) {
      std::filesystem::current_path(*back_, ec);
      if (env_) ::setenv("KIROLANE", env_->c_str(), 1);
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      if (e.is_directory(ec)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
  std::optional<std::filesystem::path> back_;
  std::optional<std::string> env_;
};

}  // namespace testing_support

#endif  // KIROLANE_TESTS_TEMP_FOLDER_H_
