// The settlement footer of the document frame: the kinds that settle with their partner at entry
// (DocumentKind::settlement) share it, each with its own labels, term column and hot keys.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "forms/documents/fields.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace lumora::documents {

using namespace lumora::core;

// Creates the settlement controls, places them in the header and footer grids, binds them to
// header fields and registers their hot keys. The panels and layouts must exist by then, and the
// panels own the widgets. The other settlement methods test settlement.footer, or the combo
// itself, before they touch these controls.
void TDocumentForm::buildSettlementFooter()
{
    const SettlementEntry &entry = m_window.settlement;
    QGridLayout *header = m_headerLayout;
    ComboBox_PJLX = new QComboBox(Panel_Header);
    ComboBox_PJLX->setObjectName(QStringLiteral("ComboBox_PJLX"));
    // The position in this list is what PJLX stores, so the third entry is saved as 2 and a change
    // of order would change the meaning of stored documents.
    ComboBox_PJLX->addItems(GetInvoiceKinds().split(QLatin1Char(',')));
    DBEdit_PJHM = new QLineEdit(Panel_Header);
    DBEdit_PJHM->setObjectName(QStringLiteral("DBEdit_PJHM"));
    DBEdit_PJHM->setMaxLength(30);
    DBComboBox_QX = new QComboBox(Panel_Header);
    DBComboBox_QX->setObjectName(QStringLiteral("DBComboBox_") + entry.termColumn);
    // The five terms are suggestions; another number can be typed and is checked when the edit is
    // left.
    DBComboBox_QX->setEditable(true);
    DBComboBox_QX->addItems({QStringLiteral("30"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("270"),
                             QStringLiteral("360")});
    Label_YUFYE = new QLabel(Panel_Header);
    Label_YINFYE = new QLabel(Panel_Header);
    Label_YINSYE = new QLabel(Panel_Header);
    header->addWidget(new QLabel(QStringLiteral("票据类型："), Panel_Header), 1, 0);
    header->addWidget(ComboBox_PJLX, 1, 1);
    header->addWidget(new QLabel(QStringLiteral("票据号码："), Panel_Header), 1, 2);
    header->addWidget(DBEdit_PJHM, 1, 3);
    header->addWidget(new QLabel(entry.termLabel + QStringLiteral("："), Panel_Header), 1, 4);
    header->addWidget(DBComboBox_QX, 1, 5);
    header->addWidget(Label_YUFYE, 2, 1);
    header->addWidget(Label_YINFYE, 2, 3);
    header->addWidget(Label_YINSYE, 2, 5);

    QGridLayout *footer = m_footerLayout;
    DBEdit_TJE = new QLineEdit(Panel_Footer);
    DBEdit_TJE->setObjectName(QStringLiteral("DBEdit_TJE"));
    DBEdit_YJS = new QLineEdit(Panel_Footer);
    DBEdit_YJS->setObjectName(QStringLiteral("DBEdit_YJS"));
    // The amount due is shown but not typed, so it is also taken out of the tab order.
    SetDBEditEditable(DBEdit_YJS, false);
    DBEdit_YJS->setFocusPolicy(Qt::NoFocus);
    DBEdit_XJS = new QLineEdit(Panel_Footer);
    DBEdit_XJS->setObjectName(QStringLiteral("DBEdit_XJS"));
    btAssignJE = new QPushButton(QStringLiteral("结算金额分配(&F)"), Panel_Footer);
    btAssignJE->setObjectName(QStringLiteral("btAssignJE"));
    // Starts outside the tab order; settlementRowsFollowMethod and settlementDocumentLoaded bring
    // it in when the method is one of several accounts.
    btAssignJE->setFocusPolicy(Qt::NoFocus);
    footer->addWidget(btAssignJE, 1, 2);
    footer->addWidget(new QLabel(QStringLiteral("调减："), Panel_Footer), 1, 3);
    footer->addWidget(DBEdit_TJE, 1, 4);
    footer->addWidget(new QLabel(entry.dueLabel + QStringLiteral("："), Panel_Footer), 1, 5);
    footer->addWidget(DBEdit_YJS, 1, 6);
    footer->addWidget(new QLabel(entry.settledNowLabel + QStringLiteral("："), Panel_Footer), 1, 7);
    footer->addWidget(DBEdit_XJS, 1, 8);

    // The term and amounts follow the audit lock; the invoice kind and number stay editable on an
    // audited document, whose save stores them.
    for (QWidget *w : {static_cast<QWidget *>(DBComboBox_QX), static_cast<QWidget *>(DBEdit_TJE),
                       static_cast<QWidget *>(DBEdit_XJS), static_cast<QWidget *>(btAssignJE)})
        SetControlTag(w, kHeaderTag);

    BindHeaderEdit(DBEdit_PJHM, QStringLiteral("PJHM"));
    BindHeaderEdit(DBEdit_TJE, QStringLiteral("TJE"));
    // Without the cost right the amounts due and settled now show nothing.
    if (!Settings().CostHidden) {
        BindHeaderEdit(DBEdit_YJS, QStringLiteral("YJS"));
        BindHeaderEdit(DBEdit_XJS, QStringLiteral("XJS"));
    }
    // A true answer closes the reduction, so this right works as a restriction and not as a
    // permission.
    if (CheckSpecialRight(nullptr, QStringLiteral("JETJ"))) {
        SetDBEditEditable(DBEdit_TJE, false);
        DBEdit_TJE->setFocusPolicy(Qt::NoFocus);
    }
    // Copied by value into the handlers below, which run long after this method and its reference
    // to the settings have gone.
    const QString term = entry.termColumn;
    const QString termLabel = entry.termLabel;
    // A choice from the list is written at once, without the integer check, as the entries are
    // plain numbers; typed text goes through the next handler.
    connect(DBComboBox_QX, &QComboBox::textActivated, this, [this, term](const QString &days) {
        if (HeaderOpen() && !Audited())
            SQL_ZB.FieldByName(term).SetText(days.trimmed());
    });
    connect(DBComboBox_QX->lineEdit(), &QLineEdit::editingFinished, this, [this, term, termLabel] {
        if (!HeaderOpen() || Audited())
            return;
        const QString days = DBComboBox_QX->currentText().trimmed();
        // Leaving the edit without a change writes nothing, so merely passing through it does not
        // touch the header.
        if (days != SQL_ZB.FieldByName(term).AsString())
            SetIntegerFieldText(SQL_ZB.FieldByName(term), days, termLabel);
    });
    connect(btAssignJE, &QPushButton::clicked, this, &TDocumentForm::btAssignJEClick);
    // The combo is not bound through BindHeaderEdit, so it has to be refilled whenever the
    // header's row changes or its rows are reset.
    connect(&SQL_ZB, &db::Dataset::rowChanged, this, [this](int) { refreshTermEdit(); });
    connect(&SQL_ZB, &db::Dataset::rowsReset, this, [this] { refreshTermEdit(); });

    RegisterHotKeyControl(entry.termHotKey, DBComboBox_QX);
    RegisterHotKeyControl(HotKey::FocusInvoiceKind, ComboBox_PJLX);
    RegisterHotKeyControl(HotKey::FocusInvoiceNumber, DBEdit_PJHM);
    RegisterHotKeyControl(HotKey::FocusReduction, DBEdit_TJE);
    // Some kinds have no key for the amount settled now, and None must not be registered.
    if (entry.settledNowHotKey != HotKey::None)
        RegisterHotKeyControl(entry.settledNowHotKey, DBEdit_XJS);
}

void TDocumentForm::installSettlementHandlers()
{
    if (!m_window.settlement.footer)
        return;
    // A change of ZHJ or of the reduction recalculates the header's settlement amounts; a change
    // of XJS is passed on to the settlement rows by the handler below.
    auto amounts = [this](db::Field &) { ApplySettlementAmounts(SQL_ZB); };
    SQL_ZB.FieldByName(QStringLiteral("ZHJ")).OnChange = amounts;
    SQL_ZB.FieldByName(QStringLiteral("TJE")).OnChange = amounts;
    // The split dialog writes the rows itself while it is open.
    SQL_ZB.FieldByName(QStringLiteral("XJS")).OnChange = [this](db::Field &) {
        if (!SettlementRowsLocked(SQL_JS))
            ApplyAmountSettledNow(SQL_ZB, SQL_JS);
    };
    SQL_ZB.FieldByName(QStringLiteral("TJE")).OnSetText = [](db::Field &f, const QString &t) {
        SetDecimalFieldText(f, t, QStringLiteral("调减"));
    };
    // A copy, so the handler on the field does not depend on the window's settings later on.
    const QString settledNow = m_window.settlement.settledNowLabel;
    SQL_ZB.FieldByName(QStringLiteral("XJS")).OnSetText = [settledNow](db::Field &f, const QString &t) {
        SetDecimalFieldText(f, t, settledNow);
    };
}

bool TDocumentForm::MultiAccountMethod() const
{
    if (!HeaderOpen() || !SQL_BM_JSFS.Active())
        return false;
    // The method's LX decides, and 9 marks the methods that may be split over several accounts. A
    // method that is not found converts to 0 and so counts as a single account.
    return SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {FieldText(SQL_ZB, "JSFSBM")}, QStringLiteral("LX")).toInt() == 9;
}

// Call after the settlement method has changed: the rows are rebuilt for the new method and the
// settled amount is placed in them again. An audited document keeps the rows it was posted with.
void TDocumentForm::settlementRowsFollowMethod()
{
    if (!m_window.settlement.footer || !HeaderOpen() || Audited() || !SQL_JS.Active())
        return;
    RebuildSettlementRows(SQL_JS, FieldText(SQL_ZB, "ID"), SQL_BM_JSFS, FieldText(SQL_ZB, "JSFSBM"));
    btAssignJE->setFocusPolicy(MultiAccountMethod() ? Qt::StrongFocus : Qt::NoFocus);
    // The row that is current after the rebuild takes the whole amount, so an XJS of 500 gives it
    // a JSJE of 500; a split over accounts is then made with btAssignJEClick. Without a row there
    // is nothing to fill.
    if (!SQL_JS.IsEmpty()) {
        SQL_JS.FieldByName(QStringLiteral("JSJE")).SetAsFloat(SQL_ZB.FieldByName(QStringLiteral("XJS")).AsFloat());
        SQL_JS.Post();
    }
}

void TDocumentForm::btAssignJEClick()
{
    // The split function is optional, and a method with one account has nothing to divide.
    if (!m_window.settlement.footer || !HeaderOpen() || !MultiAccountMethod() || !m_window.settlement.split)
        return;
    m_window.settlement.split(this, SQL_ZB, SQL_JS, SQL_BM_JSFS);
    // The split was given the header and the rows to write to, so the controls are brought up to
    // date before the focus moves on.
    RefreshHeaderControls();
    // A disabled button cannot take the focus, which then stays where it was.
    if (btOK->isEnabled())
        btOK->setFocus();
}

void TDocumentForm::ShowPartnerBalances()
{
    if (!m_window.settlement.footer)
        return;
    const struct
    {
        QLabel *label;
        const char *column;
        const char *caption;
    } balances[] = {{Label_YUFYE, "YUFYE", "预付余额："}, {Label_YINFYE, "YINFYE", "应付余额："},
                    {Label_YINSYE, "YINSYE", "应收余额："}};
    for (const auto &b : balances) {
        // Read from the current row of the partner dataset, so that row must already be the
        // document's partner; AuditWorker queries the dataset again before calling this.
        const double value = FieldNumber(SQL_BM_WLDW, b.column);
        // A balance that is zero at two decimals gives an empty label, as does a missing cost
        // right, so an empty label does not prove that nothing is owed.
        b.label->setText(!Settings().CostHidden && !isZero(value, 2)
                             ? QString::fromUtf8(b.caption) + FormatNumber(12, 2, false, value)
                             : QString());
    }
}

void TDocumentForm::settlementDocumentClosed()
{
    if (!m_window.settlement.footer)
        return;
    // Otherwise the balances of the last document's partner would stay on show with no document
    // open.
    for (QLabel *l : {Label_YUFYE, Label_YINFYE, Label_YINSYE})
        l->clear();
}

void TDocumentForm::settlementDocumentLoaded()
{
    if (!m_window.settlement.footer || !HeaderOpen())
        return;
    // A new document has no stored kind yet, so the combo keeps its present choice, such as the
    // one read from the settings.
    if (!IsNewDocument()) {
        bool ok = false;
        const int kind = FieldText(SQL_ZB, "PJLX").toInt(&ok);
        // With three kinds, a stored 2 selects the third, while 3, a negative number or text that
        // is no number falls back to the first.
        ComboBox_PJLX->setCurrentIndex(ok && kind >= 0 && kind < ComboBox_PJLX->count() ? kind : 0);
    }
    btAssignJE->setFocusPolicy(MultiAccountMethod() ? Qt::StrongFocus : Qt::NoFocus);
    refreshTermEdit();
}

void TDocumentForm::refreshTermEdit()
{
    // The combo exists only for kinds with a settlement footer.
    if (!DBComboBox_QX)
        return;
    // Keeps the combo from announcing a text that comes from the header itself and was not entered
    // by the user.
    const QSignalBlocker blocker(DBComboBox_QX);
    DBComboBox_QX->setEditText(HeaderOpen() ? SQL_ZB.FieldByName(m_window.settlement.termColumn).AsString() : QString());
}

void TDocumentForm::settlementPrepareHeader()
{
    if (!m_window.settlement.footer)
        return;
    // Save calls this before the engine saves, as the combo is not bound to the field. A combo
    // without a selection has the index -1, which is stored as 0.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("PJLX"), QString::number(qMax(0, ComboBox_PJLX->currentIndex())));
}

void TDocumentForm::readSettlementSettings()
{
    if (!m_window.settlement.footer || m_window.iniSection.isEmpty())
        return;
    const int kind = FormDM->DefaultIni->ReadInteger(m_window.iniSection, QStringLiteral("PJLX"), 0);
    // The list may be shorter than when the choice was written, so an index beyond it falls back
    // to the first kind.
    ComboBox_PJLX->setCurrentIndex(kind >= 0 && kind < ComboBox_PJLX->count() ? kind : 0);
}

void TDocumentForm::writeSettlementSettings()
{
    if (!m_window.settlement.footer || m_window.iniSection.isEmpty() || !FormDM || !FormDM->DefaultIni)
        return;
    try {
        // An index of -1 is written as it is; readSettlementSettings turns it into the first kind.
        FormDM->DefaultIni->WriteInteger(m_window.iniSection, QStringLiteral("PJLX"), ComboBox_PJLX->currentIndex());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

} // namespace lumora::documents
