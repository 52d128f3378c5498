/*
 * Answers the variable names of a print template from a document's header row, its current line,
 * the session and small look-ups, and lays a dataset out as a ruled table for preview. A name with
 * a dot is read as table and column; one without goes through a chain of name tests, and both
 * routes give nullopt when they have no answer. The look-ups share one scratch query on FormDM, so
 * each takes a single value as text and closes the query before the next. The table route builds a
 * report template in memory, has the engine lay it out, and passes the result to a preview dialog.
 */
#include "core/printing/print_variables.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/rounding.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/session/session.h"
#include "platform/db/dialect.h"
#include "platform/report/render.h"
#include "platform/text/gbk.h"
#include "platform/ui/messages.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <optional>

namespace lumora::core {

namespace printing {

bool Declared(const QString &table, const QStringList &columns)
{
    // An undeclared table fails before its columns are considered; with an empty column list
    // all_of is true, so the table's presence alone decides.
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        return false;
    return std::all_of(columns.cbegin(), columns.cend(), [t](const QString &c) { return t->column(c) != nullptr; });
}

// Runs on the scratch dataset FormDM shares, so `header` and `line` must never be that dataset:
// the Close below would drop their rows. Values go in as parameters; only table and column names
// belong in the `sql` text.
QString LookupText(const QStringList &tables, const QString &sql, const QVariantList &params)
{
    for (const QString &t : tables)
        if (!Declared(t))
            return {};
    db::Dataset &q = FormDM->SQL_DM_1;
    q.Close();
    q.SetConnection(&MainDb());
    q.SetSQL(sql);
    q.SetParams(params);
    // Closes the scratch query on each way out, including an exception from Open. The returned
    // text is built before this destructor runs, so closing does not affect it.
    struct Closer
    {
        db::Dataset &q;
        ~Closer() { q.Close(); }
    } closer{q};
    q.Open();
    if (q.IsEmpty() || q.FieldCount() == 0)
        return {};
    return q.Fields(0).AsString();
}

} // namespace printing

namespace {

using printing::LookupText;

// Used for the computed amounts and quantities below, so they share the database layer's
// number-to-text conversion.
QString numberText(double value)
{
    return db::convert::floatText(value);
}

// Which row a qualified name's table part reads: the table, its key column and where the key's
// value comes from.
struct QualifiedSource
{
    // The name as the template writes it; it may differ from `table` when one table is reached
    // through several keys.
    const char *part;
    const char *table;
    const char *keyColumn;
    // True takes the key from the current line, false from the document header.
    bool fromLine;
    // The field of the header or line whose value is matched against keyColumn.
    const char *sourceField;
};

// BM_BM appears three times because a document can point at it through BMBM, DCBMBM and DRBMBM.
// BM_DCBM."MC", for instance, selects MC from BM_BM where BM equals the header's DCBMBM. BM_YP is
// the one entry keyed from the line.
const QualifiedSource kQualified[] = {
    {"BM_WLDW", "BM_WLDW", "BM", false, "DWBM"},
    {"BM_BM", "BM_BM", "BM", false, "BMBM"},
    {"BM_DCBM", "BM_BM", "BM", false, "DCBMBM"},
    {"BM_DRBM", "BM_BM", "BM", false, "DRBMBM"},
    {"BM_YP", "BM_YP", "BM", true, "YPBM"},
    {"BM_YG", "BM_YG", "BM", false, "JBRBM"},
    {"CFD_ZB", "CFD_ZB", "ID", false, "ID_CFD"},
};

db::DbError unknownField(const QString &field)
{
    return db::DbError(QStringLiteral("字段[%1]不存在").arg(field));
}

// Judges the field by its dataset's update table, so the answer depends on that table being set as
// the catalogue knows it.
bool secretField(const db::Field &field)
{
    return schema::isSecretColumn(field.DataSet().UpdateTable(), field.Name());
}

// The column a qualified name asks of `table`, validated against the catalogue.
QString checkedColumn(const QString &table, const QString &field)
{
    // The column name becomes part of the SQL text and cannot be bound, so it must be a valid
    // identifier and, for a declared table, one of its columns. For an undeclared table only the
    // identifier test applies; LookupText then answers empty without querying.
    const schema::Table *t = schema::catalog().find(table);
    if (!db::Dialect::isValidIdentifier(field) || (t && !t->column(field)))
        throw unknownField(field);
    return db::Dialect::quote(field);
}

// Expects the name already in upper case and containing a dot. Nullopt means the part is unknown
// here or its dataset was not passed; empty text is a real answer and prints as nothing.
std::optional<QString> resolveQualified(const db::Dataset *header, const db::Dataset *line, const QString &name)
{
    // Splits at the first dot and trims both halves: BM_YP."YPMC" gives part BM_YP and field
    // "YPMC", whose quotes are then removed. The length test keeps a lone quote from counting as
    // both the opening and the closing one.
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString part = name.left(dot).trimmed();
    QString field = name.mid(dot + 1).trimmed();
    // Templates write the field in double quotes, the way the engine names dataset fields.
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        field = field.mid(1, field.size() - 2).trimmed();

    // A secret column prints as nothing: the template gets no hash to show.
    if (part == QLatin1String("SQL_ZB")) {
        if (!header)
            return std::nullopt;
        const db::Field &f = header->FieldByName(field);
        return secretField(f) ? QString() : f.AsString();
    }
    if (part == QLatin1String("GG_XTBL")) {
        // Validation comes before the secrecy test, so a misspelt field raises an error instead of
        // printing blank.
        const QString column = checkedColumn(part, field);
        if (schema::isSecretColumn(part, field))
            return QString();
        // There is no where clause: the value comes from the first row the table returns.
        return LookupText({part}, QStringLiteral("select %1 from GG_XTBL").arg(column), {});
    }
    if (part == QLatin1String("YP_PRICE")) {
        if (!header || !line)
            return std::nullopt;
        const QString column = checkedColumn(part, field);
        if (schema::isSecretColumn(part, field))
            return QString();
        // The price row is keyed by both the header's BMBM and the line's YPBM, hence the need for
        // both datasets. The parameters are bound in the order of the question marks.
        return LookupText({part}, QStringLiteral("select %1 from YP_PRICE where BMBM=? and YPBM=?").arg(column),
                          {header->FieldByName(QStringLiteral("BMBM")).AsString(),
                           line->FieldByName(QStringLiteral("YPBM")).AsString()});
    }
    for (const QualifiedSource &s : kQualified) {
        if (part != QLatin1String(s.part))
            continue;
        const db::Dataset *source = s.fromLine ? line : header;
        if (!source)
            return std::nullopt;
        const QString table = QString::fromLatin1(s.table);
        // Checked against the real table rather than the template's alias; BM_DCBM is not itself
        // the table queried, so its fields are looked up in BM_BM.
        const QString column = checkedColumn(table, field);
        if (schema::isSecretColumn(table, field))
            return QString();
        return LookupText({table}, QStringLiteral("select %1 from %2 where %3=?").arg(column, table, QLatin1String(s.keyColumn)),
                          {source->FieldByName(QLatin1String(s.sourceField)).AsString()});
    }
    // SQL_MX is read by the engine itself; other parts are not ours.
    return std::nullopt;
}

double headerFloat(const db::Dataset &header, const char *field)
{
    return header.FieldByName(QLatin1String(field)).AsFloat();
}

QString partnerCode(const db::Dataset &header)
{
    return header.FieldByName(QStringLiteral("DWBM")).AsString();
}

// Tries the names in turn. Those answered from the session, the clock or the arguments come first
// and work with neither dataset; the rest rely on the null checks in between. `line` is not const
// because BZSLHJ moves its cursor.
std::optional<QString> resolvePlain(const db::Dataset *header, db::Dataset *line, const QString &name,
                                    const QString &title, double amount)
{
    // These shortcuts dereference their dataset only when called, so creating them with a null
    // pointer does no harm. Calling one is allowed only after the matching null check.
    const auto h = [&](const char *field) -> db::Field & { return header->FieldByName(QLatin1String(field)); };
    const auto l = [&](const char *field) -> db::Field & { return line->FieldByName(QLatin1String(field)); };

    if (name == QLatin1String("TITLE"))
        return Settings().CompanyShortName + title;
    if (name == QLatin1String("DXJE"))
        return QStringLiteral("合计：") + AmountInWords(amount) + QStringLiteral(" ￥") + FormatNumber(12, 2, false, amount);
    if (name == QLatin1String("DX"))
        return AmountInWords(amount);
    if (name == QLatin1String("JQH"))
        return Session().ComputerName;
    if (name == QLatin1String("NOW"))
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (name == QLatin1String("CZYBM"))
        return Session().OperatorCode;

    // Names that read the header. A new header variable has to be listed here, or its branch below
    // would dereference a null header; the same goes for lineNames and `line`. KCSL is in neither
    // list because it needs both datasets and tests them itself.
    static const QStringList headerNames = {
        QStringLiteral("PJLX"), QStringLiteral("ZQHJ"), QStringLiteral("YJHJ"), QStringLiteral("LSJHJ"),
        QStringLiteral("ZK_ADD_TJ"), QStringLiteral("QZ_ALL"), QStringLiteral("QZ_PRIOR"), QStringLiteral("CZ_ALL"),
        QStringLiteral("CZ_PRIOR"), QStringLiteral("HYKH"), QStringLiteral("DWLB"), QStringLiteral("HYJB")};
    static const QStringList lineNames = {
        QStringLiteral("RECORDCOUNT"), QStringLiteral("PMGG"), QStringLiteral("YXQZ"), QStringLiteral("HY_ZKL"),
        QStringLiteral("HY_ZKE"), QStringLiteral("BZSL_JS"), QStringLiteral("BZSL_SS"), QStringLiteral("BZSL_DW"),
        QStringLiteral("BZSLHJ")};
    if (headerNames.contains(name) && !header)
        return std::nullopt;
    if (lineNames.contains(name) && !line)
        return std::nullopt;

    if (name == QLatin1String("RECORDCOUNT"))
        return QString::number(line->RecordCount());
    if (name == QLatin1String("PJLX")) {
        // A code other than 0, 1 or 2 is left unanswered, so the engine's own value stays.
        switch (h("PJLX").AsInteger()) {
        case 0: return QStringLiteral("收据");
        case 1: return QStringLiteral("普通发票");
        case 2: return QStringLiteral("增值税发票");
        default: return std::nullopt;
        }
    }
    if (name == QLatin1String("PMGG"))
        return l("YPMC").AsString() + l("YPGG").AsString();
    if (name == QLatin1String("YXQZ")) {
        // The field YXQX decides how the date field YXQZ is shown: zero gives 长期, a negative value
        // leaves the name unanswered, and a positive one prints the date, or nothing if the date
        // is invalid.
        const double shelfLife = l("YXQX").AsFloat();
        if (shelfLife == 0)
            return QStringLiteral("长期");
        if (shelfLife < 0)
            return std::nullopt;
        const QDateTime expiry = l("YXQZ").AsDateTime();
        return expiry.isValid() ? expiry.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    // Two names for one sum: ZHJ 90 and ZZK 10 give 100.
    if (name == QLatin1String("ZQHJ") || name == QLatin1String("YJHJ"))
        return numberText(headerFloat(*header, "ZHJ") + headerFloat(*header, "ZZK"));
    // ZHJ less ZSE plus YHE: 113, 13 and 5 give 105.
    if (name == QLatin1String("LSJHJ"))
        return numberText(headerFloat(*header, "ZHJ") - headerFloat(*header, "ZSE") + headerFloat(*header, "YHE"));
    if (name == QLatin1String("ZK_ADD_TJ"))
        return numberText(headerFloat(*header, "ZZK") + headerFloat(*header, "TJE"));
    if (name == QLatin1String("HY_ZKL")) {
        // The line price as a percentage of DJ_LSJ: DJ 8 against 10 gives 80. Without a positive
        // DJ_LSJ the division has no meaning, so the line's stored ZK is shown instead.
        const double listPrice = l("DJ_LSJ").AsFloat();
        if (listPrice > 0)
            return numberText(RoundValue(4, QString(), l("DJ").AsFloat() / listPrice * 100));
        return l("ZK").AsString();
    }
    // The line's value at DJ_LSJ less its actual amount: 10 times 3 less a JE of 24 gives 6. The
    // product is rounded before JE is taken off.
    if (name == QLatin1String("HY_ZKE"))
        return numberText(RoundValue(2, QString(), l("DJ_LSJ").AsFloat() * l("SL").AsFloat()) - l("JE").AsFloat());
    if (name == QLatin1String("QZ_ALL") || name == QLatin1String("QZ_PRIOR")) {
        // QZ_ALL prints the stored balance text as it is; QZ_PRIOR takes this document's WJS off
        // it, so 500 with a WJS of 120 gives 380. If no partner row is found the text is empty and
        // converts to 0, making QZ_PRIOR the negated WJS.
        const QString balance = LookupText({QStringLiteral("BM_WLDW")}, QStringLiteral("select WLYE from BM_WLDW where BM=?"),
                                           {partnerCode(*header)});
        if (name == QLatin1String("QZ_ALL"))
            return balance;
        return numberText(balance.toDouble() - headerFloat(*header, "WJS"));
    }
    if (name == QLatin1String("CZ_ALL") || name == QLatin1String("CZ_PRIOR")) {
        // Same scheme as the QZ pair, on CARD_YE and with the header's HJ as the amount taken off.
        const QString balance = LookupText({QStringLiteral("BM_WLDW")}, QStringLiteral("select CARD_YE from BM_WLDW where BM=?"),
                                           {partnerCode(*header)});
        if (name == QLatin1String("CZ_ALL"))
            return balance;
        return numberText(balance.toDouble() - headerFloat(*header, "HJ"));
    }
    // A partner with several rows in HY_CARD gets the first one returned, as the query sets no
    // order.
    if (name == QLatin1String("HYKH"))
        return LookupText({QStringLiteral("HY_CARD")}, QStringLiteral("select CARD from HY_CARD where KHBM=?"), {partnerCode(*header)});
    if (name == QLatin1String("DWLB"))
        return LookupText({QStringLiteral("BM_WLDW"), QStringLiteral("BM_DWLB")},
                          QStringLiteral("select L.MC from BM_WLDW W,BM_DWLB L where W.LB=L.BM and W.BM=?"), {partnerCode(*header)});
    if (name == QLatin1String("HYJB"))
        return LookupText({QStringLiteral("BM_WLDW"), QStringLiteral("BM_HYJB")},
                          QStringLiteral("select J.MC from BM_WLDW W,BM_HYJB J where W.HYJB=J.BM and W.BM=?"), {partnerCode(*header)});
    if (name == QLatin1String("KCSL")) {
        if (!header || !line)
            return std::nullopt;
        // Stock is summed over the rows that share BMBM, CKBM and YPBM. The values must stay in
        // the order in which the placeholders appear. A sum without grouping returns one row even
        // when nothing matches, so LookupText's empty-result branch is not what handles missing
        // stock.
        return LookupText({QStringLiteral("KC_KCDTB")},
                          QStringLiteral("select sum(KCSL) from KC_KCDTB where BMBM=:bmbm and CKBM=:ckbm and YPBM=:ypbm"),
                          {h("BMBM").AsString(), l("CKBM").AsString(), l("YPBM").AsString()});
    }
    if (name == QLatin1String("BZSL_JS") || name == QLatin1String("BZSL_SS") || name == QLatin1String("BZSL_DW")) {
        // The split is worked out afresh for each of the three names, from the line the dataset
        // stands on.
        const PackSplit split = SplitPackQty(MainDb(), *line);
        if (name == QLatin1String("BZSL_JS"))
            return numberText(split.whole);
        if (name == QLatin1String("BZSL_SS"))
            return numberText(split.loose);
        // Whole packs, then loose units with the line's JLDW: 3 and 5 with a unit of 盒 print as
        // 3件5盒.
        return numberText(split.whole) + QStringLiteral("件") + numberText(split.loose) + l("JLDW").AsString();
    }
    if (name == QLatin1String("BZSLHJ")) {
        // Remembered because the loop runs the cursor to the end, while the report is still
        // printing this line.
        const int at = line->RecNo();
        double whole = 0;
        double loose = 0;
        for (line->First(); !line->Eof(); line->Next()) {
            // Whole and loose counts are added separately and loose units are not carried into
            // packs: lines of 1 and 5, then 2 and 8, total 3 whole and 13 loose.
            const PackSplit split = SplitPackQty(MainDb(), *line);
            whole += split.whole;
            loose += split.loose;
        }
        // A position of zero or less means there was no current record to go back to.
        if (at > 0)
            line->SetRecNo(at);
        return QStringLiteral("整件数合计:") + numberText(whole) + QStringLiteral("  散装数合计:") + numberText(loose);
    }
    return std::nullopt;
}

} // namespace

void ResolvePrintVariable(const db::Dataset *header, db::Dataset *line, const QString &name, const QString &title,
                          double amount, QString &value)
{
    // The marker is set first, so it also remains in `value` if resolving throws.
    value = kUnknownPrintVariable;
    const QString upper = name.toUpper();
    // Field names are upper-cased along with the rest, so the comparisons below this point can be
    // exact. The dot alone selects the route; `title` and `amount` matter only to plain names.
    const std::optional<QString> answer = upper.contains(QLatin1Char('.')) ? resolveQualified(header, line, upper)
                                                                          : resolvePlain(header, line, upper, title, amount);
    if (answer)
        value = *answer;
}

report::VariableResolver PrintVariableResolver(const db::Dataset *header, db::Dataset *line, const QString &title,
                                               double amount)
{
    // The title and amount are copied when the resolver is made, so later changes to them are not
    // seen. The datasets are held as pointers and read at each call, which is how line values
    // follow the cursor.
    return [header, line, title, amount](const QString &name) -> std::optional<QString> {
        QString value;
        ResolvePrintVariable(header, line, name, title, amount, value);
        // Turns the marker back into nullopt. Empty text is passed on as an answer and so replaces
        // the engine's value.
        if (value == kUnknownPrintVariable)
            return std::nullopt;
        return value;
    };
}

// ---------------------------------------------------------------------------------------------
// Table printing

namespace {

// Font heights of the table printer are pixels at 96 dpi.
double points(double pixels)
{
    // A point is 1/72 inch, so the factor is 72/96: the 20 pixel title becomes 15 points.
    return pixels * 0.75;
}

// Gives the horizontal part alone; callers combine it with a vertical flag.
Qt::Alignment horizontal(int alignment)
{
    switch (alignment) {
    case 0: return Qt::AlignLeft;
    case 1: return Qt::AlignHCenter;
    default: return Qt::AlignRight;
    }
}

// Sizes are in millimetres and upright, whatever the request says; landscape is applied through
// the page's orientation.
void choosePaper(int code, report::PageSetup &page)
{
    struct Paper
    {
        int code;
        const char *name;
        double width, height;
    };
    static const Paper papers[] = {{9, "A4", 210, 297}, {8, "A3", 297, 420}, {11, "A5", 148, 210},
                                   {13, "B5", 176, 250}, {1, "Letter", 215.9, 279.4}};
    // Starting from the first entry makes A4 the fallback, so it has to stay at the head of the
    // list.
    const Paper *chosen = &papers[0];
    for (const Paper &p : papers)
        if (p.code == code)
            chosen = &p;
    page.sizeName = QString::fromLatin1(chosen->name);
    page.portraitSize = QSizeF(chosen->width, chosen->height);
}

// `pixels` is converted to points here, so callers pass pixel heights. Bold, alignment and borders
// keep their defaults until the caller sets them.
report::ReportObject textObject(const QString &name, const QRectF &rect, const QString &text, const QString &font,
                                double pixels)
{
    report::ReportObject o;
    o.kind = report::ObjectKind::Text;
    o.name = name;
    o.rect = rect;
    o.text = text;
    o.style.fontName = font;
    o.style.size = points(pixels);
    return o;
}

} // namespace

// Works in three stages: measure the columns, build the bands, then run the engine over the
// dataset. It moves the dataset's cursor, so a caller that needs its old position must save it.
report::LaidOutReport LayOutTable(const TablePrintRequest &request, db::Dataset &dataset)
{
    report::ReportTemplate tpl;
    tpl.title = request.title;
    tpl.source = request.title;
    choosePaper(request.paperSize, tpl.page);
    tpl.page.orientation = request.landscape ? report::Orientation::Landscape : report::Orientation::Portrait;
    tpl.page.marginLeft = tpl.page.marginTop = tpl.page.marginRight = tpl.page.marginBottom = 0;
    // Paper, orientation and margins must be set before this, since the content width is derived
    // from them.
    const double width = tpl.page.contentWidth();

    // Secret columns are never printed, shown or not, nor the fields a list keeps for its grid.
    std::vector<const db::Field *> fields;
    for (int i = 0; i < dataset.FieldCount(); ++i)
        if (dataset.Fields(i).Visible() && dataset.Fields(i).Output() && !secretField(dataset.Fields(i)))
            fields.push_back(&dataset.Fields(i));

    // Columns as wide as their title or their widest text (a GBK byte is about 1.9 mm at this
    // size), narrowed together when the paper is too small for them.
    std::vector<double> widths;
    double total = 0;
    for (const db::Field *f : fields) {
        int bytes = text::gbkWidth(f->DisplayLabel());
        // Goes through the whole view for each column, so the cost grows with rows times columns.
        for (int row = 0; row < dataset.RecordCount(); ++row)
            bytes = std::max(bytes, text::gbkWidth(dataset.DisplayTextAt(row, *f)));
        // Text counts for at most 40 bytes, so a column starts no wider than 40 × 1.9 + 2 = 78 mm;
        // 10 bytes give 21 mm. The 2 mm is added once per column.
        const double w = std::min(bytes, 40) * 1.9 + 2;
        widths.push_back(w);
        total += w;
    }
    // Columns are only ever shrunk: a total of 420 mm on 210 mm halves each one, while a narrower
    // table keeps its measured widths. With no fields the total is 0, so no division takes place.
    if (total > width)
        for (double &w : widths)
            w *= width / total;

    report::Band title;
    title.kind = report::BandKind::ReportTitle;
    title.height = 12;
    report::ReportObject titleText = textObject(QStringLiteral("Title"), QRectF(0, 0, width, 12), request.title,
                                                QStringLiteral("黑体"), 20);
    titleText.style.bold = true;
    titleText.style.alignment = horizontal(request.titleAlignment) | Qt::AlignVCenter;
    title.objects.push_back(titleText);
    tpl.bands.push_back(title);

    if (!request.pageHeader.isEmpty()) {
        report::Band header;
        header.kind = report::BandKind::PageHeader;
        header.height = 7;
        report::ReportObject o = textObject(QStringLiteral("PageHeader"), QRectF(0, 0, width, 7), request.pageHeader,
                                            QStringLiteral("宋体"), 14);
        o.style.alignment = horizontal(request.headerAlignment) | Qt::AlignVCenter;
        header.objects.push_back(o);
        tpl.bands.push_back(header);
    }

    report::Band columns;
    columns.kind = report::BandKind::ColumnHeader;
    columns.height = 7;
    report::Band rows;
    rows.kind = report::BandKind::MasterData;
    rows.height = 6;
    // This name must match the one in the cell expressions and the one registered with the engine,
    // or the rows would not find their data.
    rows.dataset = QStringLiteral("DATA");
    // Left edge of the current column. Title and cell use the same edge and width, which keeps
    // their borders in line.
    double x = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const db::Field &f = *fields[i];
        report::ReportObject head = textObject(QStringLiteral("Column_") + f.Name(), QRectF(x, 0, widths[i], 7),
                                               f.DisplayLabel(), QStringLiteral("宋体"), 14);
        head.borders = report::Borders::all();
        head.style.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
        columns.objects.push_back(head);

        report::ReportObject cell = textObject(QStringLiteral("Cell_") + f.Name(), QRectF(x, 0, widths[i], 6),
                                               QStringLiteral("[DATA.\"%1\"]").arg(f.Name()), QStringLiteral("宋体"), 14);
        cell.borders = report::Borders::all();
        // Only Float and Integer fields align right; other types, dates included, align left.
        const bool numeric = f.DataType() == db::FieldType::Float || f.DataType() == db::FieldType::Integer;
        cell.style.alignment = (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        rows.objects.push_back(cell);
        x += widths[i];
    }
    tpl.bands.push_back(columns);
    tpl.bands.push_back(rows);

    report::Band footer;
    footer.kind = report::BandKind::PageFooter;
    footer.height = 7;
    const QString pageText = QStringLiteral("第[PAGE#]页");
    report::ReportObject footerText = textObject(
        QStringLiteral("PageFooter"), QRectF(0, 0, width, 7),
        request.pageFooter.isEmpty() ? pageText : request.pageFooter + QStringLiteral("    ") + pageText,
        QStringLiteral("Arial"), 13);
    footer.objects.push_back(footerText);
    tpl.bands.push_back(footer);

    // Rewound before the layout so the rows start at the first record wherever the caller left the
    // cursor.
    dataset.First();
    // The template is moved into the engine, so `tpl` must not be used after this.
    report::ReportEngine engine(std::move(tpl));
    // Registered by address: the engine reads the caller's dataset directly during layout.
    engine.registerDataset(QStringLiteral("DATA"), &dataset);
    engine.setRowsPerPage(0);
    engine.setCopies(1);
    report::LaidOutReport laidOut = engine.layout();
    dataset.First();
    return laidOut;
}

void PageSubtotal::addLine(int lineNo, bool first, double amount)
{
    m_running = first ? amount : m_running + amount;
    const bool last = lineNo >= m_lines;
    // The constructor replaces a row count of zero or less with 7, so the remainder is always
    // defined. The second test publishes a final page that is not full.
    if (lineNo % m_rows == 0 || last) {
        m_published = m_running;
        // After the last line the run is kept; the next pass clears it by passing `first`.
        if (!last)
            m_running = 0;
    }
}

QString PageSubtotal::text() const
{
    // Rounded half away from zero before formatting, so the two-decimal output does not decide the
    // rounding; 12.5 prints as 12.50.
    return QString::number(roundHalfAway(m_published, 2), 'f', 2);
}

ReportOutput ShowOrPrintReport(const report::LaidOutReport &report, bool preview, QWidget *parent)
{
    // Declared ahead of the dialog so that it is destroyed after it, as the preview works on this
    // printer.
    QPrinter printer;
    // Without any printer installed the preview stands in: it prints to a file or to a printer
    // added later.
    if (preview || QPrinterInfo::availablePrinters().isEmpty()) {
        std::unique_ptr<QPrintPreviewDialog> dialog = report::createPreview(report, printer, parent);
        dialog->setObjectName(QStringLiteral("PrintPreview"));
        ui::runModal(*dialog);
        // Says only that the preview was shown; whether the user printed from it is not reported.
        return ReportOutput::Previewed;
    }
    QString error;
    if (!report::printReport(report, printer, &error)) {
        ShowMsgBox(parent, error, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return ReportOutput::Failed;
    }
    return ReportOutput::Printed;
}

void PrintDataSet(const QString &title, const QString &pageHeader, const QString &pageFooter, db::Dataset &dataset,
                  int paperSize, bool landscape, int titleAlignment, int headerAlignment, QWidget *parent)
{
    // Declared outside the try block because the preview needs it until the modal dialog has
    // closed.
    report::LaidOutReport laidOut;
    try {
        // The values fill TablePrintRequest by position, so their order must follow its fields;
        // swapping the two alignments or two of the texts would still compile.
        laidOut = LayOutTable({title, pageHeader, pageFooter, paperSize, landscape, titleAlignment, headerAlignment},
                              dataset);
    } catch (const std::exception &e) {
        // A failed layout ends here with the message, before a printer or dialog is created.
        ShowMsgBox(parent, QString::fromUtf8(e.what()), QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
        return;
    }
    QPrinter printer;
    std::unique_ptr<QPrintPreviewDialog> dialog = report::createPreview(laidOut, printer, parent);
    dialog->setObjectName(QStringLiteral("PrintDataSetPreview"));
    ui::runModal(*dialog);
}

} // namespace lumora::core
