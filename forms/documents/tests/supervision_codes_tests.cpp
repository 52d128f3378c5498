/*
 * Tests the supervision codes of a document: their shape, the stock of codes worked out from
 * JG_JGDTB, the rules applied when a document is saved or audited, and the inbound and outbound
 * entry dialogs. The fixture builds a header and two lines in memory and opens the code rows with
 * cached updates, so codes taken by a dialog reach the table when written() applies them. Closing
 * a dialog with reject() is what carries the result back to the current line. The inbound dialog
 * asks a loopback HTTP service for the batch of a scanned code, and the tests also count those
 * requests. Expected messages are scripted before the call that shows them.
 */
#include "forms/documents/supervision_code_dialogs.h"
#include "forms/documents/supervision_codes.h"

#include "testing/core_fixture.h"
#include "platform/ui/data_grid.h"
#include "testing/loopback_http.h"
#include "testing/responder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTcpServer>

#include <optional>

using namespace lumora;
using lumora::db::Dataset;
using lumora::db::FieldType;
using lumora::documents::TFormInputJGBM1;
using lumora::documents::TFormInputJGBM2;
using lumora::ui::Answer;
using Responder = lumora::testing::ScriptedResponder;

namespace {

const QString kCaption = QStringLiteral("提示：");

// Package codes of the right shape, numbered.
QString code20(int n)
{
    // An 8 and the number padded to 19 digits, so these codes sort by number. The 16-digit ones
    // below start with 1 and therefore come before them wherever rows are ordered by CODE.
    return QStringLiteral("8%1").arg(n, 19, 10, QLatin1Char('0'));
}
QString code16(int n)
{
    return QStringLiteral("1%1").arg(n, 15, 10, QLatin1Char('0'));
}

// The length is judged first and the first digit after it, so 19 digits starting with a correct 8
// are still refused for their length.
TEST(SupervisionCodeShapeTest, LengthThenFirstDigit)
{
    const struct
    {
        QString code;
        const char *refusal;
    } cases[] = {
        {code20(1), ""},
        {code16(1), ""},
        {QStringLiteral("8234567890123456"), "电子监管码是16位时第1位必须为1，请重输！"},
        {QStringLiteral("12345678901234567890"), "电子监管码是20位时第1位必须为8，请重输！"},
        {QStringLiteral("8123456789012345678"), "电子监管码必须是16位或20位，请重输！"},
        {QStringLiteral("812345678901234567890"), "电子监管码必须是16位或20位，请重输！"},
        {QString(), "电子监管码必须是16位或20位，请重输！"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(documents::SupervisionCodeRefusal(c.code), QString::fromUtf8(c.refusal)) << c.code.toStdString();
}

// A document of kind `kind` with two lines, its code rows from JG_JGDTB, and a fake
// e-supervision service that answers batches by code.
class SupervisionCodesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0007"), QStringLiteral("0007"), QStringLiteral("李四"), QStringLiteral("lisi"));
        ASSERT_TRUE(m_service.listening());
        // The batch table is looked up when a request arrives, so a test can fill m_serviceBatches
        // long after SetUp.
        m_service.answerer = [this](const lumora::testing::HttpReceived &r) -> std::optional<QByteArray> {
            const QString code = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("drugCode")).toString();
            // A code missing from the table gets an empty batch but the same dates, and the answer
            // still reports code 0. This is how a service that doesn't know a batch is played.
            const QJsonObject drug{{QStringLiteral("scph"), m_serviceBatches.value(code)},
                                   {QStringLiteral("scrq"), QStringLiteral("2026-03-01")},
                                   {QStringLiteral("yxqz"), QStringLiteral("2028-02-29")}};
            // The drug record travels as JSON text inside the message string, not as a nested
            // object, so the reader has to parse twice.
            const QByteArray body =
                QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                          {QStringLiteral("message"),
                                           QString::fromUtf8(QJsonDocument(drug).toJson(QJsonDocument::Compact))}})
                    .toJson(QJsonDocument::Compact);
            return lumora::testing::LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
        };
        core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
        // The port override is global to the process and not part of the settings, which is why
        // TearDown resets it separately.
        core::SetSupervisionServicePortForTests(m_service.port());
    }

    void TearDown() override
    {
        core::SetSupervisionServicePortForTests(0);
        CoreTest::TearDown();
    }

    // Opens (or reopens) the document's datasets on a fresh header and two lines of drug Y1,
    // batch B0, quantity 7.
    void openDocument(const QString &kind, bool audited = false)
    {
        // Kept for written(), which selects the rows of this kind.
        m_kind = kind;
        m_header.Close();
        m_lines.Close();
        // Fields survive Close(), so they are defined on the first call alone; a test that opens a
        // second document would otherwise add the same names again.
        if (m_header.FieldCount() == 0) {
            for (const char *name : {"ID", "BMBM", "DCBMBM", "SH"})
                m_header.AddField(QLatin1String(name), FieldType::String, 16);
            for (const char *name : {"YPBM", "SCPH", "UID", "JG"})
                m_lines.AddField(QLatin1String(name), FieldType::String, 20);
            for (const char *name : {"SL", "XS"})
                m_lines.AddField(QLatin1String(name), FieldType::Float);
            for (const char *name : {"SCRQ", "YXQZ"})
                m_lines.AddField(QLatin1String(name), FieldType::DateTime);
        }
        m_header.CreateDataSet();
        m_header.Append();
        m_header.FieldByName(QStringLiteral("ID")).SetAsString(kDoc);
        m_header.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        m_header.FieldByName(QStringLiteral("DCBMBM")).SetAsString(QStringLiteral("02"));
        // T marks the document as audited, which turns the dialogs read-only.
        m_header.FieldByName(QStringLiteral("SH")).SetAsString(audited ? QStringLiteral("T") : QStringLiteral("F"));
        m_header.Post();

        m_lines.CreateDataSet();
        // Two equal lines, so that a test can tell whether an operation kept to the current line
        // or touched its neighbour as well.
        for (int n = 0; n < 2; ++n) {
            m_lines.Append();
            m_lines.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));
            m_lines.FieldByName(QStringLiteral("SCPH")).SetAsString(QStringLiteral("B0"));
            m_lines.FieldByName(QStringLiteral("SL")).SetAsFloat(7);
            m_lines.FieldByName(QStringLiteral("XS")).SetAsFloat(7);
            // T makes the line one that needs codes; the save check passes over a line with F.
            m_lines.FieldByName(QStringLiteral("JG")).SetAsString(QStringLiteral("T"));
            m_lines.Post();
        }
        m_lines.First();

        m_codes.SetConnection(&main());
        m_codes.SetSQL(QStringLiteral("select * from JG_JGDTB where DJLX=? and DJID=?"));
        m_codes.SetParams({kind, kDoc});
        // Codes added or deleted by a dialog stay in memory until ApplyUpdates(), so a query on
        // JG_JGDTB before that doesn't see them.
        m_codes.SetCachedUpdates(true);
        m_codes.Open();
    }

    // A stored code row of another document.
    void storeCode(const QString &kind, const QString &doc, const QString &department, const QString &batch,
                   const QString &code, int direction, bool audited)
    {
        // Goes straight into the table and past m_codes. A row stored for the open document would
        // not appear in the dataset until it is reopened. The direction in ZT is 1 for inbound and
        // 2 for outbound.
        insert(QStringLiteral("JG_JGDTB"),
               {{"DJLX", kind}, {"DJID", doc}, {"BMBM", department}, {"YPBM", "Y1"}, {"SCPH", batch},
                {"UID", "100000001"}, {"CODE", code}, {"ZT", direction}, {"SH", audited ? "T" : "F"}, {"Upload", 0}});
    }

    QString line(const char *field) const { return m_lines.FieldByName(QLatin1String(field)).AsString(); }

    // Scans one code into the dialog's box.
    static void scan(documents::SupervisionCodeDialog &dialog, const QString &code)
    {
        // Follows the path of Enter in the box without a key event; the import test sends a real
        // one.
        dialog.Edit_Code->setText(code);
        dialog.Edit_CodeReturn();
    }

    // CODE|SCPH|ZT|SH of the written code rows, by code.
    QStringList written()
    {
        // Writes the pending rows before it reads, so a call is more than a look at the table: it
        // also ends the cached state built up so far.
        EXPECT_TRUE(m_codes.ApplyUpdates());
        QStringList rows;
        QSqlQuery q = conn().query(
            QStringLiteral("select CODE,SCPH,ZT,SH,UID,CZY from JG_JGDTB where DJLX=? and DJID=? order by CODE"),
            {m_kind, kDoc});
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()}
                        .join(QLatin1Char('|'));
        return rows;
    }

    const QString kDoc = QStringLiteral("2612210007100001");
    QString m_kind;
    lumora::testing::LoopbackHttpServer m_service;
    // Batch by code, as the fake service will answer it.
    QHash<QString, QString> m_serviceBatches;
    Dataset m_header, m_lines, m_codes;
};

// A code counts as in stock when its audited inbound rows outnumber its audited outbound rows.
// Code 1 went in, out and in again, 1 - 1 + 1 = 1, and stays. The sale of code 2 isn't audited and
// doesn't count. Code 6 went in and back out, 0, and drops out.
TEST_P(SupervisionCodesTest, CodesInStockAreAuditedInboundLessOutbound)
{
    // The apostrophe would break a statement that pastes the batch into its text unescaped.
    const QString batch = QStringLiteral("B'1");
    storeCode("RKD", "D1", "01", batch, code20(1), 1, true);
    storeCode("RKD", "D1", "01", batch, code20(2), 1, true);
    storeCode("RKD", "D2", "01", batch, code20(3), 1, false); // receipt not audited yet
    storeCode("RKD", "D1", "01", "B2", code20(4), 1, true);   // another batch
    storeCode("RKD", "D1", "02", batch, code20(5), 1, true);  // another department
    storeCode("XSD", "S1", "01", batch, code20(1), 2, true);  // sold ...
    storeCode("XTD", "R1", "01", batch, code20(1), 1, true);  // ... and taken back
    storeCode("XSD", "S2", "01", batch, code20(2), 2, false); // sale not audited yet
    storeCode("RKD", "D1", "01", batch, code20(6), 1, true);
    storeCode("THD", "T1", "01", batch, code20(6), 2, true);  // returned to the supplier

    EXPECT_EQ(documents::CodesInStock(main(), QStringLiteral("01"), QStringLiteral("Y1"), batch),
              QStringList({code20(1), code20(2)}));
    // B is the beginning of both stored batches, so an empty result shows that the batch is
    // compared as a whole.
    EXPECT_TRUE(documents::CodesInStock(main(), QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("B"))
                    .isEmpty());
}

TEST_P(SupervisionCodesTest, DocumentRulesOverTheCodeRows)
{
    openDocument(QStringLiteral("RKD"));
    // The code goes to the current line, the first. The second stays without one for the checks
    // below.
    core::AddSupervisionCode(m_header, m_lines, m_codes, m_kind, kDoc, QStringLiteral("01"), code20(1),
                             QStringLiteral("1"));
    m_lines.Post();

    Responder responder;
    responder.expectMessage(QStringLiteral("该电子监管码重复(已扫过)！"), Answer::Ok).withCaption(kCaption);
    EXPECT_TRUE(documents::CheckDocumentCodeRepeated(nullptr, m_codes, code20(1)));
    // A code that isn't repeated gives false and shows no message, so none is scripted for it.
    EXPECT_FALSE(documents::CheckDocumentCodeRepeated(nullptr, m_codes, code20(2)));

    responder.expectMessage(QStringLiteral("该行已输入有[电子监管码]，不能再修改[药品编码]！"), Answer::Ok)
        .withCaption(kCaption);
    EXPECT_TRUE(documents::CheckLineDrugLocked(nullptr, m_lines, m_codes));
    // The lock depends on the current line alone: the same call on the second line, which has no
    // code, lets the drug be changed.
    m_lines.Last();
    EXPECT_FALSE(documents::CheckLineDrugLocked(nullptr, m_lines, m_codes));

    // The save check finds the supervised line without codes, and only while codes are required.
    m_lines.First();
    EXPECT_FALSE(documents::CheckLinesCoded(nullptr, m_lines, false));
    responder.expectMessage(QStringLiteral("当前行的[电子监管码]还没有填写呢！"), Answer::Ok).withCaption(kCaption);
    EXPECT_TRUE(documents::CheckLinesCoded(nullptr, m_lines, true));
    EXPECT_EQ(m_lines.RecNo(), 2);
    m_lines.FieldByName(QStringLiteral("JG")).SetAsString(QStringLiteral("F"));
    m_lines.Post();
    EXPECT_FALSE(documents::CheckLinesCoded(nullptr, m_lines, true));

    // Audit, cancel and delete touch this document's rows only.
    ASSERT_TRUE(m_codes.ApplyUpdates());
    // Same document number but another kind. Rows belong to a document by DJLX and DJID together,
    // so this one must come through the audit, the cancel and the delete unchanged.
    storeCode("XSD", kDoc, "01", "B0", code20(9), 2, false);
    {
        db::Transaction tx(main());
        // The return value is the number of rows changed, 1 here although two rows carry this
        // document number.
        EXPECT_EQ(documents::SetDocumentCodesAudited(main(), m_kind, kDoc, true), 1);
        tx.commit();
    }
    EXPECT_EQ(written(), QStringList{code20(1) + QStringLiteral("|B0|1|T")});
    EXPECT_EQ(documents::SetDocumentCodesAudited(main(), m_kind, kDoc, false), 1);
    EXPECT_EQ(written(), QStringList{code20(1) + QStringLiteral("|B0|1|F")});
    EXPECT_EQ(documents::DeleteDocumentCodes(main(), m_kind, kDoc), 1);
    EXPECT_TRUE(written().isEmpty());
    // The one row left is that of the other kind, still stored after the delete.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from JG_JGDTB")).toInt(), 1);
}

TEST_P(SupervisionCodesTest, InboundDialogChecksScansAndSetsTheLineOnClose)
{
    openDocument(QStringLiteral("RKD"));
    // Code 4 belongs to batch B9 while the line has B0, which provokes the refusal for mixed
    // batches.
    m_serviceBatches = {{code20(1), "B0"}, {code20(2), "B0"}, {code16(3), "B0"}, {code20(4), "B9"}};
    Responder responder;
    TFormInputJGBM1 dialog(nullptr, m_header, m_lines, m_codes, m_kind, QStringLiteral("PurchaseWareHouseIn"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[电子监管码]输入窗口"));

    const struct
    {
        QString code;
        const char *refusal;
    } scans[] = {
        {QStringLiteral("8234567890123456"), "电子监管码是16位时第1位必须为1，请重输！"},
        {QStringLiteral("8123456789012345678"), "电子监管码必须是16位或20位，请重输！"},
        {code20(1), ""},
        {code20(1), "duplicate"},
        {code20(2), ""},
        {code20(4), "该电子监管码的[生产批号]与前面已输入电子监管码的[生产批号]不同！"},
        {code16(3), ""},
    };
    for (const auto &s : scans) {
        SCOPED_TRACE(s.code.toStdString());
        // The word duplicate is a marker in the table, since that message contains the code itself
        // and is put together here.
        const QString refusal = qstrcmp(s.refusal, "duplicate") == 0
                                    ? QStringLiteral("电子监管码[%1]已存在，请重输！").arg(s.code)
                                    : QString::fromUtf8(s.refusal);
        // The message appears during the scan, so its answer has to be in place beforehand.
        if (!refusal.isEmpty())
            responder.expectMessage(refusal, Answer::Ok).withCaption(kCaption);
        scan(dialog, s.code);
        // A refused code stays in the box for correction; a taken one clears it.
        EXPECT_EQ(dialog.Edit_Code->text(), refusal.isEmpty() ? QString() : s.code);
    }
    EXPECT_EQ(dialog.CodeCount(), 3);
    EXPECT_EQ(dialog.DBGrid1->footerText(0), QStringLiteral("    共3记录"));
    // Codes 1, 2 and 4 and the 16-digit code were looked up. The two with a wrong shape and the
    // repeated one were turned away first, which sets the order of the checks: shape, repetition,
    // service, batch.
    EXPECT_EQ(m_service.received.size(), 4) << "a code the line has is not asked about";

    // Closing sets the quantity to the number of codes, 3 in place of 7, and brings in the dates
    // that the service gave.
    dialog.reject();
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 3);
    EXPECT_EQ(line("SCPH"), QStringLiteral("B0"));
    EXPECT_EQ(m_lines.FieldByName(QStringLiteral("SCRQ")).AsDateTime().date(), QDate(2026, 3, 1));
    EXPECT_EQ(m_lines.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 2, 29));
    EXPECT_EQ(line("UID"), dialog.Uid());
    // While open, the dialog narrows the code rows to its line. A filter left behind would hide
    // the other lines' codes from the document's own checks.
    EXPECT_FALSE(m_codes.Filtered());
    // The 16-digit code comes first because the rows are ordered by CODE as text.
    EXPECT_EQ(written(), QStringList({code16(3) + QStringLiteral("|B0|1|F"), code20(1) + QStringLiteral("|B0|1|F"),
                                      code20(2) + QStringLiteral("|B0|1|F")}));
}

TEST_P(SupervisionCodesTest, InboundBatchComesFromTheServiceAndTheCodeStaysWithoutIt)
{
    openDocument(QStringLiteral("XTD"));
    // With no batch on the line there is nothing to compare the first code with, so the service's
    // batch is taken over by the line.
    m_lines.FieldByName(QStringLiteral("SCPH")).Clear();
    m_lines.Post();
    m_serviceBatches = {{code20(1), "P260301"}};
    Responder responder;
    {
        TFormInputJGBM1 dialog(nullptr, m_header, m_lines, m_codes, m_kind, QStringLiteral("ReturnWareHouseIn"));
        scan(dialog, code20(1));
        EXPECT_EQ(dialog.Batch(), QStringLiteral("P260301"));
        // The service knows no batch of the next code: it joins the one the line has now.
        scan(dialog, code20(2));

        // No answer at all: the user is told, and the code is taken all the same.
        QTcpServer closed;
        // Listening and closing again yields a port on which nobody answers, so the connection
        // fails without depending on a fixed port number.
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        core::SetSupervisionServicePortForTests(closed.serverPort());
        closed.close();
        responder.expectMessage(QStringLiteral("网络不通或<<中国药品电子监管网数据交换平台>>未启动！"), Answer::Ok)
            .withCaption(kCaption);
        scan(dialog, code20(3));
        // With the service switched off nothing is asked.
        core::Settings().DrugCodeServerAddr = QStringLiteral("无");
        scan(dialog, code20(4));
        EXPECT_EQ(dialog.CodeCount(), 4);
        dialog.reject();
    }
    EXPECT_EQ(line("SCPH"), QStringLiteral("P260301"));
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 4);
    const QStringList rows = written();
    ASSERT_EQ(rows.size(), 4);
    // All four rows carry the batch of the first code, including the three for which the service
    // gave none.
    for (const QString &row : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral("|P260301|1|F"))) << row.toStdString();
}

TEST_P(SupervisionCodesTest, InboundListImportAndDeletingAllCodes)
{
    openDocument(QStringLiteral("RKD"));
    Responder responder;
    m_lines.Last();
    // Code 5 goes on the second line, so that the dialog opened on the first has a foreign code to
    // leave out of its list.
    core::AddSupervisionCode(m_header, m_lines, m_codes, m_kind, kDoc, QStringLiteral("01"), code20(5),
                             QStringLiteral("1"));
    m_lines.Post();
    m_lines.First();
    {
        TFormInputJGBM1 dialog(nullptr, m_header, m_lines, m_codes, m_kind, QStringLiteral("PurchaseWareHouseIn"));
        EXPECT_EQ(dialog.CodeCount(), 0) << "another line's codes are not shown";
        // Taken as they stand, without the shape check or the service; a code another line has
        // is taken too (only the document's scan box refuses it).
        dialog.Memo_Codes->setPlainText(code20(1) + QStringLiteral("\n\nabc\n") + code20(1) + QStringLiteral("\n")
                                        + code20(5) + QStringLiteral("\n") + code20(2));
        responder.expectMessage(QStringLiteral("电子监管码[%1]已存在，请重输！").arg(code20(1)), Answer::Ok)
            .withCaption(kCaption);
        // The import runs from the top and stops at the first repeated code. Code 1 and abc are
        // taken, the blank line is skipped, and the second code 1 is refused. Lines already dealt
        // with leave the memo; the refused one and those after it stay for correction.
        dialog.btImportClick();
        EXPECT_EQ(dialog.CodeCount(), 2);
        EXPECT_EQ(dialog.Memo_Codes->toPlainText(), code20(1) + QStringLiteral("\n") + code20(5) + QStringLiteral("\n") + code20(2));
        // Ctrl+Enter breaks the memo's line; Enter in the scan box takes a code, as a scanner sends it.
        auto press = [](QWidget *target, Qt::KeyboardModifiers modifiers) {
            // Sent straight to the widget, so the dialog needs neither to be shown nor to have the
            // focus.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, modifiers);
            QCoreApplication::sendEvent(target, &key);
        };
        dialog.Memo_Codes->setPlainText(code20(5));
        // setPlainText() puts the cursor at the start, where the line break would land in front of
        // the code.
        dialog.Memo_Codes->moveCursor(QTextCursor::End);
        press(dialog.Memo_Codes, Qt::ControlModifier);
        dialog.Memo_Codes->insertPlainText(code20(2));
        dialog.btImportClick();
        EXPECT_TRUE(dialog.Memo_Codes->toPlainText().isEmpty());
        // Two from the first import and two from this one; code 5 is accepted although the second
        // line has it too.
        EXPECT_EQ(dialog.CodeCount(), 4);
        EXPECT_EQ(m_service.received.size(), 0);
        dialog.Edit_Code->setText(code20(6));
        press(dialog.Edit_Code, Qt::NoModifier);
        EXPECT_TRUE(dialog.Edit_Code->text().isEmpty());
        EXPECT_EQ(dialog.CodeCount(), 5);
        // The one request comes from the scan of code 6; the imports asked for nothing.
        EXPECT_EQ(m_service.received.size(), 1);
        dialog.reject();
    }
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 5);
    {
        responder.expectMessage(QStringLiteral("该电子监管码重复(已扫过)！"), Answer::Ok);
        // Unlike the import, this check looks across the lines of the document.
        EXPECT_TRUE(documents::CheckDocumentCodeRepeated(nullptr, m_codes, code20(5)));
    }

    // Differs from the 5 codes on the line, so that it shows below whether closing an emptied
    // dialog overwrites the quantity.
    m_lines.FieldByName(QStringLiteral("SL")).SetAsFloat(9);
    m_lines.Post();
    {
        TFormInputJGBM1 dialog(nullptr, m_header, m_lines, m_codes, m_kind, QStringLiteral("PurchaseWareHouseIn"));
        EXPECT_EQ(dialog.CodeCount(), 5);
        dialog.btDeleteAllClick();
        EXPECT_EQ(dialog.CodeCount(), 0);
        dialog.reject();
    }
    // Without codes the line loses its UID but keeps its quantity: 9 stays and isn't set to 0.
    EXPECT_TRUE(m_lines.FieldByName(QStringLiteral("UID")).IsNull());
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 9);
    // Code 5 of the second line remains, so deleting all codes is limited to the line the dialog
    // was opened on.
    EXPECT_EQ(written(), QStringList{code20(5) + QStringLiteral("|B0|1|F")});
}

// Hiding the input panel and buttons isn't enough: the scan and the delete are also called
// directly, and closing must leave the line with no UID and its quantity of 7.
TEST_P(SupervisionCodesTest, AuditedDocumentsOpenReadOnly)
{
    for (const bool outbound : {false, true}) {
        SCOPED_TRACE(outbound);
        openDocument(outbound ? QStringLiteral("XSD") : QStringLiteral("RKD"), true);
        // This code matches the line's department, drug and batch and is audited, so an open sale
        // would list it. The empty list further down therefore comes from the audited state and
        // not from a lack of stock.
        storeCode("RKD", "D1", "01", "B0", code20(7), 1, true);
        Responder responder;
        std::unique_ptr<documents::SupervisionCodeDialog> dialog;
        if (outbound)
            dialog = std::make_unique<TFormInputJGBM2>(nullptr, m_header, m_lines, m_codes, m_kind);
        else
            dialog = std::make_unique<TFormInputJGBM1>(nullptr, m_header, m_lines, m_codes, m_kind,
                                                       QStringLiteral("PurchaseWareHouseIn"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("[电子监管码]阅览窗口"));
        // isHidden() is true just for a widget hidden explicitly. isVisible() would prove nothing
        // here, as the dialog itself is not shown.
        EXPECT_TRUE(dialog->Panel_Input->isHidden());
        EXPECT_TRUE(dialog->DBNavigator1->isHidden());
        EXPECT_TRUE(dialog->btDeleteAll->isHidden());
        scan(*dialog, code20(8));
        dialog->btDeleteAllClick();
        // The cast holds because the same flag chose the dialog's type above.
        if (outbound) {
            EXPECT_TRUE(static_cast<TFormInputJGBM2 &>(*dialog).StockList().IsEmpty());
        }
        dialog->reject();
        EXPECT_TRUE(m_codes.IsEmpty());
        EXPECT_TRUE(m_lines.FieldByName(QStringLiteral("UID")).IsNull());
        EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 7);
        // The second pass stores the same code again and should start from an empty table.
        main().execute(QStringLiteral("delete from JG_JGDTB"));
    }
}

TEST_P(SupervisionCodesTest, OutboundDialogPicksFromTheCodesInStock)
{
    openDocument(QStringLiteral("XSD"));
    for (int n = 1; n <= 4; ++n)
        storeCode("RKD", "D1", "01", "B0", code20(n), 1, true);
    // This receipt isn't audited, so its code must not be offered.
    storeCode("RKD", "D2", "01", "B0", code20(5), 1, false);
    // The line already carries the first code.
    core::AddSupervisionCode(m_header, m_lines, m_codes, m_kind, kDoc, QStringLiteral("01"), code20(1),
                             QStringLiteral("2"));
    m_lines.Post();

    Responder responder;
    {
        TFormInputJGBM2 dialog(nullptr, m_header, m_lines, m_codes, m_kind);
        Dataset &list = dialog.StockList();
        // Walks the list from the top and leaves the cursor at its end, so a caller that wants a
        // certain row has to locate it afterwards. In this list ZT is the tick, 1 for ticked and 2
        // for not, and not the direction it holds in JG_JGDTB.
        auto listed = [&list] {
            QStringList entries;
            for (list.First(); !list.Eof(); list.Next())
                entries << list.FieldByName(QStringLiteral("CODE")).AsString() + QLatin1Char(':')
                               + list.FieldByName(QStringLiteral("ZT")).AsString();
            return entries;
        };
        // Code 1 is missing because the line already has it, code 5 because its receipt isn't
        // audited.
        EXPECT_EQ(listed(), QStringList({code20(2) + ":2", code20(3) + ":2", code20(4) + ":2"}));
        EXPECT_FALSE(list.Append()) << "the list takes no typed rows";

        list.Locate(QStringLiteral("CODE"), {code20(3)});
        list.FieldByName(QStringLiteral("ZT")).SetAsString(QStringLiteral("1"));
        list.Post();
        // Moves the ticked row from the list to the line, which then has codes 1 and 3.
        dialog.btAddCheckedClick();
        EXPECT_EQ(listed(), QStringList({code20(2) + ":2", code20(4) + ":2"}));
        EXPECT_EQ(dialog.CodeCount(), 2);

        // A code taken off the line returns to the list unticked.
        m_codes.Locate(QStringLiteral("CODE"), {code20(1)});
        dialog.DBGrid1DblClick();
        // The returned code is appended at the end rather than put back in sorted order.
        EXPECT_EQ(listed(), QStringList({code20(2) + ":2", code20(4) + ":2", code20(1) + ":2"}));

        // A scanned code needs no stock; the list loses it when it is there.
        scan(dialog, code16(9));
        scan(dialog, code20(4));
        responder.expectMessage(QStringLiteral("电子监管码[%1]已存在，请重输！").arg(code16(9)), Answer::Ok)
            .withCaption(kCaption);
        scan(dialog, code16(9));
        // Code 4 was in the list and left it when it was scanned. The 16-digit code had no entry
        // there and was accepted just the same.
        EXPECT_EQ(listed(), QStringList({code20(2) + ":2", code20(1) + ":2"}));
        dialog.btAddAllClick();
        EXPECT_TRUE(list.IsEmpty());
        // Codes 3 and 4, the 16-digit one, and now 2 and 1 from the list.
        EXPECT_EQ(dialog.CodeCount(), 5);
        // Outbound scans don't ask the service, although it is switched on for this test.
        EXPECT_TRUE(m_service.received.isEmpty());

        // A code that never was in stock does not join the list when it leaves the line.
        m_codes.Locate(QStringLiteral("CODE"), {code16(9)});
        dialog.DBGrid1DblClick();
        EXPECT_TRUE(list.IsEmpty());
        dialog.reject();
    }
    // For a sale the count goes into XS, while SL keeps its 7. The supplier return in the next
    // test has its count in SL.
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("XS")).AsFloat(), 4);
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 7);
    // The dataset outlives the dialog, so a hook left on it would call into a destroyed object at
    // the next delete.
    EXPECT_FALSE(bool(m_codes.BeforeDelete)) << "the dialog's hook goes with it";
    const QStringList rows = written();
    EXPECT_EQ(rows.size(), 4);
    for (const QString &row : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral("|B0|2|F"))) << row.toStdString();
}

TEST_P(SupervisionCodesTest, OutboundListOfTheIssuingDepartmentAndBeforeAnyAudit)
{
    // Nothing audited yet: an empty list.
    openDocument(QStringLiteral("THD"));
    // The one receipt of department 01 isn't audited, and the audited one belongs to 02. The
    // supplier return issues from BMBM, 01, and so finds no stock.
    storeCode("RKD", "D1", "01", "B0", code20(1), 1, false);
    storeCode("RKD", "D2", "02", "B0", code20(2), 1, true);
    Responder responder;
    {
        TFormInputJGBM2 dialog(nullptr, m_header, m_lines, m_codes, m_kind);
        EXPECT_TRUE(dialog.StockList().IsEmpty());
        // An empty list doesn't prevent scanning; the single code becomes a quantity of 1.
        scan(dialog, code20(3));
        dialog.reject();
    }
    EXPECT_DOUBLE_EQ(m_lines.FieldByName(QStringLiteral("SL")).AsFloat(), 1);

    // A transfer issues from DCBMBM.
    openDocument(QStringLiteral("DCD"));
    TFormInputJGBM2 dialog(nullptr, m_header, m_lines, m_codes, m_kind);
    // An ASSERT, because the field read on the next line needs a row to read from.
    ASSERT_EQ(dialog.StockList().RecordCount(), 1);
    EXPECT_EQ(dialog.StockList().FieldByName(QStringLiteral("CODE")).AsString(), code20(2));
    dialog.btAddAllClick();
    dialog.reject();
    EXPECT_EQ(written(), QStringList{code20(2) + QStringLiteral("|B0|2|F")});
    QSqlQuery q = conn().query(QStringLiteral("select BMBM from JG_JGDTB where DJLX=?"), {QStringLiteral("DCD")});
    ASSERT_TRUE(q.next());
    // The written row carries 02, the issuing department, and not the 01 in the header's BMBM.
    // Otherwise the outbound row would be set against the stock of the wrong department.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("02"));
}

// GoogleTest runs TEST_P bodies just for instantiated parameters, so without this line the tests
// of the fixture would not run; the shape test is a plain TEST and doesn't depend on it.
LUMORA_INSTANTIATE_ENGINES(SupervisionCodesTest);

} // namespace
