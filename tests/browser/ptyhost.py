#!/usr/bin/env python3
"""Runs a program on a pty of its own, the way a terminal window does.

    ptyhost.py COLS ROWS PROGRAM [ARG...]

Standard input goes to the program's terminal, what it shows comes out on
standard output; each line "COLS ROWS" on descriptor 3 resizes the terminal
(the program gets SIGWINCH). Ends with the program's exit status when it has
ended and its last output is passed on.
"""
import fcntl
import os
import select
import struct
import sys
import termios


def set_size(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def main():
    cols, rows = int(sys.argv[1]), int(sys.argv[2])
    argv = sys.argv[3:]
    master, slave = os.openpty()
    set_size(slave, cols, rows)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        try:
            os.close(3)
        except OSError:
            pass
        os.execvp(argv[0], argv)
    os.close(slave)

    control = 3
    try:
        os.fstat(control)
    except OSError:
        control = None
    watched = [master, 0] + ([control] if control is not None else [])
    pending = b""
    while True:
        ready, _, _ = select.select(watched, [], [])
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            os.write(1, data)
        if 0 in ready:
            data = os.read(0, 65536)
            if data:
                os.write(master, data)
            else:
                watched.remove(0)
        if control is not None and control in ready:
            data = os.read(control, 4096)
            if not data:
                watched.remove(control)
                control = None
                continue
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                c, r = line.split()
                set_size(master, int(c), int(r))
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)


if __name__ == "__main__":
    main()
