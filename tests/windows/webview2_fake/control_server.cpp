/*
 * Opens a loopback TCP port, publishes its number in a file and answers line-based requests on it.
 * The setup runs once per process, and the socket already listens when the port file appears, so a
 * client that has read the file can connect. One detached thread accepts connections and moves
 * each into a thread of its own. That thread hands a line to handle_line and sends the reply
 * before it takes the next line, which keeps replies in order within a connection.
 */
#include "control_server.hpp"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "operations.hpp"

namespace velmo::test_runtime {
namespace {

// A request line longer than this ends the connection.
constexpr std::size_t kMaxLine = 512u << 20;

// Owns one socket handle. A move leaves INVALID_SOCKET behind, so the handle is closed once even
// though it passes from thread to thread.
class Socket {
 public:
  explicit Socket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
    }
  }
  SOCKET get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }

 private:
  SOCKET socket_;
};

bool send_all(SOCKET socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // The cap of 1 MiB keeps the length within the int that send takes; send may accept less, so
    // the loop advances by what it reports.
    int chunk = static_cast<int>(std::min<std::size_t>(text.size() - sent, 1 << 20));
    int done = send(socket, text.data() + sent, chunk, 0);
    if (done <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(done);
  }
  return true;
}

// The rest of an unfinished line stays in pending for the next read: after "a\nb", "a" is
// answered, start is 2, and "b" waits for its newline.
void serve(Socket connection) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    int got = recv(connection.get(), buffer, sizeof buffer, 0);
    if (got <= 0) {
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      if (line.find_first_not_of(" \t") == std::string_view::npos) {
        continue;
      }
      if (!send_all(connection.get(), handle_line(line) + "\n")) {
        return;
      }
    }
    // Erased only after the loop, because each line is a view into pending and would dangle if the
    // text moved earlier.
    pending.erase(0, start);
    if (pending.size() > kMaxLine) {
      send_all(connection.get(), "{\"error\":\"request line too long\"}\n");
      return;
    }
  }
}

// Writes the port as decimal text, through a temporary name so that no reader sees half.
bool write_port(const std::wstring& folder, unsigned port) {
  const std::wstring temporary = folder + L"\\port.tmp";
  const std::wstring final_name = folder + L"\\port";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::string text = std::to_string(port);
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  // The file was opened without sharing, so it must be closed before the rename can succeed.
  CloseHandle(file);
  return ok && MoveFileExW(temporary.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void listen_and_serve(Socket listener) {
  for (;;) {
    Socket connection(accept(listener.get(), nullptr, nullptr));
    if (!connection) {
      // An interrupted accept is tried again; another error ends this thread and closes the
      // listener, while connections already accepted go on.
      if (WSAGetLastError() == WSAEINTR) {
        continue;
      }
      return;
    }
    // Each connection has its thread; they last as long as the process.
    std::thread(serve, std::move(connection)).detach();
  }
}

void start_listening(const std::wstring& folder) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    OutputDebugStringW(L"velmo test runtime: no sockets\n");
    return;
  }
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then reads back the real number for the port file.
  address.sin_port = 0;
  int size = sizeof address;
  if (!listener ||
      bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), SOMAXCONN) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      !write_port(folder, ntohs(address.sin_port))) {
    OutputDebugStringW(L"velmo test runtime: cannot open the control port\n");
    return;
  }
  std::thread(listen_and_serve, std::move(listener)).detach();
}

}  // namespace

// Callers that arrive during the first call wait for it to finish; later ones return at once,
// whatever folder they pass.
void ControlServer::start(const std::wstring& folder) {
  static std::once_flag once;
  // The port file exists once the environment call returns.
  std::call_once(once, [&] { start_listening(folder); });
}

}  // namespace velmo::test_runtime
