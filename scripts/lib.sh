# Shared by scripts/test and scripts/demo.

# Parallel jobs for builds and test runs: one a core.
morva_jobs() { nproc 2>/dev/null || echo 2; }

# Installs the Debian packages of scripts/packages.txt that are missing.
morva_install_packages() {
  local list="$1" missing=() p
  while read -r p; do
    case "$p" in ''|'#'*) continue ;; esac
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done <"$list"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The agent must never run as the machine's own daemon: tests start theirs.
  # Only the daemon this install started is stopped (its service, or the
  # process its init script recorded); agents the user runs are left alone.
  case " ${missing[*]} " in
    *" snmpd "*) morva_stop_installed_snmpd "$sudo" ;;
  esac
}

# Stops the snmpd service that installing the package started, and keeps it
# from starting with the machine. PIDFILE (a test's) stops only the process
# it names.
morva_stop_installed_snmpd() {
  local sudo="$1" pidfile="${2:-}" pid
  if [ -z "$pidfile" ]; then
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
      $sudo systemctl stop snmpd >/dev/null 2>&1 || true
      $sudo systemctl disable snmpd >/dev/null 2>&1 || true
      return 0
    fi
    # No systemd: the package's init script ran the daemon with this pid file.
    pidfile=/run/snmpd.pid
    if command -v update-rc.d >/dev/null 2>&1; then
      $sudo update-rc.d snmpd disable >/dev/null 2>&1 || true
    fi
  fi
  [ -r "$pidfile" ] || return 0
  pid=$(cat "$pidfile" 2>/dev/null || true)
  case "$pid" in ''|*[!0-9]*) return 0 ;; esac
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = snmpd ]; then
    $sudo kill "$pid" >/dev/null 2>&1 || true
  fi
}
