// What the backends share: the reference counting of their COM-style objects,
// the holding of references to them, and the system libraries they open at run
// time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/common/ref_counted.h"
#include "platform/common/system_libraries.h"

namespace {

// Two unrelated interfaces, each with its own AddRef and Release.
template <int>
class IUnknownLike {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknownLike() = default;
};
using IFirst = IUnknownLike<1>;
using ISecond = IUnknownLike<2>;

// One object behind two interfaces, as the media graph is; says when it goes.
class Both final : public platform::RefCounted<IFirst, ISecond> {
public:
    explicit Both(bool& gone) : gone(gone) {}

private:
    ~Both() override { gone = true; }
    bool& gone;
};

TEST(RefCounted, OneCountForEveryInterfaceAndGoneAtTheLastRelease) {
    bool gone = false;
    auto* object = new Both(gone);
    IFirst* first = object;
    ISecond* second = object;
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(gone);
}

TEST(RefCounted, AHeldReferenceGivesWayToTheNextAndSurvivesBeingHeldAgain) {
    bool gone = false;
    IFirst* slot = nullptr;
    platform::holdReference(slot, static_cast<IFirst*>(new Both(gone)));
    EXPECT_EQ(slot->Release(), 1u); // the creator's reference; the slot's is left
    platform::holdReference(slot, slot);
    EXPECT_FALSE(gone);
    platform::holdReference(slot, static_cast<IFirst*>(nullptr));
    EXPECT_TRUE(gone);
    EXPECT_EQ(slot, nullptr);
}

} // namespace

// Each function is found in whichever of the libraries has it; one library that
// cannot be opened leaves none open, and a function none has is not found.
TEST(SystemLibraries, FunctionsAreFoundInAnyOfTheLibrariesOpened) {
    platform::SystemLibraries libraries;
    ASSERT_TRUE(libraries.open({"libm.so.6", "libc.so.6"}));
    std::size_t (*length)(const char*) = nullptr;
    double (*absolute)(double) = nullptr;
    ASSERT_TRUE(libraries.resolve(length, "strlen"));
    ASSERT_TRUE(libraries.resolve(absolute, "fabs"));
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(absolute(-2.5), 2.5);
    EXPECT_FALSE(libraries.resolve(length, "no_such_function_anywhere"));
    EXPECT_EQ(length, nullptr);
    libraries.close();

    EXPECT_FALSE(libraries.open({"libc.so.6", "libno-such-library.so.0"}));
    EXPECT_FALSE(libraries.resolve(length, "strlen"));
}
