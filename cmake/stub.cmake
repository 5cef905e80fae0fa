# sfxstub.exe (PE32, i686) or sfxstub64.exe (PE32+, x86-64), from the same
# sources: no C runtime, no exceptions, no RTTI; imports only from KERNEL32,
# USER32, GDI32 and ADVAPI32. Arguments are pushed rather than stored (much smaller
# code); that needs stack probes off, which is safe only while no frame comes near
# the 4 KiB guard page, so larger frames are a warning (an error in CI).
# The two builds differ only here: the name, the stack alignment the ABI allows,
# and the entry symbol's decoration.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
  set(STUB_NAME sfxstub64)
  set(STUB_STACK_BOUNDARY 4)
  set(STUB_ENTRY_SYMBOL sfxEntry)
else()
  set(STUB_NAME sfxstub)
  set(STUB_STACK_BOUNDARY 2)
  set(STUB_ENTRY_SYMBOL _sfxEntry)
endif()
file(GLOB STUB_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp ui/*.cpp)
file(GLOB STUB_RESOURCE_SCRIPTS CONFIGURE_DEPENDS ui/*.rc)

add_executable(sfxstub WIN32 ${ENGINE_SOURCES} ${ENGINE_GENERATED_SOURCES}
  ${STUB_PLATFORM_SOURCES} ${STUB_RESOURCE_SCRIPTS})
target_include_directories(sfxstub PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32
  ${CMAKE_BINARY_DIR}/generated)
# Link-time optimisation takes about 1 KiB off the PE32 stub (inlining and
# dropping across files); the code is generated at link time, so the link gets
# the same code-generation options as the compiles. -Oz everywhere but in the
# decoder and the byte pipeline beneath it, which keep -Os for their speed.
set(STUB_CODE_OPTIONS -Oz -flto -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -ffunction-sections -fno-stack-protector
  -fno-threadsafe-statics -fno-tree-loop-distribute-patterns -ffreestanding -fno-ident
  -mpreferred-stack-boundary=${STUB_STACK_BOUNDARY} -mno-accumulate-outgoing-args -mno-stack-arg-probe
  -Wframe-larger-than=3072)
# The i686 compiler keeps a frame pointer unless told: without it the LZMA decode
# loop gets a seventh register for its range decoder.
if(NOT STUB_NAME STREQUAL sfxstub64)
  list(APPEND STUB_CODE_OPTIONS -fomit-frame-pointer)
endif()
target_compile_options(sfxstub PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${STUB_CODE_OPTIONS}>)
target_link_options(sfxstub PRIVATE ${STUB_CODE_OPTIONS} -nostdlib -nostartfiles -static-libgcc -s
  -Wl,--gc-sections -Wl,-e,${STUB_ENTRY_SYMBOL} -Wl,--subsystem,windows -Wl,-Map,${CMAKE_BINARY_DIR}/${STUB_NAME}.map)
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)

# The linker's default layout with the record's data and the import tables in one
# section (see cmake/stub_sections.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(STUB_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/stub_sections.x)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
  OUTPUT_VARIABLE STUB_LINKER OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${STUB_LINKER} --verbose
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/stub_sections.py ${STUB_LINKER_SCRIPT}
  RESULTS_VARIABLE STUB_LINKER_SCRIPT_RESULTS)
if(NOT STUB_LINKER_SCRIPT_RESULTS STREQUAL "0;0")
  message(FATAL_ERROR "could not write the stub's linker script: ${STUB_LINKER_SCRIPT_RESULTS}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub_sections.py)
target_link_options(sfxstub PRIVATE -Wl,-T,${STUB_LINKER_SCRIPT})
set_target_properties(sfxstub PROPERTIES LINK_DEPENDS ${STUB_LINKER_SCRIPT})
set_target_properties(sfxstub PROPERTIES OUTPUT_NAME ${STUB_NAME} SUFFIX .exe)

# The stub's own build writes its entry point into the record, so that the bare
# stub passes the entry-point check and reports itself incomplete.
if(NOT SFX_NATIVE_TOOLS)
  message(FATAL_ERROR "SFX_NATIVE_TOOLS must name the native build (it holds stampstub)")
endif()
add_custom_command(TARGET sfxstub POST_BUILD
  COMMAND ${SFX_NATIVE_TOOLS}/stampstub $<TARGET_FILE:sfxstub>
  COMMENT "Writing the entry point into the stub's record")

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/wine/build.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/wine/build.cmake)
endif()
include(${CMAKE_SOURCE_DIR}/bench/windows.cmake)

# The PE32 stub takes the compact decoder: the same decode loop with a 32-bit bit
# buffer and 4-byte match copies, which keeps its code small. The PE32+ stub has
# the room for the decoder's fast paths and a CRC built for speed (at -O2 it folds
# with carry-less multiplication where the processor can; 2.5 KiB for both).
# The LZMA decoder and its CRC-64 are the same source in every build; built for
# size, they keep their decode loop at -O2 and fold one lane (see their files).
file(GLOB STUB_HOT_SOURCES CONFIGURE_DEPENDS inflate/*.cpp lzma/*.cpp pipeline/*.cpp)
set_source_files_properties(${STUB_HOT_SOURCES} PROPERTIES COMPILE_OPTIONS -Os)
if(STUB_NAME STREQUAL sfxstub64)
  set_source_files_properties(pipeline/crc32.cpp PROPERTIES COMPILE_OPTIONS -O2)
else()
  set_source_files_properties(inflate/inflater.cpp PROPERTIES COMPILE_DEFINITIONS INFLATE_FAST_PATHS=0)
endif()
