#!/usr/bin/env python3
"""Holds slow and silent connections against an HTTP server, as an attacker
would: the slow ones send a request head one byte every few seconds, the
silent ones send nothing. A connection the server closes is opened again at
once, so the number held stays up. They come from many loopback addresses
(127.0.1.1 ...), as from many clients.

  slow_clients.py PORT SLOW SILENT SECONDS [ADDRESSES]

Prints, at the end, how many were held on average and how often the server
closed one.
"""
import errno
import selectors
import socket
import sys
import time

HEAD = b"GET /data/101010100.html HTTP/1.1\r\nHost: x\r\nUser-Agent: " + b"s" * 4000 + b"\r\n\r\n"
BYTE_EVERY = 2.0


def main():
    port, slow, silent, seconds = (int(a) for a in sys.argv[1:5])
    addresses = int(sys.argv[5]) if len(sys.argv) > 5 else 200
    selector = selectors.DefaultSelector()
    state = {}  # socket -> [slow?, next byte index, next send time]
    counter = [0]
    closed = [0]

    def open_one(is_slow):
        n = counter[0]
        counter[0] += 1
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind(("127.0.1.%d" % (1 + n % addresses), 0))
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return False
        state[s] = [is_slow, 0, time.monotonic() + (n % 20) * BYTE_EVERY / 20]
        selector.register(s, selectors.EVENT_READ)
        return True

    def drop(s):
        is_slow = state.pop(s)[0]
        selector.unregister(s)
        s.close()
        closed[0] += 1
        return is_slow

    for i in range(slow):
        open_one(True)
    for i in range(silent):
        open_one(False)

    end = time.monotonic() + seconds
    held_sum = 0.0
    samples = 0
    reopen = []
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.05):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:  # the server closed it (or answered and closed)
                reopen.append(drop(s))
        now = time.monotonic()
        for s, st in list(state.items()):
            if st[0] and now >= st[2]:
                try:
                    s.send(HEAD[st[1] : st[1] + 1])
                    st[1] = (st[1] + 1) % len(HEAD)
                    st[2] = now + BYTE_EVERY
                except OSError as e:
                    if e.errno not in (errno.EAGAIN, errno.ENOTCONN):
                        reopen.append(drop(s))
        while reopen:
            open_one(reopen.pop())
        held_sum += len(state)
        samples += 1
    held = held_sum / max(samples, 1)
    print("held on average %.0f of %d; closed by the server %d times in %d s"
          % (held, slow + silent, closed[0], seconds))


if __name__ == "__main__":
    main()
