#!/bin/sh
# `make run`: starts the client in run/ (created on first use).
set -e
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$ROOT/run"
cd "$ROOT/run"
exec "$ROOT/$BUILD/cubewright"
