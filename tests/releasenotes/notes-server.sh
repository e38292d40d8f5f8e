#!/bin/sh
# Starts and stops the loopback release-notes server (testing/release_notes_server.py)
# for the tests under Wine; DIR is its state folder.
#   notes-server.sh start DIR   fresh certificates in DIR/tls, the CA trusted through the
#                               host's store when that store is writable (then DIR/tls-trusted),
#                               the server in the background; returns once DIR/port is there
#   notes-server.sh stop DIR    ends the server and takes our CA out of the host's store
# Both may be run any number of times. NOTES_SERVER_LIFETIME (seconds, default 1800)
# bounds the server's life, so a forgotten server never keeps CI alive.
set -u
ACTION=${1:-} DIR=${2:-}
case $ACTION in start | stop) ;; *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;; esac
[ -n "$DIR" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
SERVER=$(cd "$(dirname "$0")/../../testing" && pwd)/release_notes_server.py
CA_STORE=/usr/local/share/ca-certificates
# update-ca-certificates writes fixed temporary names: runs of other builds take turns.
CA_LOCK=/tmp/vr-notes-server-ca.lock

update_store() { # update_store [--fresh]
  flock -w 120 "$CA_LOCK" timeout 120 update-ca-certificates "$@" >>"$DIR/ca-update.out" 2>&1
}

server_pid() { # prints the pid of our running server, if any
  [ -f "$DIR/server.pid" ] || return 1
  pid=$(cat "$DIR/server.pid" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # Only the server itself: the pid may have gone to another process since.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q release_notes_server.py || return 1
  echo "$pid"
}

stop() {
  rc=0
  if pid=$(server_pid); then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$DIR/server.pid" "$DIR/port" "$DIR/tls-port"
  if [ -f "$DIR/ca-installed" ]; then
    rm -f "$(cat "$DIR/ca-installed")"
    if update_store --fresh; then
      rm -f "$DIR/ca-installed"
    else
      echo "notes server: could not take our CA out of the host's store (see $DIR/ca-update.out)" >&2
      rc=1
    fi
  fi
  rm -f "$DIR/tls-trusted"
  return $rc
}

make_certificates() ( # a throw-away CA and a certificate for localhost signed by it
  rm -rf "$DIR/tls" && mkdir -p "$DIR/tls" && cd "$DIR/tls" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
    -subj "/CN=Veltrana Orvane Test Root CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" &&
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 \
      -extfile server.ext &&
    cat server.crt ca.crt >server-chain.crt
)

trust_ca() { # installs our CA in the host's store; remembers it in DIR/ca-installed
  if [ ! -w "$CA_STORE" ] || ! command -v update-ca-certificates >/dev/null; then
    echo "$CA_STORE is not writable here (or update-ca-certificates is missing)"
    return 1
  fi
  # One name per state folder, so parallel builds do not take each other's CA away.
  name=vr-notes-server-$(printf '%s' "$DIR" | cksum | cut -d' ' -f1).crt
  cp "$DIR/tls/ca.crt" "$CA_STORE/$name" || { echo "cannot copy into $CA_STORE"; return 1; }
  echo "$CA_STORE/$name" >"$DIR/ca-installed"
  update_store || { echo "update-ca-certificates failed (see $DIR/ca-update.out)"; return 1; }
  # What Wine will see: the host's bundle must now vouch for the server certificate.
  openssl verify -CAfile /etc/ssl/certs/ca-certificates.crt "$DIR/tls/server.crt" >/dev/null 2>&1 ||
    { echo "the host's bundle does not vouch for the server certificate"; return 1; }
}

start() {
  mkdir -p "$DIR" || exit 1
  DIR=$(cd "$DIR" && pwd)
  stop || true
  rm -f "$DIR/routes.json" "$DIR/requests.log" "$DIR/requests.tsv" "$DIR/server.out"
  tls_args="" trust="no HTTPS: the certificates could not be made (see $DIR/openssl.out)"
  if make_certificates >"$DIR/openssl.out" 2>&1; then
    tls_args="--tls-cert $DIR/tls/server-chain.crt --tls-key $DIR/tls/server.key"
    if reason=$(trust_ca); then
      : >"$DIR/tls-trusted"
      trust="CA trusted through the host's store"
    else
      trust="HTTPS tests will be skipped: the CA could not be installed: $reason"
    fi
  fi
  # Own session, no inherited output: CTest neither waits for it nor kills it with this script.
  # shellcheck disable=SC2086
  nohup setsid python3 "$SERVER" --state-dir "$DIR" --lifetime "${NOTES_SERVER_LIFETIME:-1800}" $tls_args \
    </dev/null >"$DIR/server.out" 2>&1 &
  echo $! >"$DIR/server.pid"
  for _ in $(seq 300); do
    [ -f "$DIR/port" ] && break
    kill -0 "$(cat "$DIR/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -f "$DIR/port" ]; then
    echo "notes server did not start:" >&2
    cat "$DIR/server.out" >&2
    stop
    exit 1
  fi
  echo "notes server: http port $(cat "$DIR/port")${tls_args:+, https port $(cat "$DIR/tls-port" 2>/dev/null)}; $trust"
}

if [ "$ACTION" = start ]; then
  start
else
  [ -d "$DIR" ] || exit 0
  DIR=$(cd "$DIR" && pwd)
  stop
fi
