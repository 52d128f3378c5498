#pragma once

// The four proposals of the purchase order's 智能订货: from stock limits, from a sales model,
// from the sales of the last days and from audited replenishment slips. Each reads the
// database only and returns one row per drug with its suggested quantity and price.

#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
} // namespace lumora::db

namespace lumora::purchasing {

// One proposed drug. The generator's own figures stay 0 where it has none.
struct ProposedRow
{
    QString YPBM, YPTM, YPMC, YPGG, JXMC, CDMC, SCCJ, PZWH, DWBM, DWMC, JLDW, CB;
    int YXQX = 0;
    double MJSL = 0;
    // stock limits
    double MAXSL = 0, MINSL = 0, KCSL = 0;
    // model
    double XSDHSL = 0, XSCKSL = 0, SJKCSL = 0, CGDHSL = 0;
    double DHSL = 0; // 建议订货|数量
    double DHDJ = 0; // 建议订货|单价: the tracked price when above 0, else the purchase price
    double PFJ = 0, LSJ = 0, HYJ = 0, RT = 0;
};

// What every dialog passes: the order's supplier (it limits the drugs under
// LimitDrugsBySupplier), the department ("%" or empty for 全部: the operator's data scope;
// otherwise that department and every one whose code begins with it) and the category
// ("%" or empty for 全部).
struct GeneratorScope
{
    QString supplier;
    QString department = QStringLiteral("%");
    QString category;
};

QList<ProposedRow> GenerateFromStockLimits(const db::Connection &c, const GeneratorScope &scope);

struct ModelInputs
{
    GeneratorScope scope;
    QDate from, to;
    QString coefficient; // as typed; anything that is not a number counts 0
};
// (sales orders + sales slips of the period) x coefficient, rounded to QtyDecimals, less stock
// and open purchase orders; only drugs with a positive result, by code.
QList<ProposedRow> GenerateFromModel(const db::Connection &c, const ModelInputs &in);

struct SalesInputs
{
    GeneratorScope scope;
    QString days = QStringLiteral("30");
    QString ceiling; // empty: no ceiling
};
// Corrects the texts as the dialog shows them: days that are not a number become "30", a
// ceiling that is not a number is emptied.
void NormaliseSalesInputs(SalesInputs &in);
// The quantities sold on audited sales slips from `days` days ago up to today, of lines that
// post stock; with a ceiling, only drugs whose stock in the departments is below it.
QList<ProposedRow> GenerateFromSales(const db::Connection &c, SalesInputs in);

struct ReplenishmentInputs
{
    GeneratorScope scope; // the category is not used
    QDate from, to;
    // true: every requesting department's request counts in full unless its own stock covers
    // it; false: all requests together less the chosen department's stock.
    bool perRequester = true;
};
QList<ProposedRow> GenerateFromReplenishment(const db::Connection &c, const ReplenishmentInputs &in);

// The dialogs' remembered inputs, Default.ini section [DHD].
struct GeneratorSettings
{
    QString XS = QStringLiteral("0.75"); // model coefficient
    QString Days2 = QStringLiteral("30"); // days of the sales generator
    QString KCSL;                         // stock ceiling of the sales generator
};
GeneratorSettings ReadGeneratorSettings();
void WriteGeneratorSettings(const GeneratorSettings &s);

} // namespace lumora::purchasing
