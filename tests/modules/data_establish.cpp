// A library whose establishInterface is data, not a function: no module,
// whatever its name says. Without ORVEN's headers, which declare the function.
extern "C" {
__attribute__((visibility("default"))) unsigned char establishInterface[64] = {0xff, 0xff};
}
