// orven/interface.h: what lets each SDK header declare its types once for C
// (C11 or later) and C++ (C++17 or later), with one layout.
//
// - ORVEN_ENUM(name) { ... }: a 32-bit enumeration. C++ gets `enum name :
//   uint32_t`; C gets the enumerators and `name` as uint32_t, since C before C23
//   cannot fix an enumeration's type.
//   ORVEN_UNSIGNED_ENUM { ... } is the same without a name.
// - ORVEN_CONSTANT(type, name, value): a constant usable in constant
//   expressions: `inline constexpr` in C++, an enumerator in C.
//   ORVEN_STATIC_ASSERT is static_assert in both.
// - ORVEN_INTERFACE(name, base) { ... }: a reference-counted device object. C++
//   gets an abstract class derived from `base`; C gets `struct name { const
//   nameVtbl* lpVtbl; }` and the table of function pointers `nameVtbl`, each
//   taking the object first. ORVEN_INHERITED(name) opens a C table with the
//   entries of IDirect3DUnknown8 (in C++ they are inherited). One method:
//   `ORVEN_METHOD(result, Name)(ORVEN_SELF(interface) parameters...) ORVEN_PURE;`,
//   or ORVEN_SELF_ONLY(interface) for a method without parameters.
// - ORVEN_CALL(object, method, ...) and ORVEN_CALL0(object, method) call a
//   method in either language; the headers name one macro per method on top of
//   them, `Interface_Method(object, ...)`. In C the object is evaluated twice.
// - ORVEN_SYMBOL(name): the linker name of a host function declared in C++
//   with C++ linkage (the host exports it so), given to C; nothing in C++.
//   ORVEN_REF is such a function's reference parameter: `&` in C++, `*` in C,
//   passed alike.
// - ORVEN_EXTERN_C: C linkage, in C++.
#pragma once

#ifdef __cplusplus

#define ORVEN_ENUM(name) enum name : uint32_t
#define ORVEN_UNSIGNED_ENUM enum : uint32_t
#define ORVEN_CONSTANT(type, name, value) inline constexpr type name = static_cast<type>(value)
#define ORVEN_STATIC_ASSERT(condition, message) static_assert(condition, message)
#define ORVEN_EXTERN_C extern "C"
#define ORVEN_SYMBOL(name)
#define ORVEN_REF &

#define ORVEN_INTERFACE(name, base) struct name : base
#define ORVEN_INHERITED(name)
#define ORVEN_METHOD(result, method) virtual result method
#define ORVEN_SELF(name)
#define ORVEN_SELF_ONLY(name) void
#define ORVEN_PURE = 0

#define ORVEN_CALL(object, method, ...) ((object)->method(__VA_ARGS__))
#define ORVEN_CALL0(object, method) ((object)->method())

#else

#define ORVEN_ENUM(name)                                                                                     \
    typedef uint32_t name;                                                                                   \
    enum name
#define ORVEN_UNSIGNED_ENUM enum
#define ORVEN_CONSTANT(type, name, value) enum { name = (type)(value) }
#define ORVEN_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#define ORVEN_EXTERN_C
#define ORVEN_SYMBOL(name) __asm__(name)
#define ORVEN_REF *

#define ORVEN_INTERFACE(name, base)                                                                          \
    typedef struct name##Vtbl name##Vtbl;                                                                    \
    struct name {                                                                                            \
        const name##Vtbl* lpVtbl;                                                                            \
    };                                                                                                       \
    struct name##Vtbl
// The C++ class's virtual destructor takes two entries after Release (the
// complete and the deleting destructor); C never calls them.
#define ORVEN_INHERITED(name)                                                                                \
    uint32_t (*AddRef)(name * self);                                                                         \
    uint32_t (*Release)(name * self);                                                                        \
    void (*cxxDestructor[2])(name * self);
#define ORVEN_METHOD(result, method) result(*method)
#define ORVEN_SELF(name) name *self,
#define ORVEN_SELF_ONLY(name) name* self
#define ORVEN_PURE

#define ORVEN_CALL(object, method, ...) ((object)->lpVtbl->method((object), __VA_ARGS__))
#define ORVEN_CALL0(object, method) ((object)->lpVtbl->method(object))

#endif
