// Libraries come from the system's folder only once the program has
// started: a library planted beside the program, which the system's default
// search finds first, is no longer found by its bare name, while the
// system's own still are. A program of its own, since the search order
// changes for the whole process.
#include "platform/process/process.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kPlanted[] = L"strovane_planted.dll";  // beside this program (planted_library.cpp)

TEST(LibrarySearch, ALibraryPlantedBesideTheProgramIsNotLoaded) {
    // Before: the default search finds the planted library in the
    // program's folder, so the check below can fail.
    const HMODULE before = LoadLibraryW(kPlanted);
    ASSERT_NE(before, nullptr) << "the planted library is not beside the program";
    ASSERT_NE(GetProcAddress(before, "PlantedLibraryWasLoaded"), nullptr);
    ASSERT_TRUE(FreeLibrary(before));
    ASSERT_EQ(GetModuleHandleW(kPlanted), nullptr) << "still loaded";

    platform::process::LoadLibrariesFromSystemOnly();

    const HMODULE after = LoadLibraryW(kPlanted);
    EXPECT_EQ(after, nullptr) << "the planted library was loaded";
    if (after != nullptr)
        FreeLibrary(after);
    const HMODULE system = LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr) << "a library of the system's folder is still found";
    if (system != nullptr)
        FreeLibrary(system);
}

} // namespace
