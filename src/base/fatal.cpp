/*
 * Ends runs by throwing, with or without report texts.
 */
#include "base/fatal.h"

namespace kirolane {

void fatalError(const char* where, const char* what, int status) {
  // Only the pointers are kept, so both texts must outlive the unwinding.
  throw FatalError{where, what, status};
}

void quietExit(int status) { throw FatalError{nullptr, nullptr, status}; }

}  // namespace kirolane
