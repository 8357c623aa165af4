// terminate_probe KIND: ends by an exception that leaves a noexcept function,
// under the programs' terminate handler (shared/TerminateHandler.cpp).
//   std   a std::runtime_error      int   an int
//   none  std::terminate() with no exception active
// What the handler writes to standard error goes to standard output, which
// the test reads.
#include <io.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace {

[[gnu::noinline]] void Throw(std::string_view kind) {
  if (kind == "std") throw std::runtime_error("escaped from a noexcept function");
  if (kind == "int") throw 7;
}

void Escape(std::string_view kind) noexcept {
  Throw(kind);
  std::terminate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: terminate_probe std|int|none\n", stderr);
    return 2;
  }
  std::fflush(stdout);
  _dup2(_fileno(stdout), _fileno(stderr));
  Escape(argv[1]);
  return 0;
}
