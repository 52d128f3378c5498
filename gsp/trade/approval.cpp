/*
 * Runs the approval dialog and the list that opens it. LookUp() turns a typed or chosen code into
 * a key, load() opens the master and approval rows as cached datasets, the binders tie them to the
 * controls build() made from the ApprovalDef, and SaveApproval() writes everything in one
 * transaction. ShowApprovalState() follows each change of the rows' state and decides what can be
 * edited. m_shownAuditor, the auditor as last read or saved, guards saving and deleting against
 * another operator's changes. Snapshots taken at loading tell Pending() whether something is
 * unsaved. The list reads its rows afresh after each run of the dialog.
 */
#include "gsp/trade/approval.h"

#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/checks.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "core/signoff/sign_off.h"
#include "forms/documents/engine.h"
#include "gsp/trade/picture_sets.h"
#include "masterdata/partners/jyfw.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace lumora::gsp {

// The third initialiser marks a column of the master record: build() binds it to m_master, and
// rowsOf() sends the checks there.
ApprovalField MasterField(const char *column, const char *label, bool readOnly)
{
    ApprovalField f{QLatin1String(column), QString::fromUtf8(label), true};
    f.readOnly = readOnly;
    return f;
}

// Leaves the master mark at its default, so the column is bound to m_approval. `memo` asks build()
// for a multi-line box, which takes precedence over a category or item list.
ApprovalField OwnField(const char *column, const char *label, bool memo)
{
    ApprovalField f{QLatin1String(column), QString::fromUtf8(label)};
    f.memo = memo;
    return f;
}

namespace {

// Title of the message boxes, except for the one in reject().
const QString kPrompt = QStringLiteral("提示：");

// The stored audit state is no longer what the dialog showed.
struct StateChanged
{
};

// The order is stored data: QYLX holds the position counted from 1, so "零售企业" is 3. Inserting or
// moving an entry would change the meaning of stored approvals; a new one belongs at the end.
const char *const kTypes[] = {"生产企业", "批发企业", "零售企业", "医疗机构", "其他"};

// Builds the numbered column names of the opinions: ("QZ", 2) gives "QZ2". YJ is the opinion, QZ
// its signature and RQ the signing date; `n` counts from 1.
QString opinionColumn(const char *prefix, int n)
{
    return QLatin1String(prefix) + QString::number(n);
}

void info(QWidget *owner, const QString &text)
{
    core::ShowMsgBox(owner, text, kPrompt, core::MB_OK | core::MB_ICONINFORMATION);
}

// Bound as text, never as null: an empty auditor compares equal to coalesce(SHR,'').
QString shownText(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("") : text;
}

bool hasRow(db::Dataset &rows)
{
    return rows.Active() && !rows.IsEmpty();
}

} // namespace

// Decodes the names in stored order, so a combo filled from the list has index = QYLX - 1.
QStringList EnterpriseTypes()
{
    QStringList types;
    for (const char *t : kTypes)
        types << QString::fromUtf8(t);
    return types;
}

// `index` must lie in 0 to 10, as the table is read without a range check. The same number names
// the columns ZHn and XQn and the picture button, so the rows must keep their places: index 1 is
// the medicine licence, kept in ZH1 with its validity in XQ1.
ApprovalCertificate PartnerCertificate(int index)
{
    struct Known
    {
        const char *label, *title, *expiry;
    };
    // The label stands on the dialog, while title and expiry are the other two texts of the
    // certificate. An empty expiry means the certificate has no expiry text of its own.
    static const Known known[] = {
        {"食品流通许可证", "食品流通许可证", ""},
        {"药品生产/经营许可证", "药品经营许可证", "药品经营许可证效期"},
        {"GSP/GMP认证证书", "GSP/GMP认证证书", ""},
        {"工商营业执照", "工商营业执照", "工商营业执照效期"},
        {"消毒产品生产企业卫生许可证", "消毒产品生产企业卫生许可证", ""},
        {"食品生产许可证", "食品生产许可证", ""},
        {"质量保证协议书", "质量保证协议书", "质量保证协议书效期"},
        {"法人授权委托书", "法人授权委托书", "法人授权委托书效期"},
        {"医疗器械生产/经营许可证", "医疗器械经营许可证", ""},
        {"蛋白同化制剂、肽类激素批发经营批准文件", "蛋白同化制剂、肽类激素批发经营批准文件", ""},
        {"企业年度报告", "企业年度报告", ""},
    };
    const Known &k = known[index];
    return {index, QString::fromUtf8(k.label), QString::fromUtf8(k.title), QString::fromUtf8(k.expiry)};
}

// ---- the dialog --------------------------------------------------------------------------------

TFormGSP_Approval::TFormGSP_Approval(QWidget *owner, ApprovalDef def)
    : QDialog(owner), m_def(std::move(def)), m_master(&core::MainDb()), m_approval(&core::MainDb()),
      m_pictures(&core::MainDb()), m_masterBinder(m_master, this), m_approvalBinder(m_approval, this)
{
    // The object name comes from the definition, so each kind of approval has its own name
    // although the class is shared.
    setObjectName(m_def.className);
    setWindowTitle(m_def.caption);
    for (db::Dataset *rows : {&m_master, &m_approval, &m_pictures}) {
        rows->SetCachedUpdates(true);
        // An edit saved meanwhile by another is never overwritten.
        rows->SetCheckReadValues(true);
    }
    // ShowApprovalState() decides which controls are open, by audit state and signer, so the
    // binders are told not to manage that themselves.
    for (core::FieldBinder *binder : {&m_masterBinder, &m_approvalBinder})
        binder->ManageEnabled = false;
    // build() must run before ShowApprovalState(), which uses the buttons, the state label and the
    // opinion boxes without testing for null.
    build();
    ShowApprovalState();
}

TFormGSP_Approval::~TFormGSP_Approval() = default;

// Lays the dialog out from m_def. Controls that follow the audit state go into m_editable, and
// controls found again by column go into m_controls. A control missing from the first stays open
// on an audited approval; one missing from the second gets no focus when its check refuses.
void TFormGSP_Approval::build()
{
    auto *layout = new QVBoxLayout(this);
    // The fields scroll on a small screen; the buttons stay in view below them.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox_Fields"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *content = new QVBoxLayout(page);
    content->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
    auto *head = new QGridLayout;
    content->addLayout(head);
    // Two helpers share one grid and differ in their binder, so master and approval fields can
    // stand side by side.
    core::LabelledFields masterFields(head, this, &m_masterBinder);
    core::LabelledFields approvalFields(head, this, &m_approvalBinder);

    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("Edit_BM"));
    m_code->setMaxLength(m_def.keyLength);
    masterFields.place(0, 0, m_def.keyLabel, m_code);
    m_chooser = new QPushButton(QStringLiteral("..."), this);
    m_chooser->setObjectName(QStringLiteral("btTS"));
    head->addWidget(m_chooser, 0, 2);
    // Fields stand two to a row, at grid columns 0 and 3, each with room for a label, a control
    // and a "..." button. The code box holds the first place; with an enterprise type the combo
    // takes the second and the fields begin on row 1, otherwise they begin beside the code.
    int row = 0, column = 3;
    if (m_def.enterpriseType) {
        m_type = new QComboBox(this);
        m_type->setObjectName(QStringLiteral("ComboBox_QYLX"));
        m_type->addItems(EnterpriseTypes());
        // The combo is placed without a column name. load() sets its index from QYLX and
        // SaveApproval() writes it back, so a change to it shows in no dataset and Pending()
        // compares the index separately.
        masterFields.place(0, 3, QStringLiteral("企业类型"), m_type);
        m_editable << m_type;
        row = 1;
        column = 0;
    }
    // The first matching trait picks the control: memo, then category combo, then fixed items,
    // then a plain edit. A field with both a memo mark and items becomes a memo.
    for (const ApprovalField &f : m_def.fields) {
        core::LabelledFields &fields = f.master ? masterFields : approvalFields;
        QWidget *control = nullptr;
        if (f.memo) {
            control = fields.memo(row, column, f.label, f.column, column == 0 ? 4 : 1);
        } else if (!f.categoryKind.isEmpty()) {
            auto *combo = fields.combo(row, column, f.label, f.column, {}, false);
            core::FillCategoryDBCombo(combo, f.categoryKind);
            control = combo;
        } else if (!f.items.isEmpty()) {
            control = fields.combo(row, column, f.label, f.column, f.items, true);
        } else {
            control = fields.edit(row, column, f.label, f.column);
        }
        // A read-only control stays out of m_editable, otherwise ShowApprovalState() would enable
        // it again with the rest.
        if (f.readOnly)
            core::SetDBEditEditable(control, false);
        else
            m_editable << control;
        // Keys are upper case because focusOn() looks them up that way; the definition may write
        // its columns in either case.
        m_controls.insert(f.column.toUpper(), control);
        if (f.column.compare(QLatin1String("JYFW"), Qt::CaseInsensitive) == 0) {
            m_scope = new QPushButton(QStringLiteral("..."), this);
            m_scope->setObjectName(QStringLiteral("btChoiceJyfw"));
            head->addWidget(m_scope, row, column + 2);
            m_editable << m_scope;
        }
        // Column goes 0, 3, then 6, which is past the second place and so becomes 0 on the next
        // row.
        column += 3;
        if (column > 3) {
            column = 0;
            ++row;
        }
    }

    if (!m_def.certificates.isEmpty()) {
        auto *box = new QGroupBox(QStringLiteral("证件及效期"), this);
        auto *grid = new QGridLayout(box);
        core::LabelledFields certificates(grid, box, &m_approvalBinder);
        int at = 0;
        for (const ApprovalCertificate &c : m_def.certificates) {
            // Two certificates to a row, four grid columns each: label, number, validity and
            // picture button. The third certificate (at = 2) lands on row 1, column 0; the fourth
            // on row 1, column 4.
            const int r = at / 2, col = (at % 2) * 4;
            QLineEdit *number = certificates.edit(r, col, c.label, QStringLiteral("ZH%1").arg(c.index));
            auto *validity = new QLineEdit(box);
            validity->setObjectName(QStringLiteral("DBEdit_XQ%1").arg(c.index));
            validity->setPlaceholderText(QStringLiteral("有效期限"));
            m_approvalBinder.bind(validity, QStringLiteral("XQ%1").arg(c.index));
            grid->addWidget(validity, r, col + 2);
            m_controls.insert(QStringLiteral("ZH%1").arg(c.index), number);
            m_controls.insert(QStringLiteral("XQ%1").arg(c.index), validity);
            m_editable << number << validity;
            // Without a picture table there is nowhere to keep the pictures, so the button is not
            // made.
            if (!m_def.pictureTable.isEmpty()) {
                auto *picture = new QPushButton(QStringLiteral("图片"), box);
                picture->setObjectName(QStringLiteral("btCapture%1").arg(c.index));
                picture->setAutoDefault(false);
                grid->addWidget(picture, r, col + 3);
                m_capture.insert(c.index, picture);
                // A copy of the number, as the lambda runs long after the loop variable `c` is
                // gone.
                const int index = c.index;
                connect(picture, &QPushButton::clicked, this,
                        [this, index] { core::RunGuarded(this, [this, index] { btCaptureClick(index); }); });
            }
            ++at;
        }
        content->addWidget(box);
    }

    auto *opinions = new QGroupBox(QStringLiteral("审批意见"), this);
    auto *grid = new QGridLayout(opinions);
    core::LabelledFields signatures(grid, opinions, &m_approvalBinder);
    // One row for each role, numbered from 1 to match YJn, QZn and RQn, while m_def.roles counts
    // from 0. Role 1 is roles[0] on grid row 0.
    for (int n = 1; n <= m_def.roles.size(); ++n) {
        const int r = n - 1;
        QPlainTextEdit *opinion = signatures.memo(r, 0, m_def.roles.value(n - 1) + QStringLiteral("意见"),
                                                  opinionColumn("YJ", n));
        QLineEdit *signer = signatures.edit(r, 2, QStringLiteral("签字"), opinionColumn("QZ", n));
        QLineEdit *date = signatures.edit(r, 4, QStringLiteral("签字日期"), opinionColumn("RQ", n));
        // Signature and date are filled by SignOpinion() alone, so their boxes are closed to
        // typing. They also stay out of m_editable, which would open them again.
        for (QLineEdit *e : {signer, date})
            core::SetDBEditEditable(e, false);
        m_controls.insert(opinionColumn("YJ", n), opinion);
        m_controls.insert(opinionColumn("QZ", n), signer);
        m_controls.insert(opinionColumn("RQ", n), date);
        auto *sign = new QPushButton(QStringLiteral("签字"), opinions);
        sign->setObjectName(QStringLiteral("btQZ%1").arg(n));
        sign->setAutoDefault(false);
        grid->addWidget(sign, r, 6);
        m_sign.insert(n, sign);
        connect(sign, &QPushButton::clicked, this, [this, n] { core::RunGuarded(this, [this, n] { SignOpinion(n); }); });
    }
    // The audit line comes below the last role: with three roles, on grid row 3.
    QLineEdit *auditor = signatures.edit(int(m_def.roles.size()), 0, QStringLiteral("审核人"), QStringLiteral("SHR"));
    QLineEdit *auditDate = signatures.edit(int(m_def.roles.size()), 2, QStringLiteral("审核日期"), QStringLiteral("SHRQ"));
    for (QLineEdit *e : {auditor, auditDate}) {
        core::SetDBEditEditable(e, false);
    }
    m_controls.insert(QStringLiteral("SHR"), auditor);
    m_controls.insert(QStringLiteral("SHRQ"), auditDate);
    m_state = new QLabel(opinions);
    m_state->setObjectName(QStringLiteral("Label_State"));
    grid->addWidget(m_state, int(m_def.roles.size()), 4);
    content->addWidget(opinions);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // One button for each template set. The set's number is copied for the lambda and also keys
    // m_templates.
    for (const auto &[set, caption] : m_def.templateSets) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("btTemplate") + set);
        m_templates.insert(set, b);
        buttons->addWidget(b);
        const QString number = set;
        connect(b, &QPushButton::clicked, this,
                [this, number] { core::RunGuarded(this, [this, number] { btTemplateClick(number); }); });
    }
    if (!m_def.officialPictures.isEmpty()) {
        m_official = new QPushButton(m_def.officialPictures, this);
        m_official->setObjectName(QStringLiteral("btOfficialPic"));
        m_official->setAutoDefault(false);
        buttons->addWidget(m_official);
        connect(m_official, &QPushButton::clicked, this,
                [this] { core::RunGuarded(this, [this] { btOfficialPicClick(); }); });
    }
    // `i` is the position in m_def.prints. It links the print and format buttons to their
    // definition and to the entry in m_resolved.
    for (int i = 0; i < m_def.prints.size(); ++i) {
        auto *print = new QPushButton(m_def.prints[i].printCaption, this);
        auto *format = new QPushButton(m_def.prints[i].formatCaption, this);
        m_print.insert(i, print);
        m_format.insert(i, format);
        buttons->addWidget(print);
        buttons->addWidget(format);
        connect(print, &QPushButton::clicked, this, [this, i] { core::RunGuarded(this, [this, i] { btPrintClick(i); }); });
        connect(format, &QPushButton::clicked, this, [this, i] { core::RunGuarded(this, [this, i] { btFormatClick(i); }); });
    }
    buttons->addStretch();
    m_save = new QPushButton(QStringLiteral("保存[&S]"), this);
    m_audit = new QPushButton(QStringLiteral("审核通过[&T]"), this);
    m_cancelAudit = new QPushButton(QStringLiteral("取消审核[&Q]"), this);
    m_delete = new QPushButton(QStringLiteral("删除[&D]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    for (QPushButton *b : {m_save, m_audit, m_cancelAudit, m_delete, m_exit}) {
        // Buttons in a QDialog are auto-default by default, so Enter in a field could press one of
        // them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    for (QPushButton *b : m_templates)
        b->setAutoDefault(false);
    for (QPushButton *b : m_print)
        b->setAutoDefault(false);
    for (QPushButton *b : m_format)
        b->setAutoDefault(false);

    // As large as the fields need, never taller than the screen.
    const QSize want = page->sizeHint() + QSize(scroll->verticalScrollBar()->sizeHint().width() + 24, 90);
    // Without a screen the wanted size serves as the limit. The height stops at nine tenths of the
    // usable screen: with 800 pixels available, at 720, and the fields scroll inside.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(QPoint(), want);
    resize(qMin(want.width(), screen.width()), qMin(want.height(), screen.height() * 9 / 10));

    // textEdited fires for the operator's typing and not for setText(), so load() can fill the box
    // without closing the rows it is opening.
    connect(m_code, &QLineEdit::textEdited, this, [this] {
        // The first keystroke has already asked and closed the rows; later ones just extend the
        // new code.
        if (m_codeChanged)
            return;
        // Typing starts another approval: what is unsaved goes only when the operator says so.
        if (loaded() && Pending()
            && core::ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要放弃修改吗？"), kPrompt,
                                core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES) {
            // The refused keystroke is undone by putting back the code of the rows still on
            // screen.
            m_code->setText(m_loadedCode);
            return;
        }
        closeAll();
        m_codeChanged = true;
    });
    // editingFinished comes with Enter and again when focus leaves. m_codeChanged makes
    // Edit_BMExit() look up once for each new typing.
    connect(m_code, &QLineEdit::editingFinished, this, [this] { core::RunGuarded(this, [this] { Edit_BMExit(); }); });
    connect(m_chooser, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btTSClick(); }); });
    if (m_scope)
        connect(m_scope, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btChoiceJyfwClick(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btSaveClick(); }); });
    connect(m_audit, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btOKClick(); }); });
    connect(m_cancelAudit, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btNotOKClick(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btDeleteClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, &TFormGSP_Approval::reject);
}

// To be called after construction. An empty code leaves the dialog without rows until the operator
// types or chooses one; a code that is given is taken as an exact key, not as initials.
void TFormGSP_Approval::start(const QString &code)
{
    if (m_def.templatesAtOpening)
        resolveTemplates();
    if (!code.isEmpty())
        LookUp(code, false);
}

// True for a new, unsaved approval too, since load() appends a row when none is stored. Use
// stored() where the row must exist in the database.
bool TFormGSP_Approval::loaded() const
{
    return m_approval.Active() && !m_approval.IsEmpty();
}

bool TFormGSP_Approval::stored() const
{
    return loaded() && m_stored;
}

// Finds the dataset holding a column, ignoring case. Columns outside m_def.fields, such as XQn,
// QZn or SHR, belong to the approval.
db::Dataset &TFormGSP_Approval::rowsOf(const QString &column)
{
    for (const ApprovalField &f : m_def.fields)
        if (f.column.compare(column, Qt::CaseInsensitive) == 0)
            return f.master ? m_master : m_approval;
    return m_approval;
}

// Gives an empty text when the dataset is closed or has no row, so checks can run without testing
// first.
QString TFormGSP_Approval::text(db::Dataset &rows, const QString &column) const
{
    return hasRow(rows) ? rows.FieldByName(column).AsString() : QString();
}

// Writes only on a real change, so an equal value does not touch the row. Null and empty are
// compared separately because both can read as empty text. The dataset must have a current row.
void TFormGSP_Approval::setText(db::Dataset &rows, const QString &column, const QString &value)
{
    db::Field &f = rows.FieldByName(column);
    if (f.AsString() != value || f.IsNull() != value.isNull())
        f.SetAsString(value);
}

// QYLX has no entry in m_controls, as its combo is not bound to a column, so it is handled apart.
// An unknown column leaves the focus where it is.
void TFormGSP_Approval::focusOn(const QString &column)
{
    if (QWidget *w = m_controls.value(column.toUpper()))
        w->setFocus();
    else if (column.compare(QLatin1String("QYLX"), Qt::CaseInsensitive) == 0 && m_type)
        m_type->setFocus();
}

// Drops rows and unsaved edits without asking; callers ask first where it matters. The text in the
// code box stays, because this also runs while a new code is being typed.
void TFormGSP_Approval::closeAll()
{
    m_master.Close();
    m_approval.Close();
    m_pictures.Close();
    closeSideRows();
    m_stored = false;
    m_shownAuditor.clear();
    m_loadedType = -1;
    m_masterBinder.refresh();
    m_approvalBinder.refresh();
    ShowApprovalState();
}

// The flag is cleared before the lookup, since a message box opened there takes the focus and may
// fire editingFinished again. An emptied box looks nothing up and leaves the dialog blank.
void TFormGSP_Approval::Edit_BMExit()
{
    if (!m_codeChanged)
        return;
    m_codeChanged = false;
    const QString text = m_code->text().trimmed();
    if (!text.isEmpty())
        LookUp(text, true);
}

// Returns false when the lookup should end quietly, which happens when several partners match and
// PickPartnerRow() reports that none was taken. No match returns true with an empty `found`, and
// LookUp() reports it.
bool TFormGSP_Approval::findRows(db::Dataset &found, const QString &text, bool typed)
{
    if (typed) {
        const core::SqlCondition q =
            core::TypedPartnerQuery(core::MainDb().dialect(), text, core::TypedCode | core::TypedInitials, false);
        found.SetSQL(q.sql);
        found.SetParams(q.params);
    } else {
        // A chosen or passed code must match exactly; the looser search by code or initials is for
        // typed text.
        found.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        found.SetParams({text});
    }
    found.Open();
    if (found.RecordCount() > 1)
        return !core::PickPartnerRow(found);
    return true;
}

// The chooser also gives the partner's name, which is dropped: load() reads the record by its
// code.
bool TFormGSP_Approval::choose(QString &code)
{
    QString name;
    return core::ChoosePartner(code, name, m_def.chooserKind);
}

// Turns the text into the key of one master row and hands that to load(). Initials typed into the
// box are thus replaced by the full code.
void TFormGSP_Approval::LookUp(const QString &text, bool typed)
{
    db::Dataset found(&core::MainDb());
    if (!findRows(found, text, typed))
        return;
    if (!hasRow(found)) {
        // Typed text that finds nothing is reported and cleared. A code that was chosen or passed
        // in ends without a message and leaves the rows already shown.
        if (typed) {
            core::ShowMsgBox(this, m_def.notFoundMessage, kPrompt, core::MB_OK | core::MB_ICONWARNING);
            m_code->clear();
            m_code->setFocus();
            closeAll();
        }
        return;
    }
    load(found.FieldByName(m_def.masterKey).AsString());
}

// Opens everything for one code and replaces what was loaded. Callers settle unsaved changes
// beforehand, as nothing is asked here.
void TFormGSP_Approval::load(const QString &code)
{
    // Filled by program: textEdited stays silent.
    m_code->setText(code);
    m_codeChanged = false;
    m_loadedCode = code;
    // Closed and not reopened: openPictures() returns at once on an open dataset, so the former
    // partner's pictures would otherwise remain.
    m_pictures.Close();
    m_master.Close();
    m_master.SetSQL(QStringLiteral("select * from %1 where %2=?").arg(m_def.masterTable, m_def.masterKey));
    m_master.SetParams({code});
    m_master.Open();
    m_approval.Close();
    m_approval.SetSQL(QStringLiteral("select * from %1 where %2=?").arg(m_def.table, m_def.keyColumn));
    m_approval.SetParams({code});
    m_approval.Open();
    // Must be read before Append(), after which the dataset is no longer empty. SaveApproval()
    // uses it to tell a first save from a later one.
    m_stored = !m_approval.IsEmpty();
    if (!m_stored) {
        m_approval.Append();
        m_approval.FieldByName(m_def.keyColumn).SetAsString(code);
        // A new approval starts as type 3, "零售企业".
        if (m_def.enterpriseType)
            m_approval.FieldByName(QStringLiteral("QYLX")).SetAsInteger(3);
        // Fills all five opinion columns, whatever the number of roles on the dialog.
        for (int n = 1; n <= 5; ++n)
            m_approval.FieldByName(opinionColumn("YJ", n)).SetAsString(m_def.defaultOpinion);
        fillNewApproval();
    }
    // The auditor as read, kept apart from the field because SaveApproval() changes the field
    // before comparing with the stored row.
    m_shownAuditor = m_approval.FieldByName(QStringLiteral("SHR")).AsString();
    if (m_type) {
        bool number = false;
        int type = m_approval.FieldByName(QStringLiteral("QYLX")).AsString().toInt(&number);
        // Missing, non-numeric or out-of-range types fall back to the first entry: "3" selects
        // index 2, while "" or "9" selects index 0.
        if (!number || type < 1 || type > m_type->count())
            type = 1;
        m_type->setCurrentIndex(type - 1);
        m_loadedType = type - 1;
    }
    openSideRows(code);
    m_masterBinder.refresh();
    m_approvalBinder.refresh();
    // Taken after the defaults and side rows are in place, so a new approval that nobody has
    // touched does not count as unsaved.
    takeSnapshots();
    ShowApprovalState();
}

// Copies the field values of the current row in field order. A closed or empty dataset gives an
// empty list, which makes "not opened" compare equal to "still not opened".
QVariantList TFormGSP_Approval::Snapshot(db::Dataset &rows)
{
    QVariantList values;
    if (!hasRow(rows))
        return values;
    for (int i = 0; i < rows.FieldCount(); ++i)
        values << rows.Fields(i).Value();
    return values;
}

void TFormGSP_Approval::takeSnapshots()
{
    m_masterSnap = Snapshot(m_master);
    m_approvalSnap = Snapshot(m_approval);
    m_picturesSnap = Snapshot(m_pictures);
    if (m_type)
        m_loadedType = m_type->currentIndex();
}

// Compares the present values with the snapshots, so an edit that is typed back to its old value
// no longer counts. Text still in a control is committed first, otherwise the field being typed in
// would be missed.
bool TFormGSP_Approval::Pending()
{
    m_masterBinder.commitTyping();
    m_approvalBinder.commitTyping();
    if (!loaded())
        return false;
    return Snapshot(m_master) != m_masterSnap || Snapshot(m_approval) != m_approvalSnap
        || Snapshot(m_pictures) != m_picturesSnap || (m_type && m_type->currentIndex() != m_loadedType)
        || sideRowsPending();
}

// Call after each change to the rows, the signatures or the auditor. An empty SHR means not
// audited; once it is filled, only cancelling the audit, printing and viewing remain open.
void TFormGSP_Approval::ShowApprovalState()
{
    const bool rows = loaded();
    const bool audited = rows && !m_approval.FieldByName(QStringLiteral("SHR")).AsString().isEmpty();
    m_audit->setEnabled(rows && !audited);
    m_cancelAudit->setEnabled(audited);
    m_delete->setEnabled(rows && !audited);
    m_state->setText(audited ? QStringLiteral("已审核") : QStringLiteral("未审核"));
    for (QWidget *w : m_editable)
        w->setEnabled(rows && !audited);
    const QString me = core::Session().OperatorName;
    for (int n = 1; n <= m_def.roles.size(); ++n) {
        const QString signer = rows ? m_approval.FieldByName(opinionColumn("QZ", n)).AsString() : QString();
        // An opinion is open while unsigned, or to the operator who signed it, who may change it
        // or withdraw the signature. It needs its own pass since these boxes are not in
        // m_editable.
        const bool open = rows && !audited && (signer.isEmpty() || signer == me);
        m_sign.value(n)->setEnabled(open);
        core::SetDBEditEditable(m_controls.value(opinionColumn("YJ", n)), open);
    }
}

// Rewrites the validity columns of the certificates and the columns of date checks as yyyy-MM-dd.
// As text "2025-6-1" would sort after "2025-12-31", whereas "2025-06-01" sorts before it. Text
// that is no valid date stays as typed.
void TFormGSP_Approval::normaliseDates()
{
    QStringList columns;
    for (const ApprovalCertificate &c : m_def.certificates)
        columns << QStringLiteral("XQ%1").arg(c.index);
    for (const ApprovalCheck &c : m_def.checks)
        if (c.kind == ApprovalCheck::Date && !columns.contains(c.column))
            columns << c.column;
    for (const QString &column : columns) {
        db::Dataset &rows = rowsOf(column);
        if (!hasRow(rows))
            continue;
        const QString value = rows.FieldByName(column).AsString().trimmed();
        const QDate date = core::ValidityDate(value);
        // The readers compare validities as text: one form only.
        if (date.isValid() && value != date.toString(QStringLiteral("yyyy-MM-dd")))
            rows.FieldByName(column).SetAsString(date.toString(QStringLiteral("yyyy-MM-dd")));
    }
}

// Runs the definition's checks in order, stops at the first refusal and puts the focus on its
// field. The core checks return true when they refuse, having been given this window to report in.
// Dates are rewritten only after all checks have passed.
bool TFormGSP_Approval::ValidateApproval()
{
    m_masterBinder.commitTyping();
    m_approvalBinder.commitTyping();
    if (!loaded())
        return false;
    for (const ApprovalCheck &c : m_def.checks) {
        bool refused = false;
        if (c.kind == ApprovalCheck::Selected) {
            // The type is read from the combo, because QYLX in the row is not updated until
            // saving.
            const QString value = c.column.compare(QLatin1String("QYLX"), Qt::CaseInsensitive) == 0 && m_type
                ? (m_type->currentIndex() < 0 ? QString() : m_type->currentText())
                : text(rowsOf(c.column), c.column);
            refused = core::CheckSelected(this, value, c.caption);
        } else if (c.kind == ApprovalCheck::Date) {
            refused = core::CheckDateField(this, text(rowsOf(c.column), c.column).trimmed(), c.caption, 1);
        } else {
            refused = core::CheckFilled(this, text(rowsOf(c.column), c.column), c.caption);
        }
        if (refused) {
            focusOn(c.column);
            return false;
        }
    }
    normaliseDates();
    return true;
}

// Signs opinion `n`, or withdraws the operator's own signature after a question. Both change only
// the cached row and reach the database with the next save. An audited approval is left alone.
void TFormGSP_Approval::SignOpinion(int n)
{
    if (!loaded() || !m_approval.FieldByName(QStringLiteral("SHR")).AsString().isEmpty())
        return;
    if (!ValidateApproval())
        return;
    const QString role = m_def.roles.value(n - 1);
    // Signatures go in order: for n = 2, QZ1 must be filled, and the message names roles[0]. The
    // first opinion has no predecessor.
    if (n > 1
        && core::CheckSigned(this, m_approval.FieldByName(opinionColumn("QZ", n - 1)).AsString(), m_def.roles.value(n - 2)))
        return;
    if (core::CheckFilled(this, m_approval.FieldByName(opinionColumn("YJ", n)).AsString(), role + QStringLiteral("意见"))) {
        focusOn(opinionColumn("YJ", n));
        return;
    }
    db::Field &signer = m_approval.FieldByName(opinionColumn("QZ", n));
    db::Field &date = m_approval.FieldByName(opinionColumn("RQ", n));
    // An existing signature can be withdrawn by its signer only; for another operator the click
    // does nothing.
    if (!signer.AsString().isEmpty()) {
        if (signer.AsString() != core::Session().OperatorName)
            return;
        if (core::ShowMsgBox(this, QStringLiteral("您已签过字了。您打算取消签字吗?"), kPrompt,
                             core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
            return;
        signer.SetAsString(QString());
        date.SetAsString(QString());
    } else {
        QString code, name;
        // A true result means no signature was given. The name comes from this password check and
        // not from the session, so whoever signs here may differ from the operator logged in.
        if (core::SignWithPassword(code, name, QString(), m_def.posts.value(n - 1), this))
            return;
        signer.SetAsString(name);
        date.SetAsString(core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")));
    }
    ShowApprovalState();
}

// Modes: 0 saves and says so, 1 audits, 2 cancels the audit, 3 saves silently before a print.
// Returns true only after the commit. The caller checks the operator's rights; this method does
// not.
bool TFormGSP_Approval::SaveApproval(int mode)
{
    m_masterBinder.commitTyping();
    m_approvalBinder.commitTyping();
    const QString code = m_code->text().trimmed();
    if (code.isEmpty() || !loaded()) {
        if (!m_def.emptyCodeMessage.isEmpty())
            info(this, m_def.emptyCodeMessage);
        return false;
    }
    db::Field &auditor = m_approval.FieldByName(QStringLiteral("SHR"));
    db::Field &auditDate = m_approval.FieldByName(QStringLiteral("SHRQ"));
    // Kept so that a failed audit or cancellation can put the fields back and the dialog does not
    // show a state that was not stored.
    const QVariant auditorBefore = auditor.Value(), auditDateBefore = auditDate.Value();
    // Combo index 2 is stored as "3", the reverse of what load() does.
    if ((mode == 0 || mode == 1) && m_type)
        setText(m_approval, QStringLiteral("QYLX"), QString::number(m_type->currentIndex() + 1));
    if (mode == 1) {
        if (!ValidateApproval())
            return false;
        // An audit needs the first three opinions written and signed. auditCaptions holds two
        // texts for each: n = 2 takes index 2 for the opinion and index 3 for the signature.
        for (int n = 1; n <= 3; ++n) {
            if (core::CheckFilled(this, m_approval.FieldByName(opinionColumn("YJ", n)).AsString(),
                                  m_def.auditCaptions.value(2 * (n - 1)))) {
                focusOn(opinionColumn("YJ", n));
                return false;
            }
            if (core::CheckSigned(this, m_approval.FieldByName(opinionColumn("QZ", n)).AsString(),
                                  m_def.auditCaptions.value(2 * (n - 1) + 1)))
                return false;
        }
        auditor.SetAsString(core::Session().OperatorName);
        auditDate.SetAsString(core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")));
    } else {
        // Other modes skip the checks, so an incomplete approval can be saved, but its valid dates
        // still get the common form. Mode 1 has done this in ValidateApproval().
        normaliseDates();
    }
    if (mode == 2) {
        auditor.SetAsString(QString());
        auditDate.SetAsString(QString());
    }
    // Called on each failure path. Modes 0 and 3 do not touch the auditor, so there is nothing to
    // put back.
    auto restoreAudit = [&] {
        if (mode == 1 || mode == 2) {
            auditor.SetValue(auditorBefore);
            auditDate.SetValue(auditDateBefore);
        }
    };
    try {
        // Rows still in edit or insert state are posted to the cache first, so that ApplyUpdates()
        // finds them.
        for (db::Dataset *rows : {&m_master, &m_approval, &m_pictures})
            if (rows->Active() && rows->State() != db::DatasetState::Browse)
                rows->Post();
        db::Connection &db = core::MainDb();
        db::Transaction tx(db);
        // The audit state the dialog showed must still be the stored one; the statement also
        // holds the row until the commit, so a second audit or a delete waits and then finds it
        // changed.
        if (m_stored) {
            // Sets SHR to itself: the value stays, but the count tells whether the row still has
            // the auditor shown. If another operator has audited it meanwhile, '' no longer
            // matches, 0 rows are hit and the save stops. m_shownAuditor is used because in modes
            // 1 and 2 the field already holds the new value.
            if (db.execute(QStringLiteral("update %1 set SHR=SHR where %2=? and coalesce(SHR,'')=?")
                               .arg(m_def.table, m_def.keyColumn),
                           {code, shownText(m_shownAuditor)})
                != 1)
                throw StateChanged{};
        } else if (db.scalar(QStringLiteral("select count(*) from %1 where %2=?").arg(m_def.table, m_def.keyColumn), {code})
                       .toInt()
                   > 0) {
            // The approval was new when loaded, yet a row with its key exists now: someone else
            // saved one first.
            throw StateChanged{};
        }
        // Side rows, master, approval and pictures share the transaction, so they are stored
        // together or not at all.
        writeSideRows();
        m_master.ApplyUpdates(false);
        m_approval.ApplyUpdates(false);
        if (m_pictures.Active())
            m_pictures.ApplyUpdates(false);
        tx.commit();
    } catch (const StateChanged &) {
        restoreAudit();
        core::ShowMsgBox(this, documents::kStateChangedMessage, kPrompt, core::MB_OK | core::MB_ICONWARNING);
        ShowApprovalState();
        return false;
    } catch (const db::DbError &e) {
        restoreAudit();
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, e.driverText(), kPrompt, core::MB_OK | core::MB_ICONWARNING);
        ShowApprovalState();
        return false;
    }
    // The caches are settled only after the commit. On a failure above this point is not reached,
    // and the edits stay in the dialog for another attempt.
    m_master.CommitUpdates();
    m_approval.CommitUpdates();
    if (m_pictures.Active())
        m_pictures.CommitUpdates();
    commitSideRows();
    m_stored = true;
    // From here the saved state is the one shown. Without this, a second save after an audit would
    // compare with the old auditor and be refused.
    m_shownAuditor = auditor.AsString();
    takeSnapshots();
    if (mode == 0)
        info(this, QStringLiteral("保存成功！"));
    ShowApprovalState();
    return true;
}

// CheckDocumentRight() returns true when the right is refused, hence the early return. The audit
// itself is SaveApproval(1), which also stores pending edits.
void TFormGSP_Approval::btOKClick()
{
    if (core::CheckDocumentRight(m_def.rightKind, QStringLiteral("OK")))
        return;
    if (SaveApproval(1))
        info(this, QStringLiteral("审核成功！"));
}

// Uses a right of its own, apart from that for auditing. SaveApproval(2) clears auditor and date
// but keeps opinions and signatures.
void TFormGSP_Approval::btNotOKClick()
{
    if (core::CheckDocumentRight(m_def.rightKind, QStringLiteral("Not OK")))
        return;
    if (SaveApproval(2))
        info(this, QStringLiteral("取消审核成功！"));
}

// Removes the stored approval and its pictures; the partner's master record is not deleted. A new,
// unsaved approval has nothing to delete and is skipped, as is an audited one.
void TFormGSP_Approval::btDeleteClick()
{
    if (!stored() || !m_approval.FieldByName(QStringLiteral("SHR")).AsString().isEmpty())
        return;
    if (core::CheckDocumentRight(m_def.rightKind, QStringLiteral("Delete")))
        return;
    if (core::ShowMsgBox(this, QStringLiteral("您确信要删除该表吗?"), kPrompt,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
        return;
    const QString code = m_loadedCode;
    try {
        db::Connection &db = core::MainDb();
        db::Transaction tx(db);
        // The auditor condition is part of the delete, so an approval audited by someone else
        // since loading is not hit, and the count of 0 stops the deletion.
        if (db.execute(QStringLiteral("delete from %1 where %2=? and coalesce(SHR,'')=?").arg(m_def.table, m_def.keyColumn),
                       {code, shownText(m_shownAuditor)})
            != 1)
            throw StateChanged{};
        // Picture rows carry the approval's key in ID. Having none is fine, so the count is not
        // looked at.
        if (!m_def.pictureTable.isEmpty())
            db.execute(QStringLiteral("delete from %1 where ID=?").arg(m_def.pictureTable), {code});
        tx.commit();
    } catch (const StateChanged &) {
        core::ShowMsgBox(this, documents::kStateChangedMessage, kPrompt, core::MB_OK | core::MB_ICONWARNING);
        return;
    } catch (const db::DbError &e) {
        core::ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), e.driverText(), kPrompt,
                                   core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    info(this, QStringLiteral("删除成功！"));
    // The partner stays as it is edited; its approval starts anew.
    m_pictures.Close();
    m_approval.Close();
    // Same statement and key as before: it finds no row now, and the next line appends a fresh one
    // with the defaults load() gives.
    m_approval.Open();
    m_approval.Append();
    m_approval.FieldByName(m_def.keyColumn).SetAsString(code);
    if (m_def.enterpriseType)
        m_approval.FieldByName(QStringLiteral("QYLX")).SetAsInteger(3);
    for (int n = 1; n <= 5; ++n)
        m_approval.FieldByName(opinionColumn("YJ", n)).SetAsString(m_def.defaultOpinion);
    fillNewApproval();
    m_stored = false;
    m_shownAuditor.clear();
    // Only the approval and picture snapshots are renewed. Unsaved edits to the master record
    // therefore still count in Pending().
    m_approvalSnap = Snapshot(m_approval);
    m_picturesSnap.clear();
    m_approvalBinder.refresh();
    ShowApprovalState();
}

// The question about unsaved data comes after the choice, so leaving the chooser without a code
// asks nothing and changes nothing.
void TFormGSP_Approval::btTSClick()
{
    QString code;
    if (!choose(code) || code.isEmpty())
        return;
    if (loaded() && Pending()
        && core::ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要放弃修改吗？"), kPrompt,
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
        return;
    LookUp(code, false);
}

// `scope` goes in as the current value and comes back as the chosen one. It is a field of the
// master record, so it is stored with the next save.
void TFormGSP_Approval::btChoiceJyfwClick()
{
    if (!hasRow(m_master))
        return;
    QString scope = m_master.FieldByName(QStringLiteral("JYFW")).AsString();
    if (masterdata::ChooseBusinessScope(this, scope))
        setText(m_master, QStringLiteral("JYFW"), scope);
}

// Opens the picture row the first time it is needed for the loaded approval, and does nothing
// after that. load() closes it, so the next call reads under the new m_loadedCode.
void TFormGSP_Approval::openPictures()
{
    if (m_pictures.Active())
        return;
    m_pictures.SetSQL(QStringLiteral("select * from %1 where ID=?").arg(m_def.pictureTable));
    m_pictures.SetParams({m_loadedCode});
    m_pictures.Open();
    if (m_pictures.IsEmpty()) {
        m_pictures.Append();
        m_pictures.FieldByName(QStringLiteral("ID")).SetAsString(m_loadedCode);
    }
    // A row made here and left empty is no change to ask about.
    m_picturesSnap = Snapshot(m_pictures);
}

// The dialog works on m_pictures and m_approval themselves, so what it changes there counts in
// Pending() and is written by SaveApproval().
void TFormGSP_Approval::btCaptureClick(int certificate)
{
    if (!loaded() || m_def.pictureTable.isEmpty())
        return;
    openPictures();
    TFormGSP_CertificatesPic dialog(this, QString::number(certificate), &m_pictures, &m_approval);
    ui::runModal(dialog);
}

void TFormGSP_Approval::btTemplateClick(const QString &set)
{
    if (!loaded())
        return;
    TFormGSP_TemplatePic dialog(this, set, &m_approval);
    ui::runModal(dialog);
}

void TFormGSP_Approval::btOfficialPicClick()
{
    if (!loaded())
        return;
    TFormGSP_OfficialPic dialog(this, &m_approval);
    ui::runModal(dialog);
}

void TFormGSP_Approval::resolvePrint(const ApprovalPrint &print, QString &path, bool &preview,
                                     report::ReportTemplate &tpl)
{
    core::ResolveGspPrintFormat(path, preview, print.name, &tpl);
}

// Values for names a report may ask for beyond its datasets: audit state, registration and audit
// dates, and the type where the dialog has one.
QVariantMap TFormGSP_Approval::printVariables()
{
    QVariantMap values;
    // Read from the state label, so the text set in ShowApprovalState() must stay exactly "已审核"
    // for an audited approval to print as such.
    values.insert(QStringLiteral("SHZT"), m_state->text() == QStringLiteral("已审核") ? QStringLiteral("已审核")
                                                                                    : QStringLiteral("未审核"));
    // FindField() is used because not every master table need have DJRQ. A date-time prints as its
    // date, 2024-03-05 14:20 as "2024-03-05"; other types print as their text, null or missing as
    // empty.
    const db::Field *registered = hasRow(m_master) ? m_master.FindField(QStringLiteral("DJRQ")) : nullptr;
    values.insert(QStringLiteral("DJRQ"),
                  registered && !registered->IsNull()
                      ? (registered->Value().metaType().id() == QMetaType::QDateTime
                             ? registered->AsDateTime().date().toString(QStringLiteral("yyyy-MM-dd"))
                             : registered->AsString())
                      : QString());
    values.insert(QStringLiteral("SHRQ"), text(m_approval, QStringLiteral("SHRQ")));
    if (m_type)
        values.insert(QStringLiteral("QYLX"), m_type->currentText());
    return values;
}

// Rebuilds the list in the order of m_def.prints, since btPrintClick() picks its entry by the same
// index.
void TFormGSP_Approval::resolveTemplates()
{
    m_resolved.clear();
    for (const ApprovalPrint &print : m_def.prints) {
        QString path;
        bool preview = false;
        core::ResolveGspPrintFormat(path, preview, print.name, nullptr);
        m_resolved << std::pair{path, preview};
    }
}

// Saves first, so the print shows what is stored, and a failed save stops it. The template comes
// from m_resolved where the definition resolves at opening, otherwise it is resolved at each
// print. An empty path ends without printing.
void TFormGSP_Approval::btPrintClick(int index)
{
    const ApprovalPrint &print = m_def.prints.at(index);
    if (!SaveApproval(3))
        return;
    QString path;
    bool preview = false;
    report::ReportTemplate tpl;
    if (m_def.templatesAtOpening) {
        std::tie(path, preview) = m_resolved.value(index);
        if (!path.isEmpty())
            tpl = report::ReportTemplate::fromFile(path);
    } else {
        resolvePrint(print, path, preview, tpl);
    }
    if (path.isEmpty() || core::CheckDocumentRight(m_def.rightKind, QStringLiteral("Print")))
        return;
    if (core::ShowOrPrintReport(LayOutPrint(tpl), preview, this) == core::ReportOutput::Printed)
        info(this, QStringLiteral("打印完成！"));
}

// Registers the approval as "SQL_SP" and the master rows under the name the definition gives;
// templates refer to these names, so they must match.
report::LaidOutReport TFormGSP_Approval::LayOutPrint(const report::ReportTemplate &tpl)
{
    report::ReportEngine engine(tpl);
    engine.registerDataset(QStringLiteral("SQL_SP"), &m_approval);
    engine.registerDataset(m_def.masterPrintName, &m_master);
    const QVariantMap values = printVariables();
    // The resolver holds its own copy of the values. An unknown name gives nullopt, not an empty
    // text, which tells the engine that the name was not resolved here.
    engine.setVariableResolver([values](const QString &name) -> std::optional<QString> {
        if (values.contains(name))
            return values.value(name).toString();
        return std::nullopt;
    });
    return engine.layout();
}

void TFormGSP_Approval::btFormatClick(int index)
{
    core::OpenPrintFormatSetup(QStringLiteral("GSP"), m_def.prints.at(index).name, this);
    // The setup may have changed the format, and the paths resolved at opening would otherwise
    // stay in use until the dialog is opened again.
    if (m_def.templatesAtOpening)
        resolveTemplates();
}

void TFormGSP_Approval::keyPressEvent(QKeyEvent *event)
{
    // Enter moves to the next field; it never presses a button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ControlModifier)
        && core::EnterToNextControl(this, *event, 0))
        return;
    // Reached by other keys, by Ctrl+Enter, and by Enter when there was no control to move to.
    // Escape is handled in the base class and ends in reject().
    QDialog::keyPressEvent(event);
}

// The exit button, Escape and the window's close button all come here, so the question about
// unsaved data is asked in one place.
void TFormGSP_Approval::reject()
{
    if (Pending()
        && core::ShowMsgBox(this, QStringLiteral("数据没有保存，您确信要退出吗"), QStringLiteral("提示"),
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
        return;
    QDialog::reject();
}

// ---- the list --------------------------------------------------------------------------------

namespace {

// Turns the approval's list definition into that of the general list window: one query with its
// filters, and a category tree whose selection starts the search.
forms::ListWindowDef ApprovalListWindowDef(const ApprovalDef &approval)
{
    const ApprovalListDef &l = approval.list;
    forms::ListWindowDef def;
    def.formName = l.formName;
    def.caption = l.caption;
    def.modal = false;
    forms::ListQuery q;
    q.select = l.select;
    q.joins = l.joins;
    // Some lists have no department column; then neither the department box nor its filter is set
    // up.
    if (!l.departmentColumn.isEmpty()) {
        def.department.shown = true;
        q.filters << forms::ListFilter::prefix(l.departmentColumn, QStringLiteral("department"), true);
    }
    q.filters << forms::ListFilter::prefix(l.categoryColumn, QStringLiteral("category"), false);
    // "audited" and "pending" are complementary conditions on the auditor, with null and empty
    // both meaning not audited. SetState() fills at most one of the two arguments.
    q.filters << forms::ListFilter::fixed(l.auditorColumn + QStringLiteral(" is not null and ") + l.auditorColumn
                                              + QStringLiteral("<>''"),
                                          {}, QStringLiteral("audited"));
    q.filters << forms::ListFilter::fixed(QStringLiteral("(") + l.auditorColumn + QStringLiteral(" is null or ")
                                              + l.auditorColumn + QStringLiteral("='')"),
                                          {}, QStringLiteral("pending"));
    q.tail = l.sort;
    def.queries << q;
    def.columns = l.columns;
    def.sortByTitle = false;
    def.tree.shown = true;
    def.tree.argument = QStringLiteral("category");
    def.tree.rootCaption = l.treeRoot;
    def.tree.searchOnSelect = true;
    QString roots, children;
    QVariantList rootParams;
    // Partner categories of all kinds share BM_DWLB and are told apart by LX; other lists have a
    // code table of their own. Roots are the enabled entries whose FL is "*".
    if (l.partnerKind > 0) {
        roots = QStringLiteral("select BM,MC from BM_DWLB where LX=? and FL=? and QY_FLAG=? order by BM");
        rootParams = {l.partnerKind, QStringLiteral("*"), QStringLiteral("T")};
        // The kind is written into the text because the one placeholder left is for the parent's
        // code. As an integer it needs no quoting.
        children = QStringLiteral("select BM,MC,BM from BM_DWLB where FL=? and QY_FLAG='T' and LX=%1 order by BM")
                       .arg(l.partnerKind);
    } else {
        roots = QStringLiteral("select BM,MC from %1 where FL=? and QY_FLAG=? order by BM").arg(l.codeTable);
        rootParams = {QStringLiteral("*"), QStringLiteral("T")};
        children = QStringLiteral("select BM,MC,BM from %1 where FL=? and QY_FLAG='T' order by BM").arg(l.codeTable);
    }
    core::MainDb().read(roots, rootParams, [&def](QSqlQuery &r) {
        while (r.next()) {
            const QString code = r.value(0).toString();
            // The caption joins code and name, "01" and "X" giving "01.X"; the code itself serves
            // as the node's other two values.
            def.tree.roots << forms::ListTreeNode{code + QLatin1Char('.') + r.value(1).toString(), code, code};
        }
    });
    def.tree.children = children;
    def.print.paper = 9;
    def.print.landscape = true;
    def.print.titleAlignment = 1;
    return def;
}

} // namespace

// Copies what it needs from `def`, so the definition need not outlive the window. The key is the
// first list column, so a definition must list the approval's code first.
TFormGSP_ApprovalList::TFormGSP_ApprovalList(QWidget *owner, const ApprovalDef &def)
    : forms::ListWindow(owner, ApprovalListWindowDef(def), {}), m_rightKind(def.rightKind), m_keyColumn(def.list.columns.value(0).field),
      m_filterColumns(def.list.filterColumns)
{
    // The new controls go in at the search button's place, which moves right with each insertion:
    // label, box, then the three state buttons from `next` on.
    const int at = PanelRow()->indexOf(SearchButton());
    m_quick = new QLineEdit(Panel());
    m_quick->setObjectName(QStringLiteral("Edit_Filter"));
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("过滤(F1)："), Panel()));
    PanelRow()->insertWidget(at + 1, m_quick);
    int next = at + 2;
    const char *const states[] = {"全部", "已审核", "待审核"};
    // The position in `states` is the argument of SetState(): 0 all, 1 audited, 2 pending. The
    // buttons exclude one another, and the first starts checked.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(states[i]), Panel());
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setAutoDefault(false);
        b->setChecked(i == 0);
        PanelRow()->insertWidget(next++, b);
        m_states << b;
        connect(b, &QPushButton::clicked, this, [this, i] { core::RunGuarded(this, [this, i] { SetState(i); }); });
    }
    connect(m_quick, &QLineEdit::textChanged, this, [this](const QString &t) { applyQuickFilter(t); });
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, m_quick, [this] { m_quick->setFocus(); });

    m_add = new QPushButton(QStringLiteral("新增[&A]"), Panel());
    m_edit = new QPushButton(QStringLiteral("编辑[&M]"), Panel());
    // The export button's place is looked up for each insertion, which keeps the order add, edit,
    // export.
    for (QPushButton *b : {m_add, m_edit}) {
        b->setAutoDefault(false);
        PanelRow()->insertWidget(PanelRow()->indexOf(ExportButton()), b);
    }
    auto *columns = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    columns->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), columns);
    connect(columns, &QPushButton::clicked, this,
            [this] { core::RunGuarded(this, [this] { core::EditGridColumns(*Grid(), objectName()); }); });
    connect(m_add, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbAddClick(); }); });
    connect(m_edit, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbEditClick(); }); });
    // Export and print are the kind's rights.
    disconnect(ExportButton(), &QPushButton::clicked, nullptr, nullptr);
    disconnect(PrintButton(), &QPushButton::clicked, nullptr, nullptr);
    // The former click handlers are disconnected above; left connected, they would still run
    // beside these and bypass the check of the right.
    connect(ExportButton(), &QPushButton::clicked, this, [this] {
        core::RunGuarded(this, [this] {
            if (!core::CheckDocumentRight(m_rightKind, QStringLiteral("Export")))
                tbDCClick();
        });
    });
    connect(PrintButton(), &QPushButton::clicked, this, [this] {
        core::RunGuarded(this, [this] {
            if (!core::CheckDocumentRight(m_rightKind, QStringLiteral("Print")))
                tbPrintClick();
        });
    });
}

// `state` must be 0, 1 or 2. setChecked() does not emit clicked, so marking the button does not
// call this again.
void TFormGSP_ApprovalList::SetState(int state)
{
    m_states.value(state)->setChecked(true);
    SetArgument(QStringLiteral("audited"), state == 1 ? QStringLiteral("1") : QString());
    SetArgument(QStringLiteral("pending"), state == 2 ? QStringLiteral("1") : QString());
    tbHZClick();
    // The search reads the rows anew, so the text still in the box is applied to them again.
    applyQuickFilter(m_quick->text());
}

// Narrows the loaded rows without a query. The code must begin with the text, while the filter
// columns may contain it anywhere, in either case: "01" keeps code "0105" but not "2010", unless
// another column contains it.
void TFormGSP_ApprovalList::applyQuickFilter(const QString &text)
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    if (text.isEmpty()) {
        rows.SetFiltered(false);
        return;
    }
    // Text, key and columns are captured by value, because the dataset keeps the filter after this
    // call has ended.
    rows.SetFilter([text, key = m_keyColumn, columns = m_filterColumns](db::Dataset &row) {
        if (row.FieldByName(key).AsString().startsWith(text, Qt::CaseInsensitive))
            return true;
        for (const QString &column : columns)
            if (row.FieldByName(column).AsString().contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    });
    rows.SetFiltered(true);
}

void TFormGSP_ApprovalList::tbAddClick()
{
    // Adding is refused here, before the dialog opens. With the right, the dialog starts with an
    // empty code.
    if (core::CheckDocumentRight(m_rightKind, QStringLiteral("Add")))
        return;
    runEntry({});
    tbHZClick();
    applyQuickFilter(m_quick->text());
}

void TFormGSP_ApprovalList::tbEditClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // Taken before the dialog and the new search, which replaces the rows and loses the current
    // one.
    const QString code = Rows().FieldByName(m_keyColumn).AsString();
    runEntry(code);
    tbHZClick();
    applyQuickFilter(m_quick->text());
    // Puts the cursor back on the edited approval. If it no longer matches the list's filters, it
    // is not among the rows to be found.
    Rows().Locate(m_keyColumn, {code});
}

} // namespace lumora::gsp
