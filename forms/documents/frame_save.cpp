// Totals and locks, save, delete, audit and cancel of the document frame: the frame asks its
// questions, the engine acts, the frame shows what it returns.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/voucher_viewer.h"
#include "forms/lists/settlement_history.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace lumora::documents {

using namespace lumora::core;

// ---- totals and locks ---------------------------------------------------------------------------

void TDocumentForm::WriteHeaderTotals(const DocumentLineSums &sums)
{
    WriteDocumentTotals(SQL_ZB, sums);
}

void TDocumentForm::RecalcTotals()
{
    // A closed header or closed line set leaves the totals and footers as they stand, since there
    // is nothing to sum or no header row to write to.
    if (!HeaderOpen() || !SQL_MX.Active())
        return;
    const DocumentLineSums lineSums = SumDocumentLines(SQL_MX);
    WriteHeaderTotals(lineSums);
    refreshFooters(lineSums);
    RefreshHeaderControls();
}

// Takes the sums the caller has already worked out, so RecalcTotals and Save scan the lines once
// for the shared totals. Columns outside those sums are added up here row by row, and a column in
// neither group keeps the footer it has.
void TDocumentForm::refreshFooters(const DocumentLineSums &lineSums)
{
    // Copied before the grid is looked at, so these values are fresh even when the grid shows none
    // of the summed columns.
    for (int i = 0; i < 3; ++i)
        m_saleValues[i] = lineSums.sales[i];
    const char *summed[] = {"SL", "JS", "SS", "JE", "SE", "HJ"};
    const double sums[] = {lineSums.sl, lineSums.js, lineSums.ss, lineSums.je, lineSums.se, lineSums.hj};
    // Held until the method returns, so every footer set in the loop falls within one layout
    // update.
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    for (int c = 0; c < DBGridEh1->columnCount(); ++c) {
        ui::DataGridColumn &column = DBGridEh1->column(c);
        // Upper case makes the comparisons below independent of how the grid's field names are
        // written.
        const QString name = column.fieldName().toUpper();
        if (name == QLatin1String("YPBM")) {
            column.setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
            m_frameFooters.insert(name);
            continue;
        }
        // Both start afresh for each column: the value is added to below, and one left over from
        // the previous column would enter this column's footer.
        double value = 0;
        bool shown = false;
        for (int i = 0; i < 6; ++i)
            if (name == QLatin1String(summed[i]))
                value = sums[i], shown = true;
        if (name == QLatin1String("ZKJE"))
            value = lineSums.discount, shown = true;
        // An order's arrived or delivered and open quantities, a sale's quantity per dose, cost
        // and margin.
        static const QStringList byColumn{QStringLiteral("YDSL"), QStringLiteral("WDSL"), QStringLiteral("YFSL"),
                                          QStringLiteral("WFSL"), QStringLiteral("XS"), QStringLiteral("XSCB"),
                                          QStringLiteral("XSML")};
        if (byColumn.contains(name)) {
            // A listed column without a field still gets a footer, with the value 0, because it is
            // marked as shown outside this test.
            if (const db::Field *f = column.field())
                for (int row = 0; row < SQL_MX.RecordCount(); ++row)
                    value += SQL_MX.ValueAt(row, *f).toDouble();
            shown = true;
        }
        if (!shown)
            continue;
        static const QStringList quantities{QStringLiteral("SL"), QStringLiteral("YDSL"), QStringLiteral("WDSL"),
                                            QStringLiteral("YFSL"), QStringLiteral("WFSL"), QStringLiteral("XS")};
        const bool quantity = quantities.contains(name);
        // With QtyDecimals at 3, a sum of 12.5 is formatted with three decimals under SL and with
        // two under JE, as amounts do not follow the quantity setting.
        const int decimals = quantity ? Settings().QtyDecimals : 2;
        column.setFooter(ui::FooterKind::Text, FormatNumber(12, decimals, false, value));
        m_frameFooters.insert(name);
    }
}

// Derives each button and lock from the header, the kind and the settings as they are now, keeping
// no state of its own. It therefore has to be called again after anything that changes the audit
// state, as Save and AuditWorker do.
void TDocumentForm::ApplyAuditLocks()
{
    const bool open = HeaderOpen();
    const bool audited = Audited();
    // Under strict GSP operation such a kind is audited only from the approval centre.
    const bool reviewOnly = m_kind.auditsOnlyInReview() && !m_review;
    // This button needs an unaudited document and the next an audited one, so the two are not
    // enabled together.
    btOK->setEnabled(open && !audited && !reviewOnly);
    btNotOK->setEnabled(open && audited && m_kind.cancelAudit);
    // With historyAlwaysEnabled the button is live even when no document is open; btJSLCClick then
    // returns without doing anything.
    btJSLC->setEnabled(m_window.settlementHistory && (m_window.historyAlwaysEnabled || (open && audited)));
    // In the review form this button prints, so an open header is enough. Elsewhere the document
    // must be audited and its kind must have a PZH column; that is tested before PZH is read, so a
    // kind without the column is never asked for its value.
    btDYPZ->setEnabled(m_review ? open
                                : open && audited && HasVoucherNumber()
                                      && (!m_window.voucherNeedsNumber || !HeaderText(QStringLiteral("PZH")).isEmpty()));
    // The review form stays a viewer whatever the document's state.
    EnableEditControls(this, !audited && !m_review, 5);
    SetBlueColumnsReadOnly(*DBGridEh1, audited || m_review);
    // Set after EnableEditControls, so that the date's own rule has the last word: BillDateLocked
    // closes it only in windows that honour that lock.
    DateTimePicker_RQ->setEnabled(!audited && !(m_window.honoursDateLock && Settings().BillDateLocked));
    refreshReferenceMenu();
    refreshReviewPanel();
}

// ---- save -------------------------------------------------------------------------------------

bool TDocumentForm::HasVoucherNumber() const
{
    // Asks the schema and not the open dataset, so the answer depends on the kind alone and can be
    // had with no document open. An undeclared header table counts as having no number.
    const schema::Table *header = schema::catalog().find(m_kind.headerTable());
    return header && header->column(QStringLiteral("PZH"));
}

bool TDocumentForm::FocusHeaderField(const QString &field)
{
    // The controls are kept under upper-case names. A field without a control gives false and
    // leaves the focus where it is.
    QWidget *control = m_headerControls.value(field.toUpper());
    if (!control)
        return false;
    control->setFocus();
    return true;
}

// Checks the header places in their declared order, and the first empty one gets the message and
// the focus. For a warehouse document with a partner that means DWBM, then BMBM, and not CKBM; for
// a transfer only DCBMBM, which is both its first place and its department column. A kind without
// header places is never missing anything.
bool TDocumentForm::PartnerOrDepartmentMissing()
{
    for (const HeaderPlace &place : m_kind.headerPlaces()) {
        if (CheckFilled(this, HeaderText(place.column), place.label)) {
            FocusHeaderField(place.column);
            return true;
        }
        // Only the partner and the department stand before a line.
        if (place.column == m_kind.departmentColumn())
            break;
    }
    return false;
}

void TDocumentForm::syncNumber()
{
    const QString number = m_engine->number();
    // An empty engine number leaves the edit alone, so a failed save does not wipe what it shows.
    if (!number.isEmpty() && Edit_ID->text().trimmed() != number) {
        // The number comes from the engine here; with signals on, the edit's handlers would take
        // it for one the user had entered.
        const QSignalBlocker blocker(Edit_ID);
        Edit_ID->setText(number);
    }
}

void TDocumentForm::showOutcome(const Outcome &outcome, const QString &failure)
{
    switch (outcome.status) {
    case Outcome::Status::Done:
    // An abort shows nothing here. AuditWorker, which does want it reported, turns it into a
    // failure before calling.
    case Outcome::Status::Aborted:
        break;
    case Outcome::Status::Refused:
        // The warning comes first and the focus after it, so the cursor is in the refused field
        // once the message is closed.
        WarnUser(this, outcome.text);
        if (!outcome.field.isEmpty())
            FocusHeaderField(outcome.field);
        break;
    case Outcome::Status::StateChanged:
        WarnUser(this, outcome.text);
        break;
    case Outcome::Status::Failed:
        ShowMsgBoxWithReason(this, failure, outcome.text, kCaption, MB_OK | MB_ICONWARNING);
        break;
    }
}

// Brings the header up to date, lets the engine save and turns exceptions into an outcome, so
// callers see only true or false. On false the reason has already been shown, unless the header
// was closed or the save was aborted, and callers need not report it again.
bool TDocumentForm::Save(SaveMode mode)
{
    if (!HeaderOpen())
        return false;
    Outcome outcome;
    try {
        const QDate date = DateTimePicker_RQ->date();
        // Only the day is compared: an RQ of 14:30 on the picked day keeps its time, while a
        // different day is stored at midnight.
        if (SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date() != date)
            SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(date, QTime(0, 0)));
        settlementPrepareHeader();
        PrepareHeader(mode);
        outcome = SaveDocument(mode);
    } catch (const db::Abort &) {
        outcome = Outcome::aborted();
    } catch (const std::exception &e) {
        outcome = Outcome::failed(ReasonOf(e));
    }
    // From here to the test of the outcome the steps run after a failed save too, since the save
    // may have changed the number or the lines before it stopped.
    FlushDeferredMessages();
    syncNumber();
    refreshLineName();
    if (SQL_MX.Active())
        refreshFooters(SumDocumentLines(SQL_MX));
    if (!outcome.done()) {
        showOutcome(outcome, kSaveFailed);
        return false;
    }
    AfterSave(mode);
    // The save that precedes an audit stays quiet on success, because AuditWorker reports the
    // whole action at its end.
    if (mode == SaveMode::Button)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    RefreshHeaderControls();
    ApplyAuditLocks();
    return true;
}

Outcome TDocumentForm::SaveDocument(SaveMode mode)
{
    return m_engine->save(mode);
}

Outcome TDocumentForm::PostDocument(AuditDirection direction, const PostingInput &input)
{
    // The audit's save finds the document as the frame's own save left it; it is the engine's
    // one path, as tests and benchmarks run it.
    return direction == AuditDirection::Audit ? m_engine->audit(input) : m_engine->cancel(input);
}

void TDocumentForm::tbSaveClick()
{
    Save(SaveMode::Button);
}

// ---- delete -----------------------------------------------------------------------------------

void TDocumentForm::tbDeleteClick()
{
    if (!HeaderOpen() || rightRefused(QStringLiteral("Delete")))
        return;
    // Asked before the question, so the user does not confirm a delete that is bound to be
    // refused.
    const Outcome check = m_engine->checkDelete();
    if (!check.done()) {
        showOutcome(check, kDeleteFailed);
        return;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要删除该单吗?"), QStringLiteral("提示"),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // The outcome is tested again because the document may have changed while the question was
    // open.
    const Outcome removed = m_engine->remove();
    FlushDeferredMessages();
    if (!removed.done()) {
        showOutcome(removed, kDeleteFailed);
        return;
    }
    Edit_ID->clear();
    ShowMsgBox(this, QStringLiteral("删除成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

// ---- audit and cancel ---------------------------------------------------------------------------

void TDocumentForm::btOKClick()
{
    if (!HeaderOpen())
        return;
    // A kind that saves first checks the right after its save, in AuditWorker.
    if (!m_window.savesBeforeApprovalRight && rightRefused(QStringLiteral("OK")))
        return;
    AuditWorker(AuditDirection::Audit);
}

void TDocumentForm::btNotOKClick()
{
    // Tests cancelAudit itself and does not rely on the button having been disabled by
    // ApplyAuditLocks.
    if (!HeaderOpen() || !m_kind.cancelAudit || rightRefused(QStringLiteral("Not OK")))
        return;
    AuditWorker(AuditDirection::Cancel);
}

// Runs an audit or its cancel: save and right check for an audit, advance check for a cancel, then
// the shared path of BeforeAudit, posting, refresh and report. Returns true only when the engine
// reports the action as done.
bool TDocumentForm::AuditWorker(AuditDirection direction)
{
    if (!HeaderOpen())
        return false;
    const bool audit = direction == AuditDirection::Audit;
    if (audit) {
        if (!Save(SaveMode::BeforeAudit))
            return false;
        // A refusal at this point leaves the document saved but not audited.
        if (m_window.savesBeforeApprovalRight && rightRefused(QStringLiteral("OK")))
            return false;
    }
    // Built after the save, so whatever FillPostingInput takes from the document is what has just
    // been stored.
    PostingInput input = PostingInput::fromSession();
    FillPostingInput(input, direction);
    // Only a cancel is checked in advance; an audit's refusals arrive with the outcome of
    // PostDocument. The check stands before BeforeAudit, so that step does not run for a cancel
    // that cannot go ahead.
    if (!audit)
        if (const Outcome check = m_engine->checkCancel(input); !check.done()) {
            showOutcome(check, AuditActionName(direction) + QStringLiteral("失败！"));
            return false;
        }
    if (!BeforeAudit(direction))
        return false;

    Outcome outcome;
    {
        // The block ends the busy cursor before any message below is shown, and the grid is
        // disabled so that no line is edited during the posting.
        BusyCursor wait;
        DBGridEh1->setEnabled(false);
        outcome = PostDocument(direction, input);
        DBGridEh1->setEnabled(true);
    }
    // Runs after a failure as well and is told which it was.
    AfterAudit(direction, outcome.done());
    FlushDeferredMessages();

    // A posting can change what the partner owes or is owed, and ShowPartnerBalances reads this
    // dataset, so it is queried again first.
    if (SQL_BM_WLDW.Active())
        SQL_BM_WLDW.Requery();
    ShowPartnerBalances();
    RefreshHeaderControls();
    ApplyAuditLocks();
    // showOutcome says nothing for an abort; as a failure with a reason, it tells the user that
    // the action did not take place.
    if (outcome.status == Outcome::Status::Aborted)
        outcome = Outcome::failed(QStringLiteral("操作被取消"));
    if (!outcome.done()) {
        showOutcome(outcome, AuditActionName(direction) + QStringLiteral("失败！"));
        return false;
    }
    // Warnings accompany an action that succeeded; a failed one has returned above with its own
    // message.
    for (const QString &warning : std::as_const(outcome.warnings))
        WarnUser(this, warning);
    if (Settings().ShowSuccessPrompt || m_window.reportsAuditAlways)
        ShowMsgBox(this, AuditActionName(direction) + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TDocumentForm::btJSLCClick()
{
    if (!HeaderOpen() || !m_window.settlementHistory)
        return;
    // Building the dialog and running it can both throw, and the user then gets the reason as a
    // warning.
    try {
        forms::TFormCX_JSLC dialog(this, m_kind.kind, SQL_ZB);
        ui::runModal(dialog);
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::btDYPZClick()
{
    // The review form prints the document from this button.
    if (m_review) {
        tbPrintClick();
        return;
    }
    if (!HeaderOpen() || !HasVoucherNumber())
        return;
    // A program without accounting has no viewer to open.
    if (!ShowVoucher(this, HeaderText(QStringLiteral("PZH"))))
        ShowMsgBox(this, UnavailableFeatureText(QStringLiteral("调阅凭证")), QStringLiteral("提示"),
                   MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::btTSClick()
{
    // An audited document keeps its partner, and a kind without a partnerKind has no list to
    // choose from.
    if (!HeaderOpen() || Audited() || m_kind.partnerKind.isEmpty())
        return;
    QString code, name;
    if (ChoosePartner(code, name, m_kind.partnerKind))
        PartnerEntered(code, false);
}

} // namespace lumora::documents
