#!/usr/bin/env python3
"""Relays TCP connections from 127.0.0.1:LISTEN to 127.0.0.1:TARGET and counts the bytes the
target sends back, so the benchmark knows what a client downloaded whatever it asked for.

    count_relay.py LISTEN TARGET COUNT_FILE

COUNT_FILE holds the total so far; it is rewritten whenever a connection closes.
"""

import os
import socket
import sys
import threading

CHUNK = 1 << 20


def main() -> int:
    listen_port, target_port, count_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    total = 0
    lock = threading.Lock()

    def write_total() -> None:
        with open(count_file + ".tmp", "w") as f:
            f.write(f"{total}\n")
        os.replace(count_file + ".tmp", count_file)

    def pump(src: socket.socket, dst: socket.socket, counted: bool) -> int:
        moved = 0
        try:
            while True:
                data = src.recv(CHUNK)
                if not data:
                    break
                dst.sendall(data)
                moved += len(data)
        except OSError:
            pass
        finally:
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        return moved if counted else 0

    def serve(client: socket.socket) -> None:
        nonlocal total
        with client, socket.create_connection(("127.0.0.1", target_port)) as server:
            upstream = threading.Thread(target=pump, args=(client, server, False))
            upstream.start()
            received = pump(server, client, True)
            upstream.join()
        with lock:
            total += received
            write_total()

    write_total()
    listener = socket.create_server(("127.0.0.1", listen_port))
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
