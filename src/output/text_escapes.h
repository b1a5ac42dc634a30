// The escapes of the text of a value in the outputs other than the comma-delimited
// one: a JSON string's (with the bytes that are not UTF-8 replaced), a RIS
// value's and a tsv value's.
//
// Layer: output, above records. Pure functions of their text: no table, no
// state, no fatal error (a failed write shows in the writer's error state). What
// they write holds no line feed (an escaped one is two characters).
#ifndef KIROLANE_OUTPUT_TEXT_ESCAPES_H_
#define KIROLANE_OUTPUT_TEXT_ESCAPES_H_

#include <string_view>

namespace kirolane {

class DosWriter;

/// Writes `text` as the inside of a JSON string (no quotes around it): '"' and '\'
/// as \" and \\, a byte below 0x20 as \n, \t, \r, \b, \f or \u00XX, bytes that are
/// not UTF-8 as U+FFFD (EF BF BD). UTF-8 is checked strictly: an overlong form, a
/// surrogate, a code point past U+10FFFF, a stray or missing continuation byte is
/// no character; each maximal ill-formed piece (the lead byte and the continuation
/// bytes that could still have begun a character with it) becomes one U+FFFD, as
/// the Unicode standard advises. Returns true when it replaced any. `readable`
/// bytes (at least text.size()) may be read from text.data() on: a short text is
/// then moved in one block of fixed size (DosWriter::putPlainReadable).
bool putJsonText(DosWriter& out, std::string_view text, std::size_t readable);

/// Writes `text` as a RIS value: a byte below 0x20 (a tab, CR, LF) as a blank, so
/// that a value never ends its line, and bytes that are not UTF-8 as U+FFFD, as
/// putJsonText does. Returns true when it replaced any.
bool putRisText(DosWriter& out, std::string_view text);

/// Writes `text` as a tsv value: tab, CR, LF and backslash as \t, \r, \n, \\;
/// `readable` as for putJsonText.
void putTsvText(DosWriter& out, std::string_view text, std::size_t readable);

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_TEXT_ESCAPES_H_
