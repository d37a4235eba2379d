"""A proxy that takes the connection and then never finishes its handshake: the
run gives up on it within the connect limit, with its own cause. Both kinds of
handshake, a CONNECT tunnel and SOCKS5, run side by side, about 30 s."""

import socket
import threading
import unittest

from harness import ENDPOINT, E2ETestCase, customers

CONNECT_LIMIT_RUN_TIMEOUT = 60
CAUSE = "timed out connecting through the proxy after 30 seconds"


class SilentProxy:
    """A loopback listener that accepts connections and reads, but never answers."""

    def __init__(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        connections = []
        while not self._stopping.is_set():
            try:
                conn, _ = self._listener.accept()
                conn.settimeout(0.2)
                connections.append(conn)
            except socket.timeout:
                pass
            for conn in connections:
                try:
                    conn.recv(4096)
                except OSError:
                    pass
        for conn in connections:
            conn.close()
        self._listener.close()

    def stop(self):
        self._stopping.set()
        self._thread.join(5)


class ProxyHandshakeTest(E2ETestCase):
    def test_proxy_that_never_opens_the_way(self):
        cases = {
            "CONNECT": ("HTTPS_PROXY", "http", f"https://LOCALHOST{ENDPOINT}"),
            "SOCKS5": ("HTTP_PROXY", "socks5", f"http://LOCALHOST{ENDPOINT}"),
        }
        results = {}

        def run(name, variable, scheme, url):
            proxy = SilentProxy()
            self.addCleanup(proxy.stop)
            env = self.settings(url=url)
            env[variable] = f"{scheme}://127.0.0.1:{proxy.port}"
            results[name] = (url, self.run_tool(customers({"vorname": "Max"}), env,
                                                timeout=CONNECT_LIMIT_RUN_TIMEOUT))

        threads = [threading.Thread(target=run, args=(name, *case)) for name, case in cases.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(CONNECT_LIMIT_RUN_TIMEOUT + 5)
        for name in cases:
            with self.subTest(name):
                url, result = results[name]
                self.assertEqual(result.stdout, b"")
                self.assertFatal(result, f'Post "{url}": {CAUSE}')


if __name__ == "__main__":
    unittest.main()
