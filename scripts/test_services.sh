# Services the tests talk to: an X server for real windows, and a PulseAudio
# daemon with a null sink whose monitor the audio tests record.
VELORA_SERVICE_PIDS=()

start_test_services() {
  local disp=":$((90 + RANDOM % 9))"
  while [ -e "/tmp/.X11-unix/X${disp#:}" ]; do disp=":$((${disp#:} + 1))"; done
  Xvfb "$disp" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  VELORA_SERVICE_PIDS+=($!)
  export DISPLAY="$disp"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
  chmod 700 "$XDG_RUNTIME_DIR"
  if command -v pulseaudio >/dev/null 2>&1; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
      --load="module-native-protocol-unix" \
      --load="module-null-sink sink_name=velora_null" \
      --load="module-always-sink" >/dev/null 2>&1 &
    VELORA_SERVICE_PIDS+=($!)
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink velora_null >/dev/null 2>&1 || true
    export VELORA_PULSE_SINK=velora_null
  fi
}

stop_test_services() {
  for pid in "${VELORA_SERVICE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
}
