/* A shared library with none of the functions ORVEN's backends look for: put
   under a library's name on LD_LIBRARY_PATH, it makes that library unusable
   (tests/blackbox/test_libraries.py). */
int orven_empty_library = 0;
