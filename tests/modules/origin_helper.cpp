// A library of a module's own, found through the module's $ORIGIN search path.
extern "C" __attribute__((visibility("default"))) const char* originHelperText() {
    return "origin_user: its library was found beside it";
}
