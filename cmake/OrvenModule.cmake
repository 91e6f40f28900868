# orven_add_module(<name> <source>...)
#
# Builds a game module: a shared library "<name>.so" whose exports are
# establishInterface and the interface version it was built for. A game's
# CMakeLists needs nothing more than:
#     cmake_minimum_required(VERSION 3.25)
#     project(game CXX)
#     find_package(orven REQUIRED)        # or include(path/to/orven/cmake/OrvenModule.cmake)
#     orven_add_module(game game.cpp)
# The module must be built with the same compiler and standard library as ORVEN:
# std::string and std::vector cross the boundary.
#
# The target orven::sdk carries what every module's code needs: the SDK's
# headers (include/orven/), C++20, and -fno-gnu-unique. The installed package
# (orven-config.cmake) defines it before including this file; included from a
# source tree, this file defines it on the tree's headers.
if(NOT TARGET orven::sdk)
    get_filename_component(_orven_include "${CMAKE_CURRENT_LIST_DIR}/../include" ABSOLUTE)
    add_library(orven_sdk INTERFACE)
    target_include_directories(orven_sdk INTERFACE
        $<BUILD_INTERFACE:${_orven_include}> $<INSTALL_INTERFACE:include>)
    target_compile_features(orven_sdk INTERFACE cxx_std_20)
    # A unique (STB_GNU_UNIQUE) symbol, which the standard library's inline code
    # leaves behind (std::make_shared does), keeps a library mapped after dlclose,
    # and a rebuilt module would then reload as the old code.
    target_compile_options(orven_sdk INTERFACE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    set_target_properties(orven_sdk PROPERTIES EXPORT_NAME sdk)
    add_library(orven::sdk ALIAS orven_sdk)
    unset(_orven_include)
endif()

function(orven_add_module name)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        # Only what orven_module.h declares with ORVEN_EXPORT is exported.
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE orven::sdk)
endfunction()
