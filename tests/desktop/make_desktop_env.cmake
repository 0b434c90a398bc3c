# cmake -DQUERY_LOADERS=... -DMODULE_DIR=... -DLOADER=... -DMIME_XML=... -DOUT=... [-DPRELOAD=...] -P this
# Makes, in OUT, what a desktop has once the package is installed: a MIME
# database with our type (for XDG_DATA_HOME) and a gdk-pixbuf module file
# listing Debian's loaders and the built one (for GDK_PIXBUF_MODULE_FILE).
file(MAKE_DIRECTORY ${OUT}/mime/packages)
configure_file(${MIME_XML} ${OUT}/mime/packages/vorn.xml COPYONLY)
execute_process(COMMAND update-mime-database ${OUT}/mime OUTPUT_QUIET ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB debian_loaders ${MODULE_DIR}/*.so)
# An installed copy of ours would stand beside the one under test.
list(FILTER debian_loaders EXCLUDE REGEX "/libpixbufloader-vorn\\.so$")
# A loader built with the sanitizers needs their runtime in the process.
set(preload "")
if(PRELOAD)
  set(preload ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${preload} ${QUERY_LOADERS} ${debian_loaders} ${LOADER}
                OUTPUT_FILE ${OUT}/loaders.cache COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${OUT}/loaders.cache ours REGEX "\"vorn\"")
if(NOT ours)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders did not list ${LOADER}")
endif()
