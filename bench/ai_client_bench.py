"""Calls per second through one AIClientFactory shared by 16 threads, against a local
OpenAI-compatible server that answers at once (keep-alive HTTP/1.1).

    PYTHONPATH=build/dev/python .venv-3.12/bin/python bench/ai_client_bench.py [--seconds 5] [--threads 16]

The server runs in its own process (asyncio, several workers on one port) so that the figure
measures the client, not the server's share of this interpreter.
"""

import argparse
import asyncio
import json
import multiprocessing
import os
import socket
import threading
import time

ANSWER = json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": "ok"}}]}).encode()
RESPONSE = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + str(len(ANSWER)).encode() + b"\r\n\r\n" + ANSWER)


class ImmediateChat(asyncio.Protocol):
    """Answers every POST with the same completion, keeping the connection open."""

    def connection_made(self, transport):
        self.transport = transport
        self.buffer = b""

    def data_received(self, data):
        self.buffer += data
        while True:
            head_end = self.buffer.find(b"\r\n\r\n")
            if head_end < 0:
                return
            length = 0
            for line in self.buffer[:head_end].split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            if len(self.buffer) < head_end + 4 + length:
                return
            self.buffer = self.buffer[head_end + 4 + length:]
            self.transport.write(RESPONSE)


def serve(sock):
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(ImmediateChat, sock=sock))
    loop.run_until_complete(server.serve_forever())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--threads", type=int, default=16)
    parser.add_argument("--server-processes", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()

    from lib.engine import ai_client

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1024)
    port = listener.getsockname()[1]
    servers = [multiprocessing.Process(target=serve, args=(listener,), daemon=True) for _ in range(args.server_processes)]
    for process in servers:
        process.start()

    factory = ai_client.AIClientFactory(ai_client.AIConfig(
        llm_type="custom", model_name="bench", api_base="http://127.0.0.1:%d/v1" % port, api_key="bench-key"))
    messages = [{"role": "system", "content": "system prompt"}, {"role": "user", "content": "user prompt"}]
    factory.call_with_retry(messages, max_retries=0, timeout=10)  # the server is up

    counts = [0] * args.threads
    stop = threading.Event()

    def work(index):
        while not stop.is_set():
            factory.call_with_retry(messages, max_retries=0, timeout=10)
            counts[index] += 1

    threads = [threading.Thread(target=work, args=(i,)) for i in range(args.threads)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    time.sleep(args.seconds)
    stop.set()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - started
    total = sum(counts)
    print("%d calls in %.2f s with %d threads: %.0f calls/s" % (total, elapsed, args.threads, total / elapsed))
    for process in servers:
        process.terminate()


if __name__ == "__main__":
    main()
