# Generates the build-identity texts of the signature block: build date,
# compiler and the 44-digit signature.
#
# Signature: SHA-256 over the module's sources (each file's path relative to
# the source tree, a NUL, its bytes, a NUL; files in sorted path order); the
# first 176 bits, as 44 uppercase hexadecimal digits. The host's loader
# recomputes the same over the sources it was given.
function(zorv_buildinfo out_var)
  set(out ${CMAKE_BINARY_DIR}/generated/buildinfo.h)
  set(list_file ${CMAKE_BINARY_DIR}/generated/signature_sources.txt)
  set(srcs ${ARGN})
  list(SORT srcs)
  string(REPLACE ";" "\n" srcs_text "${srcs}")
  file(WRITE ${list_file}.tmp "${srcs_text}\n")
  file(COPY_FILE ${list_file}.tmp ${list_file} ONLY_IF_DIFFERENT)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND}
      -DROOT=${CMAKE_SOURCE_DIR}
      -DLIST=${list_file}
      -DOUT=${out}
      "-DCOMPILER=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER_TARGET}${CMAKE_SYSTEM_PROCESSOR})"
      -P ${CMAKE_SOURCE_DIR}/cmake/GenBuildInfo.cmake
    DEPENDS ${srcs} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/GenBuildInfo.cmake
    COMMENT "Computing the module signature"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
