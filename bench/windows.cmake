# The floor of the end-to-end benchmark under Wine (bench/floor_writer.c): a bench
# tool beside the stub, never shipped, so it may use the C runtime; libgcc is
# linked statically so that it needs nothing but the system DLLs.
add_executable(floor_writer ${CMAKE_SOURCE_DIR}/bench/floor_writer.c)
target_link_options(floor_writer PRIVATE -static -static-libgcc)
set_target_properties(floor_writer PROPERTIES SUFFIX .exe)
