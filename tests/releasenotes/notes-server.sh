#!/bin/sh
# Starts and stops the loopback release-notes server (testing/release_notes_server.py)
# for the tests under Wine; DIR is its state folder, made by start and removed by stop.
#   notes-server.sh start DIR [ROOT-STORE...]
#       fresh certificates in DIR/tls (the CA's key is gone once the server's certificate
#       is signed, the server's key once the server has read it), the server in the
#       background; returns once DIR/port is there. ROOT-STORE is the command that runs
#       testing/RootStore.exe in the tests' Wine prefix (the build's wine-run.sh and the
#       program): with it the CA goes into that prefix's Root store (then DIR/tls-trusted),
#       without it there is no trusted HTTPS. The host's own trust store is never touched.
#   notes-server.sh stop DIR [ROOT-STORE...]
#       ends the server, takes the CA out of the prefix and removes DIR
#   notes-server.sh check DIR ROOT-STORE...
#       fails unless, while the server runs, the CA is in the prefix's Root store, in no
#       trust store of the host, and no private key lies in DIR
# start and stop may be run any number of times. NOTES_SERVER_LIFETIME (seconds, default
# 1800) bounds the server's life, so a forgotten server never keeps CI alive.
# NOTES_SERVER_KEEP_KEY=1 leaves DIR/tls/server.key after start, for a second server of the
# caller's on the same certificate; the caller removes it once that server has read it.
set -u
usage() {
  echo "usage: $0 start|stop DIR [ROOT-STORE...] | check DIR ROOT-STORE..." >&2
  exit 2
}
ACTION=${1:-} DIR=${2:-}
case $ACTION in start | stop | check) ;; *) usage ;; esac
[ -n "$DIR" ] || usage
shift 2
SERVER=$(cd "$(dirname "$0")/../../testing" && pwd)/release_notes_server.py
# Marks DIR as ours, so that stop may remove it whole.
MARK=.notes-server
# Where earlier versions of this script put the CA, for the whole host.
HOST_CA_STORE=/usr/local/share/ca-certificates
HOST_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt
CA_NAME="Veltrana Orvane Test Root CA"

server_pid() { # prints the pid of our running server, if any
  [ -f "$DIR/server.pid" ] || return 1
  pid=$(cat "$DIR/server.pid" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # Only the server itself: the pid may have gone to another process since.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q release_notes_server.py || return 1
  echo "$pid"
}

root_store() { # root_store ACTION ROOT-STORE...: RootStore.exe ACTION with our CA, in the prefix of the start
  action=$1
  shift
  prefix=$(cat "$DIR/ca-prefix" 2>/dev/null)
  if [ -n "$prefix" ]; then
    # A prefix that is gone took our CA with it; do not make a new one to look.
    [ "$action" != remove ] || [ -f "$prefix/system.reg" ] || return 0
    WINEPREFIX=$prefix "$@" "$action" <"$DIR/tls/ca.crt"
  else
    "$@" "$action" <"$DIR/tls/ca.crt"
  fi
}

stop() { # stop [ROOT-STORE...]
  rc=0
  if pid=$(server_pid); then
    kill "$pid" 2>/dev/null
    # Not kill -0: that also finds the zombie, which the init process here reaps only seconds later.
    for _ in $(seq 100); do server_pid >/dev/null || break; sleep 0.05; done
    server_pid >/dev/null && kill -9 "$pid" 2>/dev/null
  fi
  if [ -f "$DIR/ca-prefix" ] && [ -f "$DIR/tls/ca.crt" ]; then
    if [ $# -eq 0 ]; then
      echo "notes server: our CA stays in the Root store of the Wine prefix '$(cat "$DIR/ca-prefix")'" \
        "(no RootStore command given)" >&2
      rc=1
    elif ! root_store remove "$@" >>"$DIR/root-store.out" 2>&1; then
      echo "notes server: could not take our CA out of the Wine prefix:" >&2
      cat "$DIR/root-store.out" >&2
      rc=1
    fi
  fi
  if [ -f "$DIR/$MARK" ]; then
    rm -rf "$DIR"
  else
    rm -rf "$DIR/tls"
    rm -f "$DIR/server.pid" "$DIR/port" "$DIR/tls-port" "$DIR/tls-trusted" "$DIR/ca-prefix" "$DIR/root-store.out"
  fi
  return $rc
}

make_certificates() ( # a throw-away CA and a certificate for localhost signed by it
  mkdir -p "$DIR/tls" && cd "$DIR/tls" || exit 1
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
    -subj "/CN=$CA_NAME" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost" &&
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
      -out server.crt -days 2 -extfile server.ext &&
    cat server.crt ca.crt >server-chain.crt
  rc=$?
  # Nothing is signed with the CA after this.
  rm -f ca.key server.csr server.ext
  exit $rc
)

trust_ca() { # trust_ca [ROOT-STORE...]: our CA into the Root store of the tests' Wine prefix
  [ $# -gt 0 ] || { echo "no RootStore command given"; return 1; }
  printf '%s\n' "${WINEPREFIX:-}" >"$DIR/ca-prefix"
  root_store add "$@" >>"$DIR/root-store.out" 2>&1 ||
    { echo "RootStore.exe could not add it (see $DIR/root-store.out)"; return 1; }
}

forget_host_leftovers() { # the CA that earlier versions of this script left in the host's store
  # Only files older than any server could live: a run of such a version may still be going on.
  leftovers=$(find "$HOST_CA_STORE" -maxdepth 1 -name 'vr-notes-server-*.crt' -mmin +60 2>/dev/null)
  [ -n "$leftovers" ] && [ -w "$HOST_CA_STORE" ] && command -v update-ca-certificates >/dev/null || return 0
  # shellcheck disable=SC2086
  rm -f "$leftovers"
  # update-ca-certificates writes fixed temporary names: runs of other builds take turns.
  flock -w 120 /tmp/vr-notes-server-ca.lock timeout 120 update-ca-certificates --fresh >/dev/null 2>&1 &&
    echo "notes server: removed a test CA of an earlier run from the host's store:" "$leftovers"
}

start() { # start [ROOT-STORE...]
  mkdir -p "$DIR" || exit 1
  DIR=$(cd "$DIR" && pwd)
  stop "$@" || true
  mkdir -p "$DIR" && : >"$DIR/$MARK" || exit 1
  forget_host_leftovers
  tls_args="" trust="no HTTPS: the certificates could not be made (see $DIR/openssl.out)"
  if make_certificates >"$DIR/openssl.out" 2>&1; then
    tls_args="--tls-cert $DIR/tls/server-chain.crt --tls-key $DIR/tls/server.key"
    if reason=$(trust_ca "$@"); then
      : >"$DIR/tls-trusted"
      trust="CA trusted in the Wine prefix's Root store"
    else
      trust="HTTPS tests will be skipped: the CA could not be trusted in the Wine prefix: $reason"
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
  # The server has read its key by the time it writes its port.
  [ -n "${NOTES_SERVER_KEEP_KEY:-}" ] || rm -f "$DIR/tls/server.key"
  if [ ! -f "$DIR/port" ]; then
    echo "notes server did not start:" >&2
    cat "$DIR/server.out" >&2
    stop "$@"
    exit 1
  fi
  echo "notes server: http port $(cat "$DIR/port")${tls_args:+, https port $(cat "$DIR/tls-port" 2>/dev/null)}; $trust"
}

check() { # check ROOT-STORE...
  [ $# -gt 0 ] || usage
  bad=0
  fail() {
    echo "FAILED: $*"
    bad=1
  }
  server_pid >/dev/null || fail "the server does not run"
  [ -f "$DIR/tls/ca.crt" ] || { fail "no CA in $DIR/tls"; return 1; }
  if root_store has "$@" >/dev/null 2>&1; then
    echo "ok: the CA is in the Root store of the Wine prefix"
  else
    fail "the CA is not in the Root store of the Wine prefix"
  fi
  found=$(find "$HOST_CA_STORE" /etc/ssl/certs -name 'vr-notes-server-*' 2>/dev/null)
  [ -z "$found" ] || fail "a test CA is in the host's trust store:" "$found"
  if [ -f "$HOST_CA_BUNDLE" ] &&
    openssl crl2pkcs7 -nocrl -certfile "$HOST_CA_BUNDLE" | openssl pkcs7 -print_certs -noout | grep -q "$CA_NAME"; then
    fail "a test CA is in the host's bundle $HOST_CA_BUNDLE"
    found=bundle
  fi
  if openssl verify -CApath /etc/ssl/certs "$DIR/tls/server.crt" >/dev/null 2>&1; then
    fail "the host's trust store vouches for the server certificate"
    found=verify
  fi
  [ -z "$found" ] && echo "ok: the host's trust store knows no test CA"
  keys=$(find "$DIR" -type f \( -name '*.key' -o -exec grep -q -- 'PRIVATE KEY' {} \; \) -print)
  if [ -n "$keys" ]; then
    fail "private keys left in $DIR:" "$keys"
  else
    echo "ok: no private key in $DIR"
  fi
  return $bad
}

case $ACTION in
start) start "$@" ;;
stop)
  [ -d "$DIR" ] || exit 0
  DIR=$(cd "$DIR" && pwd)
  stop "$@"
  ;;
check)
  [ -d "$DIR" ] || { echo "FAILED: no $DIR"; exit 1; }
  DIR=$(cd "$DIR" && pwd)
  check "$@"
  ;;
esac
