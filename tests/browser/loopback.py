"""A server on 127.0.0.1 that nothing in the window may reach.

It records every connection made to it, with the request's first line
when one comes, answers each with a small HTTP 200 that any origin may
read, and stops with the test. Bounded: at most 100 connections, each read
for at most two seconds.
"""

import socket
import threading

ANSWER = (b"HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain\r\n"
          b"Content-Length: 7\r\nConnection: close\r\n\r\nreached")


class Listener:
    MAX_CONNECTIONS = 100

    def __init__(self):
        self._server = socket.create_server(("127.0.0.1", 0))
        self._server.settimeout(0.2)
        self.port = self._server.getsockname()[1]
        self._seen = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    @property
    def seen(self):
        """What reached the server: each connection's request line, or "" for
        a connection that sent none."""
        with self._lock:
            return list(self._seen)

    def _serve(self):
        while not self._stopping.is_set() and len(self._seen) < self.MAX_CONNECTIONS:
            try:
                connection, _ = self._server.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(2)
                try:
                    first = connection.recv(4096).split(b"\r\n", 1)[0].decode(errors="replace")
                    connection.sendall(ANSWER)
                except OSError:
                    first = ""
            with self._lock:
                self._seen.append(first)

    def stop(self):
        self._stopping.set()
        self._thread.join(5)
        self._server.close()
