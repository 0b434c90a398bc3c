# The library for Windows programs and DLLs (the WIC codec): the same
# sources over KERNEL32's own memory calls, as the plug-in's DLL has them,
# with no bookkeeping of the test platform. Included by the Windows build.
list(TRANSFORM VORN_DECODE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE vorn_windows_decode)
list(TRANSFORM VORN_LIBRARY_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE vorn_windows_library)
add_library(vorn_library_windows STATIC ${vorn_windows_library} ${vorn_windows_decode})
target_include_directories(vorn_library_windows PUBLIC ${CMAKE_SOURCE_DIR}/include
                                                PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(vorn_library_windows PRIVATE ${VORN_WARNINGS} -fno-exceptions -fno-rtti)
# Linked into the DLLs that use it: the vorn_ functions are not exported.
target_compile_definitions(vorn_library_windows PRIVATE NDEBUG PUBLIC VORN_STATIC)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # Callers built by other compilers enter with the stack 4-byte aligned, as
  # for the plug-in.
  target_compile_options(vorn_library_windows PUBLIC -msse2 -mincoming-stack-boundary=2)
endif()
