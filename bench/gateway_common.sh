# Sourced by the gateway benchmarks: background processes ended at exit (pids),
# wait_port PORT until something listens there, and get PORT PATH, the body of
# one GET over bash's own /dev/tcp.

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on $1"
  exit 1
}
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  tr -d '\r' <&3 | sed '1,/^$/d'
  exec 3<&-
}
