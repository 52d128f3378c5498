// The grid's tool bar and the hot keys of the document frame.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/pickers/picker.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::documents {

using namespace lumora::core;

// ---- tool bar of the grid -----------------------------------------------------------------------

void TDocumentForm::tbHotKeyClick()
{
    EditHotKeys(m_window.hotKeyRange(m_kind.kind), &SQL_KEY_HOT);
}

void TDocumentForm::tbSZBLClick()
{
    clearScratchQuery();
    EditGridColumns(*DBGridEh1, m_kind.kind, ExtraCostColumns());
}

void TDocumentForm::tbImportClick()
{
    if (m_window.importLines)
        ImportLines();
}

// ---- hot keys -----------------------------------------------------------------------------------

void TDocumentForm::FindDrugInLines()
{
    ShowDrugSearch(SQL_MX, 0);
}

// Works in two stages. The first switch holds commands that may also run on an audited document
// or, as with moving between documents, with none open. Whatever passes the gate below it needs an
// open, unaudited header. True means the command was taken, even if the user then cancelled; false
// means it did not apply in this state.
bool TDocumentForm::HotKey(int command)
{
    if (m_review || !m_window.answersHotKey(command))
        return false;
    switch (command) {
    case HotKey::FocusNumber:
        Edit_ID->setFocus();
        Edit_ID->selectAll();
        return true;
    case HotKey::PrintFormatSetup:
        OpenPrintFormatSetup(QStringLiteral("DJ"), m_kind.kind, this);
        loadPrintTemplate();
        return true;
    case HotKey::PriorDocument:
    case HotKey::NextDocument: {
        const QString current = Edit_ID->text().trimmed();
        const QString next = AdjacentDocumentId(m_kind.kind, current,
                                                command == HotKey::PriorDocument ? QStringLiteral("prior") : QStringLiteral("next"));
        // An empty answer or the number already shown leaves the form alone. Setting the text does
        // not by itself leave the box, so the exit handler is called directly to act on the new
        // number.
        if (!next.isEmpty() && next != current) {
            Edit_ID->setText(next);
            Edit_IDExit();
        }
        return true;
    }
    case HotKey::DrugPicture:
        if (!HeaderOpen())
            return false;
        DrugPictureHotKey();
        return true;
    case HotKey::FindDrug:
        if (!HeaderOpen())
            return false;
        FindDrugInLines();
        return true;
    case HotKey::CancelAudit:
        if (!Audited() || !btNotOK->isEnabled())
            return false;
        btNotOKClick();
        return true;
    default:
        break;
    }
    // Everything else changes the document: only while it is open and unaudited.
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case HotKey::FocusDrugColumn: {
        // A focus column configured for the window wins over the choices below, whatever kind of
        // lines the grid holds.
        if (!m_window.lineFocusColumn.isEmpty()) {
            DBGridEh1->setFocus();
            focusLineColumn(m_window.lineFocusColumn);
            return true;
        }
        // Lines that are not drug lines focus their own column.
        if (!DBGridEh1->columnByField(QStringLiteral("YPBM")))
            return HandleHotKey(command);
        DBGridEh1->setFocus();
        // Lines that are not drug lines: their key column (the account, the partner).
        if (m_kind.lineKeyColumn.compare(QLatin1String("YPBM"), Qt::CaseInsensitive) != 0) {
            focusLineColumn(m_kind.lineKeyColumn);
            return true;
        }
        // The drug's name when the operator's layout hides its code.
        const ui::DataGridColumn *code = DBGridEh1->columnByField(QStringLiteral("YPBM"));
        focusLineColumn(code && !code->isShown() ? QStringLiteral("YPMC") : QStringLiteral("YPBM"));
        return true;
    }
    case HotKey::PickPartner:
        btTSClick();
        return true;
    case HotKey::PickDrug:
        PickDrugHotKey();
        return true;
    case HotKey::SupervisionCode:
        EditLineCodes();
        return true;
    case HotKey::WholeDiscount: {
        // The break does not refuse the key: it leaves the switch, so the command can still reach
        // a control in m_hotKeyControls or HandleHotKey.
        if (!m_kind.wholeDiscount)
            break;
        QString value = QString::number(m_wholeDiscount);
        if (!InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
            return true;
        // A header without a ZDZK field falls back to a default FigureRange. A refused figure is
        // reported before anything is stored, so the former discount stays in force.
        const db::Field *column = fieldOf(SQL_ZB, "ZDZK");
        const TypedFigure typed = ReadWholeDiscount(value, column ? FieldFigureRange(*column) : FigureRange{});
        if (!typed.value) {
            WarnUser(this, typed.refusal);
            return true;
        }
        const double discount = *typed.value;
        // Kept in the member as well as in the header field, because lineAfterInsert passes it on
        // for lines added later; ApplyWholeDiscount only reaches the lines that exist now.
        m_wholeDiscount = discount;
        if (db::Field *f = fieldOf(SQL_ZB, "ZDZK"))
            f->SetAsFloat(discount);
        ApplyWholeDiscount(discount);
        return true;
    }
    case HotKey::Audit:
        if (!btOK->isEnabled())
            return false;
        btOKClick();
        return true;
    case HotKey::DeleteLine:
        DeleteLine();
        return true;
    default:
        break;
    }
    // An unmapped command yields a null pointer here and goes on to HandleHotKey, the last place
    // that may answer it.
    if (QWidget *control = m_hotKeyControls.value(command)) {
        // As by Tab: a box's text is selected, so what is typed replaces it.
        control->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return HandleHotKey(command);
}

bool TDocumentForm::eventFilter(QObject *watched, QEvent *event)
{
    const QKeyEvent *previewed = PreviewedKey(*this, watched, event);
    if (!previewed)
        return QWidget::eventFilter(watched, event);
    const auto &key = *previewed;
    // While the hot key table is closed no search is made and the command is 0, so the key is
    // treated as ordinary input.
    const int command = SQL_KEY_HOT.Active() ? FindHotKey(key, SQL_KEY_HOT) : 0;
    LastHotKey = command;
    if (command > 0) {
        RunGuarded(this, [&] { HotKey(command); });
        // The result of HotKey is not consulted: once a key matches a command it is swallowed,
        // even if the command did not apply, and the focused control never receives it as input.
        return true;
    }
    // Enter with Ctrl held is left to the control. Plain Enter is swallowed only if
    // EnterToNextControl reports that it handled the key.
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !(key.modifiers() & Qt::ControlModifier)
        && EnterToNextControl(this, key, 0))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TDocumentForm::event(QEvent *event)
{
    // The activation is still passed to the base class after FormActivate, so Qt's own handling of
    // it goes on.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

} // namespace lumora::documents
