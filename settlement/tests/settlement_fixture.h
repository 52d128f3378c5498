#pragma once

#include "settlement/open_items.h"
#include "settlement/receipt_form.h"
#include "settlement/settlement_posting.h"
#include "testing/core_fixture.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace lumora::settlement::testing {

using documents::AuditDirection;
using documents::Outcome;

inline const QString kPartner = QStringLiteral("C01");
inline const QString kDepartment = QStringLiteral("D01");

// Types the amounts into the lines' XJS in grid order.
inline void allocate(db::Dataset &lines, const QList<double> &amounts)
{
    int i = 0;
    for (lines.First(); !lines.Eof() && i < amounts.size(); lines.Next(), ++i) {
        lines.Edit();
        lines.FieldByName(QStringLiteral("XJS")).SetAsFloat(amounts[i]);
        lines.Post();
    }
}

// A settling document held as a form holds it, on its document engine: header and lines (a
// write-off's lines of both grids) are the engine's, with cached updates.
struct SettlingDocument
{
    SettlingKind kind = SettlingKind::Receipt;
    QString number;
    std::unique_ptr<documents::DocumentEngine> engine;
    db::Dataset *header = nullptr, *lines = nullptr;
};

// An account set with one customer, C01 of department D01, and the open-item sources that are
// not built yet inserted as rows.
class SettlementTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", kPartner}, {"MC", QStringLiteral("客户一")}, {"YINSYE", 0},
                                            {"YINFYE", 0}, {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
    }

    static QDateTime day(int month, int dayOfMonth, int year = 2026)
    {
        return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0));
    }

    // An audited source header with `open` unsettled of `due`.
    void source(const QString &kind, const QString &id, const QDateTime &date, double due, double open,
                const QString &department = kDepartment, const QString &partner = kPartner)
    {
        static const QStringList byAmount{"SKD", "FKD", "SRD", "ZCD"};
        QVariantMap row{{"ID", id}, {"RQ", date}, {"DWBM", partner}, {"BMBM", department}, {"SH", "T"},
                        {"EJS", due - open}, {"WJS", open}, {"ZY", kind + QStringLiteral("摘要")},
                        {"JBRMC", QStringLiteral("张三")}, {"ZDR", QStringLiteral("李四")}};
        row.insert(byAmount.contains(kind) ? QStringLiteral("ZJE") : QStringLiteral("YJS"), due);
        if (kind == QLatin1String("SKD") || kind == QLatin1String("FKD"))
            row.insert(QStringLiteral("BJ"), QStringLiteral("T"));
        insert(kind + QStringLiteral("_ZB"), row);
    }

    // An opening document line (the document is made, audited, on first use of its number).
    void opening(const QString &document, int xh, const QString &djid, const QString &balanceKind, double open,
                 const QDateTime &date = day(1, 1), const QString &department = kDepartment, const QString &zy = {})
    {
        if (value(QStringLiteral("select count(*) from QCWLD_ZB where ID=?"), {document}) == 0)
            insert(QStringLiteral("QCWLD_ZB"), {{"ID", document}, {"RQ", date}, {"SH", "T"}});
        insert(QStringLiteral("QCWLD_MX"), {{"ID", document}, {"XH", xh}, {"DJID", djid}, {"DJRQ", date},
                                            {"KXLX", balanceKind}, {"DWBM", kPartner}, {"BMBM", department},
                                            {"ZY", zy}, {"YJS", open}, {"EJS", 0}, {"WJS", open}});
    }

    double value(const QString &sql, const QVariantList &params = {})
    {
        return db::convert::toFloat(main().scalar(sql, params));
    }
    double partnerFigure(const char *column)
    {
        return value(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {kPartner});
    }
    double open(const QString &kind, const QString &id)
    {
        return value(QStringLiteral("select WJS from %1_ZB where ID=?").arg(kind), {id});
    }
    QString stateOf(const SettlingDocument &doc)
    {
        return db::convert::toText(
            main().scalar(QStringLiteral("select SH from %1_ZB where ID=?").arg(SettlingKindCode(doc.kind)), {doc.number}));
    }

    // A new document of the partner and department (write-off kind `lx`), with the places its
    // window makes the operator fill; a receipt or payment may reduce ZJE unless told otherwise.
    SettlingDocument newDocument(SettlingKind kind, const QString &number, int lx = 0, bool mayReduce = true)
    {
        SettlingDocument doc{kind, number, settlingEngine(main(), kind, mayReduce)};
        doc.header = &doc.engine->header();
        doc.lines = &doc.engine->lines();
        doc.engine->open(number);
        doc.engine->create(number);
        db::Dataset &h = *doc.header;
        h.FieldByName(QStringLiteral("RQ")).SetAsDateTime(day(12, 21));
        h.FieldByName(QStringLiteral("DWBM")).SetAsString(kPartner);
        h.FieldByName(QStringLiteral("BMBM")).SetAsString(kDepartment);
        h.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0001"));
        h.FieldByName(QStringLiteral("ZDR")).SetAsString(QStringLiteral("管理员"));
        h.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
        if (kind == SettlingKind::WriteOff) {
            h.FieldByName(QStringLiteral("LX")).SetAsString(QString::number(lx));
        } else {
            h.FieldByName(QStringLiteral("BJ")).SetAsString(QStringLiteral("F"));
            h.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("01"));
        }
        h.Post();
        return doc;
    }

    // The engine a window of the kind saves on.
    static std::unique_ptr<documents::DocumentEngine> settlingEngine(db::Connection &connection, SettlingKind kind,
                                                                     bool mayReduce = true)
    {
        if (kind == SettlingKind::WriteOff)
            return WriteOffEngine(connection);
        RegisterReceiptKinds();
        return std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(SettlingKindCode(kind)),
                                                           connection, std::make_unique<SettlingHooks>(kind, mayReduce));
    }

    // A write-off's grid 1 or 2 opened as its window opens it.
    static db::Dataset &openGrid(SettlingDocument &doc, int pos)
    {
        db::Dataset &grid = WriteOffGrid(*doc.engine, pos);
        grid.SetSQL(QStringLiteral("select * from HXD_MX where ID=? and POS=? order by XH"));
        grid.SetParams({doc.number, pos});
        grid.Open();
        return grid;
    }

    OpenItemQuery query(const SettlingDocument &doc, int grid = 0)
    {
        OpenItemQuery q;
        q.kind = doc.kind;
        q.number = doc.number;
        q.partner = doc.header->FieldByName(QStringLiteral("DWBM")).AsString();
        q.department = doc.header->FieldByName(QStringLiteral("BMBM")).AsString();
        q.advance = doc.kind != SettlingKind::WriteOff && doc.header->FieldByName(QStringLiteral("BJ")).AsBoolean();
        q.windowStart = OpenItemWindowStart(main(), doc.header->FieldByName(QStringLiteral("RQ")).AsDateTime().date());
        q.grid = grid;
        if (doc.kind == SettlingKind::WriteOff)
            q.writeOffKind = doc.header->FieldByName(QStringLiteral("LX")).AsInteger();
        return q;
    }

    // The lines' DJID (or another column) in grid order.
    static QStringList column(db::Dataset &lines, const char *name)
    {
        QStringList out;
        for (lines.First(); !lines.Eof(); lines.Next())
            out << lines.FieldByName(QLatin1String(name)).AsString();
        return out;
    }

    // The save before an approval on the document's engine: amounts, line check, unallocated
    // lines dropped, one transaction.
    static QString save(SettlingDocument &doc)
    {
        const Outcome out = doc.engine->save(documents::SaveMode::BeforeAudit);
        return out.done() ? QString() : out.text;
    }

    // Approved or cancelled as the window does it: a receipt or payment on the document engine.
    static Outcome postOn(db::Connection &connection, SettlingKind kind, const QString &number,
                          AuditDirection direction, bool allDepartments = false)
    {
        RegisterReceiptKinds();
        documents::PostingInput input;
        input.operatorName = QStringLiteral("管理员");
        input.operatorCode = QStringLiteral("0000");
        input.part<SettlingPostingInput>().allDepartments = allDepartments;
        return PostSettlingDocument(connection, kind, number, direction, input);
    }
    Outcome post(const SettlingDocument &doc, AuditDirection direction, bool allDepartments = false)
    {
        return postOn(main(), doc.kind, doc.number, direction, allDepartments);
    }
};

} // namespace lumora::settlement::testing
