#pragma once

#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

// How one unit of a whole drug splits into loose drugs (YP_SPLIT), without a window: the rows'
// check, which fills empty cost shares, and their store.
namespace lumora::inventory {

struct SplitShare
{
    QString looseDrug; // SPLIT_YPBM
    double quantity = 0; // SPLIT_NUM, loose units per whole unit
    double share = 0;    // CBBL, percent of the whole unit's cost; 0 is filled by the check
    // Copied from the loose drug when it was chosen: MC, GG, JXMC, CDMC, SCCJ, JLDW.
    QString name, strength, form, origin, maker, unit;
};

struct SplitCheck
{
    QString refusal; // empty when the rows may be stored
    int row = -1;    // the row the refusal is about, from 0; -1 for the whole definition
};

// Walks the rows from the first: a row needs a loose drug ("药品编码", named when both are
// missing) and a quantity above 0 ("数量"), may not repeat an earlier loose drug nor be the whole
// drug itself. An empty share, while the running total is below 100, takes 100 / n (two places,
// half away from zero), the last row what is left to 100. The shares, summed in hundredths, must
// make 100 ("[分摊成本比例]的合计不等于100！"); no rows pass. Shares filled before a refused row
// stay filled.
SplitCheck CheckSplitDefinition(const QString &wholeDrug, QList<SplitShare> &rows);

// The stored rows of the whole drug, in the one order every reader takes (SPLIT_YPBM).
QList<SplitShare> LoadSplitDefinition(db::Connection &connection, const QString &wholeDrug);

// Replaces the whole drug's rows in one transaction; the rows must have passed the check.
void SaveSplitDefinition(db::Connection &connection, const QString &wholeDrug, const QList<SplitShare> &rows);

} // namespace lumora::inventory
