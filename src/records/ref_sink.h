// Where a complete reference goes: the writer of an output format (the
// comma-delimited line, tsv, JSON Lines, RIS: src/output/), or a taker of its
// values. The run picks one per translation; WriteRecToFile hands it each
// reference once its items are routed.
//
// Layer: records, above config. An interface only: no state, no fatal status of
// its own.
#ifndef KIROLANE_RECORDS_REF_SINK_H_
#define KIROLANE_RECORDS_REF_SINK_H_

namespace kirolane {

struct Translation;

/// Takes each complete reference of a translation (t.ref, its held items routed
/// and every per-author column with an item per author). A writer ends the run
/// with "fcn WriteRecToFile" / "write failed" / 80 when its output reports a
/// failure; any sink may throw, and the throw ends the translation.
class RefSink {
 public:
  virtual void reference(Translation& t) = 0;

 protected:
  ~RefSink() = default;
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_REF_SINK_H_
