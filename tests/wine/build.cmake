# The Win32 test driver: a console program that scripts the stub's windows under
# Wine. Unlike the stub it may use the C runtime; libgcc is linked statically so
# that it needs nothing but the system DLLs.
add_executable(sfxdriver ${CMAKE_SOURCE_DIR}/tests/wine/sfxdriver.c)
target_link_libraries(sfxdriver PRIVATE user32 gdi32)
target_link_options(sfxdriver PRIVATE -static -static-libgcc)
set_target_properties(sfxdriver PROPERTIES OUTPUT_NAME sfxdriver SUFFIX .exe)

# The archiver's stand-in for the Run Tarvix scenarios (tests/wine/ui_scenarios.py).
add_executable(ui_recorder WIN32 ${CMAKE_SOURCE_DIR}/tests/wine/ui_recorder.c)
target_link_options(ui_recorder PRIVATE -static -static-libgcc)
set_target_properties(ui_recorder PROPERTIES SUFFIX .exe)

# The program that installer-mode self-extractors start in the Wine tests
# (tests/wine/installer_wine_test.py).
add_executable(installer_probe ${CMAKE_SOURCE_DIR}/tests/wine/installer_probe.c)
target_link_options(installer_probe PRIVATE -static -static-libgcc)
set_target_properties(installer_probe PROPERTIES SUFFIX .exe)

# The cryptography vectors through CryptoAPI, as the stub's platform layer uses it.
add_executable(crypto_vectors ${CMAKE_SOURCE_DIR}/tests/crypto/crypto_vectors_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/crypto/crypto_vectors.cpp ${CMAKE_SOURCE_DIR}/platform/win32/crypto.cpp
  ${CMAKE_SOURCE_DIR}/platform/win32/system_library.cpp ${CMAKE_SOURCE_DIR}/platform/text.cpp)
target_include_directories(crypto_vectors PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32)
target_link_libraries(crypto_vectors PRIVATE advapi32)
target_link_options(crypto_vectors PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(crypto_vectors PROPERTIES SUFFIX .exe)
