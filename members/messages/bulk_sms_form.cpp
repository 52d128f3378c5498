/*
 * Runs the bulk message window and its phrase picker. Choosing a tree node sets m_node and loads
 * page 1; LoadPage combines the node, the stored condition rows and the live filter into a fresh
 * in-memory list, which the grid shows. Ticked rows pass their numbers to the recipient list, and
 * sending turns that list and the text into a stored job that can be continued later. The picker
 * edits phrases by category through cached updates and hands one text back. Database and gateway
 * errors are mostly caught at the button handlers and shown as message boxes.
 */
#include "members/messages/bulk_sms_form.h"

#include "core/dm.h"
#include "forms/lists/module_registry.h"
#include "members/messages/member_messages.h"
#include "members/messages/sms_gateway.h"
#include "members/messages/sms_journal.h"
#include "members/messages/sms_settings_form.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSplitter>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

// Also the key under which the page size is read at start and written back on close, so changing
// it loses the stored size.
const QString kFormName = QStringLiteral("FormSendSMS");
const QString kHint = QStringLiteral("提示");
// Data kept on each tree item: the top node's kind, the code ("*" on a top node, as
// BulkSmsNode::top() expects), and whether its children have already been dealt with.
constexpr int kKindRole = Qt::UserRole;
constexpr int kCodeRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;

db::Connection &mainDb()
{
    return *core::FormDM->MainConnection;
}

QPushButton *button(QWidget *owner, const QString &caption)
{
    auto *b = new QPushButton(caption, owner);
    // In a QDialog a push button is auto-default, so Enter in an edit field would press one of
    // them; this turns that off.
    b->setAutoDefault(false);
    return b;
}

// Leaves kLoadedRole unset, which reads as false, so a category made here fetches its children on
// its first click.
QTreeWidgetItem *node(QTreeWidgetItem *parent, const QString &caption, int kind, const QString &code)
{
    auto *item = new QTreeWidgetItem(parent, {caption});
    item->setData(0, kKindRole, kind);
    item->setData(0, kCodeRole, code);
    return item;
}

// The categories of a kind under a parent code, enabled ones, in code order.
void addCategories(QTreeWidgetItem *parent, int topKind, int categoryKind, const QString &parentCode)
{
    // FL holds the parent's code, "*" for the first layer. The new items keep the top node's kind
    // rather than the category kind, because the page query works from the former.
    QSqlQuery q = mainDb().query(
        QStringLiteral("select BM,MC from BM_DWLB where LX=? and FL=? and QY_FLAG=? order by BM"),
        {categoryKind, parentCode, QStringLiteral("T")});
    while (q.next())
        node(parent, q.value(1).toString(), topKind, q.value(0).toString());
}

struct GridColumn
{
    const char *field;
    const char *title;
};

// These fields come from the "select *" page of BM_WLDW plus the added tick column. The first
// three stay frozen when the grid scrolls, so their order matters.
const GridColumn kMemberColumns[] = {
    {"XZ_FLAG", "选择"},    {"BM", "编码"},         {"MC", "名称"},         {"XB", "性别"},
    {"SR", "生日"},         {"DZ", "地址"},         {"DH", "电话"},         {"SJ", "手机"},
    {"LJXF", "累计消费"},   {"LJJF", "累计积分"},   {"DXJF", "兑现积分"},   {"SYJF", "剩余积分"},
    {"JWBS", "既往病史"},   {"DJRQ", "登记日期"},   {"ZJXFRQ", "最近一次消费日期"},
};
// Apart from the tick, each field must be among the columns returned by BulkSmsCardColumns(), as
// the card page does not select everything.
const GridColumn kCardColumns[] = {
    {"XZ_FLAG", "选择"}, {"CARD", "卡号"},     {"FKRQ", "发卡日期"}, {"YXQZ", "有效期至"}, {"BM", "会员编码"},
    {"MC", "会员名称"},  {"XB", "性别"},       {"SR", "生日"},       {"DZ", "地址"},       {"DH", "电话"},
    {"SJ", "手机"},      {"JWBS", "既往病史"}, {"DJRQ", "登记日期"}, {"ZJXFRQ", "最近一次消费日期"},
};

} // namespace

// ---- TFormSendSMS ---------------------------------------------------------------------------------

TFormSendSMS::TFormSendSMS(QWidget *owner) : QWidget(owner)
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("短信群发"));

    btOption = button(this, QStringLiteral("帐户设置[&S]"));
    btSentCount = button(this, QStringLiteral("已发短信[&A]"));
    btBalance = button(this, QStringLiteral("短信余量[&C]"));
    btPassword = button(this, QStringLiteral("修改密码[&M]"));
    btExit = button(this, QStringLiteral("退出[&E]"));
    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {btOption, btSentCount, btBalance, btPassword, btExit})
        tools->addWidget(b);
    tools->addStretch();

    tv1 = new QTreeWidget(this);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setHeaderHidden(true);
    lbTitle = new QLabel(this);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    Pager = new core::PagingFooter(this);

    cbFilterColumn = new QComboBox(this);
    edFilter = new QLineEdit(this);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("过滤(F1)："), this));
    filterRow->addWidget(cbFilterColumn);
    filterRow->addWidget(edFilter, 1);
    btSelectAll = button(this, QStringLiteral("全选"));
    btSelectNone = button(this, QStringLiteral("全撤"));
    btAddPhones = button(this, QStringLiteral("添加电话到[接收短信号码列表]中"));
    filterRow->addWidget(btSelectAll);
    filterRow->addWidget(btSelectNone);
    filterRow->addWidget(btAddPhones);
    auto *conditionRow = new QHBoxLayout;
    // These are mere labels; the comparison is made by kOperators in the query code, which has to
    // keep this order.
    const char *const ops[] = {"=", ">", "<"};
    for (int i = 0; i < 3; ++i) {
        cbItem[i] = new QComboBox(this);
        cbItem[i]->addItems(BulkSmsConditionItems());
        edValue[i] = new QLineEdit(this);
        conditionRow->addWidget(cbItem[i]);
        conditionRow->addWidget(new QLabel(QLatin1String(ops[i]), this));
        conditionRow->addWidget(edValue[i]);
    }
    btSum = button(this, QStringLiteral("汇总"));
    conditionRow->addWidget(btSum);

    gbRecipients = new QGroupBox(QStringLiteral("接收短信号码列表"), this);
    auto *recCol = new QVBoxLayout(gbRecipients);
    lbRecipients = new QListWidget(gbRecipients);
    edNumber = new QLineEdit(gbRecipients);
    edNumber->setPlaceholderText(QStringLiteral("待添加手机号"));
    btAdd = button(gbRecipients, QStringLiteral("添加"));
    btDelete = button(gbRecipients, QStringLiteral("删除"));
    btClear = button(gbRecipients, QStringLiteral("清空"));
    auto *recButtons = new QHBoxLayout;
    recButtons->addWidget(edNumber, 1);
    for (QPushButton *b : {btAdd, btDelete, btClear})
        recButtons->addWidget(b);
    recCol->addWidget(lbRecipients, 1);
    recCol->addLayout(recButtons);

    auto *contentBox = new QGroupBox(QStringLiteral("短信内容"), this);
    auto *contentCol = new QVBoxLayout(contentBox);
    mmContent = new QPlainTextEdit(contentBox);
    // Without this policy the customContextMenuRequested signal connected below would not fire,
    // and the standard edit menu would open instead of the company text entries.
    mmContent->setContextMenuPolicy(Qt::CustomContextMenu);
    btSend = button(contentBox, QStringLiteral("发送短信[&S]"));
    btContinue = button(contentBox, QStringLiteral("继续发送"));
    cbResendUnknown = new QCheckBox(QStringLiteral("重发结果未知的号码"), contentBox);
    btChoose = button(contentBox, QStringLiteral("选择短语"));
    btSavePhrase = button(contentBox, QStringLiteral("保存短语"));
    btClearContent = button(contentBox, QStringLiteral("清空内容"));
    btCheck = button(contentBox, QStringLiteral("内容检查"));
    cbTimed = new QCheckBox(QStringLiteral("定时发送："), contentBox);
    dtDate = new QDateEdit(QDate::currentDate(), contentBox);
    dtDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtDate->setCalendarPopup(true);
    dtTime = new QTimeEdit(QTime::currentTime(), contentBox);
    dtTime->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    auto *sendRow = new QHBoxLayout;
    for (QPushButton *b : {btSend, btContinue})
        sendRow->addWidget(b);
    sendRow->addWidget(cbResendUnknown);
    for (QPushButton *b : {btChoose, btSavePhrase, btClearContent, btCheck})
        sendRow->addWidget(b);
    sendRow->addStretch();
    sendRow->addWidget(cbTimed);
    sendRow->addWidget(dtDate);
    sendRow->addWidget(dtTime);
    contentCol->addWidget(mmContent, 1);
    contentCol->addLayout(sendRow);

    auto *middle = new QVBoxLayout;
    middle->addWidget(lbTitle);
    middle->addWidget(DBGridEh1, 1);
    middle->addWidget(Pager);
    middle->addLayout(filterRow);
    middle->addLayout(conditionRow);
    auto *middleWidget = new QWidget(this);
    middleWidget->setLayout(middle);
    auto *top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(tv1);
    top->addWidget(middleWidget);
    top->setStretchFactor(1, 4);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(gbRecipients, 1);
    bottom->addWidget(contentBox, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(top, 3);
    layout->addLayout(bottom, 2);

    connect(btOption, &QPushButton::clicked, this, [] { OpenSmsAccountSettings(); });
    connect(btSentCount, &QPushButton::clicked, this, [this] { guarded([] { ShowSmsSentCount(); }); });
    connect(btBalance, &QPushButton::clicked, this, [this] { guarded([] { ShowSmsBalance(); }); });
    connect(btPassword, &QPushButton::clicked, this, [this] { guarded([] { ChangeSmsPassword(); }); });
    // Inside an MDI area the frame has to go, and closing it also closes the form within it.
    // Standing alone, the form closes itself.
    connect(btExit, &QPushButton::clicked, this, [this] {
        if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });
    // Two signals with separate jobs: a change of the current item, by mouse or keyboard, loads
    // the list, while a click fetches the item's subcategories.
    connect(tv1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) { tv1Change(current); });
    connect(tv1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { tv1Click(item); });
    connect(btSum, &QPushButton::clicked, this, &TFormSendSMS::btSumClick);
    connect(btSelectAll, &QPushButton::clicked, this, [this] { btSelectAllClick(true); });
    connect(btSelectNone, &QPushButton::clicked, this, [this] { btSelectAllClick(false); });
    connect(btAddPhones, &QPushButton::clicked, this, &TFormSendSMS::btAddPhonesClick);
    connect(btAdd, &QPushButton::clicked, this, &TFormSendSMS::btAddClick);
    connect(btDelete, &QPushButton::clicked, this, &TFormSendSMS::btDeleteClick);
    connect(btClear, &QPushButton::clicked, this, &TFormSendSMS::btClearClick);
    connect(btSend, &QPushButton::clicked, this, &TFormSendSMS::btSendClick);
    connect(btContinue, &QPushButton::clicked, this, &TFormSendSMS::btContinueClick);
    connect(btChoose, &QPushButton::clicked, this, &TFormSendSMS::btChooseClick);
    connect(btSavePhrase, &QPushButton::clicked, this, &TFormSendSMS::btSavePhraseClick);
    connect(btClearContent, &QPushButton::clicked, mmContent, &QPlainTextEdit::clear);
    connect(btCheck, &QPushButton::clicked, this, [this] { CheckSmsLength(mmContent->toPlainText()); });
    connect(mmContent, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("插入公司名称"), this, [this] { InsertText(CompanyNameText()); });
        menu.addAction(QStringLiteral("插入公司地址"), this, [this] { InsertText(CompanyAddressText()); });
        menu.addAction(QStringLiteral("插入公司电话"), this, [this] { InsertText(CompanyPhoneText()); });
        menu.exec(mmContent->mapToGlobal(at));
    });
    // The page buttons pass the wanted number unchecked; LoadPage brings it into range.
    connect(Pager->firstButton(), &QPushButton::clicked, this, [this] { LoadPage(1); });
    connect(Pager->priorButton(), &QPushButton::clicked, this, [this] { LoadPage(m_paging.pageNo - 1); });
    connect(Pager->nextButton(), &QPushButton::clicked, this, [this] { LoadPage(m_paging.pageNo + 1); });
    connect(Pager->lastButton(), &QPushButton::clicked, this, [this] { LoadPage(m_paging.pageCount); });
    connect(Pager->pageSizeEdit(), &QLineEdit::editingFinished, this,
            [this] { SetPageSize(core::PageSizeFromText(Pager->pageSizeEdit()->text())); });
    // Clearing the text reloads page 1 through textChanged, but QLineEdit emits that signal only
    // on a real change, so switching the column with an empty filter costs no query.
    connect(cbFilterColumn, &QComboBox::currentIndexChanged, this, [this] { edFilter->clear(); });
    // Filters as the user types: each changed character runs a new page query from page 1.
    connect(edFilter, &QLineEdit::textChanged, this, [this] { LoadPage(1); });

    core::PlaceForm(this, QStringLiteral("F"), QString());

    // The page size, rights and days ahead must be set before buildTree, since that call already
    // loads the first page and captions node 6 with the days.
    m_paging.pageSize = core::ReadListPageSize(kFormName, core::Settings().ListPageSize[7]);
    Pager->pageSizeEdit()->setText(QString::number(m_paging.pageSize));
    // The result is negated: true from the call counts as the right being missing, and the
    // matching nodes then show an empty list.
    m_seeSuppliers = !core::CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS"));
    m_seeMembers = !core::CheckSpecialRight(nullptr, QStringLiteral("HY_SEE"));
    m_days = BirthdayAlertDays();
    LoadSmsSettings(false);
    buildTree();
}

TFormSendSMS::~TFormSendSMS()
{
    // Covers a window destroyed without a close event; m_closed makes the second call harmless
    // when there was one.
    FormClose();
}

// Runs a slot's work and shows what it throws, because Qt does not support exceptions leaving a
// slot. Nothing is returned, so a caller that must know the outcome checks what the action left
// behind, as LoadPage does with its rows.
void TFormSendSMS::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
    }
}

void TFormSendSMS::buildTree()
{
    // Blocked while the items are replaced, so that no intermediate selection starts a page query.
    QSignalBlocker block(tv1);
    tv1->clear();
    for (int kind = 1; kind <= 7; ++kind) {
        auto *top = new QTreeWidgetItem(tv1, {BulkSmsTopCaption(kind, m_days)});
        top->setData(0, kKindRole, kind);
        top->setData(0, kCodeRole, QStringLiteral("*"));
        // The first layer is added right here, so a later click on a top node has nothing left to
        // fetch, even when it has no children.
        top->setData(0, kLoadedRole, true);
        // Node 5 lists the member levels from BM_HYJB instead of categories. Levels have no layer
        // below, so each is marked as loaded at once.
        if (kind == 5) {
            QSqlQuery q = mainDb().query(QStringLiteral("select BM,MC from BM_HYJB where QY_FLAG=? order by BM"),
                                         {QStringLiteral("T")});
            while (q.next())
                node(top, q.value(1).toString(), kind, q.value(0).toString())->setData(0, kLoadedRole, true);
        } else {
            addCategories(top, kind, BulkSmsCategoryKind(kind), QStringLiteral("*"));
        }
    }
    block.unblock();
    // Done after unblocking on purpose: the change of current item calls tv1Change, which loads
    // the first list.
    tv1->setCurrentItem(tv1->topLevelItem(0));
}

// Fetches subcategories lazily, one layer per click. Items that already have children or were
// fetched before return at once, so repeated clicks neither query again nor add duplicates.
void TFormSendSMS::tv1Click(QTreeWidgetItem *item)
{
    if (!item || item->childCount() > 0 || item->data(0, kLoadedRole).toBool())
        return;
    item->setData(0, kLoadedRole, true);
    const int kind = item->data(0, kKindRole).toInt();
    guarded([&] { addCategories(item, kind, BulkSmsCategoryKind(kind), item->data(0, kCodeRole).toString()); });
    item->setExpanded(true);
}

void TFormSendSMS::tv1Change(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The item's data becomes the selection that each later reload uses, whether from paging, the
    // filter or the conditions.
    m_node.kind = item->data(0, kKindRole).toInt();
    m_node.code = item->data(0, kCodeRole).toString();
    m_nodeCaption = m_node.top() ? QStringLiteral("全部") : item->text(0);
    m_nodeAllowed = BulkSmsNodeAllowed(m_node.kind, m_seeSuppliers, m_seeMembers);
    {
        // Refilling the combo would emit currentIndexChanged, whose handler empties the filter
        // text. With the signals blocked, the typed filter survives a move to another node.
        QSignalBlocker blockCombo(cbFilterColumn);
        QSignalBlocker blockText(edFilter);
        const QString kept = cbFilterColumn->currentText();
        // The same 1 for cards or 2 for partners goes to BuildPartnerFilter in LoadPage, and the
        // two calls must agree because the combo's text is resolved there.
        core::FillPartnerFilterColumns(cbFilterColumn, m_node.cardPage() ? 1 : 2);
        // findText gives -1 when the new list lacks the earlier column; qMax then selects the
        // first entry.
        cbFilterColumn->setCurrentIndex(qMax(0, cbFilterColumn->findText(kept)));
    }
    LoadPage(1);
}

void TFormSendSMS::setupColumns()
{
    const bool cards = m_node.cardPage();
    // Columns are rebuilt only when the list switches between partners and cards. The count check
    // lets the very first call through, whatever m_cardColumns holds at that time.
    if (DBGridEh1->columnCount() > 0 && cards == m_cardColumns)
        return;
    m_cardColumns = cards;
    DBGridEh1->clearColumns();
    const auto add = [this](const GridColumn &c) {
        ui::DataGridColumn &col = DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title));
        // The tick is the one editable column; its checked and unchecked values must match the "T"
        // and "F" written by the page copy and read by btAddPhonesClick.
        if (QLatin1String(c.field) == QLatin1String("XZ_FLAG"))
            col.setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        else
            col.setReadOnly(true);
    };
    if (cards)
        for (const GridColumn &c : kCardColumns)
            add(c);
    else
        for (const GridColumn &c : kMemberColumns)
            add(c);
    // Freezes tick, code and name on the partner list, and tick, card number and issue date on the
    // card list.
    DBGridEh1->setFrozenColumnCount(3);
}

void TFormSendSMS::LoadPage(int pageNo)
{
    // Clamps against the count left by the previous load: with 45 rows at 20 a page there are 3
    // pages, and "next" on page 3 asks for 4 and stays on 3. A count of 0 means it is not known,
    // so the upper limit is skipped.
    m_paging.pageNo = qMax(1, pageNo);
    if (m_paging.pageCount > 0 && m_paging.pageNo > m_paging.pageCount)
        m_paging.pageNo = m_paging.pageCount;
    std::unique_ptr<db::Dataset> rows;
    // Without the right no query runs at all. Rows stays null then, just as after an error caught
    // by guarded, and both cases meet in the fallback below.
    if (m_nodeAllowed) {
        guarded([&] {
            const core::SqlCondition filter =
                core::BuildPartnerFilter(cbFilterColumn->currentText(), edFilter->text(), QString(),
                                         m_node.cardPage() ? 1 : 2);
            // The conditions are rebuilt on each load, because the column prefix and the birthday
            // target depend on the current node and the business date.
            rows = OpenBulkSmsPage(m_node, BulkSmsBaseCondition(m_node, core::Session().CurrentRQ, m_days),
                                   BulkSmsConditions(m_conditionRows, m_node.cardPage()), filter, m_paging);
        });
    }
    if (!rows) {
        // Without the right, or after a failure, the list stays empty.
        m_paging.pageCount = m_paging.recordCount = 0;
        rows = std::make_unique<db::Dataset>();
        rows->AddField(QStringLiteral("XZ_FLAG"), db::FieldType::String, 1);
        rows->CreateDataSet();
    }
    setupColumns();
    // The grid must move to the new dataset before the assignment below destroys the old one.
    // Moving the pointer does not move the dataset, so the address given to the grid stays valid.
    DBGridEh1->setDataset(rows.get());
    m_rows = std::move(rows);
    core::ShowPageInfo(Pager->firstButton(), Pager->priorButton(), Pager->nextButton(), Pager->lastButton(),
                       Pager->pageLabel(), m_paging.pageSize, m_paging.pageNo, m_paging.pageCount,
                       m_paging.recordCount);
    showTitle();
}

void TFormSendSMS::showTitle()
{
    QString text = QStringLiteral("<< 当前目录：") + BulkSmsTopCaption(m_node.kind, m_days) + QStringLiteral(" -> ")
                   + m_nodeCaption;
    // The title states a total only at page size 0, taken from the rows held in memory.
    if (m_paging.pageSize == 0)
        text += QStringLiteral("(共%1条记录)").arg(m_rows ? m_rows->RecordCount() : 0);
    lbTitle->setText(text + QStringLiteral(" >>"));
}

void TFormSendSMS::SetPageSize(int size)
{
    // Negative sizes become 0. The old page count is reset because it was worked out for another
    // size and would mislead the clamp in LoadPage.
    m_paging.pageSize = qMax(0, size);
    m_paging.pageCount = 0;
    Pager->pageSizeEdit()->setText(QString::number(m_paging.pageSize));
    LoadPage(1);
}

void TFormSendSMS::btSumClick()
{
    // All three rows are stored, blank ones included, because the position of a row decides its
    // operator. Edits in the fields have no effect on the list until this button is pressed.
    QList<BulkSmsConditionRow> rows;
    for (int i = 0; i < 3; ++i)
        rows.append({cbItem[i]->currentText(), edValue[i]->text()});
    // Kept as typed: each page load qualifies them for its own page.
    m_conditionRows = rows;
    LoadPage(1);
}

void TFormSendSMS::btSelectAllClick(bool tick)
{
    if (!m_rows || !m_rows->Active())
        return;
    db::Field &f = m_rows->FieldByName(QStringLiteral("XZ_FLAG"));
    // The loop moves the dataset's cursor, so the current record number is kept and restored
    // afterwards. The ticks cover the loaded page alone and are gone once another page loads.
    const int at = m_rows->RecNo();
    for (m_rows->First(); !m_rows->Eof(); m_rows->Next()) {
        f.SetAsString(tick ? QStringLiteral("T") : QStringLiteral("F"));
        m_rows->Post();
    }
    m_rows->SetRecNo(at);
}

void TFormSendSMS::btAddPhonesClick()
{
    // SJ is absent from the empty list that LoadPage builds when there is no right or the query
    // failed.
    if (!m_rows || !m_rows->Active() || !m_rows->FindField(QStringLiteral("SJ")))
        return;
    const db::Field &tick = m_rows->FieldByName(QStringLiteral("XZ_FLAG"));
    const db::Field &mobile = m_rows->FieldByName(QStringLiteral("SJ"));
    const db::Field &phone = m_rows->FieldByName(QStringLiteral("DH"));
    // Reads by row number instead of moving the cursor, so the user's place in the grid does not
    // change.
    for (int row = 0; row < m_rows->RecordCount(); ++row) {
        if (m_rows->ValueAt(row, tick).toString() != QLatin1String("T"))
            continue;
        const QString number =
            RecipientMobile(m_rows->ValueAt(row, mobile).toString(), m_rows->ValueAt(row, phone).toString());
        // A ticked partner without a usable mobile number is passed over without a message; the
        // count in the caption shows how many numbers are listed.
        if (!number.isEmpty())
            lbRecipients->addItem(number);
    }
    updateRecipientCaption();
}

void TFormSendSMS::btAddClick()
{
    const QString typed = edNumber->text();
    if (typed.isEmpty())
        return;
    // A number already listed is selected instead of added again. The comparison is on the exact
    // text, so the same digits written with a dash count as another entry.
    const QList<QListWidgetItem *> same = lbRecipients->findItems(typed, Qt::MatchExactly);
    if (!same.isEmpty()) {
        lbRecipients->setCurrentItem(same.first());
        lbRecipients->setFocus();
        return;
    }
    lbRecipients->addItem(typed);
    updateRecipientCaption();
}

void TFormSendSMS::btDeleteClick()
{
    // Deleting a QListWidgetItem also takes it out of its list, and with nothing selected the null
    // pointer makes this a no-op.
    delete lbRecipients->currentItem();
    updateRecipientCaption();
}

void TFormSendSMS::btClearClick()
{
    lbRecipients->clear();
    updateRecipientCaption();
}

void TFormSendSMS::updateRecipientCaption()
{
    gbRecipients->setTitle(QStringLiteral("接收短信号码(%1个)").arg(lbRecipients->count()));
}

QStringList TFormSendSMS::Recipients() const
{
    QStringList out;
    for (int i = 0; i < lbRecipients->count(); ++i)
        out << lbRecipients->item(i)->text();
    return out;
}

void TFormSendSMS::btSendClick()
{
    // The question comes before the checks and has No as its default button, so a stray Enter does
    // not send anything. Text, recipients and account are then tested in turn, and the first gap
    // ends the attempt.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要发送短信吗?"), kSmsHint,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    const QString content = mmContent->toPlainText();
    if (content.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("请先填写[发送内容]!"), kHint, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    const QStringList numbers = Recipients();
    if (numbers.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("请先填写[接收短信号码]!"), kHint, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    if (!SmsAccountReady())
        return;
    // The sending time is text such as "2024-05-01 08:30:00"; an empty string stands for a message
    // that is not timed.
    const QString time = cbTimed->isChecked() ? dtDate->date().toString(QStringLiteral("yyyy-MM-dd"))
                                                    + QLatin1Char(' ') + dtTime->time().toString(QStringLiteral("hh:mm:ss"))
                                              : QString();
    guarded([&] {
        // The job is created and remembered before sending starts. If SendSmsJob throws, m_job
        // already names it, and btContinueClick can take up the same job.
        m_job = CreateSmsJob(mainDb(), numbers, content, time, core::Session().OperatorName);
        SendSmsJob(mainDb(), m_job, false);
    });
}

void TFormSendSMS::btContinueClick()
{
    guarded([&] {
        // Prefers the job of this window. Once all of its numbers are sent, or when this window
        // has none, it turns to the operator's last open job, which may come from an earlier
        // session.
        QString job = m_job;
        if (job.isEmpty() || CountSmsJob(mainDb(), job).total() == CountSmsJob(mainDb(), job).sent)
            job = LastOpenSmsJob(mainDb(), core::Session().OperatorName);
        // With no job found the counts stay at their defaults, which leads to the "nothing to
        // continue" message below.
        const SmsJobCounts counts = job.isEmpty() ? SmsJobCounts{} : CountSmsJob(mainDb(), job);
        // Numbers with an unknown result may have received the message already, so they are
        // repeated only with the box ticked. With 7 sent, 0 pending and 3 unknown, an unticked box
        // ends here with a hint naming the 3.
        if (counts.pending == 0 && (counts.unknown == 0 || !cbResendUnknown->isChecked())) {
            QString text = QStringLiteral("没有需要继续发送的短信。");
            if (counts.unknown > 0)
                text += QStringLiteral("有%1个号码发送结果未知，勾选[重发结果未知的号码]后才会重发。").arg(counts.unknown);
            core::ShowMsgBox(this, text, kSmsHint, core::MB_OK | core::MB_ICONINFORMATION);
            return;
        }
        m_job = job;
        SendSmsJob(mainDb(), job, cbResendUnknown->isChecked());
    });
}

void TFormSendSMS::btChooseClick()
{
    TFormSendSMS_Choice dialog(this);
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    // The chosen phrase replaces the whole message; an empty one leaves the typed text as it is.
    if (!dialog.ChosenText().isEmpty())
        mmContent->setPlainText(dialog.ChosenText());
}

void TFormSendSMS::btSavePhraseClick()
{
    const QString content = mmContent->toPlainText();
    if (content.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("请先填写[发送内容]!"), kHint, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // The success message follows the commit, so a failed insert goes to guarded's error box
    // instead. The author is cut to 10 characters, as for phrases added in the picker.
    guarded([&] {
        db::Transaction tx(mainDb());
        mainDb().execute(QStringLiteral("insert into SMS_ZB (NR,LB,ZZ) values (?,?,?)"),
                         {content, QStringLiteral("自定义"), core::Session().OperatorName.left(10)});
        tx.commit();
        core::ShowMsgBox(this, QStringLiteral("保存成功!"), kHint, core::MB_OK | core::MB_ICONINFORMATION);
    });
}

void TFormSendSMS::InsertText(const QString &text)
{
    // textCursor() returns a copy, yet inserting through it edits the document itself. Selected
    // text is replaced, and undo still works.
    mmContent->textCursor().insertText(text);
}

void TFormSendSMS::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        edFilter->setFocus();
        return;
    }
    // Enter moves to the next control except in the message text, where it has to start a new
    // line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !mmContent->hasFocus()
        && core::EnterToNextControl(this, *event, 0))
        return;
    QWidget::keyPressEvent(event);
}

void TFormSendSMS::FormClose()
{
    // Reached from both closeEvent and the destructor; the flag lets the page size be written
    // once.
    if (m_closed)
        return;
    m_closed = true;
    core::WriteListPageSize(kFormName, m_paging.pageSize);
}

void TFormSendSMS::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

// ---- TFormSendSMS_Choice -----------------------------------------------------------------------

TFormSendSMS_Choice::TFormSendSMS_Choice(QWidget *owner) : QDialog(owner), SQL_ZB(&mainDb())
{
    setObjectName(QStringLiteral("FormSendSMS_Choice"));
    setWindowTitle(QStringLiteral("常用短语选择"));
    tvCategories = new QTreeWidget(this);
    tvCategories->setHeaderHidden(true);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setDataset(&SQL_ZB);
    DBGridEh1->addColumn(QStringLiteral("ID"), QStringLiteral("序号"), 60).setReadOnly(true);
    DBGridEh1->addColumn(QStringLiteral("ZZ"), QStringLiteral("作者"), 100);
    mmPhrase = new QPlainTextEdit(this);
    btAddRow = button(this, QStringLiteral("+"));
    btDeleteRow = button(this, QStringLiteral("-"));
    btSave = button(this, QStringLiteral("保存[&S]"));
    edCategory = new QLineEdit(this);
    btAddCategory = button(this, QStringLiteral("增加分类"));
    btDeleteCategory = button(this, QStringLiteral("删除分类"));
    cbCompany = new QCheckBox(QStringLiteral("在短信中加入本公司名称.地址.电话"), this);
    btChoose = button(this, QStringLiteral("选中[&O]"));
    btClose = button(this, QStringLiteral("关闭"));

    auto *left = new QVBoxLayout;
    left->addWidget(tvCategories, 1);
    left->addWidget(edCategory);
    auto *catButtons = new QHBoxLayout;
    catButtons->addWidget(btAddCategory);
    catButtons->addWidget(btDeleteCategory);
    left->addLayout(catButtons);
    auto *nav = new QHBoxLayout;
    nav->addWidget(btAddRow);
    nav->addWidget(btDeleteRow);
    nav->addWidget(btSave);
    nav->addStretch();
    auto *right = new QVBoxLayout;
    right->addLayout(nav);
    right->addWidget(DBGridEh1, 1);
    right->addWidget(mmPhrase, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(cbCompany);
    bottom->addStretch();
    bottom->addWidget(btChoose);
    bottom->addWidget(btClose);
    auto *body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
    resize(720, 480);

    // Edits stay in the dataset until btSaveClick applies them, which is what allows the questions
    // about unsaved data and the undo in btDeleteCategoryClick.
    SQL_ZB.SetCachedUpdates(true);
    // A new phrase gets the category on display and the operator as its author. Without LB the row
    // would not come back when its category is read again.
    SQL_ZB.OnNewRecord = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("LB")).SetAsString(m_category);
        ds.FieldByName(QStringLiteral("ZZ")).SetAsString(core::Session().OperatorName.left(10));
    };
    // Shows the phrase of the row just reached. The flag tells the textChanged handler that this
    // is loading, not typing; without it, merely scrolling would write to the record and mark it
    // as changed.
    SQL_ZB.AfterScroll = [this](db::Dataset &ds) {
        m_loadingMemo = true;
        mmPhrase->setPlainText(ds.IsEmpty() ? QString() : ds.FieldByName(QStringLiteral("NR")).AsString());
        m_loadingMemo = false;
    };
    connect(mmPhrase, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loadingMemo || !SQL_ZB.Active())
            return;
        // Typing into a category without phrases appends a row first, so the text has a record to
        // go to.
        if (SQL_ZB.IsEmpty())
            SQL_ZB.Append();
        SQL_ZB.FieldByName(QStringLiteral("NR")).SetAsString(mmPhrase->toPlainText());
    });
    connect(tvCategories, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            ShowCategory(item->text(0));
    });
    connect(btAddRow, &QPushButton::clicked, this, &TFormSendSMS_Choice::btAddRowClick);
    connect(btDeleteRow, &QPushButton::clicked, this, &TFormSendSMS_Choice::btDeleteRowClick);
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btAddCategory, &QPushButton::clicked, this, &TFormSendSMS_Choice::btAddCategoryClick);
    connect(btDeleteCategory, &QPushButton::clicked, this, &TFormSendSMS_Choice::btDeleteCategoryClick);
    connect(btChoose, &QPushButton::clicked, this, &TFormSendSMS_Choice::btChooseClick);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { btChooseClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
    // Comes last because it opens the first category, which relies on the cached updates, the
    // handlers and the connections set up above.
    buildTree();
}

void TFormSendSMS_Choice::buildTree()
{
    QSignalBlocker block(tvCategories);
    tvCategories->clear();
    QSqlQuery q = mainDb().query(QStringLiteral("select MC from SMS_LB order by ID"));
    while (q.next())
        new QTreeWidgetItem(tvCategories, {q.value(0).toString()});
    block.unblock();
    // Selecting the first item opens its phrases through currentItemChanged. With no categories at
    // all no signal comes, so the dataset is opened directly.
    if (tvCategories->topLevelItemCount() > 0)
        tvCategories->setCurrentItem(tvCategories->topLevelItem(0));
    else
        ShowCategory(QString());
}

bool TFormSendSMS_Choice::pending() const
{
    return SQL_ZB.Active() && SQL_ZB.UpdatesPending();
}

void TFormSendSMS_Choice::ShowCategory(const QString &category)
{
    // Asked before the dataset is closed, since closing discards the cached edits. Answering No
    // lets them go and continues with the switch.
    if (pending()
        && core::ShowMsgBox(this, QStringLiteral("数据没有保存，现在保存吗？"), kHint,
                            core::MB_YESNO | core::MB_ICONQUESTION)
               == core::IDYES)
        btSaveClick();
    // Set after the save and before the new rows open, because OnNewRecord stamps this name on the
    // rows added from now on.
    m_category = category;
    SQL_ZB.Close();
    SQL_ZB.SetSQL(QStringLiteral("select * from SMS_ZB where LB=? order by ID"));
    SQL_ZB.SetParams({category});
    SQL_ZB.Open();
    // Fills the phrase text for the opened category under the same flag, so that showing it does
    // not count as an edit; an empty category clears the box.
    m_loadingMemo = true;
    mmPhrase->setPlainText(SQL_ZB.IsEmpty() ? QString() : SQL_ZB.FieldByName(QStringLiteral("NR")).AsString());
    m_loadingMemo = false;
}

void TFormSendSMS_Choice::btAddRowClick()
{
    if (SQL_ZB.Active())
        SQL_ZB.Append();
}

void TFormSendSMS_Choice::btDeleteRowClick()
{
    if (SQL_ZB.Active() && !SQL_ZB.IsEmpty())
        SQL_ZB.Delete();
}

bool TFormSendSMS_Choice::btSaveClick()
{
    try {
        // CommitUpdates clears the cached changes only after the database commit has succeeded. If
        // an earlier step throws, the rows remain pending and the user can correct them and save
        // again.
        db::Transaction tx(mainDb());
        SQL_ZB.ApplyUpdates(false);
        tx.commit();
        SQL_ZB.CommitUpdates();
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QStringLiteral("保存失败！原因：") + QString::fromUtf8(e.what()), kSmsHint,
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), kSmsHint, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

void TFormSendSMS_Choice::btAddCategoryClick()
{
    // A name of blanks alone is ignored, and a longer one is cut to 20 characters before it is
    // stored.
    const QString name = edCategory->text().trimmed();
    if (name.isEmpty())
        return;
    try {
        mainDb().execute(QStringLiteral("insert into SMS_LB (MC) values (?)"), {name.left(20)});
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), kSmsHint, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // Reloading selects the first category, not the new one, and goes through ShowCategory, which
    // asks about unsaved phrases.
    buildTree();
}

void TFormSendSMS_Choice::btDeleteCategoryClick()
{
    if (m_category.isEmpty())
        return;
    if (core::ShowMsgBox(this, QStringLiteral("您确信要删除当前类别及其所属的短信吗?"), kHint,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    try {
        // Phrases are tied to their category by name, LB to MC, so both deletes use the same text.
        mainDb().execute(QStringLiteral("delete from SMS_ZB where LB=?"), {m_category});
        mainDb().execute(QStringLiteral("delete from SMS_LB where MC=?"), {m_category});
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), kSmsHint, core::MB_OK | core::MB_ICONWARNING);
    }
    // Drops cached edits before the reload; otherwise ShowCategory would offer to save phrases of
    // the category just deleted.
    SQL_ZB.CancelUpdates();
    buildTree();
}

void TFormSendSMS_Choice::btChooseClick()
{
    if (!SQL_ZB.Active() || SQL_ZB.IsEmpty())
        return;
    // Read from the dataset, so a phrase edited but not yet saved is handed over in its edited
    // form.
    QString text = SQL_ZB.FieldByName(QStringLiteral("NR")).AsString();
    if (cbCompany->isChecked()) {
        const core::SettingsVars &st = core::Settings();
        text += QStringLiteral("  ") + st.CompanyShortName + QStringLiteral(" 地址：") + st.CompanyAddress
                + QStringLiteral(" 电话：") + st.CompanyPhone + QStringLiteral("。");
    }
    m_chosen = text;
    // Closes with Accepted, which passes done() without its question about unsaved data.
    accept();
}

void TFormSendSMS_Choice::done(int r)
{
    // Close button, Escape and the title bar all end here through reject(). Returning without
    // calling QDialog::done keeps the dialog open, so the edits are still there.
    if (r != QDialog::Accepted && pending()
        && core::ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), kHint,
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
               != core::IDYES)
        return;
    QDialog::done(r);
}

// ---- registration ------------------------------------------------------------------------------

void RegisterMessageWindows(forms::ModuleRegistry &modules)
{
    // The notice sender and the settings dialog are registered in every case; the menu command for
    // the bulk window is added in the back office alone.
    RegisterMemberNoticeSender();
    RegisterSmsSettingsDialog();
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_SendSMS"), [](QWidget *o) { return core::MenuForm<TFormSendSMS>(o); }, {}});
}

} // namespace lumora::members
