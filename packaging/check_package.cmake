# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# Builds the Debian package from the build tree and checks its contents and
# its control fields: the programs stripped, the pages and the changelog
# gzipped -9n from the files in the source tree, the copyright file.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCPACK=... -DDPKG_DEB=... -DGZIP=... -DREADELF=...
#         -DPROGRAMS="a;b" -DVERSION=x.y.z-r [-DSTATIC_CXX_RUNTIME=ON] -P check_package.cmake
set(out_dir ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${out_dir})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${out_dir}
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${out}${err}")
endif()
file(GLOB debs ${out_dir}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${out_dir}, found: ${debs}")
endif()
set(root ${out_dir}/root)
execute_process(COMMAND ${DPKG_DEB} -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Version Depends Maintainer Description
                OUTPUT_VARIABLE fields RESULT_VARIABLE status2)
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${root} RESULT_VARIABLE status3)
set(failed "")
if(NOT status EQUAL 0 OR NOT status2 EQUAL 0 OR NOT status3 EQUAL 0)
  list(APPEND failed "dpkg-deb failed on ${debs}")
endif()

# A gzip member as "gzip -9n" writes it (RFC 1952): deflate, no flags (so no
# file name), time stamp 0, extra flags 2 (best compression); and its
# content is the source file byte for byte.
function(check_gzip packaged source)
  if(NOT listing MATCHES " \\./usr/${packaged}\n")
    list(APPEND failed "no ./usr/${packaged} in the package")
  elseif(NOT EXISTS ${root}/usr/${packaged})
    list(APPEND failed "./usr/${packaged} is listed but was not extracted")
  else()
    file(READ ${root}/usr/${packaged} header LIMIT 10 HEX)
    if(NOT header MATCHES "^1f8b08000000000002")
      list(APPEND failed "./usr/${packaged}: gzip header ${header}, not that of gzip -9n")
    endif()
    execute_process(COMMAND ${GZIP} -dc ${root}/usr/${packaged} OUTPUT_FILE ${out_dir}/unzipped
                    RESULT_VARIABLE status)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out_dir}/unzipped ${source}
                    RESULT_VARIABLE differs)
    if(NOT status EQUAL 0 OR NOT differs EQUAL 0)
      list(APPEND failed "./usr/${packaged} does not unpack to ${source}")
    endif()
  endif()
  set(failed "${failed}" PARENT_SCOPE)
endfunction()

foreach(program IN LISTS PROGRAMS)
  if(NOT listing MATCHES "-rwxr-xr-x [^\n]* \\./usr/bin/${program}\n")
    list(APPEND failed "no executable ./usr/bin/${program} in the package")
  elseif(EXISTS ${root}/usr/bin/${program})
    # Stripped as dh_strip strips: no symbol table, no debugging or comment section.
    execute_process(COMMAND ${READELF} -S -W ${root}/usr/bin/${program}
                    OUTPUT_VARIABLE sections RESULT_VARIABLE status)
    string(REGEX MATCHALL "\\.(symtab|debug_[a-z_]+|comment)" kept "${sections}")
    list(JOIN kept " " kept)
    if(NOT status EQUAL 0 OR kept)
      list(APPEND failed "./usr/bin/${program} is not stripped: readelf status ${status}, sections ${kept}")
    endif()
  endif()
  check_gzip(share/man/man1/${program}.1.gz ${SOURCE_DIR}/man/${program}.1)
  if(listing MATCHES " \\./usr/share/man/man1/${program}\\.1\n")
    list(APPEND failed "./usr/share/man/man1/${program}.1 is in the package uncompressed")
  endif()
endforeach()
check_gzip(share/doc/bbstools/changelog.Debian.gz ${SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/usr/share/doc/bbstools/copyright
                        ${SOURCE_DIR}/packaging/copyright RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  list(APPEND failed "./usr/share/doc/bbstools/copyright is missing or is not packaging/copyright")
endif()
# The copyright file's licence paragraph is the text of LICENSE, word for word.
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n\n(Permission is hereby granted)" "\\1" licence "${licence}")
file(READ ${SOURCE_DIR}/packaging/copyright copyright)
string(REGEX REPLACE "^.*\n\nLicense: Expat\n" "" copyright "${copyright}")
string(REGEX REPLACE "(^|\n) \\.\n" "\\1\n" copyright "${copyright}")
string(REGEX REPLACE "(^|\n) " "\\1" copyright "${copyright}")
if(NOT licence MATCHES "^Permission is hereby granted" OR NOT copyright STREQUAL licence)
  list(APPEND failed "packaging/copyright does not carry the licence text of LICENSE:\n${copyright}")
endif()

foreach(want "Package: bbstools\n" "Version: ${VERSION}\n" "Depends: [^\n]*libc6")
  if(NOT fields MATCHES "${want}")
    list(APPEND failed "control fields lack '${want}':\n${fields}")
  endif()
endforeach()
# The programs carry the C++ runtime: the package must not depend on it.
if(STATIC_CXX_RUNTIME AND fields MATCHES "libstdc\\+\\+6|libgcc-s1")
  list(APPEND failed "the programs link libstdc++ and libgcc in, but Depends names them:\n${fields}")
endif()
if(failed)
  string(REPLACE ";" "\n" failed "${failed}")
  message(FATAL_ERROR "${failed}\n${listing}")
endif()
