# A loopback feed server for the update tests: python3 feed_server.py <folder>.
# Writes its port to <folder>/port once listening and every request path, one a line, to
# <folder>/requests. The first path segment picks the answer: "newer" and "older" serve a feed
# whose newest item is above or below 2.1.8.8700, "garbage" serves bytes that are no feed,
# "big" serves 2 MB, "stall" answers nothing until the client gives up.
import http.server
import os
import sys
import threading

folder = sys.argv[1]
lock = threading.Lock()

FEED = """<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Tarnel</title>
    <item><title>Old</title><enclosure url="https://127.0.0.1/a.zip" sparkle:version="2.0.1.7000"/></item>
    <item><title>Newest</title><enclosure url="https://127.0.0.1/b.zip" sparkle:version="{version}"/></item>
  </channel>
</rss>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, body, content_type="application/rss+xml"):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with lock:
            with open(os.path.join(folder, "requests"), "a") as log:
                log.write(self.path + "\n")
        kind = self.path.lstrip("/").split("/", 1)[0]
        if kind == "newer":
            self.send_body(FEED.format(version="2.1.9.8800").encode())
        elif kind == "older":
            self.send_body(FEED.format(version="2.1.8.8600").encode())
        elif kind == "garbage":
            self.send_body(bytes(range(256)) * 8, "application/octet-stream")
        elif kind == "big":
            self.send_body(b"<rss>" + b" " * (2 * 1024 * 1024) + b"</rss>")
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<rss>")
            self.wfile.flush()
            # Stalled: hold the connection until the client gives up and closes it (bounded).
            self.connection.settimeout(120)
            try:
                self.rfile.read(1)
            except OSError:
                pass
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# The port, as the first line on standard output, once the server listens.
print(server.server_address[1], flush=True)
server.serve_forever()
