/*
 * Builds two modal dialogs and hands the review queue the functions that open them. TFormZL_CF
 * edits one option list at a time in a grid, next to the device, review and alert settings;
 * choosing a list reopens the shared SQL_List, and saving sends the settings and that list to
 * SaveOptions together. TFormXS_CF_Edit changes the header of an existing prescription through
 * PrescriptionHeaderEdit, whose dataset a FieldBinder ties to the controls. Both dialogs override
 * done(), so closing with pending updates first asks for confirmation.
 * RegisterPrescriptionOptionWindows has to run before the queue can open either one.
 */
#include "retail/prescriptions/prescription_options_form.h"

#include "retail/review/prescription_review_form.h"

#include "core/dm.h"
#include "core/forms/field_binder.h"
#include "core/forms/form_frame.h"
#include "core/pickers/pickers.h"
#include "core/printing/export.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/voice/announcer.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示");

// Captions of the list radio buttons, in the same order as kOptionLists. The radio id indexes both
// arrays, so an entry added or moved in one must be added or moved in the other, or a caption
// would open another list's rows. The padding spaces are part of the text and also reach the
// export through listName().
const char *const kListNames[] = {"处方来源", "处方类型", "处方医师", "调配人员",
                                  "用量单位", "用    法", "频    率", "备    注"};

// Creates a button owned by the dialog. Auto-default is switched off because push buttons in a
// QDialog have it on, and Enter in an edit field would then press one of them.
QPushButton *toolbarButton(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// The box is not editable, so its value is one of the items or nothing. Qt selects the first item
// as soon as an empty box is filled; showText() later replaces that choice with the stored one.
QComboBox *fixedCombo(QWidget *owner, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(owner);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    return box;
}

// The stored text, or no entry when it is none of the items.
void showText(QComboBox *box, const QString &text)
{
    // Both cases end at index -1, where currentText() is empty. The separate test for empty text
    // matters for ComboBox_XH, which has an empty first item that findText() could otherwise
    // select.
    box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text));
}

// Gives each button its position in the item list as id, so checkedId() can be stored as a mode or
// used as an array index. Reordering the items therefore changes what a stored number means. The
// group belongs to the owner, the buttons to the frame.
QButtonGroup *radioGroup(QWidget *owner, QGroupBox *frame, const QStringList &items, bool vertical = false)
{
    auto *group = new QButtonGroup(owner);
    // The two layout classes have no common type for the conditional operator; casting one arm to
    // QBoxLayout lets the other convert to it.
    QBoxLayout *row = vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(frame)) : new QHBoxLayout(frame);
    for (int i = 0; i < items.size(); ++i) {
        auto *r = new QRadioButton(items.at(i), frame);
        group->addButton(r, i);
        row->addWidget(r);
    }
    return group;
}

void check(QButtonGroup *group, int id)
{
    // An id without a button leaves the selection as it was. setChecked() does not emit idClicked,
    // so a caller that needs the click's effect must call the handler itself.
    if (QAbstractButton *b = group->button(id))
        b->setChecked(true);
}

} // namespace

// ---- Options

TFormZL_CF::TFormZL_CF(QWidget *owner) : QDialog(owner), SQL_List(&MainDb())
{
    setObjectName(QStringLiteral("TFormZL_CF"));
    setWindowTitle(QStringLiteral("选项配置"));

    tbSave = toolbarButton(this, "tbSave", "保存[&S]");
    tbDC = toolbarButton(this, "tbDC", "导出[&O]");
    tbPrint = toolbarButton(this, "tbPrint", "打印[&P]");
    tbExit = toolbarButton(this, "tbExit", "退出[&E]");
    auto *toolbar = new QHBoxLayout;
    for (QPushButton *b : {tbSave, tbDC, tbPrint, tbExit})
        toolbar->addWidget(b);
    toolbar->addStretch();
    connect(tbSave, &QPushButton::clicked, this, [this] { tbSaveClick(); });
    connect(tbDC, &QPushButton::clicked, this, [this] { tbDCClick(); });
    connect(tbPrint, &QPushButton::clicked, this, [this] { tbPrintClick(); });
    connect(tbExit, &QPushButton::clicked, this, [this] { reject(); });

    auto *lists = new QGroupBox(QStringLiteral("  资料类型  "), this);
    QStringList names;
    for (const char *n : kListNames)
        names << QString::fromUtf8(n);
    RadioGroup_BM = radioGroup(this, lists, names, true);
    connect(RadioGroup_BM, &QButtonGroup::idClicked, this, [this](int id) { RadioGroup_BMClick(id); });

    ComboBox_CaptureDevice = fixedCombo(this, "ComboBox_CaptureDevice", {QStringLiteral("普通摄像头")});
    // Appends five numbered entries, (1) to (5), after the ordinary camera. The item text itself
    // is what gets saved, so changing a caption stops settings stored under the old one from being
    // matched.
    for (int i = 1; i <= 5; ++i)
        ComboBox_CaptureDevice->addItem(QStringLiteral("远程审方专用高拍仪(%1)").arg(i));
    ComboBox_Fingerprint = fixedCombo(this, "ComboBox_Fingerprint", {QStringLiteral("设备(1)"), QStringLiteral("设备(2)")});
    ComboBox_DK = fixedCombo(this, "ComboBox_DK", {});
    for (int i = 1; i <= 8; ++i)
        ComboBox_DK->addItem(QStringLiteral("COM%1").arg(i));
    ComboBox_DK->addItem(QStringLiteral("USB"));
    // The empty first item lets the user go back to having no model after choosing one.
    ComboBox_XH = fixedCombo(this, "ComboBox_XH", {QString(), QStringLiteral("DKQ-116D"), QStringLiteral("DKQ-A16D")});
    auto *reviewFrame = new QGroupBox(QStringLiteral("审方模式"), this);
    // Ids follow the item order: 0 is remote review, 1 is review on site. The stored reviewMode
    // uses the same numbers.
    RadioGroup_SFLX = radioGroup(this, reviewFrame, {QStringLiteral("远程审方"), QStringLiteral("现场审方")});
    auto *verifyFrame = new QGroupBox(QStringLiteral("验证模式"), this);
    // Here 0 is verification by fingerprint and 1 by password, matching the stored
    // verificationMode.
    RadioGroup_YZLX = radioGroup(this, verifyFrame, {QStringLiteral("指纹验证"), QStringLiteral("密码验证")});
    Edit_JGSJ = new QLineEdit(this);
    Edit_JGSJ->setObjectName(QStringLiteral("Edit_JGSJ"));
    Edit_Sound = new QLineEdit(this);
    Edit_Sound->setObjectName(QStringLiteral("Edit_Sound"));
    spBrowse = toolbarButton(this, "spBrowse", "浏览...");
    connect(spBrowse, &QPushButton::clicked, this, [this] { spBrowseClick(); });

    auto *devices = new QGridLayout;
    devices->addWidget(new QLabel(QStringLiteral("处方拍照设备："), this), 0, 0);
    devices->addWidget(ComboBox_CaptureDevice, 0, 1);
    devices->addWidget(new QLabel(QStringLiteral("指纹识别设备："), this), 1, 0);
    devices->addWidget(ComboBox_Fingerprint, 1, 1);
    auto *reader = new QGroupBox(QStringLiteral("身份证阅读设备"), this);
    auto *readerGrid = new QGridLayout(reader);
    readerGrid->addWidget(new QLabel(QStringLiteral("端  口："), reader), 0, 0);
    readerGrid->addWidget(ComboBox_DK, 0, 1);
    readerGrid->addWidget(new QLabel(QStringLiteral("型  号："), reader), 1, 0);
    readerGrid->addWidget(ComboBox_XH, 1, 1);
    auto *alert = new QGroupBox(QStringLiteral("来方提醒功能配置"), this);
    auto *alertGrid = new QGridLayout(alert);
    alertGrid->addWidget(new QLabel(QStringLiteral("间隔时间(秒)："), alert), 0, 0);
    alertGrid->addWidget(Edit_JGSJ, 0, 1, 1, 2);
    alertGrid->addWidget(new QLabel(QStringLiteral("提示音："), alert), 1, 0);
    alertGrid->addWidget(Edit_Sound, 1, 1);
    alertGrid->addWidget(spBrowse, 1, 2);

    DBGridEh1 = new ui::DataGrid(this);
    // The grid is attached once. Switching lists reopens this same dataset, so the columns XH and
    // MC have to fit whichever list is open.
    DBGridEh1->setDataset(&SQL_List);
    DBGridEh1->addColumn(QStringLiteral("XH"), QStringLiteral("序号"));
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    auto *navigator = new QHBoxLayout;
    const auto navButton = [this, navigator](const char *name, const char *caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(caption));
        navigator->addWidget(b);
        return b;
    };
    btFirst = navButton("btFirst", "首条");
    btPrior = navButton("btPrior", "上一条");
    btNext = navButton("btNext", "下一条");
    btLast = navButton("btLast", "末条");
    btInsert = navButton("btInsert", "插入");
    btDelete = navButton("btDelete", "删除");
    navigator->addStretch();
    connect(btFirst, &QToolButton::clicked, this, [this] { SQL_List.First(); });
    connect(btPrior, &QToolButton::clicked, this, [this] { SQL_List.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [this] { SQL_List.Next(); });
    connect(btLast, &QToolButton::clicked, this, [this] { SQL_List.Last(); });
    connect(btInsert, &QToolButton::clicked, this, [this] { SQL_List.Insert(); });
    // Deletes the current row without a question; the test keeps Delete() from running on a list
    // that has no row.
    connect(btDelete, &QToolButton::clicked, this, [this] {
        if (!SQL_List.IsEmpty())
            SQL_List.Delete();
    });

    auto *settings = new QVBoxLayout;
    settings->addLayout(devices);
    settings->addWidget(reader);
    settings->addWidget(reviewFrame);
    settings->addWidget(verifyFrame);
    settings->addWidget(alert);
    settings->addStretch();
    auto *listSide = new QVBoxLayout;
    listSide->addWidget(DBGridEh1, 1);
    listSide->addLayout(navigator);
    auto *body = new QHBoxLayout;
    body->addWidget(lists);
    body->addLayout(listSide, 1);
    body->addLayout(settings);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addLayout(body, 1);

    // Loads the stored settings once the controls exist. A mode number that has no button leaves
    // its group unchecked, and settingsFromControls() turns that into 0.
    const PrescriptionSettings s = ReadPrescriptionSettings();
    showText(ComboBox_CaptureDevice, s.captureDevice);
    showText(ComboBox_Fingerprint, s.fingerprint);
    showText(ComboBox_DK, s.readerPort);
    showText(ComboBox_XH, s.readerModel);
    check(RadioGroup_SFLX, s.reviewMode);
    check(RadioGroup_YZLX, s.verificationMode);
    Edit_JGSJ->setText(s.pollSeconds);
    Edit_Sound->setText(s.sound);

    check(RadioGroup_BM, 0);
    // Checking the first radio button by code sends no click, so the first list is opened here
    // explicitly; otherwise the grid would start without data.
    RadioGroup_BMClick(0);
}

TFormZL_CF::~TFormZL_CF() = default;

// The code of the checked list. With nothing checked the id is -1, which fails the range test and
// gives an empty string instead of reading outside the array.
QString TFormZL_CF::ListCode() const
{
    const int id = RadioGroup_BM->checkedId();
    return id >= 0 && id < int(std::size(kOptionLists)) ? QLatin1String(kOptionLists[id]) : QString();
}

QString TFormZL_CF::listName() const
{
    const int id = RadioGroup_BM->checkedId();
    return id >= 0 && id < int(std::size(kListNames)) ? QString::fromUtf8(kListNames[id]) : QString();
}

// Serves user clicks and direct calls alike. An index outside kOptionLists is ignored and the open
// list stays.
void TFormZL_CF::RadioGroup_BMClick(int index)
{
    if (index < 0 || index >= int(std::size(kOptionLists)))
        return;
    // Moves the radio button along when the call did not come from a click, so ListCode() and
    // listName() agree with the open list. It cannot re-enter this handler, as idClicked is not
    // emitted.
    check(RadioGroup_BM, index);
    OpenOptionList(SQL_List, QLatin1String(kOptionLists[index]));
}

// Collects the settings as the controls show them, without checking them. A box with no selection
// gives an empty string, and the poll interval stays text.
PrescriptionSettings TFormZL_CF::settingsFromControls() const
{
    PrescriptionSettings s;
    s.captureDevice = ComboBox_CaptureDevice->currentText();
    s.fingerprint = ComboBox_Fingerprint->currentText();
    s.readerPort = ComboBox_DK->currentText();
    s.readerModel = ComboBox_XH->currentText();
    // checkedId() is -1 when no button is checked; the lower bound turns that into 0, remote
    // review. The next line does the same for fingerprint verification.
    s.reviewMode = std::max(0, RadioGroup_SFLX->checkedId());
    s.verificationMode = std::max(0, RadioGroup_YZLX->checkedId());
    s.pollSeconds = Edit_JGSJ->text().trimmed();
    s.sound = Edit_Sound->text().trimmed();
    return s;
}

void TFormZL_CF::tbSaveClick()
{
    // Passes the settings and the open list in one call, so one outcome covers both.
    const RecordOutcome o = SaveOptions(settingsFromControls(), SQL_List);
    if (!o.done) {
        // A non-empty reason selects the error icon, an empty one the warning icon. The window
        // stays open either way.
        ShowMsgBox(this, o.message, kHint, o.reason.isEmpty() ? MB_OK | MB_ICONWARNING : MB_OK | MB_ICONERROR);
        // MC is the name column of the grid, so a refusal of that field puts the focus back on the
        // rows. Other fields leave the focus where it is.
        if (o.field == QLatin1String("MC"))
            DBGridEh1->setFocus();
        return;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
}

void TFormZL_CF::tbDCClick()
{
    // Exports the list now open, with its caption as the title.
    ExportToExcel(SQL_List, listName(), QStringLiteral("黑体"), 18, this);
}

void TFormZL_CF::tbPrintClick()
{
    PrintDataSet(windowTitle(), QString(), QString(), SQL_List, 9, false, 0, 0, this);
}

// Only fills in the path field; the sound is stored when the options are saved.
void TFormZL_CF::spBrowseClick()
{
    QFileDialog dialog(this, QStringLiteral("选择提示音"), SoundFolder());
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("声音文件 (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    // value(0) yields an empty string for an empty selection, where indexing would be out of
    // range. The path then goes in with the platform's separators, on Windows C:\a\b.wav for
    // C:/a/b.wav.
    const QString path = dialog.selectedFiles().value(0);
    if (!path.isEmpty())
        Edit_Sound->setText(QDir::toNativeSeparators(path));
}

// Accepting, rejecting and closing a QDialog all end here, so one question covers the exit button,
// Escape and the title bar. Returning without calling the base keeps the window open. The second
// button, No, is the default, so a stray Enter does not discard the rows.
void TFormZL_CF::done(int result)
{
    if (SQL_List.Active() && SQL_List.UpdatesPending()
        && ShowMsgBox(this, QStringLiteral("数据没有保存，您确信要退出吗"), kHint, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    QDialog::done(result);
}

// ---- Header edit

TFormXS_CF_Edit *TFormXS_CF_Edit::CreateForPrescription(QWidget *owner, const QString &number)
{
    // The caller owns the dialog. Trimming happens before the number is used for both the lookup
    // and the display.
    return new TFormXS_CF_Edit(owner, number.trimmed());
}

// m_edit is created in the initializer list because the body already needs its header dataset and
// its staff lists to build and bind the controls.
TFormXS_CF_Edit::TFormXS_CF_Edit(QWidget *owner, const QString &number)
    : QDialog(owner), m_edit(std::make_unique<PrescriptionHeaderEdit>(MainDb(), number))
{
    setObjectName(QStringLiteral("TFormXS_CF_Edit"));
    setWindowTitle(QStringLiteral("处方标题信息编辑"));
    db::Connection &c = MainDb();
    db::Dataset &h = m_edit->header();
    // Makes a box that offers the items but also accepts other text, so a header can keep a value
    // that is no longer in its list.
    const auto editable = [this](const QStringList &items) {
        auto *box = new QComboBox(this);
        box->setEditable(true);
        box->addItems(items);
        return box;
    };
    Edit_ID = new QLineEdit(number, this);
    // The number identifies the record being edited, so it is shown but cannot be changed, and it
    // is not bound to the dataset.
    Edit_ID->setReadOnly(true);
    DBEdit_XM = new QLineEdit(this);
    btChoiceWLDW = new QPushButton(QStringLiteral("..."), this);
    btChoiceWLDW->setAutoDefault(false);
    btChoiceWLDW->setFixedWidth(30);
    DBComboBox_XB = new QComboBox(this);
    DBComboBox_XB->addItems({QStringLiteral("男"), QStringLiteral("女")});
    DBEdit_SR = new QLineEdit(this);
    DBComboBox_NL = editable({QStringLiteral("小孩"), QStringLiteral("成人"), QStringLiteral("老人")});
    DBEdit_DZ = new QLineEdit(this);
    DBEdit_DH = new QLineEdit(this);
    DBEdit_SFZH = new QLineEdit(this);
    DBComboBox_CFLY = editable(PrescriptionOptions(c, QStringLiteral("LY")));
    DBComboBox_CFLX = editable(PrescriptionOptions(c, QStringLiteral("LX")));
    DBComboBox_CFYS = editable(m_edit->doctors);
    DBComboBox_TPRY = editable(m_edit->dispensers);
    DBComboBox_SFYS = editable(m_edit->pharmacists);

    // Wraps the name field and its chooser button in one widget, so the loop below can place them
    // in a single cell. Without the zero margins the pair would sit out of line with the other
    // fields.
    auto *patient = new QWidget(this);
    auto *patientRow = new QHBoxLayout(patient);
    patientRow->setContentsMargins(0, 0, 0, 0);
    patientRow->addWidget(DBEdit_XM, 1);
    patientRow->addWidget(btChoiceWLDW);
    auto *grid = new QGridLayout;
    const QList<QPair<const char *, QWidget *>> fields{
        {"处方编号：", Edit_ID},         {"姓    名：", patient},         {"性    别：", DBComboBox_XB},
        {"出生日期：", DBEdit_SR},       {"年    龄：", DBComboBox_NL},   {"家庭住址：", DBEdit_DZ},
        {"联系电话：", DBEdit_DH},       {"身份证号：", DBEdit_SFZH},     {"处方来源：", DBComboBox_CFLY},
        {"处方类型：", DBComboBox_CFLX}, {"处方医师：", DBComboBox_CFYS}, {"调配人员：", DBComboBox_TPRY},
        {"审方药师：", DBComboBox_SFYS}};
    // Three fields to a row, each taking a label column and a control column. Index 7, the
    // identity number, goes to row 7 / 3 = 2 with its label in column (7 % 3) * 2 = 2 and its
    // control in column 3. The thirteenth field stands alone in row 4.
    for (int i = 0; i < fields.size(); ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(fields[i].first), this), i / 3, (i % 3) * 2);
        grid->addWidget(fields[i].second, i / 3, (i % 3) * 2 + 1);
    }
    btSave = new QPushButton(QStringLiteral("保存[&S]"), this);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {btSave, btExit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(btChoiceWLDW, &QPushButton::clicked, this, [this] { btChoiceWLDWClick(); });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    m_binder = std::make_unique<FieldBinder>(h, this);
    const std::pair<QWidget *, const char *> bound[] = {
        {DBEdit_XM, "XM"},         {DBComboBox_XB, "XB"},     {DBEdit_SR, "SR"},           {DBComboBox_NL, "NL"},
        {DBEdit_DZ, "DZ"},         {DBEdit_DH, "DH"},         {DBEdit_SFZH, "SFZH"},       {DBComboBox_CFLY, "CFLY"},
        {DBComboBox_CFLX, "CFLX"}, {DBComboBox_CFYS, "CFYS"}, {DBComboBox_TPRY, "TPRY"}, {DBComboBox_SFYS, "SFYS"}};
    for (const auto &[control, field] : bound) {
        // Chooses the bind() overload by the control's real type. Whatever is not a line edit is
        // cast to QComboBox unchecked, so a control of a third type in the table needs its own
        // branch.
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            m_binder->bind(edit, QLatin1String(field));
        else
            m_binder->bind(static_cast<QComboBox *>(control), QLatin1String(field));
    }
    // A birth date typed gives the age; one that does not parse leaves it.
    if (h.Active())
        h.FieldByName(QStringLiteral("SR")).OnChange = [](db::Field &f) {
            // The handler captures nothing and reaches the age through the changed field's own
            // dataset, so it does not depend on the dialog or its controls.
            const QString age = AgeFromBirthDate(f.AsString(), Session().CurrentRQ);
            if (!age.isEmpty())
                f.DataSet().FieldByName(QStringLiteral("NL")).SetValue(age);
        };
    m_binder->refresh();
    // Without a header record the window still opens, but there is nothing to save.
    btSave->setEnabled(h.Active() && !h.IsEmpty());
}

TFormXS_CF_Edit::~TFormXS_CF_Edit() = default;

void TFormXS_CF_Edit::btChoiceWLDWClick()
{
    QString code, name;
    // Cancelling the chooser leaves the patient fields untouched. After a choice only the code is
    // used; the patient data is filled in from it.
    if (!ChoosePartner(code, name, QStringLiteral("KH")))
        return;
    m_edit->fillPatientFromPartner(code);
    // The fill works on the header edit rather than on the controls, so they have to be refreshed
    // to show it.
    m_binder->refresh();
}

// Handles three outcomes: success, a failure with a reason, which is shown along with the message,
// and a refusal, which may name the field to correct.
void TFormXS_CF_Edit::btSaveClick()
{
    const RecordOutcome o = m_edit->save();
    if (o.done) {
        m_binder->refresh();
        ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!o.reason.isEmpty()) {
        ShowMsgBoxWithReason(this, o.message, o.reason, kHint, MB_OK | MB_ICONERROR);
        return;
    }
    // A refusal may come without a message; then moving the focus is the only response.
    if (!o.message.isEmpty())
        ShowMsgBox(this, o.message, kHint, MB_OK | MB_ICONWARNING);
    // Fields that a refusal can send the focus to. A field outside this table, or an empty name,
    // looks up as null and leaves the focus alone, so a newly checked field needs an entry here.
    const QHash<QString, QWidget *> controls{
        {QStringLiteral("XM"), DBEdit_XM},         {QStringLiteral("XB"), DBComboBox_XB},
        {QStringLiteral("DH"), DBEdit_DH},         {QStringLiteral("CFLY"), DBComboBox_CFLY},
        {QStringLiteral("CFLX"), DBComboBox_CFLX}, {QStringLiteral("CFYS"), DBComboBox_CFYS},
        {QStringLiteral("TPRY"), DBComboBox_TPRY}, {QStringLiteral("SFYS"), DBComboBox_SFYS}};
    if (QWidget *target = controls.value(o.field))
        target->setFocus();
}

void TFormXS_CF_Edit::keyPressEvent(QKeyEvent *event)
{
    // Enter on the main keyboard or the keypad moves to the next control, and the event ends here
    // if that succeeded. Otherwise QDialog handles the key, as it does the others, including
    // Escape.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

void TFormXS_CF_Edit::done(int result)
{
    const db::Dataset &h = m_edit->header();
    // UpdatesPending() is asked only of an open dataset. Any answer but Yes returns before the
    // base call, so the window and its edits remain.
    if (h.Active() && h.UpdatesPending()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), kHint,
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    QDialog::done(result);
}

void RegisterPrescriptionOptionWindows()
{
    // Both are modal: the queue reads its settings again and requeries once they are closed.
    TFormXS_CF_Manager::SetOptionsOpener([](QWidget *owner, const QString &) {
        // The dialog lives on the stack and is destroyed when the modal loop returns. The second
        // argument of the opener is not used, since the options do not belong to one prescription.
        TFormZL_CF form(owner);
        ui::runModal(form);
    });
    TFormXS_CF_Manager::SetHeaderEditOpener([](QWidget *owner, const QString &number) {
        // The factory returns a heap object, so the unique_ptr frees it after the modal run
        // instead of leaving it to the owner widget until that is destroyed.
        std::unique_ptr<TFormXS_CF_Edit> form(TFormXS_CF_Edit::CreateForPrescription(owner, number));
        ui::runModal(*form);
    });
}

} // namespace lumora::retail
