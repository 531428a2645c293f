// A program of the GUI subsystem that carries the shell's Windows resources and does nothing.

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
