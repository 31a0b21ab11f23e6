# Debian packages the build, the tests and the programs need.
QUORVITANE_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-tidy python3
  dbus-daemon dbus-bin
  # ss: scripts/run names what holds its port.
  iproute2
  xvfb xauth x11-utils
  # Liberation Sans has Arial's metrics: the plots' text measures as
  # designed, and the tests measure drawn text in it.
  fonts-liberation2
)

# Installs only what is absent, so a machine that has everything pays nothing.
ensure_packages() {
  local missing=()
  local p
  for p in "${QUORVITANE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
