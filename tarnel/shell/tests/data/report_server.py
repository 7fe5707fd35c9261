# A loopback crash-report server for the crash-reporting tests: python3 report_server.py <folder>.
# Prints its port once listening. Each POST's parts go to <folder>/post-<n>.txt, one line a part
# ("name|file name|content type|size"), a file part's bytes to <folder>/post-<n>-<name>; the
# answer is 200, or 500 for the path "/fail".
import email.parser
import email.policy
import http.server
import os
import sys
import threading

folder = sys.argv[1]
lock = threading.Lock()
count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        head = "Content-Type: " + self.headers.get("Content-Type", "") + "\r\n\r\n"
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head.encode() + body)
        with lock:
            count[0] += 1
            n = count[0]
        lines = []
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition") or ""
            file_name = part.get_filename() or ""
            data = part.get_payload(decode=True) or b""
            lines.append("%s|%s|%s|%d" % (name, file_name, part.get_content_type(), len(data)))
            if file_name:
                with open(os.path.join(folder, "post-%d-%s" % (n, name)), "wb") as out:
                    out.write(data)
        with open(os.path.join(folder, "post-%d.txt" % n), "w") as out:
            out.write("\n".join(lines) + "\n")
        status = 500 if self.path == "/fail" else 200
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
# Bounded: the server ends by itself if the test never ends it.
threading.Timer(300, server.shutdown).start()
server.serve_forever()
