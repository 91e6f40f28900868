# orven_add_module(<name> <source>...)
#
# Builds a game module, in C or C++: a shared library "<name>.so" whose only
# exports are establishInterface and the interface version it was built for
# (the version script orven-module.map beside this file). A game's CMakeLists
# needs nothing more than:
#     cmake_minimum_required(VERSION 3.25)
#     project(game CXX)                   # or C
#     find_package(orven REQUIRED)        # or include(path/to/orven/cmake/OrvenModule.cmake)
#     orven_add_module(game game.cpp)
# A C++ module must be built with the same compiler and standard library as
# ORVEN: std::string and std::vector cross the boundary.
#
# The target orven::sdk carries what any code that includes the SDK's headers
# needs: the headers (include/orven/), which take C11 or C++17 and later. The
# installed package (orven-config.cmake) defines it before including this file;
# included from a source tree, this file defines it on the tree's headers.
# orven_add_module adds what makes a library a module: hidden visibility, the
# version script and -fno-gnu-unique.
if(NOT TARGET orven::sdk)
    get_filename_component(_orven_include "${CMAKE_CURRENT_LIST_DIR}/../include" ABSOLUTE)
    add_library(orven_sdk INTERFACE)
    target_include_directories(orven_sdk INTERFACE
        $<BUILD_INTERFACE:${_orven_include}> $<INSTALL_INTERFACE:include>)
    set_target_properties(orven_sdk PROPERTIES EXPORT_NAME sdk)
    add_library(orven::sdk ALIAS orven_sdk)
    unset(_orven_include)
endif()
set(_orven_module_map "${CMAKE_CURRENT_LIST_DIR}/orven-module.map")

function(orven_add_module name)
    add_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${_orven_module_map})
    # C++ modules are C++20 unless the game chose its standard (17 or later).
    get_target_property(standard ${name} CXX_STANDARD)
    if(NOT standard)
        set_target_properties(${name} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
    endif()
    # A unique (STB_GNU_UNIQUE) symbol, which the standard library's inline code
    # leaves behind (std::make_shared does), keeps a library mapped after dlclose,
    # and a rebuilt module would then reload as the old code.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${_orven_module_map}")
    target_link_libraries(${name} PRIVATE orven::sdk)
endfunction()
