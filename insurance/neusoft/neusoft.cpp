/*
 * Turns a pharmacy's health-insurance actions into text requests for an external library and reads
 * its text answers back into shared patient data and settlement figures. Calls that move no money
 * go through CallBusiness, while charging and undoing go through moneyStep, which hands the call
 * and the reading of its answer to RunMoneyStep. Both load and initialise the library on first
 * use. A sale runs in order: the card read fills the insured person, registration makes the visit
 * number, and upload and trial settlement send that number. The final charge then prefers the
 * visit stored with the slip. The small classes at the end adapt one module to the payment dialog,
 * the counter posting and the counter return.
 */
#include "insurance/neusoft/neusoft.h"

#include "core/figures/numbering.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QDate>
#include <QSqlQuery>

namespace lumora::insurance {

namespace {

using InitFn = int(LUMORA_FRONT_END_CALL *)();
using BusinessFn = int(LUMORA_FRONT_END_CALL *)(const char *request, char *answer);

// The library's call takes a bare pointer and no length, so the buffer must be large enough before
// the call starts.
constexpr int kAnswerSize = 1048576;
const QString kCaption = QStringLiteral("提示");
const QString kCallFailed = QStringLiteral("医保接口调用失败");
const QString kNoAnswer = QStringLiteral("医保接口无响应");
// Serves both as the request code and as the step in the trade key; NeuSoftSettler::reverse builds
// the same key to close the charge.
const QString kSettleStep = QStringLiteral("05");
const QString kReverseStep = QStringLiteral("99");
const QString kSaleKind = QStringLiteral("XSD");

// What a business call fills; shared, since a late return may outlive the wait.
struct Buffers
{
    // The library gets a raw pointer into these bytes, so they have to live as long as the call
    // does.
    QByteArray request;
    QByteArray answer = QByteArray(kAnswerSize, '\0');
    int code = 0;
};

// An empty field still adds its bar, so later fields keep their positions: code "99" with "S1",
// "1", "" and "0" gives "99|S1|1||0".
QString requestOf(const QString &code, const QStringList &fields)
{
    QString text = code;
    for (const QString &f : fields)
        text += QLatin1Char('|') + f;
    return text;
}

QString text(const db::Dataset &ds, const char *column) { return ds.FieldByName(QLatin1String(column)).AsString(); }

// Blank or non-numeric text returns false and leaves 0 in value. Parsing follows the C locale, so
// "12.50" is read but "1,250.00" is not.
bool amount(const QString &field, double *value)
{
    bool ok = false;
    *value = field.trimmed().toDouble(&ok);
    return ok;
}

QString conversionError(const QString &field)
{
    return QStringLiteral("医保接口返回的金额[") + field + QStringLiteral("]不是有效的数值！");
}

// The eight amounts of "06", and of "05" after its serial; false names the first unreadable one.
bool readAmounts(const QStringList &fields, int first, SettlementFigures &f, QString *bad)
{
    // The order is that of the answer, and the null entry keeps the sixth place so the balance is
    // still read from the seventh. The list must hold first + 8 entries, which is why the callers
    // ask AnswerFields for 8 with first 0 and for 9 with first 1.
    double *targets[] = {&f.TCZF, &f.GRZF, &f.GWYBZ, &f.ZFZF, &f.DETC, nullptr, &f.GRZHYE, &f.JGDZ};
    for (int i = 0; i < 8; ++i) {
        if (!targets[i])
            continue; // the civil servants' threshold refund feeds nothing
        // Amounts before the bad one are already stored at this point, so callers pass a copy or a
        // local and discard it on false.
        if (!amount(fields.at(first + i), targets[i])) {
            *bad = fields.at(first + i);
            return false;
        }
    }
    return true;
}

// The front end's answer: "1" first on success, the answer or reason from the third character.
bool splitAnswer(const Buffers &b, QString *answer)
{
    // Dropping two characters removes the flag and its bar in both cases: "1|900.5" gives "900.5"
    // and true, "0|reason" gives "reason" and false.
    const QString all = FromFrontEnd(b.answer.constData(), int(b.answer.size()));
    *answer = all.mid(2);
    return all.startsWith(QLatin1Char('1'));
}

} // namespace

NeuSoftModule::NeuSoftModule(const QString &vendor, const QString &libraryKey, const QString &libraryFile,
                             QObject *owner)
    : InsuranceModule(owner), m_vendor(vendor), m_frontEnd(libraryKey, libraryFile), m_libraryFile(libraryFile)
{
}

QStringList NeuSoftModule::AnswerFields(const QString &answer, int count)
{
    // The result has exactly count entries, so callers may index below count without a check. With
    // count 4, "a|b$c" becomes a, b, c and an empty string; surplus fields are cut off.
    QStringList fields;
    for (const QString &record : answer.split(QLatin1Char('$')))
        fields += record.split(QLatin1Char('|'));
    while (fields.size() < count)
        fields << QString();
    return fields.mid(0, count);
}

bool NeuSoftModule::initialise(QString *reason)
{
    // The flag is set only after INIT has succeeded, so a failed attempt is repeated on the next
    // call and a successful one is not.
    if (m_initialised)
        return true;
    const QString openFailed = QStringLiteral("打开医保接口(") + m_libraryFile + QStringLiteral(")失败！");
    QString loadReason;
    if (!m_frontEnd.load(&loadReason)) {
        *reason = openFailed;
        return false;
    }
    const auto init = m_frontEnd.entry<InitFn>("INIT");
    // Both entry points are checked here, so the callers that fetch BUSINESS_HANDLE after a
    // successful initialise use it without a null test.
    if (!init || !m_frontEnd.entry<BusinessFn>("BUSINESS_HANDLE")) {
        *reason = openFailed;
        return false;
    }
    // Shared with the running call, because INIT may still write its result after the wait has
    // been given up and this function has returned.
    auto code = std::make_shared<int>(0);
    if (!CallAnswered(m_frontEnd.run([code, init] { *code = init(); }), kNoAnswer, reason))
        return false;
    // Only negative codes count as failure; zero and positive values are accepted.
    if (*code < 0) {
        *reason = QStringLiteral("初始化医保接口时出错!");
        return false;
    }
    m_initialised = true;
    return true;
}

bool NeuSoftModule::CallBusiness(const QString &request, QString *answer)
{
    // The answer parameter also carries the reason, so every false return leaves a text in it that
    // callers can show.
    if (!initialise(answer))
        return false;
    const auto handle = m_frontEnd.entry<BusinessFn>("BUSINESS_HANDLE");
    // Each call gets its own buffers. The lambda holds a share of them, so a call that outlasts
    // the wait writes into neither freed memory nor a later call's answer.
    auto b = std::make_shared<Buffers>();
    b->request = ToFrontEnd(request);
    if (!CallAnswered(m_frontEnd.run([b, handle] { b->code = handle(b->request.constData(), b->answer.data()); }),
                      kNoAnswer, answer))
        return false;
    // The return code is judged before the text: with a negative code the answer buffer is not
    // read at all.
    if (b->code < 0) {
        *answer = kCallFailed;
        return false;
    }
    return splitAnswer(*b, answer);
}

bool NeuSoftModule::fail(QWidget *window, const QString &message, const QString &reason)
{
    // The result is always false, so a caller can show the message and leave in one return
    // statement.
    core::ShowMsgBox(window, message + reason, kCaption, core::MB_OK | core::MB_ICONWARNING);
    return false;
}

bool NeuSoftModule::ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    core::ShowMsgBox(window, QStringLiteral("请插入医保卡，然后点击【确定】"), QStringLiteral("提示："), core::MB_OK);
    QString answer;
    // Three requests build on each other: "31" yields the person number, which "01" sends for the
    // personal details and "13" sends for the account balance.
    if (!CallBusiness(QStringLiteral("31"), &answer))
        return fail(window, QStringLiteral("医保刷卡出错，原因："), answer);
    // This is a reference to shared session data, filled as the steps succeed. A later failure
    // does not undo what earlier steps wrote.
    core::InsuredPersonVars &p = core::InsuredPerson();
    p.YbPersonNumber = answer;
    if (!CallBusiness(requestOf(QStringLiteral("01"), {p.YbPersonNumber, QStringLiteral("1")}), &answer))
        return fail(window, QStringLiteral("获取人员基本信息失败，原因："), answer);
    // Padding to 20 entries keeps the fixed positions below valid for a short answer; the missing
    // details become empty strings.
    const QStringList person = AnswerFields(answer, 20);
    p.YbPersonName = person.at(0);
    p.YbPersonSex = person.at(1);
    p.YbPersonAge = person.at(2);
    p.YbPersonType = person.at(6);
    p.YbPersonUnit = person.at(8);
    p.YbAreaCode = person.at(9);
    p.YbInsuranceType = person.at(18);
    if (!CallBusiness(requestOf(QStringLiteral("13"), {p.YbPersonNumber, QStringLiteral("1")}), &answer))
        return fail(window, QStringLiteral("获取人员基账户基础信息失败，原因："), answer);
    const QString balance = AnswerFields(answer, 20).at(0);
    // Unlike the personal details, a missing balance ends the card read, because empty text does
    // not convert to a number.
    if (!amount(balance, &p.YbBalance))
        return fail(window, {}, conversionError(balance));
    FinishCardRead(window, partnerCode, cardNo, showInfo);
    return true;
}

bool NeuSoftModule::RegisterVisit(QWidget *window, db::Dataset &header)
{
    // Replaced before the request is sent, so the previous visit number is gone even when the
    // registration fails.
    m_visitNumber = core::MakeTimeId(0);
    // Stands for fields sent empty; each has to stay in the list, since values are recognised by
    // position.
    const QString e;
    const QString request = requestOf(
        QStringLiteral("02"),
        {m_visitNumber, QStringLiteral("10"), core::InsuredPerson().YbPersonNumber, QStringLiteral("1"),
         QStringLiteral("1"), header.FieldByName(QStringLiteral("RQ")).AsDateTime().toString(QStringLiteral("yyyy-MM-dd")),
         e, QStringLiteral("1"), e, e, e, e, e, QStringLiteral("10"), QStringLiteral("1"), e, e});
    QString answer;
    if (!CallBusiness(request, &answer))
        return fail(window, QStringLiteral("就诊登记失败，原因："), answer);
    return true;
}

bool NeuSoftModule::UploadPrescription(QWidget *window, db::Dataset &header, db::Dataset &lines)
{
    const QString e;
    const QString one = QStringLiteral("1"), zero = QStringLiteral("0");
    const QString time = header.FieldByName(QStringLiteral("RQ")).AsDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The loop moves the dataset's cursor, so the row is remembered here and restored before any
    // message is shown, on failure as well as on success.
    const int current = lines.RecNo();
    int mapped = 0;
    bool ok = true;
    QString reason;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        // Looks up the insurance code and name through the code mapped to this drug in BM_YP; only
        // the first row found is used.
        QSqlQuery code = core::MainDb().query(
            QStringLiteral("select YbCode,YbName from YB_YPXX where exists(select 1 from BM_YP where BM=? and "
                           "YBBM=YB_YPXX.YbCode)"),
            {text(lines, "YPBM")});
        if (!code.next())
            continue; // not mapped: the centre does not pay for it
        // Counts the mapped lines, so that a slip with nothing to upload can be told apart from
        // one that was uploaded.
        ++mapped;
        QStringList fields{m_visitNumber, text(header, "ID"), time, code.value(0).toString(), text(lines, "YPBM"),
                           code.value(1).toString(), text(lines, "DJ_HS"), text(lines, "SL"), zero, one,
                           text(header, "JBRMC"), text(lines, "JLDW"), text(lines, "YPGG"), text(lines, "JXMC"), e,
                           text(lines, "HJ")};
        // Adds two groups of seven "1" and one "0". With the 16 fields above, that makes 32 after
        // the request code.
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 7; ++i)
                fields << one;
            fields << zero;
        }
        // One request is sent per mapped line, and the first failure ends the loop with its reason
        // kept for the message below.
        if (!CallBusiness(requestOf(QStringLiteral("04"), fields), &reason)) {
            ok = false;
            break;
        }
    }
    if (current > 0)
        lines.SetRecNo(current);
    if (!ok)
        return fail(window, QStringLiteral("添加处方明细失败，原因："), reason);
    // Reached without a failed call, but nothing was sent either: the slip is empty or none of its
    // drugs is mapped. Going on would settle a visit without details.
    if (mapped == 0)
        return fail(window, QStringLiteral("添加处方明细失败，原因："), QStringLiteral("没有医保药品或医保药品未对码！"));
    return true;
}

bool NeuSoftModule::PreSettle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures)
{
    const QString e;
    const QString request =
        requestOf(QStringLiteral("06"), {m_visitNumber, e, QStringLiteral("1"), text(header, "ZHJ"), e,
                                         QString::number(lines.RecordCount()), QStringLiteral("1"), e, e, e, e, e});
    QString answer;
    const bool ok = CallBusiness(request, &answer);
    // Shown on success and failure alike. After a failure the answer holds the reason, so the
    // return below needs no message of its own.
    core::ShowMsgBox(window,
                     QStringLiteral("输入参数：") + request + QLatin1Char('\r') + QStringLiteral("输出参数：") + answer,
                     ok ? QStringLiteral("预结算成功") : QStringLiteral("预结算失败"), core::MB_OK | core::MB_ICONWARNING);
    if (!ok)
        return false;
    // Works on a copy, so an unreadable amount leaves the caller's figures untouched, and members
    // this answer does not supply keep their values.
    SettlementFigures f = figures;
    QString bad;
    if (!readAmounts(AnswerFields(answer, 8), 0, f, &bad))
        return fail(window, {}, conversionError(bad));
    f.VisitNumber = m_visitNumber;
    core::InsuredPerson().YbBalance = f.GRZHYE;
    figures = f;
    return true;
}

MoneyOutcome NeuSoftModule::moneyStep(db::Connection &c, const TradeKey &key, const QString &request, bool settlement)
{
    QString reason;
    // A library that cannot be started is reported as refused before RunMoneyStep is entered, so
    // no business request has been sent.
    if (!initialise(&reason))
        return {MoneyOutcome::Kind::Refused, reason, {}};
    const auto handle = m_frontEnd.entry<BusinessFn>("BUSINESS_HANDLE");
    auto b = std::make_shared<Buffers>();
    b->request = ToFrontEnd(request);
    // Copied for the answer reader, because Settle puts the member back to its earlier value once
    // this method returns.
    const QString visit = m_visitNumber;
    // The first function makes the library call and the second interprets it; they share one set
    // of buffers, which stays alive as long as either function exists.
    return RunMoneyStep(
        m_frontEnd, c, key, request, [b, handle] { b->code = handle(b->request.constData(), b->answer.data()); },
        [b, settlement, visit]() -> TradeAnswer {
            if (b->code < 0)
                return TradeAnswer::refused(kCallFailed);
            QString answer;
            if (!splitAnswer(*b, &answer))
                return TradeAnswer::refused(answer, answer);
            // A reversal needs only the success flag; its answer is passed on without figures or a
            // serial.
            if (!settlement)
                return TradeAnswer::done({}, {}, answer);
            // After the flag is removed, "S1|10|20|0|0|0|0|80|0" gives serial S1, TCZF 10, GRZF 20
            // and GRZHYE 80.
            const QStringList fields = AnswerFields(answer, 9);
            SettlementFigures f;
            QString bad;
            // The library has reported success here, so a blank serial or a bad amount must not be
            // called a refusal: the charge may well have been made.
            if (fields.at(0).trimmed().isEmpty() || !readAmounts(fields, 1, f, &bad))
                return TradeAnswer::unreadable(answer);
            f.SettlementNumber = fields.at(0).trimmed();
            f.VisitNumber = visit;
            return TradeAnswer::done(f, f.SettlementNumber, answer);
        });
}

MoneyOutcome NeuSoftModule::Settle(db::Connection &c, const QString &kind, const QString &number)
{
    // Other document kinds are turned away before any query or library call, since the queries
    // below read only the sale tables.
    if (kind != kSaleKind)
        return {MoneyOutcome::Kind::Refused, kCallFailed, {}};
    db::Dataset header;
    header.SetConnection(&c);
    header.SetSQL(QStringLiteral("select ZHJ from XSD_ZB where ID=?"));
    header.SetParams({number});
    header.Open();
    // The line count and the total come from the stored slip by its number, not from whatever a
    // dialog has open.
    const int lines = c.scalar(QStringLiteral("select count(*) from XSD_MX where ID=?"), {number}).toInt();
    // The visit the payment registered, as the sale's record keeps it.
    QString visit = db::convert::toText(
                        c.scalar(QStringLiteral("select VisitNumber from YB_JSXX where DJLX=? and DJID=?"), {kind, number}))
                        .trimmed();
    // With no visit stored for this slip, the last one registered by this module is used.
    if (visit.isEmpty())
        visit = m_visitNumber;
    const QString e;
    const QString one = QStringLiteral("1");
    const QString request =
        requestOf(kSettleStep, {visit, QStringLiteral("0"), one, one, e, e, header.IsEmpty() ? QString() : text(header, "ZHJ"),
                                QString::number(lines), one, QStringLiteral("00120"), e, e, e, one, one});
    // moneyStep takes the visit for the figures from the member, so the slip's visit is put there
    // for the call and the current one is restored afterwards, whatever the outcome.
    const QString keep = m_visitNumber;
    m_visitNumber = visit;
    MoneyOutcome out = moneyStep(c, {kind, number, m_vendor, kSettleStep}, request, true);
    m_visitNumber = keep;
    // Only a completed charge carries figures to rely on; other outcomes leave the shared balance
    // as it was.
    if (out.done())
        core::InsuredPerson().YbBalance = out.trade.figures.GRZHYE;
    return out;
}

MoneyOutcome NeuSoftModule::ReverseTransaction(db::Connection &c, const QString &kind, const QString &number,
                                               const QString &serial, const QString &second)
{
    // An empty second value still holds its place: serial "S1" gives "99|S1|1||0|1".
    const QString request =
        requestOf(kReverseStep, {serial, QStringLiteral("1"), second, QStringLiteral("0"), QStringLiteral("1")});
    MoneyOutcome out = moneyStep(c, {kind, number, m_vendor, kReverseStep}, request, false);
    return out;
}

void NeuSoftModule::DownloadReconciliation(QWidget *window, const QString &checkKind, const QString &downloadKind,
                                           const QDate &date, const QString &lastSerial, db::Dataset &target,
                                           QString &status)
{
    const QString request = requestOf(QStringLiteral("15"), {checkKind, downloadKind,
                                                             date.toString(QStringLiteral("yyyy-MM-dd")), {}, lastSerial});
    QString answer;
    if (!CallBusiness(request, &answer)) {
        fail(window, QStringLiteral("下载对账明细失败，原因："), answer);
        status = QStringLiteral("error");
        return;
    }
    struct Item
    {
        QString serial, visit;
        double total = 0;
    };
    // Items are collected first and the target is touched only once the whole answer has been
    // read, so an error adds no rows.
    QList<Item> items;
    const QStringList records = answer.split(QLatin1Char('$'));
    // Reads serial, total and visit from three neighbouring fields starting at the given position.
    // A missing visit becomes empty, while a missing or non-numeric total makes the item
    // unreadable.
    auto item = [&](const QStringList &fields, int at) {
        Item i;
        i.serial = fields.value(at).trimmed();
        i.visit = fields.value(at + 2).trimmed();
        if (!amount(fields.value(at + 1), &i.total))
            return false;
        items << i;
        return true;
    };
    const QStringList first = records.value(0).split(QLatin1Char('|'));
    // The last-batch flag takes precedence over the items: a final batch ends with "finish" even
    // when it brought rows.
    const bool finished = first.value(1).trimmed() == QLatin1String("1");
    // The first record has two leading fields before its item, later records have none.
    // "0|0|S1|10.5|V1$S2|20|V2" gives S1 and S2, and the next batch goes on from S2. Four fields
    // or fewer mean the first record has no item.
    bool readable = first.size() <= 4 || item(first, 2);
    for (int r = 1; readable && r < records.size(); ++r)
        if (!records.at(r).isEmpty())
            readable = item(records.at(r).split(QLatin1Char('|')), 0);
    if (!readable) {
        fail(window, QStringLiteral("下载对账明细失败，原因："), conversionError(answer));
        status = QStringLiteral("error");
        return;
    }
    // Looked up once and null when the target has no such column, hence the test inside the loop.
    db::Field *visitField = target.FindField(QStringLiteral("VisitNumber"));
    for (const Item &i : std::as_const(items)) {
        target.Append();
        target.FieldByName(QStringLiteral("SettlementNumber")).SetAsString(i.serial);
        target.FieldByName(QStringLiteral("YBFYHJ")).SetAsFloat(i.total);
        if (visitField)
            visitField->SetAsString(i.visit);
        target.Post();
    }
    // A batch without items that is not the last goes on from where it was asked.
    status = finished ? QStringLiteral("finish") : items.isEmpty() ? lastSerial : items.last().serial;
}

NeuSoftModule *NeuSoftModuleOf(const QString &vendor)
{
    // Gives null both when no module exists for the vendor and when it is not built on this class.
    return qobject_cast<NeuSoftModule *>(core::InsuranceModuleOf(vendor));
}

// ---- The payment dialog -------------------------------------------------------------------------

bool NeuSoftPayment::registerVisit(QWidget *window, db::Dataset &header) { return m_module.RegisterVisit(window, header); }

bool NeuSoftPayment::uploadPrescription(QWidget *window, db::Dataset &header, db::Dataset &lines)
{
    return m_module.UploadPrescription(window, header, lines);
}

bool NeuSoftPayment::settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures)
{
    // The dialog's settlement is only the trial calculation "06"; the charge itself is made by
    // NeuSoftSettler when the sale is posted.
    return m_module.PreSettle(window, header, lines, figures);
}

// ---- The counter posting ------------------------------------------------------------------------

namespace {

QString refusalText(const QString &message, const MoneyOutcome &out)
{
    // Only a refusal gets the operation's prefix; the message of any other outcome is passed on
    // unchanged.
    return out.kind == MoneyOutcome::Kind::Refused ? message + out.message : out.message;
}

} // namespace

std::optional<QString> NeuSoftSettler::settle(const QString &kind, const QString &number, QString *reason)
{
    const MoneyOutcome out = m_module.Settle(m_connection, kind, number);
    if (!out.done()) {
        if (reason)
            *reason = refusalText(QStringLiteral("结算失败，原因："), out);
        return std::nullopt;
    }
    // reverse receives just the serial, so the document is remembered here to build the same trade
    // key.
    m_kind = kind;
    m_number = number;
    return out.trade.serial;
}

// A completed charge needs no further request to the front end once the posting has succeeded.
void NeuSoftSettler::confirm(const QString &) {}

bool NeuSoftSettler::reverse(const QString &serial, QString *reason)
{
    // Relies on an earlier successful settle on this same object; without one the kind and number
    // are empty.
    const MoneyOutcome out = m_module.ReverseTransaction(m_connection, m_kind, m_number, serial, {});
    if (!out.done()) {
        if (reason)
            *reason = refusalText(QStringLiteral("冲正交易失败，原因："), out);
        return false;
    }
    // The charge is gone and this undo is spent on it: a new charge of a retry gets its own undo.
    CloseUndoneTrade(m_connection, {m_kind, m_number, m_module.vendor(), kSettleStep}, out.trade.id);
    return true;
}

// ---- The counter return -------------------------------------------------------------------------

bool NeuSoftReverser::reverse(const QString &kind, const QString &number, QString *reason)
{
    // The serial comes from the stored settlement, so a return does not depend on the object that
    // made the charge.
    const QString serial = StoredSettlementNumber(m_connection, kind, number);
    const QString message = QStringLiteral("冲正交易失败，原因：");
    // Without a serial there is nothing to name in the request, so the return fails before the
    // library is called.
    if (serial.isEmpty()) {
        if (reason)
            *reason = message + QStringLiteral("原销售没有医保结算流水号！");
        return false;
    }
    const MoneyOutcome out = m_module.ReverseTransaction(m_connection, kind, number, serial, {});
    if (!out.done() && reason)
        *reason = refusalText(message, out);
    return out.done();
}

void NeuSoftReverser::confirm(const QString &, const QString &) {}

// ---- Registration -------------------------------------------------------------------------------

void RegisterNeuSoftContract(const QString &vendor, core::InsuranceFactory factory)
{
    core::RegisterInsuranceVendor(vendor, std::move(factory));
    // The module is looked up each time an operation object is requested, not at registration, so
    // a vendor can be registered before its module exists. Until then the result is null.
    RegisterPaymentVendor(vendor, [vendor]() -> std::unique_ptr<PaymentVendor> {
        NeuSoftModule *module = NeuSoftModuleOf(vendor);
        return module ? std::make_unique<NeuSoftPayment>(*module) : nullptr;
    });
    // The settler holds references to the module and the main connection, so both must outlive it.
    core::RegisterInsuranceSettler(vendor, [vendor]() -> std::unique_ptr<core::InsuranceSettler> {
        NeuSoftModule *module = NeuSoftModuleOf(vendor);
        return module ? std::make_unique<NeuSoftSettler>(*module, core::MainDb()) : nullptr;
    });
    core::RegisterInsuranceReverser(vendor, [vendor]() -> std::unique_ptr<core::InsuranceReverser> {
        NeuSoftModule *module = NeuSoftModuleOf(vendor);
        return module ? std::make_unique<NeuSoftReverser>(*module, core::MainDb()) : nullptr;
    });
}

void RegisterNeuSoft()
{
    const QString vendor = QStringLiteral("东软");
    // The name is captured by value because the factory is kept and may run long after this
    // function has returned.
    RegisterNeuSoftContract(vendor, [vendor](QObject *owner) {
        return new NeuSoftModule(vendor, QStringLiteral("NeuSoftLibrary"), QStringLiteral("SiInterface.dll"), owner);
    });
}

} // namespace lumora::insurance
