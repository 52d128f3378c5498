/*
 * Builds four windows: an editor for the notice text, a title and version box, a browser for
 * questions and answers, and a ten-step guide to setting up the software. The notice window reads
 * and updates its text with direct SQL on the main database. The question window instead keeps one
 * open dataset, shared by its grid, answer box and navigator buttons, and posts a pending row
 * before it closes. The guide joins captions, texts, buttons and pages by one step index from 0 to
 * 9, and stores its tick box in the Default ini whenever it closes.
 */
#include "shell/tools/help_windows.h"

#include "core/session/texts.h"
#include "shell/admin/tool_buttons.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/version.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::shell {

namespace {

// Held as UTF-8 bytes, so it has to go through QString::fromUtf8 where it is used.
const char kCaption[] = "提示";


// Entry i here and entry i of kStepTexts describe the same step, and the printed number is i + 1.
// The bounds checks below and the guide's loop use a literal 10, so adding a step means changing
// both tables, those limits and the indexes 7 and 8 that pick the accounting steps.
const char *const kStepCaptions[] = {
    "1.打开软件(开始)", "2.录入基础资料", "3.设置帐套选项", "4.录入期初数据", "5.启用帐套",
    "6.录入业务单据", "7.进销存业务查询", "8.编制记帐凭证", "9.月末结转损益", "10.年终结转(结束)",
};

// Each entry is a menu path, a blank line and the explanation. Neighbouring literals are joined by
// the compiler and only a comma ends an entry, so a lost comma would merge two steps and shift all
// the later ones.
const char *const kStepTexts[] = {
    "菜单：登录窗口\n\n"
    "在登录窗口选择要使用的账套，输入操作员和密码后进入软件。第一次使用时可先进入演示账套熟悉各项功能，"
    "正式使用前在“账套”按钮中建立自己的正式账套。",
    "菜单：基础资料\n\n"
    "依次录入部门、员工、往来单位（供货单位和客户）、药品资料等基础资料。药品资料中的编码、规格、单位、"
    "生产企业和价格是以后录入单据时选择药品的依据，请尽量完整准确。",
    "菜单：系统维护 → 账套选项\n\n"
    "根据本单位的经营方式设置单据、价格、库存和打印等选项。这些选项决定以后业务单据的默认处理方式，"
    "启用账套前应核对一遍。",
    "菜单：系统维护 → 期初建账\n\n"
    "在“期初药品库存”中录入各部门、各批号药品的现有库存数量和成本；在“期初往来余额”中录入各往来单位的"
    "应收应付余额；使用会计功能时还要在“期初科目余额”中录入各科目的期初数。",
    "菜单：系统维护 → 账套启用\n\n"
    "期初数据核对无误后启用账套。启用后期初数据转为正式数据，不能再修改，开始录入日常业务单据。",
    "菜单：业务管理\n\n"
    "日常的采购入库、采购退货、销售出库、销售退货、库存调拨和盘点等业务都在这里录入单据。单据保存后"
    "经审核才记入库存和往来账。",
    "菜单：业务报表\n\n"
    "按需要查看进货、销售、库存和往来等各类报表，核对业务数据；报表可以打印，也可以导出为电子表格。",
    "菜单：账务管理 → 编制记账凭证\n\n"
    "根据已审核的业务单据自动生成记账凭证，也可以在“登记记账凭证”中手工录入凭证，再进行审核和记账。",
    "菜单：账务管理 → 结转损益\n\n"
    "每月末在凭证全部记账后结转损益，把收入和费用类科目的余额转入本年利润，然后查看科目余额表和利润表。",
    "菜单：系统维护 → 年终结转\n\n"
    "一个会计年度结束时做年终结转：先备份数据，再把各项期末余额结转为新年度的期初数。",
};

} // namespace

// Counts from zero: step 0 gives "1.打开软件(开始)" and step 9 the last caption, while -1 or 10 gives an
// empty string instead of reading outside the table.
QString OperationGuideStepCaption(int step)
{
    return step >= 0 && step < 10 ? QString::fromUtf8(kStepCaptions[step]) : QString();
}

// Uses the same limits as the caption, so an index outside the table leaves both of them empty.
QString OperationGuideStepText(int step)
{
    return step >= 0 && step < 10 ? QString::fromUtf8(kStepTexts[step]) : QString();
}

// ---- TFormMsg ------------------------------------------------------------------------------------

TFormMsg::TFormMsg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormMsg"));
    setWindowTitle(QStringLiteral("公告信息"));
    btnSave = textToolButton(this, QStringLiteral("保存[&S]"), "btnSave");
    btnClear = textToolButton(this, QStringLiteral("清空[&C]"), "btnClear");
    btnExit = textToolButton(this, QStringLiteral("退出[&E]"), "btnExit");
    auto *tools = new QHBoxLayout;
    for (QToolButton *b : {btnSave, btnClear, btnExit})
        tools->addWidget(b);
    tools->addStretch();
    Memo_MSG = new QPlainTextEdit(this);
    Memo_MSG->setObjectName(QStringLiteral("Memo_MSG"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(Memo_MSG, 1);
    resize(520, 360);
    // The read has no where clause, and neither has the update in btnSaveClick: GG_XTBL is treated
    // as holding one notice for the whole database.
    Memo_MSG->setPlainText(core::MainDb().scalar(QStringLiteral("select MSG from GG_XTBL")).toString());
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
    // Leaving writes nothing; the text reaches the database only through btnSaveClick.
    connect(btnExit, &QToolButton::clicked, this, &QDialog::reject);
}

// The success box comes after commit has returned, so it is not shown for a write that failed. On
// a DbError the window stays open with the text still in the memo, and the user can try again.
bool TFormMsg::btnSaveClick()
{
    try {
        db::Connection &db = core::MainDb();
        db::Transaction tx(db);
        // The text is bound as a parameter, so quotes typed into the notice cannot end the SQL
        // string.
        db.execute(QStringLiteral("update GG_XTBL set MSG=?"), {Memo_MSG->toPlainText()});
        tx.commit();
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, core::kSaveFailed + QStringLiteral("原因：") + e.driverText(), QString::fromUtf8(kCaption),
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), QString::fromUtf8(kCaption), core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

void TFormMsg::btnClearClick()
{
    Memo_MSG->clear();
}

// ---- TFormAbout ----------------------------------------------------------------------------------

TFormAbout::TFormAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("关于本软件"));
    Label_Title = new QLabel(core::Session().ProgramTitle, this);
    Label_Title->setObjectName(QStringLiteral("Label_Title"));
    QFont big = Label_Title->font();
    // Sized from the label's own font, so the title keeps its proportion to the rest of the
    // window: 9 points become 15.
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Label_Title->setFont(big);
    Label_Version = new QLabel(QString::fromLatin1(core::ProgramVersion), this);
    Label_Version->setObjectName(QStringLiteral("Label_Version"));
    btnOK = new QPushButton(QStringLiteral("确定[&O]"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button it also answers the Enter key.
    btnOK->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Title, 0, Qt::AlignCenter);
    layout->addWidget(Label_Version, 0, Qt::AlignCenter);
    layout->addWidget(btnOK, 0, Qt::AlignCenter);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(420, 300);
}

// ---- TFormRjyl -----------------------------------------------------------------------------------

TFormRjyl::TFormRjyl(QWidget *owner) : QWidget(owner), SQL_RJYL(core::FormDM->MainConnection.get())
{
    // The dataset was already built in the initializer list from core::FormDM, which is used there
    // without a check, so the data module has to exist before this window is created.
    setObjectName(QStringLiteral("FormRjyl"));
    setWindowTitle(QStringLiteral("日积月累"));
    // Ordering by ID makes the navigator's steps follow the number in the grid's first column.
    SQL_RJYL.SetSQL(QStringLiteral("select * from GG_RJYL order BY ID"));
    SQL_RJYL.SetUpdateTable(QStringLiteral("GG_RJYL"));
    SQL_RJYL.Open();

    // Both arrays must keep the order of NavigatorButton, because the loop index is cast to that
    // enum: index 4 gives the caption "插入", the name "navInsert" and the action NavInsert.
    const char *const captions[] = {"第一条", "上一条", "下一条", "最后一条", "插入", "删除", "编辑", "保存", "取消", "刷新"};
    const char *const names[] = {"navFirst", "navPrior", "navNext", "navLast", "navInsert",
                                 "navDelete", "navEdit", "navPost", "navCancel", "navRefresh"};
    auto *tools = new QHBoxLayout;
    for (int i = 0; i < 10; ++i) {
        QToolButton *b = textToolButton(this, QString::fromUtf8(captions[i]), names[i]);
        Navigator << b;
        tools->addWidget(b);
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(b, &QToolButton::clicked, this, [this, i] { NavigatorClick(NavigatorButton(i)); });
    }
    btnExit = textToolButton(this, QStringLiteral("退出(&E)"), "btnExit");
    tools->addSpacing(20);
    tools->addWidget(btnExit);
    tools->addStretch();
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    {
        // The braces limit the life of the update object: both columns are added while it exists,
        // and it is gone before the dataset is attached.
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("ID"), QStringLiteral("序号"), 50);
        DBGridEh1->addColumn(QStringLiteral("QUESTION"), QStringLiteral("常见问题"), 320);
    }
    DBGridEh1->setDataset(&SQL_RJYL);
    Memo_Answer = new QPlainTextEdit(this);
    Memo_Answer->setObjectName(QStringLiteral("Memo_Answer"));
    // Declared after SQL_RJYL in the class, the binder is destroyed before the dataset it was
    // built on.
    m_binder = std::make_unique<core::FieldBinder>(SQL_RJYL, this);
    // ANSWER has no grid column; the memo works on the same dataset as the grid and is the place
    // where the answer is shown.
    m_binder->bind(Memo_Answer, QStringLiteral("ANSWER"));
    auto *split = new QSplitter(this);
    split->addWidget(DBGridEh1);
    split->addWidget(Memo_Answer);
    // Pane 1, the answer, takes the additional width when the window grows.
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

TFormRjyl::~TFormRjyl() = default;

// One try surrounds all ten calls, so a DbError from any of them ends in a message box with the
// driver's text and the window stays usable.
void TFormRjyl::NavigatorClick(NavigatorButton button)
{
    try {
        switch (button) {
        case NavFirst: SQL_RJYL.First(); break;
        case NavPrior: SQL_RJYL.Prior(); break;
        case NavNext: SQL_RJYL.Next(); break;
        case NavLast: SQL_RJYL.Last(); break;
        case NavInsert: SQL_RJYL.Insert(); break;
        case NavDelete: SQL_RJYL.Delete(); break;
        case NavEdit: SQL_RJYL.Edit(); break;
        case NavPost: SQL_RJYL.Post(); break;
        case NavCancel: SQL_RJYL.Cancel(); break;
        case NavRefresh: SQL_RJYL.Requery(); break;
        }
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, e.driverText(), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
    }
}

// Escape goes through close() and therefore closeEvent, so a pending row is posted just as it is
// with the exit button.
void TFormRjyl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void TFormRjyl::closeEvent(QCloseEvent *event)
{
    // An unposted row is written as the dataset closes; a refusal keeps the window open.
    try {
        // Only these two states mean that a row has been started and not posted; otherwise there
        // is nothing to write and the window closes directly.
        if (SQL_RJYL.State() == db::DatasetState::Edit || SQL_RJYL.State() == db::DatasetState::Insert)
            SQL_RJYL.Post();
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, e.driverText(), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
        // Ignoring the event cancels the close, and the early return skips RemoveFormTab, so the
        // window keeps its tab while the user corrects the row or cancels it.
        event->ignore();
        return;
    }
    core::RemoveFormTab(this);
    event->accept();
}

// ---- TFormOperationGuide -------------------------------------------------------------------------

TFormOperationGuide::TFormOperationGuide(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormOperationGuide"));
    setWindowTitle(QStringLiteral("操作向导(操作流程)"));
    auto *heading = new QLabel(QStringLiteral(" 请新用户按照以下步骤启用软件。"), this);
    auto *steps = new QVBoxLayout;
    auto *accounting = new QGroupBox(QStringLiteral("若不使用会计功能,这两步可以不做"), this);
    auto *accountingLayout = new QVBoxLayout(accounting);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    for (int i = 0; i < 10; ++i) {
        auto *b = new QPushButton(OperationGuideStepCaption(i), this);
        b->setObjectName(QStringLiteral("btnStep%1").arg(i + 1));
        b->setProperty("tag", i);
        Steps << b;
        // Indexes 7 and 8 are the steps captioned 8 and 9, vouchers and the month-end transfer,
        // which the group's title says can be skipped when accounting is not used.
        if (i == 7 || i == 8)
            accountingLayout->addWidget(b);
        else
            steps->addWidget(b);
        // The group is added once its second button is in, which places it between steps 7 and 10
        // and keeps the column in numeric order.
        if (i == 8)
            steps->addWidget(accounting);
        connect(b, &QPushButton::clicked, this, [this, i] { StepClick(i); });
        auto *page = new QPlainTextEdit(OperationGuideStepText(i), PageControl1);
        page->setReadOnly(true);
        // Pages are added in step order, so the tab index equals the step; StepClick depends on
        // this.
        PageControl1->addTab(page, OperationGuideStepCaption(i));
    }
    steps->addStretch();
    CheckBox_NoShow = new QCheckBox(QStringLiteral("下次进入软件时不再显示<<操作向导>>窗口"), this);
    CheckBox_NoShow->setObjectName(QStringLiteral("CheckBox_NoShow"));
    btnClose = new QPushButton(QStringLiteral("关闭<<操作向导>>窗口"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *body = new QHBoxLayout;
    body->addLayout(steps);
    body->addWidget(PageControl1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBox_NoShow);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
    resize(720, 480);

    // Starts from the stored choice, because done() writes the box back on every close; a box left
    // unticked here would erase an earlier choice.
    CheckBox_NoShow->setChecked(OperationGuideSwitchedOff());
    // Until the first StepClick all ten tabs are visible; this call leaves only the first step's
    // page.
    StepClick(0);
}

// The stored value is the state of the "do not show" box, so true hides the guide despite the
// wording of the key. Without a data module or ini object the result is false as well, the same as
// on a first start.
bool OperationGuideSwitchedOff()
{
    // Nothing stored yet is a first start: the guide is shown.
    return core::FormDM && core::FormDM->DefaultIni
           && core::FormDM->DefaultIni->ReadBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"), false);
}

void TFormOperationGuide::StepClick(int step)
{
    // The other pages are hidden, not removed, so each tab index still matches its step on the
    // next click.
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, i == step);
    PageControl1->setCurrentIndex(step);
    // Built from the caption and not from the current tab text, so repeated clicks do not pile up
    // brackets: step 0 always reads "【1.打开软件(开始)】操作说明".
    PageControl1->setTabText(step, QStringLiteral("【") + OperationGuideStepCaption(step) + QStringLiteral("】操作说明"));
}

// QDialog sends accept and reject through done(), so the choice is stored whether the guide is
// closed by its button, by Escape or by the title bar.
void TFormOperationGuide::done(int result)
{
    try {
        if (core::FormDM && core::FormDM->DefaultIni)
            core::FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"),
                                                CheckBox_NoShow->isChecked());
    } catch (const std::exception &e) {
        // The guide still closes; the start-up keeps the old choice.
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
    }
    QDialog::done(result);
}

} // namespace lumora::shell
