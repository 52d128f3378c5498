// The reference menu of the document frame and the lines it fills from another document or from a
// distributor's bill or codes.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/pickers/picker.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSet>
#include <QSqlQuery>
#include <QToolButton>

#include <optional>

namespace lumora::documents {

using namespace lumora::core;

// ---- references ---------------------------------------------------------------------------------

void TDocumentForm::buildReferenceMenu()
{
    // The actions are added in the order of m_references, and refreshReferenceMenu pairs the two
    // by index, so an action put in between would shift the rules of those after it.
    m_references = ReferenceSources();
    PopupMenu1->clear();
    for (const ReferenceSource &source : std::as_const(m_references)) {
        QAction *action = PopupMenu1->addAction(source.caption);
        action->setObjectName(source.name);
        // The lambda holds its own copy of the function; a reference into m_references would
        // dangle once the list is replaced.
        const std::function<void()> run = source.run;
        connect(action, &QAction::triggered, this, [this, run] {
            // Tested again at the click, since the document may have been closed or audited after
            // the menu was built. A source without a function does nothing.
            if (run && HeaderOpen() && !Audited())
                RunGuarded(this, run);
        });
    }
    // Kinds that offer several sources may name them with one letter.
    MakeMnemonicsDistinct(PopupMenu1);
    // The items' own rules may change while the form is open (a setting, the header).
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TDocumentForm::refreshReferenceMenu);
}

void TDocumentForm::refreshReferenceMenu()
{
    const bool live = HeaderOpen() && !Audited();
    tbCK->setEnabled(live && !m_references.isEmpty());
    const QList<QAction *> actions = PopupMenu1->actions();
    // Bounded by both lists, so a difference in their lengths cannot lead to a read past the end.
    for (int i = 0; i < actions.size() && i < m_references.size(); ++i) {
        const std::function<bool()> &enabled = m_references[i].enabled;
        // A source without a rule follows the document's state alone. The rule is not called while
        // live is false, so it may count on an open header.
        actions[i]->setEnabled(live && (!enabled || enabled()));
    }
}

void TDocumentForm::SetPartnerAsIs(const QString &code, const QString &name)
{
    // Writes the code and name as given, each one only where it differs from the header.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), code);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), name);
    // The partner row is reopened before JYFW is read, otherwise the scope would be taken from the
    // row of the previous partner. With no such partner the scope becomes empty.
    reopenHeaderPartner();
    m_partnerScope = SQL_BM_WLDW.IsEmpty() ? QString() : SQL_BM_WLDW.FieldByName(QStringLiteral("JYFW")).AsString();
    RefreshHeaderControls();
}

bool TDocumentForm::ReferenceRefused()
{
    // True tells the caller to stop. A closed or audited document is refused silently, a missing
    // department with the cursor put into its field.
    if (!HeaderOpen() || Audited())
        return true;
    const QString column = m_kind.departmentColumn();
    if (CheckFilled(this, HeaderText(column), QStringLiteral("部门"))) {
        FocusHeaderField(column);
        return true;
    }
    return false;
}

void TDocumentForm::FillLinesFrom(int count, const std::function<void(int index)> &fillLine)
{
    // The common loop of the reference fills: it finds or makes a line for each index, lets
    // fillLine write it, and posts it. A closed line dataset makes the call do nothing.
    if (!SQL_MX.Active())
        return;
    {
        // Both guards last until the end of the inner block, also when an exception leaves it, so
        // the name refresh and the totals below run with the guards released.
        LineEventsPaused off(*m_engine);
        LineFillNumbering numbering(*m_engine);
        for (int i = 0; i < count; ++i) {
            // A current line without a drug code is used up before a new one is inserted. With one
            // blank line and a count of 3, the first pass fills the blank line and the next two
            // insert after it. A refused insert aborts the fill.
            if (!SQL_MX.IsEmpty() && !LineText(QStringLiteral("YPBM")).isEmpty() && !InsertLineAfterCurrent())
                throw db::Abort();
            if (SQL_MX.IsEmpty() && !SQL_MX.Append())
                throw db::Abort();
            fillLine(i);
            // fillLine may already have posted the line, as FillUpstreamCodes does when it keeps
            // codes, so a line in browse state is left alone.
            if (SQL_MX.State() != db::DatasetState::Browse)
                SQL_MX.Post();
        }
        SQL_MX.First();
    }
    refreshLineName();
    // Totals are computed once for the whole fill, after the last line is posted.
    RecalcTotals();
}

void TDocumentForm::FillLinesFrom(db::Dataset &rows, const std::function<void(const db::Dataset &row)> &fillLine)
{
    // Record numbers start at 1 and the indexes of the other overload at 0, so index 0 reads
    // record 1. The callback receives the same dataset, already moved to its row.
    if (!rows.Active())
        return;
    rows.First();
    FillLinesFrom(rows.RecordCount(), [&](int index) {
        rows.SetRecNo(index + 1);
        fillLine(rows);
    });
}

namespace {

// A date of a bill as text into a date column; an empty one leaves the column empty.
void setDateText(db::Dataset &lines, const char *column, const QString &text)
{
    if (db::Field *f = fieldOf(lines, column); f && !text.trimmed().isEmpty())
        f->SetAsString(text.trimmed());
}

QString member(const QJsonObject &object, const char *name)
{
    // A JSON number is turned into text here because toString() gives an empty string for it: 12.5
    // becomes "12.5". A missing member comes back empty.
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString();
}

std::optional<QJsonArray> jsonArray(const QString &text)
{
    // Text that is not valid JSON, or is an object, gives no value, which the callers answer with
    // false. "[]" is a valid empty list and counts as success.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

std::unique_ptr<db::Dataset> openDrug(db::Connection &connection, const QString &sql, const QVariant &value)
{
    // The caller owns the opened dataset; null stands for no matching drug. When several drugs
    // match, no choice is made among them here.
    auto drug = std::make_unique<db::Dataset>(&connection);
    drug->SetSQL(sql);
    drug->SetParams({value});
    drug->Open();
    if (drug->IsEmpty())
        return nullptr;
    return drug;
}

} // namespace

void TDocumentForm::CompleteUpstreamLine(const db::Dataset &drug)
{
    // A price is copied where both the line and the drug have the column. Both upstream fills call
    // this after their price calculation, so the drug's own PFJ, LSJ and HYJ are what remains on
    // the line.
    for (const char *price : {"PFJ", "LSJ", "HYJ"})
        if (db::Field *f = fieldOf(SQL_MX, price); f && drug.FindField(QLatin1String(price)))
            f->SetValue(drug.FieldByName(QLatin1String(price)).Value());
}

void TDocumentForm::RepriceByLastPurchase(double discount, bool postRows)
{
    // Walks the lines with their events paused, prices each one by hand, and then returns to the
    // line that was current. Totals follow once at the end.
    const int current = SQL_MX.RecNo();
    {
        LineEventsPaused quiet(Engine());
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            const QString drug = FieldText(SQL_MX, "YPBM");
            // A line without a drug has nothing to look a price up by and keeps its values.
            if (drug.isEmpty())
                continue;
            // A last price above 0 is carried through by recalculating from the quantity. Without
            // one the line falls back to the given discount and the drug's JJ, and is recalculated
            // from that price.
            if (GetLastPurchasePrice(SQL_ZB, SQL_MX) > 0) {
                bool on = true;
                RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
            } else {
                SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
                SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(GetDrugColumn(QStringLiteral("JJ"), drug));
                RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
            }
            if (postRows && SQL_MX.State() != db::DatasetState::Browse)
                SQL_MX.Post();
        }
        // The record number is restored only if there was a current line to go back to.
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void TDocumentForm::PriceNewLine(const db::Dataset &drug, bool lastPrice, double discount)
{
    // A last purchase price that is found settles the line, and the discount and the drug's price
    // are then left unused.
    if (lastPrice && TakeLastPurchasePrice())
        return;
    {
        // The discount is written quietly so that the price written below is the one change that
        // sets off the line's calculation, with the discount already in place.
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
    }
    WriteLinePrice(TrackedPriceColumn(), PurchasePriceOf(drug));
}

bool TDocumentForm::TakeLastPurchasePrice()
{
    // False leaves the line without recalculation, and PriceNewLine goes on to the drug's price.
    // The lookup runs with events paused and the recalculation is called outright once they are
    // back.
    double last = 0;
    {
        LineEventsPaused quiet(Engine());
        last = GetLastPurchasePrice(SQL_ZB, SQL_MX);
    }
    if (last <= 0)
        return false;
    bool on = true;
    RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
    RecalcTotals();
    return true;
}

double TDocumentForm::PurchasePriceOf(const db::Dataset &drug)
{
    // GZJ comes first and JJ stands in when GZJ is zero at four decimals: GZJ 0 with JJ 5.2 gives
    // 5.2, GZJ 4.8 gives 4.8.
    const double price = FieldNumber(drug, "GZJ");
    return isZero(price, 4) ? FieldNumber(drug, "JJ") : price;
}

void TDocumentForm::WriteLinePrice(const QString &column, double value)
{
    db::Field &field = SQL_MX.FieldByName(column);
    // The same price again still recomputes the line: a drug entered anew over a line has its
    // quantity back at 1 while the old amounts stand.
    if (!field.IsNull() && sameValue(field.AsFloat(), value, 4)) {
        // With 12.5 in the field and 12.5 to write, the field is first emptied with events off, so
        // that the write below is a real change and the emptying itself sets off nothing.
        SetLineEvents(false);
        field.Clear();
    }
    // Events are on after this call whatever they were before, so it belongs outside a
    // LineEventsPaused block, as in PriceNewLine.
    SetLineEvents(true);
    field.SetAsFloat(value);
}

bool TDocumentForm::FillDistributorBill(const QString &reply, const UpstreamBillOptions &options)
{
    // Works in two steps: the drugs are looked up first, then the lines are filled. False means an
    // unreadable reply or a document that cannot be changed; a bill without one mapped drug still
    // returns true.
    const std::optional<QJsonArray> elements = jsonArray(reply);
    if (!elements || !HeaderOpen() || Audited())
        return false;
    struct Found
    {
        QJsonObject line;
        std::unique_ptr<db::Dataset> drug;
    };
    // Collecting first gives FillLinesFrom its count and keeps each line beside its open drug row.
    // Five elements with two unmapped drugs make three lines.
    std::vector<Found> found;
    for (const QJsonValue &element : *elements) {
        const QJsonObject line = element.toObject();
        // A drug the distributor has and we do not map is passed over without a word.
        auto drug = openDrug(Connection(), QStringLiteral("select * from BM_YP where SKBM=?"), member(line, "spid"));
        if (drug)
            found.push_back({line, std::move(drug)});
    }
    FillLinesFrom(int(found.size()), [&](int index) {
        const QJsonObject &line = found[index].line;
        const db::Dataset &drug = *found[index].drug;
        // The drug's columns go in first, because the tests of CB and YXQX below read them back
        // from the line.
        CopyDrugColumns(drug);
        if (LineText(QStringLiteral("CB")) == QLatin1String("A"))
            SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(member(line, "pihao"));
        if (FieldNumber(SQL_MX, "YXQX") > 0) {
            setDateText(SQL_MX, "SCRQ", member(line, "baozhiqi"));
            setDateText(SQL_MX, "YXQZ", member(line, "sxrq"));
        }
        // Quantity, discount and price must all stand before RecalcLinePrices is called. Text that
        // is no number counts as 0.
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(member(line, "shl").toDouble());
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
        SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(member(line, "dj").toDouble());
        RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
        if (options.arrivalDate)
            if (db::Field *f = fieldOf(SQL_MX, "DHRQ"))
                f->SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
        CompleteUpstreamLine(drug);
    });
    return true;
}

bool TDocumentForm::FillUpstreamCodes(const QString &codes, const QString &sender, const UpstreamBillOptions &options)
{
    // Codes are first gathered into runs, then each run becomes a line, and the sender is set as
    // partner last. Unknown codes do not make the result false: they are listed in a message at
    // the end.
    const std::optional<QJsonArray> elements = jsonArray(codes);
    if (!elements || !HeaderOpen() || Audited())
        return false;
    // Without the option, the document's code support or an open code table, the codes serve for
    // the quantity alone and no links are written.
    const bool keepCodes = options.keepCodes && m_hasCodes && SQL_JG_JGDTB.Active();
    // A run of codes of one drug is one line.
    struct Run
    {
        // The drug row prices the line, the first element supplies batch and dates for the whole
        // run, and the position feeds the link number.
        std::unique_ptr<db::Dataset> drug;
        QJsonObject first;
        int position = 0;
        QStringList codes;
    };
    std::vector<Run> runs;
    QStringList carried;
    if (keepCodes)
        for (int row = 0; row < SQL_JG_JGDTB.RecordCount(); ++row)
            carried << SQL_JG_JGDTB.ValueAt(row, SQL_JG_JGDTB.FieldByName(QStringLiteral("CODE"))).toString().trimmed();
    QString notFound;
    const QString byCode = QStringLiteral("select * from BM_YP where %1").arg(Connection().dialect().likeTest(QStringLiteral("ID")));
    for (int position = 0; position < elements->size(); ++position) {
        const QJsonObject element = elements->at(position).toObject();
        const QString code = member(element, "code").trimmed();
        // The first seven characters are searched anywhere in ID: a code starting 8123456 looks
        // for %8123456%. Escaping keeps a wildcard character in the code from widening the search.
        auto drug = openDrug(Connection(), byCode, QLatin1Char('%') + LikeEscaped(code.left(7)) + QLatin1Char('%'));
        if (!drug) {
            notFound += QStringLiteral("电子监管码：") + code + QLatin1Char('\n') + QStringLiteral("药品信息：")
                        + member(element, "prodName") + QLatin1Char('\n');
            // The loop goes on after an unknown code so that the message can name all of them.
            // With codes A, X, B and X unknown, A is still filled in and B is not.
            continue;
        }
        // Past the first unknown code the rest is only checked.
        if (!notFound.isEmpty())
            continue;
        // A code the document already carries is not taken twice.
        if (keepCodes && carried.contains(code))
            continue;
        // Adding the code here also catches a repeat within the same reply. When codes are not
        // kept, the list is not consulted and a repeated code counts again in the quantity.
        carried << code;
        // Read before the dataset is moved into the run, after which drug is null.
        const QString drugCode = drug->FieldByName(QStringLiteral("BM")).AsString();
        // Only the latest run is compared, so the order of the reply decides: drugs A, A, B, A
        // give three lines with quantities 2, 1 and 1.
        if (runs.empty() || runs.back().drug->FieldByName(QStringLiteral("BM")).AsString() != drugCode)
            runs.push_back({std::move(drug), element, position, {}});
        runs.back().codes << code;
    }

    // The link of a line and its codes: the time and the run's position, moved on to the next
    // value the document does not use yet.
    QSet<QString> links;
    // Links are gathered from the lines and from the codes, since a number used in either one
    // would tie the new codes to the wrong line.
    if (keepCodes) {
        for (db::Dataset *d : {&SQL_MX, &SQL_JG_JGDTB})
            if (const db::Field *uid = d->FindField(QStringLiteral("UID")))
                for (int row = 0; row < d->RecordCount(); ++row)
                    links.insert(d->ValueAt(row, *uid).toString().trimmed());
    }
    const QString now = QTime::currentTime().toString(QStringLiteral("hhmmss"));
    const auto freeLink = [&](int position) {
        // At 09:15:30 position 3 gives 0915300003. The leading zero is lost in the number, and
        // padding to ten digits brings it back. If that link is taken, 0915300004 is tried next.
        qlonglong value = (now + QStringLiteral("%1").arg(position, 4, 10, QLatin1Char('0'))).toLongLong();
        QString link;
        do
            link = QStringLiteral("%1").arg(value++, 10, 10, QLatin1Char('0'));
        while (links.contains(link));
        // Recorded at once, so a later run of this fill cannot receive the same link.
        links.insert(link);
        return link;
    };

    const QString number = HeaderText(QStringLiteral("ID"));
    const QString department = HeaderText(QStringLiteral("BMBM"));
    FillLinesFrom(int(runs.size()), [&](int index) {
        const Run &run = runs[index];
        const db::Dataset &drug = *run.drug;
        CopyDrugColumns(drug);
        if (options.drugTaxRate) {
            // The drug's own rate wins; the default is used when that is zero and the default is
            // above 0.
            double rate = FieldNumber(drug, "RT");
            if (isZero(rate, 4) && Settings().DefaultTaxRate > 0)
                rate = Settings().DefaultTaxRate;
            SQL_MX.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
        }
        if (keepCodes)
            SQL_MX.FieldByName(QStringLiteral("UID")).SetAsString(freeLink(run.position));
        if (LineText(QStringLiteral("CB")) == QLatin1String("A"))
            SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(member(run.first, "produceBatchNo"));
        if (FieldNumber(SQL_MX, "YXQX") > 0) {
            setDateText(SQL_MX, "SCRQ", member(run.first, "produceDate"));
            setDateText(SQL_MX, "YXQZ", member(run.first, "validEndDate"));
        }
        // Each code stands for one unit, so four codes in the run give a quantity of 4. The pack
        // quantities are brought into line before the price is worked out.
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(run.codes.size());
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
        const QString tracked = TrackedPriceColumn();
        // If a last price is wanted but none is found, the line takes JJ with the document's
        // discount. DrugPrice uses discount 100, prefers GZJ, and empties YJ and YJ_HS ahead of
        // the recalculation.
        if (options.price == UpstreamPrice::LastPurchase && GetLastPurchasePrice(SQL_ZB, SQL_MX) > 0) {
            bool on = true;
            RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
        } else {
            double price = FieldNumber(drug, "JJ");
            double discount = m_wholeDiscount;
            if (options.price == UpstreamPrice::DrugPrice) {
                discount = 100;
                if (!isZero(FieldNumber(drug, "GZJ"), 4))
                    price = FieldNumber(drug, "GZJ");
                for (const char *cleared : {"YJ", "YJ_HS"})
                    if (db::Field *f = fieldOf(SQL_MX, cleared))
                        f->Clear();
            }
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
            SQL_MX.FieldByName(tracked).SetAsFloat(price);
            RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
        }
        if (options.arrivalDate)
            if (db::Field *f = fieldOf(SQL_MX, "DHRQ"))
                f->SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
        CompleteUpstreamLine(drug);
        if (keepCodes) {
            // The line is posted with its UID before its codes are added, as AddSupervisionCode is
            // handed the line dataset. FillLinesFrom then finds it in browse state and does not
            // post again.
            SQL_MX.Post();
            for (const QString &code : run.codes)
                AddSupervisionCode(SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), number, department, code,
                                   m_kind.codeDirection);
        }
    });

    QSqlQuery partner = Connection().query(QStringLiteral("select BM,MC from BM_WLDW where DWBH=?"), {sender});
    // An empty or unknown sender leaves the header's partner as it is.
    if (!sender.isEmpty() && partner.next())
        SetPartnerAsIs(partner.value(0).toString(), partner.value(1).toString());
    // Shown last, when the lines and the partner are already in place.
    if (!notFound.isEmpty())
        ShowLongMessage(kCaption, QStringLiteral("未在[药品资料]中找到以下电子监管码对应的药品信息："), notFound);
    return true;
}

} // namespace lumora::documents
