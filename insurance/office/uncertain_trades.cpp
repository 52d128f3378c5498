/*
 * Gathers the trades without a known outcome in one in-memory dataset and resolves them on
 * request. Listing fills it from two sources: the front end's list, whose rows have an empty
 * TradeID, and the trade journal, whose rows name their trade. Handling walks those rows, the
 * front end's before the journal's, and then lists again. The note column is shared state as well:
 * handling writes kCheckAtFrontEnd there, listing carries it over by trade id, and the manual
 * check accepts only rows that bear it. Handling has nothing to work on until a listing has filled
 * the rows.
 */
#include "insurance/office/uncertain_trades.h"

#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "insurance/trade_resolution.h"
#include "insurance/yinhai/yinhai.h"
#include "insurance/yinhai/yinhai_resolution.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"

#include <QCoreApplication>

#include <algorithm>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace lumora::insurance {

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kTradeId = QStringLiteral("TradeID");
const QString kNote = QStringLiteral("ZT");

// An Open trade has no answer yet, with a remark when it is flagged late. In another state the
// trade itself is done, and the resolver decides whether its document took it.
QString stateText(db::Connection &c, const TradeResolver &resolver, const Trade &t)
{
    if (t.state == TradeState::Open)
        return t.late ? QStringLiteral("无应答(迟到应答不可识别)") : QStringLiteral("无应答");
    return resolver.takenWithDocument(c, t) ? QStringLiteral("已完成，待确认") : QStringLiteral("已完成，单据未落单");
}

QString field(db::Dataset &ds, const QString &name) { return ds.FieldByName(name).AsString(); }

} // namespace

TFormYB_Yinhai_Confirm::TFormYB_Yinhai_Confirm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormYB_Yinhai_Confirm"));
    setWindowTitle(QStringLiteral("不确定交易处理"));
    // Read once, so listing and handling work for the same vendor even if the setting changes
    // while the dialog is open.
    m_vendor = core::Settings().YbInterfaceType;

    struct Column
    {
        const char *name;
        QString label;
        int size;
    };
    // One table feeds both the dataset's fields and the grid's columns. The names must match those
    // that addRow and the click handlers look up.
    const Column columns[] = {
        {"BusinessSequence", QStringLiteral("交易流水号"), 20}, {"SettlementNumber", QStringLiteral("结算编号"), 20},
        {"DJLX", QStringLiteral("单据类型"), 10},              {"DJID", QStringLiteral("单据号"), 30},
        {"Step", QStringLiteral("交易"), 20},                  {"ZT", QStringLiteral("状态"), 40},
    };
    for (const Column &c : columns)
        Rows.AddField(QLatin1String(c.name), db::FieldType::String, c.size).SetDisplayLabel(c.label);
    Rows.AddField(QStringLiteral("ClaimTime"), db::FieldType::DateTime).SetDisplayLabel(QStringLiteral("时间"));
    // Gets no grid column, yet it decides the handling: empty marks a row of the front end's list,
    // anything else is the journal id.
    Rows.AddField(kTradeId, db::FieldType::String, 40);
    Rows.CreateDataSet();

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&Rows);
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        // Width follows the field size at 7 per character: size 20 gives 140, and the 40 of ZT
        // gives 280.
        for (const Column &c : columns)
            DBGridEh1->addColumn(QLatin1String(c.name), c.label, c.size * 7);
        DBGridEh1->addColumn(QStringLiteral("ClaimTime"), QStringLiteral("时间"), 140);
    }
    DBGridEh1->setReadOnly(true);

    // The three working buttons run their handler inside core::RunGuarded; the exit button needs
    // none of that and goes straight to reject.
    auto button = [this](const char *name, const QString &caption, void (TFormYB_Yinhai_Confirm::*action)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, action] { core::RunGuarded(this, [this, action] { (this->*action)(); }); });
        return b;
    };
    tbHZ = button("tbHZ", QStringLiteral("汇总[&H]"), &TFormYB_Yinhai_Confirm::tbHZClick);
    tbCL = button("tbCL", QStringLiteral("处理[&C]"), &TFormYB_Yinhai_Confirm::tbCLClick);
    tbCheck = button("tbCheck", QStringLiteral("已核实[&K]"), &TFormYB_Yinhai_Confirm::tbCheckClick);
    tbExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    tbExit->setObjectName(QStringLiteral("tbExit"));
    connect(tbExit, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {tbHZ, tbCL, tbCheck, tbExit})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(DBGridEh1, 1);
    resize(900, 480);
}

void TFormYB_Yinhai_Confirm::addRow(const QString &serial, const QString &settlement, const QString &tradeId,
                                    const QString &kind, const QString &number, const QString &step,
                                    const QString &state, const QDateTime &time)
{
    Rows.Append();
    Rows.FieldByName(QStringLiteral("BusinessSequence")).SetAsString(serial);
    Rows.FieldByName(QStringLiteral("SettlementNumber")).SetAsString(settlement);
    Rows.FieldByName(QStringLiteral("DJLX")).SetAsString(kind);
    Rows.FieldByName(QStringLiteral("DJID")).SetAsString(number);
    Rows.FieldByName(QStringLiteral("Step")).SetAsString(step);
    Rows.FieldByName(kNote).SetAsString(state);
    // Rows of the front end's list pass a default QDateTime, which is invalid, so their ClaimTime
    // is left unset.
    if (time.isValid())
        Rows.FieldByName(QStringLiteral("ClaimTime")).SetAsDateTime(time);
    Rows.FieldByName(kTradeId).SetAsString(tradeId);
    Rows.Post();
}

// Rebuilds the whole list: save the notes, empty the dataset, append the front end's trades, then
// the journal's. When insurance is not ready it returns before touching the rows, so the old list
// stays on screen.
void TFormYB_Yinhai_Confirm::tbHZClick()
{
    if (!core::CheckInsuranceReady())
        return;
    core::BusyCursor busy;
    // A note of an earlier walk ("请在医保前端核实") stays with its row.
    QHash<QString, QString> notes;
    // Has to run before EmptyDataSet, which drops the rows these notes are read from.
    for (Rows.First(); !Rows.Eof(); Rows.Next())
        if (field(Rows, kNote) == kCheckAtFrontEnd)
            notes.insert(field(Rows, kTradeId), kCheckAtFrontEnd);
    Rows.EmptyDataSet();
    if (m_vendor == yinhai::kVendor) {
        // The list stays as it was when the front end could not give it.
        const QString unread(QChar(1));
        // Starts as a one-character marker. If the call leaves it untouched, no list was given; an
        // empty string handed back counts as a list that was read and holds nothing.
        QString list = unread;
        yinhai::TFormYB_Yinhai::GetUncertainTrades(this, QString(), list);
        // Handling passes this on to ResolveTrade, so it must tell a failed reading from an empty
        // list.
        m_listRead = list != unread;
        if (!m_listRead)
            list.clear();
        // Commas part the trades and the first bar parts serial from settlement number: "A1|S1,A2"
        // gives A1 with S1, then A2 with an empty number. Further bars stay in the settlement
        // number.
        for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            addRow(item.section(QLatin1Char('|'), 0, 0), item.section(QLatin1Char('|'), 1), {}, {}, {}, {},
                   {}, {});
    }
    // Without a resolver for the vendor the journal adds no rows.
    if (std::unique_ptr<TradeResolver> resolver = MakeTradeResolver(m_vendor)) {
        db::Connection &c = core::MainDb();
        for (const Trade &t : UncertainTrades(c, m_vendor, *resolver)) {
            // The settlement number where the document keeps one apart from the serial (银海's "48").
            const QString kept = resolver->documentSerial(t);
            // The settlement number is left blank when it would only repeat the serial. A saved
            // note takes precedence over the state text.
            addRow(t.serial, kept == t.serial ? QString() : kept, t.id, t.key.kind, t.key.number, t.key.step,
                   notes.value(t.id, stateText(c, *resolver, t)), t.claimTime);
        }
    }
    Rows.First();
}

// Handles the listed trades in two walks, then lists again and marks those still unknown. The
// question defaults to its second button, so a stray Enter does not start the handling.
void TFormYB_Yinhai_Confirm::tbCLClick()
{
    if (core::ShowMsgBox(this,
                         QStringLiteral("您确信要处理列表中的不确定交易吗?") + QLatin1Char('\r')
                             + QStringLiteral("请务必在营业结束时执行该操作，否则可能造成数据混乱！"),
                         kCaption, core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return;
    if (!core::CheckInsuranceReady())
        return;
    db::Connection &c = core::MainDb();
    std::unique_ptr<TradeResolver> resolver = MakeTradeResolver(m_vendor);
    struct Row
    {
        QString serial, tradeId;
    };
    // The walks use this copy, so they do not depend on the dataset's current row or contents
    // while dialogs open and events are processed.
    QList<Row> rows;
    for (Rows.First(); !Rows.Eof(); Rows.Next())
        rows << Row{field(Rows, QStringLiteral("BusinessSequence")), field(Rows, kTradeId)};
    // The front end's list first, bottom-up: a serial it handles closes its journal rows.
    const bool listHandled = m_vendor == yinhai::kVendor && m_listRead;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (!it->tradeId.isEmpty())
            continue;
        // The validation text picks the direction: with one the serial is confirmed, without one
        // it is cancelled.
        const QString validation = yinhai::AuditedReturnValidation(c, it->serial);
        const bool confirmed = validation.isEmpty() ? yinhai::TFormYB_Yinhai::CancelTransaction(this, it->serial)
                                                    : yinhai::TFormYB_Yinhai::ConfirmTransaction(this, it->serial,
                                                                                                validation);
        // True when the chosen call succeeded, so also after a cancel. The last argument tells the
        // journal which of the two it was; after a failure its rows are not closed here.
        if (confirmed)
            yinhai::CloseListedSerial(c, it->serial, !validation.isEmpty());
        QCoreApplication::processEvents();
    }
    // Ids are collected and not marked at once, because the new listing below replaces the rows.
    QSet<QString> unknown;
    if (resolver) {
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            if (it->tradeId.isEmpty())
                continue;
            // Closed meanwhile (by the list, or the resolution of a later row): nothing to do.
            const QList<Trade> waiting = UncertainTrades(c, m_vendor, *resolver);
            // The journal is asked again for each row, so ResolveTrade gets the trade as it stands
            // now. The iterator points into `waiting`, which must live as long as `trade` is used.
            const auto trade = std::find_if(waiting.cbegin(), waiting.cend(),
                                            [&](const Trade &t) { return t.id == it->tradeId; });
            if (trade == waiting.cend())
                continue;
            const Resolution r = ResolveTrade(this, c, *resolver, *trade, listHandled, {});
            // An unknown outcome is remembered for the note, and a refusal is shown if it has a
            // reason. Other results need no message, as the new listing reflects them.
            if (r.kind == Resolution::Kind::Unknown)
                unknown << trade->id;
            else if (r.kind == Resolution::Kind::Refused && !r.reason.isEmpty())
                core::ShowMsgBox(this, r.reason, kCaption, core::MB_OK | core::MB_ICONWARNING);
            QCoreApplication::processEvents();
        }
    }
    core::ShowMsgBox(this, QStringLiteral("不确定交易处理完成！"), kCaption, core::MB_OK);
    tbHZClick();
    // Comes after tbHZClick, which would otherwise rebuild the rows without the new notes. An id
    // that is no longer listed is simply not found.
    for (Rows.First(); !Rows.Eof(); Rows.Next())
        if (unknown.contains(field(Rows, kTradeId))) {
            Rows.Edit();
            Rows.FieldByName(kNote).SetAsString(kCheckAtFrontEnd);
            Rows.Post();
        }
    Rows.First();
}

// Lets the operator settle the current row by hand, which is possible only after a handling has
// left its note there.
void TFormYB_Yinhai_Confirm::tbCheckClick()
{
    // Only a trade the handling could not learn: any other goes through the rule.
    if (Rows.IsEmpty() || field(Rows, kTradeId).isEmpty() || field(Rows, kNote) != kCheckAtFrontEnd)
        return;
    db::Connection &c = core::MainDb();
    // Looked up afresh, as the trade may have changed since the listing. If it is gone or no
    // longer live, nothing is marked and only the list is renewed.
    const std::optional<Trade> t = FindTrade(c, field(Rows, kTradeId));
    if (t && t->live)
        MarkTradeUndone(c, t->id);
    tbHZClick();
}

} // namespace lumora::insurance
