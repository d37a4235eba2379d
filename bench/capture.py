#!/usr/bin/env python3
"""Records the raw requests of a client, to check that bench/floor.c sends
byte for byte what anmelden sends.

  capture.py PORT_FILE OUT_FILE SECONDS

Listens on a free loopback port and writes the port number to PORT_FILE.
Every request (header up to its empty line, then Content-Length bytes of
body) is appended unchanged to OUT_FILE and answered with 200 over the same
kept-alive connection. Stops after SECONDS, or at once on SIGTERM.
"""

import os
import select
import signal
import socket
import sys
import time

ANSWER = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nOK\n"


def main():
    port_file, out_file, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.monotonic() + seconds
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)

    out = open(out_file, "wb")
    buffers = {}
    while time.monotonic() < deadline:
        ready, _, _ = select.select([server] + list(buffers), [], [], 0.2)
        for sock in ready:
            if sock is server:
                conn, _ = server.accept()
                buffers[conn] = b""
                continue
            data = sock.recv(65536)
            if not data:
                del buffers[sock]
                sock.close()
                continue
            buf = buffers[sock] + data
            while True:
                end = buf.find(b"\r\n\r\n")
                if end < 0:
                    break
                length = 0
                for line in buf[:end].split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                total = end + 4 + length
                if len(buf) < total:
                    break
                out.write(buf[:total])
                out.flush()
                sock.sendall(ANSWER)
                buf = buf[total:]
            buffers[sock] = buf
    out.close()


if __name__ == "__main__":
    main()
