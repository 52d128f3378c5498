/*
 * Builds the modal year-end dialog and ties its buttons to the backup command, the carry and the
 * clearing. Both ways of starting a carry end in btnCarryClick, which reads the typed year and
 * m_mode, asks CarryRefusal, asks about the backup and then calls CarryYear. The radio buttons
 * decide which buttons can be used, and a section button sets m_mode before it starts the carry.
 * The dialog stays open after a carry, so the steps can follow one another.
 */
#include "opening/year_end_form.h"

#include "opening/year_clearing.h"
#include "opening/year_end.h"

#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/session/data_module.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/lists/module_registry.h"
#include "platform/db/error.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora::opening {

namespace {

const QString kNotice = QStringLiteral("提示：");

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

TFormZT_JZ::TFormZT_JZ(QWidget *owner) : QDialog(owner), m_mode(kCarryAll)
{
    setObjectName(QStringLiteral("FormZT_JZ"));
    setWindowTitle(QStringLiteral("帐套年终结转"));
    setModal(true);

    edYear = new QLineEdit(this);
    edYear->setObjectName(QStringLiteral("edYear"));
    // The upper bound leaves room for the year the carry writes into: 9998 gives 9999, still four
    // digits.
    edYear->setValidator(new QIntValidator(1900, 9998, edYear));
    edYear->setMaxLength(4);
    // With a session date in 2025 the field starts at 2024, the year that has just closed.
    edYear->setText(QString::number(core::Session().CurrentRQ.year() - 1));

    rbALL = new QRadioButton(QStringLiteral("全部结转"), this);
    rbSection = new QRadioButton(QStringLiteral("分节结转"), this);
    // setChecked emits no clicked signal, so rbALLClick does not run here. The matching state is
    // set by hand: m_mode is kCarryAll and the section buttons are hidden below.
    rbALL->setChecked(true);
    btnBackup = new QPushButton(QStringLiteral("第一步：备份帐套"), this);
    btnCarry = new QPushButton(QStringLiteral("第二步：帐套结转"), this);
    btnClear = new QPushButton(QStringLiteral("第三步：清理帐套"), this);
    btnExit = new QPushButton(QStringLiteral("第四步：退    出"), this);
    const QList<CarryStep> &steps = CarrySteps();
    auto *sections = new QHBoxLayout;
    // The array counts from 0, object names and btnSectionClick from 1: i = 0 is btnSection1 and
    // section 1. The loop needs at least five entries in CarrySteps(); a further step also needs a
    // larger btnSection.
    for (int i = 0; i < 5; ++i) {
        btnSection[i] = new QPushButton(CarryStepCaption(steps.at(i)), this);
        btnSection[i]->setObjectName(QStringLiteral("btnSection%1").arg(i + 1));
        btnSection[i]->setVisible(false);
        sections->addWidget(btnSection[i]);
        connect(btnSection[i], &QPushButton::clicked, this, [this, i] { btnSectionClick(i + 1); });
    }
    for (auto [button, name] : {std::pair{btnBackup, "btnBackup"}, {btnCarry, "btnCarry"}, {btnClear, "btnClear"},
                                {btnExit, "btnExit"}})
        button->setObjectName(QLatin1String(name));
    rbALL->setObjectName(QStringLiteral("rbALL"));
    rbSection->setObjectName(QStringLiteral("rbSection"));
    // Enter moves on; no button is pressed by it.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        // Buttons in a QDialog are auto-default from the start, so Enter would click one. The loop
        // must come after the last button is made, since findChildren sees just those that exist.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *year = new QHBoxLayout;
    year->addWidget(new QLabel(QStringLiteral("结转数据所属年度："), this));
    year->addWidget(edYear);
    year->addStretch();
    auto *mode = new QHBoxLayout;
    mode->addWidget(rbALL);
    mode->addWidget(rbSection);
    mode->addStretch();

    auto *stepsGrid = new QGridLayout;
    stepsGrid->addWidget(btnBackup, 0, 0);
    stepsGrid->addWidget(note(QStringLiteral("用于在结转失败时，恢复数据。"), this), 0, 1);
    stepsGrid->addWidget(btnCarry, 1, 0);
    stepsGrid->addWidget(
        note(QStringLiteral("用于将“结转数据所属年度”的库存药品、应收应付余额及会计科目余额结转至下一年度。"), this), 1, 1);
    stepsGrid->addLayout(sections, 2, 0, 1, 2);
    stepsGrid->addWidget(btnClear, 3, 0);
    stepsGrid->addWidget(
        note(QStringLiteral("用于将“结转数据所属年度”的业务数据清空，以便开始进行下一会计年度的业务处理。"), this), 3, 1);
    stepsGrid->addWidget(btnExit, 4, 0);
    stepsGrid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(year);
    layout->addLayout(mode);
    layout->addLayout(stepsGrid);
    resize(560, 320);

    connect(btnBackup, &QPushButton::clicked, this, &TFormZT_JZ::btnBackupClick);
    connect(btnCarry, &QPushButton::clicked, this, &TFormZT_JZ::btnCarryClick);
    connect(btnClear, &QPushButton::clicked, this, &TFormZT_JZ::btnClearClick);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(rbALL, &QRadioButton::clicked, this, &TFormZT_JZ::rbALLClick);
    connect(rbSection, &QRadioButton::clicked, this, &TFormZT_JZ::rbSectionClick);
}

void TFormZT_JZ::btnBackupClick()
{
    // A false return is taken as the command being unavailable, and the operator is told so.
    if (!core::RunMenuCommand(QStringLiteral("XT_Backup")))
        core::ShowMsgBox(this, core::UnavailableFeatureText(QStringLiteral("备份帐套")), kNotice,
                         core::MB_OK | core::MB_ICONWARNING);
}

// Returns 0 for empty or non-numeric text and for numbers below 1, so callers need one test. The
// message and the return of the focus happen here; callers simply stop.
int TFormZT_JZ::typedYear()
{
    bool ok = false;
    const int year = edYear->text().trimmed().toInt(&ok);
    if (ok && year > 0)
        return year;
    core::ShowMsgBox(this, QStringLiteral("请先填写[结转数据所属年度]!"), kNotice, core::MB_OK | core::MB_ICONWARNING);
    edYear->setFocus();
    return 0;
}

void TFormZT_JZ::btnCarryClick()
{
    const int year = typedYear();
    if (!year)
        return;
    db::Connection &connection = core::MainDb();
    // What would be refused is said before the question.
    const QString refusal = CarryRefusal(connection, year, m_mode);
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kNotice, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // No is the default button, so a stray Enter does not start the carry.
    if (core::ShowMsgBox(this,
                         QStringLiteral("为确保数据安全，在结转前应先备份[%1]年帐套，您确信已经备份了吗？").arg(year),
                         QStringLiteral("提示"), core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    // A refusal can still arrive here, because the data may change while the question is open and
    // CarryYear checks again. After either exception nothing of the carry remains in the database.
    try {
        // Lives inside the try block, so it is destroyed before a handler or the success message
        // opens a box.
        core::BusyCursor busy;
        CarryYear(connection, year, m_mode);
    } catch (const core::BusinessError &e) {
        core::ShowMsgBox(this, e.message(), kNotice, core::MB_OK | core::MB_ICONWARNING);
        return;
    } catch (const db::DbError &e) {
        core::ShowMsgBoxWithReason(this, QStringLiteral("帐套结转失败！"), e.driverText(), kNotice,
                                   core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("帐套结转成功！"), kNotice, core::MB_OK | core::MB_ICONINFORMATION);
}

void TFormZT_JZ::btnClearClick()
{
    // m_mode plays no part in the clearing; the typed year alone is passed on.
    if (const int year = typedYear())
        RunYearClearing(this, core::MainDb(), year);
}

void TFormZT_JZ::rbALLClick()
{
    rbALL->setChecked(true);
    // An earlier section click may have left a single step's code, such as "kmye", in m_mode.
    // Without this reset the main button would carry just that step.
    m_mode = kCarryAll;
    btnCarry->setEnabled(true);
    for (QPushButton *b : btnSection)
        b->setVisible(false);
}

void TFormZT_JZ::rbSectionClick()
{
    rbSection->setChecked(true);
    // m_mode is not touched here, so the main button is shut off: in this mode a carry starts from
    // a section button, which sets m_mode first.
    btnCarry->setEnabled(false);
    for (QPushButton *b : btnSection)
        b->setVisible(true);
}

void TFormZT_JZ::btnSectionClick(int section)
{
    if (section < 1 || section > CarrySteps().size())
        return;
    // Section 2 reads index 1, Accounts, and sets "kmye". The code stays in m_mode even if the
    // carry is refused or called off.
    m_mode = CarryStepCode(CarrySteps().at(section - 1));
    btnCarryClick();
}

void TFormZT_JZ::keyPressEvent(QKeyEvent *event)
{
    // If the focus does not move, QDialog gets the key; it finds no default button to click,
    // because the constructor cleared them. Escape also goes to QDialog and closes the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

void RegisterYearEnd(forms::ModuleRegistry &modules)
{
    // Each call makes a new dialog, so neither the year nor the mode of an earlier run is kept.
    modules.addCommand({QStringLiteral("XT_JZ"), {}, [](QWidget *owner) -> QDialog * { return new TFormZT_JZ(owner); }});
}

} // namespace lumora::opening
