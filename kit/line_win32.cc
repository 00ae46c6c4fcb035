// The Windows lines: standard input and output (a console, pipes or files),
// the telnet socket that DOOR32.SYS names, and a serial line (a COM handle);
// see line.h. Every wait is cut into short slices, so that a console event
// (Ctrl-Break, a closed window) is acted on at once, as a signal is on POSIX.
// winsock2.h goes before windows.h, which would bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/line.h"
#include "kit/telnet.h"
#include "platform/clock.h"
#include "platform/console_keys_win32.h"
#include "platform/stop.h"

namespace {

// How long one wait may last before the stop flag is looked at again.
constexpr int kSliceMs = 250;

// Milliseconds left until `until` (the clock's millis()), at most a slice; -1
// in `timeout_ms` is no limit.
DWORD slice_left(int timeout_ms, int64_t until) {
  if (timeout_ms < 0) return kSliceMs;
  const int64_t left = until - the_clock().millis();
  if (left <= 0) return 0;
  return static_cast<DWORD>(left < kSliceMs ? left : kSliceMs);
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
         GetConsoleMode(h, &mode) != 0;
}

// Writes all n bytes to a handle. Gives false when the program is stopping
// before all are written, or when a write fails or moves nothing, which also
// sets `gone`: the other end is no longer there.
bool write_whole(HANDLE h, const uint8_t* data, std::size_t n, bool& gone) {
  std::size_t done = 0;
  while (done < n) {
    if (stop_requested()) return false;
    DWORD w = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(n - done), &w, nullptr) || w == 0) {
      gone = true;
      return false;
    }
    done += w;
  }
  return true;
}

// A thread of its own reads a pipe or a file: ReadFile on them cannot be given
// a time limit, and a pipe from a POSIX program under wine cannot be peeked at.
// The line waits on what it brings with one. The thread is left to the end of
// the process, blocked in its read; it only ever touches this shared state.
struct Reader {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint8_t> bytes;
  bool ended = false;  // the end of the input, or a read error
};

std::shared_ptr<Reader> start_reader(HANDLE h) {
  auto r = std::make_shared<Reader>();
  std::thread([h, r] {
    uint8_t buf[512];
    for (;;) {
      DWORD got = 0;
      const bool ok = ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0;
      std::lock_guard<std::mutex> lock(r->m);
      if (ok)
        r->bytes.insert(r->bytes.end(), buf, buf + got);
      else
        r->ended = true;
      r->cv.notify_all();
      if (!ok) return;
    }
  }).detach();
  return r;
}

// Standard input and output: a console (its key events read as the bytes a
// terminal sends, its output with terminal codes and CP437), a pipe, or a file.
class HandleLine : public Line {
 public:
  HandleLine(int in_fd, int out_fd, std::string name)
      : in_(reinterpret_cast<HANDLE>(::_get_osfhandle(in_fd))),
        out_(reinterpret_cast<HANDLE>(::_get_osfhandle(out_fd))),
        name_(std::move(name)),
        console_in_(is_console(in_)),
        console_out_(is_console(out_)) {
    if (console_out_) {
      DWORD mode = 0;
      GetConsoleMode(out_, &mode);
      SetConsoleMode(out_, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      SetConsoleOutputCP(437);
    }
  }

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    if (n == 0) return 0;
    const int64_t until = the_clock().millis() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (!pending_.empty()) return take_pending(data, n);
      if (stop_requested()) return 0;
      const DWORD wait = slice_left(timeout_ms, until);
      const int got = console_in_ ? read_console(wait) : read_stream(data, n, wait);
      if (got < 0) {
        in_gone_ = true;
        return -1;
      }
      if (got > 0 && !console_in_) return got;
      if (pending_.empty() && timeout_ms >= 0 && the_clock().millis() >= until) return 0;
    }
  }

  bool write(const uint8_t* data, std::size_t n) override {
    return !out_gone_ && write_whole(out_, data, n, out_gone_);
  }

  std::string describe() const override { return name_; }
  bool is_terminal() const override { return console_in_ && console_out_; }

 private:
  int take_pending(uint8_t* data, std::size_t n) {
    std::size_t k = 0;
    while (k < n && !pending_.empty()) {
      data[k++] = pending_.front();
      pending_.pop_front();
    }
    return static_cast<int>(k);
  }

  // Key events of the console into pending_; gives 0, or -1 when the console is gone.
  int read_console(DWORD wait) {
    const DWORD r = WaitForSingleObject(in_, wait);
    if (r == WAIT_TIMEOUT) return 0;
    if (r != WAIT_OBJECT_0) return -1;
    INPUT_RECORD recs[32];
    DWORD count = 0;
    if (!ReadConsoleInputA(in_, recs, 32, &count)) return -1;
    for (DWORD i = 0; i < count; ++i) {
      if (recs[i].EventType != KEY_EVENT || !recs[i].Event.KeyEvent.bKeyDown) continue;
      const std::string bytes = terminal_bytes_of_key(recs[i].Event.KeyEvent);
      const int repeat =
          recs[i].Event.KeyEvent.wRepeatCount > 0 ? recs[i].Event.KeyEvent.wRepeatCount : 1;
      for (int k = 0; k < repeat; ++k)
        for (char c : bytes) pending_.push_back(static_cast<uint8_t>(c));
    }
    return 0;
  }

  // What the reader thread has taken from a pipe or file: gives their count, 0
  // when none came within `wait`, -1 at the end of the input.
  int read_stream(uint8_t* data, std::size_t n, DWORD wait) {
    if (!reader_) reader_ = start_reader(in_);
    std::unique_lock<std::mutex> lock(reader_->m);
    reader_->cv.wait_for(lock, std::chrono::milliseconds(wait),
                         [&] { return !reader_->bytes.empty() || reader_->ended; });
    if (reader_->bytes.empty()) return reader_->ended ? -1 : 0;
    std::size_t k = 0;
    while (k < n && !reader_->bytes.empty()) {
      data[k++] = reader_->bytes.front();
      reader_->bytes.pop_front();
    }
    return static_cast<int>(k);
  }

  HANDLE in_, out_;
  std::string name_;
  bool console_in_, console_out_;
  std::deque<uint8_t> pending_;     // console bytes not yet taken
  std::shared_ptr<Reader> reader_;  // pipes and files: started at the first read
  bool in_gone_ = false;
  bool out_gone_ = false;
};

bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// The telnet socket that DOOR32.SYS names. The handle the BBS let the door
// inherit is a socket to the system, but Winsock may not know it as one of
// this process (wine gives WSAENOTSOCK for send on it): the documented step,
// WSADuplicateSocket to our own process and a socket made from that, gives
// one that works everywhere. At the end both are closed, never shut down: the
// BBS keeps its own handle and the call.
class SocketLine : public Line {
 public:
  SocketLine(SOCKET inherited, std::string name) : inherited_(inherited), name_(std::move(name)) {
    winsock_started();
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(inherited_, GetCurrentProcessId(), &info) == 0) {
      sock_ = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    }
    if (sock_ == INVALID_SOCKET) {
      sock_ = inherited_;  // used as it came
      inherited_ = INVALID_SOCKET;
    }
    // The socket is never passed on to a program the door starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(sock_), HANDLE_FLAG_INHERIT, 0);
    const std::string offer = telnet_offer();
    filter_.offered();
    send_all(reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
  }
  ~SocketLine() override {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
    if (inherited_ != INVALID_SOCKET && closesocket(inherited_) != 0)
      CloseHandle(reinterpret_cast<HANDLE>(inherited_));
  }

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    const int64_t until = the_clock().millis() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (stop_requested()) return 0;
      const DWORD wait = slice_left(timeout_ms, until);
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(sock_, &readable);
      timeval tv{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000) * 1000};
      const int r = select(0, &readable, nullptr, nullptr, &tv);
      if (r == SOCKET_ERROR) return fail_in();
      if (r > 0) {
        const int got = recv(sock_, reinterpret_cast<char*>(data), static_cast<int>(n), 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (got <= 0) return fail_in();  // the caller hung up, or the socket is dead
        std::string out, replies;
        filter_.feed(data, static_cast<std::size_t>(got), the_clock().millis(), out, replies);
        if (!replies.empty())
          send_all(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
        std::memcpy(data, out.data(), out.size());  // never longer than what came in
        if (!out.empty() || timeout_ms == 0) return static_cast<int>(out.size());
      }
      if (timeout_ms >= 0 && the_clock().millis() >= until) return 0;
    }
  }

  bool write(const uint8_t* data, std::size_t n) override {
    std::string wire;
    telnet_escape(std::string_view(reinterpret_cast<const char*>(data), n), wire);
    return send_all(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }

  std::string describe() const override { return name_; }

 private:
  int fail_in() {
    in_gone_ = true;
    return -1;
  }

  bool send_all(const uint8_t* data, std::size_t n) {
    if (out_gone_) return false;
    std::size_t done = 0;
    while (done < n) {
      if (stop_requested()) return false;
      const int w =
          send(sock_, reinterpret_cast<const char*>(data + done), static_cast<int>(n - done), 0);
      if (w == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        // A socket left non-blocking by the BBS: wait for room in slices.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(sock_, &writable);
        timeval tv{0, kSliceMs * 1000};
        if (select(0, nullptr, &writable, nullptr, &tv) == SOCKET_ERROR) break;
        continue;
      }
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    if (done < n) out_gone_ = true;
    return done == n;
  }

  SOCKET inherited_;
  SOCKET sock_ = INVALID_SOCKET;
  std::string name_;
  TelnetFilter filter_;
  bool in_gone_ = false;
  bool out_gone_ = false;
};

// An open serial line (a COM handle): 8 data bits, no parity, one stop bit
// for the run, its settings and time-outs put back and the handle closed at
// the end.
class SerialLine : public Line {
 public:
  SerialLine(HANDLE h, std::string name) : h_(h), name_(std::move(name)) {
    saved_dcb_.DCBlength = sizeof saved_dcb_;
    if (GetCommState(h_, &saved_dcb_)) {
      DCB raw = saved_dcb_;
      raw.fBinary = TRUE;
      raw.fParity = FALSE;
      raw.ByteSize = 8;
      raw.Parity = NOPARITY;
      raw.StopBits = ONESTOPBIT;
      raw.fOutX = raw.fInX = FALSE;
      raw.fErrorChar = raw.fNull = FALSE;
      have_dcb_ = SetCommState(h_, &raw) != 0;
    }
    have_timeouts_ = GetCommTimeouts(h_, &saved_timeouts_) != 0;
  }
  ~SerialLine() override {
    if (have_dcb_) SetCommState(h_, &saved_dcb_);
    if (have_timeouts_) SetCommTimeouts(h_, &saved_timeouts_);
    CloseHandle(h_);
  }

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    const int64_t until = the_clock().millis() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (stop_requested()) return 0;
      // What is there comes at once; otherwise the first byte is waited for
      // up to the slice.
      COMMTIMEOUTS t{};
      t.ReadIntervalTimeout = MAXDWORD;
      t.ReadTotalTimeoutMultiplier = MAXDWORD;
      t.ReadTotalTimeoutConstant = timeout_ms == 0 ? 1 : slice_left(timeout_ms, until);
      if (t.ReadTotalTimeoutConstant == 0) t.ReadTotalTimeoutConstant = 1;
      SetCommTimeouts(h_, &t);
      DWORD got = 0;
      if (!ReadFile(h_, data, static_cast<DWORD>(n), &got, nullptr)) {
        in_gone_ = true;
        return -1;
      }
      if (got > 0) return static_cast<int>(got);
      if (timeout_ms >= 0 && the_clock().millis() >= until) return 0;
    }
  }

  bool write(const uint8_t* data, std::size_t n) override {
    return !out_gone_ && write_whole(h_, data, n, out_gone_);
  }

  std::string describe() const override { return name_; }

 private:
  HANDLE h_;
  std::string name_;
  DCB saved_dcb_{};
  COMMTIMEOUTS saved_timeouts_{};
  bool have_dcb_ = false;
  bool have_timeouts_ = false;
  bool in_gone_ = false;
  bool out_gone_ = false;
};

}  // namespace

std::unique_ptr<Line> make_fd_line(int in_fd, int out_fd, std::string name) {
  return std::make_unique<HandleLine>(in_fd, out_fd, std::move(name));
}

// On Windows the number DOOR32.SYS gives is a handle value, not a descriptor.
std::unique_ptr<Line> make_telnet_line(int handle, std::string name) {
  return std::make_unique<SocketLine>(static_cast<SOCKET>(handle), std::move(name));
}

std::unique_ptr<Line> make_serial_line(int handle, std::string name) {
  return std::make_unique<SerialLine>(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)),
                                      std::move(name));
}

bool descriptor_is_open(int handle) {
  DWORD flags = 0;
  return handle > 0 &&
         GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), &flags) != 0;
}

bool descriptor_is_socket(int handle) {
  // Winsock may not yet know an inherited socket as one of this process (see
  // SocketLine), but it can always describe it for duplication.
  WSAPROTOCOL_INFOW info{};
  return handle > 0 && winsock_started() &&
         WSADuplicateSocketW(static_cast<SOCKET>(handle), GetCurrentProcessId(), &info) == 0;
}

bool descriptor_is_line(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
