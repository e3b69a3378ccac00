# xxHash (Debian's libxxhash-dev), used header-only: XXH_INLINE_ALL compiles
# it into the one file that includes it. A cross build finds no Windows copy,
# so the host's single header is copied into the build tree when the build is
# configured, and every build takes it from there.
find_file(HALVINT_XXHASH_HEADER xxhash.h PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT HALVINT_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: install libxxhash-dev")
endif()
set(HALVINT_XXHASH_DIR ${CMAKE_BINARY_DIR}/third_party/xxhash)
file(COPY ${HALVINT_XXHASH_HEADER} DESTINATION ${HALVINT_XXHASH_DIR})
add_library(halvint_xxhash INTERFACE)
# Not our code: its own warnings are not ours to fix.
target_include_directories(halvint_xxhash SYSTEM INTERFACE ${HALVINT_XXHASH_DIR})
