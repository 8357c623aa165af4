#pragma once
// The one way our test programs run GoogleTest: a run whose filter selected no
// test fails instead of passing with "0 tests", so a mistyped GTEST_FILTER can
// never look like a green run.
namespace velm::test {

// InitGoogleTest + RUN_ALL_TESTS; 1 with a message when no test was selected.
int RunAllTests(int& argc, char** argv);

}  // namespace velm::test
