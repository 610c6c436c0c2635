# Shared by the scripts that build and run the Windows (mingw-w64) build.
# Sourced; sets WH_ARCH, WH_TRIPLE, WH_CC, WH_CXX, WH_CACHE and helpers.

wh_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# wh_mingw_arch x86_64|i686
wh_mingw_arch() {
  case "$1" in
    x86_64|i686) WH_ARCH=$1 ;;
    *) echo "architecture must be x86_64 or i686, not '$1'" >&2; return 2 ;;
  esac
  WH_TRIPLE=$WH_ARCH-w64-mingw32
  WH_CC=$WH_TRIPLE-gcc-posix
  WH_CXX=$WH_TRIPLE-g++-posix
  WH_TOOLCHAIN=$wh_root/cmake/toolchain-mingw-$WH_ARCH.cmake
  WH_CACHE=${WH_CACHE_DIR:-$HOME/.cache/whmlscan}
  mkdir -p "$WH_CACHE"
}

wh_sudo() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# wh_apt_install pkg...: installs only what is missing, so a machine that
# has everything never touches apt (and never waits for its lock).
wh_apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$p")
  done
  [ ${#missing[@]} = 0 ] && return 0
  echo "installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  wh_sudo apt-get update -qq -o DPkg::Lock::Timeout=900 || true
  wh_sudo apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends \
    "${missing[@]}" >&2
}

# wh_install_wine32: the 32-bit Wine loader (wine32 of the i386
# architecture), which x86 programs need.
wh_install_wine32() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed" && return 0
  dpkg --print-foreign-architectures | grep -qx i386 || wh_sudo dpkg --add-architecture i386
  wh_apt_install wine32:i386
}

# wh_debian_source package version folder: Debian's source package at that
# version, unpacked by apt-get source (dpkg-source applies debian/patches)
# into folder, once per machine (under a lock: both architectures share it).
# Turns on deb-src in the apt sources if none is. Fails (leaving nothing)
# if apt cannot fetch that version.
wh_debian_source() {
  local pkg=$1 ver=$2 src=$3 up dl
  [ -f "$src/.complete" ] && return 0
  up=${ver%%-*}; up=${up#*:}
  mkdir -p "$WH_CACHE/src"
  (
    flock 8
    [ -f "$src/.complete" ] && exit 0
    if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo "enabling deb-src in the apt sources" >&2
      if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        wh_sudo sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
      else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | wh_sudo tee /etc/apt/sources.list.d/wh-deb-src.list >/dev/null
      fi
      wh_sudo apt-get update -qq -o DPkg::Lock::Timeout=900
    fi
    dl=$WH_CACHE/src/dl-$pkg-$$
    rm -rf "$dl" "$src"; mkdir -p "$dl" || exit 1
    if ! (cd "$dl" && apt-get source -qq "$pkg=$ver" >&2) || ! mv "$dl/$pkg-$up" "$src"; then
      rm -rf "$dl" "$src"
      exit 1
    fi
    rm -rf "$dl"
    touch "$src/.complete"
  ) 8>"$WH_CACHE/$pkg-src.lock"
}

# wh_key text...: short stable hash of everything a cached build depends on.
wh_key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-12
}

# wh_compiler_id: the cross compilers' versions, part of every cache key.
wh_compiler_id() {
  { "$WH_CC" --version | head -1; "$WH_CXX" --version | head -1
    dpkg-query -W -f='${Version}\n' "g++-mingw-w64-${WH_ARCH/_/-}-posix" 2>/dev/null; } \
    | tr '\n' ' '
}
