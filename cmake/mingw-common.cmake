set(CMAKE_C_COMPILER   ${VELM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VELM_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Everything links statically: no MinGW runtime DLL has to ship beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
