// Stand-in for the welcome program: a windowless GUI program that runs until
// the test (or the demo) ends it by its process id.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ::Sleep(INFINITE);
  return 0;
}
