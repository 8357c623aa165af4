/*
 * Runs GoogleTest and fails with exit code 1 and a message when the filter selected no test,
 * unless the run only listed tests.
 */
#include "testbed/support/GTestRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace velm::test {

int RunAllTests(int& argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // --gtest_list_tests runs nothing on purpose.
  if (GTEST_FLAG_GET(list_tests)) return rc;
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "error: the filter \"%s\" selected no test of this program\n",
                 GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  return rc;
}

}  // namespace velm::test
