/*
 * Runs medical insurance trades through a vendor library: card reading, settlement, cancellation,
 * confirmation and report downloads. One shared state holds the loaded library, its entry points
 * and the sub-centre; open() fills it before a library call is made and Close() resets it. Plain
 * queries go through callBusiness, which returns a notice to show on failure, while money trades
 * go through callMoney or serialStep, which pass the journal one closure that calls the library
 * and one that reads the buffers. Requests are XML text glued together from escaped elements, and
 * rootValues turns answers back into name and value pairs. A cancellation takes two steps in fixed
 * order: the confirmation uses the serial and validation recorded for the cancel trade.
 */
#include "insurance/yinhai/yinhai.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "insurance/front_end.h"
#include "insurance/yinhai/yinhai_adapter.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"

#include <QHash>
#include <QXmlStreamReader>

#include <memory>

namespace lumora::insurance::yinhai {

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kCaptionColon = QStringLiteral("提示：");
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"yes\" ?>");
const QString kCallFailed = QStringLiteral("业务方法调用失败!");
const QString kNoAnswer = QStringLiteral("医保接口无响应，请稍后再试！");
// hh with no am/pm mark gives 24-hour time, so three in the afternoon is written as 15.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// These sizes both allocate the buffers and are passed to the library as their lengths. Keep using
// the constants in both places, or the library is told of room that is not there.
constexpr int kTextSize = 256;
constexpr int kMessageSize = 4096;
constexpr int kOutputSize = 1 << 20;

using InitFn = void (*)(int *, char *, int);
using CallFn = void (*)(const char *, const char *, char *, int, char *, int, char *, int, int *, char *, int);
using ConfirmFn = void (*)(const char *, const char *, int *, char *, int);
using CancelFn = void (*)(const char *, int *, char *, int);
using UncertainFn = void (*)(const char *, char *, int, int *, char *, int);
using DestroyFn = void (*)();

// The front end is one per program, whatever the number of module instances.
struct State
{
    FrontEnd *frontEnd = nullptr;
    // Negative means not initialised; open() runs the library's init as long as it stays so.
    int initCode = -1;
    // Sub-centre code cached from the ini file; it goes into the requests as yab003.
    QString centre;
    InitFn init = nullptr;
    // Set last, after the other entries were found, so a non-null value means the whole set is
    // usable. open() and Close() both test it for that.
    CallFn call = nullptr;
    ConfirmFn confirm = nullptr;
    CancelFn cancel = nullptr;
    UncertainFn uncertain = nullptr;
    DestroyFn destroy = nullptr;
};

// The function-local static is built on first use and shared by the module instances, so closing
// through one of them resets the library for the others too.
State &state()
{
    static State s;
    return s;
}

// What a failed operation shows.
struct Notice
{
    // The reason is kept apart from the text because show() picks a different message box when
    // there is one.
    QString text, caption = kCaption, reason;
    unsigned flags = core::MB_OK | core::MB_ICONWARNING;

    // For callers that hand back one string instead of opening a window, such as CancelSettlement.
    QString full() const { return reason.isEmpty() ? text : text + QStringLiteral("原因：") + reason; }
};

void show(QWidget *window, const Notice &n)
{
    if (n.reason.isEmpty())
        core::ShowMsgBox(window, n.text, n.caption, n.flags);
    else
        core::ShowMsgBoxWithReason(window, n.text, n.reason, n.caption, n.flags);
}

// Buffers of one call; shared with the front end's thread, which may return after the wait.
struct Buffers
{
    // The closures hold these through a shared_ptr copied by value, so the memory outlives a
    // caller that stopped waiting. The input buffers belong here for the same reason: the library
    // reads them through raw pointers.
    QByteArray trade, input, serial = QByteArray(kTextSize, '\0'), validation = QByteArray(kTextSize, '\0');
    QByteArray output, message = QByteArray(kMessageSize, '\0');
    // Filled by the library; a negative value is treated as failure, zero and above as success.
    int code = 0;

    // Passes the whole buffer with its full size, unused tail included, not just the part the
    // library wrote.
    QString text(const QByteArray &b) const { return FromFrontEnd(b.constData(), int(b.size())); }
};

// The output buffer is a full 1,048,576 bytes, so calls that return only a code and a message ask
// for none. Their output stays empty and must not be given to an entry that writes kOutputSize
// bytes.
std::shared_ptr<Buffers> buffers(bool withOutput)
{
    auto b = std::make_shared<Buffers>();
    if (withOutput)
        b->output = QByteArray(kOutputSize, '\0');
    return b;
}

// Turns the way a wait ended into a notice. An empty result means the caller may go on to read the
// buffers; after Busy or NoAnswer they must be left alone, as the call did not run or may still be
// writing to them.
std::optional<Notice> ended(FrontEnd::End end)
{
    if (end == FrontEnd::End::Busy)
        return Notice{kFrontEndBusy};
    if (end == FrontEnd::End::NoAnswer)
        return Notice{kNoAnswer};
    return std::nullopt;
}

// The default ini can name another interface file; without one, yhinterface.ini in the program
// folder is used.
QString readCentre()
{
    QString path = core::FormDM && core::FormDM->DefaultIni
                       ? core::FormDM->DefaultIni->ReadString(QStringLiteral("YB"), kIniKey).trimmed()
                       : QString();
    if (path.isEmpty())
        path = QStringLiteral("yhinterface.ini");
    const QString value = ini::IniFile(sys::programPath(path)).ReadString(QStringLiteral("readcard"),
                                                                         QStringLiteral("ls_yab003_cb"));
    // Keeps the part before the first blank: "0101 East" gives "0101". A value with no blank, or
    // with one in front, gives an empty string, which open() reports as a failed read.
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    return blank > 0 ? value.left(blank) : QString();
}

// Before every operation: the sub-centre, the library, its initialisation.
std::optional<Notice> open()
{
    State &s = state();
    // Only a non-empty value counts as cached, so a failed read is tried again at the next
    // operation, after the ini file has been corrected for instance.
    if (s.centre.isEmpty())
        s.centre = readCentre();
    if (s.centre.isEmpty())
        return Notice{QStringLiteral("读取医保分中心失败!")};
    if (!s.frontEnd)
        s.frontEnd = new FrontEnd(kLibraryKey, QStringLiteral("yinhai_adapter"));
    // Runs the load and lookup once per opening. A failure below leaves call null, so the next
    // operation starts this block again.
    if (!s.call) {
        s.initCode = -1;
        QString reason;
        if (!s.frontEnd->load(&reason))
            return Notice{QStringLiteral("打开医保接口失败！"), kCaptionColon, reason};
        s.init = s.frontEnd->entry<InitFn>("yh_interface_init");
        s.confirm = s.frontEnd->entry<ConfirmFn>("yh_interface_confirm");
        s.cancel = s.frontEnd->entry<CancelFn>("yh_interface_cancel");
        s.uncertain = s.frontEnd->entry<UncertainFn>("yh_interface_getuncertaintytrade");
        s.destroy = s.frontEnd->entry<DestroyFn>("yh_interface_destroy");
        // Held in a local until the check below has passed. Stored in the state at once, it would
        // mark the library as open although another entry is absent.
        const CallFn call = s.frontEnd->entry<CallFn>("yh_interface_call");
        if (!s.init || !s.confirm || !s.cancel || !s.uncertain || !s.destroy || !call)
            return Notice{QStringLiteral("打开医保接口失败！"), kCaptionColon,
                          QStringLiteral("接口文件缺少银海接口方法")};
        s.call = call;
    }
    // Separate from loading: if init fails or gets no answer, the library stays loaded and the
    // next operation repeats only this step.
    if (s.initCode < 0) {
        auto b = buffers(false);
        // Copied so that the closure works from its own pointer and does not read the shared state
        // from the front end's thread.
        const InitFn init = s.init;
        if (auto n = ended(s.frontEnd->run([b, init] { init(&b->code, b->message.data(), kMessageSize); })))
            return n;
        if (b->code < 0)
            return Notice{QStringLiteral("医保接口初始化失败!") + b->text(b->message)};
        s.initCode = b->code;
    }
    return std::nullopt;
}

// A trade that moves no money; the answer XML on success.
std::optional<Notice> callBusiness(const QString &trade, const QString &input, QString *output)
{
    // Opening here lets callers such as ReadCard go straight to their trade without calling open()
    // first.
    if (auto n = open())
        return n;
    auto b = buffers(true);
    b->trade = ToFrontEnd(trade);
    b->input = ToFrontEnd(input);
    const CallFn call = state().call;
    if (auto n = ended(state().frontEnd->run([b, call] {
            call(b->trade.constData(), b->input.constData(), b->serial.data(), kTextSize, b->validation.data(),
                 kTextSize, b->output.data(), kOutputSize, &b->code, b->message.data(), kMessageSize);
        })))
        return n;
    // The library's own message is appended, so the user sees why the call was turned down.
    if (b->code < 0)
        return Notice{kCallFailed + b->text(b->message)};
    // Null is allowed for trades whose answer text is of no use to the caller, as in the two
    // downloads.
    if (output)
        *output = b->text(b->output);
    return std::nullopt;
}

// A money-moving trade through the journal; `read` turns a successful answer into its result.
MoneyOutcome callMoney(const TradeKey &key, const QString &input,
                       std::function<TradeAnswer(const QString &output)> read)
{
    // Needs a successful open() beforehand: the front end is dereferenced and the call entry is
    // taken without a check.
    auto b = buffers(true);
    // The journal step doubles as the library's trade code, so a key with step "48" both records
    // and calls trade 48.
    b->trade = ToFrontEnd(key.step);
    b->input = ToFrontEnd(input);
    const CallFn call = state().call;
    return RunMoneyStep(
        *state().frontEnd, core::MainDb(), key, input,
        [b, call] {
            // Runs the trade and nothing else; judging the result is left to the second closure,
            // which works on the same buffers.
            call(b->trade.constData(), b->input.constData(), b->serial.data(), kTextSize, b->validation.data(),
                 kTextSize, b->output.data(), kOutputSize, &b->code, b->message.data(), kMessageSize);
        },
        [b, read] {
            const QString message = b->text(b->message);
            // A refusal carries two texts: the one to show, with its heading, and the library's
            // bare message.
            if (b->code < 0)
                return TradeAnswer::refused(kCallFailed + message, message);
            // read sees the output XML only. Serial and validation come back in buffers of their
            // own, so they are added afterwards and replace whatever read put there; confirming a
            // cancellation later depends on both.
            TradeAnswer answer = read(b->text(b->output));
            answer.serial = b->text(b->serial);
            answer.validation = b->text(b->validation);
            return answer;
        });
}

// Confirm or cancel of a business serial through the journal.
MoneyOutcome serialStep(const TradeKey &key, const QString &serial, const QString &validation, bool confirm)
{
    // As with callMoney, open() must have succeeded first. No output buffer is needed, since both
    // entries return just a code and a message.
    auto b = buffers(false);
    // The generic buffers are reused here: trade holds the serial and input holds the validation.
    b->trade = ToFrontEnd(serial);
    b->input = ToFrontEnd(validation);
    const ConfirmFn confirmFn = state().confirm;
    const CancelFn cancelFn = state().cancel;
    // Text recorded as the request: serial "S1" with validation "V1" gives "S1|V1", and a cancel
    // without validation gives "S1|".
    const QString request = serial + QLatin1Char('|') + validation;
    return RunMoneyStep(
        *state().frontEnd, core::MainDb(), key, request,
        [b, confirm, confirmFn, cancelFn] {
            // The cancel entry takes the serial alone; validation matters only when confirming.
            if (confirm)
                confirmFn(b->trade.constData(), b->input.constData(), &b->code, b->message.data(), kMessageSize);
            else
                cancelFn(b->trade.constData(), &b->code, b->message.data(), kMessageSize);
        },
        [b, serial, validation] {
            const QString message = b->text(b->message);
            if (b->code < 0)
                return TradeAnswer::refused(message, message);
            // The library returns no new serial here, so the answer keeps the pair that was sent
            // in, with the message as its text.
            TradeAnswer answer = TradeAnswer::done({}, serial, message);
            answer.validation = validation;
            return answer;
        });
}

// Replaces &, <, > and the double quote by entities that XML knows too, so a drug name such as
// "A&B" cannot break the request.
QString escaped(const QString &value) { return value.toHtmlEscaped(); }

// Only the value is escaped, so the name must already be a valid tag. An empty value still gives
// an opening and a closing tag.
QString element(const char *name, const QString &value)
{
    const QString n = QLatin1String(name);
    return QLatin1Char('<') + n + QLatin1Char('>') + escaped(value) + QStringLiteral("</") + n + QLatin1Char('>');
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is sent as 0.3, and 12.50 as
// 12.5.
QString number(double value) { return QString::number(value, 'g', 15); }

QString field(db::Dataset &ds, const char *column) { return ds.FieldByName(QLatin1String(column)).AsString(); }
double amount(db::Dataset &ds, const char *column) { return ds.FieldByName(QLatin1String(column)).AsFloat(); }

QString input(const QString &children) { return kDeclaration + QStringLiteral("<input>") + children + QStringLiteral("</input>"); }

// Collects the direct children of the root by name. Gives nothing when the declaration has no end,
// there is no root element or the XML is malformed, so callers can tell an unreadable answer from
// one that lacks a value.
std::optional<QHash<QString, QString>> rootValues(const QString &xml)
{
    QString body = xml.trimmed();
    // The declaration names GBK; the text is decoded already.
    if (body.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = body.indexOf(QLatin1String("?>"));
        if (end < 0)
            return std::nullopt;
        body = body.mid(end + 2);
    }
    QXmlStreamReader r(body);
    if (!r.readNextStartElement())
        return std::nullopt;
    QHash<QString, QString> values;
    while (r.readNextStartElement()) {
        const QString name = r.name().toString();
        // Text of nested elements is left out: only what stands directly inside the child counts.
        const QString text = r.readElementText(QXmlStreamReader::SkipChildElements);
        // The first of several equal names wins: <o><a>1</a><a>2</a></o> gives 1 for a.
        if (!values.contains(name))
            values.insert(name, text);
    }
    // Reads on past the root so that an error in the tail is noticed as well. Without this, text
    // cut off or broken further on could pass as a complete answer.
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        return std::nullopt;
    return values;
}

QString operatorTime(const QDateTime &t) { return t.toString(kTimeFormat); }

// Half of 0.01, so amounts that agree to two decimals match in spite of rounding: 10.00 equals
// 10.004 but not 10.01.
bool sameAmount(double a, double b) { return qAbs(a - b) < 0.005; }

} // namespace

// ---- Requests and answers ----------------------------------------------------------------------

QString CardRequest() { return input({}); }

// Builds one row per sale line and wraps the rows in the header values. It moves through lines and
// then puts the cursor back, as the dataset belongs to the caller.
QString SettlementRequest(db::Dataset &header, db::Dataset &lines, const QString &personCode, const QString &centre)
{
    const QString time = operatorTime(header.FieldByName(QStringLiteral("RQ")).AsDateTime());
    const QString operatorName = field(header, "JBRMC");
    QString rows;
    const int at = lines.RecNo();
    db::Connection &c = core::MainDb();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const QString drug = field(lines, "YPBM");
        // Starting values for a drug that has no insurance item; the query overwrites them only if
        // it finds one linked to the drug through BM_YP.
        QString code = kSelfPaidCode, name = kSelfPaidName;
        c.read(QStringLiteral("select YbCode,YbName from YB_YPXX where exists(select 1 from BM_YP where BM=? and "
                              "YBBM=YB_YPXX.YbCode)"),
               {drug}, [&](QSqlQuery &q) {
                   if (q.next()) {
                       code = q.value(0).toString().trimmed();
                       name = q.value(1).toString().trimmed();
                   }
               });
        // The shop's own drug code and name are sent twice, under ykd125/ykd126 and yka266/yka268.
        // The insurance item found above, or the self-paid default, goes into yka002 and yka003.
        QString row = element("yka105", field(lines, "XH")) + element("ykd125", drug)
                      + element("ykd126", field(lines, "YPMC")) + element("yka266", drug)
                      + element("yka268", field(lines, "YPMC")) + element("yka002", code) + element("yka003", name)
                      + element("aka074", field(lines, "YPGG")) + element("akc226", number(amount(lines, "SL")))
                      + element("akc225", number(amount(lines, "DJ_HS"))) + element("yka315", number(amount(lines, "HJ")));
        // Sent as empty elements instead of being dropped, so the row keeps its full set of tags.
        for (const char *empty : {"yka097", "yka098", "ykd102", "yka099", "yka100", "yka101", "ykd106", "yka102"})
            row += element(empty, {});
        row += element("yke123", time) + element("ykc141", operatorName) + element("aae036", time)
               + element("aae013", {}) + element("ykd007", {});
        rows += QStringLiteral("<row>") + row + QStringLiteral("</row>");
    }
    // An empty dataset may have no current record to return to, so the position is restored only
    // when it is a real one.
    if (at > 0)
        lines.SetRecNo(at);
    // hisfyze has a second use: Settle reads it back from the recorded request to see whether the
    // total has changed since. Renaming or dropping it would break that comparison.
    return input(element("akc190", {}) + element("aac001", personCode) + element("ykc173", {}) + element("yka026", {})
                 + element("hisfyze", number(amount(header, "ZHJ"))) + element("aka130", QStringLiteral("10"))
                 + element("yka110", {}) + element("aae013", {}) + element("aae011", field(header, "JBRBM"))
                 + element("ykc141", operatorName) + element("aae036", time) + element("yab003", centre)
                 + QStringLiteral("<dataset>") + rows + QStringLiteral("</dataset>"));
}

QString CancellationRequest(const Cancellation &c, const QString &centre)
{
    // The visit number goes out empty in a settlement request and is filled here, because it is
    // first known from the settlement answer.
    return input(element("akc190", c.visitNumber) + element("yab003", centre) + element("aka130", QStringLiteral("31"))
                 + element("aac001", c.personCode) + element("yka103", c.settlementNumber)
                 + element("aae011", c.operatorCode) + element("ykc141", c.operatorName)
                 + element("aae036", operatorTime(c.time)) + element("aae013", QStringLiteral("用户取消结算"))
                 + element("ykb065", QStringLiteral("1")) + element("update_flag", QStringLiteral("update")));
}

// The result is meant for the file named in outputfile, so the path travels inside the request and
// the caller ignores the answer XML.
QString DetailRequest(const QString &begin, const QString &end, const QString &centre, const QString &personCode,
                      const QString &file)
{
    return input(element("begindate", begin) + element("enddate", end) + element("yab003", centre)
                 + element("aac001", personCode) + element("outputfile", file));
}

QString SummaryRequest(const QString &begin, const QString &end, const QString &centre, const QString &file)
{
    // Unlike the detail request, this one names no person and sends ykd140 empty.
    return input(element("begindate", begin) + element("enddate", end) + element("yab003", centre)
                 + element("ykd140", {}) + element("outputfile", file));
}

// Empty optional when the XML cannot be read, empty string when it can but lacks the name. Settle
// uses it on recorded requests as well as on answers.
std::optional<QString> AnswerValue(const QString &xml, const QString &name)
{
    const auto values = rootValues(xml);
    if (!values)
        return std::nullopt;
    return values->value(name);
}

// All or nothing: one bad amount voids the whole answer, so a settlement is not recorded with
// figures that are partly made up.
std::optional<SettlementFigures> ReadSettlementAnswer(const QString &xml)
{
    const auto values = rootValues(xml);
    if (!values)
        return std::nullopt;
    // Shared by the sums below and only ever turned from true to false, so a single test at the
    // end covers them together.
    bool ok = true;
    // An absent or empty amount is no amount: it does not count as zero.
    auto sum = [&](std::initializer_list<const char *> names) {
        double total = 0;
        for (const char *name : names) {
            bool converted = false;
            const double v = values->value(QLatin1String(name)).trimmed().toDouble(&converted);
            ok = ok && converted;
            total += v;
        }
        return total;
    };
    SettlementFigures f;
    // The two numbers are taken as they come; if absent they stay empty and do not void the
    // answer.
    f.VisitNumber = values->value(QStringLiteral("akc190"));
    f.SettlementNumber = values->value(QStringLiteral("yka103"));
    f.JBTC = sum({"ykb302", "ykb305", "ykb308"});
    f.DETC = sum({"ykb102", "ykb105", "ykb108", "ykb111"});
    f.TCZF = sum({"ykb001"});
    f.GRZF = sum({"ykb904"});
    f.ZFZF = sum({"ykb902"});
    f.GRZHYE = sum({"akc087"});
    if (!ok)
        return std::nullopt;
    return f;
}

// ---- The module ----------------------------------------------------------------------------------

TFormYB_Yinhai::TFormYB_Yinhai(QObject *owner) : InsuranceModule(owner) {}

// The state is shared, so destroying one instance closes the library for others as well; their
// next operation opens it again.
TFormYB_Yinhai::~TFormYB_Yinhai() { Close(); }

void TFormYB_Yinhai::Close()
{
    State &s = state();
    // The library's destroy runs only when its entries were resolved and the front end is idle.
    // The second busy() test below is still needed, because destroy itself may outlast its wait.
    if (s.call && s.destroy && s.frontEnd && !s.frontEnd->busy()) {
        const DestroyFn destroy = s.destroy;
        s.frontEnd->run([destroy] { destroy(); });
    }
    // A call still in flight keeps its front end; otherwise the next operation loads anew.
    if (s.frontEnd && !s.frontEnd->busy()) {
        delete s.frontEnd;
        s.frontEnd = nullptr;
    }
    // Clearing this one pointer is enough to make open() load and resolve everything again; the
    // other entries keep old values that are replaced before use.
    s.call = nullptr;
    s.initCode = -1;
    // Makes the next open() read the ini file again, so a changed sub-centre takes effect.
    s.centre.clear();
}

bool TFormYB_Yinhai::ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    QString output;
    if (auto n = callBusiness(QStringLiteral("03"), CardRequest(), &output)) {
        show(window, *n);
        return false;
    }
    const auto values = rootValues(output);
    bool balanceOk = false;
    // The balance is the one value that must convert; a missing or empty ykc194 makes the whole
    // card read fail.
    const double balance = values ? values->value(QStringLiteral("ykc194")).trimmed().toDouble(&balanceOk) : 0;
    if (!values || !balanceOk) {
        show(window, Notice{QStringLiteral("读卡失败！"), kCaption, QStringLiteral("医保接口应答无法识别")});
        return false;
    }
    // Written only after the checks above, so a failed read leaves the previous person's data as
    // it was. Settle later sends YbPersonCode from here.
    core::InsuredPersonVars &p = core::InsuredPerson();
    p.YbPersonCode = values->value(QStringLiteral("aac001"));
    p.YbPersonName = values->value(QStringLiteral("aac003"));
    p.YbPersonNumber = values->value(QStringLiteral("yac005"));
    p.YbPersonType = values->value(QStringLiteral("akc021"));
    p.YbPersonUnit = values->value(QStringLiteral("aab004"));
    p.YbBalance = balance;
    FinishCardRead(window, partnerCode, cardNo, showInfo);
    return true;
}

// Settles a sale, or returns the figures of the settlement already recorded for it. If the total
// has changed since, the old settlement is first cancelled and confirmed with the user's consent,
// then a new one is made under the same key.
bool TFormYB_Yinhai::Settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures)
{
    if (auto n = open()) {
        show(window, *n);
        return false;
    }
    db::Connection &c = core::MainDb();
    // Within this method the name hides the number() helper that formats amounts.
    const QString number = field(header, "ID");
    const TradeKey key{QStringLiteral("XSD"), number, kVendor, QStringLiteral("48")};
    if (const std::optional<Trade> settled = LiveTrade(c, key); settled && settled->state == TradeState::Done) {
        // The total comes from the request as it was sent, not from the answer. With 120.5
        // recorded and 118 in the header the user is asked; with 120.5 in both, the code goes
        // straight on to callMoney.
        const double before = AnswerValue(settled->request, QStringLiteral("hisfyze")).value_or(QString()).toDouble();
        if (!sameAmount(before, amount(header, "ZHJ"))) {
            // Refusing leaves the earlier settlement untouched and ends this attempt.
            if (core::ShowMsgBox(window, kTotalChanged, kCaption, core::MB_YESNO | core::MB_ICONQUESTION) != core::IDYES)
                return false;
            // Visit and settlement number come from the old answer, the person from the old
            // request. The person now in InsuredPerson may have been read from a different card,
            // so it is not used here.
            Cancellation cancel{AnswerValue(settled->answer, QStringLiteral("akc190")).value_or(QString()),
                                AnswerValue(settled->request, QStringLiteral("aac001")).value_or(QString()),
                                AnswerValue(settled->answer, QStringLiteral("yka103")).value_or(QString()),
                                field(header, "JBRBM"), field(header, "JBRMC"), core::GetServerDate()};
            Trade cancelled;
            QString reason;
            // The order matters: confirming looks up the cancel trade in the journal and needs its
            // serial and validation. If either step fails, the method returns before the journal
            // keys are freed.
            if (!CancelSettlement(key.kind, number, cancel, &cancelled, &reason)
                || !ConfirmCancellation(key.kind, number, &reason)) {
                core::ShowMsgBox(window, reason, kCaption, core::MB_OK | core::MB_ICONWARNING);
                return false;
            }
            // The old settlement is gone: its steps are free for the new one.
            const std::optional<Trade> confirmed =
                LiveTrade(c, {key.kind, number, kVendor, kConfirmStep});
            // The changes belong together. Freeing only some of the steps would leave the journal
            // half on the old settlement and half ready for the new one.
            db::Transaction tx(c);
            MarkTradeUndone(c, settled->id);
            ReleaseTrade(c, cancelled.id);
            // ConfirmCancellation also succeeds when it has nothing to confirm, so a confirm trade
            // need not exist.
            if (confirmed)
                ReleaseTrade(c, confirmed->id);
            tx.commit();
        }
    }
    const MoneyOutcome outcome =
        callMoney(key, SettlementRequest(header, lines, core::InsuredPerson().YbPersonCode, state().centre),
                  [](const QString &output) {
                      const std::optional<SettlementFigures> f = ReadSettlementAnswer(output);
                      // The library accepted the trade but its figures could not be read; the raw
                      // text is kept with that result instead of calling the trade refused.
                      return f ? TradeAnswer::done(*f, {}, output) : TradeAnswer::unreadable(output);
                  });
    if (!outcome.done()) {
        core::ShowMsgBox(window, outcome.message, kCaption, core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // Read from the recorded answer: a settlement done before gives the same figures.
    const std::optional<SettlementFigures> f = ReadSettlementAnswer(outcome.trade.answer);
    // Falls back on the figures stored with the trade if the recorded text cannot be read.
    figures = f ? *f : outcome.trade.figures;
    // Replaces the balance from the card read with the one left after this settlement.
    core::InsuredPerson().YbBalance = figures.GRZHYE;
    return true;
}

// First half of a cancellation. The reason pointer must not be null, since failures write through
// it; trade may be null if the caller has no need of the record.
bool TFormYB_Yinhai::CancelSettlement(const QString &kind, const QString &number, const Cancellation &c, Trade *trade,
                                      QString *reason)
{
    if (auto n = open()) {
        *reason = n->full();
        return false;
    }
    // The answer's content is not inspected: a code that is not negative counts as done. callMoney
    // adds the serial and validation that the confirmation needs.
    const MoneyOutcome outcome = callMoney({kind, number, kVendor, QStringLiteral("42")},
                                           CancellationRequest(c, state().centre),
                                           [](const QString &output) { return TradeAnswer::done({}, {}, output); });
    if (!outcome.done()) {
        *reason = outcome.message;
        return false;
    }
    if (trade)
        *trade = outcome.trade;
    return true;
}

// Second half of a cancellation. It finds the first half in the journal by kind and number, so
// both must be the same as in CancelSettlement.
bool TFormYB_Yinhai::ConfirmCancellation(const QString &kind, const QString &number, QString *reason)
{
    const std::optional<Trade> cancelled = LiveTrade(core::MainDb(), {kind, number, kVendor, QStringLiteral("42")});
    // With no completed cancellation there is nothing to confirm, which counts as success.
    if (!cancelled || cancelled->state != TradeState::Done)
        return true;
    if (auto n = open()) {
        *reason = n->full();
        return false;
    }
    const MoneyOutcome outcome =
        serialStep({kind, number, kVendor, kConfirmStep}, cancelled->serial, cancelled->validation, true);
    if (!outcome.done()) {
        *reason = outcome.message;
        return false;
    }
    return true;
}

bool TFormYB_Yinhai::DownloadSettlementDetail(QWidget *window, const QString &begin, const QString &end,
                                              const QString &personCode, QString &fileName)
{
    // Set before the call, so the caller gets the path even when the download fails.
    fileName = sys::programPath(QStringLiteral("46.txt"));
    // open() returns a notice on failure, so a true result here means it did not open. That notice
    // is dropped on purpose: callBusiness opens again and reports the failure itself.
    const QString centre = open() ? QString() : state().centre;
    if (auto n = callBusiness(QStringLiteral("46"), DetailRequest(begin, end, centre, personCode, fileName), nullptr)) {
        show(window, *n);
        return false;
    }
    return true;
}

bool TFormYB_Yinhai::DownloadSettlementSummary(QWidget *window, const QString &begin, const QString &end,
                                               QString &fileName)
{
    fileName = sys::programPath(QStringLiteral("Q99A.txt"));
    // Opened ahead of callBusiness because the request text needs the sub-centre, and open() is
    // what fills it.
    const QString centre = open() ? QString() : state().centre;
    if (auto n = callBusiness(QStringLiteral("Q99A"), SummaryRequest(begin, end, centre, fileName), nullptr)) {
        show(window, *n);
        return false;
    }
    return true;
}

// Gives the trades as "S1|V1,S2|V2", serial before validation. On a failed call the list keeps the
// value it came in with.
void TFormYB_Yinhai::GetUncertainTrades(QWidget *window, const QString &input, QString &list)
{
    if (auto n = open()) {
        show(window, *n);
        return;
    }
    auto b = buffers(true);
    b->input = ToFrontEnd(input);
    const UncertainFn uncertain = state().uncertain;
    if (auto n = ended(state().frontEnd->run([b, uncertain] {
            uncertain(b->input.constData(), b->output.data(), kOutputSize, &b->code, b->message.data(), kMessageSize);
        }))) {
        show(window, *n);
        return;
    }
    if (b->code < 0) {
        show(window, Notice{QStringLiteral("查询不确定交易失败!") + b->text(b->message)});
        return;
    }
    QString body = b->text(b->output).trimmed();
    if (body.startsWith(QLatin1String("<?xml")))
        body = body.mid(body.indexOf(QLatin1String("?>")) + 2);
    QXmlStreamReader r(body);
    QStringList items;
    // Three levels deep: the root, one element per trade, and that trade's fields. rootValues
    // would not do here, as it keeps only the first of several children with the same name.
    if (r.readNextStartElement()) {
        while (r.readNextStartElement()) {
            QString serial, validation;
            // Unknown fields are skipped whole, so the loop stays on this trade's level. The two
            // known ones may come in either order.
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("yke014"))
                    serial = r.readElementText(QXmlStreamReader::SkipChildElements);
                else if (r.name() == QLatin1String("yke015"))
                    validation = r.readElementText(QXmlStreamReader::SkipChildElements);
                else
                    r.skipCurrentElement();
            }
            // A trade lacking one of the two fields is still listed, with that side of the bar
            // empty.
            items << serial + QLatin1Char('|') + validation;
        }
    }
    list = items.join(QLatin1Char(','));
}

bool TFormYB_Yinhai::ConfirmTransaction(QWidget *window, const QString &serial, const QString &validation)
{
    if (auto n = open()) {
        show(window, *n);
        return false;
    }
    // There is no sale document behind this call, so the journal key uses the kind "YB" and the
    // serial itself as the number.
    const MoneyOutcome outcome = serialStep({QStringLiteral("YB"), serial, kVendor, kConfirmStep}, serial, validation, true);
    if (!outcome.done()) {
        core::ShowMsgBox(window, outcome.message, kCaptionColon, core::MB_OK);
        return false;
    }
    return true;
}

bool TFormYB_Yinhai::CancelTransaction(QWidget *window, const QString &serial)
{
    if (auto n = open()) {
        show(window, *n);
        return false;
    }
    // Same key as for confirming except for the step, so the journal can tell the two apart for
    // one serial.
    const MoneyOutcome outcome = serialStep({QStringLiteral("YB"), serial, kVendor, kCancelStep}, serial, {}, false);
    if (!outcome.done()) {
        core::ShowMsgBox(window, outcome.message, kCaptionColon, core::MB_OK);
        return false;
    }
    return true;
}

// ---- Payment and reversal ------------------------------------------------------------------------

bool YinhaiPayment::settle(QWidget *window, db::Dataset &header, db::Dataset &lines, SettlementFigures &figures)
{
    return TFormYB_Yinhai::Settle(window, header, lines, figures);
}

// Cancels the settlement behind a return. The trade is journalled under the return's own kind and
// number, while the numbers to cancel come from the original sale if the return names one.
bool YinhaiReverser::reverse(const QString &kind, const QString &number, QString *reason)
{
    db::Connection &c = core::MainDb();
    Cancellation cancel;
    QString sale;
    c.read(QStringLiteral("select JBRBM,JBRMC,RQ,ID_XSD from XTD_ZB where ID=?"), {number}, [&](QSqlQuery &q) {
        if (q.next()) {
            cancel.operatorCode = q.value(0).toString().trimmed();
            cancel.operatorName = q.value(1).toString().trimmed();
            cancel.time = q.value(2).toDateTime();
            sale = q.value(3).toString().trimmed();
        }
    });
    // The sale's own row holds the settlement; the return's is its copy.
    const QString rowKind = sale.isEmpty() ? kind : QStringLiteral("XSD");
    c.read(QStringLiteral("select VisitNumber,PersonCode,SettlementNumber from YB_JSXX where DJLX=? and DJID=?"),
           {rowKind, sale.isEmpty() ? number : sale}, [&](QSqlQuery &q) {
               if (q.next()) {
                   cancel.visitNumber = q.value(0).toString().trimmed();
                   cancel.personCode = q.value(1).toString().trimmed();
                   cancel.settlementNumber = q.value(2).toString().trimmed();
               }
           });
    Trade trade;
    if (!TFormYB_Yinhai::CancelSettlement(kind, number, cancel, &trade, reason))
        return false;
    // Written to the row of the document being reversed, not to the sale's row, which keeps its
    // own values.
    c.execute(QStringLiteral("update YB_JSXX set BusinessSequence=?,BusinessValidate=? where DJLX=? and DJID=?"),
              {trade.serial, trade.validation, kind, number});
    return true;
}

// Runs after reverse() with the same kind and number. It returns no result, so a failure is shown
// here, without a parent window.
void YinhaiReverser::confirm(const QString &kind, const QString &number)
{
    QString reason;
    if (!TFormYB_Yinhai::ConfirmCancellation(kind, number, &reason))
        core::ShowMsgBox(nullptr, reason, kCaptionColon, core::MB_OK);
}

void RegisterYinhai()
{
    // void fills the slot for which no class is supplied here.
    RegisterVendorParts<TFormYB_Yinhai, YinhaiPayment, void, YinhaiReverser>(kVendor);
}

} // namespace lumora::insurance::yinhai
