"""The two services of the end-to-end fixtures (forecasts on 127.0.0.1:8765,
the GBK location page on :8766), keeping every request's bytes as they came:
<out>/requests-<port>.bin, in the order they arrived. The same answers as
fixtures/nginx.conf.in gives; nginx logs only request lines.

    python3 recorder.py OUT_DIR FIXTURES_DIR
"""
import os
import socket
import sys
import threading

OUT, FIXTURES = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()


def answer(port, target):
    if port == 8765 and target.startswith("/data/") and "/.." not in target:
        path = os.path.join(FIXTURES, target.lstrip("/"))
        kind = "text/html; charset=utf-8"
    elif port == 8766 and target == "/":
        path = os.path.join(FIXTURES, "location.html")
        kind = "text/html; charset=gb2312"
    else:
        path, kind = None, None
    if path and os.path.isfile(path):
        with open(path, "rb") as f:
            body = f.read()
        status = "200 OK"
    else:
        body, kind, status = b"not found\n", "text/plain", "404 Not Found"
    head = "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (status, kind, len(body))
    return head.encode() + body


def serve(conn, port):
    with conn:
        conn.settimeout(20)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        with LOCK, open(os.path.join(OUT, "requests-%d.bin" % port), "ab") as f:
            f.write(data)
        line = data.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        try:
            conn.sendall(answer(port, line[1] if len(line) > 2 else ""))
        except OSError:
            pass


def listen(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def accept_loop(s, port):
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, port), daemon=True).start()


sockets = [(listen(p), p) for p in (8765, 8766)]
for s, p in sockets[1:]:
    threading.Thread(target=accept_loop, args=(s, p), daemon=True).start()
accept_loop(*sockets[0])
