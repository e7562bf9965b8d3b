#!/bin/sh
# `make run`: starts the local game server on a generated map and the client on its server
# list, where the local server is listed (the server serves the list on loopback); one click
# joins it. Both run in run/ (created on first use); the server stops when the client exits.
set -e
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SERVER="$ROOT/$BUILD/cubewright-server"
CLIENT="$ROOT/$BUILD/cubewright"
mkdir -p "$ROOT/run"
cd "$ROOT/run"

# A fresh run/ gets settings that keep the services and LAN discovery on this machine,
# written the way the client writes config.ini (CR LF, "=" in column 32).
if [ ! -f config.ini ]; then
    printf '\r\n[services]\r\n%-31s= %s\r\n%-31s= %s\r\n%-31s= %s\r\n' \
        serverlist_host 127.0.0.1:32886 \
        service_host 127.0.0.1:32886 \
        lan_broadcast 127.255.255.255 >config.ini
fi

# Loopback only: the local game is nobody else's business. Its console goes to server.log.
# Seven bots make a four-a-side match with the player.
"$SERVER" --bind 127.0.0.1 --seed 1 --name "Local game" --bots 7 >server.log 2>&1 &
SERVER_PID=$!
stop_server() {
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# The client gives a server 2.5 s to answer; wait until this one is listening.
tries=0
until grep -q "Serving" server.log 2>/dev/null; do
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
        cat server.log >&2
        echo "run.sh: the server did not start" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "run.sh: the server is not listening after 10 s" >&2
        exit 1
    fi
    sleep 0.1
done

if [ ! -x "$CLIENT" ]; then
    echo "run.sh: no client at $CLIENT; the server runs until Ctrl+C (log: run/server.log)"
    wait "$SERVER_PID"
    exit 0
fi
"$CLIENT"
