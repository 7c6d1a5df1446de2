#!/usr/bin/env python3
"""The maker's information site for a whole-program run, on 127.0.0.1 only:
it listens on a free port (written to PORT_FILE), records each request line
in REQUEST_LOG and answers the login page with an accepting answer; any other
path is not found. It ends by itself after SECONDS.

usage: online_server.py PORT_FILE REQUEST_LOG SECONDS
"""

import http.server
import sys
import threading

port_file, request_log, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
LOGIN_ANSWER = b"100 welcome\r\nnickname=tester\r\n"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(request_log, "a") as log:
            log.write(self.requestline + "\n")
        path = self.path.split("?", 1)[0]
        if path in ("/login.html", "/Velmo/../login.html"):
            body, status = LOGIN_ANSWER, 200
        else:
            body, status = b"404 not found\r\n", 404
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.replace(port_file + ".part", port_file)
threading.Timer(seconds, server.shutdown).start()
server.serve_forever()
