# orven_add_module(<name> <source>...)
#
# Builds a game module: a shared library "<name>.so" whose one export is
# establishInterface. A game's CMakeLists needs nothing more:
#     cmake_minimum_required(VERSION 3.25)
#     project(game CXX)
#     include(path/to/orven/cmake/OrvenModule.cmake)
#     orven_add_module(game game.cpp)
# The module must be built with the same compiler and standard library as ORVEN:
# std::string and std::vector cross the boundary.
set(ORVEN_SDK_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

function(orven_add_module name)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        # Only establishInterface, declared with default visibility in
        # orven_module.h, is exported.
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_features(${name} PRIVATE cxx_std_20)
    target_include_directories(${name} PRIVATE ${ORVEN_SDK_DIR}/include ${ORVEN_SDK_DIR})
    # A unique (STB_GNU_UNIQUE) symbol, which the standard library's inline code
    # leaves behind (std::make_shared does), keeps a library mapped after dlclose,
    # and a rebuilt module would then reload as the old code.
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
endfunction()
