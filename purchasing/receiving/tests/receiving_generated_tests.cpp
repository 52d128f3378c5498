/*
 * Checks which order, receipt and acceptance documents an audit writes beside the note, and which
 * of them its cancel takes away. Each test sets the GSP switches, saves a two-line note, posts it
 * and counts rows under the note's number. The switches must be set before the posting they are
 * meant for, since the fixture reads them at every audit and cancel.
 */
#include "purchasing/receiving/tests/receiving_fixture.h"

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::purchasing::testing::LineRow;
using lumora::testing::ScriptedResponder;

namespace {

class ReceivingGeneratedTest : public purchasing::testing::ReceivingTest
{
protected:
    // The day count is text, not a number, so that a test can store one that does not parse.
    void switches(bool order, bool receipt, bool acceptance, const QString &days = QStringLiteral("0"))
    {
        ini::IniFile &ini = *core::FormDM->DefaultIni;
        ini.WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateDHD"), order);
        ini.WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateSHD"), receipt);
        ini.WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateYSD"), acceptance);
        ini.WriteString(QStringLiteral("GSP"), QStringLiteral("GenerateDHD_Days"), days);
    }

    QString note2()
    {
        // The lines come to 10 * 5 + 3 * 30 = 140. Only the second has a batch, a shelf life and
        // dates.
        return saveNewNote({{QStringLiteral("Y1"), 10, 5},
                            {QStringLiteral("Y2"), 3, 30, QStringLiteral("B1"), QStringLiteral("A"), 730,
                             QDate(2026, 1, 1), QDate(2028, 1, 1)}});
    }

    int rows(const char *table, const QString &id, const QString &extra = {})
    {
        // The extra condition is appended straight after the ID test, so it has to begin with "
        // and ".
        return count(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)) + extra, {id});
    }
};

TEST_P(ReceivingGeneratedTest, TheAuditWritesTheGspChainUnderTheNotesNumberAndTheCancelRemovesIt)
{
    switches(true, true, true, QStringLiteral("3"));
    const QString id = note2();
    ASSERT_TRUE(auditNote());

    QSqlQuery order = conn().query(QStringLiteral("select SH,ZDSC,RQ,JHRQ,DWBM,ZHJ,SHR from DHD_ZB where ID=?"), {id});
    ASSERT_TRUE(order.next());
    EXPECT_EQ(order.value(0).toString(), QStringLiteral("T"));
    EXPECT_EQ(order.value(1).toString(), QStringLiteral("T"));
    // The order is dated the configured 3 days before the note: 21 December less 3 is the 18th.
    // JHRQ keeps the note's own day.
    EXPECT_EQ(order.value(2).toDateTime().date(), QDate(2026, 12, 18));
    EXPECT_EQ(order.value(3).toDateTime().date(), QDate(2026, 12, 21));
    EXPECT_EQ(order.value(4).toString(), QStringLiteral("G01"));
    EXPECT_DOUBLE_EQ(order.value(5).toDouble(), 140);
    EXPECT_EQ(order.value(6).toString(), QStringLiteral("管理员"));
    // Ends the select before the cancel deletes from the same table, as a read still open can
    // block a write on SQLite.
    order.finish();
    // The condition is part of the count, so 2 means that both lines of the note satisfy it.
    EXPECT_EQ(rows("DHD_MX", id, QStringLiteral(" and YDSL=SL and WDSL=0")), 2);

    EXPECT_EQ(rows("SHD_ZB", id, QStringLiteral(" and SH='T' and SHTX_JL='相符' and YSGJ_JL='合格' and DHYP_JL='合格'")),
              1);
    EXPECT_EQ(rows("SHD_MX", id, QStringLiteral(" and YPBM='Y2' and SCPH='B1' and SL=3")), 1);

    EXPECT_EQ(rows("YSD_ZB", id, QStringLiteral(" and SH='T' and ZDSC='T'")), 1);
    EXPECT_EQ(rows("YSD_MX", id,
                   QStringLiteral(" and HGSL=SL and CY_SL=SL and CY_HG=SL and CY_BZ='合格' and CY_WG='合格' "
                                  "and CY_SMS='有' and JYBGS='有' and YSJL='合格'")),
              2);
    // Only the first ten characters are compared, which leaves out the time part.
    EXPECT_EQ(text(QStringLiteral("select DHRQ from YSD_MX where ID=? and NB=2"), {id}).left(10),
              QStringLiteral("2026-12-21"));

    ASSERT_TRUE(cancelNote());
    for (const char *table : {"DHD_ZB", "DHD_MX", "SHD_ZB", "SHD_MX", "YSD_ZB", "YSD_MX"})
        EXPECT_EQ(rows(table, id), 0) << table;
}

TEST_P(ReceivingGeneratedTest, AGenuineDocumentOfTheSameNumberIsNeitherReplacedNorRemoved)
{
    switches(true, false, false);
    const QString id = note2();
    // This row has the note's number but another supplier and SH 'F', so a replacement would show.
    insert(QStringLiteral("DHD_ZB"), {{"ID", id}, {"SH", "F"}, {"DWBM", "G09"}});
    insert(QStringLiteral("DHD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y3"}, {"SL", 7}});
    {
        // The warning comes back with the audit, to be shown after its transaction.
        const documents::Outcome audited = audit();
        // The existing order does not stop the audit; it only adds a warning to a successful
        // outcome.
        ASSERT_TRUE(audited.done());
        EXPECT_EQ(audited.warnings,
                  QStringList{QStringLiteral("采购订货单[") + id + QStringLiteral("]已存在，没有自动生成。")});
    }
    ASSERT_TRUE(cancelNote());
    EXPECT_EQ(rows("DHD_ZB", id, QStringLiteral(" and DWBM='G09' and SH='F'")), 1);
    EXPECT_EQ(rows("DHD_MX", id, QStringLiteral(" and YPBM='Y3' and SL=7")), 1);
    // The count above finds the old line intact; this one shows that no generated line was added
    // beside it.
    EXPECT_EQ(rows("DHD_MX", id), 1);
}

TEST_P(ReceivingGeneratedTest, ADayCountThatIsNoIntegerSkipsOnlyTheOrderAndASwitchTurnedOffKeepsItsDocument)
{
    switches(true, true, false, QStringLiteral("x"));
    const QString id = note2();
    {
        ScriptedResponder responder;
        // The message belongs to reading the switches, which comes before the posting, so the
        // responder must be in place before audit().
        responder.expectMessage(QStringLiteral("[生成采购订货单的日期提前天数]不是合法的整数！"), ui::Answer::Ok);
        ASSERT_TRUE(audit().done());
    }
    // The bad day count costs only the order: the receipt is written and the note itself is
    // audited.
    EXPECT_EQ(rows("DHD_ZB", id), 0);
    EXPECT_EQ(rows("SHD_ZB", id), 1);
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));

    // The receipt's switch goes off after the audit: its document stays when the audit is cancelled.
    switches(false, false, false);
    // The cancel reads the switches afresh, finds the receipt's off and leaves the header and both
    // lines in place.
    ASSERT_TRUE(cancelNote());
    EXPECT_EQ(rows("SHD_ZB", id), 1);
    EXPECT_EQ(rows("SHD_MX", id), 2);
}

LUMORA_INSTANTIATE_ENGINES(ReceivingGeneratedTest);

} // namespace
