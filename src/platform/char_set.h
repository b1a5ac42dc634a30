// The character sets an input may be written in (--encoding), and the conversion
// of such an input's bytes to UTF-8 as they are read (DosReader::decodeFrom).
//
// The four old sets (Latin-1, Windows cp1252, the DOS code pages 437 and 850) take
// one byte per character, so a byte's character never depends on the bytes around
// it: the converter asks iconv once for each of the 256 byte values when it is
// set up and then converts whole blocks by table (runs of ASCII eight bytes at a
// time), with no state carried from one block to the next and no allocation. A byte iconv refuses
// (cp1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D) becomes U+FFFD, the replacement character, and is
// counted. glibc's iconv and the one of the browser build's libc give the same table.
//
// Layer: platform, above base. Owns no shared state; each converter is its own.
// Ends with no fatal status (DosReader::decodeFrom turns a failed set-up into one).
#ifndef KIROLANE_PLATFORM_CHAR_SET_H_
#define KIROLANE_PLATFORM_CHAR_SET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kirolane {

/// What an input's bytes are: kUtf8 takes them as they are (no conversion).
enum class Encoding {
  kUtf8,
  kLatin1,
  kCp1252,
  kCp437,
  kCp850,
};

/// The names --encoding takes, in the order of Encoding.
inline constexpr std::string_view kEncodingNames[] = {"utf-8", "latin1", "cp1252", "cp437",
                                                      "cp850"};

/// Converts the bytes of a one-byte character set to UTF-8.
class ToUtf8 {
 public:
  /// The most bytes one input byte becomes (U+FFFD and the box characters take 3).
  static constexpr std::size_t kMaxGrowth = 3;

  /// Sets the converter up for `encoding` (not kUtf8). Returns false, with errno
  /// saying why (ENOMEM: out of memory), when iconv cannot give a converter for
  /// it; the converter must then not be used.
  bool setUp(Encoding encoding);

  /// Converts `raw` into `dst`, which must have room for kMaxGrowth * raw.size()
  /// + 1 bytes (each character is copied as one 4-byte move). Returns the bytes
  /// written. Bytes without a character are written as U+FFFD and counted.
  std::size_t convert(std::string_view raw, char* dst);

  /// How many bytes have been written as U+FFFD since the set-up or the last
  /// restart().
  std::uint64_t replaced() const { return replaced_; }
  /// Forgets the bytes replaced so far (the input is read again from its start).
  void restart() { replaced_ = 0; }

 private:
  // Byte b's UTF-8 form: its first len[b] bytes of utf8[b].
  std::array<std::array<char, 4>, 256> utf8_{};
  std::array<std::uint8_t, 256> len_{};
  std::array<bool, 256> refused_{};
  bool asciiKept_ = false;  // every byte below 0x80 is its own character
  std::uint64_t replaced_ = 0;
};

/// Tells whether bytes fed in order, in pieces of any size, are well-formed UTF-8
/// (no stray continuation byte, no overlong form, no surrogate, nothing above
/// U+10FFFF). A character may be split between two pieces. Runs of ASCII are
/// passed over 64 bytes at a time (8 without SSE2).
class Utf8Check {
 public:
  /// Checks the next `n` bytes, which follow those fed before.
  void feed(const char* p, std::size_t n);
  /// True once a byte that is not UTF-8 was fed, or `ended` and the bytes stop
  /// within a character.
  bool bad(bool ended) const { return bad_ || (ended && need_ != 0); }
  /// True while the bytes fed stop within a character.
  bool midCharacter() const { return need_ != 0; }

 private:
  std::uint8_t need_ = 0;               // continuation bytes still to come
  std::uint8_t lo_ = 0x80, hi_ = 0xBF;  // the range of the next one
  bool bad_ = false;
};

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_CHAR_SET_H_
