# Sourced by the build and test scripts from the source root: when ccache is installed,
# every CMake tree configured afterwards compiles through it. Paths are hashed relative to
# the source root and the working folder is left out, so that the same file compiled with
# the same flags in another tree (another preset's folder, the unpacked source archive, a
# second clone) is taken from the cache instead of compiled again. The tests' precompiled
# header is cached too, which ccache allows when told that no source redefines what the
# header saw and that none takes the time of its compiling. A launcher already
# chosen by the caller is kept; the cache's folder is ccache's own (~/.cache/ccache) unless
# CCACHE_DIR says otherwise.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  CCACHE_BASEDIR=$PWD
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
fi
