#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::sales {

// A top drug category (BM_YPLB with FL "*"), in code order.
struct TopCategory
{
    QString code, name;
};
QList<TopCategory> TopDrugCategories(const db::Connection &connection);

// What the slip's own print variables read.
struct SlipPrintSources
{
    const db::Dataset *header = nullptr;     // XSD_ZB
    const db::Dataset *lines = nullptr;      // XSD_MX, on the line being printed
    const db::Dataset *settlement = nullptr; // XSD_JS
    const db::Dataset *insurance = nullptr;  // YB_JSXX of the slip
    QString memberCard;                      // a card read on the slip, if any
};

// The slip's own print variables (any letter case): "BDZ" the amount of the lines that may not be
// discounted and "KDZ" the rest of ZJE; "HYKH" the member card; "SFXM…" the amounts by top
// category ("…#JE" one padded row each, "…#HH" names a row each, else names in a row); "HJ#code"
// the amount of the drugs whose category begins with the code; "JSFS#method" the amount of that
// settlement row; "YB#FL" the insurance class of the current line's drug, "YB#GRZHXFQYE" the
// insurance account's balance before the sale and "YB#column" a column of the slip's insurance record. Every other name: none.
std::optional<QString> SlipPrintVariable(const db::Connection &connection, const SlipPrintSources &sources,
                                         const QString &name);

} // namespace lumora::sales
