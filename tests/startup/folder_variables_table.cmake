# Environment variables in the unzip folder (folder_variables_table_test.py), one
# test per case, through sfxrun on self-extractors made from the PE32 stub.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(folder_variables_script ${CMAKE_CURRENT_LIST_DIR}/folder_variables_table_test.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder_variables_script})
execute_process(COMMAND ${Python3_EXECUTABLE} ${folder_variables_script} --list
  OUTPUT_VARIABLE folder_variables_cases OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" folder_variables_cases "${folder_variables_cases}")
foreach(name ${folder_variables_cases})
  add_test(NAME startup.folder_variables.${name}
    COMMAND ${Python3_EXECUTABLE} ${folder_variables_script} ${name}
      --stub ${SFX_STUB} --mksfx $<TARGET_FILE:mksfx> --sfxrun $<TARGET_FILE:sfxrun>
      --work ${CMAKE_CURRENT_BINARY_DIR}/folder_variables)
  set_tests_properties(startup.folder_variables.${name} PROPERTIES TIMEOUT 60)
endforeach()
