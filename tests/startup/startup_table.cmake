# The start-up table (startup_cases.py), one test per case, run through sfxrun on
# self-extractors that mksfx makes from the Win32 stub.
set(SFX_WIN32_BUILD ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
  "The Win32 build tree that holds sfxstub.exe and sfxdriver.exe")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/startup_cases.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_cases.py --list
  OUTPUT_VARIABLE startup_cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" startup_cases "${startup_cases}")
foreach(name ${startup_cases})
  add_test(NAME startup.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/startup_table_test.py ${name}
      --stub ${SFX_WIN32_BUILD}/sfxstub.exe --mksfx $<TARGET_FILE:mksfx>
      --sfxrun $<TARGET_FILE:sfxrun> --work ${CMAKE_CURRENT_BINARY_DIR}/table)
  set_tests_properties(startup.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endforeach()
