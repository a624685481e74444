# One static library per source folder of the layers (bv_services, bv_score, ...), each linking the
# libraries of the layers below it and the earlier folders of its own layer, so that a test or a tool
# links only what it uses and a low folder's tests build without waiting for the folders above.
# `score` and `notation` are one model in two folders and share bv_score. Every `ui/` source goes to bv_ui.

# Bottom to top; folders of one layer in the order they may use each other.
set(BV_LIBRARY_LAYERS
    "services"
    "undo"
    "score notation|midi|images"
    "render|editing"
    "recognition|playback|interchange"
    "midiviews|dialogs"
    "app")

set(BV_CORE_LIBRARIES)
set(BV_UI_SRCS)
set(below bv_platform)
foreach(layer IN LISTS BV_LIBRARY_LAYERS)
    string(REPLACE "|" ";" units "${layer}")
    set(this_layer)
    foreach(unit IN LISTS units)
        string(REPLACE " " ";" folders "${unit}")
        list(GET folders 0 name)
        set(srcs)
        foreach(dir IN LISTS folders)
            bv_collect_sources(core_srcs ${dir} NO_UI)
            bv_collect_sources(ui_srcs ${dir} UI_ONLY)
            list(APPEND srcs ${core_srcs})
            list(APPEND BV_UI_SRCS ${ui_srcs})
            set(BV_LIBRARY_OF_${dir} bv_${name})
        endforeach()
        if(srcs)
            add_library(bv_${name} STATIC ${srcs})
        else()
            # A folder without sources yet: an empty interface keeps the names that link to it valid.
            add_library(bv_${name} INTERFACE)
        endif()
        if(srcs)
            target_link_libraries(bv_${name} PUBLIC ${below} ${this_layer})
        else()
            target_link_libraries(bv_${name} INTERFACE ${below} ${this_layer})
        endif()
        list(APPEND this_layer bv_${name})
        list(APPEND BV_CORE_LIBRARIES bv_${name})
    endforeach()
    list(APPEND below ${this_layer})
endforeach()
list(FILTER BV_UI_SRCS EXCLUDE REGEX "/app/ui/main\\.cpp$")

# Every non-ui library at once, for code that really uses them all.
add_library(bv_core INTERFACE)
target_link_libraries(bv_core INTERFACE ${BV_CORE_LIBRARIES})

add_library(bv_ui STATIC ${BV_UI_SRCS} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(bv_ui PUBLIC bv_core bv_platform_ui)

# bv_library_for(<var> <folder>): the library that holds a source folder's non-ui code.
function(bv_library_for out dir)
    if(dir STREQUAL "platform")
        set(${out} bv_platform PARENT_SCOPE)
    elseif(DEFINED BV_LIBRARY_OF_${dir})
        set(${out} ${BV_LIBRARY_OF_${dir}} PARENT_SCOPE)
    else()
        set(${out} bv_ui PARENT_SCOPE)
    endif()
endfunction()
