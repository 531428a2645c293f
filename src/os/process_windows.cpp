/*
 * Starts programs with CreateProcessW and, for those the shell waits for, bounds how long they may
 * run. Both spawn and spawn_released go through start(), which quotes the command line, resolves
 * the program, prepares the three streams and limits inheritance to them before creating the
 * process. The two differ in what they keep: spawn moves the process handle into a Child, while
 * spawn_released returns the id alone. A Child owns that handle while running_ is true, and
 * wait_for or end gives it up.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "os/process.hpp"
#include "os/unique_handle.hpp"
#include "os/wide_text.hpp"
#include "os/windows_command_line.hpp"

namespace velmo::os {
namespace {

// Asks twice: the first call yields the size with the terminating NUL, the second fills the buffer
// and yields the length without it. For a value of 6 characters these are 7 and 6, so the resize
// drops the NUL.
Result<std::wstring> environment_value(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0)
    return fail(os_error_text(static_cast<int>(GetLastError())));
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

// The program's full path. A name without a folder is looked up in the folders of PATH alone
// (".exe" appended when it has no extension): never in the current folder, which the process
// start itself would search first.
Result<std::wstring> resolve_program(std::string_view program) {
  std::wstring name = to_wide(program);
  // A separator or a drive colon marks a path, which is returned unchecked; if nothing is there,
  // CreateProcessW reports it.
  if (program.find_first_of("/\\:") != std::string_view::npos)
    return name;
  auto search_path = environment_value(L"PATH");
  if (!search_path)
    return fail(os_error_text(ERROR_FILE_NOT_FOUND));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    // A result below the buffer size is the length of the path found; otherwise it is the size
    // needed, NUL included. A path of 300 characters does not fit in 260, so the call gives 301,
    // the buffer grows to that, and the next round returns 300 and ends the loop.
    DWORD length = SearchPathW(search_path->c_str(), name.c_str(), L".exe",
                               static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0)
      return fail(os_error_text(static_cast<int>(GetLastError())));
    if (length < found.size()) {
      found.resize(length);
      return found;
    }
    found.resize(length);
  }
}

// An inheritable handle for one of the child's standard streams: the null device, a copy of
// the shell's own stream, or none when the shell has none to give (a GUI program usually
// has no standard streams).
Result<UniqueHandle> child_stream(Stream stream, DWORD which, DWORD null_access) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (stream == Stream::kNull) {
    UniqueHandle null_device(CreateFileW(L"NUL", null_access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!null_device)
      return fail(os_error_text(static_cast<int>(GetLastError())));
    return null_device;
  }
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE)
    return UniqueHandle();
  // The shell's own handle may not be inheritable, so the child gets a copy that is. Each copy is
  // a separate handle, even when output and error lead to the same place. A failed copy counts as
  // having no stream and does not stop the start.
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

// The attribute list that limits what the child inherits to the given handles.
class InheritedHandles {
 public:
  // The first call is expected to fail and only reports the storage size. The attribute list lives
  // in storage_ and refers to the array in handles_ without copying it, so both must stay
  // unchanged until the list is deleted; copying the object is therefore disabled.
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
      return;
    list_ = list;
    if (!handles_.empty() &&
        !UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = GetLastError();
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_)
      DeleteProcThreadAttributeList(list_);
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
  // A missing list means the constructor stopped early, before error_ could be set, so it needs
  // its own error code.
  DWORD error() const { return list_ ? error_ : ERROR_NOT_ENOUGH_MEMORY; }
  bool any() const { return !handles_.empty(); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

// Owns both handles, so dropping it closes them without ending the program.
struct Started {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD id = 0;
};

Result<Started> start(std::string_view program, std::span<const std::string> args,
                      const StreamSettings& streams) {
  auto line = windows_command_line(program, args);
  if (!line)
    return fail(os_error_text(ERROR_INVALID_PARAMETER));
  auto path = resolve_program(program);
  if (!path)
    return std::unexpected(path.error());
  auto input = child_stream(streams.input, STD_INPUT_HANDLE, GENERIC_READ);
  auto output = child_stream(streams.output, STD_OUTPUT_HANDLE, GENERIC_WRITE);
  auto error = child_stream(streams.error, STD_ERROR_HANDLE, GENERIC_WRITE);
  // Two levels are checked: a failed result stops the start, while an empty handle inside a good
  // result only leaves that stream out of the inherited list.
  for (auto* stream : {&input, &output, &error}) {
    if (!*stream)
      return std::unexpected(stream->error());
  }
  std::vector<HANDLE> passed;
  for (auto* stream : {&input, &output, &error}) {
    if (**stream)
      passed.push_back((*stream)->get());
  }
  InheritedHandles inherited(passed);
  if (inherited.error() != 0)
    return fail(os_error_text(static_cast<int>(inherited.error())));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->get();
  startup.StartupInfo.hStdOutput = output->get();
  startup.StartupInfo.hStdError = error->get();
  startup.lpAttributeList = inherited.list();
  // CreateProcessW may write into the command line, so it needs a mutable buffer of its own.
  std::wstring command_line = to_wide(*line);
  PROCESS_INFORMATION info{};
  // The full path is given separately, so the system does not search by the command line's first
  // word. With no stream to pass, inheritance is switched off altogether, since no handle list was
  // set to limit it.
  if (!CreateProcessW(path->c_str(), command_line.data(), nullptr, nullptr, inherited.any(),
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &info)) {
    return fail(os_error_text(static_cast<int>(GetLastError())));
  }
  return Started{UniqueHandle(info.hProcess), UniqueHandle(info.hThread), info.dwProcessId};
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::exchange(other.process_, nullptr)),
      running_(std::exchange(other.running_, false)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The program held so far is killed and its handle closed before the fields are overwritten.
    end();
    pid_ = std::exchange(other.pid_, -1);
    process_ = std::exchange(other.process_, nullptr);
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

Child::~Child() {
  end();
}

void Child::end() {
  if (!running_)
    return;
  UniqueHandle process(std::exchange(process_, nullptr));
  TerminateProcess(process.get(), 1);
  // TerminateProcess only requests the end; the wait makes sure the process is gone on return.
  WaitForSingleObject(process.get(), INFINITE);
  running_ = false;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds bound) {
  if (!running_)
    return std::nullopt;
  // The local owner closes the handle on every return below, while pid_ stays readable.
  UniqueHandle process(std::exchange(process_, nullptr));
  running_ = false;
  // A bound of a year or more is taken as no bound.
  DWORD wait = bound >= std::chrono::hours(24 * 365)
                   ? INFINITE
                   : static_cast<DWORD>(std::max<long long>(bound.count(), 0));
  // A failed wait is treated like a time-out: the program is killed and no status is given.
  if (WaitForSingleObject(process.get(), wait) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return std::nullopt;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code))
    return -1;
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams) {
  auto started = start(program, args, streams);
  if (!started)
    return std::unexpected(started.error());
  // release() hands the process handle to the Child; the thread handle closes with started.
  return Child(static_cast<pid_t>(started->id), started->process.release());
}

Result<pid_t> spawn_released(std::string_view program, std::span<const std::string> args,
                             const StreamSettings& streams) {
  // The process and thread handles close here: the program runs on its own.
  auto started = start(program, args, streams);
  if (!started)
    return std::unexpected(started.error());
  // With no handle kept, Windows may reuse this id once the program has ended.
  return static_cast<pid_t>(started->id);
}

}  // namespace velmo::os
