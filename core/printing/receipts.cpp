/*
 * Turns receipt templates and two datasets into printable receipts, and offers a dialog that edits
 * the templates. A TicketTemplate parses INI text into ordered sections and writes it back.
 * TicketText walks its areas and sends each template line through ResolveTicketVariable, which
 * asks ticketValue for the text behind every bracketed name. PrintTicket builds the whole output
 * first, then saves it as a text file or sends it through the sink that OpenTicketPort chose. The
 * dialog edits the same keys that TicketText and the port functions read, so a renamed key has to
 * change on both sides.
 */
#include "core/printing/receipts.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "platform/devices/serial_port.h"
#include "platform/report/raw_sink.h"
#include "platform/sys/program_folder.h"
#include "platform/text/gbk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::core {

// ---------------------------------------------------------------------------------------------
// TicketTemplate

namespace {

// Tested on reading and put back on writing, so a template keeps its encoding through a load and
// save.
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

// Trims first and then strips one pair of quotes, so blanks outside the quotes go and blanks
// inside them stay.
QString unquoted(const QString &value)
{
    const QString v = value.trimmed();
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

// A value that would not read back as written gets quotes.
QString quotedIfNeeded(const QString &value)
{
    // Reading strips outer blanks and one pair of quotes, so those two kinds of value need
    // protection. A value that is itself "a" in quotes is written with doubled quotes and loses
    // just the outer pair when read.
    const bool quoteIt = value != value.trimmed()
                         || (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')));
    return quoteIt ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

// The one rule for matching sections and keys; variable names inside a template line do not go
// through it and are case-sensitive.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// A missing file leaves the bytes empty but still passes the path on, so a later Save() creates
// the file there.
TicketTemplate::TicketTemplate(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw BusinessError(QStringLiteral("无法读取小票打印格式文件：") + path);
        bytes = file.readAll();
    }
    *this = fromBytes(bytes, path);
}

// Parses line by line and keeps what it does not understand as raw entries, so toBytes() can write
// comments and blank lines back in their places.
TicketTemplate TicketTemplate::fromBytes(const QByteArray &bytes, const QString &path)
{
    TicketTemplate t;
    t.m_path = path;
    QString content;
    if (bytes.startsWith(kUtf8Bom)) {
        t.m_utf8 = true;
        content = QString::fromUtf8(bytes.mid(kUtf8Bom.size()));
    } else {
        content = text::fromGbk(bytes);
    }
    // CR LF must be replaced before the single CR; the other way round each Windows line end would
    // become two breaks.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = content.split(QLatin1Char('\n'));
    // The text after the final line break is an empty piece, not a line. Without this, each load
    // and save would add a blank line; for empty input it leaves no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // A repeated section name starts another section. Reads and writes then use the first one,
        // while toBytes() still writes both.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            t.m_sections.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        // Looked up anew for each line, because adding a section can move the others in memory and
        // leave an older reference dangling.
        std::vector<Entry> &into = t.m_sections.empty() ? t.m_preamble : t.m_sections.back().entries;
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without a key, including one that starts with "=", is stored untrimmed with an
        // empty key. Every reader skips empty keys, so such lines never match a lookup.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || eq <= 0) {
            into.push_back({QString(), raw});
            continue;
        }
        // Splits at the first "=", so a value may hold more of them: D0=a=b gives key D0 and value
        // a=b. The line is trimmed and eq is above 0, so the key cannot be empty here.
        into.push_back({line.left(eq).trimmed(), unquoted(line.mid(eq + 1))});
    }
    return t;
}

// The first match wins. The pointer goes into m_sections and is good only until a section is added
// or erased.
const TicketTemplate::Section *TicketTemplate::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

// Shares the const search; as_const picks that overload, without which this function would call
// itself forever. Dropping const is allowed because this object is not const.
TicketTemplate::Section *TicketTemplate::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

// The default covers a missing section or key only. A key that is present with nothing after the
// "=" returns the empty text.
QString TicketTemplate::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.key.isEmpty() && sameName(e.key, key))
                return e.value;
    return defaultValue;
}

// A missing key reads as empty text, which does not convert, so it ends in the default just like
// "3x". Negative numbers are returned as they are.
int TicketTemplate::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = ReadString(section, key).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

// Tells an empty value from a missing key, which ReadString with its usual default cannot do.
bool TicketTemplate::ValueExists(const QString &section, const QString &key) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.key.isEmpty() && sameName(e.key, key))
                return true;
    return false;
}

// Keys come in file order and as spelled there; a key that occurs twice is listed twice.
QStringList TicketTemplate::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.key.isEmpty())
                keys << e.key;
    return keys;
}

// Changes an existing key in place, so its position and the comments around it stay; otherwise
// adds the key, and the section too if needed.
void TicketTemplate::WriteString(const QString &section, const QString &key, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back({section, {}});
        // Taken after the push_back, which may have moved the vector's contents.
        s = &m_sections.back();
    }
    for (Entry &e : s->entries)
        if (!e.key.isEmpty() && sameName(e.key, key)) {
            e.value = value;
            return;
        }
    // After the section's last key, so blank lines that separate sections stay behind it.
    auto at = s->entries.end();
    // With entries A, B and a blank line, the new key lands between B and the blank. In a section
    // that holds only comments or blanks the walk reaches the start, and the key goes ahead of
    // them.
    while (at != s->entries.begin() && std::prev(at)->key.isEmpty())
        --at;
    s->entries.insert(at, {key, value});
}

// Drops every section of that name together with its comments and blank lines; the others keep
// their order.
void TicketTemplate::EraseSection(const QString &section)
{
    m_sections.erase(std::remove_if(m_sections.begin(), m_sections.end(),
                                    [&](const Section &s) { return sameName(s.name, section); }),
                     m_sections.end());
}

// Writes CR LF whatever line ends were read, and no blanks around "=" or inside the section
// brackets. Raw entries go out as they came, never quoted.
QByteArray TicketTemplate::toBytes() const
{
    QString out;
    const auto put = [&out](const std::vector<Entry> &entries) {
        for (const Entry &e : entries)
            out += (e.key.isEmpty() ? e.value : e.key + QLatin1Char('=') + quotedIfNeeded(e.value)) + QStringLiteral("\r\n");
    };
    put(m_preamble);
    for (const Section &s : m_sections) {
        out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        put(s.entries);
    }
    return m_utf8 ? kUtf8Bom + out.toUtf8() : text::toGbk(out);
}

// QSaveFile writes to a temporary file and replaces the target in commit(), so a failure at any
// step leaves the old template in place.
void TicketTemplate::Save() const
{
    QSaveFile file(m_path);
    const QByteArray bytes = toBytes();
    // The tests run in order and stop at the first failure, so commit() is reached only after
    // every byte was accepted.
    if (m_path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw BusinessError(QStringLiteral("无法保存小票打印格式文件：") + m_path);
}

// ---------------------------------------------------------------------------------------------
// Variables

namespace {

using printing::LookupText;

// A variable's text with the side it is aligned to: right means the padding goes on the left, as
// for numbers.
struct Fitted
{
    QString value;
    bool right = false;
};

// A null date has to be caught before conversion so that it prints as nothing.
QString fieldText(const db::Field &f)
{
    if (f.DataType() == db::FieldType::DateTime)
        return f.IsNull() ? QString() : db::convert::dateTimeText(f.AsDateTime(), true);
    return f.AsString();
}

// Finds the value for one variable name: first the field tables, then the session, settings and
// computed names, then database look-ups, and last the name itself. Names must match in exact
// lower case. The dataset pointers may be null; plain fields then give empty text or a formatted
// zero.
Fitted ticketValue(const db::Dataset *header, const db::Dataset *line, const QString &name)
{
    const auto hText = [&](const char *field) {
        return header ? fieldText(header->FieldByName(QLatin1String(field))) : QString();
    };
    const auto lText = [&](const char *field) {
        return line ? fieldText(line->FieldByName(QLatin1String(field))) : QString();
    };
    const auto hNum = [&](const char *field) {
        return header ? header->FieldByName(QLatin1String(field)).AsFloat() : 0.0;
    };
    const auto lNum = [&](const char *field) { return line ? line->FieldByName(QLatin1String(field)).AsFloat() : 0.0; };
    const auto number = [](int decimals, double value) { return Fitted{FormatNumber(12, decimals, false, value), true}; };
    const auto textOf = [](const QString &value) { return Fitted{value, false}; };

    struct Pair
    {
        const char *name;
        const char *field;
    };
    // The table a name stands in decides its dataset and format: texts align left, the money
    // tables align right with two decimals. The field is spelled out because it is not always the
    // name in capitals; jsfs reads JSFSMC, for instance.
    static const Pair headerTexts[] = {{"id", "ID"},       {"rq", "RQ"},     {"jbrbm", "JBRBM"}, {"jbrmc", "JBRMC"},
                                       {"dwbm", "DWBM"},   {"dwmc", "DWMC"}, {"bmmc", "BMMC"},   {"jsfs", "JSFSMC"},
                                       {"jbr", "JBR"},     {"gbr", "GBR"}};
    static const Pair lineTexts[] = {{"ckmc", "CKMC"}, {"ypbm", "YPBM"}, {"ypmc", "YPMC"}, {"ypgg", "YPGG"},
                                     {"jxmc", "JXMC"}, {"sccj", "SCCJ"}, {"scph", "SCPH"}, {"yxqz", "YXQZ"},
                                     {"jldw", "JLDW"}, {"jsfs_jb", "MC"}};
    static const Pair lineMoney[] = {{"zk", "ZK"}, {"se", "SE"}, {"je", "JE"}, {"hj", "HJ"}, {"zke", "ZKJE"}, {"jsje_jb", "YE"}};
    static const Pair headerMoney[] = {
        {"zhj", "ZHJ"},   {"tje", "TJE"},   {"yjs", "YJS"},   {"xjs", "XJS"},       {"wjs", "WJS"},       {"zzk", "ZZK"},
        {"yhe", "YHE"},   {"sk", "SK"},     {"zl", "ZL"},     {"bcjf", "BCJF"},     {"csje", "CSJE"},     {"kdsl", "SL1"},
        {"tdsl", "SL2"},  {"czsl", "SL3"},  {"bbsk", "XJ1"},  {"bbtk", "XJ2"},      {"bbcz", "XJ3"},      {"qxje", "QXJE"},
        {"yyje", "YYJE"}, {"bbye", "BBYE"}, {"yjs_jb", "YJS1"}, {"ejs_jb", "EJS1"}, {"wjs_jb", "WJS1"}, {"tje_jb", "TJE1"},
        {"zzk_jb", "ZZK1"}};

    for (const Pair &p : headerTexts)
        if (name == QLatin1String(p.name))
            return textOf(hText(p.field));
    for (const Pair &p : lineTexts)
        if (name == QLatin1String(p.name))
            return textOf(lText(p.field));
    for (const Pair &p : lineMoney)
        if (name == QLatin1String(p.name))
            return number(2, lNum(p.field));
    for (const Pair &p : headerMoney)
        if (name == QLatin1String(p.name))
            return number(2, hNum(p.field));

    if (name == QLatin1String("now"))
        return textOf(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (name == QLatin1String("jqh"))
        return textOf(Session().ComputerName);
    if (name == QLatin1String("czybm"))
        return textOf(Session().OperatorCode);
    if (name == QLatin1String("czymc"))
        return textOf(Session().OperatorName);
    // Joined without a blank between the two, so one width covers both parts.
    if (name == QLatin1String("pmgg"))
        return textOf(lText("YPMC") + lText("YPGG"));
    if (name == QLatin1String("sl"))
        return number(Settings().QtyDecimals, lNum("SL"));
    // For these three the field is the name in capitals, dj_lsj reading DJ_LSJ. The temporary byte
    // array lives until the end of the full expression, so the pointer is valid during the call.
    if (name == QLatin1String("yj") || name == QLatin1String("dj") || name == QLatin1String("dj_lsj"))
        return number(Settings().PriceDecimals, lNum(name.toUpper().toLatin1().constData()));
    if (name == QLatin1String("zk_add_tj"))
        return number(2, hNum("ZZK") + hNum("TJE"));

    // Look-ups: nothing to look up without the dataset that holds the key.
    const bool partnerLookup = name == QLatin1String("ljjf") || name == QLatin1String("syjf") || name == QLatin1String("dwlb")
                               || name == QLatin1String("hyjb") || name == QLatin1String("hykh")
                               || name == QLatin1String("qz_all") || name == QLatin1String("qz_prior");
    if (partnerLookup && !header)
        return textOf(QString());
    // Read only for names that need it, so other variables do not depend on the header having
    // DWBM.
    const QString partner = partnerLookup ? hText("DWBM") : QString();
    if (name == QLatin1String("ljjf"))
        return textOf(LookupText({QStringLiteral("BM_WLDW")}, QStringLiteral("select LJJF from BM_WLDW where BM=?"), {partner}));
    if (name == QLatin1String("syjf"))
        return textOf(LookupText({QStringLiteral("BM_WLDW")}, QStringLiteral("select SYJF from BM_WLDW where BM=?"), {partner}));
    if (name == QLatin1String("dwlb"))
        return textOf(LookupText({QStringLiteral("BM_WLDW"), QStringLiteral("BM_DWLB")},
                                 QStringLiteral("select L.MC from BM_WLDW W,BM_DWLB L where W.LB=L.BM and W.BM=?"), {partner}));
    if (name == QLatin1String("hyjb"))
        return textOf(LookupText({QStringLiteral("BM_WLDW"), QStringLiteral("BM_HYJB")},
                                 QStringLiteral("select J.MC from BM_WLDW W,BM_HYJB J where W.HYJB=J.BM and W.BM=?"), {partner}));
    if (name == QLatin1String("hykh"))
        return textOf(LookupText({QStringLiteral("HY_CARD")}, QStringLiteral("select CARD from HY_CARD where KHBM=?"), {partner}));
    // Both names share one query; qz_prior then takes this receipt's WJS off. A WLYE of 500 with a
    // WJS of 120 gives 380, and an empty WLYE counts as 0. Like the other look-ups, the result is
    // text and aligns left.
    if (name == QLatin1String("qz_all") || name == QLatin1String("qz_prior")) {
        const QString balance =
            LookupText({QStringLiteral("BM_WLDW")}, QStringLiteral("select WLYE from BM_WLDW where BM=?"), {partner});
        if (name == QLatin1String("qz_all"))
            return textOf(balance);
        return textOf(db::convert::floatText(balance.toDouble() - hNum("WJS")));
    }
    if (name == QLatin1String("txm")) {
        if (!line)
            return textOf(QString());
        return textOf(LookupText({QStringLiteral("BM_YP")}, QStringLiteral("select TM from BM_YP where BM=?"), {lText("YPBM")}));
    }
    // The keys come from both datasets: the department from the header, the store and drug from
    // the line.
    if (name == QLatin1String("kcsl") || name == QLatin1String("hwbh")) {
        if (!header || !line)
            return textOf(QString());
        const QString dept = hText("BMBM");
        const QString store = lText("CKBM");
        const QString drug = lText("YPBM");
        if (name == QLatin1String("kcsl"))
            return textOf(LookupText({QStringLiteral("KC_KCDTB")},
                                     QStringLiteral("select sum(KCSL) from KC_KCDTB where BMBM=:bmbm and CKBM=:ckbm and YPBM=:ypbm"),
                                     {dept, store, drug}));
        // Goes from the most specific source to the most general: the stock row of this SCPH, then
        // the entry for department, store and drug, then the drug's own record. Each later query
        // runs only if the one before gave nothing.
        QString shelf = LookupText(
            {QStringLiteral("KC_KCDTB")},
            QStringLiteral("select HWBH from KC_KCDTB where BMBM=:bmbm and CKBM=:ckbm and YPBM=:ypbm and SCPH=:scph"),
            {dept, store, drug, lText("SCPH")});
        if (shelf.isEmpty())
            shelf = LookupText({QStringLiteral("YP_HWBH")},
                               QStringLiteral("select HWBH from YP_HWBH where BMBM=:bmbm and CKBM=:ckbm and YPBM=:ypbm"),
                               {dept, store, drug});
        if (shelf.isEmpty())
            shelf = LookupText({QStringLiteral("BM_YP")}, QStringLiteral("select HWBH from BM_YP where BM=?"), {drug});
        return textOf(shelf);
    }
    // An unknown name is ordinary left-aligned text, so [abc] prints abc and [abc,8] still pads it
    // to eight.
    return textOf(name);
}

// A mistyped width or count would otherwise pad or repeat blank text until memory runs out.
constexpr int kMaxTicketWidth = 1000;
// Applies to each setting by itself, not to the receipt as a whole: Data lines repeat for every
// row.
constexpr int kMaxTicketLines = 1000;

// Receives everything after the first comma, so both [sl,] and [sl,8,2] fail as not being whole
// numbers. 1000 itself is still accepted.
int widthOf(const QString &text)
{
    bool ok = false;
    const int width = text.trimmed().toInt(&ok);
    if (!ok)
        throw BusinessError(QStringLiteral("'%1'不是有效的整数").arg(text));
    if (width > kMaxTicketWidth)
        throw BusinessError(QStringLiteral("宽度%1超过上限%2").arg(width).arg(kMaxTicketWidth));
    return width;
}

// Unlike a width, a count that is missing or not a number passes quietly as 0. A negative one is
// returned and simply makes the callers' loops run zero times.
int lineCount(const TicketTemplate &tpl, const QString &section, const QString &key)
{
    const int count = tpl.ReadInteger(section, key, 0);
    if (count > kMaxTicketLines)
        throw BusinessError(QStringLiteral("小票打印格式[%1]%2=%3超过上限%4").arg(section, key).arg(count).arg(kMaxTicketLines));
    return count;
}

} // namespace

void ResolveTicketVariable(const db::Dataset *header, const db::Dataset *line, const QString &templateLine,
                           QString &printed)
{
    const QString openMark = Settings().PrintVarOpen.isEmpty() ? QStringLiteral("[") : Settings().PrintVarOpen;
    const QString closeMark = Settings().PrintVarClose.isEmpty() ? QStringLiteral("]") : Settings().PrintVarClose;
    // Works on a copy and assigns the result at the end, so when a bad width throws, the caller's
    // text is unchanged.
    QString s = templateLine;
    qsizetype open = s.indexOf(openMark);
    while (open >= 0) {
        // Searching from behind the opening mark lets both marks be the same text: with "%" for
        // both, %sl% still finds its end.
        const qsizetype close = s.indexOf(closeMark, open + openMark.size());
        if (close < 0)
            break;
        const QString inner = s.mid(open + openMark.size(), close - open - openMark.size()).trimmed();
        const qsizetype comma = inner.indexOf(QLatin1Char(','));
        const QString name = comma >= 0 ? inner.left(comma) : inner;
        const int width = comma >= 0 ? widthOf(inner.mid(comma + 1)) : 0;
        const Fitted v = ticketValue(header, line, name);
        const QString value = PadText(v.value, width, v.right ? QStringLiteral("R") : QStringLiteral("L"));
        // Example: in A[sl,6]B open is 1 and close is 6, so six characters are replaced. If the
        // value has six characters too, the search goes on at 7, on the B.
        s.replace(open, close + closeMark.size() - open, value);
        // Values are data: a mark inside one is printed, not expanded.
        open = s.indexOf(openMark, open + value.size());
    }
    printed = s;
}

// Builds the whole receipt in print order. The body loop moves the cursor of the caller's dataset,
// and an exception inside it leaves the cursor on the row being expanded.
QString TicketText(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl)
{
    QString out;
    const QString eol = QStringLiteral("\r\n");
    const auto blankLines = [&](const char *key) {
        // One line break more than the setting says: KH_BT=2 gives three, and 0 or a missing key
        // still gives one.
        const int n = lineCount(tpl, QStringLiteral("Public"), QLatin1String(key)) + 1;
        for (int i = 0; i < n; ++i)
            out += eol;
    };
    // Reads prefix plus number from 0, so Count=2 in Title prints T0 and T1. Count rules: a
    // missing key below it prints an empty line, and keys at or above it are ignored.
    const auto area = [&](const char *section, const char *prefix) {
        const int count = lineCount(tpl, QLatin1String(section), QStringLiteral("Count"));
        for (int n = 0; n < count; ++n) {
            QString printed;
            ResolveTicketVariable(header, line, tpl.ReadString(QLatin1String(section), QLatin1String(prefix) + QString::number(n)),
                                  printed);
            out += printed + eol;
        }
    };

    blankLines("KH_BT");
    area("Title", "T");
    // Without an open line dataset the body is left out, but the header and footer areas still
    // print.
    if (line && line->Active()) {
        for (line->First(); !line->Eof(); line->Next())
            area("Data", "D");
        // The footer may use line variables too; this gives them the first row instead of the
        // position past the end.
        line->First();
    }
    area("Footer", "F");
    blankLines("KH_BW");
    return out;
}

// On ESC/POS printers FS & switches double-byte character mode on and FS . switches it off, so the
// GBK text has to stand between them. The cut follows the text and its closing blank lines.
QByteArray TicketBytes(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl)
{
    QByteArray out("\x1C\x26", 2);
    out += text::toGbk(TicketText(header, line, tpl));
    if (tpl.ReadString(QStringLiteral("Public"), QStringLiteral("QZ_Auto"), QStringLiteral("0")) == QLatin1String("1"))
        out += QByteArray("\x1B\x69", 2);
    out += QByteArray("\x1C\x2E", 2);
    return out;
}

namespace {

// Gives empty text when the data module or its settings are not there, so callers treat that the
// same as an unset key.
QString publicSetting(const QString &key)
{
    ini::IniFile *defaults = FormDM ? FormDM->DefaultIni.get() : nullptr;
    return defaults ? defaults->ReadString(QStringLiteral("Public"), key).trimmed() : QString();
}

// The default applies only if XPPort is missing; an XPPort that is present but empty stays empty.
QString ticketPort(const TicketTemplate &tpl)
{
    return tpl.ReadString(QStringLiteral("Public"), QStringLiteral("XPPort"), QStringLiteral("LPT1"));
}

// A parallel port that nobody mapped to a device in Default.ini and whose usual device is not
// there: this computer has no receipt printer on it. A mapped port that fails is an error.
bool noReceiptPrinter(const TicketTemplate &tpl)
{
    const QString port = ticketPort(tpl).trimmed();
    if (!port.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))
        return false;
    // The empty mapping makes the function answer with the usual device, whatever Default.ini
    // says.
    const QString device = devices::ParallelDeviceFile(port, [](const QString &) { return QString(); });
    // Getting the name itself back means there is no usual device for it. Such ports and mapped
    // ones go on to OpenTicketPort, which reports what is wrong.
    if (device == port || !publicSetting(port.toUpper()).isEmpty())
        return false;
    return !QFileInfo::exists(device);
}

} // namespace

// A header that is null, closed, empty or without an ID field gives the fixed name, as does an ID
// that PlainPathName reduces to nothing. Receipts without an ID therefore share one file, and each
// replaces the last.
QString TicketFilePath(const db::Dataset *header)
{
    const db::Field *id = header && header->Active() && !header->IsEmpty() ? header->FindField(QStringLiteral("ID")) : nullptr;
    QString name = id ? PlainPathName(id->AsString()) : QString();
    if (name.isEmpty())
        name = QStringLiteral("小票");
    return sys::programPath(QStringLiteral("小票/") + name + QStringLiteral(".txt"));
}

// Chooses between the print queue and a device file. On failure it returns null with the reason in
// error; on success error is left alone.
std::unique_ptr<report::RawSink> OpenTicketPort(const TicketTemplate &tpl, QString &error)
{
    const QString port = ticketPort(tpl);
    const auto setting = [](const QString &key, const QString &fallback) {
        const QString v = publicSetting(key);
        return v.isEmpty() ? fallback : v;
    };
    if (port == QStringLiteral("驱动")) {
        const QString lp = setting(QStringLiteral("LpProgram"), QStringLiteral("lp"));
        // Only a bare command name is searched for in PATH. One with a slash is taken as a path
        // and not checked here, so a wrong one shows up when the job is sent.
        if (!lp.contains(QLatin1Char('/')) && QStandardPaths::findExecutable(lp).isEmpty()) {
            error = QStringLiteral("没有正确安装打印机驱动程序！");
            return nullptr;
        }
        return std::make_unique<report::CupsRawSink>(
            tpl.ReadString(QStringLiteral("Public"), QStringLiteral("XPPrinter")).trimmed(), lp);
    }
    const QString path = devices::ParallelDeviceFile(port, [&](const QString &key) { return setting(key, {}); });
    const QFileInfo info(path);
    // Checked before a sink is made, so that a missing or read-only device is reported under the
    // port's name, which the user knows, rather than its path.
    if (path.trimmed().isEmpty() || !info.exists() || !info.isWritable() || info.isDir()) {
        error = QStringLiteral("未能打开") + port + QStringLiteral("端口！");
        return nullptr;
    }
    return std::make_unique<report::DeviceSink>(path);
}

// Three endings: true when the output was sent or kept in a file, false when the user has already
// been told of the failure, and BusinessError for the caller to handle. A caller that gets false
// need not show another message.
bool PrintTicket(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl, QWidget *parent, int copies)
{
    const int count = std::max(1, copies);
    const QString caption = QStringLiteral("提示");
    if (noReceiptPrinter(tpl)) {
        // Kept as text the cashier can open and print elsewhere, every copy in one file.
        const QString path = TicketFilePath(header);
        // Uses TicketText and not TicketBytes, so the file holds no printer control bytes.
        const QByteArray text = TicketText(header, line, tpl).repeated(count).toUtf8();
        // The result is not tested because a folder that could not be made shows up as a failed
        // open just below.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            ShowMsgBox(parent, QStringLiteral("打印失败！原因：无法写入文件") + path + QStringLiteral("！"), caption,
                       MB_OK | MB_ICONWARNING);
            return false;
        }
        ShowMsgBox(parent,
                   QStringLiteral("没有找到小票打印机(") + ticketPort(tpl).trimmed() + QStringLiteral(")，小票已保存到文件：\n")
                       + QDir::toNativeSeparators(path),
                   caption, MB_OK | MB_ICONINFORMATION);
        return true;
    }
    // Expanded once and then repeated, so all copies show the same time for [now]. Each copy
    // carries its own mode switches and cut.
    const QByteArray bytes = TicketBytes(header, line, tpl).repeated(count);
    QString error;
    std::unique_ptr<report::RawSink> sink = OpenTicketPort(tpl, error);
    if (!sink) {
        ShowMsgBox(parent, QStringLiteral("打印失败！原因：") + error, caption, MB_OK | MB_ICONWARNING);
        return false;
    }
    // All copies go out in one call. The order of the tests below matters: a time-out is handled
    // first, whichever kind of sink it came from.
    if (!sink->send(bytes, &error)) {
        // A printer that takes nothing in time is as good as a port that does not open: said
        // once, and the caller goes on.
        if (sink->notAnswering()) {
            ShowMsgBox(parent, QStringLiteral("打印失败！原因：") + ticketPort(tpl) + QStringLiteral("端口没有响应！"), caption,
                       MB_OK | MB_ICONWARNING);
            return false;
        }
        // lp refusing the job is the driver failing; a device that fails while written to is
        // the caller's error.
        if (dynamic_cast<report::CupsRawSink *>(sink.get())) {
            ShowMsgBox(parent, QStringLiteral("打印失败！原因：没有正确安装打印机驱动程序！"), caption,
                       MB_OK | MB_ICONWARNING);
            return false;
        }
        throw BusinessError(error);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TFormSetupXPFormat

namespace {

// Index i means the same area here, in kAreaPrefixes, in m_memos and in the constructor's hints.
// The names are those TicketText reads, so a change to one list has to reach the others.
const char *kAreaSections[] = {"Title", "Data", "Footer"};
const char *kAreaPrefixes[] = {"T", "D", "F"};

// Fixed text that repeats the names known to ticketValue, so a variable added there has to be
// added here by hand. It shows square brackets whatever marks the settings choose.
QString helpText()
{
    return QStringLiteral(
        "小票格式分为三个区：表头区、表体区、表尾区。表头区和表尾区各打印一次，表体区按单据的每一行明细打印一次。\n"
        "普通小票打印机每行打印32个字符。\n"
        "变量写在[]中，逗号后面是打印宽度，例如[ypmc,16]：一个数字或字母占一个字符，一个汉字占两个字符。\n"
        "USB口的打印机或其他计算机上的打印机须选择\"驱动\"并安装好打印机驱动程序；本机并口上的打印机不需要驱动程序。\n"
        "\n可用变量：\n"
        "id 单据编号    rq 单据日期    now 当前时间\n"
        "jqh 机器号    czybm 操作员编码    czymc 操作员名称\n"
        "jbrbm 经办人编码    jbrmc 经办人名称\n"
        "dwbm 单位编码    dwmc 单位名称    bmmc 部门名称\n"
        "ckmc 仓库名称    jsfs 结算方式\n"
        "ypbm 药品编码    ypmc 药品名称    ypgg 规格    pmgg 品名规格\n"
        "jxmc 剂型    sccj 生产厂家    scph 批号    yxqz 有效期至    jldw 单位\n"
        "sl 数量    yj 原价    dj 单价    dj_lsj 零售价\n"
        "zk 折扣    se 税额    je 金额    hj 合计    zke 折扣金额\n"
        "zhj 总合计    tje 特价额    yjs 应结算    xjs 现结算    wjs 未结算\n"
        "zzk 总折扣    yhe 优惠额    sk 收款    zl 找零    bcjf 本次积分    csje 储值金额\n"
        "zk_add_tj 折扣加特价    ljjf 累计积分    syjf 剩余积分\n"
        "txm 条形码    hwbh 货位编号    kcsl 库存数量\n"
        "dwlb 单位类别    hyjb 会员级别    hykh 会员卡号\n"
        "qz_all 欠款总额    qz_prior 本单前欠款\n"
        "交班单：jbr 交班人    gbr 接班人    kdsl 开单数量    tdsl 退单数量    czsl 储值数量\n"
        "bbsk 本班收款    bbtk 本班退款    bbcz 本班储值    qxje 取现金额    yyje 营业金额    bbye 本班余额\n"
        "yjs_jb 应结算    ejs_jb 额结算    wjs_jb 未结算    tje_jb 特价额    zzk_jb 总折扣\n"
        "jsfs_jb 结算方式    jsje_jb 结算金额");
}

// Empty text gives no lines, so Count becomes 0. Otherwise a, a blank line and b with a final
// break give three lines, and a single break alone gives one blank line.
QStringList memoLines(const QPlainTextEdit *memo)
{
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    // A final line break does not start another line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

// The template is read before any widget is built, so an unreadable file throws out of the
// constructor and no dialog appears.
TFormSetupXPFormat::TFormSetupXPFormat(QWidget *owner, const QString &templatePath)
    : QDialog(owner), m_template(templatePath)
{
    setObjectName(QStringLiteral("TFormSetupXPFormat"));
    setWindowTitle(QStringLiteral("小票打印格式设计 - ") + templatePath);
    resize(900, 600);

    auto *toolBar = new QToolBar(this);
    QAction *save = toolBar->addAction(QStringLiteral("保存[&S]"));
    QAction *exit = toolBar->addAction(QStringLiteral("退出[&E]"));
    connect(save, &QAction::triggered, this, &TFormSetupXPFormat::tbSaveClick);
    connect(exit, &QAction::triggered, this, &TFormSetupXPFormat::tbExitClick);

    m_port = new QComboBox(this);
    // Editable because XPPort may also name a device file that is not in the list.
    m_port->setEditable(true);
    m_port->addItems({QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"), QStringLiteral("驱动")});
    m_blankBefore = new QLineEdit(this);
    m_blankAfter = new QLineEdit(this);
    m_cut = new QCheckBox(QStringLiteral("自动切纸"), this);
    auto *settings = new QHBoxLayout;
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("打印机端口："), m_port);
    form->addRow(QStringLiteral("表头空行："), m_blankBefore);
    form->addRow(QStringLiteral("表尾空行："), m_blankAfter);
    settings->addLayout(form);
    settings->addWidget(m_cut);
    settings->addStretch();

    auto *memos = new QVBoxLayout;
    const char *hints[] = {"表头区", "表体区", "表尾区"};
    for (int i = 0; i < 3; ++i) {
        m_memos[i] = new QPlainTextEdit(this);
        m_memos[i]->setPlaceholderText(QString::fromUtf8(hints[i]));
        m_memos[i]->setLineWrapMode(QPlainTextEdit::NoWrap);
        memos->addWidget(m_memos[i]);
    }
    auto *help = new QTextBrowser(this);
    help->setPlainText(helpText());
    auto *body = new QHBoxLayout;
    body->addLayout(memos, 3);
    body->addWidget(help, 2);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(toolBar);
    layout->addLayout(settings);
    layout->addLayout(body, 1);

    // Has to come last, since it fills the widgets created above.
    load();
}

// Fills the widgets from the template in memory. The defaults are the ones printing uses, so an
// empty template shows what it would do: LPT1, no extra blank lines and no cut.
void TFormSetupXPFormat::load()
{
    const QString pub = QStringLiteral("Public");
    for (QPlainTextEdit *memo : m_memos)
        memo->clear();
    m_port->setCurrentText(m_template.ReadString(pub, QStringLiteral("XPPort"), QStringLiteral("LPT1")));
    m_blankBefore->setText(m_template.ReadString(pub, QStringLiteral("KH_BT"), QStringLiteral("0")));
    m_blankAfter->setText(m_template.ReadString(pub, QStringLiteral("KH_BW"), QStringLiteral("0")));
    m_cut->setChecked(m_template.ReadString(pub, QStringLiteral("QZ_Auto"), QStringLiteral("0")) == QLatin1String("1"));
    for (int i = 0; i < 3; ++i) {
        const QString section = QLatin1String(kAreaSections[i]);
        const int count = m_template.ReadInteger(section, QStringLiteral("Count"), 0);
        QStringList lines;
        // Reads the same numbered keys as TicketText; a gap in the numbering shows as an empty
        // line, just as it prints.
        for (int n = 0; n < count; ++n)
            lines << m_template.ReadString(section, QLatin1String(kAreaPrefixes[i]) + QString::number(n));
        m_memos[i]->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

// Moves the widgets' contents into the template and then saves it. The blank-line settings are
// stored as typed; text that is not a number counts as 0 when printing.
void TFormSetupXPFormat::tbSaveClick()
{
    const QString pub = QStringLiteral("Public");
    m_template.EraseSection(pub);
    m_template.WriteString(pub, QStringLiteral("XPPort"), m_port->currentText());
    m_template.WriteString(pub, QStringLiteral("KH_BT"), m_blankBefore->text());
    m_template.WriteString(pub, QStringLiteral("KH_BW"), m_blankAfter->text());
    m_template.WriteString(pub, QStringLiteral("QZ_Auto"), m_cut->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    for (int i = 0; i < 3; ++i) {
        const QString section = QLatin1String(kAreaSections[i]);
        const QStringList lines = memoLines(m_memos[i]);
        // Erased first so that no old lines stay behind: an area cut from five lines to three
        // would otherwise keep the keys numbered 3 and 4. The rebuilt section moves to the end of
        // the template.
        m_template.EraseSection(section);
        m_template.WriteString(section, QStringLiteral("Count"), QString::number(lines.size()));
        for (int n = 0; n < lines.size(); ++n)
            m_template.WriteString(section, QLatin1String(kAreaPrefixes[i]) + QString::number(n), lines[n]);
    }
    // On failure the dialog stays open with the edits still in the widgets, so the user can try
    // again.
    try {
        m_template.Save();
    } catch (const BusinessError &e) {
        ShowMsgBox(this, e.message(), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

// Saving never calls accept(), so the dialog ends as rejected even after a successful save; its
// result does not tell whether the file changed.
void TFormSetupXPFormat::tbExitClick()
{
    reject();
}

} // namespace lumora::core
