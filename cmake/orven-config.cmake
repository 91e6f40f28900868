# find_package(orven): the ORVEN SDK installed under a prefix. Gives the target
# orven::sdk (the headers and compile options a module needs) and the function
# orven_add_module (OrvenModule.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/orven-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/OrvenModule.cmake")
