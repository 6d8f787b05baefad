# What the project's scripts share: their messages on stderr and the packages that a build needs. Sourced, not run.

say() { printf '%s\n' "$*" >&2; }
run() {
  say "+ $*"
  "$@"
}
die() {
  say "error: $*"
  exit 1
}

# All that the default build needs: the libraries, the tests and the benchmarks.
base_packages=(cmake ninja-build g++ ccache zlib1g-dev libasio-dev libxxhash-dev libcli11-dev libgtest-dev libgmock-dev
  libbenchmark-dev)

# Installs the Debian packages named that are missing, as root; elsewhere it names them and stops.
ensure_packages() {
  local wanted=() missing=() package
  read -r -a wanted <<<"$(printf '%s\n' "$@" | sort -u | tr '\n' ' ')"
  if ! command -v dpkg-query >/dev/null; then
    say "note: not a Debian system, so nothing is installed; these steps need the equivalents of: ${wanted[*]}"
    return
  fi
  for package in "${wanted[@]}"; do
    if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != "install ok installed" ]]; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    die "missing Debian packages: ${missing[*]} (as root: apt-get install ${missing[*]})"
  fi
  say "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  run apt-get update -q >&2
  run apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}
