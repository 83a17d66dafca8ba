#!/usr/bin/env python3
"""A TCP relay that makes a loopback link look like a distant one: every byte arrives
half a round trip after it was sent, in each direction, and a new connection is ready
only one round trip after it was accepted (the handshake a real link costs). Counts
connections and bytes. With --mbit, each direction of each connection passes at most
that many megabits a second, and the relay reads from the sender only as fast as it
passes bytes on (so a sender's bytes wait in its own buffers, as behind a slow link).

  latency-relay.py --listen PORT --target HOST:PORT [--rtt-ms 20] [--mbit N] [--stats FILE]

The stats file is rewritten after each connection ends, as one line:
"connections N down BYTES up BYTES" (down: towards the client)."""

import argparse
import asyncio
import os
import signal


class Stats:
    def __init__(self, path):
        self.path = path
        self.connections = 0
        self.down = 0
        self.up = 0

    def write(self):
        if not self.path:
            return
        with open(self.path + ".new", "w") as out:
            out.write(f"connections {self.connections} down {self.down} up {self.up}\n")
        os.replace(self.path + ".new", self.path)


async def pump(reader, writer, delay, count, rate=None):
    """Copies reader to writer, each piece delivered `delay` seconds after it came;
    with `rate` (bytes a second), no faster than that."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    free = loop.time()  # when the link has passed on everything read so far

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            try:
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                break
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass

    delivering = asyncio.create_task(deliver())
    while True:
        if rate:
            # Read on only when the link has nearly passed on what it has.
            ahead = free - loop.time() - 0.005
            if ahead > 0:
                await asyncio.sleep(ahead)
        try:
            data = await reader.read(16384 if rate else 65536)
        except (ConnectionError, OSError):
            data = b""
        if rate:
            free = max(free, loop.time()) + len(data) / rate
            queue.put_nowait((free + delay, data))
        else:
            queue.put_nowait((loop.time() + delay, data))
        if not data:
            break
        count(len(data))
    await delivering


async def relay(client_reader, client_writer, target, rtt, stats, rate):
    stats.connections += 1
    try:
        server_reader, server_writer = await asyncio.open_connection(*target)
    except OSError:
        client_writer.close()
        return
    # The handshake of a real connection: nothing passes before one round trip.
    await asyncio.sleep(rtt)

    def up(n):
        stats.up += n

    def down(n):
        stats.down += n

    await asyncio.gather(
        pump(client_reader, server_writer, rtt / 2, up, rate),
        pump(server_reader, client_writer, rtt / 2, down, rate),
    )
    stats.write()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--rtt-ms", type=float, default=20.0)
    parser.add_argument("--mbit", type=float, default=0.0)
    parser.add_argument("--stats")
    args = parser.parse_args()
    rate = args.mbit * 1e6 / 8 if args.mbit > 0 else None
    host, port = args.target.rsplit(":", 1)
    stats = Stats(args.stats)
    stats.write()
    rtt = args.rtt_ms / 1000.0
    server = await asyncio.start_server(
        lambda r, w: relay(r, w, (host, int(port)), rtt, stats, rate), "127.0.0.1", args.listen
    )
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()
    stats.write()


if __name__ == "__main__":
    asyncio.run(main())
