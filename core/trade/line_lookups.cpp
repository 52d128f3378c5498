/*
 * Answers the questions that come up while a document's lines are entered: discounts, departments,
 * warehouses, shelf locations, prices, and whether the stored document has changed in the
 * meantime. Functions that need the database go through mainConnection(), which throws when there
 * is none. Values are bound as parameters, while column names passed in are checked against the
 * schema catalog first, because names cannot be bound. FillLineWarehouses and the two last-price
 * functions also write into the line dataset; the others leave the datasets they are given
 * unchanged.
 */
#include "core/trade/line_lookups.h"

#include "core/session/checks.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/messages.h"
#include "core/session/texts.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"
#include "schema/catalog.h"


#include <cmath>

namespace lumora::core {

namespace {

const QString kCaption = QStringLiteral("提示：");

db::Connection &mainConnection()
{
    if (!FormDM || !FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *FormDM->MainConnection;
}

const schema::Table &declaredTable(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *t;
}

// A column of a declared table as written in SQL.
QString columnName(const QString &table, const QString &column)
{
    // Callers splice the returned name into SQL text, so an undeclared column must throw here
    // instead of reaching the statement.
    if (!declaredTable(table).column(column))
        throw db::DbError(QStringLiteral("字段[%1.%2]不存在").arg(table, column));
    return db::Dialect::quote(column);
}

// Returns true so that a caller can show the message and report the refusal in one return
// statement.
bool refuse(QWidget *window, const QString &message)
{
    ShowMsgBox(window, message, kCaption, MB_OK | MB_ICONWARNING);
    return true;
}

QString fieldText(db::Dataset &ds, const char *name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

} // namespace

// --- Look-ups while lines are entered ------------------------------------------------------

double GetMemberLevelDiscount(const QString &level)
{
    return db::convert::toFloat(
        mainConnection().scalar(QStringLiteral("select full_discount from BM_HYJB where BM=?"), {level}));
}

// Sums over all dates, counting only documents whose SH is "T".
double GetAuditedSalesQty(const QString &partner, const QString &drug)
{
    return db::convert::toFloat(mainConnection().scalar(
        QStringLiteral("select sum(M.SL) from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and Z.SH=? and Z.DWBM=? and M.YPBM=?"),
        {QStringLiteral("T"), partner, drug}));
}

// A row of type "科室" answers with its parent's code, any other type with its own. When a dataset
// is passed, its current row is used and the department argument is ignored, so the caller must
// position it first.
QString GetOwningDepartment(const QString &department, db::Dataset *departments)
{
    QString code, parent, type;
    if (departments) {
        if (!departments->Active() || departments->IsEmpty())
            return {};
        code = fieldText(*departments, "BM");
        parent = fieldText(*departments, "FL");
        type = fieldText(*departments, "LX");
    } else {
        QSqlQuery q = mainConnection().query(QStringLiteral("select BM,FL,LX from BM_BM where BM=?"), {department});
        if (!q.next())
            return {};
        code = db::convert::toText(q.value(0));
        parent = db::convert::toText(q.value(1));
        type = db::convert::toText(q.value(2));
    }
    return type == QStringLiteral("科室") ? parent : code;
}

// Picks a warehouse only when the choice is unambiguous: exactly one enabled match is returned,
// two or more leave both outputs empty. No match gives a made-up default if no storage condition
// was asked for (department "03" gives "0301"), and otherwise empty outputs. The outputs are
// cleared before the inputs are read, so they must not be the same variables.
void GetDefaultWarehouse(QString &code, QString &name, const QString &department, const QString &storageCondition)
{
    code.clear();
    name.clear();
    db::Connection &conn = mainConnection();
    QString sql = QStringLiteral("select BM,MC from BM_CK where BMBM=? and QY_FLAG=?");
    QVariantList params{department, QStringLiteral("T")};
    if (!storageCondition.isEmpty()) {
        sql += QStringLiteral("\nand CCTJ=?");
        params << storageCondition;
    }
    // Two rows are enough to tell a single match from several.
    QSqlQuery q = conn.query(sql + QStringLiteral(" order by BM") + conn.dialect().limit(2), params);
    QStringList codes, names;
    while (q.next()) {
        codes << db::convert::toText(q.value(0));
        names << db::convert::toText(q.value(1));
    }
    if (codes.isEmpty() && storageCondition.isEmpty()) {
        code = department + QStringLiteral("01");
        name = QStringLiteral("默认仓库");
    } else if (codes.size() == 1) {
        code = codes.first();
        name = names.first();
    }
}

// The typed code must belong to this department and be enabled. On failure, code and name keep
// their previous values.
bool FindEnabledWarehouse(const QString &department, const QString &typed, QString &code, QString &name)
{
    QSqlQuery q = mainConnection().query(QStringLiteral("select BM,MC from BM_CK where BM=? and BMBM=? and QY_FLAG=?"),
                                         {typed.trimmed(), department, QStringLiteral("T")});
    if (!q.next())
        return false;
    code = q.value(0).toString();
    name = q.value(1).toString();
    return true;
}

// Searches from the most specific place to the most general: the batch in stock (modes 1 and 3),
// then the location set for the drug in this warehouse, then a fallback. The fallback is the
// drug's own HWBH for modes 0 and 3, defaultLocation for modes 1 and 2, and empty for any other
// mode. Without a department, warehouse or drug, only the fallback applies.
QString GetGoodsLocation(const QString &department, const QString &warehouse, const QString &drug,
                         const QString &batch, const QString &defaultLocation, int mode)
{
    db::Connection &conn = mainConnection();
    if (!department.isEmpty() && !warehouse.isEmpty() && !drug.isEmpty()) {
        if ((mode == 1 || mode == 3) && !batch.isEmpty()) {
            QSqlQuery q = conn.query(QStringLiteral("select HWBH from KC_KCDTB\n"
                                                    "where BMBM=?\nand   CKBM=?\nand   YPBM=?\n"
                                                    "and   SCPH=?\nand   KYSL>0"),
                                     {department, warehouse, drug, batch});
            if (q.next()) {
                const QString location = db::convert::toText(q.value(0));
                // A stock row with no location does not end the search; the warehouse's setting is
                // tried next.
                if (!location.isEmpty())
                    return location;
            }
        }
        QSqlQuery q = conn.query(QStringLiteral("select HWBH from YP_HWBH where BMBM=? and CKBM=? and YPBM=?"),
                                 {department, warehouse, drug});
        if (q.next()) {
            const QString location = db::convert::toText(q.value(0));
            if (!location.isEmpty())
                return location;
        }
    }
    if (mode == 0 || mode == 3)
        return db::convert::toText(conn.scalar(QStringLiteral("select HWBH from BM_YP where BM=?"), {drug}));
    if (mode == 1 || mode == 2)
        return defaultLocation;
    return {};
}

// Walks from the last line to the first and leaves the cursor on the first. Lines without a drug
// are not touched. On the others, warehouse and location are overwritten even with empty text,
// which happens when no single warehouse could be chosen for the drug's storage condition.
void FillLineWarehouses(db::Dataset &lines, const QString &department, const QString &warehouseCode,
                        const QString &warehouseName)
{
    if (!lines.Active())
        return;
    db::Connection &conn = mainConnection();
    lines.Last();
    while (!lines.IsEmpty()) {
        const QString drug = fieldText(lines, "YPBM");
        if (!drug.isEmpty()) {
            QString code = warehouseCode, name = warehouseName, location;
            const QString batch = fieldText(lines, "SCPH");
            if (!warehouseCode.isEmpty()) {
                location = GetGoodsLocation(department, code, drug, batch, {}, 3);
            } else {
                QString storage, drugLocation;
                QSqlQuery q = conn.query(QStringLiteral("select CCTJ,HWBH from BM_YP where BM=?"), {drug});
                if (q.next()) {
                    storage = db::convert::toText(q.value(0));
                    drugLocation = db::convert::toText(q.value(1));
                }
                // Chosen anew per line, since the storage condition differs by drug and two lines
                // may end up in different warehouses.
                GetDefaultWarehouse(code, name, department, storage);
                if (!code.isEmpty())
                    location = GetGoodsLocation(department, code, drug, batch, drugLocation,
                                                drugLocation.isEmpty() ? 3 : 1);
            }
            lines.Edit();
            lines.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
            lines.FieldByName(QStringLiteral("CKMC")).SetAsString(name);
            lines.FieldByName(QStringLiteral("HWBH")).SetAsString(location);
            lines.Post();
        }
        // Record numbers start at 1, so this ends the loop after the first line has been handled.
        if (lines.RecNo() <= 1)
            break;
        lines.Prior();
    }
}

namespace {

const char *const kPriceKindCaptions[] = {"成本价", "批发价", "零售价", "会员价", "售价一",
                                   "售价二", "售价三", "售价四", "售价五"};
// Matches the captions above index by index; an entry added to one array needs its partner in the
// other. Cost must stay at index 0, because GetPriceKindNames leaves it out by starting at 1.
const char *const kPriceKindColumns[] = {"CBJJ", "PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};

// Copies the six price columns of the newest document with the same partner and drug into the
// line, and returns the one named by track. A result of 0 can mean no such document, or a track
// that names none of the columns although prices were copied. SH is not tested, so unaudited
// documents count too. Edit and Post are not called here.
double copyLastPrices(const QString &tables, const QString &track, db::Dataset &header, db::Dataset &line)
{
    static const char *const columns[] = {"YJ", "YJ_HS", "DJ", "DJ_HS", "ZK", "RT"};
    db::Connection &conn = mainConnection();
    QSqlQuery q = conn.query(QStringLiteral("select M.YJ,M.YJ_HS,M.DJ,M.DJ_HS,M.ZK,M.RT from %1 where Z.ID=M.ID\n"
                                            "and Z.DWBM=?\nand M.YPBM=?\norder by Z.RQ desc")
                                     .arg(tables)
                                 + conn.dialect().limit(1),
                             {fieldText(header, "DWBM"), fieldText(line, "YPBM")});
    if (!q.next())
        return 0;
    double tracked = 0;
    // The array order must equal the select list, because values are taken by position.
    for (int i = 0; i < int(std::size(columns)); ++i) {
        const QString column = QString::fromLatin1(columns[i]);
        line.FieldByName(column).SetValue(q.value(i));
        if (column.compare(track, Qt::CaseInsensitive) == 0)
            tracked = db::convert::toFloat(q.value(i));
    }
    return tracked;
}

} // namespace

QString GetPriceKindNames(bool withCost)
{
    QStringList names;
    for (int i = withCost ? 0 : 1; i < int(std::size(kPriceKindCaptions)); ++i)
        names << QString::fromUtf8(kPriceKindCaptions[i]);
    return names.join(QLatin1Char(','));
}

// Captions must match exactly. An unknown one gives the default column, or LSJ when that is empty
// as well.
QString GetPriceKindColumn(const QString &caption, const QString &defaultColumn)
{
    for (int i = 0; i < int(std::size(kPriceKindCaptions)); ++i)
        if (caption == QString::fromUtf8(kPriceKindCaptions[i]))
            return QString::fromLatin1(kPriceKindColumns[i]);
    return defaultColumn.isEmpty() ? QStringLiteral("LSJ") : defaultColumn;
}

double GetLastPurchasePrice(db::Dataset &header, db::Dataset &line)
{
    return copyLastPrices(QStringLiteral("RKD_ZB Z,RKD_MX M"), Settings().PurchasePriceTrack, header, line);
}

double GetLastSalePrice(db::Dataset &header, db::Dataset &line)
{
    return copyLastPrices(QStringLiteral("XSD_ZB Z,XSD_MX M"), Settings().SalePriceTrack, header, line);
}

double GetDrugColumn(const QString &column, const QString &drug)
{
    const QString sql = QStringLiteral("select %1 from BM_YP where BM=?").arg(columnName(QStringLiteral("BM_YP"), column));
    return db::convert::toFloat(mainConnection().scalar(sql, {drug}));
}

// Tries the department's price, then a positive fallback, then the drug's column in BM_YP. The
// last step looks up the same column name there, so a column that only YP_PRICE declares throws.
double GetDepartmentPrice(const QString &department, const QString &drug, const QString &column, double fallback)
{
    const QString sql = QStringLiteral("select %1 from YP_PRICE where BMBM=? and YPBM=?")
                            .arg(columnName(QStringLiteral("YP_PRICE"), column));
    std::optional<double> price;
    mainConnection().read(sql, {department, drug}, [&price](QSqlQuery &q) {
        if (q.next())
            price = db::convert::toFloat(q.value(0));
    });
    // The optional separates "no row" from "price 0": a department row with price 0 returns 0 even
    // when the fallback is 9.5.
    if (price)
        return *price;
    if (fallback > 0)
        return fallback;
    return GetDrugColumn(column, drug);
}

// Of the audited promotions that cover the date, the one with the latest RQ wins, and the higher
// ID breaks a tie. A promotion whose BMBM is "%" applies to any department.
double GetPromotionPrice(const QString &department, const QString &drug, const QString &column, const QDate &date)
{
    db::Connection &conn = mainConnection();
    const db::Dialect &d = conn.dialect();
    // Whole days: a period ending on the date includes all of it, whatever time is stored.
    const QString sql = QStringLiteral("select M.%1 from CXD_ZB Z,CXD_MX M where Z.ID=M.ID\n"
                                       "and M.YPBM=? and ? between %2 and %3 and Z.SH=?\n"
                                       "and (%4 or Z.BMBM=?) order by Z.RQ desc,Z.ID desc")
                            .arg(columnName(QStringLiteral("CXD_MX"), column), d.dateText(QStringLiteral("Z.SSSJ1")),
                                 d.dateText(QStringLiteral("Z.SSSJ2")), d.likeTest(QStringLiteral("Z.BMBM")))
                        + d.limit(1);
    // The values follow the order of the question marks; the fourth belongs to the one inside
    // likeTest.
    return db::convert::toFloat(conn.scalar(sql, {drug, date.toString(QStringLiteral("yyyy-MM-dd")),
                                                  QStringLiteral("T"), db::LikePrefix(department),
                                                  QStringLiteral("%")}));
}

QString GetInvoiceKinds()
{
    return QStringLiteral("收据,普通发票,增值税发票");
}

QString GetPaymentKindCodes()
{
    // Code 7 is left out here and has a null name below, so the two lists must be changed
    // together.
    return QStringLiteral("0,1,2,3,4,5,6,8,9");
}

QString GetPaymentKindName(const QString &code)
{
    static const char *const names[] = {"现金",   "存款",     "储值卡",     "医保卡", "代金券",
                                        "支付宝支付", "微信支付", nullptr, "积分兑现金", "多帐户"};
    int n = -1;
    // Text that is not a number, a value outside 0 to 9, and the gap at 7 all give an empty name:
    // "1" gives "存款", "7" and "10" give nothing.
    if (!ParseInt32(code, n) || n < 0 || n >= int(std::size(names)) || !names[n])
        return {};
    return QString::fromUtf8(names[n]);
}

// Returns true when the operation must stop because the stored row differs from what the header
// shows; the message has then been shown. False means unchanged, or no stored row with this ID. An
// unknown kind throws. The header must contain each column that is compared.
bool CheckDocumentState(db::Dataset &header, const QString &kind)
{
    static const QStringList neverPosted = QStringLiteral("SHD,YSD,CLD,QCKCD,QCWLD,QCKMD").split(QLatin1Char(','));
    const QString table = kind + QStringLiteral("_ZB");
    declaredTable(table);
    QStringList columns{QStringLiteral("SH")};
    // PZH is compared just for kinds outside the list, and QR and YS just for "DBD"; the statement
    // selects only what will be compared.
    if (!neverPosted.contains(kind))
        columns << QStringLiteral("PZH");
    const bool transfer = kind == QLatin1String("DBD");
    if (transfer)
        columns << QStringLiteral("QR") << QStringLiteral("YS");

    const QString sql = QStringLiteral("select %1 from %2 where ID=?").arg(columns.join(QLatin1Char(',')),
                                                                            db::Dialect::quote(table));
    QSqlQuery q = mainConnection().query(sql, {fieldText(header, "ID")});
    if (!q.next())
        return false;
    auto changed = [&](const QString &column) {
        // The position in columns is also the position in the select list, so a column must be in
        // the list before it is tested. That is why PZH is guarded by contains().
        return db::convert::toText(q.value(columns.indexOf(column))) != header.FieldByName(column).AsString();
    };
    const QString retry = QStringLiteral("状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");
    // The tests run in a fixed order and the first difference returns, so one message appears even
    // if several states changed.
    if (changed(QStringLiteral("SH")) || (columns.contains(QStringLiteral("PZH")) && changed(QStringLiteral("PZH"))))
        return refuse(nullptr, QStringLiteral("当前单据的审核") + retry);
    if (transfer && changed(QStringLiteral("QR")))
        return refuse(nullptr, QStringLiteral("当前单据的调入收货") + retry);
    if (transfer && changed(QStringLiteral("YS")))
        return refuse(nullptr, QStringLiteral("当前单据的调入验收") + retry);
    return false;
}

} // namespace lumora::core
