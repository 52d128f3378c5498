/*
 * Files requests to change a stored value, has them agreed or refused, and writes the new value
 * when one is agreed. A request is a row of GSP_SJXGJL whose YJ column is its state: empty while
 * pending, otherwise the opinion. The dialog stores the kind, the record's code and the caption of
 * the item; AgreeChangeRequest later turns the caption into a column again and updates the target
 * table in the same transaction as the decision. ChangeableColumn decides what may be changed,
 * both when filing and when agreeing. Requests on business documents have no target table and are
 * only recorded. The list window files and the audit window decides, on a shared register
 * description.
 */
#include "gsp/quality/change_requests.h"

#include "core/dm.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/pickers.h"
#include "core/session/checks.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "gsp/trade/approval.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace lumora::gsp {

using namespace core;

namespace {

const QString kPrompt = QStringLiteral("提示：");
// This text is stored in YJ and compared in SQL and in code, and also serves as a radio button's
// caption; changing it would cut off the rows already stored.
const QString kAgreed = QStringLiteral("同意");
const QString kRefused = QStringLiteral("不同意");
const QString kBusiness = QStringLiteral("业务数据");
const QString kOpinionArgument = QStringLiteral("opinion");
// Both forms occur: YJ starts out unset, and saving a refused request sets it to an empty text.
const QString kPending = QStringLiteral("(YJ is null or YJ='')");
// The position of the business entry in ChangeKinds(); reordering that list means changing this
// too.
constexpr int kBusinessKind = 4;

void warn(QWidget *owner, const QString &text)
{
    ShowMsgBox(owner, text, kPrompt, MB_OK | MB_ICONWARNING);
}

// The tables whose sign-off columns ChangeableColumn keeps out of requests.
bool approvalTable(const QString &table)
{
    for (const char *name : {"GSP_FirstEnterprise", "GSP_FirstMedicine", "GSP_Customer"})
        if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// What postings and the member counters keep on a partner.
bool postedPartnerFigure(const QString &column)
{
    static const QStringList posted{"YUSYE", "YUFYE", "YINSYE", "YINFYE", "WLYE",    "LJXF",   "LJJF",
                                    "DXJF",  "SYJF",  "ZJXFRQ", "CARD_CZ", "CARD_XF", "CARD_YE"};
    return posted.contains(column, Qt::CaseInsensitive);
}

// The pointer leads into the static list, so it stays valid; null means an unknown kind.
const ChangeKind *kindOf(const QString &kind)
{
    for (const ChangeKind &k : ChangeKinds())
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// The new content as the column's declared type takes it; false when it cannot.
bool converted(const schema::Column &column, const QString &text, QVariant &value)
{
    // Numbers and dates are read without surrounding spaces, while text columns below get the
    // content exactly as typed.
    const QString t = text.trimmed();
    bool ok = false;
    switch (column.type) {
    case schema::ColumnType::Int:
        // Empty text or "12.5" fails here, so a request cannot clear an integer column or round a
        // value into it.
        value = t.toLongLong(&ok);
        return ok;
    case schema::ColumnType::Numeric:
    case schema::ColumnType::Float:
        value = t.toDouble(&ok);
        return ok;
    case schema::ColumnType::DateTime: {
        // The whole text must fit a format, so "2024-01-05 08:30" passes these by and is caught by
        // the second loop. A plain date is stored as midnight.
        for (const char *format : {"yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd"}) {
            const QDate date = QDate::fromString(t, QLatin1String(format));
            if (date.isValid()) {
                value = QDateTime(date, QTime(0, 0));
                return true;
            }
        }
        for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy/MM/dd hh:mm:ss"}) {
            const QDateTime at = QDateTime::fromString(t, QLatin1String(format));
            if (at.isValid()) {
                value = at;
                return true;
            }
        }
        return false;
    }
    case schema::ColumnType::Varchar:
        value = text;
        // The length is counted in QString characters, not bytes; a width of zero or less means no
        // limit. Text that is too long is refused, not cut.
        return column.width <= 0 || text.size() <= column.width;
    case schema::ColumnType::Text:
        value = text;
        return true;
    case schema::ColumnType::Identity:
    case schema::ColumnType::Image:
        return false;
    }
    // Reached for a type the switch does not name, which is refused as well.
    return false;
}

// The pending request's decision and the approver; false when it is no longer pending.
bool decided(db::Connection &connection, qint64 id, const QString &opinion, const QString &approver, const QDateTime &at)
{
    // Test and change are one statement: of two approvers deciding at the same time, one gets a
    // count of 1 and the other 0. The values are bound in the order of the question marks, the ID
    // last.
    return connection.execute(QStringLiteral("update GSP_SJXGJL set YJ=?,SHR=?,SHRQ=? where ID=? and ") + kPending,
                              {opinion, approver, at, id})
           == 1;
}

} // namespace

// A kind's position is also its row in the request dialog and the value of m_kind, so order
// matters. The kind's name is what LX stores. An empty table marks the kind that agreement only
// records.
const QList<ChangeKind> &ChangeKinds()
{
    static const QList<ChangeKind> kinds{
        {QStringLiteral("药品资料"), QStringLiteral("基础数据 => 药品资料："), QStringLiteral("BM_YP"), QStringLiteral("BM"), true,
         QStringLiteral("无符合条件的药品！")},
        {QStringLiteral("首营品种"), QStringLiteral("基础数据 => 首营品种："), QStringLiteral("GSP_FirstMedicine"),
         QStringLiteral("YPBM"), true, QStringLiteral("无符合条件的首营品种！")},
        {QStringLiteral("往来单位"), QStringLiteral("基础数据 => 往来单位："), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), false,
         QStringLiteral("无符合条件的往来单位！")},
        {QStringLiteral("首营企业"), QStringLiteral("基础数据 => 首营企业："), QStringLiteral("GSP_FirstEnterprise"),
         QStringLiteral("DWBM"), false, QStringLiteral("无符合条件的首营企业！")},
        {kBusiness, QStringLiteral("业务数据 => 单据类型："), {}, {}, false, QStringLiteral("无符合条件的[单据编号]！")},
    };
    return kinds;
}

// Pairs the document name stored in XM with the table where the request dialog finds the
// document's date. These table names are joined into SQL text, so they must remain constants.
const QList<std::pair<QString, QString>> &ChangeDocumentKinds()
{
    static const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("采购订货单"), QStringLiteral("DHD_ZB")}, {QStringLiteral("采购收货单"), QStringLiteral("SHD_ZB")},
        {QStringLiteral("采购验收单"), QStringLiteral("YSD_ZB")}, {QStringLiteral("采购入库单"), QStringLiteral("RKD_ZB")},
        {QStringLiteral("采购退货单"), QStringLiteral("THD_ZB")}, {QStringLiteral("销售订货单"), QStringLiteral("XDD_ZB")},
        {QStringLiteral("销售出库单"), QStringLiteral("XSD_ZB")}, {QStringLiteral("销售退货单"), QStringLiteral("XTD_ZB")},
    };
    return kinds;
}

// The single rule for what a request may touch. An unknown table or column is refused, and so are
// keys, identities, images and secret columns; partner figures and approval signatures follow as
// special cases.
bool ChangeableColumn(const QString &table, const QString &column)
{
    const schema::Table *t = schema::catalog().find(table);
    const schema::Column *c = t ? t->column(column) : nullptr;
    if (!c || c->key || c->type == schema::ColumnType::Identity || c->type == schema::ColumnType::Image || c->isSecret)
        return false;
    if (table.compare(QLatin1String("BM_WLDW"), Qt::CaseInsensitive) == 0 && postedPartnerFigure(c->name))
        return false;
    // YJ1, QZ12 and RQ3 match, as do SHR and SHRQ as whole names; YJ or RQ without a number does
    // not. The rule counts in the three approval tables alone, so a column of the same name
    // elsewhere stays changeable.
    static const QRegularExpression signed_(QStringLiteral("^(YJ|QZ|RQ)\\d+$|^SHR$|^SHRQ$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return !(approvalTable(table) && signed_.match(c->name).hasMatch());
}

QStringList ChangeItems(db::Connection &connection, const QString &table)
{
    QStringList items;
    // In this dictionary table SM is the caption the operator sees and MC the column name; rows
    // without a caption cannot be offered.
    QSqlQuery q = connection.query(
        QStringLiteral("select SM,MC from GG_TB_MX where TableName=? and SM is not null and SM<>? order by XH"),
        {table, QStringLiteral("")});
    // The dictionary may name columns the catalogue refuses or does not know; those are left out.
    // A caption used twice is offered once, and ChangeColumn then settles which column it means.
    while (q.next())
        if (ChangeableColumn(table, q.value(1).toString()) && !items.contains(q.value(0).toString()))
            items << q.value(0).toString();
    return items;
}

// Finds the column behind a caption, or gives an empty text for an unknown kind, for business
// data, for an empty item and where no changeable column bears the caption.
QString ChangeColumn(db::Connection &connection, const QString &kind, const QString &item)
{
    const ChangeKind *k = kindOf(kind);
    if (!k || k->table.isEmpty() || item.isEmpty())
        return {};
    QSqlQuery q = connection.query(QStringLiteral("select MC from GG_TB_MX where TableName=? and SM=? order by XH"),
                                   {k->table, item});
    // Reads in the same order as ChangeItems and takes the first changeable column: if a caption
    // stands on a key and then on an ordinary column, the ordinary one is meant. The catalogue's
    // spelling is returned, not the dictionary's, so the SQL is built from declared names.
    while (q.next())
        if (ChangeableColumn(k->table, q.value(0).toString()))
            return schema::catalog().find(k->table)->column(q.value(0).toString())->name;
    return {};
}

QString UnchangeableItemMessage(const QString &item)
{
    return QStringLiteral("变更项目[") + item + QStringLiteral("]不能通过数据修改申请修改！");
}

// Returns an empty text when the request is agreed and, where it has a target, written; otherwise
// the refusal to show. A return before the commit leaves both the request and the data as they
// were. Database errors pass through as exceptions.
QString AgreeChangeRequest(db::Connection &connection, qint64 id, const QString &approver, const QDateTime &at)
{
    db::Transaction t(connection);
    QSqlQuery q = connection.query(QStringLiteral("select LX,BM,XM,XNR,YJ from GSP_SJXGJL where ID=?"), {id});
    // An early answer for a request that is gone or already decided; the test that counts under
    // concurrent use is the one inside `decided`.
    if (!q.next() || !q.value(4).toString().isEmpty())
        return documents::kStateChangedMessage;
    const QString kind = q.value(0).toString(), code = q.value(1).toString(), item = q.value(2).toString(),
                  content = q.value(3).toString();
    // For business data the column stays empty, and the steps below then record the decision
    // without a data update.
    const ChangeKind *k = kindOf(kind);
    QString column;
    QVariant value;
    if (k && !k->table.isEmpty()) {
        // Resolved again and not taken from the request, because the dictionary may have changed
        // since the request was filed.
        column = ChangeColumn(connection, kind, item);
        if (column.isEmpty())
            return UnchangeableItemMessage(item);
        // An enterprise type may be requested by its name, while the column holds its position
        // counted from 1: the third name in the list is written as 3. Other content goes through
        // the ordinary conversion.
        const int type = EnterpriseTypes().indexOf(content.trimmed());
        if (k->table == QLatin1String("GSP_FirstEnterprise") && column == QLatin1String("QYLX") && type >= 0)
            value = type + 1;
        else if (!converted(*schema::catalog().find(k->table)->column(column), content, value))
            return QStringLiteral("[新内容]格式不正确！");
    }
    // Claims the request before the data is touched, so a second approver stops here and the new
    // value is not written twice.
    if (!decided(connection, id, kAgreed, approver, at))
        return documents::kStateChangedMessage;
    if (!column.isEmpty()) {
        // The column is one the catalogue declares (never outside text); the value is bound.
        const int written = connection.execute(QStringLiteral("update ") + db::Dialect::quote(k->table) + QStringLiteral(" set ")
                                                   + db::Dialect::quote(column) + QStringLiteral("=? where ")
                                                   + db::Dialect::quote(k->keyColumn) + QStringLiteral("=?"),
                                               {value, code});
        // Anything but one row means the code does not lead to exactly one record, for instance
        // because it was deleted since.
        if (written != 1)
            return k->notFound; // the transaction ends uncommitted: the request stays pending
    }
    t.commit();
    return {};
}

// The target table is not touched. A refused request can be saved again in the dialog, which makes
// it pending once more.
QString RefuseChangeRequest(db::Connection &connection, qint64 id, const QString &approver, const QDateTime &at)
{
    db::Transaction t(connection);
    if (!decided(connection, id, kRefused, approver, at))
        return documents::kStateChangedMessage;
    t.commit();
    return {};
}

// ---- the registers ---------------------------------------------------------------------------

namespace {

// The part both windows share; each caller adds its own filter and its own rule for deleting.
RegisterDef requestRegister()
{
    const QString day = QStringLiteral("YYYY/MM/DD");
    constexpr auto date = db::FieldType::DateTime;
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_SJXGJL_List");
    r.caption = QStringLiteral("数据修改记录");
    r.table = QStringLiteral("GSP_SJXGJL");
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("申请日期：");
    // The ID settles the order of requests made on the same date.
    r.sort = QStringLiteral("order by RQ,ID");
    r.columns = {Column("BMMC", "部门"),          Column("RQ", "申请日期", date, day), Column("LX", "数据类型"),
                 Column("BM", "编码/单据编号"),   Column("MC", "名称/单据日期"),      Column("XM", "变更项目"),
                 Column("YNR", "原内容"),         Column("XNR", "新内容"),             Column("BGYY", "变更原因"),
                 Column("BS", "更新历史记录"),    Column("SQR", "申请人"),             Column("SHR", "审核人"),
                 Column("SHRQ", "审核日期", date, day), Column("YJ", "审核意见")};
    EntryField requester = Field("SQR", "申 请 人：");
    // Shown but not entered: the dialog fills it with the session's operator when a new request is
    // loaded.
    requester.readOnly = true;
    EntryField reason = Field("BGYY", "变更原因：");
    reason.defaultValue = QStringLiteral("前期录入错误");
    // LX, BM, MC, XM and BS are missing here because the dialog writes them from its own controls.
    // `required` stays empty too: checkRecord does the checks, as several of them concern controls
    // the frame does not know.
    r.entry = {.className = QStringLiteral("TFormGSP_SJXGJL_Add"),
               .caption = QStringLiteral("数据修改申请"),
               .dateLabel = QStringLiteral("申请日期："),
               .fields = {DepartmentField(), Field("YNR", "原 内 容："), Field("XNR", "新 内 容："), requester, reason}};
    r.doubleClickEdits = true;
    return r;
}

} // namespace

RegisterDef ChangeRequestRegister()
{
    RegisterDef r = requestRegister();
    // The argument's value is set by the list window's tbHZClick under the same name.
    r.filters << forms::ListFilter::bound(QStringLiteral("YJ=?"), kOpinionArgument);
    // Only the built-in administrator deletes an agreed request; the delete itself re-checks.
    r.deleteRefusal = [](db::Dataset &row) {
        return row.FieldByName(QStringLiteral("YJ")).AsString() == kAgreed && !IsBuiltInAdministrator()
                   ? QStringLiteral("该记录已审核，不能删除！")
                   : QString();
    };
    r.remove = [](const QVariant &key) {
        // The built-in administrator's delete carries no condition on the state, so agreed
        // requests go as well.
        if (IsBuiltInAdministrator()) {
            MainDb().execute(QStringLiteral("delete from GSP_SJXGJL where ID=?"), {key});
            return QString();
        }
        // The state is tested in the delete itself, since the request may have been agreed after
        // the list was read. The null test is needed because in SQL a null YJ is not "<>" to
        // anything. A count of 0 also covers a row that is already gone.
        const int deleted = MainDb().execute(QStringLiteral("delete from GSP_SJXGJL where ID=? and (YJ is null or YJ<>?)"), {key, kAgreed});
        return deleted == 1 ? QString() : QStringLiteral("该记录已审核，不能删除！");
    };
    return r;
}

RegisterDef ChangeApprovalRegister()
{
    RegisterDef r = requestRegister();
    r.formName = QStringLiteral("TFormGSP_SJXGJL_Audit");
    r.caption = QStringLiteral("数据修改审批");
    // Decided requests drop out of this list the next time it is read.
    r.filters << forms::ListFilter::fixed(kPending, {});
    // A double click would otherwise open the entry dialog, although this window hides the buttons
    // for adding and editing.
    r.doubleClickEdits = false;
    // Only a request still pending leaves the table here.
    r.remove = [](const QVariant &key) {
        const int deleted = MainDb().execute(QStringLiteral("delete from GSP_SJXGJL where ID=? and ") + kPending, {key});
        return deleted == 1 ? QString() : documents::kStateChangedMessage;
    };
    r.adjust = [](forms::ListWindowDef &d) { d.department.label = QStringLiteral("部    门："); };
    return r;
}

// ---- the request dialog ----------------------------------------------------------------------

TFormGSP_SJXGJL_Add::TFormGSP_SJXGJL_Add(QWidget *owner, const RegisterDef &def, db::Dataset *rows)
    : RegisterDialog(owner, def, rows)
{
    QGridLayout *grid = FieldsGrid();
    // The kinds stand between the date (rows 0-1) and the contents: the frame's rows move down.
    const int kindRows = ChangeKinds().size();
    // Positions are collected completely before anything is moved, so the shifting cannot disturb
    // the reading. With five kinds, a widget in row 2 goes to row 7.
    QList<std::tuple<QWidget *, int, int>> moved;
    for (int row = grid->rowCount() - 1; row >= 2; --row)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (QLayoutItem *item = grid->itemAtPosition(row, column); item && item->widget())
                moved.append({item->widget(), row, column});
    for (const auto &[widget, row, column] : moved) {
        grid->removeWidget(widget);
        grid->addWidget(widget, row + kindRows, column);
    }

    // Keeps the order of ChangeKinds(), so the loop below can use one index for both lists.
    const QStringList catalogueTables = [] {
        QStringList t;
        for (const ChangeKind &k : ChangeKinds())
            t << k.table;
        return t;
    }();
    for (int i = 0; i < kindRows; ++i) {
        const ChangeKind &k = ChangeKinds()[i];
        KindControls c;
        c.radio = new QRadioButton(k.caption, this);
        c.radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        c.code = new QLineEdit(this);
        c.code->setObjectName(QStringLiteral("Edit_BM%1").arg(i + 1));
        c.name = new QLineEdit(this);
        c.name->setObjectName(QStringLiteral("Edit_MC%1").arg(i + 1));
        // The name comes from the record that LookUp finds and is not typed.
        c.name->setReadOnly(true);
        c.item = new QComboBox(this);
        c.item->setObjectName(QStringLiteral("ComboBox_XM%1").arg(i + 1));
        auto *line = new QHBoxLayout;
        line->addWidget(c.radio);
        // Here the combo holds the document type and stands before the number, because LookUp
        // needs the type to know which table to search.
        if (i == kBusinessKind) {
            for (const auto &[name, table] : ChangeDocumentKinds())
                c.item->addItem(name);
            c.item->setCurrentIndex(-1);
            line->addWidget(c.item);
            line->addWidget(new QLabel(QStringLiteral("单据编号："), this));
            line->addWidget(c.code);
            line->addWidget(new QLabel(QStringLiteral("单据日期："), this));
            line->addWidget(c.name);
            // `activated` comes from the operator's choice alone, not from setCurrentIndex, so
            // this handler needs no m_showing test.
            connect(c.item, &QComboBox::activated, this, [this, i] {
                if (m_kind == i)
                    setText("XM", m_kinds[i].item->currentText());
            });
        } else {
            // Any text can be typed here; checkRecord refuses a caption that leads to no
            // changeable column.
            c.item->setEditable(true);
            c.item->addItems(ChangeItems(MainDb(), catalogueTables[i]));
            c.item->setCurrentIndex(-1);
            c.choice = new QPushButton(QStringLiteral("..."), this);
            c.choice->setObjectName(QStringLiteral("btChoice%1").arg(i + 1));
            // Otherwise Enter in one of the dialog's edit boxes could press this button and open
            // the picker.
            c.choice->setAutoDefault(false);
            c.choice->setMaximumWidth(30);
            line->addWidget(c.code);
            line->addWidget(c.choice);
            line->addWidget(c.name);
            line->addWidget(new QLabel(QStringLiteral("变更项目："), this));
            line->addWidget(c.item);
            connect(c.choice, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChoiceClick(); }); });
            // This signal also fires when showKind fills the box; without the m_showing test,
            // drawing the controls would write back into the record.
            connect(c.item, &QComboBox::currentTextChanged, this, [this, i](const QString &text) {
                if (m_kind == i && !m_showing)
                    setText("XM", text);
            });
        }
        // editingFinished comes on Enter and again when the box loses focus. The modified flag
        // limits the search to text really typed, and it is cleared before the search because a
        // message or picker takes the focus and would start a second one.
        connect(c.code, &QLineEdit::editingFinished, this, [this, i] {
            if (m_kind != i || m_showing || !m_kinds[i].code->isModified())
                return;
            m_kinds[i].code->setModified(false);
            RunGuarded(this, [this, i] { LookUp(m_kinds[i].code->text().trimmed(), true); });
        });
        // Clicking the kind already chosen does nothing; going through ChooseKind would clear the
        // code and item entered.
        connect(c.radio, &QRadioButton::clicked, this, [this, i] {
            if (m_kind != i)
                ChooseKind(i, true);
        });
        // The kinds fill the rows freed above: 2 to 6 with five kinds.
        grid->addLayout(line, 2 + i, 0, 1, 3);
        m_kinds << c;
    }

    const int row = grid->rowCount();
    m_history = new QCheckBox(QStringLiteral("在基础数据审批通过的同时修改历史记录"), this);
    m_history->setObjectName(QStringLiteral("CheckBox_BS"));
    grid->addWidget(m_history, row, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("(业务数据的审批执行仅保留记录，单据的修改需审批人手工处理。)"), this), row + 1, 0, 1, 3);
    connect(m_history, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            setText("BS", on ? QStringLiteral("T") : QStringLiteral("F"));
    });
    if (QWidget *date = Control(QStringLiteral("RQ")))
        date->setEnabled(!Settings().BillDateLocked);

    // The first record was read before these controls existed.
    connect(this, &RegisterDialog::recordLoaded, this, [this] { loaded(); });
    loaded();
}

// Writes only a different value, so showing or checking a record does not mark untouched columns
// as changed. The frame asks about unsaved changes and writes changed columns on that basis.
void TFormGSP_SJXGJL_Add::setText(const char *field, const QString &value)
{
    db::Field &f = Record().FieldByName(QLatin1String(field));
    if (f.AsString() != value)
        f.SetAsString(value);
}

// Brings the dialog's own controls in line with the record just read, on opening and after each
// move to another record.
void TFormGSP_SJXGJL_Add::loaded()
{
    db::Dataset &r = Record();
    const bool fresh = r.FieldByName(QStringLiteral("ID")).IsNull();
    if (fresh) {
        // What the frame's defaults leave to this register.
        setText("SQR", Session().OperatorName);
        setText("BS", QStringLiteral("F"));
    }
    const QString kind = r.FieldByName(QStringLiteral("LX")).AsString();
    // A new request, or one whose LX matches no kind, starts on the first kind.
    int chosen = 0;
    for (int i = 0; i < ChangeKinds().size(); ++i)
        if (ChangeKinds()[i].kind == kind)
            chosen = i;
    // Not by the operator, so the stored code, name and item are kept.
    ChooseKind(chosen, false);
    {
        // Without the blocker, `toggled` would write BS while the record is merely being shown, as
        // m_showing is already false again here.
        const QSignalBlocker block(m_history);
        m_history->setChecked(r.FieldByName(QStringLiteral("BS")).AsString() == QLatin1String("T"));
    }
    // An agreed request can be viewed but not saved; a refused one keeps the button so that it can
    // be submitted again.
    SaveButton()->setVisible(r.FieldByName(QStringLiteral("YJ")).AsString() != kAgreed);
}

void TFormGSP_SJXGJL_Add::ChooseKind(int kind, bool byOperator)
{
    m_kind = kind;
    // Code, name and item belong to the kind left behind and mean nothing under the new one, so
    // they are cleared.
    if (byOperator) {
        setText("BM", {});
        setText("MC", {});
        setText("XM", {});
    }
    showKind();
}

// Draws the rows of all kinds from the record: the chosen one shows BM, MC and XM, the others are
// emptied and disabled. The record is the source, so callers change it first and then call this.
void TFormGSP_SJXGJL_Add::showKind()
{
    m_showing = true;
    db::Dataset &r = Record();
    for (int i = 0; i < m_kinds.size(); ++i) {
        const KindControls &c = m_kinds[i];
        const bool on = i == m_kind;
        {
            const QSignalBlocker block(c.radio);
            c.radio->setChecked(on);
        }
        c.code->setText(on ? r.FieldByName(QStringLiteral("BM")).AsString() : QString());
        c.code->setModified(false);
        c.name->setText(on ? r.FieldByName(QStringLiteral("MC")).AsString() : QString());
        const QString item = on ? r.FieldByName(QStringLiteral("XM")).AsString() : QString();
        // An editable box can show any stored text. The pick-only box needs an index, and findText
        // gives -1 for an unknown type, which leaves it blank.
        if (c.item->isEditable())
            c.item->setCurrentText(item);
        else
            c.item->setCurrentIndex(c.item->findText(item));
        // The name box is not disabled below, so its focus policy is what keeps Tab from stopping
        // in the rows not chosen.
        for (QWidget *w : {static_cast<QWidget *>(c.code), static_cast<QWidget *>(c.name), static_cast<QWidget *>(c.item)})
            w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
        c.code->setEnabled(on);
        c.item->setEnabled(on);
        if (c.choice)
            c.choice->setEnabled(on);
    }
    m_showing = false;
}

// Finds the record meant by `text` and stores its code and name in the request. Typed text
// searches widely; a drug code from the picker is matched exactly. If nothing is found or the
// choice is cancelled, the box returns to the record's code.
void TFormGSP_SJXGJL_Add::LookUp(const QString &text, bool typed)
{
    // An empty text would make the pattern "%%", which matches any text.
    if (text.isEmpty())
        return;
    const ChangeKind &k = ChangeKinds()[m_kind];
    KindControls &c = m_kinds[m_kind];
    db::Dataset found(&MainDb());
    const db::Dialect &dialect = MainDb().dialect();
    // Escaping makes a typed "%" or "_" stand for itself instead of acting as a wildcard.
    const QString pattern = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
    if (m_kind == kBusinessKind) {
        const QString document = Record().FieldByName(QStringLiteral("XM")).AsString();
        const auto table = std::find_if(ChangeDocumentKinds().cbegin(), ChangeDocumentKinds().cend(),
                                        [&document](const auto &d) { return d.first == document; });
        if (table == ChangeDocumentKinds().cend()) {
            warn(this, QStringLiteral("请先选择[单据类型]！"));
            c.item->setFocus();
            return;
        }
        // The aliases give the document's number and date the field names the shared end of this
        // method reads. The table name comes from the constant list; the number is bound.
        found.SetSQL(QStringLiteral("select ID as BM,RQ as MC from ") + table->second + QStringLiteral(" where ID=?"));
        found.SetParams({text});
    } else if (k.drug) {
        // Both drug kinds search BM_YP. For 首营品种 the code is then used against YPBM of
        // GSP_FirstMedicine, and agreement is what answers when no such row exists.
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=?")
                     + (typed ? QStringLiteral(" or TM=? or ") + dialect.likeTest(QStringLiteral("JP")) + QStringLiteral(" or ")
                                    + dialect.likeTest(QStringLiteral("MC"))
                              : QString())
                     + QStringLiteral(" order by LB,BM"));
        // Four values for BM, TM, JP and MC in that order, or the code alone; the list must match
        // the question marks of the statement chosen above.
        found.SetParams(typed ? QVariantList{text, text, pattern, pattern} : QVariantList{text});
    } else {
        // The brackets make QY_FLAG='T' apply to each of the alternatives; without them it would
        // bind to the last one only. A code from the partner picker goes through this same search.
        found.SetSQL(QStringLiteral("select * from BM_WLDW where (BM=? or ") + dialect.likeTest(QStringLiteral("JP"))
                     + QStringLiteral(" or ") + dialect.likeTest(QStringLiteral("DH")) + QStringLiteral(" or ")
                     + dialect.likeTest(QStringLiteral("SJ")) + QStringLiteral(") and QY_FLAG='T'"));
        found.SetParams({text, pattern, pattern, pattern});
    }
    found.Open();
    if (found.IsEmpty()) {
        warn(this, k.notFound);
        c.code->setText(Record().FieldByName(QStringLiteral("BM")).AsString());
        c.code->setFocus();
        return;
    }
    // With several matches the operator picks one, and the dataset's current row is used
    // afterwards. The pickers return true on cancel. A document number is taken as found, without
    // a choice.
    if (m_kind != kBusinessKind && found.RecordCount() > 1) {
        const bool cancelled = k.drug ? PickDrugRow(found) : PickPartnerRow(found);
        if (cancelled || !found.Active() || found.IsEmpty()) {
            c.code->setText(Record().FieldByName(QStringLiteral("BM")).AsString());
            return;
        }
    }
    setText("BM", found.FieldByName(QStringLiteral("BM")).AsString());
    const db::Field &name = found.FieldByName(QStringLiteral("MC"));
    // For a document the "name" is its date, stored as text without the time.
    setText("MC", m_kind == kBusinessKind ? name.AsDateTime().toString(QStringLiteral("yyyy-MM-dd")) : name.AsString());
    showKind();
}

void TFormGSP_SJXGJL_Add::btChoiceClick()
{
    // Business data has no picker; its number is typed.
    if (m_kind == kBusinessKind)
        return;
    if (ChangeKinds()[m_kind].drug) {
        QStringList list{QString(), QStringLiteral("0")};
        if (ChooseDrugs(list) && !list.isEmpty())
            LookUp(list.value(0), false);
        return;
    }
    QString code, name;
    if (ChoosePartner(code, name, QStringLiteral("GHS")))
        LookUp(code, false);
}

// Runs at save and stops at the first thing missing, putting the focus on its control. The Check
// functions return true when they have found a fault.
bool TFormGSP_SJXGJL_Add::checkRecord()
{
    // The typed caption is taken without outer spaces, since ChangeColumn compares it with the
    // dictionary as it stands.
    if (ItemBox(m_kind)->isEditable())
        setText("XM", ItemBox(m_kind)->currentText().trimmed());
    db::Dataset &r = Record();
    const auto value = [&r](const char *field) { return r.FieldByName(QLatin1String(field)).AsString(); };
    const auto refused = [this](QWidget *control) {
        if (control)
            control->setFocus();
        return false;
    };
    if (CheckSelected(this, value("BMBM"), QStringLiteral("部门")))
        return refused(Control(QStringLiteral("BMBM")));
    const ChangeKind &k = ChangeKinds()[m_kind];
    if (m_kind == kBusinessKind) {
        if (CheckSelected(this, value("XM"), QStringLiteral("单据类型")))
            return refused(ItemBox(m_kind));
        if (CheckFilled(this, value("BM"), QStringLiteral("单据编号")))
            return refused(CodeEdit(m_kind));
    } else {
        if (CheckSelected(this, value("BM"), k.kind))
            return refused(CodeEdit(m_kind));
        if (CheckSelected(this, value("XM"), QStringLiteral("变更项目")))
            return refused(ItemBox(m_kind));
        // The same resolution as at agreement, so an item that could not be applied is turned down
        // now. Whether the new content fits the column's type is tested only at agreement.
        if (ChangeColumn(MainDb(), k.kind, value("XM")).isEmpty()) {
            warn(this, UnchangeableItemMessage(value("XM")));
            return refused(ItemBox(m_kind));
        }
    }
    if (CheckFilled(this, value("YNR"), QStringLiteral("原内容")))
        return refused(Control(QStringLiteral("YNR")));
    if (CheckFilled(this, value("XNR"), QStringLiteral("新内容")))
        return refused(Control(QStringLiteral("XNR")));
    if (CheckFilled(this, value("BGYY"), QStringLiteral("变更原因")))
        return refused(Control(QStringLiteral("BGYY")));
    // The kind reaches the record here; until then it exists only as m_kind.
    setText("LX", k.kind);
    // Saving a refused request submits it again.
    if (!r.FieldByName(QStringLiteral("YJ")).IsNull())
        setText("YJ", {});
    return true;
}

void TFormGSP_SJXGJL_Add::writeRecord()
{
    db::Transaction t(MainDb());
    // A new request has no ID yet and no stored row to check.
    const QVariant id = Record().FieldByName(QStringLiteral("ID")).Value();
    // An approver may have agreed it since it was read: then nothing is written. The update
    // holds the row until the save commits.
    if (!id.isNull()
        && MainDb().execute(QStringLiteral("update GSP_SJXGJL set YJ=YJ where ID=? and (YJ is null or YJ<>?)"), {id, kAgreed}) != 1)
        throw BusinessError(documents::kStateChangedMessage);
    // The cached changes are settled by CommitUpdates after the commit, so a commit that throws
    // does not reach that step.
    Record().ApplyUpdates(false);
    t.commit();
    Record().CommitUpdates();
}

// ---- the windows -----------------------------------------------------------------------------

TFormGSP_SJXGJL_List::TFormGSP_SJXGJL_List(QWidget *owner) : RegisterWindow(owner, ChangeRequestRegister())
{
    // Worked out once, before anything is inserted: the label goes in one place ahead of the
    // search button, and the three radio buttons follow at at + 1 to at + 3.
    const int at = PanelRow()->indexOf(SearchButton()) - 1;
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("审核意见："), Panel()));
    int index = 0;
    for (const QString &caption : {kAgreed, kRefused, QStringLiteral("全部")}) {
        auto *b = new QRadioButton(caption, Panel());
        b->setObjectName(QStringLiteral("RadioButton_YJ%1").arg(index));
        PanelRow()->insertWidget(at + 1 + index++, b);
        m_opinions << b;
    }
    m_opinions.last()->setChecked(true);
}

void TFormGSP_SJXGJL_List::tbHZClick()
{
    // The order of the buttons in the constructor decides: 0 is agreed, 1 is refused, and the rest
    // is 全部.
    const int chosen = m_opinions[0]->isChecked() ? 0 : m_opinions[1]->isChecked() ? 1 : 2;
    // Has to be set before the base class runs the list, as the YJ filter takes its value from
    // this argument; 全部 passes an empty text.
    SetArgument(kOpinionArgument, chosen == 0 ? kAgreed : chosen == 1 ? kRefused : QString());
    RegisterWindow::tbHZClick();
}

void TFormGSP_SJXGJL_List::runEntry(db::Dataset *rows)
{
    // Uses the definition held by this window instead of building a new one, so list and dialog
    // agree.
    TFormGSP_SJXGJL_Add dialog(this, Register(), rows);
    ui::runModal(dialog);
}

TFormGSP_SJXGJL_Audit::TFormGSP_SJXGJL_Audit(QWidget *owner) : RegisterWindow(owner, ChangeApprovalRegister())
{
    // Requests are filed in the list; here they are only decided or deleted.
    AddButton()->hide();
    EditButton()->hide();
    const auto add = [this](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, Panel());
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        // Each button goes directly before the exit button, so the order of the two calls is the
        // order shown: agree, then refuse.
        PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), b);
        return b;
    };
    m_agree = add(QStringLiteral("同意(&Y)"), "btAgree");
    m_refuse = add(QStringLiteral("不同意(&N)"), "btRefuse");
    connect(m_agree, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAgreeClick(); }); });
    connect(m_refuse, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btRefuseClick(); }); });
    // Lists the pending requests as soon as the window is built, without waiting for a search.
    tbHZClick();
}

void TFormGSP_SJXGJL_Audit::btAgreeClick()
{
    decide(true);
}

void TFormGSP_SJXGJL_Audit::btRefuseClick()
{
    decide(false);
}

// The common path of both buttons: ask, decide, then read the list again. A refusal text and an
// exception are shown differently, and in both cases the list is left as it is.
void TFormGSP_SJXGJL_Audit::decide(bool agree)
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    const QString question = agree ? QStringLiteral("您确信已同意执行该数据修改申请吗?") : QStringLiteral("您确信不同意执行该数据修改申请吗?");
    // No is the preset answer, so a stray Enter does not decide a request.
    if (ui::question(question, kPrompt, ui::Buttons::YesNo, ui::Answer::No, this) != ui::Answer::Yes)
        return;
    const qint64 id = Rows().FieldByName(QStringLiteral("ID")).AsInteger();
    QString refusal;
    // An exception means the database work failed and is shown with its reason; a returned text
    // means the request could not be decided, for example because another approver was faster.
    try {
        refusal = agree ? AgreeChangeRequest(MainDb(), id, Session().OperatorName, GetServerDate())
                        : RefuseChangeRequest(MainDb(), id, Session().OperatorName, GetServerDate());
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, agree ? QStringLiteral("同意失败！") : QStringLiteral("不同意失败！"), FailureReason(e), kPrompt,
                             MB_OK | MB_ICONWARNING);
        return;
    }
    if (!refusal.isEmpty()) {
        warn(this, refusal);
        return;
    }
    // The decided request no longer meets the pending filter, so reading again removes it from the
    // list.
    tbHZClick();
}

} // namespace lumora::gsp
