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
target_compile_options(sfxstub PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -ffunction-sections -fno-stack-protector
  -fno-threadsafe-statics -fno-tree-loop-distribute-patterns -ffreestanding -fno-ident
  -mpreferred-stack-boundary=${STUB_STACK_BOUNDARY} -mno-accumulate-outgoing-args -mno-stack-arg-probe
  -Wframe-larger-than=3072>)
target_link_options(sfxstub PRIVATE -nostdlib -nostartfiles -static-libgcc -s
  -Wl,--gc-sections -Wl,-e,${STUB_ENTRY_SYMBOL} -Wl,--subsystem,windows -Wl,-Map,${CMAKE_BINARY_DIR}/${STUB_NAME}.map)
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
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

# The stub takes the compact decoder: the same decode loop with a 32-bit bit
# buffer and 4-byte match copies, which keeps its code small.
set_source_files_properties(inflate/inflater.cpp PROPERTIES COMPILE_DEFINITIONS INFLATE_FAST_PATHS=0)
