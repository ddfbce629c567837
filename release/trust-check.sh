# Sourced by release/portable.sh (after release/debian-root.sh): which certificates an installed
# wheel trusts, checked in a Debian root by release/trust-check.py, one case at a time.
#
#   trust_checks ROOT PYTHON [CASE ...]
#
# ROOT is a throwaway copy of a root with the wheel installed in the virtual environment whose
# interpreter PYTHON names (a path inside the root), and /proc, /sys and /dev mounted
# (root_mount_system). Each case takes every system CA store out of the root, puts a test CA
# where the case says, and runs the script in a network namespace of its own where the
# exchange's host names lead to 127.0.0.1. All cases run; the function fails if any did. The
# stores and /etc/hosts are put back after, so pip in the root still reaches its index.

TRUST_CHECK_HOME="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
TRUST_CHECK_CASES=(debian rhel suse alpine dir file-var dir-var none)
TRUST_CHECK_HOSTS="api.hyperliquid.xyz api.hyperliquid-testnet.xyz"
# Where the script and its certificates go in the root.
TRUST_CHECK_IN_ROOT=/opt/trust-check
# How long one case may take, server, query and stream together.
TRUST_CHECK_LIMIT=180

# A test CA and a server certificate for the exchange's host names that it signs, in DIR, made
# here with the openssl tool (a minimal root has none).
trust_certificates() {
  local dir="$1" names=() host
  for host in $TRUST_CHECK_HOSTS; do names+=("DNS:$host"); done
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' \
    "$(IFS=,; echo "${names[*]}")" >"$dir/server.ext"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -days 2 -subj "/CN=vaskor trust check CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/server.key" -out "$dir/server.csr" \
    -subj "/CN=${TRUST_CHECK_HOSTS%% *}" 2>/dev/null &&
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -out "$dir/server.pem" -days 2 -extfile "$dir/server.ext" 2>/dev/null &&
  rm -f "$dir/ca.key" "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
}

# Takes every system CA store out of the root: the bundles the module looks for, what the
# hashed directory holds, and OpenSSL's compiled-in file. The directory stays, empty, as a
# root without its CA package keeps it.
trust_clear_stores() {
  root_run "$1" sh -c 'rm -rf /etc/ssl/certs /etc/pki/tls/certs/ca-bundle.crt /etc/ssl/ca-bundle.pem \
    /etc/ssl/cert.pem /usr/lib/ssl/cert.pem "$1/private" && mkdir -p /etc/ssl/certs' sh "$TRUST_CHECK_IN_ROOT"
}

# The root's own stores and /etc/hosts, kept aside in the root while the cases run.
TRUST_CHECK_SAVED=/opt/trust-check-saved.tar
trust_save_stores() {
  root_run "$1" sh -c 'saved="$1" && cd / && set -- &&
    for p in etc/ssl/certs etc/pki/tls/certs/ca-bundle.crt etc/ssl/ca-bundle.pem etc/ssl/cert.pem usr/lib/ssl/cert.pem \
      etc/hosts; do
      if [ -e "$p" ] || [ -L "$p" ]; then set -- "$@" "$p"; fi
    done && tar -cf "$saved" "$@"' sh "$TRUST_CHECK_SAVED"
}
trust_restore_stores() {
  trust_clear_stores "$1"
  root_run "$1" sh -c 'tar -C / -xf "$1" && rm -rf "$1" "$2"' sh "$TRUST_CHECK_SAVED" "$TRUST_CHECK_IN_ROOT"
}

# Copies the test CA, inside the root, to PATH.
trust_place_ca() {
  root_run "$1" sh -c 'mkdir -p "$(dirname "$2")" && cp "$1/certs/ca.pem" "$2"' sh "$TRUST_CHECK_IN_ROOT" "$2"
}

# Runs a command in the root as root_run does, in a network namespace of its own where only the
# loopback device is up (brought up with the host's ip, before chroot): nothing reaches another
# host, and port 443 is free to listen on. Bounded by TRUST_CHECK_LIMIT.
trust_root_run() {
  local root="$1"; shift
  env -i HOME=/root LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    timeout "$TRUST_CHECK_LIMIT" unshare --net sh -c 'ip link set lo up && exec chroot "$@"' sh "$root" "$@" <&0 &
  wait "$!"
}

trust_checks() {
  local root="$1" python="$2" cases=("${@:3}") tool work hash case variables failed=() status
  [ "${#cases[@]}" -gt 0 ] || cases=("${TRUST_CHECK_CASES[@]}")
  for tool in openssl unshare ip timeout; do
    command -v "$tool" >/dev/null || { echo "trust-check: needs $tool on this machine" >&2; return 1; }
  done
  work="$(mktemp -d)"
  mkdir "$work/certs"
  if ! trust_certificates "$work/certs"; then
    echo "trust-check: could not make the test certificates" >&2
    rm -rf "$work"
    return 1
  fi
  hash="$(openssl x509 -hash -noout -in "$work/certs/ca.pem")"
  cp "$TRUST_CHECK_HOME/trust-check.py" "$TRUST_CHECK_HOME/../tests/support/ws_book_server.py" "$work/"
  tar -C "$work" -cf - . |
    root_run "$root" sh -c 'rm -rf "$1" && mkdir -p "$1" && tar -C "$1" -xf -' sh "$TRUST_CHECK_IN_ROOT"
  rm -rf "$work"
  trust_save_stores "$root"
  printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n127.0.0.1 %s\n' "$TRUST_CHECK_HOSTS" |
    root_write "$root" /etc/hosts

  for case in "${cases[@]}"; do
    trust_clear_stores "$root"
    variables=()
    case "$case" in
      debian) trust_place_ca "$root" /etc/ssl/certs/ca-certificates.crt ;;
      rhel) trust_place_ca "$root" /etc/pki/tls/certs/ca-bundle.crt ;;
      suse) trust_place_ca "$root" /etc/ssl/ca-bundle.pem ;;
      alpine) trust_place_ca "$root" /etc/ssl/cert.pem ;;
      dir) trust_place_ca "$root" "/etc/ssl/certs/$hash.0" ;;
      file-var)
        trust_place_ca "$root" "$TRUST_CHECK_IN_ROOT/private/ca.pem"
        variables=("SSL_CERT_FILE=$TRUST_CHECK_IN_ROOT/private/ca.pem") ;;
      dir-var)
        trust_place_ca "$root" "$TRUST_CHECK_IN_ROOT/private/cas/ca.pem"
        variables=("SSL_CERT_DIR=$TRUST_CHECK_IN_ROOT/private/cas") ;;
      # OpenSSL's compiled-in file on Debian (and so in a wheel that carries Debian's
      # libraries): the module must not read it.
      none) trust_place_ca "$root" /usr/lib/ssl/cert.pem ;;
      *) echo "trust-check: unknown case $case (${TRUST_CHECK_CASES[*]})" >&2; failed+=("$case"); continue ;;
    esac
    status=0
    trust_root_run "$root" env "${variables[@]}" "$python" "$TRUST_CHECK_IN_ROOT/trust-check.py" "$case" \
      "$TRUST_CHECK_IN_ROOT/certs" || status=$?
    root_stop_processes "$root"
    if [ "$status" -ne 0 ]; then
      [ "$status" -ne 124 ] || echo "$case: FAIL (no end within $TRUST_CHECK_LIMIT s)"
      failed+=("$case")
    fi
  done
  trust_restore_stores "$root"
  if [ "${#failed[@]}" -gt 0 ]; then
    echo "trust-check: failed: ${failed[*]}" >&2
    return 1
  fi
}
