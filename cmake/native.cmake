# The native build: engine library over the POSIX platform layer, the tools, and
# everything that tests, fuzzes or measures it.
if(SFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' instrumentation makes this warning fire falsely inside the
  # standard library (std::function, std::regex).
  add_compile_options(-Wno-maybe-uninitialized)
endif()

enable_testing()

file(GLOB POSIX_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/posix/*.cpp)
add_library(sfxengine STATIC ${ENGINE_SOURCES} ${ENGINE_GENERATED_SOURCES} ${POSIX_PLATFORM_SOURCES})
target_include_directories(sfxengine PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/posix
  ${CMAKE_BINARY_DIR}/generated)
# The POSIX layer's cryptography (platform/posix/crypto.cpp) is Nettle's.
find_library(NETTLE_LIBRARY nettle REQUIRED)
target_link_libraries(sfxengine PUBLIC ${NETTLE_LIBRARY})

set(native_folders tools/sfxrun tools/mksfx tools/stampstub tests)
if(NOT SFX_SANITIZE)
  # The fuzzers bring their own sanitizers; benchmarks mean nothing under them.
  list(APPEND native_folders bench fuzz)
endif()
foreach(folder ${native_folders})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endforeach()
