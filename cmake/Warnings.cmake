# -Werror is on in the presets, scripts/build.sh and CI; a plain configure
# leaves it off, so a newer compiler's new warning does not stop a first build.
option(VELM_WERROR "Treat compiler warnings as errors" OFF)

function(velm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VELM_WERROR}>:-Werror>)
  # GCC 12 reports overlapping std::string copies at -O3 that cannot happen (a known false -Wrestrict).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
