// Prints "<realtime ns> <window>" for every top-level window that gets mapped (the window
// manager's frame, which it maps right after the client asks), so that the start-up benchmark
// can tell when a program's window appeared. Prints "ready" once it is listening.
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "map_watch: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect) {
      continue;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("%lld %lu\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                event.xmap.window);
    std::fflush(stdout);
  }
}
