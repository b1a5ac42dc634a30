// How a continuation line's text carries on the item of the line before it: the
// one rule that the ref array (a PubMed table's values and the item held for
// routing) and the JSON Lines writer (an old table's joined pieces) follow.
//
// Layer: records. Constants and one inline function: no table, no state.
#ifndef KIROLANE_RECORDS_CONTINUATION_JOIN_H_
#define KIROLANE_RECORDS_CONTINUATION_JOIN_H_

#include <cstddef>

namespace kirolane {

/// What goes before a continuation line's text in its item.
enum class Join : unsigned char {
  kNothing,  // the text is empty: the line adds nothing
  kAbut,     // the text follows with nothing between
  kBlank,    // the text follows one blank
};

/// The join of a continuation line's text of `textLen` bytes to an item that
/// holds text already (`itemHasText`) or not: one blank after text, none when the
/// line before ended in a word broken after its hyphen ("nature-" / "themed"),
/// none at the item's start, and nothing at all for an empty text. Inlined where
/// it is used: it is asked for every continuation line.
[[gnu::always_inline]] constexpr Join continuationJoin(std::size_t textLen, bool itemHasText,
                                                       bool afterHyphenBreak) {
  if (textLen == 0) return Join::kNothing;
  return itemHasText && !afterHyphenBreak ? Join::kBlank : Join::kAbut;
}

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_CONTINUATION_JOIN_H_
