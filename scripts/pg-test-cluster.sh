#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for the tests: scripts/pg-test-cluster.sh COMMAND [ARGS...]
# starts one in a temporary folder (loopback only, TLS with a CA and a certificate made here),
# runs COMMAND with TAVO_TEST_PG (a libpq connection string with sslmode=verify-full) and
# PGPASSFILE exported, then stops the cluster and removes the folder, whatever COMMAND did.
# Exits with COMMAND's status. Needs Debian's postgresql-15 and openssl (scripts/setup.sh).
#
# initdb refuses to run as root: when run as root the cluster belongs to the package's postgres
# user, in a folder only it and this script's user can reach.
set -euo pipefail

if [ $# -eq 0 ]; then
  sed -n 2,6p "$0"
  exit 2
fi

bin=/usr/lib/postgresql/15/bin
for tool in initdb pg_ctl; do
  [ -x "$bin/$tool" ] || { echo "pg-test-cluster: $bin/$tool missing (apt-get install postgresql-15)" >&2; exit 1; }
done
command -v openssl >/dev/null || { echo "pg-test-cluster: openssl missing" >&2; exit 1; }

port=${TAVO_PG_PORT:-55432}
dir=$(mktemp -d /tmp/tavo-pg.XXXXXX)
as_owner=()
if [ "$(id -u)" = 0 ]; then
  as_owner=(runuser -u postgres --)
  chown postgres: "$dir"
fi
chmod 700 "$dir"

started=0
stop() {
  local status=$?
  if [ "$started" = 1 ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT TERM

# The administrator's password: random, in a file only the owner reads, never on a command line.
password=$(openssl rand -hex 24)
printf '%s\n' "$password" >"$dir/pwfile"
chmod 600 "$dir/pwfile"
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$dir/pwfile"

"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U tavo_admin -A scram-sha-256 --pwfile="$dir/pwfile" \
  -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }

# A CA of this run only, and the server's certificate for localhost signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=tavo test CA" \
  -keyout "$dir/ca.key" -out "$dir/ca.crt" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/san.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/san.ext" -out "$dir/server.crt" >/dev/null 2>&1
chmod 600 "$dir/server.key" "$dir/ca.key"
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$dir/server.key" "$dir/server.crt"
chmod 644 "$dir/ca.crt"

"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" -o \
  "-k $dir -p $port -c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key -c fsync=off" \
  start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
started=1

# The password for libpq, in its own file format, readable by this script's user only.
printf '127.0.0.1:%s:*:tavo_admin:%s\nlocalhost:%s:*:tavo_admin:%s\n' "$port" "$password" "$port" "$password" \
  >"$dir/pgpass"
chmod 600 "$dir/pgpass"
rm -f "$dir/pwfile"

export PGPASSFILE="$dir/pgpass"
export TAVO_TEST_PG="host=localhost port=$port dbname=postgres user=tavo_admin sslmode=verify-full sslrootcert=$dir/ca.crt"
"$@"
