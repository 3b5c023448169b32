/*
 * Loads the built library with dlopen and calls it through looked-up symbols instead of linking to
 * it. One test resolves the public functions and drives a scene through a refused mesh; the other
 * lists the dynamic symbols with nm to show that nothing else is exported. The fixture opens the
 * library before each test and closes it afterwards.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>

#include "morvalden/morvalden_terminal.h"
#include "terminal/external_tools.h"

namespace morvalden::terminal {
namespace {

constexpr const char* kExports[] = {
    "morvalden_viewer_abi_version",         "morvalden_viewer_name",       "morvalden_viewer_last_error",
    "morvalden_viewer_scene_new",           "morvalden_viewer_scene_add_mesh",
    "morvalden_viewer_scene_add_polylines", "morvalden_viewer_scene_free", "morvalden_viewer_show",
    "morvalden_viewer_view",
};

// The library as a host loads it.
class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW makes unresolved functions fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols out of the global scope.
        handle_ = dlopen(MORVALDEN_TERMINAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp has failed, so the handle can be null here.
        if (handle_ != nullptr) dlclose(handle_);
    }
    // F comes from the header's own declaration through decltype, so calls are checked against the
    // public signature. An unknown name gives a null pointer.
    template <class F>
    F* function(const char* name)
    {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

TEST_F(SharedLibrary, ExportsTheNineFunctionsThatWork)
{
    for (const char* name : kExports) EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    EXPECT_EQ(function<decltype(morvalden_viewer_abi_version)>("morvalden_viewer_abi_version")(), 0x10000u);
    auto scene_new = function<decltype(morvalden_viewer_scene_new)>("morvalden_viewer_scene_new");
    auto add_mesh = function<decltype(morvalden_viewer_scene_add_mesh)>("morvalden_viewer_scene_add_mesh");
    auto last_error = function<decltype(morvalden_viewer_last_error)>("morvalden_viewer_last_error");
    auto scene_free = function<decltype(morvalden_viewer_scene_free)>("morvalden_viewer_scene_free");
    MorvaldenViewerScene* scene = scene_new("t");
    ASSERT_NE(scene, nullptr);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t indices[] = {0, 1, 3};
    EXPECT_FALSE(add_mesh(scene, positions, nullptr, 3, indices, 3, nullptr, nullptr));
    EXPECT_STREQ(last_error(), "add_mesh: index 3 is past the 3 vertices");
    scene_free(scene);
}

TEST_F(SharedLibrary, DefinesNoOtherDynamicSymbol)
{
    MORVALDEN_REQUIRE_TOOL("nm");
    // For defined symbols nm prints address, kind and name, which is why the loop reads three
    // words at a time.
    const auto run = testing_tools::run_tool(std::string("nm -D --defined-only ") + MORVALDEN_TERMINAL_LIBRARY);
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    std::string address, kind, name;
    int exported = 0;
    while (lines >> address >> kind >> name) {
        EXPECT_EQ(name.rfind("morvalden_viewer_", 0), 0u) << name;
        ++exported;
    }
    // The prefix check alone would accept an extra function named in the same style; the count
    // catches it.
    EXPECT_EQ(exported, 9);
}

}  // namespace
}  // namespace morvalden::terminal
