# orven_add_module(<name> <source>...)
#
# Builds a game module: a shared library "<name>.so" that exports only
# establishInterface. A game's CMakeLists needs nothing more:
#     include(path/to/orven/cmake/OrvenModule.cmake)
#     orven_add_module(game game.cpp)
set(ORVEN_SDK_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

function(orven_add_module name)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name} PRIVATE ${ORVEN_SDK_DIR} ${ORVEN_SDK_DIR}/modules)
    # A unique (STB_GNU_UNIQUE) symbol keeps a library mapped after dlclose, and a
    # rebuilt module would then reload as the old code.
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
endfunction()
