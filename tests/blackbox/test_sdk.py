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
from test_sdk_headers import declared_functions as functions_of_both_languages

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("ORVEN_BUILD_DIR", "")
CMAKE = os.environ.get("ORVEN_CMAKE", "cmake")
CPACK = os.environ.get("ORVEN_CPACK", "cpack")
SDK_HEADERS = ["device.h", "extensions.h", "input.h", "interface.h", "matrix.h", "orven_module.h", "version.h"]
DEMO = os.environ.get("ORVEN_DEMO", "")
MODULE_EXPORTS = {"establishInterface", "orvenModuleInterfaceVersion"}
CMAKE_PACKAGE = ["OrvenModule.cmake", "orven-config.cmake", "orven-config-version.cmake", "orven-module.map",
                 "orven-targets.cmake"]
DOCUMENTS = ["README.md", "modules.md", "copyright", "changelog.gz"]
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
    """The names of the functions that the SDK's headers declare at file scope,
    which a module may call (establishInterface is the module's own)."""
    return functions_of_both_languages() | {"operator*"}


def dynamic_symbols(library):
    return {line.split()[-1] for line in run("nm", "-D", "--defined-only", library).splitlines()}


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

    def test_modules_built_by_orven_add_module_export_their_two_entry_symbols_alone(self):
        # The demo holds instances of the standard library's templates
        # (std::mt19937's), which keep their default visibility; the C example
        # is built as C.
        self.assertTrue(os.path.exists(DEMO), "ORVEN_DEMO names the built demo module")
        for module in (DEMO, os.path.join(os.path.dirname(DEMO), "quad.so"), self.module_path("sdk_user")):
            with self.subTest(module=os.path.basename(module)):
                self.assertEqual(dynamic_symbols(module), MODULE_EXPORTS)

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
            ["lib/cmake/orven/" + f for f in CMAKE_PACKAGE] + ["share/pkgconfig/orven.pc"] +
            ["share/doc/orven/" + f for f in DOCUMENTS] + ["share/man/man6/orven.6.gz"]))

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
        self.assertEqual(dynamic_symbols(module), MODULE_EXPORTS)
        self.assertEqual(self.load_and_dump(module), [
            "There is currently no library loaded", module + " loaded", "hello from the module"])

    def pkg_config(self, *args):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "share", "pkgconfig"))
        return run("pkg-config", *args, "orven", env=env).split()

    def test_orven_pc_gives_the_include_path_alone_and_the_module_flags_apart(self):
        self.assertEqual(self.pkg_config("--modversion"), [self.sdk_version()])
        self.assertEqual([os.path.normpath(f) for f in self.pkg_config("--cflags", "--libs")],
                         [os.path.normpath("-I" + os.path.join(self.prefix, "include"))])
        flags = self.pkg_config("--variable=module_flags")
        self.assertIn("-fvisibility=hidden", flags)
        self.assertIn("-shared", flags)

    def test_orven_pc_builds_a_cxx_module_with_the_compiler_alone(self):
        module = os.path.join(self.dir, "hello.so")
        run("g++", "-Wall", "-Wextra", "-Werror", *self.pkg_config("--cflags"),
            *self.pkg_config("--variable=module_flags"), *self.pkg_config("--variable=module_cxxflags"),
            os.path.join(SOURCE_DIR, "tests", "sdk", "hello.cpp"), "-o", module)
        self.assertEqual(dynamic_symbols(module), MODULE_EXPORTS)
        self.assertIn("hello from the module", self.load_and_dump(module))

    def test_the_c_example_built_with_pkg_config_draws_its_quad_and_text_headless(self):
        module = os.path.join(self.dir, "quad.so")
        run("cc", "-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror", *self.pkg_config("--cflags"),
            *self.pkg_config("--variable=module_flags"), os.path.join(SOURCE_DIR, "examples", "quad", "quad.c"),
            "-o", module)
        self.assertEqual(dynamic_symbols(module), MODULE_EXPORTS)
        # The command with a file and without; the int and the String variable.
        self.write("autoexec.orven", "load ./quad.so\nset quad_size 100\nset quad_label C\nquad_chime\n"
                   "quad_chime none.wav\ndumpvariables\ndumpconsole dump.txt\ncls\n")
        binary = os.path.join(self.prefix, "bin", "orven")
        finished = run_orven(self.dir, ["--headless", "--frames", "3", "--screenshot", "shot.bmp"], binary=binary)
        self.assertEqual(finished.returncode, 0, finished.stderr[-3000:])
        lines = self.dump(finished)
        start = lines.index("quad: ready")
        self.assertEqual(lines[start - 1:start + 5], [
            "./quad.so loaded", "quad: ready", "quad_size has been set to 100", "quad_label has been set to C",
            "quad: playing quad_chime.wav", "quad: playing none.wav"])
        self.assertIn("String - quad_label: C", lines)
        self.assertIn("int - quad_size: 100", lines)
        with open(finished.path("quad_chime.wav"), "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        # Texels red, green / blue, white, 50 pixels each from (64, 64); the
        # text below; the clear colour around.
        shot = Bitmap(finished.path("shot.bmp"))
        red, green, blue, white = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
        for x, y, colour in ((64, 64, red), (113, 113, red), (114, 64, green), (163, 113, green),
                             (64, 114, blue), (113, 163, blue), (114, 114, white), (163, 163, white),
                             (63, 63, CLEAR), (164, 100, CLEAR), (100, 164, CLEAR)):
            self.assertEqual(shot.pixel(x, y), colour, (x, y))
        text = [shot.pixel(x, y) for x in range(64, 64 + 9) for y in range(172, 172 + 18)]
        self.assertTrue(any(p != CLEAR for p in text), "the label is drawn below the quad")
        # What the module registered goes with it.
        self.write("autoexec.orven", "load ./quad.so\nunload\ncls\ndumpcommands\ndumpvariables\n"
                   "dumpconsole after.txt\nexit\n")
        finished = run_orven(self.dir, ["--headless"], binary=binary)
        self.assertEqual(finished.returncode, 0, finished.stderr[-3000:])
        after = "\n".join(self.dump(finished, "after.txt"))
        self.assertIn("dumpcommands", after)
        self.assertNotIn("quad_", after)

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
    """One `cpack -G DEB` of the build tree, shared by the class's tests."""

    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("ORVEN_BUILD_DIR is not set")
        cls.out = tempfile.mkdtemp(prefix="orven-deb-")
        run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.out)
        cls.packages = sorted(f for f in os.listdir(cls.out) if f.endswith((".deb", ".ddeb")))
        debs = [f for f in cls.packages if f.endswith(".deb")]
        cls.deb = os.path.join(cls.out, debs[0]) if len(debs) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def field(self, name, package=None):
        return run("dpkg-deb", "-f", package or self.deb, name).strip()

    def files(self, package):
        return {line.split()[5] for line in run("dpkg-deb", "-c", package).splitlines() if not line.startswith("d")}

    def test_the_package_holds_the_host_and_the_sdk_and_declares_what_they_run_on(self):
        self.assertEqual(self.packages, ["orven-dbgsym_%s_amd64.ddeb" % Installed.sdk_version(),
                                         "orven_%s_amd64.deb" % Installed.sdk_version()])
        self.assertEqual(self.files(self.deb), {
            "./usr/bin/orven", "./usr/share/pkgconfig/orven.pc", "./usr/share/man/man6/orven.6.gz"} |
            {"./usr/share/doc/orven/" + f for f in DOCUMENTS} |
            {"./usr/include/orven/" + h for h in SDK_HEADERS} |
            {"./usr/lib/cmake/orven/" + f for f in CMAKE_PACKAGE})
        self.assertEqual(self.field("Package"), "orven")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        depends = {d.split()[0] for d in self.field("Depends").split(",")}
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

    def test_the_binary_is_stripped_and_its_debug_symbols_are_in_the_dbgsym_package(self):
        ddeb = os.path.join(self.out, self.packages[0])
        self.assertEqual(self.field("Depends", ddeb), "orven (= %s)" % Installed.sdk_version())
        with tempfile.TemporaryDirectory(prefix="orven-deb-files-") as root:
            run("dpkg-deb", "-x", self.deb, root)
            run("dpkg-deb", "-x", ddeb, root)
            binary = os.path.join(root, "usr", "bin", "orven")
            self.assertIn(", stripped", run("file", binary))
            build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", run("readelf", "-n", binary))
            debug = os.path.join(root, "usr", "lib", "debug", ".build-id", build_id.group(1),
                                 build_id.group(2) + ".debug")
            self.assertIn("with debug_info", run("file", debug))

    def test_lintian_finds_no_error_and_no_warning(self):
        packages = [os.path.join(self.out, p) for p in self.packages]
        result = command(["lintian", "--no-cfg", "--fail-on", "error,warning", *packages], deadline=LONGEST_WAIT)
        found = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(found, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_manual_page_renders_cleanly_and_names_every_option(self):
        with tempfile.TemporaryDirectory(prefix="orven-deb-files-") as root:
            run("dpkg-deb", "-x", self.deb, root)
            page = os.path.join(root, "usr", "share", "man", "man6", "orven.6.gz")
            env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_STDERR="1")
            rendered = command(["man", "--warnings", "-l", page], env=env)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        text = re.sub(r".\x08", "", rendered.stdout).replace("\u2010", "-").replace("\u2212", "-")
        self.assertIn("ORVEN(6)", text)
        options = set(re.findall(r"^  (--[a-z-]+)", run(ORVEN, "--help"), re.M))
        self.assertIn("--screenshot", options)
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertRegex(text, r"\n {7}%s\b" % re.escape(option))

    def test_every_version_string_agrees(self):
        version = Installed.sdk_version()
        major, minor, patch = (int(p) for p in version.split("."))
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(run(ORVEN, "--version"), "ORVEN v%d.%02d%02d\n" % (major, minor, patch))
        with open(os.path.join(SOURCE_DIR, "packaging", "changelog")) as f:
            self.assertTrue(f.readline().startswith("orven (%s) " % version))
        with tempfile.TemporaryDirectory(prefix="orven-deb-files-") as root:
            run("dpkg-deb", "-x", self.deb, root)
            with open(os.path.join(root, "usr", "share", "pkgconfig", "orven.pc")) as f:
                self.assertIn("Version: %s\n" % version, f.read())
            with open(os.path.join(root, "usr", "lib", "cmake", "orven", "orven-config-version.cmake")) as f:
                self.assertIn('set(PACKAGE_VERSION "%s")' % version, f.read())


if __name__ == "__main__":
    unittest.main()
