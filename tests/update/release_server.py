#!/usr/bin/env python3
"""A loopback HTTPS server for the updater's tests: 127.0.0.1 only, on a port
the system picks, with the test's own certificate.

    release_server.py CERT KEY ROUTES PORT_FILE LOG

ROUTES is a JSON file, read again for every request, mapping a path (the
query left out) to a reply:
    status          the status code (200)
    headers         [[name, value], ...] sent besides the length
    body            the body as text, or body_file: a file holding it
    content_length  "auto" (the body's length, the default), null (none:
                    the body ends when the connection closes) or a number
    delay           seconds to wait before the status line
    pieces, pause   the body in that many pieces with a pause between them
    stall_after     bytes sent before the server stops sending (but keeps
                    the connection open)
    gate            a path; the body waits until it exists
Each request's path (with its query) is appended to LOG. Once listening,
the port is written to PORT_FILE (renamed into place).
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        with open(self.server.routes_path, encoding="utf-8") as f:
            routes = json.load(f)
        route = routes.get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "body": "not here"}
        time.sleep(route.get("delay", 0))
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        length = route.get("content_length", "auto")
        if length == "auto":
            length = len(body)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()
        gate = route.get("gate")
        while gate and not os.path.exists(gate):
            time.sleep(0.01)
        stall = route.get("stall_after")
        if stall is not None:
            self.wfile.write(body[:stall])
            self.wfile.flush()
            time.sleep(3600)
            return
        pieces = max(1, route.get("pieces", 1))
        step = (len(body) + pieces - 1) // pieces if body else 0
        for index in range(pieces):
            if index > 0:
                time.sleep(route.get("pause", 0))
            self.wfile.write(body[index * step:(index + 1) * step])
            self.wfile.flush()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up (a test's short limit) is expected.
        pass


def end_with_parent():
    """A test that ended without stopping the server takes it along."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main(argv):
    cert, key, routes, port_file, log = argv[1:6]
    threading.Thread(target=end_with_parent, daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    server.routes_path = routes
    server.log_path = log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
