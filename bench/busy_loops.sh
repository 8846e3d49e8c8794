# Sourced by the bench's scripts: a busy loop on every core, and their end. The loops' process
# ids are kept in `busy`, for a script's own cleanup as well.
busy=()
start_busy_loops() {
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    busy+=($!)
  done
}
stop_busy_loops() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
}
