# Sourced by the scripts: installs the Debian packages they need that are
# missing, so that the scripts work on a bare Debian machine run as root.
#   need_packages CHECK=PACKAGE ...
# CHECK is a command (looked up in PATH) or an absolute path of a file that the
# package brings. Gives 0 when everything is there afterwards; otherwise names
# what is missing on standard error and gives 1.
need_packages() {
  local entry check missing=()
  for entry in "$@"; do
    check=${entry%%=*}
    if [ "${check#/}" != "$check" ]; then
      [ -e "$check" ] && continue
    else
      command -v "$check" >/dev/null && continue
    fi
    missing+=("${entry#*=}")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "=== installing ${missing[*]} (apt-get)"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" && return 0
  fi
  echo "missing: ${missing[*]} (install them, or run as root on Debian)" >&2
  return 1
}
