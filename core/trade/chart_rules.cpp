/*
 * Keeps the account tree in BM_KM and the account columns of settlement methods consistent.
 * ReadAccountNode turns an ID into a node whose level follows from the ID itself; a row under that
 * node is checked by AccountRowProblem and then completed by CompleteAccountRow, which derives its
 * ID, full name, parent and level. That order matters, because the new ID embeds the code that was
 * checked. Grid changes stay in the dataset passed in, while EnsureAccountClasses writes to the
 * database directly.
 */
#include "core/trade/chart_rules.h"

#include "core/lists/paging.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>
#include <QTreeWidgetItem>

namespace lumora::core {

namespace {

const QString kTrue = QStringLiteral("T");
const QString kFalse = QStringLiteral("F");

constexpr int kAccountImage = 3;
constexpr int kAccountSelectedImage = 4;

// Gives a drawn row its starting flags: no auxiliary kind, but enabled, so none of the flag
// columns is left null.
void setFlags(db::Dataset &rows)
{
    for (const QString &flag : AuxiliaryColumns())
        rows.FieldByName(flag).SetAsString(kFalse);
    rows.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(kTrue);
}

} // namespace

const std::array<QString, 3> &AuxiliaryColumns()
{
    static const std::array<QString, 3> columns{QStringLiteral("FZ_DW"), QStringLiteral("FZ_BM"),
                                                QStringLiteral("FZ_YG")};
    return columns;
}

void InstallOneAuxiliaryKind(db::Dataset &rows)
{
    for (const QString &flag : AuxiliaryColumns()) {
        // The handler owns a copy of its column name. It reacts only to "T", so the "F" it writes
        // to the other flags cannot set off a chain of further changes.
        rows.FieldByName(flag).OnChange = [flag](db::Field &field) {
            if (field.AsString() != kTrue)
                return;
            // Comparing with "F" rather than "T" also turns a null or empty flag into an explicit
            // "F".
            for (const QString &other : AuxiliaryColumns())
                if (other != flag && field.DataSet().FieldByName(other).AsString() != kFalse)
                    field.DataSet().FieldByName(other).SetAsString(kFalse);
        };
    }
}

// The kinds run parallel to AuxiliaryColumns(), so both must keep the same order. If a row holds
// several ticked flags, the last one wins: FZ_DW and FZ_YG together give "YG".
QString AuxiliaryKind(db::Dataset &row)
{
    static const char *const kinds[] = {"DW", "BM", "YG"};
    QString kind;
    for (std::size_t i = 0; i < AuxiliaryColumns().size(); ++i)
        if (row.FieldByName(AuxiliaryColumns()[i]).AsString() == kTrue)
            kind = QLatin1String(kinds[i]);
    return kind;
}

// Adds one level only; deeper levels need another call with a child's ID as parentId. The parent
// item takes ownership of the new nodes.
void AddAccountNodes(QTreeWidgetItem *parent, db::Connection &conn, const QString &parentId)
{
    QSqlQuery q = conn.query(QStringLiteral("select BM,MC,ID from BM_KM where FL=? order by BM"), {parentId});
    while (q.next()) {
        auto *node = new QTreeWidgetItem({q.value(0).toString() + QLatin1Char('.') + q.value(1).toString()});
        node->setData(0, kNodeCodeRole, q.value(2).toString());
        node->setData(0, kNodeImageRole, kAccountImage);
        node->setData(0, kNodeSelectedImageRole, kAccountSelectedImage);
        node->setData(0, kAccountNameRole, q.value(1).toString());
        parent->addChild(node);
    }
}

const std::array<AccountClass, 5> &AccountClasses()
{
    static const std::array<AccountClass, 5> classes{{
        {"1", "资产类", "借", "&1.资产类"},
        {"2", "负债类", "贷", "&2.负债类"},
        {"3", "权益类", "贷", "&3.权益类"},
        {"4", "成本类", "借", "&4.成本类"},
        {"5", "损益类", "贷", "&5.损益类"},
    }};
    return classes;
}

QStringList AccountTypes()
{
    return QString::fromUtf8("流动资产,长期资产,流动负债,长期负债,所有者权益,成本,营业收入,营业成本及税金,"
                             "期间费用,其它收益,其它损失,所得税,其它类型")
        .split(QLatin1Char(','));
}

// A class row uses its digit as both ID and code, and "*" as its parent, so it is not listed under
// any account. The insert skips an ID that already exists, which makes repeated calls harmless to
// edited rows.
int EnsureAccountClasses(db::Connection &conn)
{
    db::Transaction tx(conn);
    int written = 0;
    for (const AccountClass &c : AccountClasses()) {
        // Another computer may write the same row at the same time: the key decides.
        written += conn.execute(conn.dialect().insertOrIgnore(QStringLiteral("BM_KM"),
                                                              {QStringLiteral("ID"), QStringLiteral("BM"),
                                                               QStringLiteral("MC"), QStringLiteral("FL"),
                                                               QStringLiteral("FX"), QStringLiteral("QY_FLAG")},
                                                              {QStringLiteral("ID")}),
                                {QLatin1String(c.digit), QLatin1String(c.digit),
                                 QStringLiteral("<<%1>>").arg(QString::fromUtf8(c.name)), QStringLiteral("*"),
                                 QString::fromUtf8(c.side), kTrue});
    }
    tx.commit();
    return written;
}

bool IsClassDigitRun(const QString &code)
{
    // The substring test accepts "23" but not "24" or "32". The empty check is needed because
    // every string contains the empty one.
    return !code.isEmpty() && QStringLiteral("12345").contains(code);
}

QStringList AccountPathCodes(const QString &id)
{
    // Splitting an empty string would yield one empty code, and so a level of 1 instead of 0.
    return id.isEmpty() ? QStringList() : id.split(QLatin1Char(','));
}

AccountNode ReadAccountNode(db::Connection &conn, const QString &id)
{
    AccountNode node;
    node.id = id;
    // A single class digit is level 0; otherwise the level is the number of codes in the path, so
    // "1001,100101" is level 2. The ID alone decides this, even when the row does not exist.
    node.level = IsClassDigitRun(id) && id.size() == 1 ? 0 : int(AccountPathCodes(id).size());
    QSqlQuery q = conn.query(QStringLiteral("select BM,QC,FX from BM_KM where ID=?"), {id});
    if (q.next()) {
        node.code = q.value(0).toString();
        node.fullName = q.value(1).toString();
        node.side = q.value(2).toString();
    } else if (node.isClass()) {
        // A class without a row still gets its digit as code, so the prefix rule for the accounts
        // below it keeps working.
        node.code = id;
    }
    return node;
}

// Each later test overwrites the message of an earlier one, so the order of the tests is their
// priority, lowest first. Under node "1001", code "12" with no side fails three tests and reports
// the required four-digit prefix; an empty code outranks everything.
QString AccountRowProblem(const AccountNode &node, const QString &side, const QString &code)
{
    QString problem;
    if (side.trimmed().isEmpty())
        problem = QStringLiteral("当前行[余额方向]还没有填呢！");
    if (IsClassDigitRun(code))
        problem = QStringLiteral("当前行[编码]不能为[%1]！").arg(code);
    if (!code.startsWith(node.code))
        problem = QStringLiteral("当前行[编码]的前%1位必须是[%2]！").arg(node.code.size()).arg(node.code);
    if (code.trimmed().isEmpty())
        problem = QStringLiteral("当前行[编码]还没有填呢！");
    return problem;
}

// Under class "1", code "1001" gets ID "1001" and its own name as full name. Under node "1001",
// code "100101" gets ID "1001,100101" and the parent's full name, " - " and its name.
void CompleteAccountRow(db::Dataset &rows, const AccountNode &node)
{
    const QString code = rows.FieldByName(QStringLiteral("BM")).AsString();
    const QString name = rows.FieldByName(QStringLiteral("MC")).AsString();
    // Rows that already hold these values stay unchanged, so the save writes only real changes.
    const auto put = [&rows](const char *column, const QVariant &value) {
        db::Field &field = rows.FieldByName(QLatin1String(column));
        if (field.AsString() != value.toString())
            field.SetValue(value);
    };
    if (node.isClass()) {
        put("ID", code);
        put("QC", name);
    } else {
        put("ID", node.id + QLatin1Char(',') + code);
        put("QC", node.fullName + QStringLiteral(" - ") + name);
    }
    put("FL", node.id);
    // CC holds the level of the parent node, so a top-level account stores 0.
    put("CC", node.level);
}

QString AccountInsertRefusal(const AccountNode &node)
{
    return node.level >= 3 ? QStringLiteral("科目编码不能超过三级！") : QString();
}

QString AccountDeleteRefusal(db::Connection &conn, const QString &id)
{
    if (id.isEmpty())
        return {}; // not saved yet
    // One row is enough to prove use, so both tests stop at the first. Opening balances are tested
    // before sub-accounts, which decides the message when both apply.
    const QString one = conn.dialect().limit(1);
    if (conn.scalar(QStringLiteral("select 1 from QCKMD_MX where KMID=?") + one, {id}).isValid())
        return QStringLiteral("当前科目在[期初科目余额单]中已使用，不能删除！");
    if (conn.scalar(QStringLiteral("select 1 from BM_KM where FL=?") + one, {id}).isValid())
        return QStringLiteral("请先删除当前科目所属的子科目(明细科目)！");
    return {};
}

QString AccountSourceName(AccountSource source)
{
    switch (source) {
    case AccountSource::Warehouses: return QStringLiteral("仓库或库房");
    case AccountSource::Suppliers: return QStringLiteral("供货商");
    case AccountSource::Customers: return QStringLiteral("客户");
    case AccountSource::Departments: return QStringLiteral("部门");
    case AccountSource::Employees: return QStringLiteral("员工");
    }
    return {};
}

// The dataset must have a connection, as it is used without a check. Appended rows carry no ID,
// full name or level yet; CompleteAccountRow supplies those.
int DrawSubAccounts(db::Dataset &rows, const AccountNode &node, AccountSource source)
{
    QString sql;
    switch (source) {
    // The "where 1=1" lets the enabled test be appended with "and" for each source alike.
    case AccountSource::Warehouses: sql = QStringLiteral("select BM,MC from BM_CK where 1=1"); break;
    case AccountSource::Suppliers: sql = QStringLiteral("select BM,MC from BM_WLDW where DWLX=1"); break;
    case AccountSource::Customers: sql = QStringLiteral("select BM,MC from BM_WLDW where DWLX>1"); break;
    case AccountSource::Departments: sql = QStringLiteral("select BM,MC from BM_BM where 1=1"); break;
    case AccountSource::Employees: sql = QStringLiteral("select BM,MC from BM_YG where 1=1"); break;
    }
    db::Connection *conn = rows.GetConnection();
    QSqlQuery q = conn->query(sql + QStringLiteral(" and QY_FLAG=? order by BM"), {kTrue});
    int appended = 0;
    while (q.next()) {
        const QString code = node.code + q.value(0).toString();
        // Node code "1122" and source code "05" give "112205". Rows posted earlier in this loop
        // are found too, so a source code that occurs twice is appended once.
        if (!rows.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("BM")).isNull())
            continue;
        rows.Append();
        rows.FieldByName(QStringLiteral("BM")).SetAsString(code);
        rows.FieldByName(QStringLiteral("MC")).SetAsString(q.value(1).toString());
        rows.FieldByName(QStringLiteral("FL")).SetAsString(node.id);
        rows.FieldByName(QStringLiteral("FX")).SetAsString(node.side);
        setFlags(rows);
        rows.Post();
        ++appended;
    }
    return appended;
}

// Path "1001,100101" fills KM1BM and KM2BM and clears KM3BM. With setCode, KMBM becomes "100101";
// for an empty path, value(-1) yields an empty string rather than failing.
void SetSettlementAccount(db::Dataset &methods, const QString &path, const QString &fullName, bool setCode)
{
    const QStringList codes = AccountPathCodes(path);
    methods.FieldByName(QStringLiteral("KMQC")).SetAsString(fullName);
    for (int level = 0; level < 3; ++level) {
        db::Field &field = methods.FieldByName(QStringLiteral("KM%1BM").arg(level + 1));
        if (level < codes.size())
            field.SetAsString(codes.at(level));
        else if (!field.IsNull())
            field.Clear();
    }
    if (setCode)
        methods.FieldByName(QStringLiteral("KMBM")).SetAsString(codes.value(codes.size() - 1));
}

void ClearSettlementAccount(db::Dataset &methods)
{
    for (const char *column : {"KMBM", "KMQC", "KM1BM", "KM2BM", "KM3BM"})
        if (db::Field &field = methods.FieldByName(QLatin1String(column)); !field.IsNull())
            field.Clear();
}

} // namespace lumora::core
