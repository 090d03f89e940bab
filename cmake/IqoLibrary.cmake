# iqo_library(NAME FOLDER SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#
# One layer of src/ as a static library. Its public surface is the headers directly in its
# folder; headers in subfolders (providers/, posix/) are its own. Each library sees its own
# folder and the public headers of the libraries it links, nothing else, so an include of a
# layer above, or of another layer's private header, fails to compile. Includes are written
# "folder/Header.h" everywhere.
function(iqo_library name folder)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(source_dir ${PROJECT_SOURCE_DIR}/src/${folder})

  set(public_root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${public_root})
  file(MAKE_DIRECTORY ${public_root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${source_dir}/*.h)
  foreach(header ${headers})
    get_filename_component(header_name ${header} NAME)
    file(CREATE_LINK ${header} ${public_root}/${folder}/${header_name} SYMBOLIC)
  endforeach()

  set(private_root ${CMAKE_BINARY_DIR}/include-private/${name})
  file(REMOVE_RECURSE ${private_root})
  file(MAKE_DIRECTORY ${private_root})
  file(CREATE_LINK ${source_dir} ${private_root}/${folder} SYMBOLIC)

  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${public_root} PRIVATE ${private_root})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()
