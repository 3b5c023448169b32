// Folded names compare word by word; they must answer as a byte-by-byte
// compare of the folded bytes does, for every length and for bytes next to
// the letters that fold ('@', '[', '`', '{') and above 0x7F.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "express/folded_name.h"

namespace morvalden {
namespace {

bool plain_equal(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
    };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

TEST(FoldedName, WordCompareAnswersAsTheByteCompare)
{
    const std::string alphabet = "aAzZ_@`[{\xC1\xE1";
    std::mt19937 random(7);
    int equal = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = random() % 21;
        std::string a(size, ' ');
        for (char& c : a) c = alphabet[random() % alphabet.size()];
        // b is a with a few bytes swapped for their other case or for another byte.
        std::string b = a;
        const int changes = static_cast<int>(random() % 3);
        for (int k = 0; k < changes && size > 0; ++k) {
            char& c = b[random() % size];
            if (random() % 2) {
                c = alphabet[random() % alphabet.size()];
            } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                c = static_cast<char>(c ^ 0x20);
            }
        }
        const bool expected = plain_equal(a, b);
        equal += expected ? 1 : 0;
        const FoldedName fa(a);
        const FoldedName fb(b);
        ASSERT_EQ(fa == fb, expected) << a << " | " << b;
        if (expected) {
            EXPECT_EQ(fa.hash, fb.hash) << a << " | " << b;
        }
        // Equal hashes with different bytes must still compare by the bytes.
        FoldedName forged(b);
        forged.hash = fa.hash;
        ASSERT_EQ(fa == forged, expected) << a << " | " << b;
    }
    EXPECT_GT(equal, 1000);  // both answers were exercised
    EXPECT_LT(equal, 19000);
}

// In place, eight bytes at a time: every length up to past four words, so
// that a missed tail or a word written over its neighbour shows.
TEST(FoldedName, FoldingInPlaceAnswersAsTheByteFold)
{
    const std::string alphabet = "aAzZmM_@`[{\x7F\xC1\xDA\xE1";
    std::mt19937 random(11);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = random() % 41;
        std::string text(size, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        std::string expected = text;
        for (char& c : expected)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        fold_ascii_letters(text);
        ASSERT_EQ(text, expected);
    }
}

}  // namespace
}  // namespace morvalden
