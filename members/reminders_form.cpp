/*
 * Shows the reminder counts in a dialog laid out from one table of lines. The constructor fills
 * the department list, takes the days from the ini file and schedules a first refresh;
 * btRefreshClick then runs the counts one after another and writes them into the boxes. A detail
 * button hands over to the menu command of its line. However the window ends, FormClose stores the
 * settings once and closes the department list, so it has to run while the widgets still exist.
 */
#include "members/reminders_form.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/text/codes.h"
#include "forms/lists/module_registry.h"
#include "members/reminders.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

const QString kPublic = QStringLiteral("Public");
const QString kRemind = QStringLiteral("Remind");
const QString kShow = QStringLiteral("Show");

// Texts for display may hold Chinese and are read with fromUtf8. Keys, object names and commands
// are plain ASCII and go through QLatin1String, which would garble anything else.
struct LineDef
{
    const char *lead;     // 未来：/过去：
    const char *text;     // after the days box
    const char *daysKey;  // [Public] key of the days, nullptr for none
    const char *defaultDays;
    const char *button, *buttonCaption;
    const char *command;  // the menu item its 查看详情 runs
    const char *list;     // that item's caption, for the notice while it is not built
};
// The rows must stand in the order of the Line enum, because the loop index, the Line values and
// the box arrays all address the same row.
const LineDef kLines[TFormRemind::LineCount] = {
    {"未来：", "天，即将过期的药品有：", "Stock_Alert_Days", "30", "btXQ", "查看详情[&Y]", "KC_XQBJ", "药品效期报警表"},
    {"未来：", "天，证件到期的企业有：", "Certificates_Alert_Days_QY", "30", "btQY", "查看详情[&Z]", "GSP_ZJGQTX_QY",
     "企业证件过期预警"},
    {"未来：", "天，证件到期的部门有：", "Certificates_Alert_Days_BM", "30", "btBM", "查看详情[&B]", "GSP_ZJGQTX_BM",
     "部门证件过期预警"},
    {"未来：", "天，要过生日的顾客有：", "Birthdy_Alert_Days", "0", "btSR", "查看详情[&S]", "FZ_HY", "会员管理"},
    {"过去：", "天，未结清款的顾客有：", nullptr, "", "btQZ", "查看详情[&Q]", "CX_WJQDJQC", "未结清业务单据清册"},
};

QLineEdit *numberBox(QWidget *owner, bool readOnly)
{
    auto *box = new QLineEdit(owner);
    box->setAlignment(Qt::AlignCenter);
    box->setReadOnly(readOnly);
    box->setMaximumWidth(90);
    return box;
}

} // namespace

TFormRemind::TFormRemind(QWidget *owner)
    : QDialog(owner), m_departments(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("TFormRemind"));
    setWindowTitle(QStringLiteral("提醒事项"));
    const ini::IniFile *ini = core::FormDM->DefaultIni.get();
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("部门："), this));
    cbDepartment = new QComboBox(this);
    cbDepartment->setObjectName(QStringLiteral("cbDepartment"));
    core::OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        cbDepartment->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                              m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // findData returns -1 when the list has no "%" entry; the first entry is then selected instead
    // of none.
    cbDepartment->setCurrentIndex(std::max(0, cbDepartment->findData(QStringLiteral("%"))));
    top->addWidget(cbDepartment, 1);
    layout->addLayout(top);

    auto *grid = new QGridLayout;
    for (int i = 0; i < LineCount; ++i) {
        const LineDef &d = kLines[i];
        grid->addWidget(new QLabel(QString::fromUtf8(d.lead), this), i, 0);
        DayBoxes[i] = numberBox(this, false);
        // A line without a key, or a start without the ini file, takes the default from the table.
        if (d.daysKey && ini)
            DayBoxes[i]->setText(ini->ReadString(kPublic, QLatin1String(d.daysKey), QLatin1String(d.defaultDays)));
        else
            DayBoxes[i]->setText(QLatin1String(d.defaultDays));
        grid->addWidget(DayBoxes[i], i, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(d.text), this), i, 2);
        CountBoxes[i] = numberBox(this, true);
        grid->addWidget(CountBoxes[i], i, 3);
        grid->addWidget(new QLabel(QStringLiteral("个"), this), i, 4);
        DetailButtons[i] = new QPushButton(QString::fromUtf8(d.buttonCaption), this);
        DetailButtons[i]->setObjectName(QLatin1String(d.button));
        // The lambda copies i, so each button keeps its own line after the loop has moved on.
        connect(DetailButtons[i], &QPushButton::clicked, this, [this, i] { btDetailClick(Line(i)); });
        // Columns 5 and 6 stay free for the amount, which only the unpaid line shows.
        grid->addWidget(DetailButtons[i], i, 7);
    }
    grid->addWidget(new QLabel(QStringLiteral("欠款合计："), this), Unpaid, 5);
    edAmount = numberBox(this, true);
    edAmount->setObjectName(QStringLiteral("edAmount"));
    grid->addWidget(edAmount, Unpaid, 6);
    layout->addLayout(grid);

    auto *bottom = new QHBoxLayout;
    cbNoRemind = new QCheckBox(QStringLiteral("下次进入软件时不再提醒"), this);
    // The box is the opposite of the stored Show value. When the key is missing Show reads as
    // true, so the box starts unchecked and the reminder stays on.
    cbNoRemind->setChecked(ini && !ini->ReadBool(kRemind, kShow, true));
    bottom->addWidget(cbNoRemind);
    bottom->addStretch();
    btRefresh = new QPushButton(QStringLiteral("刷新[&R]"), this);
    btRefresh->setObjectName(QStringLiteral("btRefresh"));
    connect(btRefresh, &QPushButton::clicked, this, &TFormRemind::btRefreshClick);
    bottom->addWidget(btRefresh);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    btExit->setObjectName(QStringLiteral("btExit"));
    connect(btExit, &QPushButton::clicked, this, &TFormRemind::btExitClick);
    bottom->addWidget(btExit);
    layout->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);

    resize(660, 340);

    // The first counts come once the window is up, so it shows at once.
    core::StartCallBackThread(500, this, [this](QObject *) { btRefreshClick(); });
}

// Covers a window destroyed without passing through done(). The child widgets are deleted later,
// by the base class, so FormClose can still read them here.
TFormRemind::~TFormRemind()
{
    FormClose();
}

// Text that is not a whole number, an empty box included, counts as 0 days: " 15 " gives 15, "1.5"
// gives 0.
int TFormRemind::days(Line line) const
{
    bool ok = false;
    const int n = DayBoxes[line]->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

void TFormRemind::status(const QString &text)
{
    StatusBar1->showMessage(text);
}

void TFormRemind::btRefreshClick()
{
    core::BusyCursor busy;
    db::Connection &c = *core::FormDM->MainConnection;
    const QString department = cbDepartment->currentData().toString();
    // Certificates and birthdays start from this computer's date, the drugs from the server's
    // today, and the unpaid sales from the session's business date, so the lines can rest on
    // different days.
    const QDate today = QDate::currentDate();
    auto show = [this](Line line, int count) { CountBoxes[line]->setText(QString::number(count)); };

    status(QStringLiteral("正在检索即将过期的药品 ..."));
    // The column needs the alias K, which the stock query gives its table; the unpaid query
    // further down has no alias and takes plain BMBM.
    show(Drugs, CountExpiringStock(c, ReminderDepartmentScope(c.dialect(), department, QStringLiteral("K.BMBM")),
                                   days(Drugs)));
    status(QStringLiteral("正在检索证件到期的企业 ..."));
    show(Partners, CountPartnerCertificates(c, today, days(Partners)));
    status(QStringLiteral("正在检索证件到期的部门 ..."));
    show(Departments, CountDepartmentCertificates(c, today, days(Departments)));
    status(QStringLiteral("正在检索要过生日的顾客 ..."));
    // Here the days name a single date, not a span: 0 counts today's birthdays, 3 only those
    // exactly three days ahead.
    show(Birthdays, CountBirthdays(c, today.addDays(days(Birthdays))));
    status(QStringLiteral("正在检索未结清款的顾客 ..."));
    const QDate business = core::Session().CurrentRQ;
    // For this line the days box is a result, not an input: with the oldest slip on 2024-05-01 and
    // business date 2024-05-11 it shows 10, replacing whatever was typed there.
    const std::optional<UnpaidSales> unpaid =
        FindUnpaidSales(c, ReminderDepartmentScope(c.dialect(), department, QStringLiteral("BMBM")), business);
    // A refresh that finds none clears what an earlier one showed.
    DayBoxes[Unpaid]->setText(unpaid ? QString::number(unpaid->oldest.daysTo(business)) : QString());
    CountBoxes[Unpaid]->setText(unpaid ? QString::number(unpaid->count) : QString());
    edAmount->setText(unpaid ? QString::number(unpaid->amount, 'f', 2) : QString());
    status(QStringLiteral("检索完成！"));
}

void TFormRemind::btDetailClick(Line line)
{
    const LineDef &d = kLines[line];
    const QString command = QLatin1String(d.command);
    // Tested before closing, so that the window stays open when the command cannot run.
    if (!core::IsCommandAvailable(command)) {
        core::ShowMsgBox(this, core::UnavailableFeatureText(QString::fromUtf8(d.list)), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    // The window closes first and so stores its settings before the command starts. The command
    // name is a local copy, and no member of the window is used after this.
    reject();
    core::RunMenuCommand(command);
}

void TFormRemind::btExitClick()
{
    reject();
}

void TFormRemind::FormClose()
{
    // done() and the destructor both come here. The flag keeps the second call from writing the
    // settings again.
    if (m_closed)
        return;
    m_closed = true;
    if (core::FormDM && core::FormDM->DefaultIni) {
        ini::IniFile &ini = *core::FormDM->DefaultIni;
        ini.WriteBool(kRemind, kShow, !cbNoRemind->isChecked());
        // Of the days, only those of the drugs line are written back, as typed and without the
        // number check of days().
        ini.WriteString(kPublic, QLatin1String(kLines[Drugs].daysKey), DayBoxes[Drugs]->text());
    }
    m_departments.Close();
}

// Accepting, rejecting, Esc and the title bar's close button all end in done(), which makes it the
// one place to store the settings for them.
void TFormRemind::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void RegisterReminders(forms::ModuleRegistry &modules)
{
    // Without the back office the command is not registered at all.
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_Remind"), {}, [](QWidget *owner) -> QDialog * { return new TFormRemind(owner); }});
}

} // namespace lumora::members
