# What differs between the three builds: native (Linux, pure code only), win32
# (the shipped build) and win64 (its test twin under wine64).
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(VELM_TARGET win32)
  else()
    set(VELM_TARGET win64)
  endif()
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  # Crypto and compression, statically from Debian's MinGW packages.
  set(VELM_CRYPTO_LIBS gcrypt gpg-error ws2_32)
  set(VELM_ZLIB_LIBS z)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The shipped build links copies of these C libraries without their unwind
    # tables (.eh_frame, about 95 KB of the client): no exception ever passes
    # through their frames, as none of them calls back into our code. Made at
    # configure time, again whenever a library changes.
    set(c_libs_dir ${CMAKE_BINARY_DIR}/c-libs)
    file(MAKE_DIRECTORY ${c_libs_dir})
    foreach(lib gcrypt gpg-error z)
      find_library(VELM_C_LIB_${lib} NAMES lib${lib}.a REQUIRED NO_CACHE)
      set(copy ${c_libs_dir}/lib${lib}.a)
      if(NOT EXISTS ${copy} OR ${VELM_C_LIB_${lib}} IS_NEWER_THAN ${copy})
        execute_process(COMMAND ${VELM_MINGW_TRIPLE}-objcopy --remove-section=.eh_frame
                                ${VELM_C_LIB_${lib}} ${copy}.tmp
                        RESULT_VARIABLE failed)
        if(failed)
          message(FATAL_ERROR "objcopy could not copy ${VELM_C_LIB_${lib}}")
        endif()
        file(RENAME ${copy}.tmp ${copy})
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELM_C_LIB_${lib}})
      set(VELM_C_LIB_COPY_${lib} ${copy})
    endforeach()
    set(VELM_CRYPTO_LIBS ${VELM_C_LIB_COPY_gcrypt} ${VELM_C_LIB_COPY_gpg-error} ws2_32)
    set(VELM_ZLIB_LIBS ${VELM_C_LIB_COPY_z})
  endif()
  # Sections page-aligned in the file: Wine then maps a program's image instead
  # of reading all of it (the debug information of the test builds included)
  # at every start. Windows maps either kind alike.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--file-alignment,4096>")
  # Each function and variable in a section of its own, so that the linker
  # drops what nothing calls: the static libraries' unused parts, the inline
  # functions every object file carries a copy of. The shipped build also
  # writes a linker map beside each program (bin/NAME.map), from which
  # scripts/dist.sh tells what makes a program large.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--gc-sections>")
  if(VELM_TARGET STREQUAL "win32")
    add_link_options(
      "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,-Map,${CMAKE_BINARY_DIR}/bin/$<TARGET_PROPERTY:NAME>.map>")
  endif()
else()
  set(VELM_TARGET native)
  set(VELM_CRYPTO_LIBS gcrypt gpg-error)
  set(VELM_ZLIB_LIBS z)
  if(VELM_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "libFuzzer needs clang: use the fuzz preset or -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Every library carries the fuzzer's coverage hooks; only the fuzz programs
    # link libFuzzer itself (velm_fuzz_program in tests/fuzz).
    set(VELM_FUZZ_SANITIZERS address,undefined)
    add_compile_options(-fsanitize=fuzzer-no-link,${VELM_FUZZ_SANITIZERS} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${VELM_FUZZ_SANITIZERS})
  elseif(VELM_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
message(STATUS "Velmora build target: ${VELM_TARGET}")
