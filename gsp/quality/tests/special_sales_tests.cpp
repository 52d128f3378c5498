/*
 * Checks which sales lines reach a special sales list. A line is expected when its slip is
 * audited, dated within the period and belongs to the chosen department or a section of it, and
 * when its drug has the one matching kind and is not hidden. arrange stores drugs that differ in
 * kind and hidden mark, slip stores a sale with its lines, and the list is read after tbHZClick.
 */
#include "gsp/quality/special_sales.h"

#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QDateEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

class SpecialSalesTest : public GspTest
{
protected:
    void arrange() override
    {
        departments({"01", "0101", "02"});
        const auto drug = [this](const char *code, const char *kind, const QVariant &hidden) {
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u("药") + QLatin1String(code)}, {"TSFL", u(kind)},
                                             {"BJ", hidden}, {"QY_FLAG", "T"}});
        };
        // E1 and E2 differ only in an empty and a null mark, and both count as visible; H1 with
        // "*" is hidden.
        drug("E1", "含麻黄碱类复方制剂", "");
        drug("E2", "含麻黄碱类复方制剂", QVariant());
        drug("H1", "含麻黄碱类复方制剂", "*");
        // The trailing blank makes this another kind, so the comparison has to be exact.
        drug("O1", "含麻黄碱类复方制剂 ", "");
        drug("O2", "精神药品", "");
    }

    void slip(const char *id, const QDateTime &at, const char *audited, const char *department,
              std::initializer_list<const char *> drugs)
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", at}, {"SH", audited}, {"BMBM", department},
                                          {"BMMC", u("门店") + QLatin1String(department)}, {"DWMC", u("张三")},
                                          {"SFZH", "330101199001011234"}, {"LXDZ", u("杭州")}, {"LXDH", "0571"},
                                          {"JBRMC", u("营业员")}, {"ZDR", u("收银")}});
        int line = 0;
        // Number and quantity both follow the position: E1, third in XSD1, is sold in quantity 3,
        // which identifies it in the result.
        for (const char *code : drugs) {
            ++line;
            insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", line}, {"NB", line}, {"YPBM", code},
                                              {"YPMC", u("药") + QLatin1String(code)}, {"SCPH", "P1"}, {"SL", line}});
        }
    }
};

TEST_P(SpecialSalesTest, ListsAuditedLinesOfVisibleEphedrineCompoundsOnly)
{
    // XSD1 falls late on the last day and counts; XSD4 starts at the first moment after it and
    // does not. XSD2 is not audited, and XSD5 belongs to 02.
    slip("XSD1", day(12, 21, QTime(23, 30)), "T", "0101", {"E2", "O1", "E1", "H1", "O2"});
    slip("XSD2", day(12, 20, QTime(9, 0)), "F", "01", {"E1"});
    slip("XSD3", day(12, 20, QTime(10, 0)), "T", "01", {"E1"});
    slip("XSD4", day(12, 22, QTime(0, 0)), "T", "01", {"E1"});
    slip("XSD5", day(12, 20, QTime(11, 0)), "T", "02", {"E1"});
    TFormGSP_HMHJLFFZJXSDJB_List window;
    EXPECT_EQ(window.AddButton(), nullptr);
    window.DateFrom()->setDate(QDate(2026, 12, 20));
    window.DateTo()->setDate(QDate(2026, 12, 21));
    window.DepartmentBox()->setCurrentIndex(window.DepartmentBox()->findData(QStringLiteral("01")));
    window.tbHZClick();
    // Department, then date, then slip and line order; each line with its slip's buyer.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        ID   | BMMC     | YPBM | SL | DWMC | SFZH               | LXDZ | LXDH | JBRMC  | ZDR
        XSD3 | 门店01   | E1   | 1  | 张三 | 330101199001011234 | 杭州 | 0571 | 营业员 | 收银
        XSD1 | 门店0101 | E2   | 1  | 张三 | 330101199001011234 | 杭州 | 0571 | 营业员 | 收银
        XSD1 | 门店0101 | E1   | 3  | 张三 | 330101199001011234 | 杭州 | 0571 | 营业员 | 收银
    )")));
    EXPECT_EQ(window.PrintHeader(), u("日期范围:2026-12-20 00:00:00至2026-12-21 23:59:59"));

    // Audited later, a slip shows under its own date.
    main().execute(QStringLiteral("update XSD_ZB set SH='T' where ID='XSD2'"));
    window.tbHZClick();
    // XSD2 at 9:00 now leads XSD3 at 10:00.
    EXPECT_EQ(column(window.Rows(), "ID").join(QLatin1Char(',')), QStringLiteral("XSD2,XSD3,XSD1,XSD1"));
}

LUMORA_INSTANTIATE_ENGINES(SpecialSalesTest);

} // namespace
} // namespace lumora::gsp
