# The compressed catalogue and dialog templates: generated from resources/messages.txt
# and resources/dialogs.txt by a Python script, identically in both builds (no native
# tool is needed, so the Win32 build can run it too).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(CATALOGUE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(CATALOGUE_GENERATED_SOURCE ${CATALOGUE_GENERATED_DIR}/catalogue_streams.cpp)
set(CATALOGUE_GENERATED_HEADER ${CATALOGUE_GENERATED_DIR}/catalogue_streams.h)
add_custom_command(
  OUTPUT ${CATALOGUE_GENERATED_SOURCE} ${CATALOGUE_GENERATED_HEADER}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_catalogue.py
    --messages ${CMAKE_SOURCE_DIR}/resources/messages.txt
    --dialogs ${CMAKE_SOURCE_DIR}/resources/dialogs.txt
    --output-dir ${CATALOGUE_GENERATED_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_catalogue.py
    ${CMAKE_SOURCE_DIR}/resources/messages.txt ${CMAKE_SOURCE_DIR}/resources/dialogs.txt
  COMMENT "Compressing the message catalogue and dialog templates"
  VERBATIM)
list(APPEND ENGINE_GENERATED_SOURCES ${CATALOGUE_GENERATED_SOURCE} ${CATALOGUE_GENERATED_HEADER})
