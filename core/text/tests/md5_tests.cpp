/*
 * Checks the MD5 functions against a table of texts and their expected uppercase hex digests. Each
 * text goes through md5Hex and then through both output modes of GetMD5Hex, so a difference
 * between the two functions shows up on the same row.
 */
#include "core/text/md5.h"

#include <gtest/gtest.h>

using namespace lumora::core;

namespace {

TEST(Md5, KnownDigests)
{
    // MD5 appends at least one padding byte and eight length bytes: 55 letters make exactly one
    // 64-byte block, while 56 spill into a second.
    const struct { QString text; const char *hex; } cases[] = {
        {QString(), "D41D8CD98F00B204E9800998ECF8427E"},
        {QStringLiteral("a"), "0CC175B9C0F1B6A831C399E269772661"},
        {QStringLiteral("abc"), "900150983CD24FB0D6963F7D28E17F72"},
        {QStringLiteral("message digest"), "F96B697D7CB7938D525A2F31AAF161D0"},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), "C3FCD3D76192E4007DFB496CCA67E13B"},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), "D174AB98D277D9F5A5611C2C9F419D9F"},
        {QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890"), "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // The last block's length boundaries.
        {QString(55, QLatin1Char('a')), "EF1772B6DFF9A122358552954AD0DF65"},
        {QString(56, QLatin1Char('a')), "3B0C8AC703F828B04C6C197006D17218"},
        {QString(63, QLatin1Char('a')), "B06521F39153D618550606BE297466D5"},
        {QString(64, QLatin1Char('a')), "014842D480B571495A4A0363793F7367"},
        // Chinese text is digested as its GBK bytes (C4 E3 BA C3), not as UTF-8.
        {QStringLiteral("你好"), "B94AE3C6D892B29CF48D9BEA819B27B9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(md5Hex(c.text), QString::fromLatin1(c.hex)) << c.text.toStdString();
        QString quoted;
        // Mode "Q" wraps the digest in single quotes; mode "N" below returns it bare.
        GetMD5Hex(c.text, QStringLiteral("Q"), quoted);
        EXPECT_EQ(quoted, QLatin1Char('\'') + QString::fromLatin1(c.hex) + QLatin1Char('\''));
        QString bare;
        GetMD5Hex(c.text, QStringLiteral("N"), bare);
        EXPECT_EQ(bare, QString::fromLatin1(c.hex));
    }
}

} // namespace
