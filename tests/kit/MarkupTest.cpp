#include <gtest/gtest.h>

#include "kit/Markup.h"

namespace {

using kit::TextRun;

TEST(MarkupTest, RunsOfColourAndFont) {
    struct Case {
        const char* text;
        std::vector<TextRun> runs;
    };
    const Case cases[] = {
        {"plain", {{"plain", std::nullopt, std::nullopt}}},
        {"工具官网  {c #C5B4FF}{f 312}example.org     {/f}{/c}",
         {{"工具官网  ", std::nullopt, std::nullopt}, {"example.org     ", 0xFFC5B4FFu, 312}}},
        {"a{c #FF0000}b{/c}c",
         {{"a", std::nullopt, std::nullopt},
          {"b", 0xFFFF0000u, std::nullopt},
          {"c", std::nullopt, std::nullopt}}},
        {"{c #010203}x{c #0A0B0C}y{/c}z{/c}",
         {{"x", 0xFF010203u, std::nullopt},
          {"y", 0xFF0A0B0Cu, std::nullopt},
          {"z", 0xFF010203u, std::nullopt}}},
        {"{f 2}bold{/f}", {{"bold", std::nullopt, 2}}},
        // Not tags: stay as text.
        {"{c red}x", {{"{c red}x", std::nullopt, std::nullopt}}},
        {"{c #12345}x", {{"{c #12345}x", std::nullopt, std::nullopt}}},
        {"{f x}y", {{"{f x}y", std::nullopt, std::nullopt}}},
        {"open {c #FF0000", {{"open {c #FF0000", std::nullopt, std::nullopt}}},
        // Stray closers are dropped; unclosed runs last to the end.
        {"a{/c}b{/f}", {{"ab", std::nullopt, std::nullopt}}},
        {"{c #00FF00}green", {{"green", 0xFF00FF00u, std::nullopt}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit::parseMarkup(c.text), c.runs) << c.text;
    }
    EXPECT_EQ(kit::stripMarkup("a{c #FF0000}b{/c}{f 1}c{/f}"), "abc");
}

}  // namespace
