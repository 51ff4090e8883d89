# Generates the build-identity texts of the signature block: build date,
# compiler and the 44-digit signature (GenBuildInfo.cmake computes them).
#
# Signature input: the module's sources, that is every .cpp and .h file under
# src/ except the target back ends in src/platform/target/. The manifest has
# one line per file, in byte order of the paths relative to the source tree:
# the file's SHA-256 in lowercase hexadecimal, two blanks, the relative path,
# a line feed (the form sha256sum prints). The signature is the first 176
# bits of the manifest's SHA-256, as 44 uppercase hexadecimal digits; the
# manifest is kept beside the generated header (signature_manifest.txt).
#
# The .cpp files are the caller's list; the headers are found here.
function(zorv_buildinfo out_var)
  set(out ${CMAKE_BINARY_DIR}/generated/buildinfo.h)
  set(list_file ${CMAKE_BINARY_DIR}/generated/signature_sources.txt)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
  set(srcs ${ARGN} ${headers})
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/platform/target/")
  list(REMOVE_DUPLICATES srcs)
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
