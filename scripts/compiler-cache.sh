# Sourced by the build scripts: sets compiler_cache to the CMake options that compile through
# ccache when it is installed, so that a second clone or a rebuild after a checkout compiles only
# what changed. Paths below the source tree are hashed relative to it, so clones in other folders
# share the cache. FEXO_COMPILER_CACHE=0 turns it off.
compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if [[ "${FEXO_COMPILER_CACHE:-1}" != 0 ]] && command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
