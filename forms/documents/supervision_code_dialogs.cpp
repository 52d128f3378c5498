/*
 * Collects the supervision codes of one document line in the caller's datasets. Scanned, pasted
 * and picked codes all meet in addCode, which refuses duplicates, adds the row and filters the
 * code dataset on the line's UID again. Deletions go straight to that dataset, where
 * TFormInputJGBM2 hooks BeforeDelete to refill its stock list. On closing, done removes the hook
 * and the filter, then writes the UID and the subclass's values to the line. A subclass
 * constructor must create its second input before calling buildLayout, and the datasets must
 * outlive the dialog, which holds references to them.
 */
#include "forms/documents/supervision_code_dialogs.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/trade/supervision.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "forms/documents/supervision_codes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::documents {

namespace {

const QString kCaption = QStringLiteral("提示：");

// Qt reports the main key as Key_Return and the keypad key as Key_Enter, so both are tested.
bool isEnter(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A date the service sends as text; what it cannot read leaves the date empty.
QVariant serviceDate(const QString &text)
{
    const QDateTime when = db::convert::parseDateTime(text.trimmed());
    return when.isValid() ? QVariant(when) : QVariant();
}

QPushButton *plainButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter moves between controls; it never presses a button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SupervisionCodeDialog

SupervisionCodeDialog::SupervisionCodeDialog(QWidget *owner, db::Dataset &header, db::Dataset &lines,
                                             db::Dataset &codes, const QString &kind, const QString &direction)
    : QDialog(owner), m_header(header), m_lines(lines), m_codes(codes), m_kind(kind), m_direction(direction)
{
    setWindowTitle(QStringLiteral("[电子监管码]输入窗口"));
    m_number = header.FieldByName(QStringLiteral("ID")).AsString();
    // The department goes to core::AddSupervisionCode and to the stock query, so the field is
    // chosen once here: kind "DCD" reads DCBMBM, while "XSD" reads BMBM.
    const QString departmentField = kind == QLatin1String("DCD") ? QStringLiteral("DCBMBM") : QStringLiteral("BMBM");
    m_department = header.FieldByName(departmentField).AsString();
    m_audited = header.FieldByName(QStringLiteral("SH")).AsBoolean();
    // The filter must be on before a subclass constructor runs, because TFormInputJGBM2 compares
    // the stock with the visible code rows.
    refilter();
    m_codes.First();
}

// A dialog destroyed without passing through done must still take its filter off, because the
// filter's lambda captures this while the dataset belongs to the caller.
SupervisionCodeDialog::~SupervisionCodeDialog()
{
    if (!m_closed) {
        m_codes.SetFiltered(false);
        m_codes.SetFilter(nullptr);
    }
}

void SupervisionCodeDialog::buildLayout(const QString &secondLabel, QWidget *secondInput, QLayout *secondButtons,
                                        const QString &gridHint)
{
    Panel_Input = new QWidget(this);
    Panel_Input->setObjectName(QStringLiteral("Panel_Input"));
    Edit_Code = new QLineEdit(Panel_Input);
    Edit_Code->setObjectName(QStringLiteral("Edit_Code"));
    // 20 is the longer of the two lengths SupervisionCodeRefusal accepts.
    Edit_Code->setMaxLength(20);
    auto *inputs = new QGridLayout(Panel_Input);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->addWidget(new QLabel(QStringLiteral("扫描输入(F1)"), Panel_Input), 0, 0);
    inputs->addWidget(Edit_Code, 0, 1, 1, 2);
    inputs->addWidget(new QLabel(secondLabel, Panel_Input), 1, 0, Qt::AlignTop);
    // The layout moves the second input and its buttons under Panel_Input, although they were
    // created with the dialog as parent. Hiding the panel on an audited document therefore hides
    // them too.
    inputs->addWidget(secondInput, 1, 1);
    inputs->addLayout(secondButtons, 1, 2);

    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataset(&m_codes);
    {
        ui::DataGrid::LayoutUpdate update(*DBGrid1);
        DBGrid1->addColumn(QStringLiteral("CODE"), QStringLiteral("电子监管码"), 180)
            .setFooter(ui::FooterKind::RecordCount, QStringLiteral("    共%1记录"));
        DBGrid1->addColumn(QStringLiteral("SJ"), QStringLiteral("扫描时间"), 140)
            .setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        DBGrid1->addColumn(QStringLiteral("CZY"), QStringLiteral("操作员"), 80);
    }
    DBGrid1->setFooterVisible(true);
    DBGrid1->setReadOnly(true);
    DBGrid1->setToolTip(gridHint);

    DBNavigator1 = new QWidget(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto *navigator = new QHBoxLayout(DBNavigator1);
    navigator->setContentsMargins(0, 0, 0, 0);
    btPrior = new QToolButton(DBNavigator1);
    btPrior->setText(QStringLiteral("上一条"));
    btNext = new QToolButton(DBNavigator1);
    btNext->setText(QStringLiteral("下一条"));
    btDelete = new QToolButton(DBNavigator1);
    btDelete->setText(QStringLiteral("删除"));
    for (QToolButton *b : {btPrior, btNext, btDelete})
        navigator->addWidget(b);
    connect(btPrior, &QToolButton::clicked, this, [this] { m_codes.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [this] { m_codes.Next(); });
    // Deleting goes through the dataset's BeforeDelete, so a subclass hook also sees codes removed
    // with this button. m_uid stays set even after the last code; done clears it.
    connect(btDelete, &QToolButton::clicked, this, [this] {
        if (!m_codes.IsEmpty())
            m_codes.Delete();
    });

    btDeleteAll = plainButton(QStringLiteral("全部删除(&D)"), QStringLiteral("btDeleteAll"), this);
    connect(btDeleteAll, &QPushButton::clicked, this, &SupervisionCodeDialog::btDeleteAllClick);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(DBNavigator1);
    bottom->addStretch();
    bottom->addWidget(btDeleteAll);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel_Input);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bottom);
    resize(560, 460);

    Edit_Code->installEventFilter(this);

    // Everything is created first and hidden afterwards, so the public control pointers are valid
    // in a viewer too.
    if (m_audited) {
        setWindowTitle(QStringLiteral("[电子监管码]阅览窗口"));
        Panel_Input->hide();
        DBNavigator1->hide();
        btDeleteAll->hide();
        DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    } else {
        Edit_Code->setFocus();
    }
}

int SupervisionCodeDialog::CodeCount() const
{
    return CountLineCodes(m_codes, m_uid);
}

// Reads the link afresh, since adding a code can give the line its UID. With an empty UID the
// filter rejects every row; otherwise rows that have no UID themselves would show up as this
// line's codes.
void SupervisionCodeDialog::refilter()
{
    m_uid = m_lines.FieldByName(QStringLiteral("UID")).AsString().trimmed();
    m_codes.SetFilter([this](db::Dataset &d) {
        return !m_uid.isEmpty() && d.FieldByName(QStringLiteral("UID")).AsString().trimmed() == m_uid;
    });
    m_codes.SetFiltered(true);
}

void SupervisionCodeDialog::warn(const QString &text)
{
    core::ShowMsgBox(this, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

// The duplicate check counts visible rows, so with the filter on it covers this line alone. An
// Abort ends quietly and a DbError shows the driver's text; both paths filter again, because the
// line's UID may have changed before the failure.
bool SupervisionCodeDialog::addCode(const QString &code, const QString &batch)
{
    if (m_audited)
        return false;
    // The filter shows exactly this line's codes.
    if (DocumentHasCode(m_codes, code)) {
        warn(QStringLiteral("电子监管码[") + code + QStringLiteral("]已存在，请重输！"));
        return false;
    }
    try {
        core::AddSupervisionCode(m_header, m_lines, m_codes, m_kind, m_number, m_department, code, m_direction);
        // Relies on the added row being the current one. It is edited only when its batch differs
        // from the one asked for.
        db::Field &rowBatch = m_codes.FieldByName(QStringLiteral("SCPH"));
        if (rowBatch.AsString() != batch) {
            rowBatch.SetAsString(batch);
            if (!m_codes.Post()) {
                // A code is never kept under a batch it does not carry.
                m_codes.Cancel();
                m_codes.Delete();
                throw db::Abort();
            }
        }
    } catch (const db::Abort &) {
        refilter();
        return false;
    } catch (const db::DbError &e) {
        refilter();
        warn(e.driverText());
        return false;
    }
    refilter();
    return true;
}

// Comparing first leaves an unchanged field unassigned, so closing without changes does not edit
// the line needlessly.
void SupervisionCodeDialog::setLineValue(const QString &field, const QVariant &value)
{
    db::Field &f = m_lines.FieldByName(field);
    if (!db::convert::sameValue(f.Value(), value))
        f.SetValue(value);
}

void SupervisionCodeDialog::Edit_CodeReturn()
{
    if (m_audited)
        return;
    const QString code = Edit_Code->text().trimmed();
    if (code.isEmpty()) {
        focusNextChild();
        return;
    }
    const QString refusal = SupervisionCodeRefusal(code);
    if (!refusal.isEmpty()) {
        warn(refusal);
        return;
    }
    // A refused code stays in the box so that it can be corrected.
    if (acceptScanned(code))
        Edit_Code->clear();
}

void SupervisionCodeDialog::btDeleteAllClick()
{
    if (m_audited)
        return;
    core::DeleteLineSupervisionCodes(m_lines, m_codes);
    if (CodeCount() > 0)
        return; // a hook kept some: the line stays linked to them
    // The link is dropped only once no row uses it. With m_uid empty the filter rejects every row
    // until addCode reads a new UID.
    setLineValue(QStringLiteral("UID"), QVariant());
    m_uid.clear();
}

// In Qt, accept, reject and the window's close button all end up here. m_closed makes the
// write-back happen once and tells the destructor that the filter is already off.
void SupervisionCodeDialog::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        const int count = CodeCount();
        // Codes deleted one by one leave m_uid set; with none left the line must lose its link.
        if (count == 0)
            m_uid.clear();
        closing();
        m_codes.SetFiltered(false);
        m_codes.SetFilter(nullptr);
        if (!m_audited) {
            // The UID is written first, so a refusal there skips finishLine. The dialog closes in
            // either case.
            try {
                setLineValue(QStringLiteral("UID"), m_uid.isEmpty() ? QVariant() : QVariant(m_uid));
                if (count > 0)
                    finishLine(count);
            } catch (const db::Abort &) {
                // The line refused the edit; it keeps what it had.
            } catch (const db::DbError &e) {
                warn(e.driverText());
            }
        }
    }
    QDialog::done(result);
}

void SupervisionCodeDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        if (!m_audited)
            Edit_Code->setFocus();
        return;
    case Qt::Key_F2:
        if (!m_audited)
            focusSecondInput();
        return;
    default:
        break;
    }
    // A key not consumed here goes on to QDialog, where Escape rejects the dialog and so still
    // passes through done.
    if (core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

// Takes Enter before the line edit sees it and reports it as consumed. Otherwise the event could
// travel up to keyPressEvent and move the focus on, and the next scan would miss the box.
bool SupervisionCodeDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_Code && event->type() == QEvent::KeyPress && isEnter(*static_cast<QKeyEvent *>(event))) {
        Edit_CodeReturn();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TFormInputJGBM1

TFormInputJGBM1::TFormInputJGBM1(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &codes,
                                 const QString &kind, const QString &uploadType)
    : SupervisionCodeDialog(owner, header, lines, codes, kind, QStringLiteral("1")), m_uploadType(uploadType)
{
    setObjectName(QStringLiteral("TFormInputJGBM1"));
    // Starting from the line's own values means that closing with codes but without an answer from
    // the service writes back what was there.
    m_batch = lines.FieldByName(QStringLiteral("SCPH")).AsString();
    m_productionDate = lines.FieldByName(QStringLiteral("SCRQ")).Value();
    m_expiryDate = lines.FieldByName(QStringLiteral("YXQZ")).Value();

    Memo_Codes = new QPlainTextEdit(this);
    Memo_Codes->setObjectName(QStringLiteral("Memo_Codes"));
    Memo_Codes->setFixedHeight(72);
    Memo_Codes->installEventFilter(this);
    btImport = plainButton(QStringLiteral("<<  导入(&I)"), QStringLiteral("btImport"), this);
    connect(btImport, &QPushButton::clicked, this, &TFormInputJGBM1::btImportClick);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btImport);
    buttons->addStretch();
    buildLayout(QStringLiteral("批量输入(F2) "), Memo_Codes, buttons, QString());
}

bool TFormInputJGBM1::acceptScanned(const QString &code)
{
    // A code the line has is refused (by addCode) before the service is asked about it.
    if (DocumentHasCode(m_codes, code))
        return addCode(code, m_batch);
    QString batch, produced, expiry;
    bool answered = false;
    try {
        // A service failure warns but does not refuse: answered stays false and the code is added
        // under the batch held so far.
        answered = core::QuerySupervisionBatch(code, m_uploadType, batch, produced, expiry);
    } catch (const core::HttpError &) {
        warn(QStringLiteral("网络不通或<<中国药品电子监管网数据交换平台>>未启动！"));
    }
    // An answer without a batch tells nothing about it.
    const bool batchKnown = answered && !batch.isEmpty();
    // The first known batch is adopted and later ones must agree. With m_batch "A1" an answer of
    // "B2" is refused; with m_batch empty, "B2" passes and becomes the line's batch below.
    if (batchKnown && !m_batch.isEmpty() && batch != m_batch) {
        warn(QStringLiteral("该电子监管码的[生产批号]与前面已输入电子监管码的[生产批号]不同！"));
        return false;
    }
    if (!addCode(code, batchKnown ? batch : m_batch))
        return false;
    // Set only after the code is in, so a code that addCode refuses cannot alter the line's batch
    // or dates.
    if (batchKnown) {
        m_batch = batch;
        m_productionDate = serviceDate(produced);
        m_expiryDate = serviceDate(expiry);
    }
    return true;
}

// A row leaves the list only once it is added or found blank. With rows a, blank, b, c and b
// refused, the memo keeps b and c, so the next import resumes at b.
void TFormInputJGBM1::btImportClick()
{
    QStringList rows = Memo_Codes->toPlainText().split(QLatin1Char('\n'));
    while (!rows.isEmpty()) {
        const QString code = rows.first().trimmed();
        if (!code.isEmpty() && !addCode(code, m_batch)) {
            Memo_Codes->setPlainText(rows.join(QLatin1Char('\n')));
            return;
        }
        rows.removeFirst();
    }
    Memo_Codes->clear();
}

void TFormInputJGBM1::finishLine(int count)
{
    setLineValue(QStringLiteral("SL"), count);
    setLineValue(QStringLiteral("SCPH"), m_batch);
    setLineValue(QStringLiteral("SCRQ"), m_productionDate);
    setLineValue(QStringLiteral("YXQZ"), m_expiryDate);
}

void TFormInputJGBM1::focusSecondInput()
{
    Memo_Codes->setFocus();
}

bool TFormInputJGBM1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo_Codes && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnter(*key)) {
            // Ctrl+Enter starts a new line; Enter alone moves on like everywhere else.
            if (key->modifiers() & Qt::ControlModifier)
                Memo_Codes->insertPlainText(QStringLiteral("\n"));
            else
                focusNextChild();
            return true;
        }
    }
    // The base class handles Enter in the scan box, so events not consumed here must reach it.
    return SupervisionCodeDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// TFormInputJGBM2

TFormInputJGBM2::TFormInputJGBM2(QWidget *owner, db::Dataset &header, db::Dataset &lines, db::Dataset &codes,
                                 const QString &kind)
    : SupervisionCodeDialog(owner, header, lines, codes, kind, QStringLiteral("2"))
{
    setObjectName(QStringLiteral("TFormInputJGBM2"));
    m_batch = lines.FieldByName(QStringLiteral("SCPH")).AsString();

    m_stock.AddField(QStringLiteral("ZT"), db::FieldType::String, 1);
    m_stock.AddField(QStringLiteral("CODE"), db::FieldType::String, 20);
    m_stock.CreateDataSet();
    // Only codes in stock belong in the list.
    m_stock.BeforeInsert = [this](db::Dataset &) {
        // m_filling is true only while returnToList appends, so a row started from the grid is
        // aborted.
        if (!m_filling)
            throw db::Abort();
    };

    DBGrid_KC = new ui::DataGrid(this);
    DBGrid_KC->setObjectName(QStringLiteral("DBGrid_KC"));
    DBGrid_KC->setDataset(&m_stock);
    {
        ui::DataGrid::LayoutUpdate update(*DBGrid_KC);
        DBGrid_KC->addColumn(QStringLiteral("ZT"), QStringLiteral("选择"), 40).setCheckValues(QStringLiteral("1"),
                                                                                            QStringLiteral("2"));
        DBGrid_KC->addColumn(QStringLiteral("CODE"), QStringLiteral("电子监管码"), 180).setReadOnly(true);
    }
    DBGrid_KC->setToolTip(QStringLiteral("双击=>添加"));
    DBGrid_KC->setFixedHeight(150);
    btAddChecked = plainButton(QStringLiteral("添加已选(&C)"), QStringLiteral("btAddChecked"), this);
    btAddAll = plainButton(QStringLiteral("添加全部(&A)"), QStringLiteral("btAddAll"), this);
    connect(btAddChecked, &QPushButton::clicked, this, &TFormInputJGBM2::btAddCheckedClick);
    connect(btAddAll, &QPushButton::clicked, this, &TFormInputJGBM2::btAddAllClick);
    connect(DBGrid_KC, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The tick column toggles; the code column adds.
        if (index.column() != 0)
            DBGrid_KCDblClick();
    });

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btAddChecked);
    buttons->addWidget(btAddAll);
    buttons->addStretch();
    buildLayout(QStringLiteral("选择输入(F2) "), DBGrid_KC, buttons, QStringLiteral("双击=>移出"));
    // DBGrid1 exists only after buildLayout, so this connection cannot be made earlier.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });

    // A viewer gets no stock query and no hook; m_hooked stays false, so closing leaves
    // BeforeDelete alone.
    if (m_audited)
        return;
    const QStringList inStock =
        CodesInStock(core::MainDb(), m_department, lines.FieldByName(QStringLiteral("YPBM")).AsString(), m_batch);
    // Must be filled before the loop, because returnToList ignores codes outside this set. It also
    // remembers codes taken off the list, so that they can come back.
    m_inStock = QSet<QString>(inStock.cbegin(), inStock.cend());
    for (const QString &code : inStock)
        if (!DocumentHasCode(m_codes, code))
            returnToList(code);
    m_stock.First();

    // The caller's own hook is kept and runs first. If it throws to stop the deletion, the code is
    // not listed again while it is still on the line. CODE is read before the delete, while the
    // row still exists.
    m_previousBeforeDelete = m_codes.BeforeDelete;
    m_codes.BeforeDelete = [this](db::Dataset &d) {
        if (m_previousBeforeDelete)
            m_previousBeforeDelete(d);
        returnToList(d.FieldByName(QStringLiteral("CODE")).AsString().trimmed());
    };
    m_hooked = true;
}

// The hook captures this and must not outlive the dialog. The base destructor could not remove it,
// since a virtual call there reaches only the empty closing of SupervisionCodeDialog.
TFormInputJGBM2::~TFormInputJGBM2()
{
    closing();
}

// Runs from done and again from the destructor. m_hooked limits the restoring to the first run, so
// a handler installed in between is not overwritten.
void TFormInputJGBM2::closing()
{
    if (m_hooked) {
        m_codes.BeforeDelete = m_previousBeforeDelete;
        m_hooked = false;
    }
    m_stock.Close();
}

// A code may still be listed when addCode takes back a row it could not post: the delete hook
// fires before addListEntry has removed the entry. Locate prevents a second entry.
void TFormInputJGBM2::returnToList(const QString &code)
{
    if (!m_inStock.contains(code) || !m_stock.Active()
        || m_stock.Locate(QStringLiteral("CODE"), {code}))
        return;
    m_filling = true;
    m_stock.Append();
    m_stock.FieldByName(QStringLiteral("ZT")).SetAsString(QStringLiteral("2"));
    m_stock.FieldByName(QStringLiteral("CODE")).SetAsString(code);
    m_stock.Post();
    m_filling = false;
}

void TFormInputJGBM2::removeFromList(const QString &code)
{
    if (m_stock.Active() && m_stock.Locate(QStringLiteral("CODE"), {code}))
        m_stock.Delete();
}

// The code need not be in the stock list; if it is, its entry goes so that it cannot be picked
// again.
bool TFormInputJGBM2::acceptScanned(const QString &code)
{
    if (!addCode(code, m_batch))
        return false;
    removeFromList(code);
    return true;
}

// Needs a current entry, which both callers make sure of. The entry is deleted only after the code
// is on the line, so a refused one stays listed.
bool TFormInputJGBM2::addListEntry()
{
    if (!addCode(m_stock.FieldByName(QStringLiteral("CODE")).AsString(), m_batch))
        return false;
    m_stock.Delete();
    return true;
}

// An added entry is deleted, so the next one slides into its row number, and row advances only
// past unticked entries. With the first and third of three ticked, row 1 is added, the old second
// becomes row 1 and is passed, and the old third is added as row 2. One record is left and the
// loop ends.
void TFormInputJGBM2::addFromList(bool tickedOnly)
{
    if (m_audited)
        return;
    int row = 1;
    while (row <= m_stock.RecordCount()) {
        m_stock.SetRecNo(row);
        if (tickedOnly && m_stock.FieldByName(QStringLiteral("ZT")).AsString() != QLatin1String("1")) {
            ++row;
            continue;
        }
        if (!addListEntry())
            return;
    }
}

void TFormInputJGBM2::btAddCheckedClick()
{
    addFromList(true);
}

void TFormInputJGBM2::btAddAllClick()
{
    addFromList(false);
}

void TFormInputJGBM2::DBGrid_KCDblClick()
{
    if (!m_audited && !m_stock.IsEmpty())
        addListEntry();
}

// The delete hook puts the code back in the stock list if m_inStock has it.
void TFormInputJGBM2::DBGrid1DblClick()
{
    if (!m_audited && !m_codes.IsEmpty())
        m_codes.Delete();
}

// Only the quantity is written, because the batch was read from the line and does not change in
// this class.
void TFormInputJGBM2::finishLine(int count)
{
    setLineValue(m_kind == QLatin1String("XSD") ? QStringLiteral("XS") : QStringLiteral("SL"), count);
}

void TFormInputJGBM2::focusSecondInput()
{
    DBGrid_KC->setFocus();
}

} // namespace lumora::documents
