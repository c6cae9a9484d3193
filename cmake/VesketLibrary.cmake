# Each library sees only its own headers and those of the libraries it links. Its include
# directory in the build tree holds a link named after its folder, so includes keep the
# "folder/Header.h" spelling while the rest of src/ stays out of reach.
function(vl_expose_folder name folder)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  set(${name}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# The same for a library that owns only some of its folder's headers: one link per header.
function(vl_expose_headers name folder)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARG_HEADERS})
    get_filename_component(dir ${root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  set(${name}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# With VL_BATCH_BUILD each target compiles its files in batches of eight: one file per batch
# includes them, so what their common headers instantiate is compiled once a batch instead of once
# a file, which halves the sanitizer build. A batch includes its files by paths relative to
# itself, so the compiler cache still matches batches across clones and worktrees. File-local
# names must then differ between the files of one folder.
set(VL_BATCH_SIZE 8)
function(vl_batch_sources out target)
  if(NOT VL_BATCH_BUILD)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
  list(LENGTH ARGN count)
  set(batches)
  set(content "")
  set(index 0)
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${dir} ${source})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR rest "${index} % ${VL_BATCH_SIZE}")
    if(rest EQUAL 0 OR index EQUAL count)
      list(LENGTH batches number)
      # Written only when its list changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${dir}/batch${number}.cpp CONTENT "${content}" @ONLY)
      list(APPEND batches ${dir}/batch${number}.cpp)
      set(content "")
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# A library made of the given sources (or an interface library when there are none) that
# exposes its include root. LINKS reach its users; PRIVATE_LINKS are its own business.
function(vl_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(ARG_SOURCES)
    vl_batch_sources(sources ${name} ${ARG_SOURCES})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS} vl_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# Each source folder is one library made of every .cpp in it (sub-folders too),
# so adding a class means adding its two files and nothing else.
# EXCLUDE_REGEX leaves out the files whose paths match it (a module built on its own).
function(vl_folder_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE_REGEX" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_EXCLUDE_REGEX)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE_REGEX}")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  vl_expose_folder(${name} ${folder})
  vl_library(${name} INCLUDE_ROOT ${${name}_INCLUDE_ROOT} SOURCES ${sources}
             LINKS ${ARG_LINKS} PRIVATE_LINKS ${ARG_PRIVATE_LINKS})
endfunction()
