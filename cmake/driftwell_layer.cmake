# driftwell_layer(NAME FOLDER SOURCES...): a static library over src/FOLDER whose headers are
# included as "FOLDER/header.h". The headers are reached through a per-layer include root that
# holds only a link to the folder, not through src/, which would expose every layer.
function(driftwell_layer name folder)
    add_library(${name} STATIC ${ARGN})
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    file(MAKE_DIRECTORY ${root})
    if(NOT EXISTS ${root}/${folder})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PRIVATE driftwell-warnings)
endfunction()
