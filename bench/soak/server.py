#!/usr/bin/env python3
"""The soak's catalog server: serves the Retail catalog and its videos from a
state folder the soak driver rewrites, and logs every request.

  server.py --state DIR --host ADDRESS --port PORT

DIR/state.json (re-read on every request):
  {"version": 3, "mode": "normal" | "404" | "slow" | "hang",
   "catalog": "catalog-3.plist", "assets": {"main.webm": "main-v2.webm", ...},
   "slow_seconds": 40, "slow_rate": 16384}
  - "404": the catalog answers 404 (videos are served);
  - "slow": the catalog body takes about slow_seconds, videos come at
    slow_rate bytes a second;
  - "hang": requests are read and never answered until the mode changes (a
    network that swallows packets), then the connection is closed.
Catalog and video files lie in DIR. Each request appends one JSON line to
DIR/requests.jsonl when its body starts ("begin") and when it ends ("end").
"""

import argparse
import itertools
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state_dir = "."
log_lock = threading.Lock()
request_numbers = itertools.count(1)


def read_state():
    try:
        with open(os.path.join(state_dir, "state.json"), encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {"version": -1, "mode": "normal", "catalog": None, "assets": {}}


def log(entry):
    entry["t"] = time.time()
    line = json.dumps(entry) + "\n"
    with log_lock:
        with open(os.path.join(state_dir, "requests.jsonl"), "a", encoding="utf-8") as handle:
            handle.write(line)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SoakCatalog/1"

    def log_message(self, format, *args):  # the JSON log is enough
        pass

    def do_GET(self):
        state = read_state()
        mode = state.get("mode", "normal")
        path = self.path.split("?", 1)[0]
        entry = {"id": f"{os.getpid()}-{next(request_numbers)}", "path": path, "version": state.get("version"), "mode": mode, "client": self.client_address[0],
                 "range": self.headers.get("Range")}
        if mode == "hang":
            log(dict(entry, event="hang"))
            while read_state().get("mode") == "hang":
                time.sleep(0.5)
            self.close_connection = True
            return
        if path == "/catalog.plist":
            if mode == "404" or not state.get("catalog"):
                return self.answer(entry, 404, b"not found\n", 0)
            body = self.read(state["catalog"])
            rate = len(body) / max(float(state.get("slow_seconds", 40)), 1.0) if mode == "slow" else 0
            return self.answer(entry, 200, body, rate)
        if path.startswith("/assets/"):
            name = path[len("/assets/"):]
            file = state.get("assets", {}).get(name)
            if not file:
                return self.answer(entry, 404, b"not found\n", 0)
            body = self.read(file)
            rate = float(state.get("slow_rate", 16384)) if mode == "slow" else 0
            return self.answer(entry, 200, body, rate, sha=file)
        return self.answer(entry, 404, b"not found\n", 0)

    def read(self, name):
        with open(os.path.join(state_dir, os.path.basename(name)), "rb") as handle:
            return handle.read()

    def answer(self, entry, status, body, rate, sha=None):
        entry.update(status=status, length=len(body))
        if sha:
            entry["file"] = sha
        sent = 0
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            log(dict(entry, event="begin"))
            if rate <= 0:
                self.wfile.write(body)
                sent = len(body)
            else:
                piece = max(1, int(rate / 4))
                while sent < len(body):
                    self.wfile.write(body[sent:sent + piece])
                    self.wfile.flush()
                    sent += len(body[sent:sent + piece])
                    if sent < len(body):
                        time.sleep(0.25)
        except (BrokenPipeError, ConnectionResetError, TimeoutError):
            self.close_connection = True
        log(dict(entry, event="end", sent=sent, complete=sent == len(body)))


def main():
    global state_dir
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8080)
    arguments = parser.parse_args()
    state_dir = arguments.state
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.allow_reuse_address = True
    server = ThreadingHTTPServer((arguments.host, arguments.port), Handler)
    with open(os.path.join(state_dir, "server.ready"), "w", encoding="utf-8") as handle:
        handle.write(str(os.getpid()))
    server.serve_forever()


if __name__ == "__main__":
    main()
