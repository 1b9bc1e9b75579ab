# Cross-build for 32-bit little-endian MIPS (Debian's mipsel), for small routers.
#
# The compiler is Debian's mipsel-linux-gnu-g++ (crossbuild-essential-mipsel),
# which brings its own C library and libstdc++ under /usr/mipsel-linux-gnu.
# Every other library (curl, OpenSSL, GnuTLS, ngtcp2, nghttp3, ncursesw, fmt,
# nlohmann-json) comes from mipsel .deb files unpacked into a sysroot folder,
# which scripts/cross-mipsel.sh makes. Point QUORLIX_MIPSEL_SYSROOT (environment)
# at another folder to use one made elsewhere.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

# The toolchain file is read again for every try_compile project, so the
# default is derived from this file's place, never from the build folder.
if(DEFINED ENV{QUORLIX_MIPSEL_SYSROOT})
  set(QUORLIX_MIPSEL_SYSROOT "$ENV{QUORLIX_MIPSEL_SYSROOT}")
else()
  get_filename_component(QUORLIX_MIPSEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-mipsel/sysroot" ABSOLUTE)
endif()
if(NOT EXISTS "${QUORLIX_MIPSEL_SYSROOT}/usr/include")
  message(FATAL_ERROR "No mipsel sysroot at ${QUORLIX_MIPSEL_SYSROOT}: run scripts/cross-mipsel.sh")
endif()

# Libraries, headers and CMake packages only from the sysroot; programs (the
# host's pkg-config, ninja) from the host.
set(CMAKE_FIND_ROOT_PATH "${QUORLIX_MIPSEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files and puts the sysroot in front
# of the paths they name.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QUORLIX_MIPSEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORLIX_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${QUORLIX_MIPSEL_SYSROOT}/usr/lib/pkgconfig:${QUORLIX_MIPSEL_SYSROOT}/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

# Headers that pkg-config leaves out as "system" ones (it drops -I/usr/include)
# are searched after the compiler's own, so the cross C library always wins.
set(sysroot_include "-idirafter ${QUORLIX_MIPSEL_SYSROOT}/usr/include/mipsel-linux-gnu -idirafter ${QUORLIX_MIPSEL_SYSROOT}/usr/include")
set(CMAKE_C_FLAGS_INIT "${sysroot_include}")
set(CMAKE_CXX_FLAGS_INIT "${sysroot_include}")

# The sysroot has /lib merged into /usr/lib, as Debian 12 has. The libraries'
# own dependencies (libcurl's libnghttp2, GnuTLS's nettle...) are found at link
# time through -rpath-link; linker scripts such as libncursesw.so name their
# members by file name, found through -L. 32-bit MIPS has no 64-bit atomic
# instructions, so std::atomic<std::int64_t> needs libatomic.
set(sysroot_libdir "${QUORLIX_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${sysroot_libdir} -Wl,-rpath-link,${sysroot_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${sysroot_libdir} -Wl,-rpath-link,${sysroot_libdir}")
set(CMAKE_CXX_STANDARD_LIBRARIES "-latomic")

# The binary runs on another machine: no run path into this build's sysroot.
set(CMAKE_SKIP_RPATH ON)
