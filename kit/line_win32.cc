// The Windows lines: standard input and output (a console, pipes or files),
// the telnet socket that DOOR32.SYS names, and a serial line (a COM handle);
// see line.h. Every wait is cut into short slices, so that a console event
// (Ctrl-Break, a closed window) is acted on at once, as a signal is on POSIX.
// Output never waits in a write the kit made: it is queued, and a writer
// thread (consoles, pipes, sockets) or a write with a short time-out (a COM
// port) hands it to the system as the other end takes it.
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
#include <functional>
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

// Output goes out through a thread of its own: a write to a pipe, a console
// or a socket can wait for as long as the other end takes nothing, and the
// kit's watching (time, signals, a line that takes nothing) must go on
// meanwhile. The line queues; the thread hands the queue to the system a
// piece at a time, so that what the system has taken (taken()) grows while a
// slow caller reads. The state is shared with the thread, which may outlive
// the line while it waits in a write; `at_end` runs once both are done with
// it (it closes what the thread writes to, so that the handle is never
// reused under a write still waiting).
struct Writer {
  // Writes up to n bytes; gives how many went out, 0 when none could for
  // now (the thread tries again), -1 when the line cannot be written.
  std::function<long(const uint8_t*, std::size_t)> put;
  std::function<void()> at_end;
  std::size_t piece = 1024;  // at most this much in one call of `put`

  std::mutex m;
  std::condition_variable wake;   // for the thread: bytes queued, or the line's end
  std::condition_variable moved;  // for the line: bytes went out, or the output failed
  std::string queued;             // the front up to `off` has gone out
  std::size_t off = 0;
  int64_t taken = 0;
  bool failed = false;
  bool ended = false;  // the line is gone: the thread stops at its next look
  bool running = false;

  ~Writer() {
    if (at_end) at_end();
  }
};

void run_writer(const std::shared_ptr<Writer>& w) {
  std::string piece;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(w->m);
      w->wake.wait(lock, [&] { return w->ended || w->queued.size() > w->off; });
      if (w->ended) return;
      piece.assign(w->queued, w->off, w->piece);
    }
    std::size_t done = 0;
    while (done < piece.size()) {
      const long put =
          w->put(reinterpret_cast<const uint8_t*>(piece.data()) + done, piece.size() - done);
      std::lock_guard<std::mutex> lock(w->m);
      if (put < 0) {
        w->failed = true;
        w->moved.notify_all();
        return;
      }
      if (w->ended) return;
      if (put == 0) continue;
      done += static_cast<std::size_t>(put);
      w->off += static_cast<std::size_t>(put);
      w->taken += put;
      drop_sent_output(w->queued, w->off);
      w->moved.notify_all();
    }
  }
}

// The line's side of a Writer.
class Output {
 public:
  Output() : w_(std::make_shared<Writer>()) {}
  ~Output() {
    std::lock_guard<std::mutex> lock(w_->m);
    w_->ended = true;
    w_->wake.notify_all();
  }
  Writer& writer() { return *w_; }

  // Queues the bytes for the thread (started at the first); false once the
  // line cannot be written.
  bool queue(const uint8_t* data, std::size_t n) {
    std::lock_guard<std::mutex> lock(w_->m);
    if (w_->failed) return false;
    if (n == 0) return true;
    w_->queued.append(reinterpret_cast<const char*>(data), n);
    if (!w_->running) {
      w_->running = true;
      std::thread([w = w_] { run_writer(w); }).detach();
    }
    w_->wake.notify_all();
    return true;
  }
  std::size_t pending() const {
    std::lock_guard<std::mutex> lock(w_->m);
    return w_->queued.size() - w_->off;
  }
  int64_t taken() const {
    std::lock_guard<std::mutex> lock(w_->m);
    return w_->taken;
  }
  bool failed() const {
    std::lock_guard<std::mutex> lock(w_->m);
    return w_->failed;
  }
  // Waits up to timeout_ms for output to move; false once the line cannot
  // be written.
  bool wait_moved(int timeout_ms) {
    std::unique_lock<std::mutex> lock(w_->m);
    const int64_t seen = w_->taken;
    w_->moved.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms), [&] {
      return w_->failed || w_->taken != seen || w_->queued.size() == w_->off;
    });
    return !w_->failed;
  }

 private:
  std::shared_ptr<Writer> w_;
};

// WriteFile to a handle as a Writer's `put`.
long write_handle(HANDLE h, const uint8_t* data, std::size_t n) {
  DWORD w = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(n), &w, nullptr) || w == 0) return -1;
  return static_cast<long>(w);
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
      // A console that shows UTF-8 is sent UTF-8 (see local_console_says_utf8);
      // any other is set to CP437 for the run, the door's own characters.
      saved_cp_ = GetConsoleOutputCP();
      if (saved_cp_ != CP_UTF8) SetConsoleOutputCP(437);
    }
    const HANDLE out = out_;
    out_put_.writer().put = [out](const uint8_t* data, std::size_t n) {
      return write_handle(out, data, n);
    };
    // A console takes what it is given at once (a pipe may not): whole
    // screens keep their escape sequences in one write.
    if (console_out_) out_put_.writer().piece = 65536;
  }

  ~HandleLine() override {
    if (saved_cp_ != 0 && saved_cp_ != CP_UTF8) SetConsoleOutputCP(saved_cp_);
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

  bool write(const uint8_t* data, std::size_t n) override { return out_put_.queue(data, n); }
  std::size_t pending() const override { return out_put_.pending(); }
  int64_t taken() const override { return out_put_.taken(); }
  bool send_pending(int timeout_ms) override {
    if (out_put_.pending() == 0) return !out_put_.failed();
    return out_put_.wait_moved(timeout_ms);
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
  UINT saved_cp_ = 0;  // the console's output code page before the line
  Output out_put_;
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
// one that works everywhere. Its mode is left as the BBS set it: the writer
// thread's blocking sends keep the door's watching free, and a socket left
// non-blocking is waited on for room. At the end both are closed, never shut
// down: the BBS keeps its own handle and the call.
class SocketLine : public Line {
 public:
  SocketLine(SOCKET inherited, std::string name) : name_(std::move(name)) {
    winsock_started();
    WSAPROTOCOL_INFOW info{};
    // Overlapped, as socket() makes them: a send waiting in the writer thread
    // then never holds up a look for input on the same socket.
    if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) == 0) {
      sock_ = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                         WSA_FLAG_OVERLAPPED);
    }
    if (sock_ == INVALID_SOCKET) {
      sock_ = inherited;  // used as it came
      inherited = INVALID_SOCKET;
    }
    // The socket is never passed on to a program the door starts.
    SetHandleInformation(reinterpret_cast<HANDLE>(sock_), HANDLE_FLAG_INHERIT, 0);
    const SOCKET sock = sock_;
    Writer& w = out_.writer();
    w.put = [sock](const uint8_t* data, std::size_t n) { return send_some(sock, data, n); };
    w.at_end = [sock, inherited] {
      closesocket(sock);
      if (inherited != INVALID_SOCKET && closesocket(inherited) != 0)
        CloseHandle(reinterpret_cast<HANDLE>(inherited));
    };
    const std::string offer = telnet_offer();
    filter_.offered();
    out_.queue(reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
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
          out_.queue(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
        std::memcpy(data, out.data(), out.size());  // never longer than what came in
        if (!out.empty() || timeout_ms == 0) return static_cast<int>(out.size());
      }
      if (timeout_ms >= 0 && the_clock().millis() >= until) return 0;
    }
  }

  bool write(const uint8_t* data, std::size_t n) override {
    std::string wire;
    telnet_escape(std::string_view(reinterpret_cast<const char*>(data), n), wire);
    return out_.queue(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }
  std::size_t pending() const override { return out_.pending(); }
  int64_t taken() const override { return out_.taken(); }
  bool send_pending(int timeout_ms) override {
    if (out_.pending() == 0) return !out_.failed();
    return out_.wait_moved(timeout_ms);
  }

  std::string describe() const override { return name_; }

 private:
  int fail_in() {
    in_gone_ = true;
    return -1;
  }

  // One blocking send; on a socket left non-blocking, a wait for room first.
  static long send_some(SOCKET sock, const uint8_t* data, std::size_t n) {
    const int w = send(sock, reinterpret_cast<const char*>(data), static_cast<int>(n), 0);
    if (w > 0) return w;
    if (w == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(sock, &writable);
      timeval tv{0, kSliceMs * 1000};
      return select(0, nullptr, &writable, nullptr, &tv) == SOCKET_ERROR ? -1 : 0;
    }
    return -1;
  }

  SOCKET sock_ = INVALID_SOCKET;
  std::string name_;
  TelnetFilter filter_;
  bool in_gone_ = false;
  Output out_;  // the sockets are closed once the line and its writer are done
};

// An open serial line (a COM handle): 8 data bits, no parity, one stop bit
// for the run, its settings and time-outs put back and the handle closed at
// the end. The BBS opened the port for synchronous calls, on which a read
// waits behind a write of another thread: so there is no writer thread here,
// and each write is given a short time-out instead and takes what the port
// sends within it; the rest stays queued. The carrier (DCD) is watched when
// the port shows it at the start: its drop is the caller's hang-up.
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
    DWORD status = 0;
    watch_carrier_ = GetCommModemStatus(h_, &status) && (status & MS_RLSD_ON);
  }
  ~SerialLine() override {
    // What the kit gave up on is not sent after the door.
    if (pending() > 0) PurgeComm(h_, PURGE_TXABORT | PURGE_TXCLEAR);
    if (have_dcb_) SetCommState(h_, &saved_dcb_);
    if (have_timeouts_) SetCommTimeouts(h_, &saved_timeouts_);
    CloseHandle(h_);
  }

  int read(uint8_t* data, std::size_t n, int timeout_ms) override {
    if (in_gone_) return -1;
    const int64_t until = the_clock().millis() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (stop_requested()) return 0;
      if (carrier_dropped()) return -1;
      DWORD wait = timeout_ms == 0 ? 0 : slice_left(timeout_ms, until);
      if (pending() > 0) {
        send_some(wait < kSerialSendMs ? wait : kSerialSendMs);
        wait = pending() > 0 ? 0 : slice_left(timeout_ms, until);
      }
      // What is there comes at once; otherwise the first byte is waited for
      // up to the slice.
      COMMTIMEOUTS t{};
      t.ReadIntervalTimeout = MAXDWORD;
      t.ReadTotalTimeoutMultiplier = MAXDWORD;
      t.ReadTotalTimeoutConstant = wait == 0 ? 1 : wait;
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
    if (out_gone_) return false;
    out_.append(reinterpret_cast<const char*>(data), n);
    send_some(1);
    return !out_gone_;
  }
  std::size_t pending() const override { return out_.size() - out_off_; }
  int64_t taken() const override { return taken_; }
  bool send_pending(int timeout_ms) override {
    if (carrier_dropped() || out_gone_) return false;
    if (pending() > 0) send_some(timeout_ms < 1 ? 1 : static_cast<DWORD>(timeout_ms));
    return !out_gone_;
  }

  std::string describe() const override { return name_; }

 private:
  // How long one write may wait on the port while input may be waiting.
  static constexpr DWORD kSerialSendMs = 50;

  // True once the watched carrier has dropped: the line is gone both ways.
  bool carrier_dropped() {
    DWORD status = 0;
    if (watch_carrier_ && GetCommModemStatus(h_, &status) && !(status & MS_RLSD_ON))
      in_gone_ = out_gone_ = true;
    return in_gone_ && out_gone_;
  }

  // Writes what the port sends within `wait_ms`; a write that fails is the
  // end of the output.
  void send_some(DWORD wait_ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;  // reads stay as they were: at once
    t.WriteTotalTimeoutConstant = wait_ms == 0 ? 1 : wait_ms;
    SetCommTimeouts(h_, &t);
    DWORD w = 0;
    if (!WriteFile(h_, out_.data() + out_off_, static_cast<DWORD>(pending()), &w, nullptr)) {
      out_gone_ = true;
      return;
    }
    out_off_ += w;
    taken_ += w;
    drop_sent_output(out_, out_off_);
  }

  HANDLE h_;
  std::string name_;
  DCB saved_dcb_{};
  COMMTIMEOUTS saved_timeouts_{};
  bool have_dcb_ = false;
  bool have_timeouts_ = false;
  bool watch_carrier_ = false;
  std::string out_;  // queued output; the front up to out_off_ has gone out
  std::size_t out_off_ = 0;
  int64_t taken_ = 0;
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

bool standard_may_be_line(int fd) {
  // -1: closed; -2: the run time's mark for a standard stream with no handle.
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle != -1 && handle != -2 && handle != 0;
}

// The number DOOR32.SYS gives for comm type 1 is a comm handle: only a comm
// device has a comm state.
bool descriptor_is_serial(int handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return handle > 0 &&
         GetCommState(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), &dcb) != 0;
}
