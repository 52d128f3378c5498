#pragma once

#include "platform/db/dataset.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <vector>

namespace lumora::report::testing {

struct Column
{
    const char *name;
    db::FieldType type;
    int scale = 0;
};

// A memory dataset with the columns given and one row per list of values, positioned first.
inline std::unique_ptr<db::Dataset> memoryDataset(std::initializer_list<Column> columns,
                                                  const std::vector<std::vector<QVariant>> &rows)
{
    auto ds = std::make_unique<db::Dataset>();
    for (const Column &c : columns)
        ds->AddField(QString::fromLatin1(c.name), c.type, 0, c.scale);
    ds->CreateDataSet();
    for (const auto &row : rows) {
        ds->Append();
        for (int i = 0; i < int(row.size()); ++i)
            ds->Fields(i).SetValue(row[i]);
        ds->Post();
    }
    ds->First();
    return ds;
}

// Lines of goods: YPMC, JE (2 decimals), LB; JE of line n is n.
inline std::unique_ptr<db::Dataset> numberedLines(int count)
{
    std::vector<std::vector<QVariant>> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({QStringLiteral("药品%1").arg(i), double(i), QStringLiteral("A")});
    return memoryDataset({{"YPMC", db::FieldType::String}, {"JE", db::FieldType::Float, 2}, {"LB", db::FieldType::String}},
                         rows);
}

// A template from its page attributes and the XML of its bands.
inline ReportTemplate makeTemplate(const QString &pageAttributes, const QString &bands)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LumoraReport version=\"1\" "
                                       "title=\"测试\">\n<Page %1/>\n%2\n</LumoraReport>\n")
                            .arg(pageAttributes, bands);
    return ReportTemplate::fromBytes(xml.toUtf8(), QStringLiteral("test.frf"));
}

inline QStringList textsOn(const LaidOutPage &page, const QString &name)
{
    QStringList texts;
    for (const PlacedItem *item : page.findAll(name))
        texts << item->text;
    return texts;
}

// The texts of one named object on every page, page by page.
inline std::vector<QStringList> textsOf(const LaidOutReport &report, const QString &name)
{
    std::vector<QStringList> out;
    for (const LaidOutPage &page : report.pages)
        out.push_back(textsOn(page, name));
    return out;
}

} // namespace lumora::report::testing
