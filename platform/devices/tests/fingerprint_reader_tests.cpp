/*
 * Checks that VendorFingerprintReader gives a reader when its three libraries load and hold the
 * functions expected of them, and otherwise returns null with an error naming what was absent.
 */
#include "platform/devices/fingerprint_reader.h"

#include <gtest/gtest.h>

namespace lumora::devices {
namespace {

TEST(FingerprintReaderTest, LoadsOnlyWhenEveryLibraryAndFunctionIsThere)
{
    const QString module = QStringLiteral(LUMORA_FAKE_ZAZAPI);
    const QString first = QStringLiteral(LUMORA_FAKE_ARTH);
    const QString second = QStringLiteral(LUMORA_FAKE_EALG);
    struct Case
    {
        const char *what;
        FingerprintLibraries names;
        // A fragment looked for in the error, so the wording around it may change.
        const char *reason; // nullptr: loads
    } cases[] = {
        {"missing module", {"/nonexistent/ZAZAPIt", first, second}, "ZAZAPIt"},
        {"a matcher as the module", {first, first, second}, "function missing: ZAZOpenDeviceEx"},
        {"the matchers swapped", {module, second, first}, "function missing: Match2Fp"},
        {"all there", {module, first, second}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        FingerprintReader *reader = VendorFingerprintReader(c.names, &error);
        if (c.reason) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        } else {
            // ASSERT, not EXPECT: a null reader must end the test before isOpen() is called on it.
            ASSERT_NE(reader, nullptr);
            EXPECT_FALSE(reader->isOpen());
            // Kept for the run: the same names give the same reader.
            EXPECT_EQ(VendorFingerprintReader(c.names), reader);
        }
    }
}

} // namespace
} // namespace lumora::devices
