/*
 * Builds and runs the prescription window, in an ordinary form and in a veterinary one derived
 * from it. A PrescriptionRecord holds the header and the lines; the window binds its controls to
 * them, hooks their events and asks the record whether edits are allowed. Construction makes the
 * record, the controls and the hooks, and start() must follow to fix the number and load the data.
 * Saving, submitting, storing a decision and printing pass the record's outcome to focusRefused(),
 * which reports a refusal and moves the focus. The functions at the end choose the form of the
 * window and register its openers with the picker and the manager.
 */
#include "retail/prescriptions/prescription_form.h"

#include "core/session/texts.h"
#include "retail/prescriptions/prescription_aids_form.h"
#include "retail/prescriptions/prescription_picker_form.h"
#include "retail/review/prescription_review_form.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/field_binder.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/choice_jb.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/pickers.h"
#include "core/devices/card_reader.h"
#include "core/members/member_card.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/trade/incompatibility.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// Caption of this window's message boxes; the question in done() has its own, without the colon.
const QString kHint = QStringLiteral("提示：");

// The items are only suggestions: the box takes free text as well, so stored values outside the
// list can still be shown. The parent owns the box.
QComboBox *editableCombo(QWidget *parent, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(items);
    return box;
}

} // namespace

// Construction and loading are separate steps because the veterinary window has constructor work
// of its own that must be finished before start() loads. The caller owns the result; the openers
// at the end of the file hold it in a unique_ptr although it also has a Qt parent.
TFormXS_CF_Add *TFormXS_CF_Add::CreateForPrescription(QWidget *owner, const db::Dataset *pairs,
                                                      const QString &partnerCode, const QString &number, int formMode)
{
    auto *form = new TFormXS_CF_Add(owner, pairs, partnerCode, formMode, false);
    form->start(number);
    return form;
}

// A blank number means a new prescription, which gets a fresh number of the CFD series. Setting
// the text from code does not emit editingFinished, so Edit_IDExit() does not load a second time.
void TFormXS_CF_Add::start(const QString &number)
{
    Edit_ID->setText(number.trimmed().isEmpty() ? core::NewDocumentNumber(QStringLiteral("CFD")) : number.trimmed());
    load(Edit_ID->text());
}

// Leaves the window without data until start() runs. The order matters: the record must exist
// before build(), which asks it whether the window is veterinary and hooks its datasets.
TFormXS_CF_Add::TFormXS_CF_Add(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode, int formMode,
                               bool veterinary)
    : QDialog(owner), m_pairs(pairs), m_partnerCode(partnerCode), m_formMode(formMode),
      m_departments(&core::MainDb()), m_drugs(&core::MainDb())
{
    setObjectName(QStringLiteral("FormXS_CF_Add"));
    setWindowTitle(QStringLiteral("处方单"));
    // Read once, so a change of this setting while the window is open does not alter its buttons
    // or its submit path.
    m_reviewMode = ReadPrescriptionSettings().reviewMode;
    m_record = std::make_unique<PrescriptionRecord>(core::MainDb(), veterinary);
    build();
    loadPrintTemplate();
    const int verification = ReadPrescriptionSettings().verificationMode;
    // Captured by value, because the handler runs from btSubmitClick() long after this constructor
    // has ended. A cancelled dialog gives an empty result, which the caller takes as "change
    // nothing"; the unique_ptr removes the dialog at once instead of leaving it as a child until
    // the window closes.
    OnSiteReview = [verification](TFormXS_CF_Add &form) -> std::optional<ReviewDecision> {
        const db::Dataset &h = form.Record().header();
        std::unique_ptr<TFormXS_CF_Audit1> dialog(TFormXS_CF_Audit1::CreateForDepartment(
            &form, h.FieldByName(QStringLiteral("BMBM")).AsString(), h.FieldByName(QStringLiteral("CFLX")).AsString(),
            verification));
        if (ui::runModal(*dialog) != QDialog::Accepted)
            return std::nullopt;
        return ReviewDecision{dialog->Decision, dialog->Opinion, dialog->Pharmacist};
    };
    // The remote reviewer is the operator himself.
    OpinionReview = [verification](TFormXS_CF_Add &form) -> std::optional<ReviewDecision> {
        // This dialog supplies only the decision and the opinion; the reviewer's name is taken
        // from the session at the moment of the decision.
        std::unique_ptr<TFormXS_CF_Audit0> dialog(TFormXS_CF_Audit0::CreateForCheck(&form, verification));
        if (ui::runModal(*dialog) != QDialog::Accepted)
            return std::nullopt;
        return ReviewDecision{dialog->Decision, dialog->Opinion, core::Session().OperatorName};
    };
}

TFormXS_CF_Add::~TFormXS_CF_Add() = default;

// Runs once, from the constructor, before a prescription is opened. The dataset hooks at its end
// are set through AfterOpen, so they have to be in place before load() opens the record.
void TFormXS_CF_Add::build()
{
    db::Connection &c = core::MainDb();
    const bool veterinary = m_record->veterinary();
    Edit_ID = new QLineEdit(this);
    Edit_ID->setMaxLength(16);
    DBLookupComboboxEh_BM = new QComboBox(this);
    OpenDepartmentList(m_departments, false, true, QString());
    // The shown text is the department's name and the item data its code. load() finds the item by
    // that code, and DBLookupComboboxEh_BMChange() reads it back.
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // Not a field of the prescription: showStock() fills it for the current line's drug.
    Edit_KCSL = new QLineEdit(this);
    Edit_KCSL->setReadOnly(true);
    Edit_KCSL->setAlignment(Qt::AlignRight);
    DateTimePicker_RQ = new QDateTimeEdit(this);
    DateTimePicker_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DBEdit_XM = new QLineEdit(this);
    DBComboBox_XB = new QComboBox(this);
    DBComboBox_XB->addItems({QStringLiteral("男"), QStringLiteral("女")});
    DBEdit_SR = new QLineEdit(this);
    // An animal's age is typed as it comes.
    DBComboBox_NL = editableCombo(this, veterinary ? QStringList()
                                                   : QStringList{QStringLiteral("小孩"), QStringLiteral("成人"),
                                                                 QStringLiteral("老人")});
    DBEdit_DZ = new QLineEdit(this);
    DBEdit_DH = new QLineEdit(this);
    DBEdit_SFZH = new QLineEdit(this);
    DBComboBox_CFLY = editableCombo(this, PrescriptionOptions(c, QStringLiteral("LY")));
    DBComboBox_CFLX = editableCombo(this, PrescriptionOptions(c, QStringLiteral("LX")));
    DBComboBox_CFYS = editableCombo(this, {});
    DBComboBox_TPRY = editableCombo(this, {});
    DBEdit_SFYS = new QLineEdit(this);
    DBEdit_SFYS->setReadOnly(true);
    DBMemo_ZDJG = new QPlainTextEdit(this);
    DBEdit_JBBM = new QLineEdit(this);
    DBEdit_JBBM->setMaxLength(20);
    btChoiceJB = new QPushButton(QStringLiteral("..."), this);
    btChoiceWLDW = new QPushButton(QStringLiteral("..."), this);
    auto *disease = new QWidget(this);
    auto *diseaseRow = new QHBoxLayout(disease);
    diseaseRow->setContentsMargins(0, 0, 0, 0);
    diseaseRow->addWidget(DBEdit_JBBM, 1);
    diseaseRow->addWidget(btChoiceJB);
    auto *patient = new QWidget(this);
    auto *patientRow = new QHBoxLayout(patient);
    patientRow->setContentsMargins(0, 0, 0, 0);
    patientRow->addWidget(DBEdit_XM, 1);
    patientRow->addWidget(btChoiceWLDW);
    DBComboBox_BZ = editableCombo(this, PrescriptionOptions(c, QStringLiteral("BZ")));
    DBComboBox_BL = editableCombo(this, {});
    // Offers 0, 5, 10 and so on up to 30, seven values in all; another figure can be typed because
    // the box is editable.
    for (int markup = 0; markup <= 30; markup += 5)
        DBComboBox_BL->addItem(QString::number(markup));
    DBCheckBox_YJ = new QCheckBox(QStringLiteral("永久处方"), this);

    // Caption and control in reading order, three to a grid row. The captions are UTF-8 literals,
    // so they are decoded with fromUtf8 when the labels are made.
    QList<QPair<const char *, QWidget *>> fields;
    QWidget *diagnosis = DBMemo_ZDJG;
    if (veterinary) {
        // These controls are made only in this branch, so later code that touches them must stand
        // under the same veterinary condition, as the bindings below do.
        DBEdit_CB = new QLineEdit(this);
        DBEdit_CB->setMaxLength(20);
        DBEdit_TZ = new QLineEdit(this);
        DBEdit_TZ->setMaxLength(10);
        DBEdit_SL = new QLineEdit(this);
        DBEdit_SL->setMaxLength(10);
        DBComboBox_YYFW = editableCombo(this, {QStringLiteral("群体给药"), QStringLiteral("个体治疗")});
        DBComboBox_YYFW->lineEdit()->setMaxLength(10);
        DBEdit_ZDJG = new QLineEdit(this);
        DBEdit_ZDJG->setMaxLength(255);
        // The single-line edit replaces the memo both in the grid and in m_fieldControls, so a
        // refusal over the diagnosis focuses the control that is visible.
        diagnosis = DBEdit_ZDJG;
        // Sex, birth date, address, identity number and disease have no place for an animal.
        for (QWidget *w : {static_cast<QWidget *>(DBComboBox_XB), static_cast<QWidget *>(DBEdit_SR),
                           static_cast<QWidget *>(DBEdit_DZ), static_cast<QWidget *>(DBEdit_SFZH), disease,
                           static_cast<QWidget *>(DBMemo_ZDJG)})
            w->hide();
        // The hidden controls are left out of the list but still exist, which lets shared code
        // such as load() write to DBEdit_JBBM without asking which window it serves.
        fields = {{"处方编号：", Edit_ID},         {"开方日期：", DateTimePicker_RQ}, {"部    门：", DBLookupComboboxEh_BM},
                  {"畜主姓名：", patient},         {"畜    别：", DBEdit_CB},         {"畜    龄：", DBComboBox_NL},
                  {"体    重：", DBEdit_TZ},       {"数    量：", DBEdit_SL},         {"用药范围：", DBComboBox_YYFW},
                  {"联系电话：", DBEdit_DH},       {"处方来源：", DBComboBox_CFLY},   {"处方类型：", DBComboBox_CFLX},
                  {"处方医师：", DBComboBox_CFYS}, {"调配人员：", DBComboBox_TPRY},   {"审方药师：", DBEdit_SFYS},
                  {"备    注：", DBComboBox_BZ},   {"上浮比例：", DBComboBox_BL},     {"库存数量：", Edit_KCSL}};
    } else {
        fields = {{"处方编号：", Edit_ID},         {"开方日期：", DateTimePicker_RQ}, {"部    门：", DBLookupComboboxEh_BM},
                  {"姓    名：", patient},         {"性    别：", DBComboBox_XB},     {"出生日期：", DBEdit_SR},
                  {"年    龄：", DBComboBox_NL},   {"家庭住址：", DBEdit_DZ},         {"联系电话：", DBEdit_DH},
                  {"身份证号：", DBEdit_SFZH},     {"处方来源：", DBComboBox_CFLY},   {"处方类型：", DBComboBox_CFLX},
                  {"处方医师：", DBComboBox_CFYS}, {"调配人员：", DBComboBox_TPRY},   {"审方药师：", DBEdit_SFYS},
                  {"备    注：", DBComboBox_BZ},   {"上浮比例：", DBComboBox_BL},     {"库存数量：", Edit_KCSL},
                  {"疾病编码：", disease}};
    }
    auto *grid = new QGridLayout;
    // Each field takes two grid columns, caption then control. Field 4, for example, lands in row
    // 1 with its caption in column 2 and its control in column 3.
    for (int i = 0; i < fields.size(); ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(fields[i].first), this), i / 3, (i % 3) * 2);
        grid->addWidget(fields[i].second, i / 3, (i % 3) * 2 + 1);
    }
    // The check box ends the last row of fields, or the diagnosis row when that one is full.
    const int rows = int(fields.size() + 2) / 3;
    // The ordinary window has 19 fields: rows is 21 / 3 = 7, the last field row (6) has one field,
    // so the check box fits there in column 5 and the diagnosis spans five columns of row 7. The
    // veterinary one has 18: rows is 20 / 3 = 6, the field rows are full, so the check box shares
    // row 6 with the diagnosis, which then spans three columns.
    const bool full = fields.size() % 3 == 0;
    grid->addWidget(DBCheckBox_YJ, full ? rows : rows - 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("诊断结果："), this), rows, 0);
    grid->addWidget(diagnosis, rows, 1, 1, full ? 3 : 5);
    DBMemo_ZDJG->setMaximumHeight(60);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setDataset(&m_record->lines());
    const char *const drugColumns[][2] = {{"NB", "序号"},   {"YPBM", "药品编码"}, {"YPMC", "药品名称"},
                                          {"YPGG", "规格"}, {"JXMC", "剂型"},     {"CDMC", "产地"},
                                          {"SCCJ", "生产厂家"}, {"JLDW", "单位"}};
    for (const auto &col : drugColumns)
        DBGridEh1->addColumn(QLatin1String(col[0]), QString::fromUtf8(col[1]));
    if (veterinary) {
        // The quantity is typed; the usage text comes with the drug.
        DBGridEh1->addColumn(QStringLiteral("ZL"), QStringLiteral("数量"));
        DBGridEh1->columnByField(QStringLiteral("ZL"))->setDisplayFormat(QStringLiteral("0.00"));
        DBGridEh1->addColumn(QStringLiteral("YFYL"), QStringLiteral("用法用量"));
    } else {
        const char *const doseColumns[][2] = {{"YL", "一次用量"}, {"DW", "用量单位"}, {"YF", "用法"}, {"PL", "频率"},
                                              {"TS", "天数"},     {"JL", "计量"},     {"ZL", "总量"}};
        for (const auto &col : doseColumns)
            DBGridEh1->addColumn(QLatin1String(col[0]), QString::fromUtf8(col[1]));
        for (const char *f : {"YL", "JL", "ZL"})
            DBGridEh1->columnByField(QLatin1String(f))->setDisplayFormat(QStringLiteral("0.0000"));
        // The field name doubles as the key of the option list, so a column added here needs
        // options stored under the same name.
        for (const char *list : {"DW", "YF", "PL"})
            DBGridEh1->columnByField(QLatin1String(list))->setPickItems(PrescriptionOptions(c, QLatin1String(list)));
    }
    DBGridEh1->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(true);
    // The signal covers the edit buttons of the whole grid, so the handler tells the drug code by
    // its field name rather than by a column position that a new column could shift.
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        if (DBGridEh1->column(column).fieldName().compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0)
            ChooseLineDrugs();
    });
    // activated is emitted for the operator's own choice only. The setCurrentIndex() in load()
    // therefore does not run the change handler, which would write the department into a
    // prescription that is just being shown.
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, [this] { DBLookupComboboxEh_BMChange(); });

    btSave1 = new QPushButton(QStringLiteral("保存[&S]"), this);
    // The veterinary window knows this button as btSave, and its constructor points its own member
    // at the same object.
    btSave1->setObjectName(veterinary ? QStringLiteral("btSave") : QStringLiteral("btSave1"));
    btSubmit = new QPushButton(QStringLiteral("提交[&S]"), this);
    btDefault = new QPushButton(QStringLiteral("设为默认"), this);
    btCancel = new QPushButton(QStringLiteral("取消默认"), this);
    btPrint = new QPushButton(QStringLiteral("打印[&P]"), this);
    btFormat = new QPushButton(QStringLiteral("打印格式"), this);
    btReadSFZ = new QPushButton(QStringLiteral("[&1] 阅读身份证"), this);
    btReadHYK = new QPushButton(QStringLiteral("[&2] 阅读会员卡"), this);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btSave1, btSubmit, btDefault, btCancel, btPrint, btFormat, btReadSFZ, btReadHYK, btExit}) {
        // Push buttons in a QDialog are auto-default, so Enter in a field could press one of them;
        // here Enter has to move to the next control.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    connect(btSave1, &QPushButton::clicked, this, [this] { btSave1Click(); });
    connect(btSubmit, &QPushButton::clicked, this, [this] { btSubmitClick(); });
    connect(btDefault, &QPushButton::clicked, this, [this] { btDefaultClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    connect(btFormat, &QPushButton::clicked, this, [this] { btFormatClick(); });
    connect(btReadSFZ, &QPushButton::clicked, this, [this] { btReadSFZClick(); });
    connect(btReadHYK, &QPushButton::clicked, this, [this] { btReadHYKClick(); });
    // reject() goes through done(), so leaving by this button asks about unsaved changes too.
    connect(btExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(Edit_ID, &QLineEdit::editingFinished, this, [this] { Edit_IDExit(); });
    // editingFinished also comes when the focus merely leaves the field. isModified() is true only
    // after typing, as setText() resets it, so passing through the field starts no search and
    // opens no chooser.
    connect(DBEdit_JBBM, &QLineEdit::editingFinished, this, [this] {
        if (DBEdit_JBBM->isModified())
            DBEdit_JBBMExit();
    });
    for (QPushButton *b : {btChoiceJB, btChoiceWLDW})
        b->setAutoDefault(false);
    connect(btChoiceJB, &QPushButton::clicked, this, [this] { btChoiceJBClick(); });
    connect(btChoiceWLDW, &QPushButton::clicked, this, [this] { btChoiceWLDWClick(); });
    // Has to come before the layout is filled, since it creates the DBNavigator1 placed there.
    buildNavigator();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(grid);
    layout->addWidget(DBNavigator1);
    // The grid must be in the layout before the aids are attached, because their tabs take over
    // its place.
    layout->addWidget(DBGridEh1, 1);
    // build(): the templates, drug library, repeat visit, pictures and video.
    AttachPrescriptionAids(*this, *layout);

    // Maps the field name in a refused outcome to the control that focusRefused() should focus. ZL
    // is missing on purpose: it is a grid column and is handled there.
    m_fieldControls = {{QStringLiteral("XM"), DBEdit_XM},         {QStringLiteral("XB"), DBComboBox_XB},
                       {QStringLiteral("DH"), DBEdit_DH},         {QStringLiteral("CFLY"), DBComboBox_CFLY},
                       {QStringLiteral("CFLX"), DBComboBox_CFLX}, {QStringLiteral("CFYS"), DBComboBox_CFYS},
                       {QStringLiteral("TPRY"), DBComboBox_TPRY}, {QStringLiteral("ZDJG"), diagnosis}};
    if (veterinary)
        m_fieldControls.insert(QStringLiteral("CB"), DBEdit_CB);
    // Bound controls follow the header by refresh(). The date, the permanent flag, the department
    // and the disease code are not bound: load() shows them, and takeDateAndFlag(),
    // DBLookupComboboxEh_BMChange(), takeDisease() and DBEdit_JBBMExit() write them back.
    m_binder = std::make_unique<core::FieldBinder>(m_record->header(), this);
    m_binder->bind(DBEdit_XM, QStringLiteral("XM"));
    m_binder->bind(DBComboBox_NL, QStringLiteral("NL"));
    m_binder->bind(DBEdit_DH, QStringLiteral("DH"));
    m_binder->bind(DBComboBox_CFLY, QStringLiteral("CFLY"));
    m_binder->bind(DBComboBox_CFLX, QStringLiteral("CFLX"));
    m_binder->bind(DBComboBox_CFYS, QStringLiteral("CFYS"));
    m_binder->bind(DBComboBox_TPRY, QStringLiteral("TPRY"));
    m_binder->bind(DBEdit_SFYS, QStringLiteral("SFYS"));
    m_binder->bind(DBComboBox_BZ, QStringLiteral("BZ"));
    m_binder->bind(DBComboBox_BL, QStringLiteral("BL"));
    if (veterinary) {
        m_binder->bind(DBEdit_CB, QStringLiteral("CB"));
        m_binder->bind(DBEdit_TZ, QStringLiteral("TZ"));
        m_binder->bind(DBEdit_SL, QStringLiteral("SL"));
        m_binder->bind(DBComboBox_YYFW, QStringLiteral("YYFW"));
        m_binder->bind(DBEdit_ZDJG, QStringLiteral("ZDJG"));
    } else {
        m_binder->bind(DBComboBox_XB, QStringLiteral("XB"));
        m_binder->bind(DBEdit_SR, QStringLiteral("SR"));
        m_binder->bind(DBEdit_DZ, QStringLiteral("DZ"));
        m_binder->bind(DBEdit_SFZH, QStringLiteral("SFZH"));
        m_binder->bind(DBMemo_ZDJG, QStringLiteral("ZDJG"));
        // A birth date typed gives the age; one that does not parse leaves it.
        m_record->header().AfterOpen = [](db::Dataset &d) {
            // The handler is put on the field at opening, so a second load() through Edit_IDExit()
            // has it as well.
            d.FieldByName(QStringLiteral("SR")).OnChange = [](db::Field &f) {
                // The age is reckoned at the session's date, not at the computer's clock, and a
                // successful result replaces an age typed before.
                const QString age = AgeFromBirthDate(f.AsString(), core::Session().CurrentRQ);
                if (!age.isEmpty())
                    f.DataSet().FieldByName(QStringLiteral("NL")).SetValue(age);
            };
        };
    }

    // The total follows the doses as they are typed; appended and deleted lines only while open.
    db::Dataset &lines = m_record->lines();
    // Covers entry by hand and drugs chosen from the list alike, because both write through these
    // fields.
    lines.AfterOpen = [this](db::Dataset &d) {
        // ZL is not among these fields, so a total that is typed or written does not set off a
        // recalculation itself.
        for (const char *name : {"YL", "PL", "TS", "JL"})
            d.FieldByName(QLatin1String(name)).OnChange = [this](db::Field &) { m_record->recalculateLine(); };
        db::Field &code = d.FieldByName(QStringLiteral("YPBM"));
        // Runs when the code of a line changes. m_pairs is null when the opener asked for no
        // incompatibility check, and then no warning is given.
        code.OnChange = [this](db::Field &) {
            showStock();
            if (m_pairs)
                m_record->warnIncompatibility(this, *m_pairs);
        };
        // Text set on the code is a search, not a value: EnterDrugCode() looks it up and has the
        // record take the whole drug. Blank text bypasses the search, otherwise a code could not
        // be cleared.
        code.OnSetText = [this](db::Field &f, const QString &text) {
            if (text.trimmed().isEmpty())
                f.SetAsString(text);
            else
                EnterDrugCode(text);
        };
    };
    // The stock figure belongs to the current line, so it has to follow the cursor.
    lines.AfterScroll = [this](db::Dataset &) { showStock(); };
    // Guards the dataset itself, so the lock also holds for a delete that does not come from the
    // navigator's button, which tests the state on its own.
    lines.BeforeDelete = [this](db::Dataset &) {
        if (!m_record->editable())
            throw db::Abort();
    };
}

// Creates the row of buttons that move through the lines, insert and delete. The moves test
// Active() because the buttons exist before the lines are opened.
void TFormXS_CF_Add::buildNavigator()
{
    DBNavigator1 = new QWidget(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto *row = new QHBoxLayout(DBNavigator1);
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [this, row](const char *text, const char *tip, const char *name) {
        auto *b = new QToolButton(DBNavigator1);
        b->setText(QString::fromUtf8(text));
        b->setToolTip(QString::fromUtf8(tip));
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        return b;
    };
    btFirst = button("|<", "首行", "btFirst");
    btPrior = button("<", "上一行", "btPrior");
    btNext = button(">", "下一行", "btNext");
    btLast = button(">|", "末行", "btLast");
    btInsert = button("+", "插入", "btInsert");
    btDelete = button("-", "删除", "btDelete");
    row->addStretch();
    // The handlers keep using this reference after the method has returned. That holds because the
    // record is created once, in the constructor, and belongs to the window.
    db::Dataset &lines = m_record->lines();
    connect(btFirst, &QToolButton::clicked, this, [&lines] { if (lines.Active()) lines.First(); });
    connect(btPrior, &QToolButton::clicked, this, [&lines] { if (lines.Active()) lines.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [&lines] { if (lines.Active()) lines.Next(); });
    connect(btLast, &QToolButton::clicked, this, [&lines] { if (lines.Active()) lines.Last(); });
    // A locked prescription refuses both without a word; a line goes without a question.
    connect(btInsert, &QToolButton::clicked, this, [this] {
        if (m_record->lines().Active() && m_record->appendLine())
            focusDrugCode();
    });
    connect(btDelete, &QToolButton::clicked, this, [this, &lines] {
        if (m_record->editable() && lines.Active() && !lines.IsEmpty())
            lines.Delete();
    });
}

// Puts the cell cursor on the drug code of the current line, ready for typing; without a line the
// focus stays where it is.
void TFormXS_CF_Add::focusDrugCode()
{
    const db::Dataset &lines = m_record->lines();
    if (!lines.Active() || lines.IsEmpty())
        return;
    for (int i = 0; i < DBGridEh1->columnCount(); ++i)
        if (DBGridEh1->column(i).fieldName().compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0) {
            // RecNo() counts from 1 and model rows from 0, so the third line is model row 2.
            DBGridEh1->setCurrentIndex(DBGridEh1->model()->index(lines.RecNo() - 1, i));
            break;
        }
    DBGridEh1->setFocus();
}

// Opens a prescription and brings the whole window in step with it; also used to switch to another
// number in the same window. The record comes first, since the rest reads its header, and the
// state is applied once the controls are filled.
void TFormXS_CF_Add::load(const QString &number)
{
    m_record->load(number, m_partnerCode);
    const QDateTime rq = m_record->header().FieldByName(QStringLiteral("RQ")).AsDateTime();
    // Without a stored date the server's time is shown. It reaches the header only when
    // takeDateAndFlag() runs.
    DateTimePicker_RQ->setDateTime(rq.isValid() ? rq : core::GetServerDate());
    DBCheckBox_YJ->setChecked(m_record->header().FieldByName(QStringLiteral("YJ")).AsBoolean());
    const QString department = m_record->header().FieldByName(QStringLiteral("BMBM")).AsString();
    // findData() gives -1 for a code that is not in the list, which leaves the box without a
    // choice while the header keeps its code.
    DBLookupComboboxEh_BM->setCurrentIndex(DBLookupComboboxEh_BM->findData(department));
    // Only a new prescription takes the consequences of its department here; an existing one keeps
    // what was stored with it. Locate() must succeed first, as MZ is read from the row it stands
    // on.
    if (m_record->isNew() && m_departments.Locate(QStringLiteral("BM"), {department}))
        m_record->departmentChanged(m_departments.FieldByName(QStringLiteral("MZ")).AsString());
    // Stock is looked up under the owning department, which may differ from the one on the
    // prescription. Left empty, it makes showStock() count the stock of every department.
    m_owningDepartment = department.isEmpty() ? QString() : GetOwningDepartment(department);
    // Must come before refresh(): the refill puts back the text that the boxes had, which may be
    // from the prescription shown before, and refresh() then sets the names of this one.
    fillStaffLists();
    m_binder->refresh();
    DBEdit_JBBM->setText(m_record->header().FieldByName(QStringLiteral("JBBM")).AsString());
    ApplyPrescriptionState();
    showStock();
    if (m_record->isNew())
        focusDrugCode();
}

// Stores the code and makes the disease's name the diagnosis, replacing the text there. Callers
// test editable() first. The code's edit is not bound, so it is set by hand, which also clears its
// modified flag.
void TFormXS_CF_Add::takeDisease(const QString &code, const QString &name)
{
    db::Dataset &h = m_record->header();
    h.Edit();
    h.FieldByName(QStringLiteral("JBBM")).SetValue(code);
    h.FieldByName(QStringLiteral("ZDJG")).SetValue(name);
    m_binder->refresh();
    DBEdit_JBBM->setText(code);
    // takeDisease(): another disease, its templates.
    if (PrescriptionAids *aids = PrescriptionAidsOf(*this))
        aids->LoadTemplateList();
}

// Resolves what was typed as a disease. Blank text clears the code and leaves the diagnosis as
// written; exactly one match is taken at once; none or several open the chooser with the typed
// text.
void TFormXS_CF_Add::DBEdit_JBBMExit()
{
    // Cleared before anything else: the chooser takes the focus from the edit, which can emit
    // editingFinished again, and the flag keeps that from starting a second search.
    DBEdit_JBBM->setModified(false);
    if (!m_record->editable())
        return;
    const QString text = DBEdit_JBBM->text().trimmed();
    if (text.isEmpty()) {
        db::Dataset &h = m_record->header();
        h.Edit();
        h.FieldByName(QStringLiteral("JBBM")).SetValue(QString());
        // DBEdit_JBBMExit(): no disease, no templates.
        if (PrescriptionAids *aids = PrescriptionAidsOf(*this))
            aids->LoadTemplateList();
        return;
    }
    const core::SqlCondition typed =
        core::TypedTextCondition(core::MainDb().dialect(), text, core::TypedCode | core::TypedInitials | core::TypedName);
    db::Dataset found(&core::MainDb());
    found.SetSQL(QStringLiteral("select BM,MC from BM_JB where ") + typed.sql);
    found.SetParams(typed.params);
    found.Open();
    QString code, name;
    if (found.RecordCount() == 1) {
        code = found.FieldByName(QStringLiteral("BM")).AsString();
        name = found.FieldByName(QStringLiteral("MC")).AsString();
    } else if (!ChooseDisease(code, name, text)) {
        // The chooser was left without a choice. The typed text never reached the header, so the
        // edit goes back to the code stored there.
        DBEdit_JBBM->setText(m_record->header().FieldByName(QStringLiteral("JBBM")).AsString());
        return;
    }
    takeDisease(code, name);
}

void TFormXS_CF_Add::btChoiceJBClick()
{
    QString code, name;
    if (m_record->editable() && ChooseDisease(code, name, QString()))
        takeDisease(code, name);
}

void TFormXS_CF_Add::btChoiceWLDWClick()
{
    QString code, name;
    if (!m_record->editable() || !ChoosePartner(code, name, QStringLiteral("KH")))
        return;
    // The record writes the patient's data into the header, and only refresh() makes it visible in
    // the bound controls.
    m_record->fillPatientFromPartner(code);
    m_binder->refresh();
}

// Offers the doctors and dispensers of the header's department, so a new department must be in the
// header before this is called.
void TFormXS_CF_Add::fillStaffLists()
{
    const QString department = m_record->header().FieldByName(QStringLiteral("BMBM")).AsString();
    for (auto [box, list, post] : {std::tuple{DBComboBox_CFYS, "CF", "处方开据岗"}, {DBComboBox_TPRY, "TP", "处方调配岗"}}) {
        // Refilling drops the box's text, so it is kept and put back even if the name is not in
        // the new list. A doctor entered under the former department thus stays until the operator
        // changes him.
        const QString kept = box->currentText();
        box->clear();
        box->addItems(PrescriptionStaff(core::MainDb(), QLatin1String(list), department, QString::fromUtf8(post)));
        box->setEditText(kept);
    }
}

// Moves the prescription to the department chosen. The header is written first because
// fillStaffLists() reads it, and the owning department is renewed before showStock() counts by it.
void TFormXS_CF_Add::DBLookupComboboxEh_BMChange()
{
    const QString department = DBLookupComboboxEh_BM->currentData().toString();
    // Locate() is more than a test: it leaves m_departments on the chosen row, from which MZ is
    // read below.
    if (!m_record->editable() || department.isEmpty() || !m_departments.Locate(QStringLiteral("BM"), {department}))
        return;
    db::Dataset &h = m_record->header();
    h.Edit();
    h.FieldByName(QStringLiteral("BMBM")).SetValue(department);
    m_record->departmentChanged(m_departments.FieldByName(QStringLiteral("MZ")).AsString());
    m_owningDepartment = GetOwningDepartment(department, &m_departments);
    fillStaffLists();
    m_binder->refresh();
    showStock();
}

// Finds an active drug by code, barcode or initials and gives it to the current line. Returns
// false, without passing a drug to the record, when nothing matches or none is picked.
bool TFormXS_CF_Add::EnterDrugCode(const QString &text)
{
    const bool negative = core::Settings().AllowNegativeStock;
    const core::SqlCondition typed = core::TypedTextCondition(
        core::MainDb().dialect(), text, core::TypedCode | core::TypedBarcode | core::TypedInitials, QStringLiteral("Y."));
    // The left join keeps drugs that have no stock row; their K.SL is null, so K.SL>0 fails and
    // they pass only by CB_FLAG. If negative stock is allowed, both stock conditions drop out and
    // every active match is offered.
    const QString sql = QStringLiteral("select * from BM_YP Y left join\n"
                                       "(select YPBM,sum(KYSL) as SL from KC_KCDTB where BMBM=?\n")
                        + (negative ? QString() : QStringLiteral("and KYSL>0\n"))
                        + QStringLiteral("group by YPBM) K on Y.BM=K.YPBM\nwhere ") + typed.sql
                        + QStringLiteral("\nand Y.QY_FLAG=?")
                        // In stock, or an item that is not kept in stock.
                        + (negative ? QString() : QStringLiteral(" and (K.SL>0 or Y.CB_FLAG=?)"))
                        + QStringLiteral(" order by Y.LB,Y.BM");
    // The values must follow the order of the question marks: the owning department inside the
    // subquery, the typed condition's own values, the flag for QY_FLAG, and the one for CB_FLAG
    // only when that clause was written.
    QVariantList params{m_owningDepartment};
    params << typed.params << QStringLiteral("T");
    if (!negative)
        params << QStringLiteral("N");
    // The dataset is kept between searches, so the last search's parameters have to go before the
    // new ones are set; their number changes with the setting and the typed text.
    m_drugs.Close();
    m_drugs.SetSQL(sql);
    m_drugs.ClearParams();
    m_drugs.SetParams(params);
    m_drugs.Open();
    if (m_drugs.IsEmpty()) {
        ShowMsgBox(this, NoneMatching(QStringLiteral("药品")), kHint, MB_OK | MB_ICONWARNING);
        SendKeyChord(0x10, 0x09); // Shift+Tab: back to the code
        return false;
    }
    // A true result means that no drug is to be taken, and the entry ends as it does without a
    // match.
    if (PickDrugRow(m_drugs, QStringLiteral("LSF"))) {
        SendKeyChord(0x10, 0x09);
        return false;
    }
    // The record reads the drug from the row on which m_drugs now stands.
    m_record->takeDrug(m_drugs);
    return true;
}

// Fills lines from the stock chooser, which can return several drugs at once.
void TFormXS_CF_Add::ChooseLineDrugs()
{
    if (!m_record->editable())
        return;
    const QString department = m_record->header().FieldByName(QStringLiteral("BMBM")).AsString();
    // The chooser works on a department's stock, so it is not opened while the prescription has
    // none.
    if (CheckSelected(this, department, QStringLiteral("部门")))
        return;
    QStringList codes;
    TChoiceYP_KC choice;
    choice.Department = m_owningDepartment;
    choice.PriceColumn = QStringLiteral("LSJ");
    if (!ChooseStockDrugs(choice, codes))
        return;
    db::Dataset &lines = m_record->lines();
    for (int i = 0; i < codes.size(); ++i) {
        if (i > 0 || lines.IsEmpty())
            m_record->appendLine();
        lines.Edit();
        // SetText() rather than SetValue(), so that the field's OnSetText runs EnterDrugCode() and
        // the rest of the line is filled as if the code had been typed.
        lines.FieldByName(QStringLiteral("YPBM")).SetText(codes[i]);
    }
}

// A blank figure means that the line has no drug. Runs a query at every call, including each move
// to another line.
void TFormXS_CF_Add::showStock()
{
    db::Dataset &lines = m_record->lines();
    const QString drug = lines.Active() && !lines.IsEmpty() ? lines.FieldByName(QStringLiteral("YPBM")).AsString() : QString();
    if (drug.isEmpty()) {
        Edit_KCSL->clear();
        return;
    }
    QString sql = QStringLiteral("select sum(KYSL) from KC_KCDTB where YPBM=?");
    QVariantList params{drug};
    if (!m_owningDepartment.isEmpty()) {
        sql += QStringLiteral(" and BMBM=?");
        params << m_owningDepartment;
    }
    // The sum over no rows is null, which becomes 0, so a drug without stock shows zero and not a
    // blank.
    const double stock = core::MainDb().scalar(sql, params).toDouble();
    Edit_KCSL->setText(FormatNumber(12, core::Settings().QtyDecimals, false, stock).trimmed());
}

void TFormXS_CF_Add::Edit_IDExit()
{
    const QString number = Edit_ID->text().trimmed();
    // The field also reports when it is merely left. Without the comparison that would load the
    // same prescription again over the changes made so far.
    if (number.isEmpty() || number == m_record->header().FieldByName(QStringLiteral("ID")).AsString())
        return;
    load(number);
}

// Sets buttons and locks from the record's state and has to be called again after whatever may
// change that state. The second button has three roles: on-site review when m_reviewMode is 1,
// whatever the form mode; otherwise the opinion when m_formMode is 1; otherwise plain submission,
// shown only while editable.
void TFormXS_CF_Add::ApplyPrescriptionState()
{
    const bool editable = m_record->editable();
    btSave1->setVisible(editable);
    // A review button shows only once its dialog is given.
    if (m_reviewMode == 1) {
        btSubmit->setText(QStringLiteral("审方[&A]"));
        const QString state = m_record->seenState();
        // The length test is needed because contains() looks for a substring: an empty state would
        // be found in any text, and "12" would be found in "1235" although it is no single state.
        btSubmit->setVisible(OnSiteReview && state.size() == 1 && QStringLiteral("1235").contains(state));
    } else if (m_formMode == 1) {
        btSubmit->setText(QStringLiteral("审批意见[&A]"));
        btSubmit->setVisible(bool(OpinionReview));
    } else {
        btSubmit->setText(QStringLiteral("提交[&S]"));
        btSubmit->setVisible(editable);
    }
    // Covers the bound controls only; the others are locked one by one below.
    m_binder->setReadOnly(!editable);
    DBCheckBox_YJ->setEnabled(editable);
    DBLookupComboboxEh_BM->setEnabled(editable);
    DBEdit_JBBM->setReadOnly(!editable);
    btChoiceJB->setEnabled(editable);
    btChoiceWLDW->setEnabled(editable);
    btReadSFZ->setEnabled(editable);
    btReadHYK->setEnabled(editable);
    // The setting can hold the date fixed even while the rest of the prescription may be edited.
    DateTimePicker_RQ->setEnabled(editable && !core::Settings().BillDateLocked);
    DBGridEh1->setReadOnly(!editable);
    // ApplyPrescriptionState(): the aids follow the state.
    if (PrescriptionAids *aids = PrescriptionAidsOf(*this))
        aids->ApplyState();
}

// Returns true when the record refused, so a caller can stop with a plain return. A refusal
// without message or reason shows no box but still counts as one.
bool TFormXS_CF_Add::focusRefused(const RecordOutcome &outcome)
{
    if (outcome.done)
        return false;
    if (!outcome.reason.isEmpty())
        ShowMsgBoxWithReason(this, outcome.message, outcome.reason, kHint, MB_OK | MB_ICONERROR);
    else if (!outcome.message.isEmpty())
        ShowMsgBox(this, outcome.message, kHint, MB_OK | MB_ICONWARNING);
    // The total is a column of the lines, so the whole grid gets the focus. A field that is not in
    // the map yields a null pointer, and the focus then stays put.
    QWidget *target = outcome.field == QLatin1String("ZL") ? static_cast<QWidget *>(DBGridEh1)
                                                           : m_fieldControls.value(outcome.field);
    if (target)
        target->setFocus();
    return true;
}

// The state is applied again after a successful save because saving may change what the record
// allows.
void TFormXS_CF_Add::btSave1Click()
{
    takeDateAndFlag();
    if (focusRefused(m_record->save(SavePurpose::Save)))
        return;
    ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    ApplyPrescriptionState();
}

// Copies the two unbound controls into the header. It has to run before each save or submission,
// otherwise the record would store the former date and flag.
void TFormXS_CF_Add::takeDateAndFlag()
{
    db::Dataset &h = m_record->header();
    h.Edit();
    h.FieldByName(QStringLiteral("RQ")).SetValue(DateTimePicker_RQ->dateTime());
    h.FieldByName(QStringLiteral("YJ")).SetAsBoolean(DBCheckBox_YJ->isChecked());
}

// Runs the role that ApplyPrescriptionState() gave the button. With both modes at 0 it confirms,
// submits and closes; otherwise a review dialog yields a decision that the record stores.
void TFormXS_CF_Add::btSubmitClick()
{
    if (m_reviewMode == 0 && m_formMode == 0) {
        if (ShowMsgBox(this, QStringLiteral("您确信要提交该处方吗?"), kHint, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return;
        takeDateAndFlag();
        if (focusRefused(m_record->submit())) {
            // The buttons and locks are set again here because the window stays open after a
            // refusal.
            ApplyPrescriptionState();
            return;
        }
        ShowMsgBox(this, QStringLiteral("提交成功！"), kHint, MB_OK | MB_ICONINFORMATION);
        // Tells done() that the work is finished, so it closes without asking about unsaved
        // changes.
        m_closing = true;
        accept();
        return;
    }
    const auto &dialog = m_reviewMode == 1 ? OnSiteReview : OpinionReview;
    if (!dialog)
        return;
    // On site the prescription is saved before the pharmacist sees it; the opinion of a remote
    // review stores nothing else.
    if (m_reviewMode == 1) {
        takeDateAndFlag();
        if (focusRefused(m_record->save(SavePurpose::Submit)))
            return;
    }
    // Cancelling the dialog stores no decision, but on site the save made just before remains.
    const std::optional<ReviewDecision> decision = dialog(*this);
    if (!decision)
        return;
    // After a refusal the controls are refreshed from the header, so the operator sees what the
    // record holds now.
    if (focusRefused(m_record->storeDecision(decision->decision, decision->opinion, decision->pharmacist))) {
        m_binder->refresh();
        ApplyPrescriptionState();
        return;
    }
    m_closing = true;
    accept();
}

void TFormXS_CF_Add::btDefaultClick()
{
    SetDefaultPrescription(m_record->header().FieldByName(QStringLiteral("ID")).AsString());
}

void TFormXS_CF_Add::btCancelClick()
{
    SetDefaultPrescription(QString());
}

bool TFormXS_CF_Add::hasPendingChanges() const
{
    return m_record->header().UpdatesPending() || m_record->lines().UpdatesPending();
}

// accept() and reject() both end here, which makes this the one place to hold the window open:
// returning without QDialog::done() keeps it. The question is skipped after finished work and for
// a locked prescription, and its default answer is No.
void TFormXS_CF_Add::done(int result)
{
    if (!m_closing && m_record->editable() && hasPendingChanges()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    QDialog::done(result);
}

// ---- printing ----------------------------------------------------------------------------------

void TFormXS_CF_Add::loadPrintTemplate()
{
    m_printFile.clear();
    m_printError.clear();
    m_printPreview = false;
    m_printCopies = 1;
    try {
        ResolveDocPrintFormat(m_printFile, m_printPreview, QStringLiteral("CFD"));
        // A configured count of zero or less still prints one copy.
        m_printCopies = std::max(1, DocPrintCopies());
    } catch (const std::exception &e) {
        // Told when the operator prints.
        m_printFile.clear();
        m_printError = QString::fromUtf8(e.what());
    }
}

// Lays the prescription out without printing it. A missing or failed format is thrown as a
// BusinessError, so callers need a handler, as btPrintClick() has.
report::LaidOutReport TFormXS_CF_Add::LayOutPrint()
{
    if (!m_printError.isEmpty())
        throw BusinessError(m_printError);
    if (m_printFile.isEmpty())
        throw BusinessError(QStringLiteral("没有找到[处方单]的打印格式文件！"));
    db::Dataset &h = m_record->header();
    db::Dataset &l = m_record->lines();
    report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
    // The template addresses its data by these two names, so renaming them would cut existing
    // format files off from the header and the lines.
    engine.registerDataset(QStringLiteral("SQL_ZB"), &h);
    engine.registerDataset(QStringLiteral("SQL_MX"), &l);
    engine.setCopies(m_printCopies);
    engine.setVariableResolver(PrintVariableResolver(&h, &l, QStringLiteral("处方单"), 0));
    // The veterinary prescription prints without its pictures.
    if (!m_record->veterinary()) {
        for (int i = 1; i <= 5; ++i) {
            // Bytes that hold no image give a null QImage, and that picture is then not set. PIC2,
            // for instance, fills Picture2.
            const QImage picture = QImage::fromData(h.FieldByName(QStringLiteral("PIC%1").arg(i)).AsBytes());
            if (!picture.isNull())
                engine.setPicture(QStringLiteral("Picture%1").arg(i), picture);
        }
    }
    report::LaidOutReport laidOut = engine.layout();
    // Leaves the lines on the first one after the engine has used them, whichever was current
    // before.
    if (!l.IsEmpty())
        l.First();
    return laidOut;
}

void TFormXS_CF_Add::btPrintClick()
{
    db::Dataset &h = m_record->header();
    if (!h.Active() || h.IsEmpty())
        return;
    // A locked prescription has nothing to save, and one made at the counter may lack what a
    // save asks for.
    if (m_record->editable()) {
        takeDateAndFlag();
        // An editable prescription must be saved before it is laid out; a refused save stops the
        // print.
        if (focusRefused(m_record->save(SavePurpose::Print)))
            return;
        ApplyPrescriptionState();
    }
    try {
        // The message is for paper only: an outcome other than Printed ends quietly.
        if (ShowOrPrintReport(LayOutPrint(), m_printPreview, this) == ReportOutput::Printed)
            ShowMsgBox(this, QStringLiteral("打印完成！"), kHint, MB_OK | MB_ICONINFORMATION);
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromUtf8(e.what()), kHint, MB_OK | MB_ICONWARNING);
    }
}

void TFormXS_CF_Add::btFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("DJ"), QStringLiteral("CFD"), this);
    // Reads the choice anew, so the next print from this window uses it without reopening.
    loadPrintTemplate();
}

// ---- readers and keys ----------------------------------------------------------------------------

void TFormXS_CF_Add::btReadSFZClick()
{
    db::Dataset &h = m_record->header();
    if (!h.Active() || h.IsEmpty() || !m_record->editable())
        return;
    // This window's own ID-card reader, for this read only.
    const PrescriptionSettings settings = ReadPrescriptionSettings();
    try {
        // Writes the card's data straight into the header, using the reader model and port from
        // the prescription settings.
        core::ReadIdCardInto(this, h, nullptr, core::IdCardMode::Prescription,
                             {settings.readerModel, settings.readerPort});
    } catch (const std::exception &) {
        // The reader has said what failed; nothing else is told.
    }
    // Stands outside the try block, so the controls match the header even if the read broke off.
    m_binder->refresh();
}

void TFormXS_CF_Add::btReadHYKClick()
{
    QString member, card;
    if (!m_record->editable() || !core::InputMemberCard(member, card, this))
        return;
    // The member is looked up as a partner, so the patient's data is filled in the same way as
    // after btChoiceWLDWClick().
    m_record->fillPatientFromPartner(member);
    m_binder->refresh();
}

void TFormXS_CF_Add::keyPressEvent(QKeyEvent *event)
{
    // Enter moves on; Esc closes as any dialog does (asking about unsaved changes).
    if (EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

// ---- the veterinary window -------------------------------------------------------------------------

TFormXS_CF_Add_SY::TFormXS_CF_Add_SY(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode,
                                     int formMode)
    : TFormXS_CF_Add(owner, pairs, partnerCode, formMode, true)
{
    // The base constructor has already built everything under the ordinary name, which this
    // replaces.
    setObjectName(QStringLiteral("FormXS_CF_Add_SY"));
    // A second name for the same button, not a second button.
    btSave = btSave1;
}

// Hides the base class's function of the same name, which would create the ordinary window.
// start() is called only once this class's constructor is complete.
TFormXS_CF_Add_SY *TFormXS_CF_Add_SY::CreateForPrescription(QWidget *owner, const db::Dataset *pairs,
                                                            const QString &partnerCode, const QString &number,
                                                            int formMode)
{
    auto *form = new TFormXS_CF_Add_SY(owner, pairs, partnerCode, formMode);
    form->start(number);
    return form;
}

// The one place that picks the form of the window; callers work with the base class and own what
// they get.
TFormXS_CF_Add *CreatePrescriptionWindow(QWidget *owner, const db::Dataset *pairs, const QString &partnerCode,
                                         const QString &number, int formMode)
{
    if (core::Settings().VeterinaryMode)
        return TFormXS_CF_Add_SY::CreateForPrescription(owner, pairs, partnerCode, number, formMode);
    return TFormXS_CF_Add::CreateForPrescription(owner, pairs, partnerCode, number, formMode);
}

// Hands the picker and the manager functions that open this window, so it must run before either
// of them needs one.
void RegisterPrescriptionWindow()
{
    SetPrescriptionWindowOpener([](QWidget *owner, const QString &number, const QString &partner,
                                   const QString &incompatibility) {
        // The picker hands in a query only when its opener checks incompatible drugs.
        db::Dataset pairs(&core::MainDb());
        // The text serves here only as a switch and is not run. When it is blank, pairs stays
        // closed and the window gets a null pointer, which turns the warnings off.
        if (!incompatibility.trimmed().isEmpty())
            core::OpenIncompatibilityList(pairs);
        // The window keeps a pointer to pairs, so it is declared after it and therefore destroyed
        // before it. Form mode 0 is ordinary entry.
        std::unique_ptr<TFormXS_CF_Add> form(CreatePrescriptionWindow(
            owner, incompatibility.trimmed().isEmpty() ? nullptr : &pairs, partner, number, 0));
        ui::runModal(*form);
    });
    TFormXS_CF_Manager::SetRecordOpener([](QWidget *owner, const QString &number, int formMode) {
        // The manager passes its own form mode, which can make this the opinion window; no partner
        // is preset and incompatible drugs are not checked.
        std::unique_ptr<TFormXS_CF_Add> form(CreatePrescriptionWindow(owner, nullptr, QString(), number, formMode));
        ui::runModal(*form);
    });
}

} // namespace lumora::retail
