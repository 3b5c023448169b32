/*
 * Checks two treatments of member paths with tables of cases: normalising a stored name always
 * yields a path, while resolving a reference against a base folder can refuse and yield nothing.
 */
#include <gtest/gtest.h>

#include "zip_archive/member_path.h"

namespace morvalden {
namespace {

TEST(MemberPath, Normalise)
{
    // A ".." with nothing left to remove is dropped: in "a/../../b" the first removes "a", the
    // second does nothing, and "b" remains. Three dots are an ordinary name.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"./Models\\Part.STEP", "Models/Part.STEP"},
        {"a//b/../c.stp", "a/c.stp"},
        {"../x.ifc", "x.ifc"},
        {"a/../../b", "b"},
        {"dir/", "dir"},
        {"dir\\", "dir"},
        {"/", ""},
        {"./", ""},
        {"", ""},
        {"A/b.stp", "A/b.stp"},
        {"x/./y/..", "x"},
        {"...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_member_path(c.name), c.path) << c.name;
}

TEST(MemberPath, ReferencesStayInsideTheArchive)
{
    const std::optional<std::string> none;
    // From "models/sub/" two steps up reach the root and are accepted, while a third is refused,
    // not dropped. A letter before a colon counts as a drive, a digit does not.
    const struct {
        const char* base;
        std::string name;
        std::optional<std::string> path;
    } cases[] = {
        {"models/sub/", "lib.scad", "models/sub/lib.scad"},
        {"models/sub/", "..\\common\\x.scad", "models/common/x.scad"},
        {"models/sub/", "./a/./b.scad", "models/sub/a/b.scad"},
        {"models/sub/", "../../x.scad", "x.scad"},
        {"models/sub/", "../../../x.scad", none},
        {"models/sub/", "/x.scad", none},
        {"models/sub/", "\\x.scad", none},
        {"models/sub/", "C:x.scad", none},
        {"models/sub/", "z:/x.scad", none},
        {"models/sub/", "1:x.scad", "models/sub/1:x.scad"},
        {"models/sub/", "", "models/sub"},
        {"models/sub/", "bad\xFF.scad", none},
        {"", "../x.scad", none},
        {"", "x.scad", "x.scad"},
        {"", "a/../x.scad", "x.scad"},
        {"", "a/../../x.scad", none},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_archive_reference(c.base, c.name), c.path) << c.base << " + " << c.name;
}

}  // namespace
}  // namespace morvalden
