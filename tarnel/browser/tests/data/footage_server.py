#!/usr/bin/python3
"""A stand-in for the maker's web services in the footage tests, on 127.0.0.1 only.

It answers from a plan (JSON: request target -> answer), logs every request line and header to a
file (one JSON object a line), prints "PORT <n>" once it listens, and ends by itself after a number
of requests or a deadline, whichever comes first.

Answers: {"status", "headers", "body" | "body_file" | "repeat": [text, count]}; {"redirect": url};
{"silent": true} (reads the request, then sends nothing); {"cut": n, "length": m} (m announced, n
sent, connection closed); {"chunked_forever": true}; {"huge_length": true}; {"long_header": n};
{"trickle": [text, bytes_per_second]} (the length announced, then the text a byte at a time);
{"zeros": n} (n zero bytes with their length, in large blocks); {"sequence": [a, b, ...]} (the
first request of that target gets a, the next b, the last answer repeats). A body_file is sent
from the file without reading it into memory, unless it is cut.
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--max-requests", type=int, default=50)
    parser.add_argument("--deadline", type=float, default=120.0)
    args = parser.parse_args()

    with open(args.plan, encoding="utf-8") as f:
        plan = json.load(f)
    log_lock = threading.Lock()
    count = [0]
    served = {}
    done = threading.Event()
    end = time.monotonic() + args.deadline

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"line": self.requestline,
                                          "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
                count[0] += 1
                if count[0] >= args.max_requests:
                    done.set()
                answer = plan.get(self.path, plan.get("*", {"status": 404, "body": "not planned"}))
                if "sequence" in answer:
                    n = served.get(self.path, 0)
                    served[self.path] = n + 1
                    steps = answer["sequence"]
                    answer = steps[min(n, len(steps) - 1)]
            try:
                self.answer(answer)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass

        def answer(self, a):
            if "redirect" in a:
                self.send_response(a.get("status", 302))
                self.send_header("Location", a["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if a.get("silent"):
                # Nothing at all until the client gives up or the deadline passes.
                self.connection.settimeout(1.0)
                while time.monotonic() < end and not done.is_set():
                    try:
                        if not self.connection.recv(1):
                            return
                    except (TimeoutError, OSError):
                        continue
                return
            if a.get("chunked_forever"):
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"[" * 65536
                sent = 0
                while sent < 64 * 1024 * 1024 and time.monotonic() < end:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    sent += len(chunk)
                return
            if a.get("huge_length"):
                self.send_response(200)
                self.send_header("Content-Length", str(10 * 1024 ** 3))
                self.end_headers()
                self.wfile.write(b"[]")
                self.close_connection = True
                return
            if "trickle" in a:
                text, rate = a["trickle"][0].encode("utf-8"), float(a["trickle"][1])
                self.send_response(200)
                self.send_header("Content-Length", str(len(text)))
                self.end_headers()
                self.wfile.flush()
                for i in range(len(text)):
                    # Paced by the end event: a stop or the deadline ends the trickle at once.
                    if done.wait(1.0 / rate) or time.monotonic() >= end:
                        return
                    self.wfile.write(text[i:i + 1])
                    self.wfile.flush()
                return
            if "long_header" in a:
                self.send_response(200)
                self.send_header("X-Long", "a" * a["long_header"])
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"[]")
                return
            if "zeros" in a:
                self.send_response(a.get("status", 200))
                self.send_header("Content-Length", str(a["zeros"]))
                self.end_headers()
                block = bytes(1024 * 1024)
                left = a["zeros"]
                while left > 0:
                    self.wfile.write(block[: min(left, len(block))])
                    left -= min(left, len(block))
                return
            if "body_file" in a and "cut" not in a:
                self.send_response(a.get("status", 200))
                for k, v in a.get("headers", {}).items():
                    self.send_header(k, v)
                with open(a["body_file"], "rb") as f:
                    f.seek(0, 2)
                    self.send_header("Content-Length", str(f.tell()))
                    self.end_headers()
                    self.wfile.flush()
                    f.seek(0)
                    self.connection.sendfile(f)
                return
            if "body_file" in a:
                with open(a["body_file"], "rb") as f:
                    body = f.read()
            elif "repeat" in a:
                body = (a["repeat"][0] * a["repeat"][1]).encode("utf-8")
            else:
                body = a.get("body", "").encode("utf-8")
            self.send_response(a.get("status", 200))
            for k, v in a.get("headers", {}).items():
                self.send_header(k, v)
            if "cut" in a:
                self.send_header("Content-Length", str(a["length"]))
                self.end_headers()
                self.wfile.write(body[: a["cut"]])
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    done.wait(max(0.0, end - time.monotonic()))
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
