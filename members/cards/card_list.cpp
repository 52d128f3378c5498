/*
 * Lists cards joined to their members one page at a time and lets the user walk, filter, export,
 * print, write and delete them. The pager drives the reading: it calls back for the condition and
 * the filter, and for pending deletions and their save. A deletion takes the row out of the cached
 * dataset and puts its number in m_deleted; save() later turns those numbers into delete
 * statements. The constructor therefore sets up the dataset, the grid and the pager's callbacks
 * before it asks for the first page, and done() stores the page size and closes the dataset.
 */
#include "members/cards/card_list.h"

#include "core/devices/card_reader.h"
#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::members {

using core::MB_ICONINFORMATION;
using core::MB_ICONWARNING;
using core::MB_OK;
using core::ShowMsgBox;

namespace {

// The page size is kept under this name too, so the reading in the constructor and the writing in
// done() must use the same one.
const QString kFormName = QStringLiteral("FormHY_Card_List");
// The grid columns in the constructor use these names without the alias, so a new column has to be
// added in both places.
const QString kFields = QStringLiteral("C.CARD,B.BM,B.MC,B.DZ,B.DH,B.SJ,B.CZ,B.XB,B.SR,B.JWBS,B.DWZY,B.ZJXFRQ,B.JP,"
                                       "C.FKRQ,C.YXQZ,C.STATE,C.CZY,C.BZ");

// The aliases are fixed here for the whole unit: kFields, CardListCondition and CardListFilter
// write B and C into the SQL and fail if they are renamed.
core::PagedJoin cardJoin()
{
    return {{{QStringLiteral("HY_CARD"), QStringLiteral("C")}, {QStringLiteral("BM_WLDW"), QStringLiteral("B")}},
            QStringLiteral("C.KHBM=B.BM"),
            QStringLiteral("C.CARD")};
}

// Throws rather than handing back a null. The constructor calls it in its initializer list, so
// without a connection no window comes into being; save() calls it inside its try, so there the
// same failure becomes a message.
db::Connection &mainConnection()
{
    if (!core::FormDM || !core::FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *core::FormDM->MainConnection;
}

} // namespace

core::SqlCondition CardListCondition(const core::SqlCondition &callerCondition)
{
    // Works on a copy, so the caller's condition stays as it was. The scope is joined with "and":
    // it can narrow what the caller asked for but not widen it.
    core::SqlCondition condition = callerCondition;
    if (core::Settings().MembersRestricted)
        condition.andAlso(core::DataScopeCondition(QStringLiteral("B.LLBM")));
    return condition;
}

core::SqlCondition CardListFilter(const QString &caption, const QString &text)
{
    // These two captions belong to the card row and need alias C; 会员名称, for example, falls through
    // to alias B.
    if (caption == QStringLiteral("卡号") || caption == QStringLiteral("状态"))
        return core::BuildPartnerFilter(caption, text, QStringLiteral("C"), 1);
    return core::BuildPartnerFilter(caption, text, QStringLiteral("B"), 0);
}

void OpenCardList(db::Dataset &query, const core::SqlCondition &condition, int pageSize, int pageNo, int &pageCount,
                  int &recordCount)
{
    // The condition is used as given. A caller that wants the operator's restriction applied has
    // to pass it through CardListCondition first, as the window's pager does.
    core::OpenPagedQuery(query, cardJoin(), kFields, condition, pageSize, pageNo, pageCount, recordCount);
}

std::unique_ptr<TFormHY_Card_List> TFormHY_Card_List::CreateForCondition(QWidget *owner,
                                                                         const core::SqlCondition &condition)
{
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return std::unique_ptr<TFormHY_Card_List>(new TFormHY_Card_List(owner, condition));
}

TFormHY_Card_List::TFormHY_Card_List(QWidget *owner, const core::SqlCondition &condition)
    : QDialog(owner), Cards(&mainConnection()), m_condition(condition)
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("会员卡清单"));
    // A join is never written back: deletions are kept apart until 保存.
    Cards.SetCachedUpdates(true);

    auto *bar = new QToolBar(this);
    // Takes the member pointer by reference and fills it, so the connect calls further down find
    // the buttons already made. The captions go through fromUtf8 because they hold Chinese text.
    const auto tool = [&](QToolButton *&b, const char *name, const char *caption) {
        b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    };
    tool(tbSave, "tbSave", "保存[&S]");
    tool(tbWrite, "tbWrite", "写卡[&W]");
    tool(tbDC, "tbDC", "导出[&O]");
    tool(tbPrint, "tbPrint", "打印[&P]");
    tool(tbBL, "tbBL", "表栏[&B]");
    tool(tbExit, "tbExit", "退出[&E]");

    auto *navigator = new QToolBar(this);
    navigator->setObjectName(QStringLiteral("DBNavigator1"));
    const auto nav = [navigator](QToolButton *&b, const char *name, const char *caption, const char *tip) {
        b = new QToolButton(navigator);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolTip(QString::fromUtf8(tip));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        navigator->addWidget(b);
    };
    nav(btFirst, "btFirst", "|<", "首记录");
    nav(btPrior, "btPrior", "<", "上一记录");
    nav(btNext, "btNext", ">", "下一记录");
    nav(btLast, "btLast", ">|", "末记录");
    nav(btDelete, "btDelete", "-", "删除记录");

    ComboBox_Filter = new QComboBox(this);
    ComboBox_Filter->setObjectName(QStringLiteral("ComboBox_Filter"));
    core::FillPartnerFilterColumns(ComboBox_Filter, 1);
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    auto *filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("过滤："), this));
    filter->addWidget(ComboBox_Filter);
    filter->addWidget(Edit_Filter, 1);
    filter->addWidget(navigator);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    // Order here is the order on screen, before a stored layout is applied. The field names must
    // match those of kFields.
    const struct
    {
        const char *field, *title;
    } columns[] = {
        {"CARD", "会员卡号"}, {"BM", "会员编码"},     {"MC", "会员名称"}, {"DZ", "地址"},
        {"DH", "电话"},       {"SJ", "手机"},         {"CZ", "传真"},     {"XB", "性别"},
        {"SR", "生日"},       {"JWBS", "既往病史"},   {"DWZY", "单位职业"}, {"ZJXFRQ", "最近一次消费日期"},
        {"FKRQ", "发卡日期"}, {"YXQZ", "有效期至"},   {"STATE", "状态"},  {"CZY", "操作员"},
        {"BZ", "备注"},
    };
    // Columns shown as a plain date; the birthday SR is not among them and keeps the grid's
    // default display.
    const QStringList dates{QStringLiteral("ZJXFRQ"), QStringLiteral("FKRQ"), QStringLiteral("YXQZ")};
    for (const auto &c : columns) {
        ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title));
        if (dates.contains(QLatin1String(c.field)))
            column.setDisplayFormat(QStringLiteral("YYYY/MM/DD"));
    }
    DBGridEh1->setDataset(&Cards);

    Panel_Page = new core::PagingFooter(this);
    Panel_Page->setObjectName(QStringLiteral("Panel_Page"));
    Panel_Page->pageSizeEdit()->setToolTip(QStringLiteral("值为[0]时不分页"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(filter);
    layout->addWidget(DBGridEh1, 1);
    layout->addWidget(Panel_Page);

    m_pager = new core::PagedList(Cards, QStringLiteral("HY_CARD"), this);
    m_pager->setJoin(cardJoin(), kFields);
    m_pager->attachFooter(Panel_Page);
    m_pager->attachFilter(ComboBox_Filter, Edit_Filter);
    // Evaluated whenever the pager asks, so the restriction setting is read at that moment and not
    // frozen when the window opens.
    m_pager->BuildCondition = [this] { return CardListCondition(m_condition); };
    m_pager->BuildFilter = CardListFilter;
    // Pending means numbers in m_deleted, since those are what save() works from.
    m_pager->HasPendingChanges = [this] { return !m_deleted.isEmpty(); };
    m_pager->Save = [this] { return save(false); };

    connect(tbSave, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbSaveClick(); }); });
    connect(tbWrite, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbWriteClick(); }); });
    connect(tbDC, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbDCClick(); }); });
    connect(tbPrint, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbPrintClick(); }); });
    connect(tbBL, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbBLClick(); }); });
    // One handler for the four moves, told apart by the Dataset method passed in. A closed dataset
    // makes the click do nothing.
    const auto move = [this](QToolButton *b, void (db::Dataset::*step)()) {
        connect(b, &QToolButton::clicked, this, [this, step] {
            core::RunGuarded(this, [this, step] {
                if (Cards.Active())
                    (Cards.*step)();
            });
        });
    };
    move(btFirst, &db::Dataset::First);
    move(btPrior, &db::Dataset::Prior);
    move(btNext, &db::Dataset::Next);
    move(btLast, &db::Dataset::Last);
    connect(btDelete, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { DeleteCard(); }); });
    // reject() ends in done(), so leaving this way stores the page size too. done() does not save,
    // so deletions still waiting in m_deleted are dropped with the window.
    connect(tbExit, &QToolButton::clicked, this, &QDialog::reject);

    // Comes after the addColumn calls, because a layout can only be applied to columns that exist.
    core::ApplyGridLayout(*DBGridEh1, kFormName);
    // The footer counts the cards of the page shown.
    core::SetupGridFooter(*DBGridEh1, QStringLiteral("CARD"), QString());

    // Seventeen columns want room: most of the screen it opens on.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The smaller value wins in each direction: with the 1024x768 fallback, 90 percent is about
    // 922x691, so the window becomes 922x680.
    resize(QSize(1200, 680).boundedTo(area.size() * 0.9));
    // Set before the first read below, which would otherwise run with another page size.
    m_pager->setPageSize(core::ReadListPageSize(kFormName, core::Settings().ListPageSize[6]));
    m_pager->reloadFirstPage();
}

TFormHY_Card_List::~TFormHY_Card_List() = default;

void TFormHY_Card_List::done(int result)
{
    // Both accept and reject pass through here, so the size is stored however the window is
    // closed.
    core::WriteListPageSize(kFormName, m_pager->pageSize());
    Cards.Close();
    QDialog::done(result);
}

void TFormHY_Card_List::DeleteCard()
{
    if (!Cards.Active() || Cards.IsEmpty())
        return;
    // A true result stops the deletion, so nothing below runs for an operator who is turned away.
    if (core::CheckSpecialRight(this, QStringLiteral("HY_Delete")))
        return;
    // The number must be taken before Delete(), after which this row is no longer the current one.
    m_deleted << Cards.FieldByName(QStringLiteral("CARD")).AsString().trimmed();
    Cards.Delete();
}

bool TFormHY_Card_List::save(bool quiet)
{
    // Nothing pending counts as success, and no message is shown even when quiet is false.
    if (m_deleted.isEmpty())
        return true;
    try {
        db::Connection &c = mainConnection();
        // Leaving the block without commit() undoes the deletions: if the third of three fails,
        // the first two stay in the table as well.
        db::Transaction tx(c);
        for (const QString &card : std::as_const(m_deleted))
            c.execute(QStringLiteral("delete from HY_CARD where CARD=?"), {card});
        tx.commit();
    } catch (const std::exception &e) {
        // Shown even when quiet is true. m_deleted is left as it is, so the same deletions can be
        // saved again.
        core::ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), QString::fromUtf8(e.what()),
                                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    // Cleared only once the commit has gone through. The dataset's own cache is then told its
    // changes are done, without ApplyUpdates, because the statements above already removed the
    // rows.
    m_deleted.clear();
    Cards.CommitUpdates();
    if (!quiet)
        ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormHY_Card_List::tbSaveClick()
{
    save(false);
}

void TFormHY_Card_List::tbWriteClick()
{
    // With no current row there is no card number or member code to hand to the writer.
    if (!Cards.Active() || Cards.IsEmpty())
        return;
    core::WriteMemberCard(this, Cards.FieldByName(QStringLiteral("CARD")).AsString().trimmed(),
                          Cards.FieldByName(QStringLiteral("BM")).AsString().trimmed());
}

void TFormHY_Card_List::tbDCClick()
{
    // Export starts from the grid, while printing below starts from the dataset; both work on the
    // rows of the loaded page.
    core::ExportToExcel(*DBGridEh1, windowTitle(), QStringLiteral("黑体"), 18, this);
}

void TFormHY_Card_List::tbPrintClick()
{
    // The date printed is the session's business date, not the computer's clock.
    core::PrintDataSet(windowTitle(), QString(),
                       QStringLiteral("制表日期：") + core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")),
                       Cards, 8, false, 0, 0, this);
}

void TFormHY_Card_List::tbBLClick()
{
    // Uses the same name as ApplyGridLayout in the constructor, which ties the edited columns to
    // this window.
    core::EditGridColumns(*DBGridEh1, kFormName);
}

} // namespace lumora::members
