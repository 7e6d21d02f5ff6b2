# Installing the libraries.  Every library made with kiv_library() installs itself with no more
# lines in its own CMakeLists.txt:
#
#   <prefix>/lib/libkiv-core.so.0.1.0, SONAME libkiv-core.so.0.1, and the libkiv-core.so link
#   <prefix>/include/kiv/...           every header of its folders and its generated headers, as they
#                                      are included: "Kiv/Types.hpp", "Kiv/Types.data.hpp", "rts/rts.hpp"
#   <prefix>/lib/cmake/kiv/            the package: find_package(kiv) gives kiv::core, kiv::rts, ...
#   <prefix>/lib/pkgconfig/kiv-core.pc one pkg-config file per library
#
# Inside this tree the same names work: kiv::core is an alias of the target kiv-core.  Before 1.0
# every minor version may change the binary interface, so the SONAME carries major and minor.
#
# The profiling build (KIV_PROFILING) names every library with a _p suffix (libkiv-indexed_p.so,
# kiv::indexed_p, kiv-indexed_p.pc, compiled with KIV_PROFILING=1) and installs only the libraries
# delivered profiled (KIV_PROFILED_LIBRARIES) with what they link, their headers, and the package's
# kivProfTargets.cmake, so that it installs beside the plain build into one prefix.
#
# What a library links (target_link_libraries after kiv_library) is read at the end of the
# configuration, when it is all known, and turned into the dependencies of the package and of the
# pkg-config files.  A library may link other kiv libraries, pkg-config modules (PkgConfig::X from
# pkg_check_modules(X ... IMPORTED_TARGET ...)), Threads::Threads, plain library names and flags.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KIV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kiv)
set(KIV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kiv)
set(KIV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(KIV_PROFILING)
  set(KIV_LIBRARY_SUFFIX _p)
else()
  set(KIV_LIBRARY_SUFFIX "")
endif()

# kiv_install_headers(<library> <destination> <files...>): installs headers of the library; the
# profiling build installs them at the end, when the library turns out to be one it delivers.
function(kiv_install_headers lib destination)
  foreach(file ${ARGN})
    if(KIV_PROFILING)
      set_property(GLOBAL APPEND PROPERTY KIV_HEADERS_${lib} "${file}|${destination}")
    else()
      install(FILES ${file} DESTINATION ${destination})
    endif()
  endforeach()
endfunction()
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(KIV_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(KIV_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# kiv_public_headers(<library> "<include roots>" <folders...>): where the library's headers are
# included from, in this tree and once installed, and their installation.  Without roots given, a
# folder named src or include is a root of its own and any other folder is found from the library's
# folder: kiv-core/src/Kiv/Types.hpp is "Kiv/Types.hpp", kiv-core/cbits/hs_bits.h "cbits/hs_bits.h".
function(kiv_public_headers lib roots)
  set(folders ${ARGN})
  if(NOT roots)
    foreach(dir ${folders})
      if(dir MATCHES "^(src|include)$")
        list(APPEND roots ${dir})
      else()
        list(APPEND roots .)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES roots)
  endif()
  set(abs_roots)
  foreach(root ${roots})
    get_filename_component(root ${root} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND abs_roots ${root})
    target_include_directories(${lib} PUBLIC $<BUILD_INTERFACE:${root}>)
  endforeach()
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${KIV_INSTALL_INCLUDEDIR}>)
  set_property(TARGET ${lib} PROPERTY KIV_INCLUDE_ROOTS ${abs_roots})

  foreach(dir ${folders})
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.hpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    foreach(header ${headers})
      kiv_include_path(${lib} ${header} path)
      get_filename_component(subdir ${path} DIRECTORY)
      kiv_install_headers(${lib} ${KIV_INSTALL_INCLUDEDIR}/${subdir} ${header})
    endforeach()
  endforeach()
endfunction()

# kiv_include_root(<library> <file> <out>): the library's include root that holds the file (the
# deepest one); the library's folder for a target that kiv_library did not make.
function(kiv_include_root lib file out)
  get_target_property(roots ${lib} KIV_INCLUDE_ROOTS)
  if(NOT roots)
    set(${out} ${CMAKE_CURRENT_SOURCE_DIR} PARENT_SCOPE)
    return()
  endif()
  set(best)
  foreach(root ${roots})
    string(LENGTH "${root}" n)
    string(LENGTH "${best}" m)
    cmake_path(IS_PREFIX root ${file} NORMALIZE inside)
    if(inside AND n GREATER m)
      set(best ${root})
    endif()
  endforeach()
  if(NOT best)
    message(FATAL_ERROR "kiv: ${file} of ${lib} lies under none of its include roots (${roots})")
  endif()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# kiv_include_path(<library> <file> <out>): the file's path from its include root, as it is included.
function(kiv_include_path lib file out)
  kiv_include_root(${lib} ${file} root)
  file(RELATIVE_PATH path ${root} ${file})
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# kiv_install_library(<library> "<description>"): the library's version, exported name, alias,
# and installation.  The description goes into its pkg-config file; by default it is the first
# comment line of the library's CMakeLists.txt.
function(kiv_install_library lib description)
  string(REGEX REPLACE "^kiv-" "" short ${lib})
  if(NOT description)
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt comments REGEX "^# ")
    list(GET comments 0 description)
    string(REGEX REPLACE "^# *" "" description "${description}")
  endif()
  set_target_properties(${lib} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${KIV_SOVERSION}
    OUTPUT_NAME ${lib}${KIV_LIBRARY_SUFFIX}
    EXPORT_NAME ${short}${KIV_LIBRARY_SUFFIX}
    INSTALL_RPATH "$ORIGIN"
    KIV_DESCRIPTION "${description}")
  target_compile_features(${lib} PUBLIC cxx_std_20)
  add_library(kiv::${short} ALIAS ${lib})
  if(KIV_PROFILING)
    add_library(kiv::${short}${KIV_LIBRARY_SUFFIX} ALIAS ${lib})
  else()
    install(TARGETS ${lib} EXPORT kiv-targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY KIV_LIBRARIES ${lib})
endfunction()

# The dependencies of the library `lib` on what it links, as pkg-config fields (Requires, Libs) in
# <prefix>_requires and <prefix>_libs, and as lines of the package's configuration, which are
# appended to the variable `config`.
function(kiv_link_dependencies lib items prefix config)
  get_property(libs GLOBAL PROPERTY KIV_LIBRARIES)
  set(requires)
  set(flags)
  set(lines ${${config}})
  foreach(item ${items})
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item ${CMAKE_MATCH_1})
    elseif(item MATCHES "^\\$<BUILD_INTERFACE:")
      continue()
    endif()
    if(item IN_LIST libs)
      list(APPEND requires ${item}${KIV_LIBRARY_SUFFIX})
    elseif(item MATCHES "^PkgConfig::(.+)$")
      set(var ${CMAKE_MATCH_1})
      set(modules ${__pkg_config_arguments_${var}})
      list(REMOVE_ITEM modules REQUIRED QUIET IMPORTED_TARGET GLOBAL NO_CMAKE_PATH
           NO_CMAKE_ENVIRONMENT_PATH)
      if(NOT modules)
        message(FATAL_ERROR "kiv: ${lib} links ${item}, not made by pkg_check_modules")
      endif()
      list(APPEND requires ${modules})
      list(JOIN modules " " modules)
      list(APPEND lines "find_dependency(PkgConfig)"
           "pkg_check_modules(${var} REQUIRED QUIET IMPORTED_TARGET ${modules})")
    elseif(item STREQUAL "Threads::Threads")
      list(APPEND flags -pthread)
      list(APPEND lines "find_dependency(Threads)")
    elseif(TARGET ${item} OR item MATCHES "\\$<")
      message(FATAL_ERROR "kiv: ${lib} links ${item}, which an installed kiv cannot name; link "
              "kiv libraries, pkg-config modules (PkgConfig::X), Threads::Threads, library names")
    elseif(item MATCHES "^-")
      list(APPEND flags ${item})
    elseif(item MATCHES "/lib([^/]+)\\.(so|a)$")
      list(APPEND flags -l${CMAKE_MATCH_1})
    else()
      list(APPEND flags -l${item})
    endif()
  endforeach()
  list(JOIN requires ", " requires)
  list(JOIN flags " " flags)
  list(REMOVE_DUPLICATES lines)
  set(${prefix}_requires "${requires}" PARENT_SCOPE)
  set(${prefix}_libs "${flags}" PARENT_SCOPE)
  set(${config} ${lines} PARENT_SCOPE)
endfunction()

# Run once at the end of the top-level CMakeLists.txt: the pkg-config files, the package, and the
# tests of the installed tree.
function(kiv_install_finish)
  get_property(libs GLOBAL PROPERTY KIV_LIBRARIES)
  set(all_libs ${libs})
  set(cflags "-I\${includedir}")
  if(KIV_PROFILING)
    # The delivered libraries and everything they link, with their headers.
    set(closure)
    set(todo)
    foreach(lib ${KIV_PROFILED_LIBRARIES})
      if(lib IN_LIST libs)
        list(APPEND todo ${lib})
      endif()
    endforeach()
    while(todo)
      list(POP_FRONT todo lib)
      if(NOT lib IN_LIST closure)
        list(APPEND closure ${lib})
        get_target_property(links ${lib} LINK_LIBRARIES)
        foreach(dep ${links})
          if(dep IN_LIST libs)
            list(APPEND todo ${dep})
          endif()
        endforeach()
      endif()
    endwhile()
    set(libs ${closure})
    add_custom_target(kiv-profiled-libraries DEPENDS ${libs})
    install(TARGETS ${libs} EXPORT kiv-prof-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    foreach(lib ${libs})
      get_property(headers GLOBAL PROPERTY KIV_HEADERS_${lib})
      foreach(entry ${headers})
        string(REPLACE "|" ";" entry ${entry})
        list(GET entry 0 file)
        list(GET entry 1 destination)
        install(FILES ${file} DESTINATION ${destination})
      endforeach()
    endforeach()
    string(APPEND cflags " -DKIV_PROFILING=1")
  endif()
  set(config_lines)
  file(RELATIVE_PATH to_prefix /${KIV_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  foreach(lib ${libs})
    get_target_property(public ${lib} INTERFACE_LINK_LIBRARIES)
    get_target_property(all ${lib} LINK_LIBRARIES)
    foreach(list public all)
      if(NOT ${list})
        set(${list})
      endif()
    endforeach()
    set(private ${all})
    if(public)
      list(REMOVE_ITEM private ${public})
    endif()
    # A program that links the library needs what it links publicly; the rest only the library.
    kiv_link_dependencies(${lib} "${public}" pub config_lines)
    kiv_link_dependencies(${lib} "${private}" priv unused)
    get_target_property(description ${lib} KIV_DESCRIPTION)
    # The prefix is found from the file's own place, so the tree may be installed anywhere.
    set(pc "prefix=\${pcfiledir}/${to_prefix}\n"
           "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
           "includedir=\${prefix}/${KIV_INSTALL_INCLUDEDIR}\n\n"
           "Name: ${lib}${KIV_LIBRARY_SUFFIX}\n"
           "Description: ${description}\n"
           "Version: ${PROJECT_VERSION}\n"
           "Requires: ${pub_requires}\n"
           "Requires.private: ${priv_requires}\n"
           "Libs: -L\${libdir} -l${lib}${KIV_LIBRARY_SUFFIX} ${pub_libs}\n"
           "Libs.private: ${priv_libs}\n"
           "Cflags: ${cflags}\n")
    string(JOIN "" pc ${pc})
    string(REGEX REPLACE "[A-Za-z.]+: \n" "" pc "${pc}")
    string(REGEX REPLACE " \n" "\n" pc "${pc}")
    set(pcfile ${CMAKE_BINARY_DIR}/pkgconfig/${lib}${KIV_LIBRARY_SUFFIX}.pc)
    file(GENERATE OUTPUT ${pcfile} CONTENT "${pc}")
    install(FILES ${pcfile} DESTINATION ${KIV_INSTALL_PKGCONFIGDIR})
  endforeach()

  list(JOIN config_lines "\n" KIV_CONFIG_DEPENDENCIES)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kivConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/cmake/kivConfig.cmake
                                INSTALL_DESTINATION ${KIV_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/kivConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/kivConfig.cmake
                ${CMAKE_BINARY_DIR}/cmake/kivConfigVersion.cmake
          DESTINATION ${KIV_INSTALL_CMAKEDIR})
  if(KIV_PROFILING)
    install(EXPORT kiv-prof-targets NAMESPACE kiv:: FILE kivProfTargets.cmake
            DESTINATION ${KIV_INSTALL_CMAKEDIR})
  else()
    install(EXPORT kiv-targets NAMESPACE kiv:: FILE kivTargets.cmake
            DESTINATION ${KIV_INSTALL_CMAKEDIR})
  endif()

  # The installed tree as a user meets it: installed into a prefix of its own in the build folder,
  # then its libraries, its headers one by one, and the examples built against it alone.
  set(check bash ${CMAKE_SOURCE_DIR}/tools/check_install.sh)
  set(prefix ${CMAKE_BINARY_DIR}/install-test/prefix)
  set(work ${CMAKE_BINARY_DIR}/install-test)
  set(env KIV_LIBDIR=${CMAKE_INSTALL_LIBDIR} KIV_INCLUDEDIR=${KIV_INSTALL_INCLUDEDIR}
      CMAKE=${CMAKE_COMMAND} CMAKE_GENERATOR=${CMAKE_GENERATOR} CXX=${CMAKE_CXX_COMPILER})
  list(TRANSFORM libs APPEND "${KIV_LIBRARY_SUFFIX}" OUTPUT_VARIABLE installed_libs)
  add_test(NAME install COMMAND ${check} install ${prefix} ${CMAKE_BINARY_DIR})
  add_test(NAME install-libraries COMMAND ${check} libraries ${prefix} ${installed_libs})
  add_test(NAME install-headers COMMAND ${check} headers ${prefix} ${work}/headers)
  if(KIV_PROFILING)
    # A program of each delivered library, built against the profiled libraries alone.
    set(programs)
    foreach(lib ${KIV_PROFILED_LIBRARIES})
      if(lib IN_LIST all_libs)
        get_property(program GLOBAL PROPERTY KIV_EXAMPLE_OF_${lib})
        list(APPEND programs ${program}:${lib})
      endif()
    endforeach()
    add_test(NAME install-examples COMMAND ${check} profiled ${prefix} ${work}/examples
             ${CMAKE_SOURCE_DIR} ${programs})
    list(APPEND env KIV_HEADER_FLAGS=-DKIV_PROFILING=1)
  else()
    add_test(NAME install-examples COMMAND ${check} examples ${prefix} ${work}/examples
             ${CMAKE_SOURCE_DIR})
    # A region handed between two programs built against the installed tree, one of which names
    # the info tables it uses (so the linker copies them into it).
    if("kiv-regions" IN_LIST all_libs AND "kiv-mpcompat" IN_LIST all_libs)
      add_test(NAME install-regions COMMAND ${check} regions ${prefix} ${work}/regions
               ${CMAKE_SOURCE_DIR})
      set_tests_properties(install-regions PROPERTIES
                           FIXTURES_REQUIRED kiv-installed ENVIRONMENT "${env}")
    endif()
    # The library's consumers walking lists in constant space, in programs built as a user builds
    # one: the README's program of the caller's rule, and tests/install/streaming.cpp over many
    # fresh processes.  Not in the collector stress build: a collection every few allocations
    # makes its 10^9 elements take hours, and the stack layouts it is about are the optimised
    # build's.
    if(NOT KIV_GCSTRESS)
      add_test(NAME install-streaming COMMAND ${check} streaming ${prefix} ${work}/streaming
               ${CMAKE_SOURCE_DIR})
      set_tests_properties(install-streaming PROPERTIES FIXTURES_REQUIRED kiv-installed
                           ENVIRONMENT "${env}")
    endif()
  endif()
  set_tests_properties(install PROPERTIES FIXTURES_SETUP kiv-installed ENVIRONMENT "${env}")
  set_tests_properties(install-libraries install-headers install-examples PROPERTIES
                       FIXTURES_REQUIRED kiv-installed ENVIRONMENT "${env}")
  # The header check runs its compilations four at a time (fewer where fewer processors are
  # there): CTest counts four slots for it.
  set_tests_properties(install-headers PROPERTIES PROCESSORS 4
                       ENVIRONMENT "${env};KIV_HEADER_JOBS=4")
endfunction()
cmake_language(DEFER CALL kiv_install_finish)
