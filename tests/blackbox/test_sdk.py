"""The module SDK as a game programmer meets it: what the orven executable
exports to modules, a module calling those functions, `cmake --install` into a
fresh prefix and a module built out of the tree against it with
find_package(orven) or pkg-config alone, and the Debian package that cpack makes.

Installing reuses the build tree the tests run from (ORVEN_BUILD_DIR); the
out-of-tree module is the one in tests/sdk/.
"""

import os
import re
import shutil
import struct
import tempfile
import unittest

from harness import LONGEST_WAIT, MODULE_DIR, ORVEN, Bitmap, ScratchTest, command, run_orven

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("ORVEN_BUILD_DIR", "")
CMAKE = os.environ.get("ORVEN_CMAKE", "cmake")
CPACK = os.environ.get("ORVEN_CPACK", "cpack")
SDK_HEADERS = ["device.h", "input.h", "matrix.h", "orven_module.h", "version.h"]
CLEAR = (0, 0, 64)

# What the linker itself puts in an executable's dynamic symbols, the sanitizers'
# runtime variables, and the standard library's template instances, which keep
# its default visibility (and interpose libstdc++'s): none of them is ORVEN's own.
LINKER_SYMBOLS = {"__bss_start", "_edata", "_end", "main", "_IO_stdin_used", "_init", "_fini"}
RUNTIME = re.compile(r"^(?:__asan_|__ubsan_|__lsan_|__sanitizer_)")
STANDARD_LIBRARY = re.compile(r"^(?:(?:VTT|vtable|typeinfo|typeinfo name) for )?(?:std|__gnu_cxx)::")


def run(*args, **kw):
    # Installing, building and packing may take long on a loaded machine.
    result = command(args, deadline=LONGEST_WAIT, **kw)
    if result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(args), result.stdout[-3000:], result.stderr[-3000:]))
    return result.stdout


def declared_functions():
    """The names of the functions that the SDK's headers declare at namespace
    scope, which a module may call (establishInterface is the module's own)."""
    names = set()
    declaration = re.compile(r"^[A-Za-z_][\w:<>*& ]*?\b(operator\*|\w+)\(")
    for header in SDK_HEADERS:
        with open(os.path.join(SOURCE_DIR, "include", "orven", header)) as f:
            for line in f:
                if line.startswith(("using", "struct", "class", "enum", "static_assert", "#", "//", "extern", "inline")):
                    continue
                m = declaration.match(line)
                if m:
                    names.add(m.group(1))
    return names


def write_bmp(path, width, height, colour):
    """A 24-bit bottom-up BMP; colour(x, y) gives (red, green, blue), y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes(reversed(colour(x, y))) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


class Exports(ScratchTest):
    def test_the_host_exports_exactly_the_functions_the_sdk_declares(self):
        exported = set()
        for line in run("nm", "-DC", "--defined-only", ORVEN).splitlines():
            name = line.split(" ", 2)[2]
            # A versioned name is a system library's object copied into the
            # executable (__libc_single_threaded@GLIBC_2.32, vtables of libstdc++).
            if "@" in name or name in LINKER_SYMBOLS or RUNTIME.match(name) or STANDARD_LIBRARY.match(name):
                continue
            exported.add(name.split("(")[0])
        declared = declared_functions()
        self.assertIn("D3DXCreateTextureFromFileA", declared)
        self.assertIn("operator*", declared)
        self.assertEqual(exported, declared)

    def test_a_module_loads_a_texture_from_a_file_and_draws_it_with_a_sprite_of_its_own(self):
        red, blue = (255, 0, 0), (0, 0, 255)
        write_bmp(os.path.join(self.dir, "tile.bmp"), 16, 16, lambda x, y: red if x < 8 else blue)
        self.write("autoexec.orven", "cls\nload %s\n" % os.path.join(MODULE_DIR, "sdk_user.so"))
        finished = self.run_orven()
        self.assertEqual(finished.returncode, 0, finished.stderr[-3000:])
        self.assertEqual(self.dump(finished), [
            "There is currently no library loaded",
            os.path.join(MODULE_DIR, "sdk_user.so") + " loaded",
            "sdk_user: texture 0 (16x16), sprite 0",
            "sdk_user: placed (0.00, 0.00, 8.00)",
            "sdk_user: turned (0.00, 0.00, 1.00)",
            "sdk_user: seen (0.00, 0.00, 1.00)",
            "sdk_user: saved 0"])
        # The frame the module saved: the texture's two halves at (100, 50).
        saved = Bitmap(finished.path("saved.bmp"))
        self.assertEqual((saved.width, saved.height), (640, 480))
        for x, y, colour in ((102, 52, red), (106, 63, red), (110, 52, blue), (114, 63, blue),
                             (98, 48, CLEAR), (117, 66, CLEAR), (320, 240, CLEAR)):
            self.assertEqual(saved.pixel(x, y), colour, (x, y))


class Installed(ScratchTest):
    """One `cmake --install` of the build tree into a fresh prefix, shared by the
    class's tests."""

    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("ORVEN_BUILD_DIR is not set")
        cls.root = tempfile.mkdtemp(prefix="orven-sdk-")
        cls.prefix = os.path.join(cls.root, "prefix")
        run(CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def installed_files(self):
        found = []
        for directory, _, files in os.walk(self.prefix):
            found += [os.path.relpath(os.path.join(directory, f), self.prefix) for f in files]
        return sorted(found)

    def load_and_dump(self, module):
        self.write("autoexec.orven", "cls\nload %s\ndumpconsole dump.txt\nexit\n" % module)
        finished = run_orven(self.dir, binary=os.path.join(self.prefix, "bin", "orven"))
        self.assertEqual(finished.returncode, 0, finished.stderr[-3000:])
        return self.dump(finished)

    def test_what_is_installed(self):
        self.assertEqual(self.installed_files(), sorted(
            ["bin/orven"] + ["include/orven/" + h for h in SDK_HEADERS] +
            ["lib/cmake/orven/" + f for f in ("OrvenModule.cmake", "orven-config.cmake",
                                              "orven-config-version.cmake", "orven-targets.cmake")] +
            ["lib/pkgconfig/orven.pc", "share/doc/orven/README.md", "share/doc/orven/modules.md"]))

    def test_a_module_built_with_find_package_alone_loads_in_the_installed_orven(self):
        build = os.path.join(self.dir, "build")
        run(CMAKE, "-S", os.path.join(SOURCE_DIR, "tests", "sdk"), "-B", build, "-G", "Ninja",
            "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
            "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")
        run(CMAKE, "--build", build)
        # The compiler saw the installed headers and no others of ORVEN's.
        with open(os.path.join(build, "compile_commands.json")) as f:
            command = f.read()
        includes = re.findall(r"-(?:I|isystem) ?(\S+)", command)
        self.assertEqual(includes, [os.path.join(self.prefix, "include")])
        self.assertIn("-fno-gnu-unique", command)
        module = os.path.join(build, "hello.so")
        self.assertEqual(self.load_and_dump(module), [
            "There is currently no library loaded", module + " loaded", "hello from the module"])

    def test_orven_pc_builds_a_module_with_the_compiler_alone(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        self.assertEqual(run("pkg-config", "--modversion", "orven", env=env).strip(), self.sdk_version())
        flags = run("pkg-config", "--cflags", "--libs", "orven", env=env).split()
        self.assertIn("-I" + os.path.join(self.prefix, "include"), [os.path.normpath(f) if f.startswith("-I")
                                                                     else f for f in flags])
        module = os.path.join(self.dir, "hello.so")
        run("g++", "-Wall", "-Wextra", "-Werror", *flags, os.path.join(SOURCE_DIR, "tests", "sdk", "hello.cpp"),
            "-o", module)
        self.assertIn("hello from the module", self.load_and_dump(module))

    def test_the_package_version_file_takes_the_same_minor_version(self):
        script = self.write("check.cmake", "\n".join([
            "set(PACKAGE_FIND_VERSION ${WANT})",
            'string(REPLACE "." ";" parts ${WANT})',
            "list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)",
            "list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)",
            "set(CMAKE_SIZEOF_VOID_P 8)",
            'include("%s/lib/cmake/orven/orven-config-version.cmake")' % self.prefix,
            'message("${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}")']) + "\n")
        version = self.sdk_version()
        major, minor, patch = version.split(".")
        cases = [(version, "TRUE"), ("%s.%s" % (major, minor), "TRUE"),
                 ("%s.%d" % (major, int(minor) + 1), "FALSE"), ("%d.0" % (int(major) + 1), "FALSE")]
        for wanted, compatible in cases:
            with self.subTest(wanted=wanted):
                out = command([CMAKE, "-DWANT=" + wanted, "-P", script])
                self.assertEqual(out.stderr.strip(), version + " " + compatible)

    @staticmethod
    def sdk_version():
        with open(os.path.join(SOURCE_DIR, "include", "orven", "version.h")) as f:
            text = f.read()
        return ".".join(re.search(r"#define ORVEN_VERSION_%s (\d+)" % part, text).group(1)
                        for part in ("MAJOR", "MINOR", "PATCH"))


class DebianPackage(unittest.TestCase):
    def test_the_package_holds_the_host_and_the_sdk_and_declares_what_they_run_on(self):
        if not BUILD_DIR:
            self.skipTest("ORVEN_BUILD_DIR is not set")
        out = tempfile.mkdtemp(prefix="orven-deb-")
        try:
            run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out)
            debs = [f for f in os.listdir(out) if f.endswith(".deb")]
            self.assertEqual(len(debs), 1, debs)
            deb = os.path.join(out, debs[0])
            files = {line.split()[-1] for line in run("dpkg-deb", "-c", deb).splitlines()
                     if not line.startswith("d")}
            self.assertEqual(files, {
                "./usr/bin/orven", "./usr/lib/pkgconfig/orven.pc",
                "./usr/share/doc/orven/README.md", "./usr/share/doc/orven/modules.md"} |
                {"./usr/include/orven/" + h for h in SDK_HEADERS} |
                {"./usr/lib/cmake/orven/" + f for f in ("OrvenModule.cmake", "orven-config.cmake",
                                                         "orven-config-version.cmake", "orven-targets.cmake")})
            self.assertEqual(run("dpkg-deb", "-f", deb, "Package").strip(), "orven")
            self.assertEqual(run("dpkg-deb", "-f", deb, "Version").strip(), Installed.sdk_version())
            depends = {d.split()[0] for d in run("dpkg-deb", "-f", deb, "Depends").split(",")}
            # Found by dpkg-shlibdeps in the libraries orven links...
            for package in ("libc6", "libstdc++6", "libsdl2-2.0-0", "libfreetype6", "libfontconfig1"):
                self.assertIn(package, depends)
            # ...the ones its backends open at run time...
            for package in ("libsdl2-mixer-2.0-0", "libsdl2-image-2.0-0", "libgstreamer1.0-0",
                            "libgstreamer-plugins-base1.0-0"):
                self.assertIn(package, depends)
            # ...and what it loads while running.
            for package in ("libgl1-mesa-dri", "gstreamer1.0-plugins-base", "fonts-dejavu-core"):
                self.assertIn(package, depends)
        finally:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
