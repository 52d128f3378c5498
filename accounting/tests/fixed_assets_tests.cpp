/*
 * Checks fixed-asset cards from entry to ledger: the arithmetic and required fields of a card,
 * saving, reducing and deleting it, the voucher for a change, and monthly depreciation with its
 * audit, cancel and voucher. Cards go in through SaveCard, and a period runs in the order
 * generate, audit, voucher. The results are then read back with SQL from FA_Info, FA_Change,
 * FA_Depreciation and the JZPZ tables and compared with amounts worked out by hand. Some states
 * are set by a direct update instead. The final test runs the period steps from two connections at
 * once.
 */
#include "accounting/fixed_assets.h"

#include "accounting/vouchers.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/db/field.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>

#include <barrier>
#include <mutex>
#include <thread>

namespace lumora::accounting::assets {
namespace {

const QString kLifeCaption = QStringLiteral("从入账日期起预计使用期间数：");

// Gives each test a login, the three accounts a card posts to, and helpers that take the place of
// the card dialog: newCard for an addition, loaded for an edit or a reduction. The expected
// amounts start from newCard's defaults, so a change to one of those shifts figures in many tests.
class AssetsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_KM"), {{"ID", "1601"}, {"BM", "1601"}, {"MC", "固定资产"}, {"QC", "固定资产"},
                                         {"FL", "1"}, {"CC", 0}, {"FX", "借"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_KM"), {{"ID", "1602"}, {"BM", "1602"}, {"MC", "累计折旧"}, {"QC", "累计折旧"},
                                         {"FL", "1"}, {"CC", 0}, {"FX", "贷"}, {"QY_FLAG", "T"}});
        // The card keeps just the code 500301, yet its voucher lines are expected as 5003/500301.
        // The first level is found in the path in this ID, so the ID has to stay the full path.
        insert(QStringLiteral("BM_KM"), {{"ID", "5003,500301"}, {"BM", "500301"}, {"MC", "折旧费"},
                                         {"QC", "营业费用 - 折旧费"}, {"FL", "5"}, {"CC", 1}, {"FX", "借"},
                                         {"QY_FLAG", "T"}});
    }

    // Null comes back as an empty string, so a comparison with QString() cannot tell null from
    // empty text. Tests that must see a null call scalar themselves and use isNull.
    QString text(const QString &sql, const QVariantList &params = {})
    {
        const QVariant v = main().scalar(sql, params);
        return v.isNull() ? QString() : db::convert::toText(v);
    }
    double number(const QString &sql, const QVariantList &params = {})
    {
        return db::convert::toFloat(main().scalar(sql, params));
    }
    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }

    // A straight-line card ready to save: 12000, nothing before entry, residual 600, 60 periods.
    static CardEdit newCard(const QString &code, const QVariantMap &changes = {})
    {
        CardEdit e;
        e.action = kAddition;
        e.lifeSpanCaption = kLifeCaption;
        e.card = {{"Code", code},
                  {"Name", "叉车" + code},
                  {"TypeCode", "01"},
                  {"TypeName", "运输设备"},
                  {"AddMode", "购入"},
                  {"UseState", "使用中"},
                  {"UseDept", "总部"},
                  {"InState", kInRegister},
                  {"DepMode", kStraightLine},
                  {"InDate", QDateTime(QDate(2026, 3, 10), QTime(0, 0))},
                  {"UseDate", QDateTime(QDate(2026, 3, 10), QTime(0, 0))},
                  {"FaSubCode", "1601"},
                  {"FaSubName", "固定资产"},
                  {"AccDepSubCode", "1602"},
                  {"AccDepSubName", "累计折旧"},
                  {"DepExpSubCode", "500301"},
                  {"DepExpSubName", "营业费用 - 折旧费"},
                  {"OrgValue", 12000.0},
                  {"LifeSpan", 60.0},
                  {"NetValue", 600.0},
                  {"LastDepPerid", 0.0},
                  {"LastDepValue", 0.0}};
        // The changes go in before the figures are computed, so PerValue and the rest follow the
        // changed inputs. The derived fields are inserted last and overwrite a value passed in
        // changes, which is why tests that need their own AccDepPerid update FA_Info after the
        // save.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            e.card.insert(it.key(), it.value());
        CardFigures f;
        f.orgValue = e.card.value("OrgValue").toDouble();
        // A new card has nothing depreciated since entry, so the accumulated figures start equal
        // to the ones from before entry.
        f.lastDepPerid = f.accDepPerid = e.card.value("LastDepPerid").toDouble();
        f.lastDepValue = f.accDepValue = e.card.value("LastDepValue").toDouble();
        f.lifeSpan = e.card.value("LifeSpan").toDouble();
        f.netValue = e.card.value("NetValue").toDouble();
        RecomputeCard(f, CardFigure::OrgValue);
        e.card.insert("AccDepPerid", f.accDepPerid);
        e.card.insert("AccDepValue", f.accDepValue);
        e.card.insert("RemainderValue", f.remainderValue);
        // A figure without a value is stored as null, which keeps "cannot be computed" apart from
        // a computed 0.
        e.card.insert("PerValue", f.perValue ? QVariant(*f.perValue) : QVariant());
        e.card.insert("PerRate", f.perRate ? QVariant(*f.perRate) : QVariant());
        e.card.insert("NetRate", f.netRate ? QVariant(*f.netRate) : QVariant());
        return e;
    }

    void addCard(const QString &code, const QVariantMap &changes = {}) { SaveCard(main(), newCard(code, changes)); }

    // The card as the dialog loads it for an edit or a reduction.
    CardEdit loaded(const QString &code, const QString &action)
    {
        CardEdit e;
        e.action = action;
        e.lifeSpanCaption = kLifeCaption;
        main().read(QStringLiteral("select * from FA_Info where Code=?"), {code}, [&](QSqlQuery &q) {
            if (!q.next())
                return;
            const QSqlRecord r = q.record();
            // Column names are compared without regard to case and stored under the spelling in
            // this list, since engines can report names in different case. A column that is not
            // listed does not reach the card, so a new card field has to be added here to survive
            // a load.
            for (int i = 0; i < r.count(); ++i)
                for (const char *c : {"Code", "Name", "TypeCode", "TypeName", "AddMode", "UseState", "UseDept",
                                         "InState", "DepMode", "InDate", "UseDate", "CutDate", "CutMode", "FaSubCode",
                                         "FaSubName", "AccDepSubCode", "AccDepSubName", "DepExpSubCode",
                                         "DepExpSubName", "OrgValue", "LifeSpan", "NetValue", "LastDepPerid",
                                         "LastDepValue", "AccDepPerid", "AccDepValue", "RemainderValue", "PerValue",
                                         "PerRate", "NetRate"})
                    if (r.fieldName(i).compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
                        e.card.insert(QLatin1String(c), q.value(i));
        });
        // A retired card is in reduction mode even when it is only being edited, because CutMode
        // and CutDate are then the fields open to change.
        e.reductionMode = action == kReduction || e.card.value("InState").toString() == kRetired;
        // These two remember the accumulated figures as they were at load time. SaveCard is
        // expected to refuse when the table has moved on since, so they must come from the row
        // just read and not follow later changes to the card.
        e.loadedAccDepPerid = e.card.value("AccDepPerid").toDouble();
        e.loadedAccDepValue = e.card.value("AccDepValue").toDouble();
        return e;
    }

    // The cut date is one day before the 21 December that the tests pass to the voucher calls, so
    // a test can tell which of the two dates a voucher.
    void reduce(const QString &code, const QString &mode = QStringLiteral("报废"))
    {
        CardEdit e = loaded(code, kReduction);
        e.card.insert("CutMode", mode);
        e.card.insert("CutDate", QDateTime(QDate(2026, 12, 20), QTime(0, 0)));
        SaveCard(main(), e);
    }

    // Puts the account set into use with the given year and month as the current one. Earlier
    // months then count as closed: after (2026, 4) a voucher dated 2026-03-10 is refused.
    void startSet(int year, int month)
    {
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=?,DQYF=?"), {year, month});
    }

    // Drops the row count that GenerateDepreciation returns; a test that needs it calls the
    // function itself. With afterEntry left true, a card entered in March 2026 gets its first row
    // for 202604.
    void generate(const QString &period, bool afterEntry = true)
    {
        GenerateDepreciation(main(), period, QDate(2026, 12, 21), afterEntry);
    }

    // Voucher lines as "account D/C amount", in order.
    QStringList voucherLines(const QString &id)
    {
        // A null JFJE means the line is a credit, and the amount is then taken from DFJE. A line
        // stored without KM1BM shows nothing before the slash, as in "/1002 C 10000.00".
        QStringList lines;
        main().read(QStringLiteral("select KMBM,JFJE,DFJE,KM1BM,KM2BM from JZPZ_MX where ID=? order by XH"), {id},
                    [&](QSqlQuery &q) {
                        while (q.next())
                            lines << QStringLiteral("%1/%2 %3 %4")
                                         .arg(q.value(3).toString(), q.value(0).toString(),
                                              q.value(1).isNull() ? QStringLiteral("C") : QStringLiteral("D"))
                                         .arg(db::convert::toFloat(q.value(1).isNull() ? q.value(2) : q.value(1)), 0,
                                              'f', 2);
                    });
        return lines;
    }

    // Returns an empty string when the action goes through, so comparing with QString() asserts
    // success. An exception that is not a BusinessError passes on and fails the test.
    QString refusal(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const core::BusinessError &e) {
            return e.message();
        }
        return {};
    }
};

// ---- Card figures and checks

TEST(AssetCardFigures, DerivedFiguresFollowTheChangedField)
{
    // (12000 - 600) / 60 gives 190 per period and 600 / 12000 gives 5 percent; 1.67 is 100 / 60
    // rounded to two places. The -1 in value_or stands for an empty figure and matches none of the
    // expected values.
    CardFigures f;
    f.orgValue = 12000;
    f.netValue = 600;
    f.lifeSpan = 60;
    RecomputeCard(f, CardFigure::OrgValue);
    EXPECT_DOUBLE_EQ(f.remainderValue, 12000.00);
    EXPECT_DOUBLE_EQ(f.perValue.value_or(-1), 190.00);
    EXPECT_DOUBLE_EQ(f.perRate.value_or(-1), 1.67);
    EXPECT_DOUBLE_EQ(f.netRate.value_or(-1), 5.00);

    // No life, or a residual not below the net value: nothing per period.
    for (auto [life, residual] : {std::pair{0.0, 600.0}, {-3.0, 600.0}, {60.0, 12000.0}, {60.0, 13000.0}}) {
        // The copy starts with 190 and 1.67 from above, so empty results prove that RecomputeCard
        // clears old figures and does not merely leave them unset.
        CardFigures g = f;
        g.lifeSpan = life;
        g.netValue = residual;
        RecomputeCard(g, CardFigure::LifeSpan);
        EXPECT_FALSE(g.perValue.has_value()) << life << " " << residual;
        EXPECT_FALSE(g.perRate.has_value());
    }
    // An original value of 0 leaves the residual rate as it was.
    CardFigures z = f;
    z.orgValue = 0;
    z.netValue = 100;
    RecomputeCard(z, CardFigure::NetValue);
    EXPECT_DOUBLE_EQ(z.netRate.value_or(-1), 5.00);

    // 3000 audited since entry on 2000 before it: correcting the figure before entry keeps them.
    CardFigures e = f;
    e.lastDepValue = 2000;
    e.accDepValue = 5000;
    e.lastDepPerid = 10;
    e.accDepPerid = 25;
    e.lastDepValue = 2500;
    // The last argument is the value the field had before the change. The total moves by the
    // difference, 5000 + (2500 - 2000) = 5500, which leaves 12000 - 5500 = 6500. Below, the
    // periods go 25 + (12 - 10) = 27 in the same way.
    RecomputeCard(e, CardFigure::LastDepValue, 2000);
    EXPECT_DOUBLE_EQ(e.accDepValue, 5500.00);
    EXPECT_DOUBLE_EQ(e.remainderValue, 6500.00);
    e.lastDepPerid = 12;
    RecomputeCard(e, CardFigure::LastDepPerid, 10);
    EXPECT_DOUBLE_EQ(e.accDepPerid, 27.00);
}

TEST(AssetCardChecks, TheFirstMissingFieldIsNamedWithItsPage)
{
    // One step of filling in the card. The value is inserted only after CheckCard has complained
    // about the field, so the rows must stand in the order in which CheckCard tests the fields.
    struct Step
    {
        const char *field;
        QVariant value;
        const char *message;
        CardPage page;
    };
    const Step steps[] = {
        {"TypeCode", "01", "还没有填写[资产类别]呢！", CardPage::Basic},
        {"AddMode", "购入", "还没有填写[增加方式]呢！", CardPage::Basic},
        {"UseState", "使用中", "还没有填写[使用情况]呢！", CardPage::Depreciation},
        {"UseDept", "总部", "还没有填写[使用部门]呢！", CardPage::Depreciation},
        {"FaSubCode", "1601", "还没有填写[固定资产科目]呢！", CardPage::Basic},
        {"AccDepSubCode", "1602", "还没有填写[固累计折旧科目]呢！", CardPage::Basic},
        {"DepExpSubCode", "5003", "还没有填写[折旧费用科目]呢！", CardPage::Basic},
        {"OrgValue", 100.0, "还没有填写[原值]呢！", CardPage::Depreciation},
        {"LifeSpan", 10.0, "还没有填写[从入账日期起预计使用工作量]呢！", CardPage::Depreciation},
    };
    CardEdit e;
    e.action = kAddition;
    // The expected message for LifeSpan carries this caption without its closing colon, so the
    // wording follows the depreciation mode shown in the dialog.
    e.lifeSpanCaption = QStringLiteral("从入账日期起预计使用工作量：");
    e.card = {{"Code", "A1"}, {"DepMode", kWorkload}};
    for (const Step &s : steps) {
        const auto check = CheckCard(e);
        // This has to be an ASSERT: the lines after it dereference check, which is undefined for
        // an empty optional.
        ASSERT_TRUE(check.has_value()) << s.field;
        EXPECT_EQ(check->message, QString::fromUtf8(s.message));
        EXPECT_EQ(check->page, s.page);
        EXPECT_EQ(check->field, QLatin1String(s.field));
        e.card.insert(QLatin1String(s.field), s.value);
    }
    EXPECT_FALSE(CheckCard(e).has_value());

    // Without depreciation neither the two accounts nor an original value are needed.
    CardEdit none;
    none.action = kAddition;
    none.card = {{"TypeCode", "01"}, {"AddMode", "购入"},    {"UseState", "使用中"}, {"UseDept", "总部"},
                 {"FaSubCode", "1601"}, {"DepMode", kNoDepreciation}, {"OrgValue", 0.0}};
    // The card has no LifeSpan either, so that demand is dropped as well.
    EXPECT_FALSE(CheckCard(none).has_value());

    // A reduction asks for CutMode alone. This card has none of the fields an addition needs and
    // still passes once the mode is there.
    CardEdit cut;
    cut.action = kReduction;
    cut.reductionMode = true;
    EXPECT_EQ(CheckCard(cut)->message, QStringLiteral("还没有填写[减少方式]呢！"));
    cut.card.insert("CutMode", "出售");
    EXPECT_FALSE(CheckCard(cut).has_value());

    QList<QVariantMap> attachments{{{"SN", 1}}, {{"SN", 4}}};
    // The next number is one past the highest, not the count plus one: 1 and 4 give 5, where
    // counting would give 3. Numbers in a gap are not handed out again.
    EXPECT_EQ(NextAttachmentSn(attachments), 5);
    EXPECT_EQ(NextAttachmentSn({}), 1);
}

// ---- Card save and delete

TEST_P(AssetsTest, AnAdditionWritesCardChangeRowAndAttachmentsTogether)
{
    // The 2280 written off before entry lowers the amount per period to (12000 - 2280 - 600) / 60
    // = 152, because the life of 60 counts from entry.
    CardEdit e = newCard(QStringLiteral("A1"), {{"LastDepPerid", 12.0}, {"LastDepValue", 2280.0}});
    e.attachments = {{{"SN", 1}, {"Name", "充电器"}, {"Amount", 2.0}, {"Moneys", 300.0}},
                     {{"SN", 3}, {"Name", "货叉"}}};
    SaveCard(main(), e);
    EXPECT_EQ(text(QStringLiteral("select InState from FA_Info where Code='A1'")), kInRegister);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select PerValue from FA_Info where Code='A1'")), 152.00);
    EXPECT_EQ(text(QStringLiteral("select ChangeType from FA_Change where FaCode='A1'")), QStringLiteral("增加:购入"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select OrgValueDedit from FA_Change where FaCode='A1'")), 12000.00);
    // An addition fills the Dedit columns for both amounts and a reduction the Credit columns. For
    // accumulated depreciation this is the opposite of the voucher, which credits 1602 on an
    // addition and debits it on a reduction.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepDedit from FA_Change where FaCode='A1'")), 2280.00);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Attachment where FaCode='A1'")), 2);

    // The code taken meanwhile, and a save failing half-way: nothing of either stays.
    EXPECT_EQ(refusal([&] { SaveCard(main(), newCard(QStringLiteral("A1"))); }), QStringLiteral("该[固定资产编号]已存在！"));
    CardEdit broken = newCard(QStringLiteral("A2"));
    // Two attachments with the same SN on one card make the save fail at the database. The zero
    // counts below show that the card and change rows do not outlive that failure, so the save
    // must be one transaction.
    broken.attachments = {{{"SN", 1}, {"Name", "甲"}}, {{"SN", 1}, {"Name", "乙"}}};
    EXPECT_THROW(SaveCard(main(), broken), db::DbError);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Info where Code='A2'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Change where FaCode='A2'")), 0);

    // An edit rewrites the one addition row.
    CardEdit edit = loaded(QStringLiteral("A1"), kEditing);
    // ChangeType is built from AddMode, so a new mode has to reach FA_Change as well as FA_Info. A
    // second addition row would count the asset's 12000 twice.
    edit.card.insert("AddMode", "自建");
    SaveCard(main(), edit);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Change where FaCode='A1'")), 1);
    EXPECT_EQ(text(QStringLiteral("select ChangeType from FA_Change where FaCode='A1'")), QStringLiteral("增加:自建"));
}

TEST_P(AssetsTest, AReductionRetiresTheCardAndARetiredCardKeepsAllButItsDateAndMode)
{
    addCard(QStringLiteral("A1"), {{"LastDepValue", 5000.0}});
    reduce(QStringLiteral("A1"));
    EXPECT_EQ(text(QStringLiteral("select InState from FA_Info where Code='A1'")), kRetired);
    // The start of ChangeType tells the rows apart: 减少 for a reduction, 增加 for an addition. Some
    // queries here leave out FaCode, which works only while A1 is the single card in the test.
    EXPECT_EQ(text(QStringLiteral("select ChangeType from FA_Change where FaCode='A1' and ChangeType like '减少%'")),
              QStringLiteral("减少:报废"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepCredit from FA_Change where ChangeType like '减少%'")), 5000.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select OrgValueCredit from FA_Change where ChangeType like '减少%'")), 12000.00);

    // Reducing it again (another computer's card loaded before the first reduction).
    CardEdit again = loaded(QStringLiteral("A1"), kReduction);
    again.card.insert("CutMode", "出售");
    // A second reduction would take the same 12000 out of the register again, so the save is
    // refused whatever mode was chosen.
    EXPECT_EQ(refusal([&] { SaveCard(main(), again); }), QStringLiteral("该[固定资产编号]已退役！"));

    CardEdit edit = loaded(QStringLiteral("A1"), kEditing);
    // The action is kEditing, but loaded switched reduction mode on because the card is retired.
    // In that mode the save writes CutMode and leaves Name and OrgValue alone, so the edits to
    // those two must have no effect on the table.
    ASSERT_TRUE(edit.reductionMode);
    edit.card.insert("Name", "改名");
    edit.card.insert("OrgValue", 1.0);
    edit.card.insert("CutMode", "出售");
    edit.card.insert("CutDate", QDateTime(QDate(2026, 12, 18), QTime(0, 0)));
    SaveCard(main(), edit);
    EXPECT_EQ(text(QStringLiteral("select Name from FA_Info where Code='A1'")), QStringLiteral("叉车A1"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select OrgValue from FA_Info where Code='A1'")), 12000.00);
    EXPECT_EQ(text(QStringLiteral("select CutMode from FA_Info where Code='A1'")), QStringLiteral("出售"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Change where FaCode='A1' and ChangeType like '减少%'")), 1);
    EXPECT_EQ(text(QStringLiteral("select ChangeType from FA_Change where ChangeType like '减少%'")),
              QStringLiteral("减少:出售"));
}

TEST_P(AssetsTest, ASaveWithStaleAccumulatedFiguresIsRefused)
{
    addCard(QStringLiteral("A1"));
    // This load remembers 0 periods and an amount of 0. The update that follows moves the row to 1
    // and 190, and saving the old copy over it would lose a month of depreciation.
    CardEdit edit = loaded(QStringLiteral("A1"), kEditing);
    // Another computer's audit lands after the card was loaded.
    conn().execute(QStringLiteral("update FA_Info set AccDepPerid=1,AccDepValue=190 where Code='A1'"));
    edit.card.insert("Name", "改名");
    // The try block is written out because both the exception type and its message are checked;
    // FAIL covers the case where nothing is thrown.
    try {
        SaveCard(main(), edit);
        FAIL() << "a stale card was saved";
    } catch (const documents::DocumentStateChanged &e) {
        EXPECT_EQ(e.message(), documents::kStateChangedMessage);
    }
    EXPECT_EQ(text(QStringLiteral("select Name from FA_Info where Code='A1'")), QStringLiteral("叉车A1"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='A1'")), 190.00);
}

TEST_P(AssetsTest, DeletesAreRefusedAfterAVoucherOrDepreciationAndADeletedReductionRestoresTheRegister)
{
    addCard(QStringLiteral("A1"));
    addCard(QStringLiteral("A2"));
    // A3 gets an attachment so that the count of 0 in FA_Attachment at the end proves a delete and
    // not a table that was empty from the start.
    SaveCard(main(), [&] {
        CardEdit e = newCard(QStringLiteral("A3"));
        e.attachments = {{{"SN", 1}, {"Name", "甲"}}};
        return e;
    }());

    MakeChangeVoucher(main(), QStringLiteral("A1"), false, QStringLiteral("固定资产增加:购入"), QDate(2026, 12, 21),
                      QStringLiteral("0000"), QStringLiteral("管理员"));
    // The same text is expected from the question and from DeleteCard itself, so the delete keeps
    // its rule even for a caller that did not ask first. The false means the whole card, not its
    // reduction.
    EXPECT_EQ(CardDeleteRefusal(main(), QStringLiteral("A1"), false), QStringLiteral("该固定资产已生成记账凭证，不能删除！"));
    EXPECT_EQ(refusal([&] { DeleteCard(main(), QStringLiteral("A1"), false); }),
              QStringLiteral("该固定资产已生成记账凭证，不能删除！"));

    // 190 against nothing before entry stands for one audited period, without running generate and
    // audit.
    main().execute(QStringLiteral("update FA_Info set AccDepValue=190 where Code='A2'"));
    EXPECT_EQ(refusal([&] { DeleteCard(main(), QStringLiteral("A2"), false); }),
              QStringLiteral("该固定资产已计提折旧，不能删除！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Info where Code in ('A1','A2')")), 2);

    reduce(QStringLiteral("A3"));
    // With true only the reduction goes: the card returns to the register, CutMode is emptied and
    // the addition is the one change row left. With false, further down, the card is deleted
    // together with its change rows and attachments.
    DeleteCard(main(), QStringLiteral("A3"), true);
    EXPECT_EQ(text(QStringLiteral("select InState from FA_Info where Code='A3'")), kInRegister);
    EXPECT_EQ(text(QStringLiteral("select CutMode from FA_Info where Code='A3'")), QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Change where FaCode='A3'")), 1);

    DeleteCard(main(), QStringLiteral("A3"), false);
    for (const char *table : {"FA_Info where Code", "FA_Change where FaCode", "FA_Attachment where FaCode"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1='A3'").arg(QLatin1String(table))), 0) << table;
}

// ---- Change voucher

TEST_P(AssetsTest, TheChangeVoucherIsNumberedOnceAndRewrittenOnItsLinesUntilAudited)
{
    addCard(QStringLiteral("A1"), {{"LastDepValue", 2000.0}});
    const QDate today(2026, 12, 21);
    const ChangeVoucher first = MakeChangeVoucher(main(), QStringLiteral("A1"), false, QStringLiteral("固定资产增加:购入"),
                                                  today, QStringLiteral("0000"), QStringLiteral("管理员"));
    // The number reads 261221 for the day passed in, then the 0000 argument, a 4 for a change
    // voucher and the count 00001. The day comes from the argument, while the voucher's own date
    // follows the change.
    EXPECT_EQ(first.number, QStringLiteral("261221000040000") + QStringLiteral("1"));
    EXPECT_FALSE(first.audited);
    // Only the asset's own lines are written, so the voucher does not balance yet: 12000 debit
    // against 2000 credit leaves 10000 open. That is the amount of the 1002 line added below.
    EXPECT_EQ(voucherLines(first.number),
              (QStringList{"1601/1601 D 12000.00", "1602/1602 C 2000.00"}));
    EXPECT_EQ(text(QStringLiteral("select VoucherNumber from FA_Change where FaCode='A1'")), first.number);
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID=?"), {first.number}), QStringLiteral("F"));

    // The accountant's line stays; the asset's lines are found by account and rewritten.
    insert(QStringLiteral("JZPZ_MX"), {{"ID", first.number}, {"XH", 3}, {"KMBM", "1002"}, {"DFJE", 10000.0}});
    // Voucher amounts come from the change row and not from the card: FA_Info still says 12000
    // while the rewritten line shows 12500.
    main().execute(QStringLiteral("update FA_Change set OrgValueDedit=12500 where FaCode='A1'"));
    const ChangeVoucher second = MakeChangeVoucher(main(), QStringLiteral("A1"), false, QStringLiteral("固定资产增加:购入"),
                                                   today, QStringLiteral("0000"), QStringLiteral("管理员"));
    EXPECT_EQ(second.number, first.number);
    EXPECT_EQ(voucherLines(first.number),
              (QStringList{"1601/1601 D 12500.00", "1602/1602 C 2000.00", "/1002 C 10000.00"}));

    // Once the voucher is audited, the call only looks it up. It returns audited as true, and the
    // OrgValueDedit of 1 set next must not reach the lines.
    main().execute(QStringLiteral("update JZPZ_ZB set SH='T' where ID=?"), {first.number});
    main().execute(QStringLiteral("update FA_Change set OrgValueDedit=1 where FaCode='A1'"));
    const ChangeVoucher shown = MakeChangeVoucher(main(), QStringLiteral("A1"), false, QStringLiteral("固定资产增加:购入"),
                                                  today, QStringLiteral("0000"), QStringLiteral("管理员"));
    EXPECT_TRUE(shown.audited);
    EXPECT_EQ(voucherLines(first.number).first(), QStringLiteral("1601/1601 D 12500.00"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 1);
}

TEST_P(AssetsTest, AReductionBooksTheAccumulatedDepreciationOnItsOwnSide)
{
    addCard(QStringLiteral("A1"), {{"LastDepValue", 5000.0}});
    reduce(QStringLiteral("A1"));
    const ChangeVoucher v = MakeChangeVoucher(main(), QStringLiteral("A1"), true, QStringLiteral("固定资产减少:报废"),
                                              QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"));
    // The sides are swapped against an addition: 1601 is credited with the full 12000 and 1602
    // debited with 5000. The date checked next is the card's CutDate, 20 December, and not the 21
    // December passed in.
    EXPECT_EQ(voucherLines(v.number), (QStringList{"1601/1601 C 12000.00", "1602/1602 D 5000.00"}));
    EXPECT_EQ(db::convert::toDateTime(main().scalar(QStringLiteral("select RQ from JZPZ_ZB where ID=?"), {v.number})).date(),
              QDate(2026, 12, 20));
    // The addition row has no voucher of its own yet.
    EXPECT_EQ(text(QStringLiteral("select VoucherNumber from FA_Change where ChangeType like '增加%'")), QString());
}

TEST_P(AssetsTest, AChangeVoucherOfAClosedMonthWritesNothing)
{
    addCard(QStringLiteral("A1"));
    // With April 2026 as the current month, March is closed. The voucher would carry the card's
    // entry date, 2026-03-10, as the message shows, so the open December day passed in does not
    // help.
    startSet(2026, 4);
    try {
        MakeChangeVoucher(main(), QStringLiteral("A1"), false, QStringLiteral("固定资产增加:购入"), QDate(2026, 12, 21),
                          QStringLiteral("0000"), QStringLiteral("管理员"));
        FAIL() << "a voucher of a closed month was written";
    } catch (const VoucherRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("凭证日期[2026-03-10]所在会计期间已结账，不能修改！"));
    }
    // Neither table may keep a trace of the attempt. A number left on FA_Change would point to a
    // voucher that does not exist.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(text(QStringLiteral("select VoucherNumber from FA_Change where FaCode='A1'")), QString());
}

// ---- Depreciation

TEST_P(AssetsTest, RowsStartTheMonthAfterEntryForDepreciableAssetsInTheRegisterOnly)
{
    addCard(QStringLiteral("A1"));                                                    // entered 2026-03-10
    // Life counts from entry, so the limit for A2 is 10 + 60 = 70 periods. At 70 it is finished,
    // while A6 below, at 69, still gets its last row.
    addCard(QStringLiteral("A2"), {{"LastDepPerid", 10.0}});
    main().execute(QStringLiteral("update FA_Info set AccDepPerid=70 where Code='A2'")); // life reached
    addCard(QStringLiteral("A3"));
    reduce(QStringLiteral("A3"));
    addCard(QStringLiteral("A4"), {{"DepMode", kNoDepreciation}});
    addCard(QStringLiteral("A5"));
    // A comparison with null is not true in SQL, so a plain test of periods against life would
    // drop this card without notice. The null has to count as nothing depreciated yet.
    main().execute(QStringLiteral("update FA_Info set AccDepPerid=null where Code='A5'"));
    addCard(QStringLiteral("A6"), {{"LastDepPerid", 10.0}});
    main().execute(QStringLiteral("update FA_Info set AccDepPerid=69 where Code='A6'")); // one period left

    generate(QStringLiteral("202603"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation")), 0);
    // The first run wrote no rows, and a period counts as generated only when it has some, so the
    // second run is accepted.
    EXPECT_EQ(refusal([&] { generate(QStringLiteral("202603")); }), QString());
    main().execute(QStringLiteral("delete from FA_Depreciation"));

    generate(QStringLiteral("202604"));
    QStringList codes;
    main().read(QStringLiteral("select FaCode from FA_Depreciation where Period='202604' order by FaCode"), QVariantList(),
                [&](QSqlQuery &q) {
                    while (q.next())
                        codes << q.value(0).toString();
                });
    // A2 has used up its life, A3 is retired and A4 has no depreciation, so these three get no
    // row.
    EXPECT_EQ(codes, (QStringList{"A1", "A5", "A6"}));
    // The row already holds the state after this month: 1 period and 12000 - 190 = 11810. The card
    // itself moves only at the audit.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select CurDepValue from FA_Depreciation where FaCode='A1'")), 190.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepPerid from FA_Depreciation where FaCode='A1'")), 1.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select RemainderValue from FA_Depreciation where FaCode='A1'")), 11810.00);
    EXPECT_EQ(text(QStringLiteral("select Audit from FA_Depreciation where FaCode='A1'")), QStringLiteral("F"));

    EXPECT_EQ(refusal([&] { generate(QStringLiteral("202604")); }), QStringLiteral("本期折旧已经生成，不能再生成！"));
    // Without the entry-date condition the assets entered later count too.
    GenerateDepreciation(main(), QStringLiteral("202602"), QDate(2026, 12, 21), false);
    // February lies before the March entry of the cards, so the 3 rows are again A1, A5 and A6.
    // Only the date condition is lifted; life, state and mode still count.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where Period='202602'")), 3);
}

TEST_P(AssetsTest, AnAssetDepreciatedBeforeEntryReachesItsResidualValue)
{
    addCard(QStringLiteral("A1"), {{"LastDepPerid", 12.0}, {"LastDepValue", 2280.0}});
    QDate month(2026, 4, 1);
    int rows = 0;
    // One month more than the life of 60, so the last one must yield no row. The audit belongs
    // inside the loop: it moves the card's AccDepPerid on, and that figure decides whether the
    // next month still gets a row.
    for (int i = 0; i < 61; ++i, month = month.addMonths(1)) {
        const QString period = PeriodText(month.year(), month.month());
        rows += GenerateDepreciation(main(), period, QDate(2026, 12, 21), true);
        // In the 61st month there is nothing to audit, and an audit of a period without rows is
        // refused.
        if (count(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}) > 0)
            AuditPeriod(main(), period, QStringLiteral("管理员"));
    }
    // 60 rows of 152 make 9120. With the 2280 from before entry 11400 is written off, which leaves
    // exactly the residual of 600, and the periods end at 12 + 60 = 72.
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where CurDepValue=152")), 60);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select RemainderValue from FA_Info where Code='A1'")), 600.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepPerid from FA_Info where Code='A1'")), 72.00);
}

TEST_P(AssetsTest, WorkloadRowsTakeTheirAmountWhenTheWorkIsTyped)
{
    // The rate is (10600 - 600 - 400) / 16000 = 0.60 for each unit of work. On a workload card
    // LifeSpan and the period fields hold work and not months, so the 1000 here is work done
    // before entry.
    addCard(QStringLiteral("W1"), {{"DepMode", kWorkload}, {"OrgValue", 10600.0}, {"NetValue", 400.0},
                                   {"LifeSpan", 16000.0}, {"LastDepPerid", 1000.0}, {"LastDepValue", 600.0}});
    addCard(QStringLiteral("W2"), {{"DepMode", kWorkload}, {"LifeSpan", 16000.0}});
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select PerValue from FA_Info where Code='W1'")), 0.60);
    generate(QStringLiteral("202604"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select LastWork from FA_Depreciation where FaCode='W1'")), 1000.00);
    // Null marks a row whose work has not been typed yet, which a 0 could not tell from a month
    // without work.
    EXPECT_TRUE(main().scalar(QStringLiteral("select CurDepValue from FA_Depreciation where FaCode='W1'")).isNull());

    // 5000 units at 0.60 make 3000. The totals include the time before entry: 1000 + 5000 = 6000
    // units, 600 + 3000 = 3600 written off, and 10600 - 3600 = 7000 remaining.
    SaveWorkload(main(), QStringLiteral("202604"), {{QStringLiteral("W1"), 5000.0, QStringLiteral("总部")}});
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select CurDepValue from FA_Depreciation where FaCode='W1'")), 3000.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepPerid from FA_Depreciation where FaCode='W1'")), 6000.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Depreciation where FaCode='W1'")), 3600.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select RemainderValue from FA_Depreciation where FaCode='W1'")), 7000.00);

    // W2 never typed: audited with nothing added, and no voucher line.
    AuditPeriod(main(), QStringLiteral("202604"), QStringLiteral("管理员"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='W2'")), 0.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='W1'")), 3600.00);
    const QString v = MakeDepreciationVoucher(main(), QStringLiteral("202604"), QDate(2026, 12, 21),
                                              QStringLiteral("0000"), QStringLiteral("管理员"));
    EXPECT_EQ(voucherLines(v), (QStringList{"5003/500301 D 3000.00", "1602/1602 C 3000.00"}));

    // An audited row takes no workload.
    try {
        // The empty catch below is the expected way out. W2 was audited without any work, and a
        // later amount would leave its row at odds with the card.
        SaveWorkload(main(), QStringLiteral("202604"), {{QStringLiteral("W2"), 10.0, QString()}});
        FAIL() << "an audited row took a workload";
    } catch (const documents::DocumentStateChanged &) {
    }
    EXPECT_TRUE(main().scalar(QStringLiteral("select CurWork from FA_Depreciation where FaCode='W2'")).isNull());
}

TEST_P(AssetsTest, AuditAndCancelMoveTheCardsAndBackWithTheirRefusals)
{
    // A1 loses (12000 - 600 - 600) / 60 = 180 a period. The audit therefore takes it from 3
    // periods and 600 to 4 and 780, with 12000 - 780 = 11220 remaining.
    addCard(QStringLiteral("A1"), {{"LastDepPerid", 3.0}, {"LastDepValue", 600.0}});
    addCard(QStringLiteral("A2"));
    const QString p = QStringLiteral("202604");
    // The functions named for a refusal return the reason as text, so a form can ask before it
    // acts. The actions are expected to throw the same text when called in the wrong state.
    EXPECT_EQ(AuditRefusal(main(), p), QStringLiteral("本期还没有生成固定资产折旧记录！"));
    generate(p);
    EXPECT_EQ(CancelAuditRefusal(main(), p), QStringLiteral("本期固定资产折旧记录还没有审核，不能取消审核！"));
    EXPECT_EQ(refusal([&] { CancelAuditPeriod(main(), p); }), QStringLiteral("本期固定资产折旧记录还没有审核，不能取消审核！"));
    EXPECT_EQ(VoucherRefusal(main(), p), QStringLiteral("本期固定资产折旧记录还没有审核，不能生成凭证！"));

    AuditPeriod(main(), p, QStringLiteral("管理员"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepPerid from FA_Info where Code='A1'")), 4.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='A1'")), 780.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select RemainderValue from FA_Info where Code='A1'")), 11220.00);
    EXPECT_EQ(text(QStringLiteral("select AuditMan from FA_Depreciation where FaCode='A2'")), QStringLiteral("管理员"));
    EXPECT_EQ(refusal([&] { AuditPeriod(main(), p, QStringLiteral("管理员")); }),
              QStringLiteral("本期固定资产折旧记录已审核，不能重复审核！"));
    EXPECT_EQ(DeletePeriodRefusal(main(), p), QStringLiteral("本期固定资产折旧记录已审核，不能删除！"));
    EXPECT_EQ(refusal([&] { DeletePeriod(main(), p); }), QStringLiteral("本期固定资产折旧记录已审核，不能删除！"));
    EXPECT_EQ(refusal([&] { DeleteRow(main(), p, QStringLiteral("A1")); }),
              QStringLiteral("当前行固定资产折旧记录已审核，不能删除！"));

    // A voucher blocks the cancel until it is deleted in the voucher forms.
    const QString v = MakeDepreciationVoucher(main(), p, QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"));
    EXPECT_EQ(refusal([&] { CancelAuditPeriod(main(), p); }), QStringLiteral("本期固定资产折旧记录已经生成凭证，不能取消审核！"));
    EXPECT_EQ(text(QStringLiteral("select Audit from FA_Depreciation where FaCode='A1'")), QStringLiteral("T"));
    // Only the voucher's lines and header are deleted; the depreciation rows are not touched here.
    // That the cancel then passes shows that the block rests on the voucher still existing and not
    // on a number noted on the rows.
    main().execute(QStringLiteral("delete from JZPZ_MX where ID=?"), {v});
    main().execute(QStringLiteral("delete from JZPZ_ZB where ID=?"), {v});

    // The cancel takes back just this period's share, so A1 returns to 3 periods and 600, its
    // state at entry, and not to zero.
    CancelAuditPeriod(main(), p);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepPerid from FA_Info where Code='A1'")), 3.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='A1'")), 600.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select RemainderValue from FA_Info where Code='A1'")), 11400.00);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select AccDepValue from FA_Info where Code='A2'")), 0.00);
    EXPECT_EQ(text(QStringLiteral("select AuditMan from FA_Depreciation where FaCode='A2'")), QString());

    // Both deletes pass now because the cancel made the rows unaudited again. DeleteRow removes
    // A1's row, and DeletePeriod the one left for A2.
    DeleteRow(main(), p, QStringLiteral("A1"));
    DeletePeriod(main(), p);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation")), 0);
}

TEST_P(AssetsTest, TheDepreciationVoucherStaysOnlyWhenAuditedInTheViewer)
{
    addCard(QStringLiteral("A1"));
    // B1 is saved before A2, so the expected voucher order shows sorting and not the order of
    // entry: A1 in 总部, then A2 and B1 in 门店. B1 loses (6000 - 600) / 60 = 90 a period, the other
    // two 190.
    addCard(QStringLiteral("B1"), {{"UseDept", "门店"}, {"OrgValue", 6000.0}});
    addCard(QStringLiteral("A2"), {{"UseDept", "门店"}});
    const QString p = QStringLiteral("202604");
    generate(p);
    AuditPeriod(main(), p, QStringLiteral("管理员"));
    const QString first = MakeDepreciationVoucher(main(), p, QDate(2026, 12, 21), QStringLiteral("0000"),
                                                  QStringLiteral("管理员"));
    // The character after the day and the 0000 argument is the voucher kind: 5 for depreciation, 4
    // for a change voucher.
    EXPECT_EQ(first.mid(10, 1), QStringLiteral("5"));
    // Debits then credits, each in department and code order.
    EXPECT_EQ(voucherLines(first), (QStringList{"5003/500301 D 190.00", "5003/500301 D 190.00", "5003/500301 D 90.00",
                                                "1602/1602 C 190.00", "1602/1602 C 190.00", "1602/1602 C 90.00"}));
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID=?"), {first}), QStringLiteral("F"));
    EXPECT_EQ(refusal([&] {
                  MakeDepreciationVoucher(main(), p, QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"));
              }),
              QStringLiteral("本期固定资产折旧记录已生成凭证，不能重复生成凭证！"));

    // Closed unaudited: voucher and numbers go; the next one is drawn afresh.
    EXPECT_FALSE(SettleDepreciationVoucher(main(), p, first));
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where VoucherNumber is not null")), 0);

    // This succeeds only because settling the first voucher also cleared its number from the rows.
    // A period that still had one would be refused, as shown above.
    const QString second = MakeDepreciationVoucher(main(), p, QDate(2026, 12, 21), QStringLiteral("0000"),
                                                   QStringLiteral("管理员"));
    main().execute(QStringLiteral("update JZPZ_ZB set SH='T' where ID=?"), {second});
    EXPECT_TRUE(SettleDepreciationVoucher(main(), p, second));
    // All three rows must keep both the number and the word, since they are the link from the
    // depreciation records to the voucher.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where VoucherNumber=? and VoucherWord='记'"),
                    {second}),
              3);
}

TEST_P(AssetsTest, TheDepreciationVoucherOfAClosedMonthLeavesNoVoucherAndNoNumber)
{
    addCard(QStringLiteral("A1"));
    generate(QStringLiteral("202604"));
    AuditPeriod(main(), QStringLiteral("202604"), QStringLiteral("管理员"));
    // Both April 2026 and the 21 December passed in lie before January 2027, so the voucher falls
    // in a closed month whichever of them dates it.
    startSet(2027, 1);
    EXPECT_THROW(MakeDepreciationVoucher(main(), QStringLiteral("202604"), QDate(2026, 12, 21), QStringLiteral("0000"),
                                         QStringLiteral("管理员")),
                 VoucherRefused);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where VoucherNumber is not null")), 0);
}

// ---- Two computers

TEST_P(AssetsTest, TwoComputersGenerateAuditAndVoucherAPeriodOnce)
{
    for (int i = 1; i <= 20; ++i)
        addCard(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')));
    const QString p = QStringLiteral("202604");
    const db::ConnectionParams params = accountSet().params();
    // Runs the action on two connections at the same moment and returns the messages of the calls
    // that were refused. One message means that one side won and the other was turned away; an
    // empty list means that both went through.
    auto race = [&](const std::function<void(db::Connection &)> &action) {
        // Each thread waits here until both have a connection. Otherwise the time taken to open
        // the second one would give the first a head start, and the two calls might not overlap at
        // all.
        std::barrier start(2);
        QStringList refusals;
        std::mutex guard;
        auto run = [&](db::Connection *connection) {
            // Qt lets a database connection be used only in the thread that created it, so the
            // second thread opens its own. This pointer keeps it open until the action is done.
            std::unique_ptr<db::Connection> own;
            if (!connection)
                connection = (own = db::Connection::open(params)).get();
            start.arrive_and_wait();
            try {
                // Only a BusinessError is turned into a message. Any other exception on the second
                // thread would leave the thread function and end the whole process through
                // std::terminate.
                action(*connection);
            } catch (const core::BusinessError &e) {
                // Both threads may add a message, and QStringList has no locking of its own.
                std::lock_guard<std::mutex> lock(guard);
                refusals << e.message();
            }
        };
        std::thread other(run, nullptr);
        run(&main());
        // The list may be read only after the join, and the barrier and mutex must outlive the
        // thread, which holds references to them.
        other.join();
        return refusals;
    };

    EXPECT_EQ(race([&](db::Connection &c) { GenerateDepreciation(c, p, QDate(2026, 12, 21), true); }),
              QStringList{QStringLiteral("本期折旧已经生成，不能再生成！")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation")), 20);

    EXPECT_EQ(race([&](db::Connection &c) { AuditPeriod(c, p, QStringLiteral("管理员")); }),
              QStringList{QStringLiteral("本期固定资产折旧记录已审核，不能重复审核！")});
    // 20 cards at 190 each make 3800. An audit applied by both sides would show 7600.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select sum(AccDepValue) from FA_Info")), 3800.00);

    EXPECT_EQ(race([&](db::Connection &c) {
                  MakeDepreciationVoucher(c, p, QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"));
              }),
              QStringList{QStringLiteral("本期固定资产折旧记录已生成凭证，不能重复生成凭证！")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 1);

    // A card loaded before the audit cannot be saved over it.
    CardEdit stale = loaded(QStringLiteral("A01"), kEditing);
    // The card read here already has 1 period and 190 from the audit. Setting both remembered
    // figures to 0 turns it into a copy opened before that.
    stale.loadedAccDepValue = 0;
    stale.loadedAccDepPerid = 0;
    EXPECT_THROW(SaveCard(main(), stale), documents::DocumentStateChanged);

    addCard(QStringLiteral("C1"));
    // A change voucher may be asked for again while it is unaudited, so neither side is refused.
    // The later call has to find the number drawn by the earlier one and rewrite its lines, and
    // must not draw a second.
    EXPECT_EQ(race([&](db::Connection &c) {
                  MakeChangeVoucher(c, QStringLiteral("C1"), false, QStringLiteral("固定资产增加:购入"),
                                    QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"));
              }),
              QStringList());
    // The pattern wants a 4 followed by exactly five characters, which picks change vouchers. The
    // depreciation voucher made above has a 5 in that place and is not counted.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID like '%4_____'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where KMBM='1601'")), 1);
}

// Cases written with TEST_P run only through an instantiation of their suite. The two plain TEST
// cases on card figures and checks use no fixture and do not depend on it.
LUMORA_INSTANTIATE_ENGINES(AssetsTest);

} // namespace
} // namespace lumora::accounting::assets
