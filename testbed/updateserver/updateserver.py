#!/usr/bin/python3
"""Stand-in for the maker's update server, for tests on this machine only.

Listens on 127.0.0.1 at a port the system picks and acts as the HTTP proxy
WinINet is pointed at: requests arrive as absolute URIs
("GET http://update.velmora.example:80/update41.php?elem=&user_date=2.75").
The list script's answer is the file ROOT/list; any other name is served from
ROOT/files/<name>. Every request line is appended to ROOT/requests.log.
ROOT/faults holds fault modes, one "NAME MODE" per line (NAME is the last
path segment, e.g. "update41.php" or "b.db", or "*" for every request); it
is read again for each request, so a test can change it between runs.
See README.md for the modes. The server ends by itself after --lifetime
seconds, whatever happens to the test that started it.
"""
import argparse
import os
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

LIST_NAME = "update41.php"
PORTAL_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>"
               b"<body><h1>Welcome</h1><p>Please accept the terms to use this network.</p>"
               b"<form action=\"/login\"><input type=\"submit\" value=\"Accept\"></form></body></html>\n")
TRAVERSAL_LIST = b"..\\..\\..\\users\\Public\\evil.exe|"
# Signature fault modes served from ROOT/sigs/<kind>/<name>, files a test makes
# with velmdb (the server holds no key).
SIG_VARIANTS = {"sig-other-key": "other-key", "sig-wrong-hash": "wrong-hash", "sig-older": "older"}
SIG_SIGNATURE_AT = 64  # the Ed25519 signature's first byte in a signature record


class Config:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()

    def log(self, line):
        with self.lock, open(os.path.join(self.root, "requests.log"), "a", encoding="latin-1") as f:
            f.write(line + "\n")

    def log_closed(self, line):
        """A trickled answer ended (the client closed, or the body was sent)."""
        with self.lock, open(os.path.join(self.root, "closed.log"), "a", encoding="latin-1") as f:
            f.write(line + "\n")

    def faults(self):
        modes = {}
        try:
            with open(os.path.join(self.root, "faults"), encoding="utf-8") as f:
                for raw in f:
                    parts = raw.split(None, 1)
                    if len(parts) == 2 and not parts[0].startswith("#"):
                        modes[parts[0]] = parts[1].strip()
        except FileNotFoundError:
            pass
        return modes


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmUpdateStandIn/1"

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    def do_GET(self):
        config = self.server.config
        config.log(self.requestline)
        path = urllib.parse.urlsplit(self.path).path
        name = urllib.parse.unquote(path.rsplit("/", 1)[-1])
        modes = config.faults()
        mode = modes.get(name, modes.get("*", "ok"))
        if mode == "sig-missing":
            return self.plain(404, b"Not found\n")
        body = self.body_for(name, mode)
        if body is None:
            return self.plain(404, b"Not found\n")
        if mode == "sig-forged":
            mode = "flip:%d" % SIG_SIGNATURE_AT
        if mode.startswith("flip:"):  # one bit changed, the rest as it is
            at = int(mode.partition(":")[2] or 0)
            if at < len(body):
                body = body[:at] + bytes([body[at] ^ 1]) + body[at + 1:]
            mode = "ok"
        self.answer("ok" if mode in SIG_VARIANTS else mode, body)

    def body_for(self, name, mode):
        root = self.server.config.root
        if mode == "portal":
            return PORTAL_PAGE
        if name == LIST_NAME:
            if mode == "list-empty":
                return b""
            if mode == "list-traversal":
                return TRAVERSAL_LIST
            path = os.path.join(root, "list")
        else:
            if mode.startswith("same:"):  # every name gets one file: lists of many entries
                name = mode.partition(":")[2]
            if not name or name in (".", "..") or "/" in name or "\\" in name:
                return None
            path = os.path.join(root, "files", name)
            if mode in SIG_VARIANTS:
                path = os.path.join(root, "sigs", SIG_VARIANTS[mode], name)
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def plain(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    def headers_for(self, mode, length):
        self.send_response(200)
        self.send_header("Content-Type", "text/html" if mode == "portal" else "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()

    def answer(self, mode, body):
        self.close_connection = True
        kind, _, arg = mode.partition(":")
        if kind in ("ok", "portal", "list-empty", "list-traversal", "same"):
            self.headers_for(mode, len(body))
            self.wfile.write(body)
        elif kind in ("404", "500"):
            self.plain(int(kind), b"Server error page\n")
        elif kind == "cut":  # the body ends after N bytes, the connection closes
            self.headers_for(mode, len(body))
            self.wfile.write(body[:int(arg or 0)])
        elif kind == "long":  # Content-Length N bytes larger than the body
            self.headers_for(mode, len(body) + int(arg or 1))
            self.wfile.write(body)
        elif kind == "reset":  # N bytes, then a TCP reset
            self.headers_for(mode, len(body))
            self.wfile.write(body[:int(arg or 0)])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        elif kind == "drip":  # CHUNK bytes every MS milliseconds
            chunk, _, ms = arg.partition(":")
            chunk, ms = int(chunk or 512), int(ms or 100)
            self.headers_for(mode, len(body))
            try:
                for at in range(0, len(body), chunk):
                    self.wfile.write(body[at:at + chunk])
                    self.wfile.flush()
                    time.sleep(ms / 1000.0)
            except OSError:
                pass  # the client closed the connection: that is the point
        elif kind == "trickle":  # one byte every MS milliseconds: never silent long enough to time out
            ms = int(arg or 25000)
            self.headers_for(mode, len(body))
            try:
                for at in range(len(body)):
                    self.wfile.write(body[at:at + 1])
                    self.wfile.flush()
                    # Waiting on the socket notices at once when the client closes it.
                    if select.select([self.connection], [], [], ms / 1000.0)[0]:
                        if not self.connection.recv(1):
                            break
            except OSError:
                pass
            self.server.config.log_closed(self.requestline)
        elif kind == "redirect-self":  # the same URL again, for ever
            self.redirect(self.path)
        elif kind == "redirect":  # N hops through ?hop=K, then the body
            hop = int(urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("hop", ["0"])[0])
            if hop < int(arg or 1):
                self.redirect(urllib.parse.urlsplit(self.path)._replace(query="hop=%d" % (hop + 1)).geturl())
            else:
                self.headers_for(mode, len(body))
                self.wfile.write(body)
        elif kind == "redirect-to":  # to the URL given (another scheme, another host)
            self.redirect(arg)
        elif kind == "stall":  # headers, then nothing until the client gives up
            self.headers_for(mode, len(body))
            self.wfile.flush()
            end = time.time() + float(arg or 60)
            while time.time() < end:
                time.sleep(0.1)
        else:
            self.plain(500, ("unknown fault mode " + mode + "\n").encode())


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder with list, files/, faults; gets requests.log")
    parser.add_argument("--port-file", help="write the port here once listening")
    parser.add_argument("--lifetime", type=float, default=600, help="seconds until the server ends by itself")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.root, "files"), exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    server.config = Config(args.root)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("listening on 127.0.0.1:%d pid %d" % (port, os.getpid()), flush=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
