# The storage rows and instance records of the unboxed element types, generated from the element
# table by tools/unboxedgen.py (included from kiv-indexed/CMakeLists.txt).
set(unboxed_table ${CMAKE_CURRENT_SOURCE_DIR}/src/Data/Array/Base/Unboxed.elements)
set(unboxed_gen ${CMAKE_CURRENT_BINARY_DIR}/gen/Data/Array/Base)
add_custom_command(
  OUTPUT ${unboxed_gen}/Unboxed.elements.hpp ${unboxed_gen}/Unboxed.elements.cpp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/unboxedgen.py ${unboxed_table}
          --out ${CMAKE_CURRENT_BINARY_DIR}/gen --io
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/unboxedgen.py ${CMAKE_SOURCE_DIR}/tools/kivtable.py
          ${unboxed_table}
  COMMENT "unboxedgen Data/Array/Base/Unboxed.elements")
target_sources(kiv-indexed PRIVATE ${unboxed_gen}/Unboxed.elements.hpp
                                   ${unboxed_gen}/Unboxed.elements.cpp)
target_include_directories(kiv-indexed PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/gen>)
kiv_install_headers(kiv-indexed ${KIV_INSTALL_INCLUDEDIR}/Data/Array/Base
                    ${unboxed_gen}/Unboxed.elements.hpp)
