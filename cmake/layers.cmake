# anmelden_layer(NAME [FOLDER folder] [FILES header...] SOURCES source... [LINKS library...])
#
# One layer of the tool as a static library. Its include root, in the build
# tree, holds only the layer's own headers (every header of src/FOLDER/ as
# FOLDER/name.h, or the named headers of src/ as name.h), each a one-line
# forwarder to the real file, so that diagnostics name the real file. A target
# sees a layer's headers only when it links that layer: an include that runs
# up or across the layers does not compile, and the linker holds the rest.
function(anmelden_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "FOLDER" "FILES;SOURCES;LINKS")
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  if(LAYER_FOLDER)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${LAYER_FOLDER}/*.h)
    set(prefix ${LAYER_FOLDER}/)
  else()
    list(TRANSFORM LAYER_FILES PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE headers)
    set(prefix "")
  endif()
  foreach(header ${headers})
    get_filename_component(file_name ${header} NAME)
    file(CONFIGURE OUTPUT ${root}/${prefix}${file_name} CONTENT "#include \"${header}\"\n")
  endforeach()
  add_library(${name} STATIC ${LAYER_SOURCES})
  target_compile_options(${name} PRIVATE ${ANMELDEN_WARNINGS})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${LAYER_LINKS})
endfunction()
