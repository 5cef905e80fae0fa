# The native build: engine library over the POSIX platform layer, the tools, and
# everything that tests, fuzzes or measures it.
if(SFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

enable_testing()

file(GLOB POSIX_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/posix/*.cpp)
add_library(sfxengine STATIC ${ENGINE_SOURCES} ${ENGINE_GENERATED_SOURCES} ${POSIX_PLATFORM_SOURCES})
target_include_directories(sfxengine PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/posix
  ${CMAKE_BINARY_DIR}/generated)

foreach(folder tools/sfxrun tools/mksfx tools/stampstub tests bench fuzz)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endforeach()
