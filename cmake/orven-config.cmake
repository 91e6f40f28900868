# find_package(orven): the ORVEN SDK installed under a prefix. Gives the target
# orven::sdk (the headers and compile options a module needs), the function
# orven_add_module (OrvenModule.cmake), and ORVEN_EXECUTABLE, the installed
# host that loads the modules.
include("${CMAKE_CURRENT_LIST_DIR}/orven-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/OrvenModule.cmake")
get_filename_component(ORVEN_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/../../../bin/orven" ABSOLUTE)
