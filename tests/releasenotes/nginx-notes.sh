#!/bin/sh
# The release-notes fetch against nginx, beside the loopback test server.
#   nginx-notes.sh WORK WINE-RUN ROOTSTORE.EXE TEST.EXE
# In WORK: a loopback test server of its own (notes-server.sh; its CA trusted in
# the tests' Wine prefix through RootStore.exe) and nginx with nginx/nginx.conf on
# free loopback ports, over HTTP and over HTTPS with that server's certificate.
# Runs TEST.EXE (with WINE-RUN) with a German user interface, VR_NOTES_SERVER_DIR
# and VR_NGINX_DIR naming the two; then asks nginx for the notes as any other
# client does, once with compression and once without. Both servers end with the
# script, however it ends. Exit code 0 when all of it passed.
set -u
[ $# -eq 4 ] || {
  echo "usage: $0 WORK WINE-RUN ROOTSTORE.EXE TEST.EXE" >&2
  exit 2
}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1" || exit 1
WORK=$(cd "$1" && pwd) WINE_RUN=$2 ROOT_STORE=$3 TEST=$4
NOTES=$WORK/notes-server NGINX=$WORK/nginx
# Bounds both servers' lives should this script be killed outright.
LIFETIME=900
NGINX_PID=""

command -v nginx >/dev/null || {
  echo "nginx is not installed (scripts/setup.sh installs it)" >&2
  exit 1
}

stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  # timeout passes the signal on to nginx's processes; nginx ends its worker.
  # Should they not end, timeout kills them after 5 s.
  kill -TERM "$NGINX_PID" 2>/dev/null
  wait "$NGINX_PID" 2>/dev/null
  kill -KILL -- "-$NGINX_PID" 2>/dev/null
  NGINX_PID=""
}

# shellcheck disable=SC2317 # (run by the trap)
cleanup() {
  stop_nginx
  sh "$HERE/notes-server.sh" stop "$NOTES" "$WINE_RUN" "$ROOT_STORE" >/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

free_ports() { # two ports no one listens on now
  python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))'
}

running() { # running PID: our child has not ended (an ended one stays a zombie until waited for)
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}

answers() { # answers URL: nginx answers there (any status) with a certificate our CA vouches for
  curl -s -o /dev/null --max-time 2 --cacert "$NOTES/tls/ca.crt" "$1"
}

start_nginx() {
  rm -rf "$NGINX"
  mkdir -p "$NGINX/temp" "$NGINX/www" || return 1
  user=""
  # As root nginx's worker would run as nobody, who may not reach the build tree.
  [ "$(id -u)" -ne 0 ] || user=" user $(id -un) $(id -gn);"
  for _ in 1 2 3 4 5; do
    # shellcheck disable=SC2046
    set -- $(free_ports)
    sed -e "s|@HTTP_PORT@|$1|" -e "s|@HTTPS_PORT@|$2|" -e "s|@CERTIFICATE@|$NOTES/tls/server-chain.crt|" \
      -e "s|@KEY@|$NOTES/tls/server.key|" "$HERE/nginx/nginx.conf" >"$NGINX/nginx.conf" || return 1
    rm -f "$NGINX/start.log"
    # timeout makes a process group of itself and nginx's processes.
    timeout -k 5 "$LIFETIME" nginx -p "$NGINX/" -c "$NGINX/nginx.conf" -e "$NGINX/start.log" \
      -g "daemon off;$user" </dev/null >"$NGINX/nginx.out" 2>&1 &
    NGINX_PID=$!
    deadline=$(($(date +%s) + 30))
    while [ "$(date +%s)" -lt "$deadline" ]; do
      if answers "http://127.0.0.1:$1/" && answers "https://localhost:$2/"; then
        echo "$1" >"$NGINX/port" && echo "$2" >"$NGINX/tls-port"
        return
      fi
      running "$NGINX_PID" || break
      sleep 0.05
    done
    stop_nginx
    # Someone took a port meanwhile: other ports.
    grep -q "Address already in use" "$NGINX/start.log" "$NGINX/nginx.out" 2>/dev/null || break
  done
  echo "nginx did not start:" >&2
  cat "$NGINX/start.log" "$NGINX/nginx.out" >&2 2>/dev/null
  return 1
}

# A request that asks for compression gets gzip; one that does not, the plain
# notes (WinHTTP's requests are checked by the test from nginx's log).
compression() {
  file=$NGINX/www/Win-Orvane/updatenotes/en-US/Win-Orvane.xml
  url=http://127.0.0.1:$(cat "$NGINX/port")/Win-Orvane/updatenotes/en-US/Win-Orvane.xml
  asked=$(curl -sS --compressed -D "$NGINX/asked.headers" -o "$NGINX/asked.body" -w '%{size_download}' "$url") &&
    plain=$(curl -sS -D "$NGINX/plain.headers" -o "$NGINX/plain.body" -w '%{size_download}' "$url") || return 1
  bad=0
  grep -qi '^content-encoding: gzip' "$NGINX/asked.headers" ||
    { echo "FAILED: curl --compressed got no gzip"; bad=1; }
  ! grep -qi '^content-encoding:' "$NGINX/plain.headers" ||
    { echo "FAILED: a request without Accept-Encoding got $(grep -i '^content-encoding:' "$NGINX/plain.headers")"; bad=1; }
  cmp -s "$file" "$NGINX/asked.body" || { echo "FAILED: the gzip answer is not the notes"; bad=1; }
  cmp -s "$file" "$NGINX/plain.body" || { echo "FAILED: the plain answer is not the notes"; bad=1; }
  [ $bad -eq 0 ] && echo "compression: curl --compressed got gzip, $asked bytes for $(wc -c <"$file");" \
    "without Accept-Encoding the plain $plain bytes"
  return $bad
}

started=$(date +%s.%N)
NOTES_SERVER_KEEP_KEY=1 NOTES_SERVER_LIFETIME=$LIFETIME \
  sh "$HERE/notes-server.sh" start "$NOTES" "$WINE_RUN" "$ROOT_STORE" || exit 1
[ -f "$NOTES/tls-trusted" ] || {
  echo "the test server's CA is not trusted in the Wine prefix: no HTTPS" >&2
  exit 1
}
start_nginx || exit 1
# nginx has read the key: no private key stays behind.
rm -f "$NOTES/tls/server.key"
echo "nginx $(nginx -v 2>&1 | sed 's/.*nginx\///'): http port $(cat "$NGINX/port"), https port $(cat "$NGINX/tls-port")"
ready=$(date +%s.%N)

LC_ALL=de_DE.UTF-8 VR_NOTES_SERVER_DIR=$NOTES VR_NGINX_DIR=$NGINX "$WINE_RUN" "$TEST"
rc=$?
fetched=$(date +%s.%N)
compression || rc=1
awk "BEGIN { printf \"time: servers up %.1f s, the fetches %.1f s\\n\", $ready - $started, $fetched - $ready }"
exit $rc
