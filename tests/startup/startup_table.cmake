# The start-up table (startup_cases.py), one test per case and stub, run through
# sfxrun on self-extractors that mksfx makes from each stub.
include(${CMAKE_SOURCE_DIR}/tests/stub_kinds.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/startup_cases.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_cases.py --list
  OUTPUT_VARIABLE startup_cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" startup_cases "${startup_cases}")
foreach(kind ${SFX_STUB_KINDS})
  foreach(name ${startup_cases})
    set(test startup.${SFX_${kind}_TAG}${name})
    add_test(NAME ${test}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_table_test.py ${name}
        --stub ${SFX_${kind}_STUB} --mksfx $<TARGET_FILE:mksfx>
        --sfxrun $<TARGET_FILE:sfxrun> --work ${CMAKE_CURRENT_BINARY_DIR}/table/${kind})
    set_tests_properties(${test} PROPERTIES TIMEOUT 60)
  endforeach()
endforeach()
