// The update tests' program; "--user-date VALUE" prints the list URL this
// process builds for VALUE (the regional test runs it as a helper).
#include <cstdio>
#include <string>

#include "client/database/InetUpdate.h"
#include "testbed/support/GTestRun.h"
#include "testbed/support/TestSupport.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--user-date") {
    const std::wstring url = velm::UpdateListUrl(velm::UserDateText(std::stod(argv[2])));
    std::fputs(velm::test::Narrow(url).c_str(), stdout);
    return 0;
  }
  return velm::test::RunAllTests(argc, argv);
}
