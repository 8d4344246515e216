#!/usr/bin/env python3
"""Relays TCP connections from 127.0.0.1:LISTEN to 127.0.0.1:TARGET as a long network path would
carry them, for measuring a download from far away on one machine (this kernel has no netem).

    latency_relay.py LISTEN TARGET --rtt-ms 200 --flow-mbit 16 --line-mbit 400

Each direction of each connection is delayed by half the round trip. Each connection moves at most
--flow-mbit each way: the rate one TCP flow reaches on a long, lossy path, where its window and
losses rather than the line set its pace. All connections together move at most --line-mbit each
way: the player's line. Bytes are read from a sender only as fast as the path takes them, so the
sender feels the path's pace as a real one would, and at most one round trip's worth of a
connection is in flight inside the relay.

With --ready FILE the relay writes its port there once it listens.
"""

import argparse
import asyncio
import os
import sys

CHUNK = 16 * 1024


class Pace:
    """A rate in bytes per second: when the bytes handed to it so far will have gone through."""

    def __init__(self, bytes_per_second: float, free_at: float = 0.0) -> None:
        self.rate = bytes_per_second
        self.free_at = free_at

    def take(self, now: float, size: int) -> float:
        self.free_at = max(self.free_at, now) + size / self.rate
        return self.free_at


class Path:
    """The shared part of the path: one direction's line, and the one-way delay."""

    def __init__(self, delay: float, line_rate: float) -> None:
        self.delay = delay
        self.line = Pace(line_rate)


async def carry(reader: asyncio.StreamReader, writer: asyncio.StreamWriter, path: Path,
                flow: Pace) -> None:
    """Moves one direction of a connection: each chunk leaves once both the connection's flow and
    the line have room for it, and arrives one delay later."""
    loop = asyncio.get_running_loop()
    arrivals: asyncio.Queue = asyncio.Queue()

    async def deliver() -> None:
        while True:
            due, data = await arrivals.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    delivering = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(CHUNK)
            now = loop.time()
            if not data:
                await arrivals.put((now + path.delay, None))
                break
            sent = max(flow.take(now, len(data)), path.line.take(now, len(data)))
            await arrivals.put((sent + path.delay, data))
            # The sender may hand over the next chunk once this one has gone onto the path.
            wait = sent - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
        await delivering
    except (ConnectionError, OSError):
        delivering.cancel()
    finally:
        if not delivering.done():
            delivering.cancel()


async def relay(client_reader, client_writer, target: int, up: Path, down: Path,
                flow_rate: float) -> None:
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        client_writer.close()
        return
    # The client's connection was accepted at once here; on the path its first bytes could leave
    # only after the handshake's round trip.
    handshake_done = asyncio.get_running_loop().time() + 2 * up.delay
    try:
        await asyncio.gather(
            carry(client_reader, server_writer, up, Pace(flow_rate, handshake_done)),
            carry(server_reader, client_writer, down, Pace(flow_rate)))
    finally:
        for writer in (client_writer, server_writer):
            writer.close()


async def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("listen", type=int, help="port to listen on (0: any free one)")
    parser.add_argument("target", type=int, help="port of the server on 127.0.0.1")
    parser.add_argument("--rtt-ms", type=float, required=True, help="round trip time")
    parser.add_argument("--flow-mbit", type=float, required=True, help="one connection's rate")
    parser.add_argument("--line-mbit", type=float, required=True, help="the line's rate")
    parser.add_argument("--ready", help="file to write the listening port to")
    args = parser.parse_args()
    if args.rtt_ms < 0 or min(args.flow_mbit, args.line_mbit) <= 0:
        parser.error("the round trip must not be negative, and both rates must be greater than 0")

    delay = args.rtt_ms / 2000
    line_rate = args.line_mbit * 1e6 / 8
    up, down = Path(delay, line_rate), Path(delay, line_rate)
    flow_rate = args.flow_mbit * 1e6 / 8

    server = await asyncio.start_server(
        lambda r, w: relay(r, w, args.target, up, down, flow_rate), "127.0.0.1", args.listen)
    port = server.sockets[0].getsockname()[1]
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.ready + ".tmp", args.ready)
    async with server:
        await server.serve_forever()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main()))
    except KeyboardInterrupt:
        sys.exit(0)
