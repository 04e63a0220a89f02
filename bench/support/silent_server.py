"""A release API on 127.0.0.1 that takes every connection and never answers, as a stalled network
does: an update check made against it waits for its time-out. Shared by the desktop soak and the
stalled-check walk.

    server = SilentReleaseServer()
    env["KOVA_UPDATE_SOURCE"] = server.source()
    server.wait_for_request(0, 5)
"""

import json
import socket
import threading
import time


class SilentReleaseServer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.times = []  # when each connection was taken, by time.monotonic()
        self.held = []
        threading.Thread(target=self._serve, daemon=True).start()

    @property
    def accepted(self):
        return len(self.times)

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)  # kept open, never read from nor written to
            self.times.append(time.monotonic())

    def source(self, assets=True):
        origin = f"http://127.0.0.1:{self.port}"
        source = {"api": origin, "mirror": origin}
        if assets:
            source["assets"] = [origin, origin]
        return json.dumps(source)

    def wait_for_request(self, after, seconds):
        deadline = time.monotonic() + seconds
        while self.accepted <= after and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.accepted > after
