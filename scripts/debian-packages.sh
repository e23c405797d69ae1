# Sourced by the scripts that need Debian packages.
# install_missing NAME LOG PACKAGE...: installs those of the packages that are
# not installed (one apt-get update, no recommends). The package manager's
# chatter goes to LOG and the terminal gets one line, "NAME: installing ...",
# or the end of the log and a failure.
install_missing() {
  local name=$1 log=$2 p missing=()
  shift 2
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "$name: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  if ! { $sudo apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       >> "$log" 2>&1; then
    tail -20 "$log" >&2
    echo "$name: package installation failed (see $log)" >&2
    exit 1
  fi
}
