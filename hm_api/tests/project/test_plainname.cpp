/*
 * Checks hm::IsPlainName: single components pass, including names that start with or contain dots;
 * empty names, dot names, names with either slash and an embedded NUL fail.
 */
#include "hm_api/project/plainname_p.h"

#include <gtest/gtest.h>

TEST(PlainName, OnlyOneComponentInsideTheFolder)
{
    for (const char* name : {"PIG_RGB-Whole-(1.0000)", "a.tif", ".hidden", "..a", "a..b"})
        EXPECT_TRUE(hm::IsPlainName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", ".", "..", "/", "a/b", "../x", "a\\b", "/abs", "sub/"})
        EXPECT_FALSE(hm::IsPlainName(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(hm::IsPlainName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}
