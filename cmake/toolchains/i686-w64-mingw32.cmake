# 32-bit Windows with mingw-w64: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
#   -DTIKTAL_WINDOWS_DEPS=<prefix of scripts/windows/deps.sh i686>
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TIKTAL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Doubles are computed in SSE2 registers, as on the 64-bit builds. In x87's wider registers a
# product such as 4294967.295 * 1000 stays just below 4294967295 instead of rounding to it, and a
# terminal value truncated to thousandths would be one count short.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
