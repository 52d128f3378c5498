/*
 * Checks a prescription from entry through saving and submission to the pharmacist's decision, for
 * people and for animals. The plain tests cover state names, totals and ages; the others load a
 * PrescriptionRecord, edit its header() and lines() datasets, and write them with save(), submit()
 * or storeDecision(). These answer with a RecordOutcome, and the cases compare its message and
 * then read the tables back by SQL. The state ties the steps together: a write goes through only
 * while the stored state is still the one the record saw when it was loaded. The remaining cases
 * cover drug pairings, the options with their settings, and the separate edit of a stored header.
 */
#include "retail/prescriptions/prescription_record.h"

#include "core/trade/incompatibility.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace {

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

TEST(PrescriptionStates, NamesAndEditable)
{
    // A record without a state is still editable and has an empty name. Otherwise only 1, as
    // registered, and 5, as returned, may be changed.
    const struct
    {
        const char *state, *name;
        bool editable;
    } cases[] = {{"", "", true},          {"1", "处方登记", true}, {"2", "处方提交", false},
                 {"3", "审方接收", false}, {"4", "审方通过", false}, {"5", "审方退回", true}};
    for (const auto &c : cases) {
        EXPECT_EQ(PrescriptionStateName(QLatin1String(c.state)), u(c.name)) << c.state;
        EXPECT_EQ(PrescriptionEditable(QLatin1String(c.state)), c.editable) << c.state;
    }
}

// The total is dose times daily frequency times days, divided by the dose per unit and rounded up
// to whole units. For 1, "tid", 5 and 2 that is 1 * 3 * 5 / 2 = 7.5, hence 8; for 0.5, "qid", 7
// and 1 it is 0.5 * 4 * 7 = 14.
TEST(PrescriptionTotal, DoseFrequencyDaysAndDosePerUnit)
{
    const struct
    {
        QVariant yl, pl, ts, jl;
        // No value means that the total cannot be calculated, because an input is missing or the
        // divisor is 0. An unknown frequency is a different case and yields a real 0.
        std::optional<double> total;
    } cases[] = {
        {2, "qd", 3, 1, 6},
        {1, "tid", 5, 2, 8},    // 7.5 rounded up
        {1, "bid", 3, 2, 3},    // exactly 3 stays 3
        {0.5, "qid", 7, 1, 14},
        {2, "prn", 3, 1, 0},    // not one of the four frequencies
        {2, "qd", 3, 0, std::nullopt},
        {2, "qd", QVariant(), 1, std::nullopt},
        {2, "", 3, 1, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalcTotalQuantity(c.yl, c.pl, c.ts, c.jl), c.total) << c.pl.toString().toStdString() << c.yl.toDouble();
}

TEST(PrescriptionAge, WholeYearsFromTheBirthDate)
{
    // Today is passed in, so the results do not depend on the day the test runs.
    const QDate today(2026, 12, 21);
    EXPECT_EQ(AgeFromBirthDate(QStringLiteral("1980-05-01"), today), QStringLiteral("46"));
    // 364 days divided by 365.25 is just under 1, and the fraction is cut off.
    EXPECT_EQ(AgeFromBirthDate(QStringLiteral("2025-12-22"), today), QStringLiteral("0"));
    // Because days are divided by an average year, the tenth birthday itself still counts as 9:
    // 3652 / 365.25 is about 9.999.
    EXPECT_EQ(AgeFromBirthDate(QStringLiteral("2016-12-21"), today), QStringLiteral("9")); // 3652 days / 365.25
    // A date in another notation gives an empty text, so it cannot be mistaken for an age of 0.
    EXPECT_EQ(AgeFromBirthDate(QStringLiteral("1980.05.01"), today), QString());
}

// Supplies a logged-in operator, one partner, and helpers that either fill a record the way a user
// would or write a prescription straight to the tables.
class PrescriptionRecordTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        // A new record takes its BMBM from here, and the search for the only doctor relies on the
        // same code.
        core::Session().OperatorDept = QStringLiteral("01");
        // Both DH and SJ are filled because a record joins them into one phone text. The sex is
        // given so that its absence from a veterinary record means something.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "K01"}, {"MC", u("张三")}, {"DZ", u("湖滨路2号")}, {"SR", "1980-05-01"},
                                           {"XB", u("女")}, {"DH", "0571-1"}, {"SJ", "139"}, {"SFZ", "330102198005010021"}});
    }

    // Fills every field that any purpose or kind asks for, CB for animals included, so a case only
    // has to empty what it wants refused. The header is left in edit mode without a Post().
    void fillHeader(PrescriptionRecord &r)
    {
        db::Dataset &h = r.header();
        h.Edit();
        const char *const values[][2] = {{"XM", "张三"},     {"XB", "女"},       {"DH", "139"}, {"CFLY", "门诊"},
                                          {"CFLX", "西药"},  {"CFYS", "李医生"}, {"ZDJG", "感冒"}, {"CB", "猪"},
                                          {"TPRY", "赵调配"}};
        for (const auto &v : values)
            h.FieldByName(QLatin1String(v[0])).SetValue(u(v[1]));
    }

    // Writes to the current line, which is the blank one after load() or the new one after
    // appendLine(). The total is set directly, without recalculateLine().
    void setLine(PrescriptionRecord &r, const char *drug, double total)
    {
        db::Dataset &l = r.lines();
        l.Edit();
        l.FieldByName(QStringLiteral("YPBM")).SetValue(QLatin1String(drug));
        l.FieldByName(QStringLiteral("YPMC")).SetValue(QLatin1String(drug) + u("片"));
        l.FieldByName(QStringLiteral("ZL")).SetValue(total);
        l.Post();
    }

    // Reads what is in the tables, not what the record's own datasets hold.
    QVariant stored(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params); }

    // Bypasses the record and its checks, so a case can start from any state, such as one already
    // passed with SH "T". Department and maker are not set.
    void storedPrescription(const char *id, const char *state, const char *sh = "F")
    {
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"SFZT", state}, {"SH", sh}, {"XM", u("李四")}, {"XB", u("男")},
                                          {"DH", "1"}, {"CFLY", u("门诊")}, {"CFLX", u("西药")}, {"CFYS", u("李医生")},
                                          {"TPRY", u("赵调配")}, {"ZDJG", u("咳嗽")}, {"SFYS", u("钱药师")}});
        insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 2}});
    }
};

TEST_P(PrescriptionRecordTest, ANewRecordTakesTheOperatorThePartnerAndTheDefaultPrescription)
{
    storedPrescription("MODEL", "4", "T");
    // The second number has no stored prescription. It must be kept in the ini file all the same,
    // and loading must then give a normal new record without the copied fields.
    for (const char *model : {"MODEL", "GONE"}) {
        SetDefaultPrescription(QLatin1String(model));
        EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("CFD"), QStringLiteral("DefaultID")), QLatin1String(model));
        PrescriptionRecord r(main(), false);
        // No header is stored under this number, which is what makes the record new. Nothing is
        // saved in the loop, so the number is still free in the second pass.
        r.load(QStringLiteral("CFD0001"), QStringLiteral("K01"));
        ASSERT_TRUE(r.isNew());
        const db::Dataset &h = r.header();
        auto f = [&h](const char *name) { return h.FieldByName(QLatin1String(name)).AsString(); };
        EXPECT_EQ(f("ZDR"), u("王芳"));
        EXPECT_EQ(f("BMBM"), QStringLiteral("01"));
        // The model has state "4" and SH "T"; neither may be carried over, or a new prescription
        // would start out as already passed.
        EXPECT_EQ(f("SFZT"), QStringLiteral("1"));
        EXPECT_EQ(f("SH") + f("YY"), QStringLiteral("FF"));
        // The patient comes from the partner even when a model is found: the model's own name and
        // sex differ from the ones expected here.
        EXPECT_EQ(f("XM"), u("张三"));
        EXPECT_EQ(f("XB"), u("女"));
        // The age box receives the word for adult, not a number of years, although the birth date
        // is known.
        EXPECT_EQ(f("NL"), u("成人"));
        EXPECT_EQ(f("DH"), QStringLiteral("0571-1 139"));
        EXPECT_EQ(f("SR"), QStringLiteral("1980-05-01"));
        const bool found = QLatin1String(model) == QLatin1String("MODEL");
        EXPECT_EQ(f("CFLY"), found ? u("门诊") : QString()) << model;
        EXPECT_EQ(f("CFYS"), found ? u("李医生") : QString()) << model;
        EXPECT_EQ(f("TPRY"), found ? u("赵调配") : QString()) << model;
        // A new record starts with one blank line, which is why setLine() can be called straight
        // after load().
        EXPECT_EQ(r.lines().RecordCount(), 1);
    }
    // Clearing the default also keeps the model from filling the veterinary record below.
    SetDefaultPrescription(QString());
    EXPECT_EQ(DefaultPrescriptionNumber(), QString());

    // A veterinary record takes only code and name, and no default sex or age.
    PrescriptionRecord vet(main(), true);
    vet.load(QStringLiteral("CFD0002"), QStringLiteral("K01"));
    EXPECT_EQ(vet.header().FieldByName(QStringLiteral("XM")).AsString(), u("张三"));
    EXPECT_EQ(vet.header().FieldByName(QStringLiteral("XB")).AsString(), QString());
    EXPECT_EQ(vet.header().FieldByName(QStringLiteral("DH")).AsString(), QString());
}

TEST_P(PrescriptionRecordTest, RequiredFieldsInOrderPerPurposeAndKind)
{
    // Submitting asks for the dispenser TPRY in addition, ahead of the diagnosis. For animals CB
    // and TPRY are required even on a plain save, while sex, phone and diagnosis are not.
    const struct
    {
        bool veterinary;
        SavePurpose purpose;
        const char *cleared; // fields emptied, in the order they are refused
    } cases[] = {
        {false, SavePurpose::Save, "XM,XB,DH,CFLY,CFLX,CFYS,ZDJG"},
        {false, SavePurpose::Submit, "XM,XB,DH,CFLY,CFLX,CFYS,TPRY,ZDJG"},
        {true, SavePurpose::Save, "XM,CB,CFLY,CFLX,CFYS,TPRY"},
    };
    const QHash<QString, QString> labels{{"XM", u("姓名")},     {"XB", u("性别")},     {"DH", u("联系电话")},
                                         {"CFLY", u("处方来源")}, {"CFLX", u("处方类型")}, {"CFYS", u("处方医师")},
                                         {"TPRY", u("调配人员")}, {"ZDJG", u("诊断结果")}, {"CB", u("畜别")}};
    for (const auto &c : cases) {
        const QStringList fields = QString::fromLatin1(c.cleared).split(QLatin1Char(','));
        PrescriptionRecord r(main(), c.veterinary);
        r.load(QStringLiteral("CFD0001"));
        fillHeader(r);
        setLine(r, "Y1", 1);
        // Emptying all of them, each refusal names the first still empty; filling it moves on.
        for (const QString &f : fields)
            r.header().FieldByName(f).SetValue(QString());
        // In the first case the save is refused for XM; once that holds "x" the next save is
        // refused for XB, and so on to ZDJG. A field checked out of order, or one not in the
        // table, fails here.
        for (const QString &f : fields) {
            const RecordOutcome o = r.save(c.purpose);
            EXPECT_FALSE(o.done);
            EXPECT_EQ(o.message, u("请先填写[") + labels.value(f) + u("]！")) << f.toStdString();
            EXPECT_EQ(o.field, f);
            r.header().Edit();
            r.header().FieldByName(f).SetValue(QStringLiteral("x"));
        }
        // The successful save stores CFD0001, so the following cases load a stored record under
        // the same number and test the checks on that as well.
        EXPECT_TRUE(r.save(c.purpose).done);
    }
    // Without a dispenser a plain save goes through, a veterinary one does not (the table above).
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CFD0009"));
    fillHeader(r);
    r.header().FieldByName(QStringLiteral("TPRY")).SetValue(QString());
    setLine(r, "Y1", 1);
    EXPECT_TRUE(r.save(SavePurpose::Save).done);
}

TEST_P(PrescriptionRecordTest, SaveDropsEmptyLinesRenumbersAndRefusesALineWithoutTotal)
{
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CFD0001"));
    fillHeader(r);
    setLine(r, "Y1", 2);
    r.appendLine(); // left empty
    r.appendLine();
    setLine(r, "Y3", 0);
    // An unknown frequency gives a total of 0, and the save refuses the line.
    r.lines().Edit();
    // 1 times an unknown frequency gives 0. As the line names a drug it does not count as empty,
    // so it must be refused and not silently dropped.
    for (const auto &[field, value] : {std::pair{"YL", QVariant(1)}, {"PL", QVariant("prn")}, {"TS", QVariant(3)},
                                        {"JL", QVariant(1)}})
        r.lines().FieldByName(QLatin1String(field)).SetValue(value);
    r.recalculateLine();
    EXPECT_DOUBLE_EQ(r.lines().FieldByName(QStringLiteral("ZL")).AsFloat(), 0);
    RecordOutcome o = r.save(SavePurpose::Save);
    EXPECT_EQ(o.message, u("当前行的[总量]还没有填写呢！"));
    // The refusal has to come before the first write: not even the header may be stored.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 0);

    // Y3 is the last line whether or not the refused save has already removed the blank one before
    // it.
    r.lines().Last();
    r.lines().Edit();
    r.lines().FieldByName(QStringLiteral("PL")).SetValue(QStringLiteral("tid"));
    r.recalculateLine();
    // 1 * 3 * 3 / 1 = 9, now that the frequency is known.
    EXPECT_DOUBLE_EQ(r.lines().FieldByName(QStringLiteral("ZL")).AsFloat(), 9);
    o = r.save(SavePurpose::Save);
    ASSERT_TRUE(o.done) << o.message.toStdString() << o.reason.toStdString();
    EXPECT_FALSE(r.isNew());
    QSqlQuery q = conn().query(QStringLiteral("select YPBM,NB,ZL from CFD_MX where ID='CFD0001' order by NB"));
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/')
                   + QString::number(q.value(2).toDouble());
    // Y3 was entered as the third line and is stored with NB 2, so the numbering closes the gap
    // left by the blank line.
    EXPECT_EQ(got, (QStringList{"Y1/1/2", "Y3/2/9"}));
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB where ID='CFD0001'")).toString(), QStringLiteral("1"));

    // A veterinary record names the quantity, typed, never calculated; an only empty line leaves none.
    PrescriptionRecord vet(main(), true);
    vet.load(QStringLiteral("CFD0002"));
    fillHeader(vet);
    setLine(vet, "Y1", 0);
    EXPECT_EQ(vet.save(SavePurpose::Save).message, u("当前行的[数量]还没有填写呢！"));
    vet.lines().Edit();
    // Without a drug code the line counts as empty, so it is dropped instead of refused for its
    // quantity of 0. The header may be stored with no lines at all.
    vet.lines().FieldByName(QStringLiteral("YPBM")).SetValue(QString());
    ASSERT_TRUE(vet.save(SavePurpose::Save).done);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_MX where ID='CFD0002'")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("select CB from CFD_ZB where ID='CFD0002'")).toString(), u("猪"));
}

TEST_P(PrescriptionRecordTest, AFailedWriteRollsBackHeaderAndLines)
{
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CFD0001"));
    fillHeader(r);
    setLine(r, "Y1", 1);
    r.appendLine();
    setLine(r, "Y2", 1);
    // Two lines with one key: the second insert fails after the header was written.
    const QVariant key = r.lines().FieldByName(QStringLiteral("XH")).Value();
    r.lines().First();
    r.lines().Edit();
    r.lines().FieldByName(QStringLiteral("XH")).SetValue(key);
    r.lines().Post();
    const RecordOutcome o = r.save(SavePurpose::Save);
    EXPECT_FALSE(o.done);
    EXPECT_EQ(o.message, u("保存失败！"));
    // The message stays general, and the cause of the failure is handed over separately in reason.
    EXPECT_FALSE(o.reason.isEmpty());
    // The record must still count as new, because nothing was stored and a further attempt has to
    // insert the header again.
    EXPECT_TRUE(r.isNew());
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_MX")).toInt(), 0);
    // A transaction left open would take in whatever is written next on this connection.
    EXPECT_FALSE(main().inTransaction());
}

TEST_P(PrescriptionRecordTest, TheDepartmentFillsTheOnlyDoctor)
{
    // GW can hold several posts separated by commas, so a post has to be found within the text;
    // the doctor below has two of them.
    auto employee = [this](const char *code, const char *name, const char *post) {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"ID", code}, {"MC", u(name)}, {"BMBM", "01"}, {"GW", u(post)},
                                         {"QY_FLAG", "T"}});
    };
    employee("0101", "孙医生", "内科,处方开据岗");
    employee("0102", "周调配", "处方调配岗");
    employee("0103", "吴调配", "处方调配岗");
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CFD0001"));
    // The name is passed in and kept in BMMC, while the staff is looked up by the code "01" that
    // load() took from the session. One employee there may prescribe and is filled in.
    r.departmentChanged(u("总部"));
    EXPECT_EQ(r.header().FieldByName(QStringLiteral("CFYS")).AsString(), u("孙医生"));
    EXPECT_EQ(r.header().FieldByName(QStringLiteral("TPRY")).AsString(), QString()); // two of them
    EXPECT_EQ(r.header().FieldByName(QStringLiteral("BMMC")).AsString(), u("总部"));
    EXPECT_EQ(PrescriptionStaff(main(), QStringLiteral("TP"), QStringLiteral("01"), u("处方调配岗")),
              (QStringList{u("周调配"), u("吴调配")}));
    // A listed doctor makes two entries: none is chosen.
    insert(QStringLiteral("BM_CF"), {{"BM", "CF"}, {"MC", u("外院医生")}, {"XH", 1}});
    // The choices for the doctor combine the staff of the department with the entries listed under
    // "CF": one of each makes two, so the box stays empty.
    PrescriptionRecord other(main(), false);
    other.load(QStringLiteral("CFD0002"));
    other.departmentChanged(u("总部"));
    EXPECT_EQ(other.header().FieldByName(QStringLiteral("CFYS")).AsString(), QString());
}

TEST_P(PrescriptionRecordTest, SubmitAndDecisionMoveOnlyTheStateSeen)
{
    storedPrescription("CF1", "1");
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CF1"));
    // Both records must be loaded before either submits, so that each has seen state "1".
    PrescriptionRecord late(main(), false);
    late.load(QStringLiteral("CF1"));
    ASSERT_TRUE(r.submit().done);
    EXPECT_EQ(r.seenState(), QStringLiteral("2"));
    EXPECT_FALSE(r.editable());
    // The other window still shows "1": its submit is refused and it reloads.
    EXPECT_EQ(late.submit().message, u("【提交处方】失败，原因：审方状态已改变！"));
    // The refused record now shows the stored state, so the user does not go on working with the
    // old one.
    EXPECT_EQ(late.seenState(), QStringLiteral("2")); // reloaded
    // A window showing another state than the stored one saves nothing.
    PrescriptionRecord stale(main(), false);
    stale.load(QStringLiteral("CF1"));
    // Puts the table back to "1" behind the record, which was loaded at "2". The mismatch now runs
    // the other way, so a check that merely refused submitted prescriptions would not be enough.
    main().execute(QStringLiteral("update CFD_ZB set SFZT='1' where ID='CF1'"));
    stale.header().Edit();
    stale.header().FieldByName(QStringLiteral("XM")).SetValue(u("改名"));
    const RecordOutcome staleSave = stale.save(SavePurpose::Save);
    EXPECT_EQ(staleSave.message + staleSave.reason, u("保存失败！审方状态已改变！"));
    EXPECT_EQ(stored(QStringLiteral("select XM from CFD_ZB where ID='CF1'")).toString(), u("李四"));
    // Showing "2" while it is "1": the decision is refused too, and the record reloaded.
    EXPECT_EQ(stale.storeDecision(QStringLiteral("4"), u("同意"), u("钱药师")).message, u("【审方】失败，原因：审方状态已改变！"));
    // Unlike a plain refusal, a lost decision reloads the record, and it now shows "1" as stored.
    EXPECT_EQ(stale.seenState(), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("select SH from CFD_ZB where ID='CF1'")).toString(), QStringLiteral("F"));
    // Restores the state that r saw after its own submission; without this the decision below
    // would be refused as well.
    main().execute(QStringLiteral("update CFD_ZB set SFZT='2' where ID='CF1'"));

    // On-site review from "2": passed, stamped, by the chosen pharmacist.
    ASSERT_TRUE(r.storeDecision(QStringLiteral("4"), u("同意"), u("钱药师")).done);
    // Passing sets the state to "4" and SH to "T" in one go, together with the opinion in PZ, the
    // pharmacist and the time of review.
    QSqlQuery q = conn().query(QStringLiteral("select SFZT,SH,PZ,SFYS,SFRQ from CFD_ZB where ID='CF1'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString() + q.value(1).toString(), QStringLiteral("4T"));
    EXPECT_EQ(q.value(2).toString(), u("同意"));
    EXPECT_EQ(q.value(3).toString(), u("钱药师"));
    EXPECT_FALSE(q.value(4).isNull());
    // Ends the open read before the next writes; on SQLite an unfinished select can keep a lock on
    // the database.
    q.finish();

    // A return leaves SH "F"; the returned record submits again.
    storedPrescription("CF2", "3");
    // A decision is accepted from state "3" as well as from "2", as long as the record has seen
    // it.
    PrescriptionRecord back(main(), false);
    back.load(QStringLiteral("CF2"));
    ASSERT_TRUE(back.storeDecision(QStringLiteral("5"), u("剂量不对"), u("钱药师")).done);
    EXPECT_EQ(stored(QStringLiteral("select SH from CFD_ZB where ID='CF2'")).toString(), QStringLiteral("F"));
    EXPECT_TRUE(back.editable());
    // State "5" leads back to "2", so a returned prescription can go round again.
    ASSERT_TRUE(back.submit().done);
    // A submitted one cannot be submitted again.
    EXPECT_EQ(back.submit().message, u("【提交处方】失败，原因：审方状态已改变！"));

    // A new record is stored and submitted at once; the dispenser is required for it.
    PrescriptionRecord fresh(main(), false);
    fresh.load(QStringLiteral("CFD0001"));
    fillHeader(fresh);
    fresh.header().FieldByName(QStringLiteral("TPRY")).SetValue(QString());
    setLine(fresh, "Y1", 1);
    EXPECT_EQ(fresh.submit().message, u("请先填写[调配人员]！"));
    // A refused submission of a new record must not leave a saved draft behind.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_ZB where ID='CFD0001'")).toInt(), 0);
    fresh.header().Edit();
    fresh.header().FieldByName(QStringLiteral("TPRY")).SetValue(u("赵调配"));
    // One call inserts the header and its lines and ends in state "2", without a save() before it.
    ASSERT_TRUE(fresh.submit().done);
    EXPECT_EQ(stored(QStringLiteral("select SFZT from CFD_ZB where ID='CFD0001'")).toString(), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_MX where ID='CFD0001'")).toInt(), 1);
}

TEST_P(PrescriptionRecordTest, ADrugPairingWithTwoEarlierLinesWarnsOnceNamingTheFirst)
{
    // The pairs are stored in both directions: Y4 is the JPBM here and the YPBM in the next two,
    // and has to be found either way. Y1 is not on the prescription, so this pair must not be
    // reported.
    insert(QStringLiteral("GG_PWJJ"), {{"YPBM", "Y1"}, {"JPBM", "Y4"}, {"JJJB", u("提示")}});
    insert(QStringLiteral("GG_PWJJ"), {{"YPBM", "Y4"}, {"JPBM", "Y2"}, {"JJJB", u("禁止")}});
    insert(QStringLiteral("GG_PWJJ"), {{"YPBM", "Y4"}, {"JPBM", "Y3"}, {"JJJB", u("禁止")}});
    db::Dataset pairs;
    core::OpenIncompatibilityList(pairs);
    PrescriptionRecord r(main(), false);
    r.load(QStringLiteral("CFD0001"));
    setLine(r, "Y0", 1);
    // Y4 comes last and stays the current line, which is the one compared with the lines before
    // it. Y2 and Y3 both clash with it.
    for (const char *drug : {"Y2", "Y3", "Y4"}) {
        r.appendLine();
        setLine(r, drug, 1);
    }
    ScriptedResponder responder;
    // Only one message is expected although two lines clash, and it shows code, name and level of
    // the earlier one.
    responder.expectMessage(u("该药品与以下药品有配伍禁忌，请注意！\nY2 | Y2片 | 禁止"), ui::Answer::Ok).withCaption(u("提示："));
    EXPECT_TRUE(r.warnIncompatibility(nullptr, pairs));
    // Looking through the earlier lines moves the cursor; it must be back on Y4, or the user's
    // next entry would land on another line.
    EXPECT_EQ(r.lines().RecNo(), 4);
    EXPECT_EQ(r.lines().RecordCount(), 4);
}

TEST_P(PrescriptionRecordTest, OptionsWriteTheSettingsAndRefuseAnUnnamedRow)
{
    // With nothing configured yet, both modes read as 1. They are set to 0 below so that the
    // written values differ from these defaults.
    PrescriptionSettings s = ReadPrescriptionSettings();
    EXPECT_EQ(s.reviewMode, 1);
    EXPECT_EQ(s.verificationMode, 1);
    s.reviewMode = 0;
    s.verificationMode = 0;
    s.pollSeconds = QStringLiteral("30");
    db::Dataset list(&main());
    OpenOptionList(list, QStringLiteral("LY"));
    list.Append();
    list.FieldByName(QStringLiteral("MC")).SetValue(u("门诊"));
    list.Append();
    RecordOutcome o = SaveOptions(s, list);
    EXPECT_EQ(o.message, u("当前行[名称]还没有填呢！"));
    // The settings are written even though the list is refused, since they are stored before the
    // rows are checked.
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("CFD"), QStringLiteral("SFLX")), QStringLiteral("0"));
    EXPECT_EQ(ReadPrescriptionSettings().pollSeconds, QStringLiteral("30"));
    // The list is stored as a whole or not at all: the first row has a name but is not written
    // while the second has none.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from BM_CF where BM='LY'")).toInt(), 0);

    // The refusal leaves the cursor on the unnamed row, so the edit can fill it without searching.
    // On the first row it would have replaced the name already given.
    list.Edit();
    list.FieldByName(QStringLiteral("MC")).SetValue(u("急诊"));
    ASSERT_TRUE(SaveOptions(s, list).done);
    EXPECT_EQ(PrescriptionOptions(main(), QStringLiteral("LY")), (QStringList{u("门诊"), u("急诊")}));
    // JP is not set in this case; saving derives it from the name as the initials of its pinyin.
    // XH follows the order of the rows.
    EXPECT_EQ(stored(QStringLiteral("select JP from BM_CF where BM='LY' and XH=2")).toString(), QStringLiteral("JZ"));
}

TEST_P(PrescriptionRecordTest, TheHeaderEditKeepsStateReviewAndLines)
{
    storedPrescription("CF1", "4", "T");
    // The department is needed because the doctors offered depend on it, and storedPrescription()
    // leaves it out.
    main().execute(QStringLiteral("update CFD_ZB set BMBM='01' where ID='CF1'"));
    // This pharmacist belongs to department 02 and is still offered for a prescription of 01,
    // since reviewers are not tied to the department as the doctors are.
    insert(QStringLiteral("BM_YG"), {{"BM", "0201"}, {"ID", "0201"}, {"MC", u("郑药师")}, {"BMBM", "02"},
                                     {"GW", u("处方审核岗")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"ID", "0101"}, {"MC", u("孙医生")}, {"BMBM", "02"},
                                     {"GW", u("处方开据岗")}, {"QY_FLAG", "T"}});
    PrescriptionHeaderEdit edit(main(), QStringLiteral("CF1"));
    // The only pharmacist fills the box; a doctor of another department is not offered.
    EXPECT_EQ(edit.pharmacists, QStringList{u("郑药师")});
    // The only pharmacist replaces the one stored with the prescription. The doctor's box below
    // keeps its stored value even though no doctor is offered.
    EXPECT_EQ(edit.header().FieldByName(QStringLiteral("SFYS")).AsString(), u("郑药师"));
    EXPECT_TRUE(edit.doctors.isEmpty());
    EXPECT_EQ(edit.header().FieldByName(QStringLiteral("CFYS")).AsString(), u("李医生"));
    edit.fillPatientFromPartner(QStringLiteral("K01"));
    edit.header().FieldByName(QStringLiteral("SFYS")).SetValue(QString());
    EXPECT_EQ(edit.save().message, u("请先填写[审方药师]！"));
    edit.header().Edit();
    edit.header().FieldByName(QStringLiteral("SFYS")).SetValue(u("郑药师"));
    // The queue changed the state meanwhile: the edit does not put it back.
    main().execute(QStringLiteral("update CFD_ZB set PZ=? where ID='CF1'"), {u("已核")});
    // PZ was written after the edit had loaded its copy. The save may only write the fields it
    // offers; writing back the whole row would wipe the remark.
    ASSERT_TRUE(edit.save().done);
    QSqlQuery q = conn().query(QStringLiteral("select XM,DH,SFYS,SFZT,SH,PZ from CFD_ZB where ID='CF1'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), u("张三"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("0571-1 139"));
    EXPECT_EQ(q.value(2).toString(), u("郑药师"));
    EXPECT_EQ(q.value(3).toString() + q.value(4).toString(), QStringLiteral("4T"));
    EXPECT_EQ(q.value(5).toString(), u("已核"));
    // The edit must leave the lines alone, so the one stored with the prescription is still there.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from CFD_MX where ID='CF1'")).toInt(), 1);
}

TEST_P(PrescriptionRecordTest, AChosenDrugFillsTheLineAndAnAnimalsLineStartsWithOneAndItsUsage)
{
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林")}, {"GG", "0.25g*24"}, {"JXMC", u("胶囊")},
                                     {"CDMC", u("浙江")}, {"SCCJ", u("某药厂")}, {"JLDW", u("盒")},
                                     {"YFYL", u("一次2粒，一日3次")}, {"QY_FLAG", "T"}});
    // takeDrug() reads the current row of this dataset, so the query has to be open and placed on
    // the drug first.
    db::Dataset drug(&main());
    drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
    drug.SetParams({QStringLiteral("Y1")});
    drug.Open();
    // The same number serves both passes because neither record is saved.
    for (const bool veterinary : {false, true}) {
        PrescriptionRecord r(main(), veterinary);
        r.load(QStringLiteral("CFD0001"));
        r.takeDrug(drug);
        const db::Dataset &l = r.lines();
        EXPECT_EQ(l.FieldByName(QStringLiteral("YPBM")).AsString() + l.FieldByName(QStringLiteral("YPGG")).AsString()
                      + l.FieldByName(QStringLiteral("JLDW")).AsString(),
                  u("Y10.25g*24盒"));
        // For a person the total stays 0 until it is calculated or typed, and a save would refuse
        // it. For an animal nothing is calculated, so the quantity starts at 1.
        EXPECT_EQ(l.FieldByName(QStringLiteral("ZL")).AsFloat(), veterinary ? 1 : 0);
        EXPECT_EQ(l.FieldByName(QStringLiteral("YFYL")).AsString(), veterinary ? u("一次2粒，一日3次") : QString());
    }
}

// Value-parameterized cases run only when the suite is instantiated, here once for each engine the
// macro supplies.
LUMORA_INSTANTIATE_ENGINES(PrescriptionRecordTest);

} // namespace
