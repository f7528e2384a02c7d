#!/bin/sh
# Runs one test executable in its own IPC, PID, mount and network namespace
# (loopback up), so fixed System V keys cannot clash between tests running in
# parallel, a signal to pid 1 reaches the test itself, and ports are private.
if [ "$(id -u)" = 0 ]; then
  exec unshare --ipc --pid --net --mount --mount-proc --fork --kill-child -- \
    /bin/sh -c 'ip link set lo up 2>/dev/null; exec "$@"' isolate "$@"
fi
exec unshare --user --map-root-user --ipc --pid --net --mount --mount-proc --fork --kill-child -- \
  /bin/sh -c 'ip link set lo up 2>/dev/null; exec "$@"' isolate "$@"
