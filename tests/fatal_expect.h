// One check for a fatal end: the code must end the run with this report and status.
#ifndef KIROLANE_TESTS_FATAL_EXPECT_H_
#define KIROLANE_TESTS_FATAL_EXPECT_H_

#include <gtest/gtest.h>

#include "base/fatal.h"

namespace kirolane {

/// Runs `body`, which must end with a FatalError of report `where` / `what` (both
/// nullptr for a quiet end, which has no report) and `status`.
template <typename Body>
void expectFatal(Body&& body, const char* where, const char* what, int status) {
  try {
    body();
    ADD_FAILURE() << "no fatal error; expected status " << status;
  } catch (const FatalError& e) {
    if (where == nullptr || what == nullptr) {
      EXPECT_EQ(e.where, where) << "quiet end or report";
      EXPECT_EQ(e.what, what) << "quiet end or report";
    } else {
      EXPECT_STREQ(e.where, where);
      EXPECT_STREQ(e.what, what);
    }
    EXPECT_EQ(e.status, status);
  }
}

}  // namespace kirolane

#endif  // KIROLANE_TESTS_FATAL_EXPECT_H_
