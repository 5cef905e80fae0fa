# The program icon, drawn as text in ui/stub_icon.txt and written as an .ico at
# build time, so no binary is kept in the tree; ui/stub.rc adds the manifest.
if(WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(STUB_ICON ${CMAKE_BINARY_DIR}/generated/stub_icon.ico)
  add_custom_command(
    OUTPUT ${STUB_ICON}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/ui/make_icon.py
      ${CMAKE_SOURCE_DIR}/ui/stub_icon.txt ${STUB_ICON}
    DEPENDS ${CMAKE_SOURCE_DIR}/ui/make_icon.py ${CMAKE_SOURCE_DIR}/ui/stub_icon.txt
    COMMENT "Drawing the program icon"
    VERBATIM)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/ui/stub.rc PROPERTIES OBJECT_DEPENDS
    "${STUB_ICON};${CMAKE_SOURCE_DIR}/ui/stub.manifest")
endif()
