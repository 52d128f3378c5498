/*
 * Drives a medical-insurance front end through its init, apply and close entry points. Calls that
 * move no money go through apply(), while a charge or reversal goes through moneyStep(), which
 * hands it to RunMoneyStep() under a trade key; both paths call openInterface() first. The steps
 * share the global insured-person record: a card read fills it, a charge request is built from it,
 * and a charge answer updates its balance, so the card has to be read before a sale is charged.
 * The local classes near the end adapt the module to the payment, settler and reverser interfaces.
 */
#include "insurance/chinasoft/chinasoft_module.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "insurance/payment_step.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QSqlQuery>

#include <memory>

namespace lumora::insurance {

namespace {

const QString kVendor = QStringLiteral("中软");
const QString kCaption = QStringLiteral("提示");
// These codes serve twice: moneyStep() sends key.step as the operation, and the same text is the
// step in the trade key. Changing one changes both the call and the key under which a trade is
// found.
const QString kCharge = QStringLiteral("YDSF");
const QString kReversal = QStringLiteral("YDSFCX");
// The entry points take bare pointers and no length, so the front end is not told these sizes.
// They are also passed to FromFrontEnd() when the text is read back.
constexpr int kErrorSize = 1024;
constexpr int kAnswerSize = 1048576;

using InitFn = int(LUMORA_FRONT_END_CALL *)(const char *institution, const char *password, char *error);
using ApplyFn = int(LUMORA_FRONT_END_CALL *)(const char *op, const char *request, char *answer, char *error);
using CloseFn = int(LUMORA_FRONT_END_CALL *)(char *error);

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

QString number(double v) { return db::convert::floatText(v); }

// The buffers of one call; shared, since a call that outlives its wait still writes them.
struct Buffers
{
    // An empty answer means the operation returns none, and the callers then pass a null pointer
    // in its place.
    QByteArray op, request, answer, error = QByteArray(kErrorSize, '\0');
    bool withRequest = false;
    int code = 0;
};

std::shared_ptr<Buffers> buffers(const QString &op, const QString &request, bool withAnswer)
{
    auto b = std::make_shared<Buffers>();
    b->op = ToFrontEnd(op);
    // The test is isNull(), not isEmpty(): a null QString, as ReadCard() passes, makes apply()
    // send a null pointer, while an empty string would still be sent as a request.
    b->withRequest = !request.isNull();
    b->request = ToFrontEnd(request);
    if (withAnswer)
        b->answer = QByteArray(kAnswerSize, '\0');
    return b;
}

bool toAmount(const QString &text, double &out)
{
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok;
}

// The sale's person columns of a YB_JSXX row, in the reversal's order.
const char *const kReversalColumns = "PersonCode,PersonName,PersonNumber,AreaCode,SettlementNumber";

// Returns either five trimmed values or, when no row matches, an empty list, which is why callers
// test for a size of 5. The loop bound has to match the number of names in kReversalColumns, and
// index 4 is the settlement number that some callers replace.
QStringList settlementRow(db::Connection &c, const QString &kind, const QString &number)
{
    QStringList row;
    c.read(QStringLiteral("select %1 from YB_JSXX where DJLX=? and DJID=?").arg(QLatin1String(kReversalColumns)),
           {kind, number}, [&](QSqlQuery &q) {
               if (q.next())
                   for (int i = 0; i < 5; ++i)
                       row << db::convert::toText(q.value(i)).trimmed();
           });
    return row;
}

} // namespace

// Makes the file-local lookup reachable for the resolver, which lives in its own source file.
QStringList ChinaSoftSettlementRow(db::Connection &c, const QString &kind, const QString &number)
{
    return settlementRow(c, kind, number);
}

TFormYB_ChinaSoft::TFormYB_ChinaSoft(QObject *owner)
    : InsuranceModule(owner), m_frontEnd(QStringLiteral("ChinaSoftLibrary"), QStringLiteral("ZRHosJK.dll"), this)
{
}

TFormYB_ChinaSoft::~TFormYB_ChinaSoft()
{
    // A busy front end still has a call running in it, so it is left unclosed. The error buffer is
    // held by the closure as well, so it lives as long as the close call even if run() stops
    // waiting first.
    const auto close = m_frontEnd.entry<CloseFn>("f_UserBargaingClose");
    if (!close || m_frontEnd.busy())
        return;
    auto error = std::make_shared<QByteArray>(kErrorSize, '\0');
    m_frontEnd.run([close, error] { close(error->data()); });
}

TFormYB_ChinaSoft *TFormYB_ChinaSoft::Current()
{
    // qobject_cast gives nullptr both when there is no module and when the object is of another
    // class, so callers need a single null test.
    return qobject_cast<TFormYB_ChinaSoft *>(core::InsuranceModuleOf(kVendor));
}

bool TFormYB_ChinaSoft::openInterface(QString *reason)
{
    // The flag is set only after a successful init. A failed attempt therefore leaves the next
    // operation to go through the whole opening again, with the settings as they are by then.
    if (m_initialised)
        return true;
    const QString institution = core::Settings().YbUserId.trimmed();
    // The options keep the password sealed; one written before sealing reads as it is.
    const QString password = core::FormDM && core::FormDM->DefaultIni
                                 ? core::OpenSealedSetting(core::FormDM->DefaultIni->ReadString(
                                       QStringLiteral("YB"), QStringLiteral("Password")))
                                 : QString();
    if (institution.isEmpty()) {
        *reason = QStringLiteral("请先在[账套选项-医保]中输入[机构编号]");
        return false;
    }
    if (password.isEmpty()) {
        *reason = QStringLiteral("请先在[账套选项-医保]中输入[登录密码]");
        return false;
    }
    QString ignored;
    // load() has to come before the lookups. All three names are checked here, so apply() and
    // moneyStep() can fetch the apply entry later without a null test, and a library lacking one
    // of them is turned down before init runs.
    const auto init = m_frontEnd.load(&ignored) ? m_frontEnd.entry<InitFn>("f_UserBargaingInit") : nullptr;
    if (!init || !m_frontEnd.entry("f_UserBargaingApply") || !m_frontEnd.entry("f_UserBargaingClose")) {
        *reason = QStringLiteral("打开医保接口(ZRHosJK.dll)失败！");
        return false;
    }
    // Init borrows the operation buffers: op carries the institution and request the password.
    auto b = std::make_shared<Buffers>();
    b->op = ToFrontEnd(institution);
    b->request = ToFrontEnd(password);
    if (!CallAnswered(m_frontEnd.run([init, b] { b->code = init(b->op.constData(), b->request.constData(), b->error.data()); }),
                      QStringLiteral("初始化医保接口时出错：医保接口无响应!"), reason))
        return false;
    // Only a negative code is a failure; 0 and positive codes pass. apply() and moneyStep() judge
    // their codes the same way.
    if (b->code < 0) {
        *reason = QStringLiteral("初始化医保接口时出错：") + FromFrontEnd(b->error.constData(), kErrorSize)
                  + QStringLiteral("!");
        return false;
    }
    m_initialised = true;
    return true;
}

// True needs an opened interface, an answer within the wait and a code that is not negative. When
// the call was answered, out is filled before the code is tested, so a refusal still hands back
// its code and error text; on a busy or silent front end out stays as it was.
bool TFormYB_ChinaSoft::apply(const QString &op, const QString &request, bool withAnswer, const QString &prefix,
                              Applied &out, QString *reason)
{
    if (!openInterface(reason))
        return false;
    const auto fn = m_frontEnd.entry<ApplyFn>("f_UserBargaingApply");
    auto b = buffers(op, request, withAnswer);
    const FrontEnd::End end = m_frontEnd.run([fn, b] {
        b->code = fn(b->op.constData(), b->withRequest ? b->request.constData() : nullptr,
                     b->answer.isEmpty() ? nullptr : b->answer.data(), b->error.data());
    });
    if (end == FrontEnd::End::Busy) {
        *reason = kFrontEndBusy;
        return false;
    }
    // After an unanswered wait the call may still be writing into b, so the function leaves before
    // reading it.
    if (end == FrontEnd::End::NoAnswer) {
        *reason = prefix + QStringLiteral("医保接口无响应!");
        return false;
    }
    out.answered = true;
    out.code = b->code;
    out.error = FromFrontEnd(b->error.constData(), kErrorSize);
    out.answer = b->answer.isEmpty() ? QString() : FromFrontEnd(b->answer.constData(), kAnswerSize);
    if (out.code < 0) {
        *reason = prefix + out.error + QStringLiteral("!");
        return false;
    }
    return true;
}

// Record breaks do not restart the count: "a|b;c|d" with a count of 3 gives a, b, c. Empty fields
// are kept and hold their position, so an empty answer yields one empty field rather than an empty
// list.
QStringList TFormYB_ChinaSoft::AnswerFields(const QString &answer, int count)
{
    QStringList fields;
    for (const QString &record : answer.split(QLatin1Char(';')))
        for (const QString &field : record.split(QLatin1Char('|'))) {
            if (fields.size() == count)
                return fields;
            fields << field;
        }
    return fields;
}

bool TFormYB_ChinaSoft::ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    Applied a;
    QString reason;
    if (!apply(QStringLiteral("YDSFSK"), QString(), true, QStringLiteral("医保刷卡出错："), a, &reason)) {
        warn(window, reason);
        return false;
    }
    QStringList f = AnswerFields(a.answer, 21);
    double balance = 0;
    // Indices 0 to 17 are required and index 13 must be a number. The shared person record is
    // written only after this test, so a refused or unreadable card leaves it unchanged.
    if (f.size() < 18 || !toAmount(f.at(13), balance)) {
        warn(window, QStringLiteral("医保刷卡出错：医保接口的应答无法识别!"));
        return false;
    }
    // Indices 18 and 19 may be missing from the answer. An answer of 18 fields gets the text
    // "NULL" twice, which keeps the reads below in range and the two disease fields of a later
    // charge request filled.
    while (f.size() < 20)
        f << QStringLiteral("NULL");
    core::InsuredPersonVars &p = core::InsuredPerson();
    p.YbPersonCode = f.at(0);
    p.YbPersonName = f.at(1);
    p.YbPersonNumber = f.at(2);
    p.YbAreaCode = f.at(3);
    p.YbPersonUnit = f.at(9);
    p.YbPersonType = f.at(11);
    p.YbBalance = balance;
    p.YbMedicalKind = QStringLiteral("14");
    p.YbDiseaseCode = f.at(18);
    p.YbDiseaseName = f.at(19);
    FinishCardRead(window, partnerCode, cardNo, showInfo);
    return true;
}

// The header has seven fields and each line adds a record after a ";". A mapped line with price 5,
// quantity 3 and amount 15 becomes "code|name|5|3|15|yyyyMMdd|YPBM&YPMC", where the "&" joins two
// values inside one field. A sale without lines gives the header alone.
QString TFormYB_ChinaSoft::ChargeRequest(db::Connection &c, const ChinaSoftSale &sale)
{
    const core::InsuredPersonVars &p = core::InsuredPerson();
    QString request = QStringList{p.YbPersonCode, p.YbPersonName, p.YbPersonNumber, p.YbAreaCode, p.YbMedicalKind,
                                  p.YbDiseaseCode, p.YbDiseaseName}
                          .join(QLatin1Char('|'));
    const QString date = sale.RQ.toString(QStringLiteral("yyyyMMdd"));
    for (const ChinaSoftLine &line : sale.lines) {
        request += QLatin1Char(';');
        c.read(QStringLiteral("select YbCode,YbName from YB_YPXX where exists(select 1 from BM_YP where BM=? and "
                              "YBBM=YB_YPXX.YbCode)"),
               {line.YPBM}, [&](QSqlQuery &q) {
                   // A drug without a match adds nothing here, so its record starts with the price
                   // and is two fields shorter than a mapped one.
                   if (q.next())
                       request += db::convert::toText(q.value(0)) + QLatin1Char('|') + db::convert::toText(q.value(1))
                                  + QLatin1Char('|');
               });
        request += number(line.DJ_HS) + QLatin1Char('|') + number(line.SL) + QLatin1Char('|') + number(line.HJ)
                   + QLatin1Char('|') + date + QLatin1Char('|') + line.YPBM + QLatin1Char('&') + line.YPMC;
    }
    return request;
}

bool TFormYB_ChinaSoft::ChargeFigures(const QStringList &fields, SettlementFigures &f)
{
    // Index 32 is the highest one read, hence 33. Positions are those of AnswerFields(), counted
    // across records.
    if (fields.size() < 33)
        return false;
    double v[33] = {};
    // The amounts are all parsed before f is touched, so a false return leaves the caller's
    // figures as they were.
    for (int i : {13, 26, 27, 28, 29, 30, 31, 32})
        if (!toAmount(fields.at(i), v[i]))
            return false;
    f.VisitNumber = fields.at(14);
    f.SettlementNumber = fields.at(15);
    // With 50, 4, 3, 2 and 1 at indices 28 to 32, JBTC is 50 + 1 = 51, DETC is 4 + 3 + 2 = 9 and
    // TCZF is 51 + 9 = 60.
    f.JBTC = v[28] + v[32];
    f.DETC = v[29] + v[30] + v[31];
    f.TCZF = f.JBTC + f.DETC;
    f.GRZF = v[26];
    f.ZFZF = v[27];
    f.GRZHYE = v[13];
    return true;
}

bool TFormYB_ChinaSoft::TrialSettle(QWidget *window, const ChinaSoftSale &sale, SettlementFigures &figures)
{
    Applied a;
    QString reason;
    if (!apply(QStringLiteral("YDYSF"), ChargeRequest(core::MainDb(), sale), true, QStringLiteral("医保结算出错："), a,
               &reason)) {
        warn(window, reason);
        return false;
    }
    SettlementFigures f;
    if (!ChargeFigures(AnswerFields(a.answer, 46), f)) {
        warn(window, QStringLiteral("医保结算出错：医保接口的应答无法识别!"));
        return false;
    }
    // The caller's figures and the shared balance change together, after the answer has parsed, so
    // a failed trial alters neither.
    figures = f;
    core::InsuredPerson().YbBalance = f.GRZHYE;
    return true;
}

MoneyOutcome TFormYB_ChinaSoft::moneyStep(db::Connection &c, const TradeKey &key, const QString &request,
                                          bool withAnswer, const QString &prefix)
{
    // Tested before openInterface(), which returns true at once when already initialised and so
    // would not notice a running call. Nothing has been sent at this point, and the result carries
    // no trade.
    if (m_frontEnd.busy())
        return {MoneyOutcome::Kind::Busy, kFrontEndBusy, {}};
    QString reason;
    if (!openInterface(&reason))
        return {MoneyOutcome::Kind::Refused, reason, {}};
    const auto fn = m_frontEnd.entry<ApplyFn>("f_UserBargaingApply");
    auto b = buffers(key.step, request, withAnswer);
    // The first closure makes the call and the second reads its buffers. Neither captures the
    // module, and both hold b, so an answer that arrives after the wait has ended can still be
    // read and recorded.
    return RunMoneyStep(
        m_frontEnd, c, key, request,
        [fn, b] {
            b->code = fn(b->op.constData(), b->request.constData(), b->answer.isEmpty() ? nullptr : b->answer.data(),
                         b->error.data());
        },
        [b, withAnswer, prefix]() -> TradeAnswer {
            const QString answer = withAnswer ? FromFrontEnd(b->answer.constData(), kAnswerSize) : QString();
            if (b->code < 0) {
                const QString error = FromFrontEnd(b->error.constData(), kErrorSize);
                return TradeAnswer::refused(prefix + error + QStringLiteral("!"), error);
            }
            SettlementFigures f;
            // The front end has accepted the charge by now, so an answer that does not parse is
            // reported as unreadable and not as refused. Calling it refused would let a retry
            // charge a second time. A reversal has no answer and skips the test, which leaves f
            // default-constructed and the serial empty.
            if (withAnswer && !ChargeFigures(AnswerFields(answer, 46), f))
                return TradeAnswer::unreadable(answer);
            return TradeAnswer::done(f, f.SettlementNumber, answer);
        });
}

MoneyOutcome TFormYB_ChinaSoft::Charge(db::Connection &c, const QString &number, const ChinaSoftSale &sale)
{
    MoneyOutcome out = moneyStep(c, {QStringLiteral("XSD"), number, kVendor, kCharge}, ChargeRequest(c, sale), true,
                                 QStringLiteral("医保结算出错："));
    // The shared balance follows a completed charge only; after other outcomes it keeps the value
    // of the last card read, trial or charge.
    if (out.kind == MoneyOutcome::Kind::Done)
        core::InsuredPerson().YbBalance = out.trade.figures.GRZHYE;
    return out;
}

MoneyOutcome TFormYB_ChinaSoft::ReverseSettlement(db::Connection &c, const QString &kind, const QString &number,
                                                  const QStringList &row)
{
    // The row must hold the values in the order of kReversalColumns, since they are joined as they
    // stand. No answer buffer is passed, so success rests on the code alone.
    return moneyStep(c, {kind, number, kVendor, kReversal}, row.join(QLatin1Char('|')), false,
                     QStringLiteral("医保收费冲销出错："));
}

ChinaSoftSale ChinaSoftSaleOf(db::Dataset &header, db::Dataset &lines)
{
    ChinaSoftSale sale;
    sale.RQ = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    // The loop moves the cursor of a dataset that belongs to the caller, so the position is noted
    // here and put back afterwards. A record number that is not positive means there is no
    // position to restore.
    const int at = lines.RecNo();
    for (lines.First(); !lines.Eof(); lines.Next())
        sale.lines << ChinaSoftLine{lines.FieldByName(QStringLiteral("YPBM")).AsString().trimmed(),
                                    lines.FieldByName(QStringLiteral("YPMC")).AsString().trimmed(),
                                    lines.FieldByName(QStringLiteral("DJ_HS")).AsFloat(),
                                    lines.FieldByName(QStringLiteral("SL")).AsFloat(),
                                    lines.FieldByName(QStringLiteral("HJ")).AsFloat()};
    if (at > 0)
        lines.SetRecNo(at);
    return sale;
}

ChinaSoftSale ChinaSoftSaleOf(db::Connection &c, const QString &number)
{
    ChinaSoftSale sale;
    sale.RQ = db::convert::toDateTime(c.scalar(QStringLiteral("select RQ from XSD_ZB where ID=?"), {number})).date();
    // The sort by XH gives the request's records a repeatable order; without it the database may
    // return the lines in any order.
    c.read(QStringLiteral("select YPBM,YPMC,DJ_HS,SL,HJ from XSD_MX where ID=? order by XH"), {number},
           [&](QSqlQuery &q) {
               while (q.next())
                   sale.lines << ChinaSoftLine{db::convert::toText(q.value(0)).trimmed(),
                                               db::convert::toText(q.value(1)).trimmed(),
                                               db::convert::toFloat(q.value(2)), db::convert::toFloat(q.value(3)),
                                               db::convert::toFloat(q.value(4))};
           });
    return sale;
}

namespace {

class ChinaSoftPayment : public PaymentVendor
{
public:
    bool settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures) override
    {
        TFormYB_ChinaSoft *module = TFormYB_ChinaSoft::Current();
        // This failure is shown here, and TrialSettle() shows its own, so a false return has
        // already been explained to the user.
        if (!module) {
            warn(window, NotCreatedText(kVendor));
            return false;
        }
        return module->TrialSettle(window, ChinaSoftSaleOf(header, lines), figures);
    }
};

// Keeps the kind and number of the slip it charged, because reverse() is given only a serial and
// needs them to find the person columns and the trade key. An instance that has charged nothing
// looks the slip up by that serial.
class ChinaSoftSettler : public core::InsuranceSettler
{
public:
    std::optional<QString> settle(const QString &kind, const QString &number, QString *reason) override
    {
        TFormYB_ChinaSoft *module = CreatedModule<TFormYB_ChinaSoft>(kVendor, reason);
        if (!module)
            return std::nullopt;
        db::Connection &c = core::MainDb();
        const MoneyOutcome out = module->Charge(c, number, ChinaSoftSaleOf(c, number));
        if (!StepDone(out, reason))
            return std::nullopt;
        m_kind = kind;
        m_number = number;
        return out.trade.serial;
    }

    // The charge is complete once settle() returns, so confirming has nothing to send.
    void confirm(const QString &) override {}

    bool reverse(const QString &serial, QString *reason) override
    {
        TFormYB_ChinaSoft *module = CreatedModule<TFormYB_ChinaSoft>(kVendor, reason);
        if (!module)
            return false;
        db::Connection &c = core::MainDb();
        if (m_number.isEmpty()) {
            m_kind = QStringLiteral("XSD");
            m_number = SlipOfSettlement(c, m_kind, serial);
        }
        QStringList row = settlementRow(c, m_kind, m_number);
        if (row.size() != 5) {
            *reason = QStringLiteral("医保收费冲销出错：没有找到单据的医保结算记录!");
            return false;
        }
        // The stored row can still carry the number of the trial charge, so the serial of the
        // charge being undone takes its place. With T1 in the row and S1 just charged, S1 is what
        // has to be reversed.
        row[4] = serial;
        const MoneyOutcome out = module->ReverseSettlement(c, m_kind, m_number, row);
        if (!StepDone(out, reason))
            return false;
        // The charge is undone, so a retry charges anew; the undo was consumed by it.
        CloseUndoneTrade(c, {m_kind, m_number, kVendor, kCharge}, out.trade.id);
        return true;
    }

private:
    QString m_kind, m_number;
};

// Unlike the settler, this sends the settlement number exactly as the row holds it and leaves the
// finished reversal in the journal. Repeating it for the same kind and number then succeeds
// without a second call to the front end.
class ChinaSoftReverser : public core::InsuranceReverser
{
public:
    bool reverse(const QString &kind, const QString &number, QString *reason) override
    {
        TFormYB_ChinaSoft *module = CreatedModule<TFormYB_ChinaSoft>(kVendor, reason);
        if (!module)
            return false;
        db::Connection &c = core::MainDb();
        const QStringList row = settlementRow(c, kind, number);
        if (row.size() != 5) {
            *reason = QStringLiteral("医保收费冲销出错：没有找到单据的医保结算记录!");
            return false;
        }
        const MoneyOutcome out = module->ReverseSettlement(c, kind, number, row);
        return StepDone(out, reason);
    }
    void confirm(const QString &, const QString &) override {}
};

} // namespace

void RegisterChinaSoft()
{
    RegisterVendorParts<TFormYB_ChinaSoft, ChinaSoftPayment, ChinaSoftSettler, ChinaSoftReverser>(kVendor);
}

} // namespace lumora::insurance
