"""A loopback HTTP server with one answer per path, for the client's bad-body table.
Prints its port on the first line of stdout, then serves until stdin closes."""
import socket
import sys
import threading

BIG = 100 * 1024 * 1024


def answers(request):
    path = request.split(b" ")[1] if request.count(b" ") >= 2 else b"/"
    ok = b"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n"
    table = {
        b"/echo": ok + request,
        b"/list": ok + b'[{"name":"alpha","identifier":"kel://127.0.0.1:32887",'
                       b'"map":"hills","game_mode":"ctf","country":"DE",'
                       b'"players_current":3,"players_max":12}]',
        b"/notjson": ok + b"<html>not json</html>",
        b"/deep": ok + b"[" * 100000 + b"]" * 100000,
        b"/huge": ok + b'[{"players_current":1e300,"players_max":-1e300,"name":"big"}]',
        b"/types": ok + b'[{"name":5,"players_current":"7","map":null,"identifier":[]}, 3]',
        b"/bom": ok + b'\xef\xbb\xbf[{"name":"bom"}]',
        b"/nul": ok + b'[{"name":"a\\u0000b"}]',
        b"/rawnul": ok + b'[{"name":"x"}]\x00',
        b"/404": b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\n[]",
        b"/garbage": b"garbage\r\n\r\n[]",
        b"/lowercase": b"HTTP/1.0 200 OK\r\ncontent-TYPE: text/x-test\r\n\r\nv0.1.5",
        b"/noblank": b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n",
    }
    return path, table.get(path)


def serve(conn):
    try:
        conn.settimeout(30)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        path, answer = answers(request)
        if path == b"/silent":
            conn.recv(1)  # never answers; the client gives up first
            return
        if path == b"/big":
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            block = b"[" + b" " * 65534 + b"]"
            sent = 0
            while sent < BIG:
                conn.sendall(block)
                sent += len(block)
            return
        conn.sendall(answer or b"HTTP/1.0 404 Not Found\r\n\r\n")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(32)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


main()
