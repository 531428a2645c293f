// Start-up probe for the benchmarks, loaded with LD_PRELOAD into the shell and, through the
// inherited environment, into the engine's web and network processes. It appends one line
//   <CLOCK_REALTIME ns> <pid> <event> [detail]
// per milestone to the file named by VELMO_BENCH_PROBE_LOG: each process's entry to main (its
// libraries loaded, relocated and initialised), the toolkit and engine calls that the shell
// makes on its way to the event loop, the engine's child-process launches, and the web view's
// load events. Each call it wraps goes on to the real function unchanged.
//
// VELMO_BENCH_PROBE_SANDBOX=0 keeps the engine's web-process sandbox off when the shell turns it
// on, and VELMO_BENCH_PROBE_ACCELERATION=never turns hardware acceleration off in the web view's
// settings before its first load, so that what these engine choices cost can be measured
// without another build. VELMO_BENCH_PROBE_NO_SCRIPTS=1 drops the
// scripts that the shell injects into its pages, to measure what they cost the page's load.
//
// The sandboxed web process is started by bwrap and sees only the folders that the engine binds
// into its sandbox: the library and its log must both be in one of them (the bench puts them in
// the user's cache folder, which the engine binds read-write at the same path). Its pid there is
// that of the sandbox's own pid namespace.
// Nothing here is linked into a shipped executable.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <glib-object.h>

namespace {

int log_fd() {
  static const int fd = [] {
    const char* path = std::getenv("VELMO_BENCH_PROBE_LOG");
    return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  return fd;
}

// One write per line: lines of different processes never interleave.
void mark(const char* event, const char* detail = "") {
  const int fd = log_fd();
  if (fd < 0) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[512];
  int n = std::snprintf(line, sizeof line, "%lld %d %s %s\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                        static_cast<int>(getpid()), event, detail);
  if (n > 0) {
    (void)!write(fd, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* base_name(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "?");
}

// The program that argv starts: for bwrap, the one after its "--", e.g. "bwrap(WebKitWebProcess)".
void program_name(const char* const* argv, char* name, std::size_t size) {
  const char* program = base_name(argv ? argv[0] : nullptr);
  if (std::strcmp(program, "bwrap") != 0) {
    std::snprintf(name, size, "%s", program);
    return;
  }
  const char* inner = "?";
  for (const char* const* arg = argv + 1; *arg; ++arg) {
    if (std::strcmp(*arg, "--") == 0) {
      inner = base_name(arg[1]);
      break;
    }
  }
  std::snprintf(name, size, "bwrap(%s)", inner);
}

using Main = int (*)(int, char**, char**);
Main real_main = nullptr;

int probed_main(int argc, char** argv, char** envp) {
  char name[256];
  program_name(argc > 0 ? argv : nullptr, name, sizeof name);
  mark("main", name);
  return real_main(argc, argv, envp);
}

// WebKitLoadEvent: started, redirected, committed, finished.
void on_load_changed(void*, int event, void*) {
  static const char* const names[] = {"started", "redirected", "committed", "finished"};
  mark("load", event >= 0 && event < 4 ? names[event] : "other");
}

}  // namespace

extern "C" {

// Called by _start once every shared library's initialisers have run.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  real_main = main;
  return next<Start>("__libc_start_main")(probed_main, argc, argv, init, fini, rtld_fini,
                                          stack_end);
}

int gtk_init_check(int* argc, char*** argv) {
  mark("gtk_init_check", "begin");
  int result = next<int (*)(int*, char***)>("gtk_init_check")(argc, argv);
  mark("gtk_init_check", "end");
  return result;
}

void* webkit_web_context_get_default() {
  static bool first = true;
  if (first) {
    mark("web_context", "begin");
  }
  void* context = next<void* (*)()>("webkit_web_context_get_default")();
  if (first) {
    first = false;
    mark("web_context", "end");
  }
  return context;
}

void webkit_web_context_set_sandbox_enabled(void* context, int enabled) {
  const char* sandbox = std::getenv("VELMO_BENCH_PROBE_SANDBOX");
  if (sandbox && std::strcmp(sandbox, "0") == 0) {
    enabled = 0;
  }
  mark("sandbox", enabled ? "on" : "off");
  next<void (*)(void*, int)>("webkit_web_context_set_sandbox_enabled")(context, enabled);
}

// The first engine call of the setup hook's window creation.
void* webkit_user_content_manager_new() {
  mark("content_manager", "begin");
  return next<void* (*)()>("webkit_user_content_manager_new")();
}

void webkit_user_content_manager_add_script(void* manager, void* script) {
  const char* drop = std::getenv("VELMO_BENCH_PROBE_NO_SCRIPTS");
  if (drop && std::strcmp(drop, "1") == 0) {
    return;
  }
  next<void (*)(void*, void*)>("webkit_user_content_manager_add_script")(manager, script);
}

void* gtk_window_new(int type) {
  mark("gtk_window_new", "begin");
  void* window = next<void* (*)(int)>("gtk_window_new")(type);
  mark("gtk_window_new", "end");
  return window;
}

void webkit_web_view_load_uri(void* view, const char* uri) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  const char* acceleration = std::getenv("VELMO_BENCH_PROBE_ACCELERATION");
  if (acceleration && std::strcmp(acceleration, "never") == 0) {
    using GetSettings = void* (*)(void*);
    using SetPolicy = void (*)(void*, int);
    void* settings = next<GetSettings>("webkit_web_view_get_settings")(view);
    next<SetPolicy>("webkit_settings_set_hardware_acceleration_policy")(settings, 2);
  }
  mark("load_uri", "begin");
  next<void (*)(void*, const char*)>("webkit_web_view_load_uri")(view, uri);
  mark("load_uri", "end");
}

void gtk_widget_show_all(void* widget) {
  mark("show_all", "begin");
  next<void (*)(void*)>("gtk_widget_show_all")(widget);
  mark("show_all", "end");
}

void gtk_main() {
  mark("gtk_main", "begin");
  next<void (*)()>("gtk_main")();
}

// The engine starts its web and network processes through GSubprocess, the web process
// through bwrap when its sandbox is on.
void* g_subprocess_launcher_spawnv(void* launcher, const char* const* argv, GError** error) {
  char name[256];
  program_name(argv, name, sizeof name);
  mark("spawn", name);
  using Spawn = void* (*)(void*, const char* const*, GError**);
  return next<Spawn>("g_subprocess_launcher_spawnv")(launcher, argv, error);
}

}  // extern "C"
