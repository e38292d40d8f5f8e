#!/bin/sh
# Three loopback web proxies (Debian's tinyproxy) for the tests of the release
# notes fetched through the user's proxy; DIR is their state folder.
#   notes-proxy.sh start DIR   starts them, returns once each answers
#   notes-proxy.sh stop DIR    ends them and removes DIR
# Each proxy has its folder DIR/NAME with its config, its port (DIR/NAME/port)
# and its own log (DIR/NAME/tinyproxy.log):
#   open      forwards every request
#   refusing  refuses every client (403 "Access denied")
#   asking    asks for credentials (407, Basic)
# The proxies resolve the host name in DIR/host-name to 127.0.0.1 (a hosts file
# of their own, in a mount namespace of their own); nobody else can resolve it.
# So a URL with that name reaches the notes server only through a proxy.
# NOTES_PROXY_LIFETIME (seconds, default 1800) bounds their lives.
set -u
usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
ACTION=${1:-} DIR=${2:-}
case $ACTION in start | stop) ;; *) usage ;; esac
[ -n "$DIR" ] || usage
NAMES="open refusing asking"
HOST_NAME=notes.proxy-only.invalid
MARK=.notes-proxy

pid_of() { # pid_of NAME FILE: the pid in DIR/NAME/FILE while that process runs with our config
  pid=$(cat "$DIR/$1/$2" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # Only ours: the pid may have gone to another process since.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "$DIR/$1/tinyproxy.conf" || return 1
  echo "$pid"
}
proxy_pid() { pid_of "$1" tinyproxy.pid || pid_of "$1" pid; }

stop_one() { # stop_one NAME
  # tinyproxy itself, then timeout, which bounds its life (signals to the
  # process group do not reach it once its leader is gone).
  for file in tinyproxy.pid pid; do
    pid=$(pid_of "$1" $file) || continue
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do pid_of "$1" $file >/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
  done
}

stop() {
  for name in $NAMES; do stop_one "$name"; done
  [ -f "$DIR/$MARK" ] && rm -rf "$DIR"
  return 0
}

free_port() {
  python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

config() { # config NAME PORT: tinyproxy's configuration for that proxy
  cat <<EOF
Port $2
Listen 127.0.0.1
Timeout 30
MaxClients 20
LogFile "$DIR/$1/tinyproxy.log"
LogLevel Info
PidFile "$DIR/$1/tinyproxy.pid"
EOF
  case $1 in
  open) echo "Allow 127.0.0.1" ;;
  # Only a client that is not on this machine may use it.
  refusing) echo "Allow 192.0.2.1" ;;
  asking) printf 'Allow 127.0.0.1\nBasicAuth notes-user notes-secret\n' ;;
  esac
}

answers() { # answers PORT: the proxy answers an HTTP request (any status)
  curl -s -o /dev/null --max-time 2 --noproxy '' -x "http://127.0.0.1:$1" "http://127.0.0.1:9/"
}

start_one() { # start_one NAME
  folder=$DIR/$1
  mkdir -p "$folder" || return 1
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    config "$1" "$port" >"$folder/tinyproxy.conf"
    : >"$folder/tinyproxy.log"
    # Own session and process group, no inherited output: CTest neither waits
    # for it nor kills it with this script.
    # The pid written is timeout's (the shell execs it); tinyproxy writes its own.
    rm -f "$folder/pid" "$folder/tinyproxy.pid"
    nohup setsid sh -c 'echo $$ >"$1" && exec timeout -k 5 "$2" unshare -m sh -c \
      "mount --bind \"\$0\" /etc/hosts && exec tinyproxy -d -c \"\$1\"" "$3" "$4"' \
      sh "$folder/pid" "${NOTES_PROXY_LIFETIME:-1800}" "$DIR/hosts" "$folder/tinyproxy.conf" \
      </dev/null >"$folder/tinyproxy.out" 2>&1 &
    for _ in $(seq 100); do [ -s "$folder/pid" ] && break; sleep 0.02; done
    for _ in $(seq 200); do
      if answers "$port"; then
        echo "$port" >"$folder/port"
        return 0
      fi
      proxy_pid "$1" >/dev/null || break
      sleep 0.05
    done
    stop_one "$1"
    # Someone took the port meanwhile: another port.
    grep -qi "address already in use" "$folder/tinyproxy.out" "$folder/tinyproxy.log" 2>/dev/null || break
  done
  echo "tinyproxy '$1' did not start:" >&2
  cat "$folder/tinyproxy.out" "$folder/tinyproxy.log" >&2 2>/dev/null
  return 1
}

start() {
  command -v tinyproxy >/dev/null || {
    echo "tinyproxy is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  }
  mkdir -p "$DIR" || exit 1
  DIR=$(cd "$DIR" && pwd)
  stop
  mkdir -p "$DIR" && : >"$DIR/$MARK" || exit 1
  printf '127.0.0.1 localhost\n127.0.0.1 %s\n' "$HOST_NAME" >"$DIR/hosts"
  printf '%s' "$HOST_NAME" >"$DIR/host-name"
  # Only the proxies may know the name.
  if getent hosts "$HOST_NAME" >/dev/null; then
    echo "$HOST_NAME resolves on this machine: no host the proxies alone reach" >&2
    exit 1
  fi
  for name in $NAMES; do
    start_one "$name" || {
      stop
      exit 1
    }
  done
  # Nothing of the start-up checks is left in the logs the tests read.
  for name in $NAMES; do : >"$DIR/$name/tinyproxy.log"; done
  echo "tinyproxy $(tinyproxy -v | sed 's/^tinyproxy //'): open port $(cat "$DIR/open/port")," \
    "refusing port $(cat "$DIR/refusing/port"), asking port $(cat "$DIR/asking/port"); $HOST_NAME only through them"
}

case $ACTION in
start) start ;;
stop)
  [ -d "$DIR" ] || exit 0
  DIR=$(cd "$DIR" && pwd)
  stop
  ;;
esac
