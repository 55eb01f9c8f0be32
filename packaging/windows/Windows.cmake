# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 bbstools project
# The Windows build (see packaging/windows/README.md): included by the top
# CMakeLists.txt in place of find_package(GTest) when the target is Windows.
#
# - GoogleTest is built from its sources, as Debian ships them, since no
#   Windows build of it is installed.
# - The programs are linked statically, so that each .exe runs on its own,
#   without MinGW's run-time DLLs beside it.
# - In a cross build the tests run under Wine, in a prefix of this build
#   directory that maps COM1-COM4 to nothing real (wine-run.sh).

set(BBS_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree (Debian: package googletest)")
if(NOT EXISTS ${BBS_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not at BBS_GTEST_SOURCE=${BBS_GTEST_SOURCE} "
                      "(on Debian: apt-get install googletest)")
endif()
enable_language(C)  # GoogleTest's project names C as well
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${BBS_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own CMakeLists.txt names them GTest::gtest and GTest::gtest_main.

add_link_options(-static)
# Windows 10's API level: FILE_INFO_BY_HANDLE_CLASS, CreateFile2 and the like.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 UNICODE _UNICODE)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(BBS_WINE wine REQUIRED)
  find_program(BBS_WINESERVER wineserver REQUIRED)
  set(BBS_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  # COM1 of the prefix: a link in the build directory, to /dev/null except
  # while the serial test points it at its pseudo-terminal.
  set(BBS_WINE_COM1 ${CMAKE_BINARY_DIR}/wine-com1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
