// What every backend shares: the reference counting of its COM-style objects,
// and the holding of references to them.
#pragma once

#include <cstdint>

namespace platform {

// AddRef and Release for one object behind one or more interfaces. An object
// starts with one reference, the creator's; Release returns the references
// left and deletes the object when none is. A Release after the last one is the
// caller's fault: the object is gone.
template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    ~RefCounted() override = default;

private:
    uint32_t references = 1;
};

// Makes `slot` hold `object` (either may be null) in place of what it held: the
// new one is referenced before the old one is released, so that holding the
// same object again never frees it.
template <class Object>
void holdReference(Object*& slot, Object* object) {
    if (object != nullptr)
        object->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = object;
}

} // namespace platform
