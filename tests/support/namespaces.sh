# shellcheck shell=bash
# Private namespaces for the tests, the demo and the benchmarks that talk to a fake service.
#
# A script sources this file, makes its test certificates outside, then runs itself again
# inside private mount and network namespaces, where the test hosts resolve to loopback and
# a test CA is trusted. Nothing on the machine changes:
#
#   if [ "${DORVI_X_INSIDE:-}" != 1 ]; then
#     ns_test_tls "$fixtures" "Dorvi Test CA" "${ns_test_cert_hosts[@]}"
#     ...build...
#     ns_reexec DORVI_X_INSIDE "$0" "$@"
#   fi
#   ns_network_up
#   ns_trust_ca "$work/ca-bundle.crt" "$fixtures/ca.pem"
#   ns_hosts "$work/hosts" "${ns_test_hosts[@]}"
#   ns_private_x11          # when the run starts X displays of its own

# The names the test service answers for (the end-to-end tests, the demo and the
# benchmarks): in its certificate, and in the hosts file. elsewhere.test is a site outside
# the service. Scripts that share a fixtures folder give the same certificate list, or the
# certificate would be made anew at every change of script.
# shellcheck disable=SC2034  # read by the scripts that source this file
ns_test_cert_hosts=(dorvi.test www.dorvi.test '*.dorvi.test' elsewhere.test)
# shellcheck disable=SC2034
ns_test_hosts=(dorvi.test www.dorvi.test app.dorvi.test elsewhere.test)

# The key of every certificate made here, and for how many days it holds.
ns_tls_key=(-newkey rsa:2048)
ns_tls_days=3650

# ns_make_ca KEY CERT NAME: a self-signed certificate authority named NAME.
ns_make_ca() {
  openssl req -x509 "${ns_tls_key[@]}" -nodes -days "$ns_tls_days" -subj "/CN=$3" \
    -keyout "$1" -out "$2" 2>/dev/null
}

# ns_make_server_cert CA_KEY CA_CERT KEY CERT HOST...: a server certificate for the hosts,
# signed by the CA; its common name is the first host.
ns_make_server_cert() {
  local ca_key=$1 ca_cert=$2 key=$3 cert=$4
  shift 4
  local san="subjectAltName=DNS:$1" host
  for host in "${@:2}"; do san+=",DNS:$host"; done
  openssl req "${ns_tls_key[@]}" -nodes -subj "/CN=$1" -keyout "$key" -out "${cert%.*}.csr" \
    2>/dev/null
  openssl x509 -req -in "${cert%.*}.csr" -CA "$ca_cert" -CAkey "$ca_key" -CAcreateserial \
    -days "$ns_tls_days" -extfile <(printf '%s\n' "$san") -out "$cert" 2>/dev/null
}

# ns_test_tls DIR CA_NAME HOST...: DIR/ca.pem (and ca.key), kept once made, and
# DIR/server.pem (and server.key) for the hosts, made anew when the host list changes (it
# is kept in DIR/san.ext). Runs that share DIR take turns.
ns_test_tls() {
  local dir=$1 name=$2
  shift 2
  local hosts=("$@") lock
  mkdir -p "$dir"
  exec {lock}>"$dir/.tls.lock"
  flock "$lock"
  if [ ! -f "$dir/ca.pem" ] || [ ! -f "$dir/ca.key" ]; then
    ns_make_ca "$dir/ca.key" "$dir/ca.pem" "$name"
    rm -f "$dir/server.pem"
  fi
  if [ ! -f "$dir/server.pem" ] || [ "$(cat "$dir/san.ext" 2>/dev/null)" != "${hosts[*]}" ]; then
    ns_make_server_cert "$dir/ca.key" "$dir/ca.pem" "$dir/server.key" "$dir/server.pem" \
      "${hosts[@]}"
    printf '%s\n' "${hosts[*]}" >"$dir/san.ext"
  fi
  exec {lock}>&-
}

# ns_reexec MARK COMMAND...: runs COMMAND (the calling script and its arguments) again
# inside private mount and network namespaces, with the variable MARK set to 1 so that it
# knows it is inside. Root unshares directly; anyone else in a user namespace of their
# own. Does not return when that works; prints why and returns 1 when namespaces cannot be
# made here.
ns_reexec() {
  local mark=$1
  shift
  export "$mark=1"
  if [ "$(id -u)" -eq 0 ] && unshare -mn --propagation private true 2>/dev/null; then
    exec unshare -mn --propagation private "$@"
  elif unshare -rmn true 2>/dev/null; then
    exec unshare -rmn "$@"
  fi
  echo "$(basename "$1"): cannot create private mount and network namespaces here" >&2
  return 1
}

# ns_loopback_up: inside, the loopback interface up. GLib's resolver refuses names while
# the only address is loopback, so a non-loopback one joins it.
ns_loopback_up() {
  ip link set lo up
  ip addr add 192.0.2.1/32 dev lo
}

# ns_network_up: inside, loopback up and a default route over it. Without the route GLib's
# network monitor reports the network as gone after a few seconds, and the app would
# rightly cover live pages with its offline screen.
ns_network_up() {
  ns_loopback_up
  ip route add default dev lo
}

# ns_trust_ca BUNDLE CA_CERT...: inside, the system's trust store plus the test CAs, written
# to BUNDLE and mounted over the system's file (libcurl and GnuTLS read that file;
# SSL_CERT_FILE would not cover every code path).
ns_trust_ca() {
  local bundle=$1
  shift
  cat /etc/ssl/certs/ca-certificates.crt "$@" >"$bundle"
  mount --bind "$bundle" /etc/ssl/certs/ca-certificates.crt
}

# ns_hosts FILE HOST...: inside, a hosts file that sends the hosts to 127.0.0.1, written to
# FILE and mounted over /etc/hosts.
ns_hosts() {
  local file=$1
  shift
  printf '127.0.0.1 localhost %s\n::1 localhost\n' "$*" >"$file"
  mount --bind "$file" /etc/hosts
}

# ns_refuse_dns FILE: inside, names missing from the hosts file fail at once: the resolver
# asks loopback, where nothing answers on port 53. Otherwise a lookup waits for the
# machine's own name server, unreachable from here, for seconds (GNOME Web holds its first
# page until its content filters' download has failed).
# The locales the programs under test run in (e.g. en_US.UTF-8 de_DE.UTF-8), compiled once
# from Debian's locale sources into the folder $1 beside a copy of the machine's own, and
# mounted over /usr/lib/locale: GTK then finds the desktop's locale (it warns without it),
# the web engine's sandboxed processes too, and the machine's locales stay as they are.
ns_locales() {
  local dir=$1 name
  shift
  mkdir -p "$dir"
  for name in "$@"; do
    [ -d "$dir/$name" ] && continue
    rm -rf "$dir/$name.part"
    localedef -i "${name%%.*}" -f "${name#*.}" "$dir/$name.part" ||
      { echo "cannot compile the locale $name (is the locales package installed?)" >&2; return 1; }
    mv "$dir/$name.part" "$dir/$name"
  done
  cp -an /usr/lib/locale/. "$dir/"
  mount --bind "$dir" /usr/lib/locale
}

ns_refuse_dns() {
  printf 'nameserver 127.0.0.1\n' >"$1"
  mount --bind "$1" /etc/resolv.conf
}

# ns_private_x11: inside, X sockets of this namespace's displays only. /tmp is shared with
# every other run on the machine, and the web engine's sandboxed processes reach the
# display through the socket file, which would otherwise be another run's display of the
# same number. Not for a run that shows windows on the user's own display.
ns_private_x11() {
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
}
