"""Small servers on 127.0.0.1 that misbehave on purpose, for the checks the setup page makes
before it keeps an address: one whose certificate nobody trusts, one that never answers."""

import re
import socket
import ssl
import subprocess
import threading
from pathlib import Path


def free_port():
    """A port of 127.0.0.1 where nothing listens (bound once, then released)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class _Listener:
    """Accepts connections on a free port of 127.0.0.1 in a thread; `handle` gets each one."""

    def __init__(self):
        self._stop = threading.Event()

    def start(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen()
        self.socket.settimeout(0.2)  # so the thread sees stop() soon
        self.port = self.socket.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        return self

    def _accept(self):
        while not self._stop.is_set():
            try:
                connection, _ = self.socket.accept()
            except OSError:
                continue
            self.handle(connection)

    def handle(self, connection):
        raise NotImplementedError

    def stop(self):
        self._stop.set()
        self.thread.join(5)
        self.socket.close()


class UntrustedTlsServer(_Listener):
    """Speaks TLS with a self-signed certificate made with openssl in `folder`; counts the
    connections that reach it. No client that checks certificates gets as far as a request."""

    def __init__(self, folder):
        super().__init__()
        self.folder = Path(folder)
        self.connections = 0

    def start(self):
        key, cert = self.folder / "key.pem", self.folder / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True, timeout=60)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        return super().start()

    def handle(self, connection):
        self.connections += 1
        connection.settimeout(5)
        try:
            with self.context.wrap_socket(connection, server_side=True):
                pass
        except (OSError, ssl.SSLError):
            pass  # the client refused the certificate
        finally:
            connection.close()


class SilentServer(_Listener):
    """Takes connections and reads requests but never answers; `requests()` lists the request
    lines received over all connections."""

    def __init__(self):
        super().__init__()
        self._received = {}  # connection -> the bytes it sent

    def handle(self, connection):
        self._received[connection] = b""
        threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        while not self._stop.is_set():
            try:
                chunk = connection.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            self._received[connection] += chunk

    def requests(self):
        lines = []
        for data in list(self._received.values()):
            lines += [line.decode(errors="replace")
                      for line in re.findall(rb"(?m)^[A-Z]+ \S+ HTTP/1\.[01]", data)]
        return lines

    def stop(self):
        super().stop()
        for connection in list(self._received):
            try:
                connection.shutdown(socket.SHUT_RDWR)  # wakes its reader
            except OSError:
                pass
            connection.close()
