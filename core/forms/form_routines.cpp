#include "core/forms/form_routines.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/lists/paging.h"
#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/dialect.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"


#include <optional>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iterator>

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
    if (!declaredTable(table).column(column))
        throw db::DbError(QStringLiteral("字段[%1.%2]不存在").arg(table, column));
    return db::Dialect::quote(column);
}

bool refuse(QWidget *window, const QString &message)
{
    ShowMsgBox(window, message, kCaption, MB_OK | MB_ICONWARNING);
    return true;
}

bool blank(const QString &value)
{
    return value.trimmed().isEmpty();
}

bool parseInt32(const QString &text, int &value)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// The date forms operators type: ISO with "-" or "/" and one- or two-digit month and day, with
// an optional time.
QDateTime parseUserDateTime(const QString &input)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = re.match(input.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    if (!time.isValid())
        return {};
    return QDateTime(date, time);
}

QString fieldText(db::Dataset &ds, const char *name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

} // namespace

// --- Checks --------------------------------------------------------------------------------

QString ChooseStr(bool condition, const QString &text1, const QString &text2)
{
    return condition ? text1 : text2;
}

bool CheckFilled(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, FillInFirst(label));
}

bool CheckSelected(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, QStringLiteral("请先选择[") + label + QStringLiteral("]！"));
}

bool CheckSigned(QWidget *window, const QString &value, const QString &label)
{
    return blank(value) && refuse(window, QLatin1Char('[') + label + QStringLiteral("]还没有签字！"));
}

bool CheckNotZero(QWidget *window, const QString &label, double value)
{
    return isZero(value) && refuse(window, QLatin1Char('[') + label + QStringLiteral("]不能为零！"));
}

bool WarnIf(QWidget *window, bool condition, const QString &message)
{
    return condition && refuse(window, message);
}

bool WarnIfDifferent(QWidget *window, const QString &text1, const QString &text2, const QString &message)
{
    return text1 != text2 && refuse(window, message);
}

bool CheckDateField(QWidget *window, const QString &text, const QString &label, int expiryFlag)
{
    if (text.isEmpty())
        return refuse(window, FillInFirst(label));
    if (text == QStringLiteral("长期") || text == QLatin1String("-"))
        return false;
    const QDateTime when = parseUserDateTime(text);
    if (!when.isValid())
        return refuse(window, QLatin1Char('[') + label + QStringLiteral("]格式不正确！"));
    if (expiryFlag == 1 && when.date() < Session().CurrentRQ)
        return refuse(window, QLatin1Char('[') + label + QStringLiteral("]已过期！"));
    return false;
}

bool IsValidDate(QWidget *window, const QString &text, const QString &label)
{
    if (parseUserDateTime(text).isValid())
        return true;
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的日期！"));
    return false;
}

bool IsValidInteger(QWidget *window, const QString &text, const QString &label)
{
    int value = 0;
    return TryParseInteger(window, text, label, value);
}

bool TryParseInteger(QWidget *window, const QString &text, const QString &label, int &value)
{
    if (parseInt32(text, value))
        return true;
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的整数！"));
    return false;
}

bool TryParseDecimal(QWidget *window, const QString &text, const QString &label, double &value)
{
    if (IsNumber(text)) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok) {
            value = v;
            return true;
        }
    }
    if (!label.isEmpty())
        refuse(window, QLatin1Char('[') + label + QStringLiteral("]不是合法的小数！"));
    return false;
}

// --- Typed figures -------------------------------------------------------------------------

namespace {

// A scanner's or a careless paste's text fills a message box; its start says enough.
QString shownText(const QString &text)
{
    constexpr qsizetype kShown = 30;
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
}

QString figureRefusal(double value, const QString &label, const QString &shown, const FigureRange &range,
                      FigureSign sign)
{
    const int scale = qBound(0, range.scale, 15);
    const double rounded = std::isfinite(value) ? roundHalfAway(value, scale) : value;
    // What the column would store, not what was typed, must fit: 99999999999999.99999 rounds up.
    if (!std::isfinite(rounded) || std::abs(rounded) >= std::pow(10.0, range.precision - range.scale))
        return QLatin1Char('[') + label + QStringLiteral("]的值[") + shown + QStringLiteral("]超出允许范围！");
    if (sign == FigureSign::NotNegative && rounded < 0)
        return QLatin1Char('[') + label + QStringLiteral("]不能为负数！");
    if (sign == FigureSign::Positive && rounded <= 0)
        return QLatin1Char('[') + label + QStringLiteral("]必须大于零！");
    return {};
}

} // namespace

FigureRange ColumnFigureRange(const QString &table, const QString &column)
{
    const schema::Table *t = table.isEmpty() ? nullptr : schema::catalog().find(table);
    const schema::Column *c = t ? t->column(column) : nullptr;
    if (!c || c->type != schema::ColumnType::Numeric || c->width <= 0)
        return {};
    return {c->width, c->scale};
}

FigureRange FieldFigureRange(const db::Field &field)
{
    return ColumnFigureRange(field.DataSet().UpdateTable(), field.Name());
}

TypedFigure ReadTypedFigure(const QString &text, const QString &label, const FigureRange &range, FigureSign sign)
{
    const QString typed = text.trimmed();
    if (!typed.isEmpty() && !IsNumber(typed))
        return {std::nullopt, QLatin1Char('[') + label + QStringLiteral("]的值[") + shownText(typed)
                                  + QStringLiteral("]不是合法的数字！")};
    // An overlong run of digits reads as infinity, which the range refuses.
    const double value = typed.isEmpty() ? 0 : typed.toDouble();
    if (QString refusal = figureRefusal(value, label, shownText(typed), range, sign); !refusal.isEmpty())
        return {std::nullopt, refusal};
    return {value, {}};
}

QString FigureRefusal(double value, const QString &label, const FigureRange &range, FigureSign sign)
{
    return figureRefusal(value, label, QString::number(value, 'g', 15), range, sign);
}

TypedFigure ReadWholeDiscount(const QString &text, const FigureRange &range)
{
    if (!IsNumber(text.trimmed()))
        return {100, {}};
    TypedFigure typed = ReadTypedFigure(text, QStringLiteral("整单折扣"), range, FigureSign::NotNegative);
    if (typed.value)
        typed.value = roundHalfAway(*typed.value, 2);
    return typed;
}

TypedFigure ReadDoses(const QString &text)
{
    if (!IsNumber(text.trimmed()))
        return {1, {}};
    TypedFigure typed = ReadTypedFigure(text, QStringLiteral("付(副)数"), {11, 2});
    if (typed.value)
        typed.value = roundHalfAway(*typed.value, 2);
    return typed;
}

// --- Form routines -------------------------------------------------------------------------

void SetDBEditEditable(QWidget *edit, bool editable)
{
    if (!edit)
        return;
    if (auto *e = qobject_cast<QLineEdit *>(edit))
        e->setReadOnly(!editable);
    else if (auto *t = qobject_cast<QTextEdit *>(edit))
        t->setReadOnly(!editable);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(edit))
        p->setReadOnly(!editable);
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(edit))
        s->setReadOnly(!editable);
    else if (auto *c = qobject_cast<QComboBox *>(edit); c && c->lineEdit())
        c->lineEdit()->setReadOnly(!editable);
    const QPalette standard = QApplication::palette(edit);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, editable ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    edit->setPalette(palette);
}

namespace {

// Parts of compound controls (a combo box's edit, a tab bar's scroll buttons) are not controls
// of the panel themselves.
bool insideCompound(const QWidget *widget, const QWidget *panel)
{
    for (const QWidget *p = widget->parentWidget(); p && p != panel; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p)
            || qobject_cast<const QTabBar *>(p) || qobject_cast<const QAbstractItemView *>(p))
            return true;
    }
    return false;
}

bool insideItemView(const QWidget *widget, const QWidget *form)
{
    for (const QWidget *p = widget->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p))
            return true;
    return false;
}

bool isEditControl(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QAbstractSpinBox *>(w);
}

bool isBitmapButton(const QWidget *w)
{
    if (qobject_cast<const QToolButton *>(w))
        return true;
    const auto *b = qobject_cast<const QPushButton *>(w);
    return b && !b->icon().isNull();
}

bool isButton(const QWidget *w)
{
    return qobject_cast<const QPushButton *>(w) || qobject_cast<const QToolButton *>(w);
}

void lockPanel(QWidget *panel, int tag)
{
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        if (insideCompound(w, panel))
            continue;
        if (tag == 222) {
            if (isEditControl(w) || qobject_cast<QCheckBox *>(w)) {
                w->setEnabled(false);
            } else if (isBitmapButton(w)) {
                w->setEnabled(false);
                w->hide();
            }
        } else {
            if (isEditControl(w))
                w->setEnabled(false);
            else if (qobject_cast<QCheckBox *>(w))
                w->hide();
            else if (isButton(w) && ControlTag(w) > 0)
                w->hide();
        }
    }
}

void lockGrid(QAbstractItemView *grid)
{
    const QColor text = grid->palette().color(QPalette::WindowText);
    if (auto *dataGrid = qobject_cast<ui::DataGrid *>(grid)) {
        dataGrid->setReadOnly(true);
        ui::DataGrid::LayoutUpdate update(*dataGrid);
        for (int i = 0; i < dataGrid->columnCount(); ++i) {
            dataGrid->column(i).setTitleColor(text);
            dataGrid->column(i).setAlwaysShowEditButton(false);
        }
        return;
    }
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (auto *table = qobject_cast<QTableView *>(grid)) {
        // Editable columns have coloured titles; a viewer shows them all alike.
        QHeaderView *header = table->horizontalHeader();
        QPalette palette = header->palette();
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::WindowText, text);
        header->setPalette(palette);
    }
}

QWidget *firstMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

} // namespace

void MakeFormReadOnly(QWidget *form, QWidget *mainWindow)
{
    if (!form)
        return;
    QWidget *centreOn = mainWindow ? mainWindow : firstMainWindow();
    auto *subWindow = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    form->setParent(centreOn, Qt::Window);
    if (subWindow)
        subWindow->deleteLater();
    const QRect area = centreOn ? centreOn->frameGeometry()
                                : (form->screen() ? form->screen()->availableGeometry() : QRect());
    if (area.isValid())
        form->move(area.center() - form->rect().center());

    for (QWidget *w : form->findChildren<QWidget *>()) {
        // A grid's own parts (its frozen columns, cell editors) follow the grid.
        if (insideItemView(w, form))
            continue;
        const int tag = ControlTag(w);
        if (auto *grid = qobject_cast<QAbstractItemView *>(w)) {
            if (tag > 0)
                grid->hide();
            else
                lockGrid(grid);
        } else if (tag == 111) {
            w->hide();
        } else if (tag == 222 || tag == 333) {
            lockPanel(w, tag);
        }
    }
}

void NavigateRecord(QAbstractButton *prior, QAbstractButton *next, db::Dataset *dataset,
                    const QString &direction)
{
    if (!dataset) {
        if (prior)
            prior->hide();
        if (next)
            next->hide();
        return;
    }
    if (direction == QLatin1String("P"))
        dataset->Prior();
    else if (direction == QLatin1String("N"))
        dataset->Next();
    const bool empty = !dataset->Active() || dataset->IsEmpty();
    if (prior)
        prior->setEnabled(!empty && dataset->RecNo() != 1);
    if (next)
        next->setEnabled(!empty && dataset->RecNo() != dataset->RecordCount());
}

namespace {

QString categoryTable(const QString &kind)
{
    static const QPair<const char *, const char *> kinds[] = {
        {"药品营销分类", "BM_YXFL"},
        {"药品功能分类", "BM_GNFL"},
        {"特殊药品分类", "BM_TSFL"},
        {"经营范围分类", "BM_JYFW"},
    };
    for (const auto &[name, table] : kinds)
        if (kind == QString::fromUtf8(name))
            return QString::fromLatin1(table);
    throw db::DbError(QStringLiteral("未知的分类：%1").arg(kind));
}

void fillCategory(QComboBox *combo, const QString &kind, const QString &first)
{
    const QString table = categoryTable(kind);
    combo->clear();
    combo->addItem(first);
    combo->setCurrentIndex(0);
    QSqlQuery q = mainConnection().query(
        QStringLiteral("select MC from\n%1\nwhere QY_FLAG=? order by BM").arg(table), {QStringLiteral("T")});
    while (q.next())
        combo->addItem(db::convert::toText(q.value(0)));
}

} // namespace

void FillCategoryDBCombo(QComboBox *combo, const QString &kind)
{
    fillCategory(combo, kind, QStringLiteral("待定"));
}

void FillCategoryFilterCombo(QComboBox *combo, const QString &kind)
{
    fillCategory(combo, kind, QStringLiteral("全部"));
}

void FillComboFromQuery(db::Dataset &query, QComboBox *combo)
{
    combo->clear();
    for (query.First(); !query.Eof(); query.Next())
        combo->addItem(query.FieldByName(QStringLiteral("MC")).AsString());
}

void ShowLongMessage(const QString &caption, const QString &prompt, const QString &body)
{
    TFormShowMessage dialog(caption, prompt, body, QApplication::activeWindow());
    ui::runModal(dialog);
}

// --- Look-ups while lines are entered ------------------------------------------------------

double GetMemberLevelDiscount(const QString &level)
{
    return db::convert::toFloat(
        mainConnection().scalar(QStringLiteral("select full_discount from BM_HYJB where BM=?"), {level}));
}

double GetAuditedSalesQty(const QString &partner, const QString &drug)
{
    return db::convert::toFloat(mainConnection().scalar(
        QStringLiteral("select sum(M.SL) from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and Z.SH=? and Z.DWBM=? and M.YPBM=?"),
        {QStringLiteral("T"), partner, drug}));
}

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
        if (lines.RecNo() <= 1)
            break;
        lines.Prior();
    }
}

namespace {

const char *const kPriceKindCaptions[] = {"成本价", "批发价", "零售价", "会员价", "售价一",
                                   "售价二", "售价三", "售价四", "售价五"};
const char *const kPriceKindColumns[] = {"CBJJ", "PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};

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

double GetDepartmentPrice(const QString &department, const QString &drug, const QString &column, double fallback)
{
    const QString sql = QStringLiteral("select %1 from YP_PRICE where BMBM=? and YPBM=?")
                            .arg(columnName(QStringLiteral("YP_PRICE"), column));
    std::optional<double> price;
    mainConnection().read(sql, {department, drug}, [&price](QSqlQuery &q) {
        if (q.next())
            price = db::convert::toFloat(q.value(0));
    });
    if (price)
        return *price;
    if (fallback > 0)
        return fallback;
    return GetDrugColumn(column, drug);
}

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
    return QStringLiteral("0,1,2,3,4,5,6,8,9");
}

QString GetPaymentKindName(const QString &code)
{
    static const char *const names[] = {"现金",   "存款",     "储值卡",     "医保卡", "代金券",
                                        "支付宝支付", "微信支付", nullptr, "积分兑现金", "多帐户"};
    int n = -1;
    if (!parseInt32(code, n) || n < 0 || n >= int(std::size(names)) || !names[n])
        return {};
    return QString::fromUtf8(names[n]);
}

bool CheckDocumentState(db::Dataset &header, const QString &kind)
{
    static const QStringList neverPosted = QStringLiteral("SHD,YSD,CLD,QCKCD,QCWLD,QCKMD").split(QLatin1Char(','));
    const QString table = kind + QStringLiteral("_ZB");
    declaredTable(table);
    QStringList columns{QStringLiteral("SH")};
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
        return db::convert::toText(q.value(columns.indexOf(column))) != header.FieldByName(column).AsString();
    };
    const QString retry = QStringLiteral("状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");
    if (changed(QStringLiteral("SH")) || (columns.contains(QStringLiteral("PZH")) && changed(QStringLiteral("PZH"))))
        return refuse(nullptr, QStringLiteral("当前单据的审核") + retry);
    if (transfer && changed(QStringLiteral("QR")))
        return refuse(nullptr, QStringLiteral("当前单据的调入收货") + retry);
    if (transfer && changed(QStringLiteral("YS")))
        return refuse(nullptr, QStringLiteral("当前单据的调入验收") + retry);
    return false;
}

// --- SQL, resources and programs -----------------------------------------------------------

QString GetSqlNowFunction()
{
    return mainConnection().dialect().now();
}

void MakeWhereClause(const QString &condition, QString &clause)
{
    PrependWhere(condition, clause);
}

namespace {

QString errorTextOf(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const db::DbError *>(&e))
        return db->driverText();
    return QString::fromUtf8(e.what());
}

} // namespace

bool ExecSQLCatch(const QString &statement, db::Dataset &query, QString &errorText, const QVariantList &params)
{
    try {
        query.Close();
        db::Connection &conn = query.GetConnection() ? *query.GetConnection() : mainConnection();
        conn.execute(statement, params);
        query.Close();
        return true;
    } catch (const std::exception &e) {
        errorText = errorTextOf(e);
        query.Close();
        return false;
    }
}

bool ExecuteCatch(const QString &statement, QString &errorText, const QVariantList &params)
{
    try {
        mainConnection().execute(statement, params);
        return true;
    } catch (const std::exception &e) {
        errorText = errorTextOf(e);
        return false;
    }
}

namespace {

bool writeFile(const QString &file, const QByteArray &data)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size())
        return false;
    return out.commit();
}

bool saveResource(const QString &path, const QString &file)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeFile(file, in.readAll());
}

bool validResourcePart(const QString &part)
{
    return !part.isEmpty() && !part.contains(QLatin1String("..")) && !part.startsWith(QLatin1Char('/'));
}

} // namespace

bool SaveResourceToFile(const QString &type, const QString &name, const QString &file)
{
    if (!validResourcePart(type) || !validResourcePart(name))
        return false;
    return saveResource(QStringLiteral(":/%1/%2").arg(type, name), file);
}

bool SaveDllResourceToFile(const QString &type, const QString &name, const QString &file)
{
    if (!validResourcePart(type) || !validResourcePart(name))
        return false;
    const QString library = QStringLiteral("Resources.rcc");
    QString path;
    for (const QString &folder : {sys::programFolder(), QCoreApplication::applicationDirPath()}) {
        const QString candidate = QDir(folder).filePath(library);
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    // Its own root keeps the library's entries apart from the program's resources of the same names.
    const QString root = QStringLiteral("/lumora-resource-library");
    if (path.isEmpty() || !QResource::registerResource(path, root))
        return false;
    const bool saved = saveResource(QStringLiteral(":%1/%2/%3").arg(root, type, name), file);
    QResource::unregisterResource(path, root);
    return saved;
}

namespace {

bool canStart(const QString &program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Waits up to the limit; a program still running then is left to run on and frees its QProcess
// when it ends.
int waitWithLimit(const QString &program, const QStringList &args, int timeoutMs)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1)) {
        delete process;
        return 0;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (process->state() != QProcess::NotRunning) {
        QObject::disconnect(process, nullptr, &loop, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return -1;
    }
    const int code = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    delete process;
    return code;
}

} // namespace

int RunAndWait(const QString &commandLine, int timeoutMs)
{
    const QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty() || !canStart(parts.first()))
        return 0;
    const QString program = parts.first();
    const QStringList args = parts.mid(1);
    if (timeoutMs >= 0)
        return waitWithLimit(program, args, timeoutMs);
    return sys::runAndWait(program, args, -1);
}

bool IsWindowOpen(const QString &title)
{
    Q_UNUSED(title);
    return false;
}

namespace {

const std::pair<const char *, QRgb> kColourNames[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},   {"clPurple", 0x800080}, {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},    {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
};

} // namespace

QColor OptionColor(const QString &text)
{
    const QString t = text.trimmed();
    for (const auto &[name, rgb] : kColourNames)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QColor(rgb);
    bool ok = false;
    uint v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toUInt(&ok, 16);
    else
        v = t.toUInt(&ok, 10);
    if (ok)
        return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    const QColor named(t);
    return named.isValid() ? named : QColor(Qt::black);
}

QStringList OptionColorNames()
{
    QStringList names;
    for (const auto &entry : kColourNames)
        names << QLatin1String(entry.first);
    return names;
}

} // namespace lumora::core
