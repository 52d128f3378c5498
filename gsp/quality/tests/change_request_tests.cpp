/*
 * Takes a request to change master data through filing, approval, refusal, refiling and deletion,
 * and reads the tables back to see what was written. arrange() seeds the master rows; request()
 * files a row straight into GSP_SJXGJL; agree() or the approval window decides it. The state that
 * steers the tests is the request's YJ column: empty while pending, 同意 once agreed, 不同意 once
 * refused. The dialogs are driven through their own controls while a ScriptedResponder holds the
 * answers, so an expected message has to be queued before the click or keystroke that raises it.
 */
#include "gsp/quality/change_requests.h"

#include "core/pickers/picker.h"
#include "forms/documents/engine.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// The tests rely on this being the business date as well: a new dialog dates its record
// 2026-12-21, and the approval window opens on the requests filed with this default. agree()
// spells the same day out separately, so the two have to be changed together.
const QDateTime kToday(QDate(2026, 12, 21), QTime(0, 0));

// The item at the index chosen, as the operator does.
void pick(QComboBox *box, int index)
{
    // Qt emits activated only when a user chooses an item, so setCurrentIndex alone would not
    // reach a slot connected to it. The index is set first so that such a slot already finds the
    // new item current.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class ChangeRequestTest : public GspTest
{
protected:
    // The seed values carry later expectations. Both drug names contain 阿, so one search finds two
    // drugs; Y1 is given the barcode 690001; W1 owes 100, so a balance overwritten with 0 would
    // show; and of the two drugs only Y2 gets a GSP_FirstMedicine row here, so the same request
    // for Y1 has nothing to write to.
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        departments({"01"});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林")}, {"JP", "AMXL"}, {"TM", "690001"}, {"YXQX", 720},
                                         {"LB", "1"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿司匹林")}, {"JP", "ASPL"}, {"YXQX", 360}, {"LB", "1"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "W1"}, {"MC", u("甲医药")}, {"JP", "JYY"}, {"DWLX", 1}, {"QY_FLAG", "T"},
                                           {"YINFYE", 100}});
        insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "W1"}, {"QYLX", 1}, {"SHR", u("质管")}});
        insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", "Y2"}, {"ZD9", u("部颁")}});
    }

    // Inserts the row without going through the dialog and its checks, so a test can file items
    // and contents that a save would turn down, such as 应付账款. Left out, the opinion is an invalid
    // QVariant and the request is pending; pass 同意 or 不同意 to start from a decided one.
    qint64 request(const QString &kind, const QString &code, const QString &item, const QString &content,
                   const QVariant &opinion = {}, const QDateTime &date = kToday)
    {
        insert(QStringLiteral("GSP_SJXGJL"), {{"RQ", date}, {"BMBM", "01"}, {"BMMC", u("门店01")}, {"LX", kind}, {"BM", code},
                                              {"XM", item}, {"YNR", u("旧")}, {"XNR", content}, {"BGYY", u("录错")},
                                              {"BS", "F"}, {"SQR", u("张三")}, {"YJ", opinion}});
        // The new row's ID is taken as the highest one, which holds as long as IDs grow with each
        // insert and nothing else files a request in between.
        return main().scalar(QStringLiteral("select max(ID) from GSP_SJXGJL")).toLongLong();
    }

    // A null YJ comes back as an empty string, so comparing the result with QString() is the check
    // for "still pending".
    QString opinion(qint64 id)
    {
        return main().scalar(QStringLiteral("select YJ from GSP_SJXGJL where ID=?"), {id}).toString();
    }

    // Every row of a table, every column, as text.
    QStringList rows(const QString &table, const QString &key)
    {
        // The table and key names are joined into the SQL as they are, so pass plain names only.
        // The key should be unique: with ties the order of the rows, and so the comparison of two
        // snapshots, would not be fixed.
        QStringList out;
        QSqlQuery q = main().query(QStringLiteral("select * from ") + table + QStringLiteral(" order by ") + key);
        while (q.next()) {
            QStringList values;
            // Names are put in upper case because PostgreSQL folds unquoted names to lower case; a
            // row then reads BM=Y1|MC=阿莫西林|… on either engine. Null and empty text look the same
            // here, so a change from one to the other goes unseen.
            for (int i = 0; i < q.record().count(); ++i)
                values << q.record().fieldName(i).toUpper() + QLatin1Char('=') + q.value(i).toString();
            out << values.join(QLatin1Char('|'));
        }
        return out;
    }

    // Refuses every update of the table until dropped.
    void refuseUpdates(const QString &table)
    {
        // The triggers work row by row, so an update that matches no row still passes. A test has
        // to aim its update at an existing row to see the refusal.
        if (engine() == db::Engine::SQLite) {
            main().execute(QStringLiteral("create trigger REFUSED before update on %1 begin select raise(abort, 'refused'); end")
                               .arg(table));
        } else {
            // PostgreSQL needs the function before the trigger that calls it. "or replace" matters
            // because allowUpdates() drops only the trigger: the function is still there when a
            // test blocks a second table.
            main().execute(QStringLiteral("create or replace function refused() returns trigger language plpgsql as "
                                          "$$ begin raise exception 'refused'; end $$"));
            main().execute(QStringLiteral("create trigger REFUSED before update on %1 for each row execute function refused()")
                               .arg(table));
        }
    }
    void allowUpdates(const QString &table)
    {
        // In PostgreSQL a trigger belongs to its table and has to be dropped with "on" and the
        // table's name; SQLite takes the trigger's name alone. The name is the same for every
        // table, so lift one block before setting the next.
        main().execute(QStringLiteral("drop trigger REFUSED") + (engine() == db::Engine::SQLite ? QString() : QStringLiteral(" on ") + table));
    }

    // Returns an empty string when the request was agreed and the refusal text otherwise; a
    // database error comes out as an exception instead. The approver 李四 and the time 09:30 are
    // fixed because tests look for them in SHR and SHRQ.
    QString agree(qint64 id) { return AgreeChangeRequest(main(), id, u("李四"), QDateTime(QDate(2026, 12, 21), QTime(9, 30))); }
};

TEST_P(ChangeRequestTest, TheItemsOfferOnlyWhatAnAgreementMayWrite)
{
    // ChangeItems is asked by table name and answers with captions, the same texts a request
    // carries in XM. A caption missing here is also one that an agreement turns down.
    const QStringList drug = ChangeItems(main(), QStringLiteral("BM_YP"));
    EXPECT_TRUE(drug.contains(u("药品名称")));
    EXPECT_TRUE(drug.contains(u("有效期(天)")));
    EXPECT_FALSE(drug.contains(u("药品编码"))); // the key
    const QStringList partner = ChangeItems(main(), QStringLiteral("BM_WLDW"));
    EXPECT_TRUE(partner.contains(u("地址")));
    // Beside the key these are balances, points and a last date. Were 应付账款 on offer, one agreed
    // request could overwrite the 100 in YINFYE without any document behind it.
    for (const char *posted : {"编码", "应付账款", "往来余额合计", "剩余积分", "储值卡余额", "最近消费日期"})
        EXPECT_FALSE(partner.contains(u(posted))) << posted;
    const QStringList enterprise = ChangeItems(main(), QStringLiteral("GSP_FirstEnterprise"));
    EXPECT_TRUE(enterprise.contains(u("企业类型(1生产 2批发 3零售 4医疗机构 5其他)")));
    EXPECT_TRUE(enterprise.contains(u("法人代表")));
    // Opinions, signatures and reviewers record who approved the enterprise; a request able to
    // write them could produce a sign-off nobody gave. The trailing underscore is there because
    // signed is a C++ keyword.
    for (const char *signed_ : {"企业编码", "审批意见1", "签字1", "签字日期1", "审核人", "审核日期", "随货同行单模板A"})
        EXPECT_FALSE(enterprise.contains(u(signed_))) << signed_;
    const QStringList medicine = ChangeItems(main(), QStringLiteral("GSP_FirstMedicine"));
    EXPECT_TRUE(medicine.contains(u("质量标准")));
    EXPECT_FALSE(medicine.contains(u("批文图片1")));
    EXPECT_FALSE(medicine.contains(u("审核人")));
}

TEST_P(ChangeRequestTest, AgreeingADrugRequestWritesOneColumnOfOneRow)
{
    const qint64 id = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("阿莫西林胶囊"));
    // The whole table is kept as text and only the expected change is edited into the copy, so a
    // stray write to another column or row shows up as a difference.
    QStringList before = rows(QStringLiteral("BM_YP"), QStringLiteral("BM"));
    const QStringList partners = rows(QStringLiteral("BM_WLDW"), QStringLiteral("BM"));
    EXPECT_EQ(agree(id), QString());
    // Row 0 is Y1 because the snapshot is ordered by BM. The bar marks the end of the value, so
    // the replacement needs MC to be followed by another column; if it found nothing, the old name
    // would stay in the copy and the comparison below would fail.
    before[0].replace(u("MC=阿莫西林|"), u("MC=阿莫西林胶囊|"));
    EXPECT_EQ(rows(QStringLiteral("BM_YP"), QStringLiteral("BM")), before);
    EXPECT_EQ(rows(QStringLiteral("BM_WLDW"), QStringLiteral("BM")), partners);
    // The decision leaves its trace on the request itself: the opinion, the approver's name and
    // the time handed in, not the time of the database.
    QSqlQuery q = main().query(QStringLiteral("select YJ,SHR,SHRQ from GSP_SJXGJL where ID=?"), {id});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), u("同意"));
    EXPECT_EQ(q.value(1).toString(), u("李四"));
    EXPECT_EQ(q.value(2).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(9, 30)));
}

// The content is free text and is converted to the type of the target column. For 企业类型 either the
// name or the code will do: 批发企业 becomes 2 by way of the caption's "2批发", and 4 stays 4. Blanks
// around a number are dropped, so " 540 " is stored as 540. Text that cannot be converted or does
// not fit is refused.
TEST_P(ChangeRequestTest, TheNewContentIsTakenByTheColumnsType)
{
    struct Case
    {
        const char *kind, *code, *item, *content;
        const char *refusal; // empty: agreed
        const char *check;   // the written value read back
        const char *expected;
    };
    // The cases run in order on one database and build on each other: "abc" expects 540 because
    // the case before it wrote that. Cases that expect a refusal check for the value that was
    // there before, such as JYY or 100 from arrange().
    const Case cases[] = {
        {"首营企业", "W1", "企业类型(1生产 2批发 3零售 4医疗机构 5其他)", "批发企业", "", "select QYLX from GSP_FirstEnterprise where DWBM='W1'", "2"},
        {"首营企业", "W1", "企业类型(1生产 2批发 3零售 4医疗机构 5其他)", "4", "", "select QYLX from GSP_FirstEnterprise where DWBM='W1'", "4"},
        {"药品资料", "Y2", "有效期(天)", " 540 ", "", "select YXQX from BM_YP where BM='Y2'", "540"},
        {"药品资料", "Y2", "有效期(天)", "abc", "[新内容]格式不正确！", "select YXQX from BM_YP where BM='Y2'", "540"},
        {"往来单位", "W1", "登记日期", "2026-03-05", "", "select DJRQ from BM_WLDW where BM='W1'", "2026-03-05T00:00:00"},
        {"往来单位", "W1", "信用天数", "三十", "[新内容]格式不正确！", "select XYTS from BM_WLDW where BM='W1'", ""},
        // Longer than the column holds.
        {"往来单位", "W1", "简拼", "ABCDEFGHIJK", "[新内容]格式不正确！", "select JP from BM_WLDW where BM='W1'", "JYY"},
        {"往来单位", "W1", "应付账款", "0", "变更项目[应付账款]不能通过数据修改申请修改！", "select YINFYE from BM_WLDW where BM='W1'", "100"},
        {"首营企业", "W1", "审核人", "", "变更项目[审核人]不能通过数据修改申请修改！", "select SHR from GSP_FirstEnterprise where DWBM='W1'", "质管"},
        {"药品资料", "Y1", "不存在的项目", "x", "变更项目[不存在的项目]不能通过数据修改申请修改！", "select MC from BM_YP where BM='Y1'", "阿莫西林"},
        {"首营品种", "Y2", "质量标准", "中国药典", "", "select ZD9 from GSP_FirstMedicine where YPBM='Y2'", "中国药典"},
        // No approval row for the drug: nothing to write, the request stays pending.
        {"首营品种", "Y1", "质量标准", "中国药典", "无符合条件的首营品种！", "select count(*) from GSP_FirstMedicine where YPBM='Y1'", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        const qint64 id = request(u(c.kind), QLatin1String(c.code), u(c.item), u(c.content));
        EXPECT_EQ(agree(id), u(c.refusal));
        // The first character of an empty refusal is the terminating zero, which counts as false:
        // such a case expects 同意. With a refusal text the request has to remain pending, so that
        // it can still be corrected or decided.
        EXPECT_EQ(opinion(id), *c.refusal ? QString() : u("同意"));
        QVariant got = main().scalar(QLatin1String(c.check));
        // Brings what the engines return to one spelling. A date-time, or text with a blank in it,
        // becomes an ISO date: "2026-03-05 00:00:00" turns into 2026-03-05T00:00:00. Numbers go
        // through double, so a decimal 100 reads "100". Other text stays as it is. An expected
        // text must therefore contain no blank, as it would be parsed as a date and come out
        // empty.
        const QString text = got.typeId() == QMetaType::QDateTime ? got.toDateTime().toString(Qt::ISODate)
                             : got.typeId() == QMetaType::QString && got.toString().contains(QLatin1Char(' '))
                                 ? QDateTime::fromString(got.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss")).toString(Qt::ISODate)
                                 : QString::number(got.toDouble()) == got.toString() || got.typeId() != QMetaType::QString
                                     ? QString::number(got.toDouble())
                                     : got.toString();
        // A null has to be judged on the raw value: the conversion above would turn a null of a
        // numeric type into "0", which could not be told from a real zero.
        if (QLatin1String(c.expected).isEmpty())
            EXPECT_TRUE(got.isNull() || got.toString().isEmpty()) << got.toString().toStdString();
        else
            EXPECT_EQ(text, u(c.expected));
    }
}

TEST_P(ChangeRequestTest, ADocumentRequestChangesNoTableButItsOwn)
{
    // XS001 is not inserted as a document here and the agreement still goes through: for 业务数据 the
    // approval only stamps the request and does not need to find what it refers to.
    const qint64 id = request(u("业务数据"), QStringLiteral("XS001"), u("销售出库单"), u("数量 5"));
    const QStringList drugs = rows(QStringLiteral("BM_YP"), QStringLiteral("BM"));
    const QStringList partners = rows(QStringLiteral("BM_WLDW"), QStringLiteral("BM"));
    EXPECT_EQ(agree(id), QString());
    EXPECT_EQ(opinion(id), u("同意"));
    EXPECT_EQ(rows(QStringLiteral("BM_YP"), QStringLiteral("BM")), drugs);
    EXPECT_EQ(rows(QStringLiteral("BM_WLDW"), QStringLiteral("BM")), partners);
}

// An agreement makes two writes, the master value and the decision on the request, and they have
// to stand or fall together. Otherwise a name could change under a pending request, or a request
// read 同意 with nothing changed.
TEST_P(ChangeRequestTest, AFailureOfEitherWriteLeavesBothAsTheyWere)
{
    const qint64 id = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("新名"));
    // Blocking each table in turn covers both orders of writing: whichever update comes second,
    // one of the two rounds fails after the other write has been made and needs it rolled back.
    for (const char *refusing : {"GSP_SJXGJL", "BM_YP"}) {
        SCOPED_TRACE(refusing);
        refuseUpdates(QLatin1String(refusing));
        EXPECT_ANY_THROW(agree(id));
        allowUpdates(QLatin1String(refusing));
        EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM='Y1'")).toString(), u("阿莫西林"));
        EXPECT_EQ(opinion(id), QString());
    }
    // With the blocks lifted the same request is agreed normally, so the failed attempts left it
    // undamaged and still pending.
    EXPECT_EQ(agree(id), QString());
}

TEST_P(ChangeRequestTest, OnlyAPendingRequestIsDecided)
{
    const qint64 id = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("新名"));
    EXPECT_EQ(agree(id), QString());
    // The name is changed by hand in between so that a second write would show. Without this, MC
    // would already hold 新名 and writing it again would leave no trace.
    main().execute(QStringLiteral("update BM_YP set MC=? where BM='Y1'"), {u("人工改回")});
    // The second approver writes nothing, neither by agreeing nor by refusing.
    EXPECT_EQ(agree(id), documents::kStateChangedMessage);
    EXPECT_EQ(RefuseChangeRequest(main(), id, u("王五"), kToday), documents::kStateChangedMessage);
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM='Y1'")).toString(), u("人工改回"));
    // 李四 agreed and 王五 tried to refuse afterwards; the first approver's name has to survive.
    EXPECT_EQ(main().scalar(QStringLiteral("select SHR from GSP_SJXGJL where ID=?"), {id}).toString(), u("李四"));
}

TEST_P(ChangeRequestTest, TheApprovalWindowListsThePendingAndDecidesOnce)
{
    const qint64 agreed = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("新名"));
    const qint64 refused = request(u("药品资料"), QStringLiteral("Y2"), u("药品名称"), u("另名"));
    // This request and the next one must not appear in the window: one is pending but three days
    // older than the business date, the other is of today but already refused.
    request(u("药品资料"), QStringLiteral("Y2"), u("药品名称"), u("早"), {}, kToday.addDays(-3));
    request(u("药品资料"), QStringLiteral("Y2"), u("药品名称"), u("已拒"), u("不同意"));
    // Both windows are opened before anything is decided, so each holds its own copy of the same
    // two rows.
    TFormGSP_SJXGJL_Audit first, second;
    // Opened on the business date, the pending only.
    EXPECT_EQ(column(first.Rows(), "XNR"), QStringList({u("新名"), u("另名")}));
    // The second window is placed on the request that the first is about to decide. Its row goes
    // stale on purpose for the second half of the test.
    ASSERT_TRUE(second.Rows().Locate(QStringLiteral("ID"), {agreed}, {}));

    ScriptedResponder responder;
    ASSERT_TRUE(first.Rows().Locate(QStringLiteral("ID"), {agreed}, {}));
    // Answering No comes first, to show that the question alone writes nothing and that the row
    // stays selected for the next click.
    responder.expectMessage(u("您确信已同意执行该数据修改申请吗?"), ui::Answer::No).withCaption(u("提示："));
    first.btAgreeClick();
    EXPECT_EQ(opinion(agreed), QString());
    responder.expectMessage(u("您确信已同意执行该数据修改申请吗?"), ui::Answer::Yes);
    first.btAgreeClick();
    EXPECT_EQ(opinion(agreed), u("同意"));
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM='Y1'")).toString(), u("新名"));
    // After a decision the window reads its list again: the agreed request is gone and 另名 is the
    // one left.
    EXPECT_EQ(column(first.Rows(), "XNR"), QStringList({u("另名")}));

    // The other window still shows it: its decision is refused, nothing written.
    main().execute(QStringLiteral("update BM_YP set MC=? where BM='Y1'"), {u("手改")});
    // The stale window still asks its question, since its own copy says pending. Only the write
    // finds the request decided, so the messages come in this order.
    responder.expectMessage(u("您确信不同意执行该数据修改申请吗?"), ui::Answer::Yes);
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    second.btRefuseClick();
    EXPECT_EQ(opinion(agreed), u("同意"));
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM='Y1'")).toString(), u("手改"));

    ASSERT_TRUE(first.Rows().Locate(QStringLiteral("ID"), {refused}, {}));
    responder.expectMessage(u("您确信不同意执行该数据修改申请吗?"), ui::Answer::Yes);
    first.btRefuseClick();
    EXPECT_EQ(opinion(refused), u("不同意"));
    // A refusal stamps the request and leaves the drug alone: Y2 keeps its seeded name.
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM='Y2'")).toString(), u("阿司匹林"));
    EXPECT_TRUE(first.Rows().IsEmpty());
    first.btAgreeClick(); // nothing to decide: no question
}

TEST_P(ChangeRequestTest, OnlyTheAdministratorDeletesAnAgreedRequest)
{
    const qint64 agreed = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("新名"), u("同意"));
    const qint64 refused = request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("另名"), u("不同意"));
    TFormGSP_SJXGJL_List list;
    list.tbHZClick();
    // 张三 is also the applicant that request() enters, so having filed the request does not give
    // the right to delete it once it is agreed. The refused one he may delete.
    loginAs(QStringLiteral("0001"), QString(), u("张三"), QStringLiteral("zhang"));
    ScriptedResponder responder;
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {agreed}, {}));
    responder.expectMessage(u("该记录已审核，不能删除！"), ui::Answer::Ok).withCaption(u("提示："));
    list.tbDeleteClick();
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {refused}, {}));
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SJXGJL")).toInt(), 1);

    // The same list stays open across both logins and yet answers differently, so the right is
    // checked at the click and not when the window opens.
    loginAsAdmin();
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {agreed}, {}));
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SJXGJL")).toInt(), 0);
}

TEST_P(ChangeRequestTest, TheListFiltersByOpinion)
{
    request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("甲"), u("同意"));
    request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("乙"), u("不同意"));
    request(u("药品资料"), QStringLiteral("Y1"), u("药品名称"), u("丙"));
    TFormGSP_SJXGJL_List list;
    // The buttons are, by index, agreed, refused and all. The pending request 丙 turns up only
    // under the last one.
    const QList<QStringList> expected{{u("甲")}, {u("乙")}, {u("甲"), u("乙"), u("丙")}};
    for (int i = 0; i < 3; ++i) {
        // Checking a button is not enough to change the list; the rows are read again by
        // tbHZClick.
        list.OpinionButton(i)->setChecked(true);
        list.tbHZClick();
        EXPECT_EQ(column(list.Rows(), "XNR"), expected[i]) << i;
    }
}

TEST_P(ChangeRequestTest, ANewRequestAndTheKinds)
{
    Session().OperatorName = u("张三");
    // Without a dataset to edit the dialog starts a new record and fills in its defaults. Given a
    // list's rows, as in the test of stored requests, it opens on the current one instead.
    TFormGSP_SJXGJL_Add dialog(nullptr, ChangeRequestRegister(), nullptr);
    db::Dataset &r = dialog.Record();
    EXPECT_EQ(dialog.windowTitle(), u("数据修改申请－新增"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BGYY")).AsString(), u("前期录入错误"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BS")).AsString(), QStringLiteral("F"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("SQR")).AsString(), u("张三"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("RQ")).AsDateTime().date(), QDate(2026, 12, 21));
    EXPECT_EQ(dialog.Kind(), 0);
    EXPECT_TRUE(dialog.KindButton(0)->isChecked());
    EXPECT_TRUE(dialog.SaveButton()->isVisibleTo(&dialog));
    // Each kind has its own code, name and item controls, addressed by the kind's index, and those
    // of a kind that is not chosen are disabled.
    EXPECT_FALSE(dialog.CodeEdit(2)->isEnabled());

    ScriptedResponder responder;
    // What is typed need not be the code: 690001 is looked up, the record receives the code Y1 and
    // the name box the drug's name.
    typeInto(dialog.CodeEdit(0), QStringLiteral("690001")); // the barcode
    EXPECT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y1"));
    EXPECT_EQ(dialog.NameEdit(0)->text(), u("阿莫西林"));
    dialog.ItemBox(0)->setCurrentText(u("药品名称"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("XM")).AsString(), u("药品名称"));

    // A click on another kind clears code, name and item.
    dialog.KindButton(2)->click();
    EXPECT_EQ(dialog.Kind(), 2);
    for (const char *f : {"BM", "MC", "XM"})
        EXPECT_TRUE(r.FieldByName(QLatin1String(f)).AsString().isEmpty()) << f;
    EXPECT_TRUE(dialog.CodeEdit(0)->text().isEmpty());
    EXPECT_TRUE(dialog.CodeEdit(2)->isEnabled());
    EXPECT_FALSE(dialog.ChoiceButton(0)->isEnabled());
    EXPECT_FALSE(dialog.ItemBox(2)->findText(u("应付账款")) >= 0);

    // Partners by phone or initials, enabled ones only.
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
    typeInto(dialog.CodeEdit(2), QStringLiteral("zz"));
    EXPECT_TRUE(r.FieldByName(QStringLiteral("BM")).AsString().isEmpty());
    // Lower-case "jy" finds W1 by its initials JYY: case is ignored and the beginning is enough.
    // As only one partner fits, it is taken without a picker.
    typeInto(dialog.CodeEdit(2), QStringLiteral("jy"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("W1"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("MC")).AsString(), u("甲医药"));
    dialog.HistoryBox()->setChecked(true);
    EXPECT_EQ(r.FieldByName(QStringLiteral("BS")).AsString(), QStringLiteral("T"));
}

TEST_P(ChangeRequestTest, SeveralDrugsOpenThePickerAndCancellingKeepsTheRequest)
{
    TFormGSP_SJXGJL_Add dialog(nullptr, ChangeRequestRegister(), nullptr);
    db::Dataset &r = dialog.Record();
    ScriptedResponder responder;
    // An exact code matches one drug, so no dialog is scripted for this step. It gives the request
    // a value that the cancelled picker below could lose.
    typeInto(dialog.CodeEdit(0), QStringLiteral("Y2"));
    ASSERT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y2"));
    // "阿" is in both names.
    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &) { return int(QDialog::Rejected); });
    typeInto(dialog.CodeEdit(0), u("阿"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y2"));
    EXPECT_EQ(dialog.CodeEdit(0)->text(), QStringLiteral("Y2"));
    // The cast relies on the name TFormShowYP matched by the responder. The handler makes the
    // choice by moving the picker's list to its first row, Y1, before it accepts.
    responder.expectDialog(QStringLiteral("TFormShowYP"), [](QDialog &d) {
        auto &picker = static_cast<PickerDialog &>(d);
        EXPECT_EQ(picker.List().RecordCount(), 2);
        picker.List().First();
        return int(QDialog::Accepted);
    });
    typeInto(dialog.CodeEdit(0), u("阿"));
    EXPECT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y1"));
    // The first-business kind names its own message.
    dialog.KindButton(1)->click();
    responder.expectMessage(u("无符合条件的首营品种！"), ui::Answer::Ok);
    typeInto(dialog.CodeEdit(1), QStringLiteral("none"));
}

TEST_P(ChangeRequestTest, DocumentNumbersAreFoundInTheirKindsHeaderTable)
{
    const QList<std::pair<QString, QString>> &kinds = ChangeDocumentKinds();
    // The count is pinned because the loop below wraps its numbers at 8; with another number of
    // kinds the "wrong number" step would no longer pick a neighbour's document.
    ASSERT_EQ(kinds.size(), 8);
    // Kind i gets the single document D<i>, dated i days after 1 December: D3 belongs to
    // 2026-12-04. Number and date together tell which header table was searched.
    for (int i = 0; i < kinds.size(); ++i)
        insert(kinds[i].second, {{"ID", QStringLiteral("D%1").arg(i)}, {"RQ", QDateTime(QDate(2026, 12, 1 + i), QTime(10, 0))}});
    TFormGSP_SJXGJL_Add dialog(nullptr, ChangeRequestRegister(), nullptr);
    db::Dataset &r = dialog.Record();
    dialog.KindButton(4)->click();
    ScriptedResponder responder;
    responder.expectMessage(u("请先选择[单据类型]！"), ui::Answer::Ok).withCaption(u("提示："));
    typeInto(dialog.CodeEdit(4), QStringLiteral("D0"));
    for (int i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].second.toStdString());
        pick(dialog.ItemBox(4), i);
        // Another kind's number is not this kind's.
        responder.expectMessage(u("无符合条件的[单据编号]！"), ui::Answer::Ok);
        // Takes the next kind's number, wrapping at the end: for i = 7 it is (7 + 1) % 8 = 0, so
        // D0. It exists, but in another table, so finding it would mean the search ignored the
        // chosen kind.
        typeInto(dialog.CodeEdit(4), QStringLiteral("D%1").arg((i + 1) % 8));
        typeInto(dialog.CodeEdit(4), QStringLiteral("D%1").arg(i));
        EXPECT_EQ(r.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("D%1").arg(i));
        // Documents have no name, so MC receives the document's date for this kind, and XM the
        // caption of the document type instead of a column.
        EXPECT_EQ(r.FieldByName(QStringLiteral("MC")).AsString(), QDate(2026, 12, 1 + i).toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(r.FieldByName(QStringLiteral("XM")).AsString(), kinds[i].first);
    }
}

TEST_P(ChangeRequestTest, TheSaveChecksInItsOrder)
{
    TFormGSP_SJXGJL_Add dialog(nullptr, ChangeRequestRegister(), nullptr);
    db::Dataset &r = dialog.Record();
    ScriptedResponder responder;
    // A new dialog fills in department and reason by itself; both are emptied so that the first
    // and the last check can be reached at all.
    r.FieldByName(QStringLiteral("BMBM")).SetAsString(QString());
    r.FieldByName(QStringLiteral("BGYY")).SetAsString(QString());
    // Expects one message and a save that reports false. Each step then supplies just what was
    // missing, so the next message proves which check follows; moving a check changes the
    // sequence.
    const auto refused = [&](const char *message) {
        responder.expectMessage(u(message), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick()) << message;
    };
    refused("请先选择[部门]！");
    r.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    refused("请先选择[药品资料]！");
    typeInto(dialog.CodeEdit(0), QStringLiteral("Y1"));
    refused("请先选择[变更项目]！");
    // The key is not among the offered items, so it gets in only as typed text. The save therefore
    // checks the item again and does not rely on the list.
    dialog.ItemBox(0)->setCurrentText(u("药品编码"));
    refused("变更项目[药品编码]不能通过数据修改申请修改！");
    dialog.ItemBox(0)->setCurrentText(u("药品名称"));
    refused("请先填写[原内容]！");
    fill(dialog, {{"YNR", "阿莫西林"}});
    refused("请先填写[新内容]！");
    fill(dialog, {{"XNR", "阿莫西林胶囊"}});
    refused("请先填写[变更原因]！");
    fill(dialog, {{"BGYY", "录错"}});
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select LX from GSP_SJXGJL")).toString(), u("药品资料"));
    // A saved request starts out undecided, which is what brings it before the approver.
    EXPECT_TRUE(main().scalar(QStringLiteral("select YJ from GSP_SJXGJL")).toString().isEmpty());
    // The dialog stays on the saved request: a second save changes it, adds none.
    fill(dialog, {{"XNR", "阿莫西林片"}});
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_SJXGJL")).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select XNR from GSP_SJXGJL")).toString(), u("阿莫西林片"));

    // 业务数据: the kind before the number.
    dialog.KindButton(4)->click();
    refused("请先选择[单据类型]！");
    pick(dialog.ItemBox(4), 0);
    refused("请先填写[单据编号]！");
}

TEST_P(ChangeRequestTest, AStoredRequestShowsItsKindAndItsState)
{
    const qint64 agreed = request(u("往来单位"), QStringLiteral("W1"), u("地址"), u("新址"), u("同意"));
    const qint64 refused = request(u("首营企业"), QStringLiteral("W1"), u("法人代表"), u("王"), u("不同意"));
    TFormGSP_SJXGJL_List list;
    list.tbHZClick();
    ASSERT_EQ(list.Rows().RecordCount(), 2);
    ScriptedResponder responder;
    // Opens on the list's current row, the agreed request. The Save button is hidden for it, and
    // moving on to the refused one brings the button back, so the state is looked at for each row.
    TFormGSP_SJXGJL_Add dialog(nullptr, list.Register(), &list.Rows());
    EXPECT_EQ(dialog.windowTitle(), u("数据修改申请－编辑"));
    // Loading selects the kind without clearing anything.
    EXPECT_EQ(dialog.Kind(), 2);
    EXPECT_TRUE(dialog.KindButton(2)->isChecked());
    EXPECT_EQ(dialog.CodeEdit(2)->text(), QStringLiteral("W1"));
    EXPECT_EQ(dialog.ItemBox(2)->currentText(), u("地址"));
    EXPECT_FALSE(dialog.SaveButton()->isVisibleTo(&dialog));
    dialog.btNextClick();
    EXPECT_EQ(dialog.Kind(), 3);
    EXPECT_TRUE(dialog.SaveButton()->isVisibleTo(&dialog));
    // Saving a refused request files it again.
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    // Filing again clears the opinion. Without that the corrected request would stay refused and
    // could not be agreed in the next step.
    EXPECT_EQ(opinion(refused), QString());
    // Agreed by someone else meanwhile: the save is refused and writes nothing.
    EXPECT_EQ(agree(refused), QString());
    fill(dialog, {{"XNR", "赵"}});
    responder.expectMessage(u("保存失败！原因：") + documents::kStateChangedMessage, ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // 王 is the content that was agreed. Letting 赵 through would leave an approved request that
    // says something its approver never saw.
    EXPECT_EQ(main().scalar(QStringLiteral("select XNR from GSP_SJXGJL where ID=?"), {refused}).toString(), u("王"));
    EXPECT_EQ(opinion(agreed), u("同意"));
}

} // namespace

// TEST_P only defines the tests; this line supplies the engines they run on, so a suite without it
// would not exercise anything.
LUMORA_INSTANTIATE_ENGINES(ChangeRequestTest);

} // namespace lumora::gsp
