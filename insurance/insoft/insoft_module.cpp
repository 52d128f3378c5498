/*
 * Talks to the front end through numbered functions: 22 reads the card, 29 tries a settlement, 30
 * settles, 49 confirms or takes back, 31 refunds. Requests are "~"-joined text framed in "$$", and
 * answers come back in the same shape. call() serves the steps that move no money; moneyStep()
 * serves the others and goes through RunMoneyStep with a trade key. The order matters: PreSettle
 * builds and keeps the request that Settle later sends, and the serial that Settle returns is what
 * confirming, taking back and refunding need. The small classes at the end adapt this to core's
 * payment, settler and reverser interfaces.
 */
#include "insurance/insoft/insoft_module.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "insurance/payment_step.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <cstring>
#include <memory>

namespace lumora::insurance {

namespace {

// Serves as the registration name, the lookup name in Current() and the vendor part of each trade
// key, so all three must go on using the same text.
const QString kVendor = QStringLiteral("浙大网新");
const QString kCaption = QStringLiteral("提示");
const QString kSettle = QStringLiteral("30");
const QString kRefund = QStringLiteral("31");
// The two confirmations are steps of their own: the undo may follow a confirmation's failure.
const QString kConfirm = QStringLiteral("49:0");
const QString kTakeBack = QStringLiteral("49:-1");
constexpr int kAnswerSize = 1048576;
// Two levels of separator: "~" stands between the fields of a request or answer, "%%" between the
// items packed inside one field.
const QString kSep = QStringLiteral("~");
const QString kItemSep = QStringLiteral("%%");

using InitFn = int(LUMORA_FRONT_END_CALL *)(const char *data, char *answer, const char *institution);
using ApplyFn = int(LUMORA_FRONT_END_CALL *)(int function, int, int, const char *request, char *answer,
                                             const char *institution);
using CloseFn = InitFn;

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

QString number(double v) { return db::convert::floatText(v); }

// The buffers of one call; shared, since a call that outlives its wait still writes them. The
// answer area is what the front end overwrites in place: "$$", 3000 blanks, "$$", then zeros to
// 1 MiB so that a longer answer stays inside it.
struct Buffers
{
    QByteArray data, request, institution, answer = QByteArray(kAnswerSize, '\0');
    int function = 0;
    int code = 0;

    Buffers()
    {
        // The area is 2 + 3000 + 2 = 3004 bytes; the zeros behind it end the text when the front
        // end writes no more than that.
        const QByteArray area = "$$" + QByteArray(3000, ' ') + "$$";
        std::memcpy(answer.data(), area.constData(), size_t(area.size()));
    }
    // The buffer's text up to its first zero; nullopt when the front end left none.
    std::optional<QString> text() const
    {
        // With no zero anywhere in the buffer the answer has no known end, so it is reported as
        // missing rather than cut off at the buffer's size.
        if (!std::memchr(answer.constData(), 0, size_t(answer.size())))
            return std::nullopt;
        return FromFrontEnd(answer.constData(), int(answer.size()));
    }
};

// Frames the request, so "1~~1" goes out as "$$1~~1$$", and converts it to GBK. `data` stays empty
// here: only the init and close calls use it, and they fill in "$$$$" themselves.
std::shared_ptr<Buffers> buffers(int function, const QString &request)
{
    auto b = std::make_shared<Buffers>();
    b->function = function;
    b->request = ToFrontEnd(QStringLiteral("$$") + request + QStringLiteral("$$"));
    b->institution = ToFrontEnd(core::Settings().YbUserId.trimmed());
    return b;
}

// What a returned call gives: the header fields, or the failure text the operations wrap.
struct Read
{
    // Starts as Unreadable, so the returns in readCall() that set only a text count as unreadable.
    enum class Kind { Fields, CallFailed, Unreadable } kind = Kind::Unreadable;
    QString text;
    QStringList header;
};

// Sorts a returned call in a fixed order: an answer without an end comes first, then a non-zero
// return code, then an answer too short for its frame. A call that failed with a code is therefore
// CallFailed however short its text is.
Read readCall(const Buffers &b, const QString &request)
{
    Read r;
    const std::optional<QString> text = b.text();
    if (!text) {
        r.text = QStringLiteral("医保接口的应答没有结束符");
        return r;
    }
    if (b.code != 0) {
        r.kind = Read::Kind::CallFailed;
        r.text = QStringLiteral("调用医保接口失败\r入口参数:$$") + request + QStringLiteral("$$\r返回结果：") + *text;
        return r;
    }
    if (text->size() < 4) {
        r.text = QStringLiteral("医保接口的应答无法识别");
        return r;
    }
    r.kind = Read::Kind::Fields;
    // Drops two characters at each end and splits the rest: "$$0~ok$$" has 8 characters, the
    // middle 4 are "0~ok", and the header is "0", "ok". A bare "$$$$" gives one empty field, which
    // the callers don't take for state "0".
    r.header = text->mid(2, text->size() - 4).split(kSep);
    return r;
}

// Tells an unreadable amount from a real 0: " 12.50 " gives 12.5 and true, while empty text gives
// false. Callers must look at the result before they use `out`.
bool toAmount(const QString &text, double &out)
{
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok;
}

// Prefers the person number stored with the slip, since another card may have been read since the
// settlement; the person in memory is used only when the row has none.
QString rowPersonNumber(db::Connection &c, const QString &kind, const QString &number)
{
    const QString stored = db::convert::toText(
        c.scalar(QStringLiteral("select PersonNumber from YB_JSXX where DJLX=? and DJID=?"), {kind, number}))
                               .trimmed();
    return stored.isEmpty() ? core::InsuredPerson().YbPersonNumber : stored;
}

} // namespace

// Takes both "%%" and "|" as separators, so "a%%b|c" gives three items. Empty items are kept,
// which matters because callers pick items by position.
QStringList InSoftItems(const QString &field)
{
    QString joined = field;
    return joined.replace(kItemSep, QStringLiteral("|")).split(QLatin1Char('|'));
}

// ---- The diagnosis dialog ----------------------------------------------------------------------

TFormYB_InputDesease::TFormYB_InputDesease(QWidget *owner, const QString &diseaseCode) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormYB_InputDesease"));
    setWindowTitle(QStringLiteral("请输入疾病信息"));
    auto *grid = new QGridLayout(this);
    m_code = new QLineEdit(diseaseCode, this);
    m_code->setObjectName(QStringLiteral("edCode"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edName"));
    for (QLineEdit *edit : {m_code, m_name}) {
        edit->setMaxLength(50);
        edit->installEventFilter(this);
    }
    grid->addWidget(new QLabel(QStringLiteral("疾病编码："), this), 0, 0);
    grid->addWidget(m_code, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("疾病名称："), this), 1, 0);
    grid->addWidget(m_name, 1, 1);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    for (QPushButton *b : {ok, cancel}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Trimmed but not checked: the OK button accepts empty boxes too, so the caller may get an empty
// code or name.
QString TFormYB_InputDesease::code() const { return m_code->text().trimmed(); }
QString TFormYB_InputDesease::name() const { return m_name->text().trimmed(); }

bool TFormYB_InputDesease::eventFilter(QObject *watched, QEvent *event)
{
    // Enter moves on, as the counter's forms do; the buttons take it as a click.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Covers the main Return key and the keypad's Enter. Returning true consumes the key, so
        // it reaches neither the edit nor the dialog's own handling of Enter.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit *>(watched)) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- The module -----------------------------------------------------------------------------------

TFormYB_InSoft::TFormYB_InSoft(QObject *owner)
    : InsuranceModule(owner),
      m_frontEnd(QStringLiteral("InSoftLibrary"), QStringLiteral("BargaingApplyV3_06001.dll"), this)
{
}

// Closes the interface only if it was opened and no call is in flight, since run() would turn the
// close away as Busy. The close itself may wait up to the call time-out. Only a negative code is
// reported; a close that gets no answer passes silently.
TFormYB_InSoft::~TFormYB_InSoft()
{
    const auto close = m_frontEnd.entry<CloseFn>("f_UserBargaingClose");
    if (!close || !m_initialised || m_frontEnd.busy())
        return;
    auto b = buffers(0, QString());
    b->data = "$$$$";
    if (m_frontEnd.run([close, b] { b->code = close(b->data.constData(), b->answer.data(), b->institution.constData()); })
            == FrontEnd::End::Answered
        && b->code < 0)
        warn(nullptr, QStringLiteral("关闭医保接口时出错：") + b->text().value_or(QString()));
}

// Null when the lookup yields nothing or an object of another class, so callers test the result
// before use.
TFormYB_InSoft *TFormYB_InSoft::Current()
{
    return qobject_cast<TFormYB_InSoft *>(core::InsuranceModuleOf(kVendor));
}

// Loads the library and runs its init once; later calls return at once. Each failure writes to
// `reason`, which must not be null, and leaves the module unopened, so the next operation tries
// again.
bool TFormYB_InSoft::openInterface(QString *reason)
{
    if (m_initialised)
        return true;
    if (core::Settings().YbUserId.trimmed().isEmpty()) {
        *reason = QStringLiteral("请先在[账套选项-医保]中输入[机构编号]");
        return false;
    }
    QString ignored;
    const auto init = m_frontEnd.load(&ignored) ? m_frontEnd.entry<InitFn>("f_UserBargaingInit") : nullptr;
    // All three entry points are required before init is called, so later steps can use the apply
    // entry without testing it. The loader's own error text is replaced by one fixed message.
    if (!init || !m_frontEnd.entry("f_UserBargaingApply") || !m_frontEnd.entry("f_UserBargaingClose")) {
        *reason = QStringLiteral("打开医保接口(BargaingApplyV3_06001.dll)失败！");
        return false;
    }
    auto b = buffers(0, QString());
    b->data = "$$$$";
    if (!CallAnswered(
            m_frontEnd.run([init, b] { b->code = init(b->data.constData(), b->answer.data(), b->institution.constData()); }),
            QStringLiteral("初始化医保接口失败(医保接口无响应)！"), reason))
        return false;
    // Any non-zero code fails the init, positive ones included, unlike the close, where only
    // negative codes count.
    if (b->code != 0) {
        *reason = QStringLiteral("初始化医保接口失败(") + b->text().value_or(QString()) + QStringLiteral(")！");
        return false;
    }
    m_initialised = true;
    return true;
}

// One call that moves no money. It fills `header` only on success and otherwise leaves it alone
// and sets `reason`. `callPrefix` introduces failures of the call itself, `statePrefix` a refusal
// stated inside a readable answer.
bool TFormYB_InSoft::call(int function, const QString &request, const QString &callPrefix,
                          const QString &statePrefix, QStringList &header, QString *reason)
{
    if (!openInterface(reason))
        return false;
    const auto fn = m_frontEnd.entry<ApplyFn>("f_UserBargaingApply");
    auto b = buffers(function, request);
    const FrontEnd::End end = m_frontEnd.run([fn, b] {
        b->code = fn(b->function, 0, 0, b->request.constData(), b->answer.data(), b->institution.constData());
    });
    if (end == FrontEnd::End::Busy) {
        *reason = kFrontEndBusy;
        return false;
    }
    if (end == FrontEnd::End::NoAnswer) {
        *reason = callPrefix + QStringLiteral("医保接口无响应!");
        return false;
    }
    const Read r = readCall(*b, request);
    if (r.kind != Read::Kind::Fields) {
        *reason = callPrefix + r.text + QStringLiteral("!");
        return false;
    }
    // The first field must be exactly "0"; the second is then the error text. With the prefix
    // "预结算出错：" and the fields "5", "x", the reason becomes "预结算出错：x!". A missing field reads as
    // empty and so fails as well.
    if (r.header.value(0) != QLatin1String("0")) {
        *reason = statePrefix + r.header.value(1) + QStringLiteral("!");
        return false;
    }
    header = r.header;
    return true;
}

// The counterpart of call() for steps that move money: it hands RunMoneyStep the trade key, the
// unframed request, the raw call and a reader for the answer. `read` sees only answers whose first
// field is "0", so it needs to judge just the fields of its own function.
MoneyOutcome TFormYB_InSoft::moneyStep(db::Connection &c, const TradeKey &key, int function, const QString &request,
                                       const QString &callPrefix, const QString &statePrefix,
                                       std::function<TradeAnswer(const QStringList &, const QString &)> read)
{
    // Tested before openInterface(), so a call in flight gives Busy and not the Refused that a
    // failed opening gives.
    if (m_frontEnd.busy())
        return {MoneyOutcome::Kind::Busy, kFrontEndBusy, {}};
    QString reason;
    if (!openInterface(&reason))
        return {MoneyOutcome::Kind::Refused, reason, {}};
    const auto fn = m_frontEnd.entry<ApplyFn>("f_UserBargaingApply");
    auto b = buffers(function, request);
    return RunMoneyStep(
        m_frontEnd, c, key, request,
        [fn, b] { b->code = fn(b->function, 0, 0, b->request.constData(), b->answer.data(), b->institution.constData()); },
        [b, request, callPrefix, statePrefix, read]() -> TradeAnswer {
            // The reader shares the buffers with the call, which keeps them alive for as long as
            // either one is held. It must run only after the call has returned.
            const Read r = readCall(*b, request);
            const QString answer = b->text().value_or(QString());
            switch (r.kind) {
            case Read::Kind::Unreadable:
                // The centre may have done it: no answer, never a refusal.
                return TradeAnswer::unreadable(answer.isEmpty() ? r.text : answer);
            case Read::Kind::CallFailed:
                return TradeAnswer::refused(callPrefix + r.text + QStringLiteral("!"), answer);
            case Read::Kind::Fields:
                break;
            }
            // A readable answer with another state is a plain refusal, unlike the unreadable case
            // above, where the outcome stays open.
            if (r.header.value(0) != QLatin1String("0"))
                return TradeAnswer::refused(statePrefix + r.header.value(1) + QStringLiteral("!"), answer);
            return read(r.header, answer);
        });
}

bool TFormYB_InSoft::ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    QStringList header;
    QString reason;
    // Gives "1~~1~1~10"; the empty second field has to stay, since fields count by position.
    const QString request = QStringList{"1", "", "1", "1", "10"}.join(kSep);
    if (!call(22, request, QStringLiteral("医保刷卡出错："), QStringLiteral("医保刷卡出错："), header, &reason)) {
        warn(window, reason);
        return false;
    }
    const QStringList items = InSoftItems(header.value(5)).mid(0, 32);
    double balance = 0;
    // Item 17 is the highest one used, so 18 items are the least that will do. The balance is
    // parsed here too, before anything is stored, so a failed read leaves the previous person as
    // it was.
    if (items.size() < 18 || !toAmount(items.at(17), balance)) {
        warn(window, QStringLiteral("医保刷卡出错：医保接口的应答无法识别!"));
        return false;
    }
    core::InsuredPersonVars &p = core::InsuredPerson();
    p.YbPersonNumber = items.at(0);
    p.YbPersonCode = items.at(1);
    p.YbPersonName = items.at(2);
    p.YbPersonUnit = items.at(8);
    p.YbAreaCode = items.at(9);
    p.YbPersonType = items.at(11);
    p.YbBalance = balance;
    // Both are kept for PreSettle: the flag decides whether it asks for a diagnosis, and the code
    // fills the dialog in advance.
    m_specialFlag = items.at(15);
    m_specialCode = items.at(16);
    m_cardRead = true;
    FinishCardRead(window, partnerCode, cardNo, showInfo);
    return true;
}

// Builds the request used for both the trial and the real settlement: 15 fields joined by "~". The
// last but one packs the slip's own data with its line count, and the last packs the lines. The
// person number comes from the person in memory, not from the slip.
QString TFormYB_InSoft::buildSettlementRequest(db::Dataset &header, db::Dataset &lines, const QString &diseaseCode,
                                               const QString &diseaseName) const
{
    auto h = [&](const char *name) { return header.FieldByName(QLatin1String(name)).AsString().trimmed(); };
    const QString id = h("ID");
    QStringList items;
    int count = 0;
    // The loop moves the caller's dataset, so the row is remembered here and put back afterwards
    // if it was a positive position.
    const int at = lines.RecNo();
    for (lines.First(); !lines.Eof(); lines.Next(), ++count) {
        auto l = [&](const char *name) { return lines.FieldByName(QLatin1String(name)).AsString().trimmed(); };
        auto n = [&](const char *name) { return number(lines.FieldByName(QLatin1String(name)).AsFloat()); };
        QString code = l("YPBM"), name = l("YPMC");
        // Swaps the shop's own code and name for the insurance ones where a mapping exists; a line
        // without a match goes out with its own. This runs one query per line.
        core::MainDb().read(QStringLiteral("select YbCode,YbName from YB_YPXX where exists(select 1 from BM_YP where "
                                           "BM=? and YBBM=YB_YPXX.YbCode)"),
                            {code}, [&](QSqlQuery &q) {
                                if (q.next()) {
                                    code = db::convert::toText(q.value(0));
                                    name = db::convert::toText(q.value(1));
                                }
                            });
        // Each line adds 17 values, and the lines follow one another with no mark between them:
        // two lines make 34 values joined by "%%". Adding or dropping a value shifts everything
        // after it.
        items << QStringList{id,     QStringLiteral("1"), code,     name,   l("JLDW"), l("YPGG"),
                             l("JXMC"), QStringLiteral("0"), n("DJ"), QStringLiteral("1"), n("SL"), n("HJ"),
                             QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                             QStringLiteral("0")};
    }
    if (at > 0)
        lines.SetRecNo(at);
    const QDate date = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    return QStringList{QStringLiteral("1"),
                       core::InsuredPerson().YbPersonNumber,
                       QStringLiteral("1"),
                       QStringLiteral("1"),
                       core::Settings().YbTradeType,
                       id,
                       date.toString(QStringLiteral("yyyyMMdd")),
                       diseaseCode,
                       QString(),
                       diseaseName,
                       QString(),
                       h("JBRMC"),
                       QStringLiteral("1"),
                       QStringList{id, h("BMBM"), h("BMMC"), h("JBRMC"), QString::number(count)}.join(kItemSep),
                       items.join(kItemSep)}
        .join(kSep);
}

// Tries the settlement and gives its amounts without settling. `figures` is written only after
// every amount has been read, so on false the caller's values are unchanged.
bool TFormYB_InSoft::PreSettle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures)
{
    QString code = QStringLiteral("0000001"), name = QStringLiteral("病因待查");
    // The fixed code and name above go out only when a card was read and its flag is "0";
    // otherwise the user is asked, and a cancelled dialog ends the payment.
    if (!m_cardRead || m_specialFlag != QLatin1String("0")) {
        TFormYB_InputDesease dialog(window, m_specialCode);
        if (ui::runModal(dialog) != QDialog::Accepted)
            return false;
        code = dialog.code();
        name = dialog.name();
    }
    const QString request = buildSettlementRequest(header, lines, code, name);
    // Settle sends this very text again, and the slip number beside it ties the text to one slip;
    // the two must be set together.
    m_request = request;
    m_requestNumber = header.FieldByName(QStringLiteral("ID")).AsString().trimmed();
    QStringList fields;
    QString reason;
    if (!call(29, request, QStringLiteral("出错："), QStringLiteral("预结算出错："), fields, &reason)) {
        warn(window, reason);
        return false;
    }
    const QStringList items = InSoftItems(fields.value(8)).mid(0, 33);
    // Pairs an item's position with its label for messages. Later code takes the amounts by place
    // in this table, so reordering the entries would swap the figures.
    const QList<QList<QPair<int, QString>>> groups{
        {{12, QStringLiteral("统筹基金支付")}, {15, QStringLiteral("离休基金支付")}},
        {{13, QStringLiteral("大病补助支付")}, {14, QStringLiteral("公务员补助支付")}},
        {{3, QStringLiteral("医保费用")}, {8, QStringLiteral("合计现金支付")}, {23, QStringLiteral("结算后历年个帐余额")}},
    };
    QList<QList<double>> values;
    bool allRead = true;
    for (const auto &group : groups) {
        QList<double> v;
        bool ok = true;
        for (const auto &[index, fieldName] : group) {
            double amount = 0;
            // toAmount stands on the left of && so that it runs even after an earlier failure, and
            // each amount of the group is still parsed. An item missing from a short answer is
            // empty and fails too.
            ok = toAmount(items.value(index), amount) && ok;
            v << amount;
        }
        if (!ok) {
            // One bad amount lists its whole group, readable members included, with the raw text
            // of each.
            for (const auto &[index, fieldName] : group)
                warn(window, QStringLiteral("-") + fieldName + QStringLiteral("：") + items.value(index));
            allRead = false;
        }
        values << (ok ? v : QList<double>(v.size(), 0.0));
    }
    // Amounts that cannot be read are not taken for 0: the payment stops.
    if (!allRead)
        return false;
    SettlementFigures f;
    // For example, items 12 and 15 of 100 and 0 give a JBTC of 100, items 13 and 14 of 20 and 5
    // give a DETC of 25, and TCZF is 125.
    f.JBTC = values[0][0] + values[0][1];
    f.DETC = values[1][0] + values[1][1];
    f.TCZF = f.JBTC + f.DETC;
    f.GRZF = values[2][0];
    f.ZFZF = values[2][1];
    f.GRZHYE = values[2][2];
    f.VisitNumber = m_requestNumber;
    figures = f;
    core::InsuredPerson().YbBalance = f.GRZHYE;
    return true;
}

// Sends the request kept by PreSettle, not one built anew, so what is settled is what was tried.
// It refuses without any call when no request is kept or it belongs to another slip.
MoneyOutcome TFormYB_InSoft::Settle(db::Connection &c, const QString &number)
{
    if (m_request.isEmpty() || m_requestNumber != number)
        return {MoneyOutcome::Kind::Refused, QStringLiteral("医保结算：没有该单据的预结算，请重新进行医保支付!"), {}};
    return moneyStep(c, {QStringLiteral("XSD"), number, kVendor, kSettle}, 30, m_request,
                     QStringLiteral("医保结算："), QStringLiteral("医保结算出错："),
                     [](const QStringList &header, const QString &answer) {
                         const QString serial = header.value(8).trimmed();
                         // The state was "0", but without a serial there is nothing to confirm or
                         // refund by, so the result counts as unreadable rather than done.
                         if (header.size() < 9 || serial.isEmpty())
                             return TradeAnswer::unreadable(answer);
                         SettlementFigures f;
                         f.SettlementNumber = serial;
                         return TradeAnswer::done(f, serial, answer);
                     });
}

// Serves both ends of a settlement: flag "0" confirms it and "-1" takes it back. The answer's
// fields aren't used beyond the state, so the outcome carries the serial that was passed in.
MoneyOutcome TFormYB_InSoft::ConfirmTransaction(db::Connection &c, const QString &number,
                                                const QString &personNumber, const QString &serial,
                                                const QString &flag)
{
    // With person P, serial S and flag "0" this gives "1~P~1~1~30~S~0~"; the last field is empty,
    // which leaves the closing "~".
    const QString request =
        QStringList{"1", personNumber, "1", "1", "30", serial, flag, ""}.join(kSep);
    // The flag also picks the trade key, and any flag other than "0" falls under the take-back
    // step.
    const QString step = flag == QLatin1String("0") ? kConfirm : kTakeBack;
    return moneyStep(c, {QStringLiteral("XSD"), number, kVendor, step}, 49, request, QStringLiteral("交易确认出错："),
                     QStringLiteral("交易确认出错："), [serial](const QStringList &, const QString &answer) {
                         SettlementFigures f;
                         f.SettlementNumber = serial;
                         return TradeAnswer::done(f, serial, answer);
                     });
}

// Refunds by the serial of the earlier settlement. The kind and number only form the trade key;
// the request itself carries the person, the serial and the operator's name.
MoneyOutcome TFormYB_InSoft::Refund(db::Connection &c, const QString &kind, const QString &number,
                                    const QString &personNumber, const QString &serial)
{
    const QString request =
        QStringList{"1", personNumber, "1", "1", serial, core::Session().OperatorName}.join(kSep);
    return moneyStep(c, {kind, number, kVendor, kRefund}, 31, request, QStringLiteral("医保退费出错："),
                     QStringLiteral("医保退费出错："), [](const QStringList &header, const QString &answer) {
                         // A repeated refund can come back with state "0" and be told only by this
                         // field, so it is tested before the answer is taken as done.
                         if (header.value(5).trimmed() == QLatin1String("1"))
                             return TradeAnswer::refused(QStringLiteral("不能重复退费!"), answer);
                         SettlementFigures f;
                         f.SettlementNumber = header.value(6).trimmed();
                         return TradeAnswer::done(f, f.SettlementNumber, answer);
                     });
}

namespace {

class InSoftPayment : public PaymentVendor
{
public:
    // Despite its name this only runs the trial settlement; the money moves later, through the
    // settler below.
    bool settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures) override
    {
        TFormYB_InSoft *module = TFormYB_InSoft::Current();
        if (!module) {
            warn(window, NotCreatedText(kVendor));
            return false;
        }
        return module->PreSettle(window, header, lines, figures);
    }
};

class InSoftSettler : public core::InsuranceSettler
{
public:
    // Returns the serial that core later passes to confirm() or reverse(), or nothing with the
    // reason set.
    std::optional<QString> settle(const QString &, const QString &number, QString *reason) override
    {
        TFormYB_InSoft *module = CreatedModule<TFormYB_InSoft>(kVendor, reason);
        if (!module)
            return std::nullopt;
        const MoneyOutcome out = module->Settle(core::MainDb(), number);
        if (!StepDone(out, reason))
            return std::nullopt;
        // Remembered only after success, so that confirm() and reverse() know the slip without
        // looking it up by serial.
        m_number = number;
        return out.trade.serial;
    }

    // Has no way to report failure to its caller, so an unsuccessful confirmation is only shown to
    // the user.
    void confirm(const QString &serial) override
    {
        TFormYB_InSoft *module = TFormYB_InSoft::Current();
        if (!module)
            return;
        db::Connection &c = core::MainDb();
        const QString number = numberOf(c, serial);
        const MoneyOutcome out =
            module->ConfirmTransaction(c, number, rowPersonNumber(c, QStringLiteral("XSD"), number), serial, QStringLiteral("0"));
        // The posting stands; an unconfirmed settlement waits in the journal for its handling.
        if (!out.done())
            warn(nullptr, out.message);
    }

    // Undoes a settlement through function 49 with flag "-1", not through the refund function,
    // which is for slips that already have a stored settlement number.
    bool reverse(const QString &serial, QString *reason) override
    {
        TFormYB_InSoft *module = CreatedModule<TFormYB_InSoft>(kVendor, reason);
        if (!module)
            return false;
        db::Connection &c = core::MainDb();
        const QString number = numberOf(c, serial);
        const MoneyOutcome out = module->ConfirmTransaction(c, number, rowPersonNumber(c, QStringLiteral("XSD"), number),
                                                            serial, QStringLiteral("-1"));
        if (!StepDone(out, reason))
            return false;
        // The settlement is taken back, so a retry settles anew; this take-back was consumed by it.
        CloseUndoneTrade(c, {QStringLiteral("XSD"), number, kVendor, kSettle}, out.trade.id);
        return true;
    }

private:
    // Once a number is held the serial is no longer looked at, so one settler object must serve
    // one slip at a time.
    QString numberOf(db::Connection &c, const QString &serial)
    {
        if (m_number.isEmpty())
            m_number = SlipOfSettlement(c, QStringLiteral("XSD"), serial);
        return m_number;
    }
    QString m_number;
};

class InSoftReverser : public core::InsuranceReverser
{
public:
    // Refunds a slip from what the database holds: the settlement number and, where there is one,
    // the person number stored for this kind and number. It doesn't depend on the settler having
    // run in this session.
    bool reverse(const QString &kind, const QString &number, QString *reason) override
    {
        TFormYB_InSoft *module = CreatedModule<TFormYB_InSoft>(kVendor, reason);
        if (!module)
            return false;
        db::Connection &c = core::MainDb();
        const QString serial = StoredSettlementNumber(c, kind, number);
        const MoneyOutcome out = module->Refund(c, kind, number, rowPersonNumber(c, kind, number), serial);
        return StepDone(out, reason);
    }
    // Empty because a refund here is complete in one call, with no confirming step after it.
    void confirm(const QString &, const QString &) override {}
};

} // namespace

// Registers the module together with its three adapters under one name, the same name that
// Current() looks up.
void RegisterInSoft()
{
    RegisterVendorParts<TFormYB_InSoft, InSoftPayment, InSoftSettler, InSoftReverser>(kVendor);
}

} // namespace lumora::insurance
