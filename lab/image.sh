#!/usr/bin/env bash
# Builds the lab guest from Debian packages and caches it:
#   lab/image.sh [CACHE_DIR]      (default build/lab-cache)
# Prints the directory that holds the result: vmlinuz, base.cpio (busybox and the kernel modules
# the lab loads, in load order) and kernel.version.
#
# The kernel is the linux-image-6.1.0-*-amd64 package that linux-image-amd64 currently depends
# on: older builds leave the mirror, so the name is resolved each time and the cache is keyed by
# it. Only the kernel image, the module indexes and the module folders the lab needs are taken
# out of the package; nothing is installed and no initramfs tool runs.
#
# Exits non-zero with a plain message when the kernel package cannot be resolved or fetched.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${1:-$repo/build/lab-cache}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)

say() { echo "lab image: $*" >&2; }
fail() {
  echo "lab image: FAILED: $*" >&2
  exit 1
}

# Modules loaded in the guest, by name; modprobe resolves what each needs first.
#   virtio_pci, 9pnet_virtio, 9p:  the host's root, shared read-only
#   xhci-pci, ftdi_sio:            the USB-serial adapter
#   dummy_hcd, libcomposite, usb_f_printer, configfs:  the printer gadget (device side)
#   usblp:                         the printer class driver (host side, /dev/usb/lp0)
#   virtio_blk, ext4, crc32c_generic:  the disk that holds the wine32 scenarios' prefix
#   overlay:                       a fresh wine prefix per scenario over that one
wanted_modules=(virtio_pci 9pnet_virtio 9p configfs xhci-pci ftdi_sio dummy_hcd libcomposite
  usb_f_printer usblp virtio_blk crc32c_generic ext4 overlay)
# Folders of the package that hold them and what they depend on.
module_dirs=(kernel/drivers/usb kernel/drivers/virtio kernel/fs/configfs kernel/fs/9p
  kernel/fs/netfs kernel/fs/fscache kernel/net/9p kernel/fs/overlayfs kernel/drivers/block
  kernel/fs/ext4 kernel/fs/jbd2 kernel/fs/mbcache.ko kernel/lib kernel/crypto)

resolve_kernel_package() {
  local dep
  dep=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1)
  if [ -z "$dep" ]; then
    say "apt has no linux-image-amd64 yet; running apt-get update"
    apt-get update -qq >&2 || true
    dep=$(apt-cache depends linux-image-amd64 2>/dev/null |
      sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1)
  fi
  [ -n "$dep" ] || fail "cannot resolve the kernel package: apt-cache depends linux-image-amd64 names no linux-image-*-amd64 (is the Debian mirror reachable?)"
  echo "$dep"
}

package=$(resolve_kernel_package)
kver=${package#linux-image-}
out="$cache_root/$kver"
stamp="$out/.complete"
# The module list is part of what a cached guest was built from.
recipe=$(printf '%s\n' "$package" "${wanted_modules[@]}" "${module_dirs[@]}" |
  sha256sum | cut -c1-16)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  say "cached guest for $kver"
  echo "$out"
  exit 0
fi

start=$(date +%s.%N)
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "$cache_root/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

say "fetching $package"
if ! (cd "$work" && apt-get download "$package" >/dev/null 2>"$work/download.log"); then
  cat "$work/download.log" >&2
  fail "cannot fetch the kernel package $package with apt-get download"
fi
deb=$(ls "$work"/linux-image-*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "apt-get download left no package file for $package"

say "extracting kernel and modules"
tree="$work/tree"
mkdir -p "$tree"
patterns=("./boot/vmlinuz-$kver" "./lib/modules/$kver/modules.*")
for dir in "${module_dirs[@]}"; do patterns+=("./lib/modules/$kver/$dir"); done
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards "${patterns[@]}" ||
  fail "the package $package does not hold the expected kernel files"
depmod -b "$tree" "$kver"

# The load order: each wanted module after everything it needs, each once.
root="$work/root"
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,host,results,lib/modules}
: >"$root/lib/modules/load-order"
declare -A seen=()
for module in "${wanted_modules[@]}"; do
  deps=$(modprobe -d "$tree" -S "$kver" --show-depends "$module") ||
    fail "module $module is not in $package"
  while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    file=$(basename "$path")
    [ -n "${seen[$file]:-}" ] && continue
    seen[$file]=1
    cp "$path" "$root/lib/modules/$file"
    echo "$file" >>"$root/lib/modules/load-order"
  done <<<"$deps"
done

cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out/base.cpio"
cp "$tree/boot/vmlinuz-$kver" "$out/vmlinuz"
echo "$kver" >"$out/kernel.version"
echo "$recipe" >"$stamp"
say "built guest for $kver in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.1f", e-s}') s"
echo "$out"
