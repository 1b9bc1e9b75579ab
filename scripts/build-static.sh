#!/usr/bin/env bash
# Builds one fully static quorlix per router architecture:
#   scripts/build-static.sh [ARCH...]      (all when none is named)
# ARCH: x86_64, mipsel (MIPS32r2, soft-float), mips (the same, big-endian),
# armv7 (soft-float: runs on both float ABIs), aarch64. Output:
# dist/quorlix-<arch>, stripped, with no loader and no shared library.
#
# Every arch goes the same road with the same libraries:
#   1. sources: Debian source packages from the archive the apt sources name
#      (a deb-src entry is derived from the existing ones), unpacked once;
#   2. toolchain: Debian's clang/lld 19 with a sysroot of our own per arch:
#      musl, the kernel headers, compiler-rt's builtins and crtbegin/crtend,
#      libunwind, libc++abi and libc++ (19: std::jthread, std::stop_token);
#   3. libraries, static, with the same flags: nettle (with mini-gmp), GnuTLS,
#      nghttp2, nghttp3, ngtcp2, curl (the option set of build-curl.sh),
#      ncursesw with built-in terminal descriptions, fmt, nlohmann-json;
#   4. quorlix itself, against that sysroot (cmake -DQUORLIX_STATIC=ON).
# Beside the files, dist/notices: Quorlix's licence and the licence files of
# every library linked in, copied from the sources built (write_notices).
# Steps 1-3 are cached outside the repository, under the cache root of
# build-curl.sh ($QUORLIX_CACHE, default /var/cache/quorlix as root):
# static/sources/ and static/<arch>-<hash of flags and source versions>/.
# A second run only rebuilds quorlix.
# Knobs: JOBS (parallel jobs, 2), BUILD_TYPE (MinSizeRel).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
BUILD_TYPE=${BUILD_TYPE:-MinSizeRel}
ALL_ARCHES=(x86_64 mipsel mips armv7 aarch64)
LLVM_VERSION=19
CLANG=clang-$LLVM_VERSION
CLANGXX=clang++-$LLVM_VERSION
LLVM_BIN=/usr/lib/llvm-$LLVM_VERSION/bin
HOST_PACKAGES=(
  clang-$LLVM_VERSION lld-$LLVM_VERSION llvm-$LLVM_VERSION cmake ninja-build make pkg-config dpkg-dev
  m4 autoconf automake libtool autopoint gettext ncurses-bin ncurses-term file
  linux-libc-dev-amd64-cross linux-libc-dev-mipsel-cross linux-libc-dev-mips-cross
  linux-libc-dev-armel-cross linux-libc-dev-arm64-cross
)
# Terminals described inside the program: routers often have no terminfo.
# The 256-colour screen and tmux types are what those multiplexers set by
# default inside them.
TERMINALS=xterm,xterm-256color,screen,screen-256color,tmux,tmux-256color,linux,vt100,vt220

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

say() { printf 'build-static: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

# shellcheck source=scripts/build-common.sh
. "$ROOT/scripts/build-common.sh"
CACHE=$(quorlix_cache_root)/static
SOURCES=$CACHE/sources

# --- per-arch settings -------------------------------------------------------

# Sets TRIPLE (clang's target), ARCH_FLAGS (code generation, the same for
# every library: with NO_PIC_FLAGS, see below), MUSL_TARGET, KERNEL_HEADERS (a Debian cross package's
# include folder), CMAKE_PROCESSOR, MUSL_DROP_ASM (musl assembly files to
# build in C instead), LTO_CODEGEN_FLAGS (what the link-time code generator
# must be told again of ARCH_FLAGS).
select_arch() {
  MUSL_DROP_ASM="" GNUTLS_ARCH_OPTIONS="" LTO_CODEGEN_FLAGS=""
  case $1 in
    x86_64)
      TRIPLE=x86_64-linux-musl ARCH_FLAGS="" MUSL_TARGET=x86_64-linux-musl
      # musl's x86-64 memcpy and memmove are `rep movs`, whose start-up cost
      # dominates the short copies of C++ strings (generating a million lines
      # took 1.7 times as long); its portable C versions copy those faster.
      MUSL_DROP_ASM=x86_64/memcpy.s,x86_64/memmove.s
      # GnuTLS's x86 assembly (AES-NI, SSSE3 and AVX hashes, padlock) is
      # 126 kB; a probe's few kilobytes of TLS do not need its speed.
      GNUTLS_ARCH_OPTIONS=--disable-hardware-acceleration
      KERNEL_HEADERS=/usr/x86_64-linux-gnu/include CMAKE_PROCESSOR=x86_64 ;;
    mipsel)
      TRIPLE=mipsel-linux-musl ARCH_FLAGS="-march=mips32r2 -msoft-float" MUSL_TARGET=mipsel-linux-muslsf
      KERNEL_HEADERS=/usr/mipsel-linux-gnu/include CMAKE_PROCESSOR=mips ;;
    mips)
      TRIPLE=mips-linux-musl ARCH_FLAGS="-march=mips32r2 -msoft-float" MUSL_TARGET=mips-linux-muslsf
      KERNEL_HEADERS=/usr/mips-linux-gnu/include CMAKE_PROCESSOR=mips ;;
    armv7)
      # Soft-float calls pass doubles in integer registers, which both the
      # armel and the armhf world can run.
      TRIPLE=armv7-linux-musleabi ARCH_FLAGS="-march=armv7-a -mfloat-abi=soft" MUSL_TARGET=arm-linux-musleabi
      KERNEL_HEADERS=/usr/arm-linux-gnueabi/include CMAKE_PROCESSOR=arm ;;
    aarch64)
      # Outline atomics would need compiler-rt's generated lse helpers;
      # ARMv8.0's exclusive loads serve every aarch64 router.
      TRIPLE=aarch64-linux-musl ARCH_FLAGS="-mno-outline-atomics" MUSL_TARGET=aarch64-linux-musl
      KERNEL_HEADERS=/usr/aarch64-linux-gnu/include CMAKE_PROCESSOR=aarch64 ;;
    *) fail "unknown arch '$1' (known: ${ALL_ARCHES[*]})" ;;
  esac
  ARCH_FLAGS+=" $NO_PIC_FLAGS"
  case $1 in
    # Without abicalls a MIPS call is one jal, not a load from the GOT into
    # $t9 and a reload of $gp after it. No small-data section (-G0): clang 19
    # fails on $gp-relative strings in non-abicalls code (musl's crypt_des.c).
    mips | mipsel)
      ARCH_FLAGS+=" -mno-abicalls -G0"
      # The link-time code generator takes no compiler flags: the same
      # choices again, or it would emit abicalls code with a small-data
      # section and hardware float.
      LTO_CODEGEN_FLAGS="-Xlinker -mllvm -Xlinker -mattr=+noabicalls,+soft-float -Wl,-mllvm,-mips-ssection-threshold=0"
      ;;
    # Thumb-2 code, which every ARMv7-A core runs, is about a quarter smaller
    # than ARM code.
    armv7) ARCH_FLAGS+=" -mthumb" ;;
  esac
}

# The files are linked -static, not as position-independent executables:
# position-independent code (clang's default) would only cost, reaching every
# global through the GOT.
NO_PIC_FLAGS="-fno-pic"

# Size first: routers have a few MB of flash.
OPT_FLAGS="-Os -ffunction-sections -fdata-sections -g0"
# The program itself at -Oz: its templates inline less than at -Os, 46 kB less
# on mipsel. (For the C libraries -Oz saves 1-2 %, measured on nettle.) And
# optimised as one whole at the link (-flto): code no caller reaches, copies of
# the same template and needless out-of-line helpers go across files, 123 kB
# less on mipsel.
PROGRAM_OPT_FLAGS="-Oz -ffunction-sections -fdata-sections -g0 -flto"
# The C libraries carry no unwind tables: no exception ever passes through
# them (the program's callbacks from curl, nghttp2, ngtcp2 and nghttp3 return
# error codes), and nothing walks their stack. musl leaves them out itself.
C_LIB_FLAGS="$OPT_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables"
# The program's link: sections nothing refers to go (--gc-sections); lld
# folds functions and constants of identical content into one, except those
# whose address the code uses, which must stay distinct (--icf=safe: clang
# marks them in every object; --icf=all would fold those too); duplicate
# strings are merged (-O2).
LINK_FLAGS="-Wl,--gc-sections -Wl,--icf=safe -Wl,-O2"

# --- host tools and sources ----------------------------------------------------

ensure_host_tools() {
  local p missing=()
  for p in "${HOST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    say "installing ${missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# deb-src entries for the suites the apt sources use, derived from the
# deb822 debian.sources (one stanza for the main archive, one for security);
# a suite that already has a deb-src entry is left out.
add_source_entries() {
  local file=/etc/apt/sources.list.d/quorlix-src.sources
  [ -f "$file" ] && return 1
  local main security suite suites=()
  [ -f /etc/apt/sources.list.d/debian.sources ] || fail "no /etc/apt/sources.list.d/debian.sources to derive deb-src entries from"
  main=$(awk '/^URIs:/ {u=$2} /^Suites:/ && / bookworm( |$)/ {print u; exit}' /etc/apt/sources.list.d/debian.sources)
  security=$(awk '/^URIs:/ {u=$2} /^Suites:/ && /-security/ {print u; exit}' /etc/apt/sources.list.d/debian.sources)
  [ -n "$main" ] || fail "cannot find the bookworm archive in debian.sources"
  for suite in bookworm bookworm-updates bookworm-backports; do
    grep -rqsE "^deb-src .* $suite( |$)" /etc/apt/sources.list /etc/apt/sources.list.d/ || suites+=("$suite")
  done
  {
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$main" "${suites[*]}"
    [ -n "$security" ] &&
      printf '\nTypes: deb-src\nURIs: %s\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$security"
  } | $SUDO tee "$file" >/dev/null
  return 0
}

# The versions of a source package that the apt sources offer, newest first.
source_versions() {
  local versions=() v i j
  mapfile -t versions < <(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
  for ((i = 0; i < ${#versions[@]}; i++)); do
    for ((j = i + 1; j < ${#versions[@]}; j++)); do
      if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
        v=${versions[i]} versions[i]=${versions[j]} versions[j]=$v
      fi
    done
  done
  [ "${#versions[@]}" -eq 0 ] || printf '%s\n' "${versions[@]}"
}

declare -A VERSION=()
SOURCE_PACKAGES=(musl llvm-toolchain-$LLVM_VERSION nettle gnutls28 nghttp2 nghttp3 ngtcp2 curl ncurses fmtlib nlohmann-json3)

source_dir() { echo "$SOURCES/$1_${2//[^A-Za-z0-9.+-]/_}"; }
# The unpacked source of a package, as fetch_sources chose it.
source_of() { source_dir "$1" "${VERSION[$1]}"; }

# Unpacks a source package with Debian's patches into its source_dir. When
# the archive serves the upstream tarball but not the Debian part, the
# tarball alone, checked against the signed source index. Returns 1 when the
# archive serves neither.
fetch_source() {
  local pkg=$1 version=$2 dir
  dir=$(source_dir "$pkg" "$version")
  [ -f "$dir/.complete" ] && return 0
  say "fetching the $pkg $version source"
  local download=$dir.download
  rm -rf "$dir" "$download"
  mkdir -p "$download"
  chmod 755 "$download"  # apt's download user writes here
  (cd "$download" && apt-get source -qq --download-only "$pkg=$version" >fetch.log 2>&1) || true
  if ls "$download"/*.dsc >/dev/null 2>&1 && dpkg-source -q -x "$download"/*.dsc "$dir" >/dev/null 2>"$download/unpack.log"; then
    :
  else
    local orig
    orig=$(checked_upstream_tarball "$download" "$pkg" "$version") ||
      fail "the $pkg $version upstream tarball does not match the archive's checksum"
    if [ -z "$orig" ]; then
      say "the archive serves no source files of $pkg $version"
      rm -rf "$download" "$dir"
      return 1
    fi
    say "using the upstream tarball $(basename "$orig") of $pkg $version (the archive serves no Debian patch set)"
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -xf "$orig" -C "$dir" --strip-components=1
  fi
  rm -rf "$download"
  touch "$dir/.complete"
}

# LLVM's tarball is large: only the runtime subtrees are unpacked (Debian's
# patches concern the packaging of the compiler, which comes from apt), and
# compiler-rt's licence (an older unpacking lacks it and is redone).
fetch_llvm_source() {
  local pkg=llvm-toolchain-$LLVM_VERSION version=$1 dir
  dir=$(source_dir "$pkg" "$version")
  [ -f "$dir/.complete" ] && [ -f "$dir/compiler-rt/LICENSE.TXT" ] && return 0
  say "fetching the $pkg $version source (runtime subtrees only)"
  local download=$dir.download
  rm -rf "$dir" "$download"
  mkdir -p "$download" "$dir"
  chmod 755 "$download"
  (cd "$download" && apt-get source -qq --download-only "$pkg=$version" >fetch.log 2>&1) || true
  local orig
  orig=$(ls "$download"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)
  if [ -z "$orig" ]; then
    rm -rf "$download" "$dir"
    return 1
  fi
  tar -xJf "$orig" -C "$dir" --strip-components=1 --wildcards \
    '*/compiler-rt/lib/builtins/*' '*/compiler-rt/LICENSE.TXT' '*/runtimes/*' '*/cmake/*' \
    '*/libunwind/*' '*/libcxxabi/*' '*/libcxx/*'
  rm -rf "$download"
  touch "$dir/.complete"
}

# VERSION[pkg]: the newest version whose source the archive serves (an index
# can name a version whose files the archive does not hold).
fetch_sources() {
  if add_source_entries || [ -z "$(source_versions musl)" ]; then
    $SUDO apt-get update -qq 2>&1 | grep -v '^W: Target .* is configured multiple times' >&2 || true
  fi
  local pkg version fetch
  for pkg in "${SOURCE_PACKAGES[@]}"; do
    fetch=fetch_source
    [ "$pkg" = "llvm-toolchain-$LLVM_VERSION" ] && fetch=fetch_llvm_source
    VERSION[$pkg]=""
    for version in $(source_versions "$pkg"); do
      if [ "$fetch" = fetch_source ]; then fetch_source "$pkg" "$version" || continue
      else fetch_llvm_source "$version" || continue
      fi
      VERSION[$pkg]=$version
      break
    done
    [ -n "${VERSION[$pkg]}" ] || fail "the archive serves no source of $pkg"
  done
  regenerate_gnutls_build_files
}

# Debian's GnuTLS patches change Makefile.am files (a gnulib module for the
# certificate verifier), and Debian's build regenerates the autotools files
# from them: so does this, the way debian/rules does.
regenerate_gnutls_build_files() {
  local dir
  dir=$(source_of gnutls28)
  [ -f "$dir/.regenerated" ] && return 0
  [ -d "$dir/debian" ] || { touch "$dir/.regenerated"; return 0; }
  say "regenerating GnuTLS's autotools files"
  (
    cd "$dir"
    grep -rl gettext-0.20 m4/ | xargs -r rm -f
    GTKDOCIZE="echo gtkdocize skipped" autoreconf -fi
  ) >"$dir/regenerate.log" 2>&1 || { tail -n 30 "$dir/regenerate.log" >&2; fail "GnuTLS's autoreconf failed"; }
  touch "$dir/.regenerated"
}

# --- licence notices -------------------------------------------------------------

# Per library linked in: the source package, what of it is linked, its
# licence, and its licence files (paths in its unpacked source). Every file is
# copied from the source the build used, with Debian's copyright file where
# the source has one.
NOTICE_LIBRARIES=(
  "musl|musl|the C library|MIT|COPYRIGHT"
  "llvm-toolchain-$LLVM_VERSION|libc++|libc++, libc++abi, libunwind and compiler-rt's builtins|Apache-2.0 WITH LLVM-exception|libcxx/LICENSE.TXT libcxxabi/LICENSE.TXT libunwind/LICENSE.TXT compiler-rt/LICENSE.TXT"
  "nettle|nettle|nettle with mini-gmp|LGPL-3.0-or-later or GPL-2.0-or-later|COPYING.LESSERv3 COPYINGv3 COPYINGv2"
  "gnutls28|gnutls|GnuTLS with its included libtasn1 (LGPL-2.1-or-later) and libunistring (LGPL-3.0-or-later or GPL-2.0-or-later: those texts are nettle's)|LGPL-2.1-or-later|LICENSE doc/COPYING.LESSER"
  "nghttp2|nghttp2|nghttp2|MIT|COPYING"
  "nghttp3|nghttp3|nghttp3|MIT|COPYING"
  "ngtcp2|ngtcp2|ngtcp2 and its GnuTLS crypto helper|MIT|COPYING"
  "curl|curl|libcurl|curl|COPYING"
  "ncurses|ncurses|ncursesw|X11-style (MIT)|COPYING"
  "fmtlib|fmt|fmt|MIT|LICENSE.rst"
  "nlohmann-json3|nlohmann-json|nlohmann-json (header-only)|MIT|LICENSE.MIT"
)

# dist/notices: Quorlix's licence, each library's licence files in a folder
# of its own, and NOTICES, which names them all. The packages install the
# folder as the program's documentation.
write_notices() {
  local out=$ROOT/dist/notices entry pkg name what licence files src f
  rm -rf "$out"
  mkdir -p "$out"
  cp "$ROOT/LICENSE" "$out/LICENSE"
  {
    printf 'Quorlix: MIT licence, copyright the Quorlix developers (LICENSE).\n\n'
    printf 'This static program has the following libraries linked in, built by\n'
    printf 'scripts/build-static.sh from these source packages of Debian 12; the\n'
    printf 'licence files of each are in the folder of its name.\n\n'
  } >"$out/NOTICES"
  for entry in "${NOTICE_LIBRARIES[@]}"; do
    IFS='|' read -r pkg name what licence files <<<"$entry"
    src=$(source_of "$pkg")
    mkdir -p "$out/$name"
    for f in $files; do
      [ -f "$src/$f" ] || fail "the $pkg source has no $f"
      cp "$src/$f" "$out/$name/$(echo "$f" | tr / -)"
    done
    [ -f "$src/debian/copyright" ] && cp "$src/debian/copyright" "$out/$name/debian-copyright"
    printf '%s: %s\n  source package %s %s\n  licence: %s\n  files: %s\n\n' "$name" "$what" "$pkg" "${VERSION[$pkg]}" \
      "$licence" "$(cd "$out/$name" && echo *)" >>"$out/NOTICES"
  done
  cat >>"$out/NOTICES" <<'EOF'
Relinking (LGPL): GnuTLS, nettle, libtasn1 and libunistring may be replaced by
modified versions. The source of Quorlix, with scripts/build-static.sh, builds
this file again from the same source packages; change a library's source in
the script's cache (static/sources/) or its options in the script, and run it
again. docs/ROUTERS.md says how.
EOF
}

# --- per-arch toolchain --------------------------------------------------------

# Sets TC (the arch's cache folder), SYSROOT, PREFIX, RESOURCE, CC_WRAP and
# CXX_WRAP, and writes the wrappers and the CMake toolchain file.
prepare_arch() {
  local arch=$1 key p
  select_arch "$arch"
  key=$(
    printf '%s\n' "$TRIPLE" "$ARCH_FLAGS" "$OPT_FLAGS" "$MUSL_TARGET" "$($CLANG --version | head -n 1)"
    for p in "${SOURCE_PACKAGES[@]}"; do echo "$p=${VERSION[$p]}"; done
  )
  TC=$CACHE/$arch-$(printf '%s' "$key" | sha256sum | cut -c1-12)
  SYSROOT=$TC/sysroot
  PREFIX=$SYSROOT/usr
  RESOURCE=$TC/clang-resource
  CC_WRAP=$TC/bin/cc
  CXX_WRAP=$TC/bin/c++
  mkdir -p "$TC/bin" "$TC/stamps" "$PREFIX/include" "$PREFIX/lib"
  printf '%s\n' "$key" >"$TC/KEY"

  # A resource folder of our own keeps the system's clang untouched: its
  # headers plus the compiler-rt pieces built below.
  if [ ! -d "$RESOURCE/include" ]; then
    mkdir -p "$RESOURCE"
    cp -r "$($CLANG -print-resource-dir)/include" "$RESOURCE/include"
  fi

  local base="--target=$TRIPLE $ARCH_FLAGS --sysroot=$SYSROOT -resource-dir=$RESOURCE"
  base+=" -rtlib=compiler-rt -unwindlib=libunwind -fuse-ld=lld -static"
  cat >"$CC_WRAP" <<EOF
#!/bin/sh
exec $CLANG $base -Wno-unused-command-line-argument "\$@"
EOF
  # libc++ 19 keeps std::jthread and std::stop_token behind
  # -fexperimental-library; its headers come only from the sysroot.
  cat >"$CXX_WRAP" <<EOF
#!/bin/sh
exec $CLANGXX $base -stdlib=libc++ -nostdinc++ -isystem $PREFIX/include/c++/v1 -fexperimental-library -Wno-unused-command-line-argument "\$@"
EOF
  chmod +x "$CC_WRAP" "$CXX_WRAP"

  cat >"$TC/toolchain.cmake" <<EOF
# Written by scripts/build-static.sh: static $arch builds against $SYSROOT.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $CMAKE_PROCESSOR)
set(CMAKE_C_COMPILER $CC_WRAP)
set(CMAKE_CXX_COMPILER $CXX_WRAP)
set(CMAKE_AR $LLVM_BIN/llvm-ar)
set(CMAKE_RANLIB $LLVM_BIN/llvm-ranlib)
set(CMAKE_STRIP $LLVM_BIN/llvm-strip)
set(CMAKE_C_FLAGS_INIT "$OPT_FLAGS")
set(CMAKE_CXX_FLAGS_INIT "$OPT_FLAGS")
set(CMAKE_EXE_LINKER_FLAGS_INIT "$LINK_FLAGS")
set(CMAKE_FIND_ROOT_PATH $SYSROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH $PREFIX)
# The .pc files name the sysroot's real paths: no sysroot prefix on top.
set(ENV{PKG_CONFIG_LIBDIR} "$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(CMAKE_SKIP_RPATH ON)
EOF
}

# The environment of an autoconf build for this arch.
autoconf_env() {
  export CC=$CC_WRAP CXX=$CXX_WRAP
  export AR=$LLVM_BIN/llvm-ar RANLIB=$LLVM_BIN/llvm-ranlib NM=$LLVM_BIN/llvm-nm STRIP=$LLVM_BIN/llvm-strip
  export CFLAGS="$OPT_FLAGS" CXXFLAGS="$OPT_FLAGS" LDFLAGS="-Wl,--gc-sections"
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig"
  unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
}

# run_stage NAME OPTIONS...: runs build_NAME unless its stamp holds the same
# options (a changed option rebuilds that library); logs go to the work folder.
run_stage() {
  local name=$1
  shift
  local stamp=$TC/stamps/$name options
  options=$(printf '%s\n' "$@")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$options" ]; then
    return 0
  fi
  say "$ARCH: building $name (${SECONDS}s so far)"
  WORK=$TC/work/$name
  rm -rf "$WORK"
  mkdir -p "$WORK"
  LOG=$WORK/build.log
  # In the background, not as a condition: `set -e` then stops the stage at
  # its first failing command.
  local status=0
  "build_$name" "$@" >"$LOG" 2>&1 &
  wait $! || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$LOG" >&2
    fail "$ARCH: $name failed (log: $LOG)"
  fi
  printf '%s\n' "$options" >"$stamp"
  mkdir -p "$TC/logs"
  mv "$LOG" "$TC/logs/$name.log"
  rm -rf "$WORK"
}

# build_musl [--drop-asm=FILE,...] CONFIGURE-OPTIONS...: the named assembly
# files (under src/string/) are left out, so musl builds their C versions.
build_musl() {
  cp -a "$(source_of musl)/." "$WORK/src"
  cd "$WORK/src"
  local option file configure=()
  for option in "$@"; do
    if [[ $option == --drop-asm=* ]]; then
      for file in ${option#--drop-asm=}; do rm -f "src/string/$file"; done
    else
      configure+=("$option")
    fi
  done
  CC="$CLANG --target=$TRIPLE $ARCH_FLAGS" AR=$LLVM_BIN/llvm-ar RANLIB=$LLVM_BIN/llvm-ranlib LIBCC=" " \
    ./configure --target="$MUSL_TARGET" --prefix="$PREFIX" --syslibdir="$PREFIX/lib" "${configure[@]}"
  # Only the start files of a static program that is not position-
  # independent: the others are PIC, which MIPS code without abicalls cannot be.
  local crt="CRT_LIBS=lib/crt1.o lib/crti.o lib/crtn.o"
  make -j"$JOBS" AR=$LLVM_BIN/llvm-ar RANLIB=$LLVM_BIN/llvm-ranlib "$crt"
  make install AR=$LLVM_BIN/llvm-ar RANLIB=$LLVM_BIN/llvm-ranlib "$crt"
  # The kernel's user-space headers, without the glibc headers that share
  # the cross package's folder.
  local d
  for d in linux asm asm-generic mtd; do
    if [ -d "$KERNEL_HEADERS/$d" ]; then cp -r "$KERNEL_HEADERS/$d" "$PREFIX/include/"; fi
  done
}

# compiler-rt's builtins (soft-float arithmetic, 64-bit division, atomics
# wider than the CPU's) and crtbegin/crtend, where clang's driver looks.
build_builtins() {
  local src
  src=$(source_of llvm-toolchain-$LLVM_VERSION)/compiler-rt/lib/builtins
  local cflags="--target=$TRIPLE $ARCH_FLAGS --sysroot=$SYSROOT -resource-dir=$RESOURCE $C_LIB_FLAGS -fno-builtin -fomit-frame-pointer -fvisibility=hidden"
  local files=("$src"/*.c) f obj
  case $TRIPLE in
    armv7*) files+=("$src"/arm/aeabi_*.S "$src"/arm/aeabi_*.c) ;;
  esac
  mkdir -p "$WORK/obj"
  for f in "${files[@]}"; do
    case $(basename "$f") in
      crtbegin.c | crtend.c | emutls.c | enable_execute_stack.c | gcc_personality_v0.c | os_version_check.c | \
        clear_cache.c | trampoline_setup.c) continue ;;
    esac
    obj=$WORK/obj/$(basename "$(dirname "$f")")_$(basename "$f").o
    # Files for other CPUs or float formats compile to nothing or refuse.
    $CLANG $cflags -std=c11 -c "$f" -o "$obj" 2>>"$WORK/skipped.log" || echo "skipped $f" >>"$WORK/skipped.log"
  done
  local archive
  archive=$($CLANG --target="$TRIPLE" -resource-dir="$RESOURCE" -rtlib=compiler-rt -print-libgcc-file-name)
  mkdir -p "$(dirname "$archive")"
  rm -f "$archive"
  $LLVM_BIN/llvm-ar rcs "$archive" "$WORK"/obj/*.o
  for f in crtbegin crtend; do
    $CLANG $cflags -DCRT_HAS_INITFINI_ARRAY -DEH_USE_FRAME_REGISTRY -fno-lto -c "$src/$f.c" \
      -o "$(dirname "$archive")/$(basename "$archive" | sed "s/libclang_rt.builtins/clang_rt.$f/; s/\.a$/.o/")"
  done
  grep '^skipped' "$WORK/skipped.log" || true
}

build_runtimes() {
  local src
  src=$(source_of llvm-toolchain-$LLVM_VERSION)
  # The runtimes are built with the plain compiler: libc++ brings its own
  # headers, which the C++ wrapper would put in the wrong place.
  local flags="--target=$TRIPLE $ARCH_FLAGS --sysroot=$SYSROOT -resource-dir=$RESOURCE $OPT_FLAGS"
  cmake -S "$src/runtimes" -B "$WORK/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$CMAKE_PROCESSOR" \
    -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX" -DCMAKE_ASM_COMPILER="$CLANG" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_ASM_FLAGS="$flags" \
    -DCMAKE_C_COMPILER_TARGET="$TRIPLE" -DCMAKE_CXX_COMPILER_TARGET="$TRIPLE" -DCMAKE_ASM_COMPILER_TARGET="$TRIPLE" \
    -DCMAKE_AR=$LLVM_BIN/llvm-ar -DCMAKE_RANLIB=$LLVM_BIN/llvm-ranlib -DCMAKE_NM=$LLVM_BIN/llvm-nm \
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    "$@"
  ninja -C "$WORK/build" -j"$JOBS"
  ninja -C "$WORK/build" install
}
RUNTIMES_OPTIONS=(
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx"
  -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF -DLLVM_ENABLE_PER_TARGET_RUNTIME_DIR=OFF
  -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_INCLUDE_TESTS=OFF
  -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON
  -DLIBCXXABI_INCLUDE_TESTS=OFF
  # std::terminate names an uncaught exception's type without demangling it,
  # which leaves out the demangler.
  -DLIBCXXABI_NON_DEMANGLING_TERMINATE=ON
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_HAS_MUSL_LIBC=ON
  -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF
  -DLIBCXX_INSTALL_MODULES=OFF
)

unpack_to_work() {
  cp -a "$(source_of "$1")/." "$WORK/src"
  cd "$WORK/src"
  # Debian's patches leave autotools inputs newer than the files generated
  # from them, and make would then run autoconf: one time stamp for every
  # file keeps the shipped outputs.
  find . -exec touch -h -d '2000-01-01' {} +
}

# build_nettle [--ecc-table=CURVE:K:C ...] CONFIGURE-OPTIONS...: the curve's
# precomputed table is generated with nettle's parameters K and C (its
# Makefile's eccdata lines) instead of the shipped ones.
build_nettle() {
  unpack_to_work nettle
  local option curve k c configure=()
  for option in "$@"; do
    if [[ $option == --ecc-table=* ]]; then
      IFS=: read -r curve k c <<<"${option#--ecc-table=}"
      grep -q "eccdata\$(EXEEXT_FOR_BUILD) $curve " Makefile.in || return 1
      sed -i "s/\(eccdata\$(EXEEXT_FOR_BUILD) $curve\) [0-9]* [0-9]* /\1 $k $c /" Makefile.in
    else
      configure+=("$option")
    fi
  done
  touch -d '2000-01-01' Makefile.in
  autoconf_env
  ./configure --host="$TRIPLE" --prefix="$PREFIX" --libdir="$PREFIX/lib" "${configure[@]}"
  make -j"$JOBS"
  make install
}
# mini-gmp: public-key arithmetic in C without the gmp library (only the
# handshake's few operations, all with public or ephemeral values).
# The curves' fixed-point tables (one multiplication per handshake, for the
# key share) at 64 points each (k = bits/16, c = 4) instead of 192-320: 50 kB
# less, for 80 point operations instead of 55 in that one multiplication.
NETTLE_OPTIONS=(--ecc-table=secp256r1:16:4 --ecc-table=secp384r1:24:4 --ecc-table=secp521r1:33:4
  --ecc-table=curve25519:16:4 --ecc-table=curve448:28:4
  --disable-shared --enable-static --enable-mini-gmp --disable-documentation --disable-openssl
  "CFLAGS=$C_LIB_FLAGS")

build_gnutls() {
  unpack_to_work gnutls28
  autoconf_env
  ./configure --host="$TRIPLE" --prefix="$PREFIX" --libdir="$PREFIX/lib" "$@"
  make -j"$JOBS"
  make install
}
GNUTLS_OPTIONS=(
  --disable-shared --enable-static --with-nettle-mini
  --with-included-libtasn1 --with-included-unistring
  --without-p11-kit --without-idn --without-zlib --without-brotli --without-zstd
  --without-tpm --without-tpm2 --without-trousers-lib
  --disable-tools --disable-doc --disable-manpages --disable-tests --disable-full-test-suite
  --disable-cxx --disable-guile --disable-nls --disable-libdane --disable-gost
  --disable-openssl-compatibility --disable-rpath
  # What a client checking a web server never uses: password and pre-shared
  # key logins (SRP, PSK), anonymous key exchange, DTLS, heartbeats, SSL 2.0
  # hellos (a server's concern), and the curves below P-256 that GnuTLS's
  # default priority never offers. Certificate checks (OCSP staples
  # included), TLS 1.2 and 1.3 and their key exchanges stay.
  --disable-srp-authentication --disable-psk-authentication --disable-anon-authentication
  --disable-dtls-srtp-support --disable-heartbeat-support --disable-ssl2-support
  --disable-non-suiteb-curves
  "CFLAGS=$C_LIB_FLAGS"
)

cmake_library() {
  local pkg=$1
  shift
  cmake -S "$(source_of "$pkg")" -B "$WORK/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TC/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=MinSizeRel "$@"
  ninja -C "$WORK/build" -j"$JOBS"
  ninja -C "$WORK/build" install
}
# curl without its proxy support and without a resolver thread: the program
# connects through its own SOCKS5 client, hands curl the connected socket and
# pins the host name to a placeholder address, so curl never resolves a name.
# The host's libcurl keeps both for the benchmark's bare-libcurl baseline.
ROUTER_CURL_OPTIONS=(-DCURL_DISABLE_PROXY=ON -DENABLE_THREADED_RESOLVER=OFF)
build_nghttp2() { cmake_library nghttp2 "$@"; }
build_nghttp3() { cmake_library nghttp3 "$@"; }
build_ngtcp2() { cmake_library ngtcp2 "$@"; }
build_curl() { cmake_library curl "$@"; }
build_fmt() { cmake_library fmtlib "$@"; }
build_json() { cmake_library nlohmann-json3 "$@"; }
# The C libraries' flags, and no position-independent code (curl's option set
# asks for it, for the host's build). (Compiled for the link-time
# optimisation as well, curl, nghttp2, nghttp3 and ngtcp2 came out 848 bytes
# larger on mipsel.)
C_LIB_CMAKE_OPTIONS=("-DCMAKE_C_FLAGS=$C_LIB_FLAGS" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
LIB_ONLY_OPTIONS=(-DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DBUILD_TESTING=OFF
  "${C_LIB_CMAKE_OPTIONS[@]}")
NGTCP2_OPTIONS=("${LIB_ONLY_OPTIONS[@]}" -DENABLE_GNUTLS=ON -DENABLE_OPENSSL=OFF -DENABLE_BORINGSSL=OFF
  -DENABLE_PICOTLS=OFF -DENABLE_WOLFSSL=OFF)
# fmt without std::locale: the program never formats with a locale ("L"), and
# the default ("C") groups no digits, as a separator of 0 does here; otherwise
# fmt alone would link libc++'s whole locale machinery (~200 kB).
FMT_OPTIONS=(-DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON -DBUILD_SHARED_LIBS=OFF
  "-DCMAKE_CXX_FLAGS=$OPT_FLAGS -flto -DFMT_STATIC_THOUSANDS_SEPARATOR=0")
JSON_OPTIONS=(-DJSON_BuildTests=OFF -DJSON_Install=ON)

build_ncurses() {
  unpack_to_work ncurses
  autoconf_env
  # The fallback descriptions are compiled from the host's terminfo entries
  # by the host's tic/infocmp; the build's helper programs run on the host.
  BUILD_CC=$CLANG BUILD_CFLAGS=-O2 BUILD_LDFLAGS=-O2 \
    ./configure --host="$TRIPLE" --prefix="$PREFIX" --libdir="$PREFIX/lib" "$@"
  make -j"$JOBS" libs
  make install.libs
}
NCURSES_OPTIONS=(
  --without-shared --with-normal --without-debug --without-profile --without-cxx --without-cxx-binding
  --without-ada --without-manpages --without-progs --without-tests --without-tack --disable-db-install
  --enable-widec --enable-pc-files --with-pkg-config-libdir="\$PREFIX/lib/pkgconfig"
  --with-fallbacks=$TERMINALS --with-tic-path=/usr/bin/tic --with-infocmp-path=/usr/bin/infocmp
  # The device's own database first, where OpenWrt and Entware keep it.
  --with-default-terminfo-dir=/usr/share/terminfo
  --with-terminfo-dirs=/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/opt/share/terminfo
  --disable-termcap --disable-stripping
  "CFLAGS=$C_LIB_FLAGS"
)

build_toolchain_and_libraries() {
  run_stage musl --disable-shared ${MUSL_DROP_ASM:+"--drop-asm=${MUSL_DROP_ASM//,/ }"}
  run_stage builtins v2 "$C_LIB_FLAGS"
  run_stage runtimes "${RUNTIMES_OPTIONS[@]}"
  run_stage nettle "${NETTLE_OPTIONS[@]}"
  run_stage gnutls "${GNUTLS_OPTIONS[@]}" ${GNUTLS_ARCH_OPTIONS:+"$GNUTLS_ARCH_OPTIONS"}
  run_stage nghttp2 "${LIB_ONLY_OPTIONS[@]}"
  run_stage nghttp3 "${LIB_ONLY_OPTIONS[@]}"
  run_stage ngtcp2 "${NGTCP2_OPTIONS[@]}"
  run_stage curl "${CURL_OPTIONS[@]}" "${ROUTER_CURL_OPTIONS[@]}" "${C_LIB_CMAKE_OPTIONS[@]}"
  run_stage ncurses "${NCURSES_OPTIONS[@]//\$PREFIX/$PREFIX}"
  run_stage fmt "${FMT_OPTIONS[@]}"
  run_stage json "${JSON_OPTIONS[@]}"
}

# --- quorlix -------------------------------------------------------------------

build_quorlix() {
  local out=$ROOT/build-static/$ARCH
  say "$ARCH: building quorlix (${SECONDS}s so far)"
  cmake -S "$ROOT" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TC/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DQUORLIX_STATIC=ON -DQUORLIX_TESTS=OFF -DQUORLIX_BENCH=OFF \
    -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS -flto $LTO_CODEGEN_FLAGS" -DCMAKE_CXX_FLAGS="$PROGRAM_OPT_FLAGS" \
    -DCMAKE_CXX_FLAGS_MINSIZEREL=-DNDEBUG >"$TC/quorlix-cmake.log" 2>&1 ||
    { tail -n 40 "$TC/quorlix-cmake.log" >&2; fail "$ARCH: quorlix's configuration failed"; }
  ninja -C "$out" -j"$JOBS" quorlix
  mkdir -p "$ROOT/dist"
  $LLVM_BIN/llvm-strip -o "$ROOT/dist/quorlix-$ARCH" "$out/quorlix"
  check_static "$ROOT/dist/quorlix-$ARCH"
}

# No loader, no shared library: the file runs on its own.
check_static() {
  local file=$1
  if readelf -lW "$file" | grep -q INTERP; then fail "$file names a program interpreter"; fi
  if readelf -dW "$file" | grep -q NEEDED; then fail "$file needs shared libraries"; fi
  say "$ARCH: $file: $(stat -c %s "$file") bytes; $(file -b "$file" | cut -d, -f1-4)"
}

main() {
  local arches=("$@")
  [ "${#arches[@]}" -gt 0 ] || arches=("${ALL_ARCHES[@]}")
  for ARCH in "${arches[@]}"; do select_arch "$ARCH"; done
  ensure_host_tools
  mkdir -p "$SOURCES"
  fetch_sources
  write_notices
  for ARCH in "${arches[@]}"; do
    prepare_arch "$ARCH"
    build_toolchain_and_libraries
    build_quorlix
  done
  say "done in ${SECONDS}s"
}

# One line: the shell has read all of it before it runs, so an edit of this
# file during a long build cannot change what runs after main.
main "$@"; exit
