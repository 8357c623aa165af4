// main() of every GoogleTest program that has no main of its own.
#include "testbed/support/GTestRun.h"

int main(int argc, char** argv) { return velm::test::RunAllTests(argc, argv); }
