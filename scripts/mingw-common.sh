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
