/*
 * Corrects the stock rows of one drug in one warehouse without overwriting postings made in the
 * meantime. StockAdjustment::open loads the rows into a dataset with cached updates, hooks up the
 * recalculated fields and has remember() record the figures. save() locks the rows, reads them
 * again, compares them with that record, and only then writes, commits and records anew.
 * TFormKC_KCTZ edits the same dataset one row at a time and reports the outcome, while
 * OpenStockAdjustment checks the rights before showing it.
 */
#include "stockreports/stock_adjustment.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/field_binder.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/messages.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumora::stockreports {

using namespace lumora::core;

namespace {

// The figures a posting moves: a row holding other figures than those loaded was changed since.
const char *const kFigures[] = {"KCSL", "YDSL", "JCSL", "JRSL", "KYSL", "KCJE", "CBJJ"};

const QString kTip = QStringLiteral("提示：");

// Null reads as 0, so a figure stored as null and one stored as 0 count as unchanged in save().
double number(const QVariant &value)
{
    return value.isNull() ? 0 : value.toDouble();
}

bool sameFigure(double a, double b)
{
    // The tolerance grows with the figures but never falls below 1e-9. 100 and 100.01 differ, as
    // only 1e-7 is allowed there, while 0 and 1e-10 count as equal.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

QString AdjustmentMessage(int rows)
{
    // One row or none shows the formula; with 3 rows the text names the 3 records and points to
    // the delete button.
    if (rows < 2)
        return kAdjustmentFormula;
    return QStringLiteral("共") + QString::number(rows) + QStringLiteral("条记录,有异常,请点击“-”按钮删除多余记录!");
}

StockAdjustment::StockAdjustment(db::Connection &connection) : m_connection(connection), m_rows(&connection) {}

StockAdjustment::~StockAdjustment() = default;

void StockAdjustment::open(const QString &department, const QString &warehouse, const QString &drug,
                           const QString &batch)
{
    m_department = department;
    m_warehouse = warehouse;
    m_drug = drug;
    m_batch = batch;
    QString sql = QStringLiteral("select * from KC_KCDTB where BMBM=? and CKBM=? and YPBM=?");
    QVariantList params{department, warehouse, drug};
    // An empty batch loads all batches of the drug in this warehouse. save() builds its second
    // read by the same rule, so the two conditions must stay alike.
    if (!batch.isEmpty()) {
        sql += QStringLiteral(" and SCPH=?");
        params << batch;
    }
    m_rows.Close();
    m_rows.SetSQL(sql + QStringLiteral(" order by SCPH"));
    m_rows.SetParams(params);
    m_rows.SetUpdateTable(QStringLiteral("KC_KCDTB"));
    m_rows.SetKeyFields(QStringLiteral("BMBM;CKBM;YPBM;SCPH"));
    // Edits and deletions stay in the dataset until save() applies them, so leaving without saving
    // changes nothing in the database.
    m_rows.SetCachedUpdates(true);
    m_rows.Open();
    ApplyFieldDecimals(m_rows);
    AttachBcdSetText(m_rows);

    // The handlers below outlive this call. They capture a reference to the member m_rows and not
    // to a local object.
    db::Dataset &rows = m_rows;
    // Available is stock less reserved less lent plus borrowed: 100 - 10 - 5 + 20 gives 105.
    const auto available = [&rows](db::Field &) {
        rows.FieldByName(QStringLiteral("KYSL"))
            .SetAsFloat(rows.FieldByName(QStringLiteral("KCSL")).AsFloat()
                        - rows.FieldByName(QStringLiteral("YDSL")).AsFloat()
                        - rows.FieldByName(QStringLiteral("JCSL")).AsFloat()
                        + rows.FieldByName(QStringLiteral("JRSL")).AsFloat());
    };
    // The value follows the average cost; a value typed alone never moves the cost back.
    const auto value = [&rows](db::Field &) {
        rows.FieldByName(QStringLiteral("KCJE"))
            .SetAsFloat(RoundMoney(QStringLiteral("库存金额"), rows.FieldByName(QStringLiteral("CBJJ")).AsFloat()
                                                                 * rows.FieldByName(QStringLiteral("KCSL")).AsFloat()));
    };
    // Stock quantity enters both results, the other quantities only the available one and the cost
    // only the value. KYSL and KCJE get no handler here, so setting them starts no further round.
    // With cost 2.5 and quantity 100 the value becomes 250, replacing a value typed earlier.
    m_rows.FieldByName(QStringLiteral("KCSL")).OnChange = [available, value](db::Field &f) {
        available(f);
        value(f);
    };
    for (const char *name : {"YDSL", "JCSL", "JRSL"})
        m_rows.FieldByName(QLatin1String(name)).OnChange = available;
    m_rows.FieldByName(QStringLiteral("CBJJ")).OnChange = value;
    remember();
}

void StockAdjustment::remember()
{
    // Runs after loading and after each successful save, so the next save compares with the state
    // last written and not with the first one loaded.
    m_loaded.clear();
    m_warehouseNames.clear();
    if (!m_rows.Active())
        return;
    // The current position is noted and put back at the end, so recording the figures does not
    // move the dialog to another row. On an empty dataset there is no position to restore.
    const int at = m_rows.RecNo();
    for (int row = 0; row < m_rows.RecordCount(); ++row) {
        const QString batch = m_rows.ValueAt(row, m_rows.FieldByName(QStringLiteral("SCPH"))).toString();
        QVariantMap figures;
        for (const char *name : kFigures)
            figures.insert(QLatin1String(name), m_rows.ValueAt(row, m_rows.FieldByName(QLatin1String(name))));
        // Keyed by batch alone, since department, warehouse and drug are the same for the whole
        // dataset.
        m_loaded.insert(batch, figures);
        m_warehouseNames.insert(batch, m_rows.ValueAt(row, m_rows.FieldByName(QStringLiteral("CKMC"))).toString());
    }
    if (at > 0)
        m_rows.SetRecNo(at);
}

bool StockAdjustment::tracksExpiry() const
{
    // Answers for the current row only, and is false when there is none. The dialog asks again
    // whenever the row changes.
    return m_rows.Active() && !m_rows.IsEmpty() && m_rows.FieldByName(QStringLiteral("YXQX")).AsInteger() > 0;
}

void StockAdjustment::save(const QDate &expiry)
{
    // Tests the recorded rows and not the remaining ones: after the last row is deleted in the
    // dialog the dataset is empty, but the record is not, and the deletion is still saved.
    if (!m_rows.Active() || m_loaded.isEmpty())
        return;
    // The date goes to the current row, and only if it differs, so an unchanged date does not mark
    // the row as edited. An invalid date means there is nothing to set.
    if (tracksExpiry() && expiry.isValid()
        && m_rows.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date() != expiry)
        m_rows.FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(QDateTime(expiry, QTime(0, 0)));

    db::Transaction tx(m_connection);
    documents::StockPoster poster(m_connection);
    QList<documents::StockLock> locks;
    // Locks are taken for the recorded rows, which include those deleted in the dialog, because a
    // deletion must not discard a later posting either.
    for (auto it = m_loaded.cbegin(); it != m_loaded.cend(); ++it)
        locks << documents::StockLock{{m_department, m_warehouse, m_drug, it.key()}, m_warehouseNames.value(it.key())};
    poster.lock(locks);

    // Under the locks: every loaded row must still hold its figures, or the edits would erase
    // what was posted since.
    QString sql = QStringLiteral("select SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ from KC_KCDTB"
                                 " where BMBM=? and CKBM=? and YPBM=?");
    QVariantList params{m_department, m_warehouse, m_drug};
    if (!m_batch.isEmpty()) {
        sql += QStringLiteral(" and SCPH=?");
        params << m_batch;
    }
    // The stored figures by batch, to be matched with m_loaded below.
    QHash<QString, QVariantMap> now;
    m_connection.read(sql, params, [&now](QSqlQuery &q) {
        while (q.next()) {
            QVariantMap figures;
            // Column 0 is the batch, so figure i sits in column i + 1. The select list above must
            // keep the order of kFigures.
            for (int i = 0; i < int(std::size(kFigures)); ++i)
                figures.insert(QLatin1String(kFigures[i]), q.value(i + 1));
            now.insert(q.value(0).toString(), figures);
        }
    });
    // A recorded row that has vanished stops the save just like one with other figures. Batches
    // that appeared since are not compared, as no edit here touches them.
    for (auto it = m_loaded.cbegin(); it != m_loaded.cend(); ++it) {
        const auto stored = now.constFind(it.key());
        if (stored == now.cend())
            throw BusinessError(kStockChangedReason);
        for (const char *name : kFigures) {
            const QString field = QLatin1String(name);
            // Compares the recorded figures, not the edited ones; comparing the edits would turn
            // every correction into a conflict.
            if (!sameFigure(number(it.value().value(field)), number(stored->value(field))))
                throw BusinessError(kStockChangedReason);
        }
    }

    // The order matters: the edits are written inside the transaction, then committed, and only
    // then are the cached changes closed and the figures recorded. An exception on the way leaves
    // before CommitUpdates, so the record still describes the earlier state.
    m_rows.ApplyUpdates(false);
    tx.commit();
    m_rows.CommitUpdates();
    remember();
}

// ---- the dialog --------------------------------------------------------------------------------

TFormKC_KCTZ::TFormKC_KCTZ(QWidget *owner, const QString &department, const QString &departmentName,
                           const QString &warehouse, const QString &warehouseName, const QString &drug,
                           const QString &drugName, const QString &batch)
    : QDialog(owner), m_adjustment(MainDb())
{
    setObjectName(QStringLiteral("FormKC_KCTZ"));
    setWindowTitle(QStringLiteral("库存调整") + QStringLiteral("[部门:") + departmentName + QStringLiteral("][仓库:")
                   + warehouseName + QStringLiteral("][品名:") + drugName + QStringLiteral("]"));
    setModal(true);

    // Opened before the binder and the fields are made, as they work on its dataset.
    m_adjustment.open(department, warehouse, drug, batch);
    db::Dataset &rows = m_adjustment.rows();
    m_binder = std::make_unique<FieldBinder>(rows, this);

    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this, m_binder.get());
    DBEdit_SCPH = fields.edit(0, 0, QStringLiteral("生产批号："), QStringLiteral("SCPH"), 3);
    // The batch is part of the row's key and the key of the recorded figures, so it cannot be
    // edited here.
    DBEdit_SCPH->setReadOnly(true);
    DBEdit_KCSL = fields.edit(1, 0, QStringLiteral("库存数量："), QStringLiteral("KCSL"));
    DBEdit_YDSL = fields.edit(1, 2, QStringLiteral("预订数量："), QStringLiteral("YDSL"));
    DBEdit_JCSL = fields.edit(2, 0, QStringLiteral("借出数量："), QStringLiteral("JCSL"));
    DBEdit_JRSL = fields.edit(2, 2, QStringLiteral("借入数量："), QStringLiteral("JRSL"));
    DBEdit_KYSL = fields.edit(3, 0, QStringLiteral("可用数量："), QStringLiteral("KYSL"));
    // Calculated by the handlers set in open(); typed text would be overwritten at the next change
    // of a quantity.
    DBEdit_KYSL->setReadOnly(true);
    DBEdit_CBJJ = fields.edit(3, 2, QStringLiteral("成本均价："), QStringLiteral("CBJJ"));
    DBEdit_KCJE = fields.edit(4, 0, QStringLiteral("库存金额："), QStringLiteral("KCJE"));
    DBEdit_HWBH = fields.edit(4, 2, QStringLiteral("货位编号："), QStringLiteral("HWBH"));
    DateTimePicker_RQ = new QDateEdit(this);
    DateTimePicker_RQ->setObjectName(QStringLiteral("DateTimePicker_RQ"));
    DateTimePicker_RQ->setCalendarPopup(true);
    DateTimePicker_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    fields.place(5, 0, QStringLiteral("有效期至："), DateTimePicker_RQ);
    Label_YXQZ = fields.lastLabel();

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));

    auto *navigator = new QHBoxLayout;
    const auto navButton = [&](QToolButton *&button, const char *name, const char *text, const char *hint) {
        button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(QString::fromUtf8(text));
        button->setToolTip(QString::fromUtf8(hint));
        navigator->addWidget(button);
    };
    navButton(nbFirst, "nbFirst", "|<", "首行");
    navButton(nbPrior, "nbPrior", "<", "上行");
    navButton(nbNext, "nbNext", ">", "下行");
    navButton(nbLast, "nbLast", ">|", "尾行");
    navButton(nbDelete, "nbDelete", "-", "删除");
    navigator->addStretch(1);

    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Keeps Enter from pressing the button, since keyPressEvent uses that key to move between
    // fields.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&E)"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    navigator->addWidget(BitBtn1);
    navigator->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(lbMessage);
    layout->addLayout(navigator);

    connect(nbFirst, &QToolButton::clicked, this, [this] { SQL_ZB().First(); });
    connect(nbPrior, &QToolButton::clicked, this, [this] { SQL_ZB().Prior(); });
    connect(nbNext, &QToolButton::clicked, this, [this] { SQL_ZB().Next(); });
    connect(nbLast, &QToolButton::clicked, this, [this] { SQL_ZB().Last(); });
    connect(nbDelete, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { nbDeleteClick(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    // The picker follows the current row, so a save never writes one row's date into another.
    connect(&rows, &db::Dataset::currentRowChanged, this, [this] { SQL_ZBAfterDelete(); });
    // The dataset was opened before the connection above existed, so the first row has to be shown
    // by hand.
    SQL_ZBAfterDelete();
}

TFormKC_KCTZ::~TFormKC_KCTZ() = default;

// Refreshes everything that depends on the row count or the current row. It runs at the start, on
// each change of row and after a deletion.
void TFormKC_KCTZ::SQL_ZBAfterDelete()
{
    lbMessage->setText(m_adjustment.message());
    const bool tracked = m_adjustment.tracksExpiry();
    Label_YXQZ->setVisible(tracked);
    DateTimePicker_RQ->setVisible(tracked);
    if (tracked) {
        const QDate expiry = SQL_ZB().FieldByName(QStringLiteral("YXQZ")).AsDateTime().date();
        // A tracked row without a stored date shows the session's date, and saving writes that
        // date unless another is picked. Moving to another row replaces a picked date, so only the
        // one showing at the time of saving is stored.
        DateTimePicker_RQ->setDate(expiry.isValid() ? expiry : Session().CurrentRQ);
    }
}

void TFormKC_KCTZ::nbDeleteClick()
{
    // Deleting asks nothing: the row goes only when the edits are saved.
    if (!SQL_ZB().Active() || SQL_ZB().IsEmpty())
        return;
    SQL_ZB().Delete();
    // The message depends on the number of rows and the picker on the row now current, so both are
    // refreshed after the deletion.
    SQL_ZBAfterDelete();
}

void TFormKC_KCTZ::BitBtn1Click()
{
    // Must come before save(), which reads the dataset and not the edits.
    m_binder->commitTyping();
    try {
        m_adjustment.save(m_adjustment.tracksExpiry() ? DateTimePicker_RQ->date() : QDate());
    } catch (const std::exception &e) {
        // On both paths the deferred messages come out after save() has ended, so no box waits for
        // the user while its transaction is open. The result message follows them.
        FlushDeferredMessages();
        ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), QString::fromUtf8(e.what()), kTip,
                             MB_OK | MB_ICONWARNING);
        return;
    }
    FlushDeferredMessages();
    ShowMsgBox(this, QStringLiteral("保存成功！"), kTip, MB_OK | MB_ICONINFORMATION);
}

void TFormKC_KCTZ::BitBtn2Click()
{
    reject();
}

void TFormKC_KCTZ::keyPressEvent(QKeyEvent *event)
{
    // Handled before anything else, so Escape takes the same way out as the exit button.
    if (event->key() == Qt::Key_Escape) {
        BitBtn2Click();
        return;
    }
    if (EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

bool OpenStockAdjustment(QWidget *owner, const QString &department, const QString &departmentName,
                         const QString &warehouse, const QString &warehouseName, const QString &drug,
                         const QString &drugName, const QString &batch)
{
    // A true result from CheckSpecialRight refuses the operation here. Users from whom costs are
    // hidden are turned away first, as the dialog shows the average cost and the stock value.
    if (Settings().CostHidden || CheckSpecialRight(nullptr, QStringLiteral("KCTZ")))
        return false;
    TFormKC_KCTZ form(owner, department, departmentName, warehouse, warehouseName, drug, drugName, batch);
    ui::runModal(form);
    // True means that the dialog was shown, not that something was saved.
    return true;
}

} // namespace lumora::stockreports
