#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages.
# Runs apt-get directly as root, otherwise through sudo. Skips apt-get when all is present.
#   scripts/setup.sh [--wine32] [--lab]
# The Windows build comes with it: the MinGW-w64 cross compilers (posix threads, for std::thread
# and std::mutex) for 32-bit x86, the build we ship, and for x86_64, whose tests run under wine64;
# wine64; the GoogleTest sources to build for the target; and makensis, which packs the Windows
# setup.
# --wine32 adds wine's 32-bit half (i386 multiarch) and the 32-bit C library for the test-only
# library that gives wine's ptys modem lines, for running the 32-bit build's tests. Only a kernel
# with IA-32 emulation runs them; many virtual machines' kernels refuse every 32-bit program.
# --lab adds what the hardware lab (lab/run.sh) needs on the host: QEMU, the guest's busybox,
# cpio, kmod (its kernel modules), usbutils and udev (`udevadm test`), and wine32:i386, which its
# guest runs from the host's root to run the 32-bit programs we ship; the host's kernel need not
# run 32-bit code for that. Only wine's 32-bit half: not Debian's `wine` package, whose
# /usr/bin/wine would try the 32-bit loader first (scripts/wine.sh starts the loaders itself).
set -euo pipefail

wine32=false
lab=false
for option in "$@"; do
  case "$option" in
    --wine32) wine32=true ;;
    --lab) lab=true ;;
    *) echo "usage: scripts/setup.sh [--wine32] [--lab]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev libusb-1.0-0-dev
  fonts-liberation xvfb xauth x11-utils libx11-6
  umockdev libumockdev-dev locales
  python3 desktop-file-utils appstream libxml2-utils xdotool python3-dogtail at-spi2-core dbus-bin gir1.2-gtk-3.0 libxcb1-dev
  nlohmann-json3-dev lintian gettext
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine64 nsis
)
if $wine32; then
  # wine32 is the i386 half: multiarch upgrades the amd64 packages it shares to the same version.
  # gcc-multilib builds the test preload for i386 (wine32) next to the amd64 one (wine64).
  packages+=(wine wine32:i386 gcc-multilib)
fi
if $lab; then
  packages+=(qemu-system-x86 busybox-static cpio kmod usbutils udev wine32:i386)
fi
if [ -n "${KOLT2_EXTRA_PACKAGES:-}" ]; then
  # shellcheck disable=SC2206
  packages+=(${KOLT2_EXTRA_PACKAGES})
fi

ensure_test_locale() {
  # Tests check that a decimal-comma locale changes no number text.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
  fi
}

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  as_root=(false)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_test_locale
  exit 0
fi
if [ "${as_root[0]:-}" = false ]; then
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
# wine32:i386 comes from the i386 architecture of multiarch, whose package lists apt then reads.
if { $wine32 || $lab; } && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
# Another apt on the machine (a second build's setup) is waited for rather than failed on.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_test_locale
