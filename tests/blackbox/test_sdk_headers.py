"""The SDK's headers as C and C++ see them: every header compiles on its own in
each language standard a module may use, with gcc and clang; a C program and a
C++ program built from one source see the same sizes, field offsets and
method slots of every structure and interface the headers declare; and a C
object and a C++ object that take every function the headers declare refer to
the same symbols, which orven exports.

What is compared is read from the headers themselves, so a structure, field,
interface or method added later is compared too.
"""

import glob
import os
import re
import tempfile
import unittest

from harness import ORVEN, ScratchTest, command

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
INCLUDE = os.path.join(SOURCE_DIR, "include")
HEADERS = sorted(os.path.basename(h) for h in glob.glob(os.path.join(INCLUDE, "orven", "*.h")))

STANDARDS = [("gcc", "c11"), ("gcc", "c17"), ("clang", "c11"), ("clang", "c17"),
             ("g++", "c++17"), ("g++", "c++20"), ("clang++", "c++17"), ("clang++", "c++20")]
STRICT = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]


def run(*args, **kw):
    result = command(args, **kw)
    if result.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(args), result.stdout[-3000:], result.stderr[-3000:]))
    return result.stdout


def header_text(name):
    with open(os.path.join(INCLUDE, "orven", name)) as f:
        return f.read()


def without_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def structures():
    """(name, [field, ...]) of every `typedef struct name { ... } name;`."""
    found = []
    for header in HEADERS:
        text = without_comments(header_text(header))
        for name, body in re.findall(r"^typedef struct (\w+) \{(.*?)^\} \1;", text, re.S | re.M):
            fields = []
            for declaration in body.split(";"):
                declaration = " ".join(declaration.split())
                if not declaration:
                    continue
                pointer = re.search(r"\(\*(\w+)\)", declaration)
                if pointer:
                    fields.append(pointer.group(1))
                    continue
                # "float x, y, z", "float m[4][4]", "D3DCOLORVALUE Diffuse"
                first, *rest = declaration.split(",")
                names = [first.split()[-1]] + [r.strip() for r in rest]
                fields += [re.sub(r"[\[*].*", "", n).lstrip("*") for n in names]
            found.append((name, fields))
    return found


def enumerations():
    return [name for header in HEADERS for name in re.findall(r"^ORVEN_ENUM\((\w+)\)", header_text(header), re.M)]


def interfaces():
    """(name, [method, ...]) of every interface, its inherited methods first, as
    a C program sees its table."""
    found = {"IDirect3DUnknown8": ["AddRef", "Release"]}
    order = ["IDirect3DUnknown8"]
    text = without_comments(header_text("device.h"))
    for name, base, body in re.findall(r"^ORVEN_INTERFACE\((\w+), (\w+)\) \{(.*?)^\};", text, re.S | re.M):
        found[name] = found[base] + re.findall(r"ORVEN_METHOD\(\w+, (\w+)\)", body)
        order.append(name)
    return [(name, found[name]) for name in order]


LAYOUT_PROGRAM = r"""
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <orven/matrix.h>
#include <orven/orven_module.h>

#define SIZE(T) printf("%s %u\n", #T, (unsigned)sizeof(T));
#define FIELD(T, f) printf("%s.%s %u %u\n", #T, #f, (unsigned)offsetof(T, f), (unsigned)sizeof(((T*)0)->f));
#ifdef __cplusplus
// A pointer to a virtual member function holds 1 + its slot's offset in the
// table (the Itanium C++ ABI that gcc and clang follow).
template <typename Method>
unsigned slot(Method method) {
    ptrdiff_t offset;
    memcpy(&offset, &method, sizeof offset);
    return (unsigned)((offset - 1) / sizeof(void*));
}
#define METHOD(I, m) printf("%s::%s %u\n", #I, #m, slot(&I::m));
#else
#define METHOD(I, m) printf("%s::%s %u\n", #I, #m, (unsigned)(offsetof(I##Vtbl, m) / sizeof(void*)));
#endif

int main(void) {
@BODY@
    return 0;
}
"""

SYMBOLS_OBJECT = r"""
#include <orven/matrix.h>
#include <orven/orven_module.h>

#ifdef __cplusplus
#define FUNCTION(f) reinterpret_cast<void*>(&f),
#define MULTIPLY reinterpret_cast<void*>(static_cast<D3DMATRIX (*)(const D3DMATRIX&, const D3DMATRIX&)>(&operator*))
#else
#define FUNCTION(f) (void*)&f,
#define MULTIPLY (void*)&multiplyMatrices
#endif

void* const orven_functions[] = {
@BODY@
    MULTIPLY};
"""


def declared_functions():
    """The functions the headers declare at file scope, for both languages
    (operator*, whose C name is multiplyMatrices, stands apart), but
    establishInterface, which is the module's own."""
    declaration = re.compile(r"^(?:ORVEN_EXTERN_C )?(?:ORVEN_EXPORT )?(?:const )?[A-Za-z_]\w*\** (\w+)\(", re.M)
    names = set()
    for header in HEADERS:
        names |= set(declaration.findall(without_comments(header_text(header))))
    return {n for n in names if not n.startswith("__")} - {"establishInterface", "multiplyMatrices"}


class Headers(unittest.TestCase):
    def test_every_header_compiles_alone_in_c_and_cxx_with_gcc_and_clang(self):
        self.assertIn("orven_module.h", HEADERS)
        with tempfile.TemporaryDirectory(prefix="orven-headers-") as scratch:
            for header in HEADERS:
                for compiler, standard in STANDARDS:
                    with self.subTest(header=header, compiler=compiler, standard=standard):
                        language = "c++" if "++" in standard else "c"
                        source = os.path.join(scratch, "use." + ("cpp" if language == "c++" else "c"))
                        with open(source, "w") as f:
                            f.write("#include <orven/%s>\ntypedef int orven_header_compiles;\n" % header)
                        result = command([compiler, "-std=" + standard, *STRICT, "-fsyntax-only", "-I", INCLUDE,
                                          source])
                        self.assertEqual(result.returncode, 0, result.stderr[-3000:])


class Layout(ScratchTest):
    def build_and_run(self, compiler, name, body):
        source = self.write("layout.c", LAYOUT_PROGRAM.replace("@BODY@", body))
        program = os.path.join(self.dir, name)
        language = ["-x", "c++", "-std=c++17"] if compiler.endswith("++") else ["-std=c11"]
        run(compiler, *language, "-Wall", "-Wextra", "-Werror", "-I", INCLUDE, source, "-o", program)
        return run(program).splitlines()

    def test_c_and_cxx_see_the_same_sizes_offsets_and_method_slots(self):
        structs, enums, tables = structures(), enumerations(), interfaces()
        # What the headers are known to hold: the parse found them.
        self.assertIn(("HostServices", "device"), [(s, f) for s, fields in structs for f in fields])
        self.assertEqual(len(dict(structs)["HostServices"]), 27)
        self.assertEqual(len(dict(structs)["ModuleInterface"]), 6)
        self.assertIn("D3DFORMAT", enums)
        self.assertIn("DrawIndexedPrimitiveUP", dict(tables)["IDirect3DDevice8"])
        lines = []
        for name, fields in structs:
            lines.append("    SIZE(%s)" % name)
            lines += ["    FIELD(%s, %s)" % (name, f) for f in fields]
        lines += ["    SIZE(%s)" % e for e in enums]
        for name, methods in tables:
            lines += ["    METHOD(%s, %s)" % (name, m) for m in methods]
        body = "\n".join(lines)
        for c, cxx in (("gcc", "g++"), ("clang", "clang++")):
            with self.subTest(compilers=(c, cxx)):
                seen_by_c = self.build_and_run(c, "layout_c", body)
                seen_by_cxx = self.build_and_run(cxx, "layout_cxx", body)
                self.assertEqual(len(seen_by_c), len(lines))
                self.assertEqual(seen_by_c, seen_by_cxx)
        # C's tables hold nothing beyond the C++ classes' slots: the last method
        # of each is its last entry, or, with none after Release, the two of the
        # virtual destructor that follow it.
        table_sizes = "\n".join(["    SIZE(void*)"] + ["    SIZE(%sVtbl)" % name for name, _ in tables])
        pointer, *sizes = [int(line.split()[-1]) for line in self.build_and_run("gcc", "tables_c", table_sizes)]
        slots = dict(line.rsplit(" ", 1) for line in seen_by_cxx if "::" in line)
        for (name, methods), size in zip(tables, sizes):
            with self.subTest(interface=name):
                self.assertEqual(size // pointer, max(int(slots[name + "::" + methods[-1]]) + 1, 4))

    def test_c_and_cxx_objects_call_the_same_symbols_which_orven_exports(self):
        functions = declared_functions()
        self.assertIn("D3DXCreateTextureFromFileA", functions)
        self.assertIn("orvenStringCreate", functions)
        self.assertNotIn("operator", functions)
        body = "\n".join("    FUNCTION(%s)" % f for f in sorted(functions))
        source = self.write("symbols.c", SYMBOLS_OBJECT.replace("@BODY@", body))
        undefined = {}
        for compiler, language in (("gcc", ["-std=c11"]), ("g++", ["-x", "c++", "-std=c++17"])):
            target = os.path.join(self.dir, compiler + ".o")
            run(compiler, *language, "-c", "-Wall", "-Wextra", "-Werror", "-I", INCLUDE, source, "-o", target)
            undefined[compiler] = set(run("nm", "-u", target).split()) - {"U"}
        self.assertEqual(len(undefined["gcc"]), len(functions) + 1)
        self.assertEqual(undefined["gcc"], undefined["g++"])
        exported = {line.split()[-1] for line in run("nm", "-D", "--defined-only", ORVEN).splitlines()}
        self.assertEqual(undefined["gcc"] - exported, set())


if __name__ == "__main__":
    unittest.main()
