# Cross build of the Windows programs with Debian's MinGW-w64 (GCC with posix threads, so that
# std::thread works). Programs are linked statically (libgcc, libstdc++, winpthread), so they
# need no MinGW DLL beside them. The prepared dependencies (scripts/windows-dependencies) are
# found through IQO_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IQO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IQO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IQO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${IQO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${IQO_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${IQO_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# The variable reaches try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IQO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${IQO_MINGW_TRIPLET})
if(IQO_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${IQO_WINDOWS_DEPS}/googletest ${IQO_WINDOWS_DEPS}/libpq)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
