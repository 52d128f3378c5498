/*
 * Checks the look-ups over year-end records: the steps recorded for a year, whether a document
 * belongs to a carry, and the steps' codes and captions. The tests write QC_JZJL rows and document
 * headers straight into the database instead of running a carry, so what the look-ups read is
 * fixed by the test alone.
 */
#include "opening/year_end_marks.h"

#include "testing/core_fixture.h"

using namespace lumora;
using namespace lumora::opening;

namespace {

class YearEndMarksTest : public coretest::CoreTest
{
protected:
    void mark(int year, const char *step) { insert(QStringLiteral("QC_JZJL"), {{"JZND", year}, {"JZBZ", step}}); }
};

TEST_P(YearEndMarksTest, CarriedStepsAreThoseRecordedForTheYearInRunningOrder)
{
    EXPECT_TRUE(CarriedSteps(main(), 2020).isEmpty());
    mark(2020, "kjqj");
    mark(2020, "kcye");
    mark(2019, "kmye");
    // Period was recorded before Stock, yet Stock comes first: the order is the running order, not
    // that of insertion. The 2019 row does not leak in.
    EXPECT_EQ(CarriedSteps(main(), 2020), (QList<CarryStep>{CarryStep::Stock, CarryStep::Period}));
    EXPECT_FALSE(IsYearCarried(main(), 2020));
    mark(2020, "kmye");
    mark(2020, "ysyf");
    mark(2020, "wlye");
    // Five steps are now recorded for 2020; with two of them the year did not count as carried.
    EXPECT_TRUE(IsYearCarried(main(), 2020));
    EXPECT_FALSE(IsYearCarried(main(), 2019));

    // A step is recorded once for a year.
    EXPECT_ANY_THROW(mark(2020, "kcye"));
}

TEST_P(YearEndMarksTest, OnlyADocumentWithTheCarryYearIsCarried)
{
    insert(QStringLiteral("QCKCD_ZB"), {{"ID", "KC1"}, {"SH", "T"}, {"JZND", 2020}, {"JZBZ", "kcye"}});
    insert(QStringLiteral("QCKCD_ZB"), {{"ID", "KC2"}, {"SH", "T"}});
    insert(QStringLiteral("QCKMD_ZB"), {{"ID", "KM1"}, {"SH", "T"}, {"JZND", 2020}, {"JZBZ", "kmye"}});
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "WL1"}, {"SH", "T"}, {"JZND", 2020}, {"JZBZ", "ysyf"}});
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "WL2"}, {"SH", "T"}});

    EXPECT_TRUE(IsCarriedDocument(main(), QStringLiteral("QCKCD_ZB"), QStringLiteral("KC1")));
    EXPECT_FALSE(IsCarriedDocument(main(), QStringLiteral("QCKCD_ZB"), QStringLiteral("KC2")));
    // The table name is matched whatever its case.
    EXPECT_TRUE(IsCarriedDocument(main(), QStringLiteral("qckmd_zb"), QStringLiteral("KM1")));
    EXPECT_TRUE(IsCarriedDocument(main(), QStringLiteral("QCWLD_ZB"), QStringLiteral("WL1")));
    EXPECT_FALSE(IsCarriedDocument(main(), QStringLiteral("QCWLD_ZB"), QStringLiteral("WL2")));
    // An unknown ID, like a table outside the opening documents, answers false instead of failing.
    EXPECT_FALSE(IsCarriedDocument(main(), QStringLiteral("QCWLD_ZB"), QStringLiteral("none")));
    EXPECT_FALSE(IsCarriedDocument(main(), QStringLiteral("XSD_ZB"), QStringLiteral("KC1")));
}

TEST_P(YearEndMarksTest, StepCodesAndCaptions)
{
    CarryStep step = CarryStep::Stock;
    // The variable starts as Stock, so finding Period proves that the upper-case code was matched
    // and the result written.
    ASSERT_TRUE(CarryStepFromCode(QStringLiteral("KJQJ"), step));
    EXPECT_EQ(step, CarryStep::Period);
    EXPECT_FALSE(CarryStepFromCode(QStringLiteral("all"), step));
    EXPECT_EQ(CarryStepCaption(CarryStep::Stock), QStringLiteral("库存结存"));
    EXPECT_EQ(CarryStepCode(CarryStep::OpenItems), QStringLiteral("ysyf"));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(YearEndMarksTest);
