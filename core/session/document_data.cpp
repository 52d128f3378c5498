#include "core/session/document_data.h"

#include "core/session/data_module.h"
#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "schema/catalog.h"

namespace lumora::core {

namespace {

// Closes a scratch query whatever happens, so it holds nothing after the routine returns.
struct ClosesOnExit
{
    db::Dataset &dataset;
    ~ClosesOnExit() { dataset.Close(); }
};

} // namespace

bool HasPendingChanges(db::Dataset &dataset)
{
    if (!dataset.Active())
        return false;
    const db::DatasetState state = dataset.State();
    if (!dataset.CachedUpdates())
        return state == db::DatasetState::Insert || (state == db::DatasetState::Edit && dataset.Modified());
    if (state == db::DatasetState::Edit || state == db::DatasetState::Insert)
        dataset.Post();
    return dataset.UpdatesPending();
}

void FillDocumentSummary(const QString &kind, db::Dataset &header, const QString &source)
{
    // A document on a connection of its own (a posting on another thread) reads there.
    db::Connection *own = header.GetConnection();
    if (!own && (!FormDM || !FormDM->MainConnection))
        throw db::DbError(QStringLiteral("数据库未连接"));
    db::Dataset local(own);
    db::Dataset &q = own ? local : FormDM->SQL_DM_1;
    ClosesOnExit closes{q};
    q.Close();
    q.SetSQL(QStringLiteral("select FullName from GG_PZ where ")
             + (own ? own : FormDM->MainConnection.get())->dialect().likeTest(QStringLiteral("ShortName"))
             + QStringLiteral(" order by ShortName"));
    // The kind itself sorts before its variants ("XTD" before "XTD_POS").
    q.SetParams({db::LikePrefix(kind)});
    q.Open();
    if (q.IsEmpty())
        return;
    const QString name = q.FieldByName(QStringLiteral("FullName")).AsString().remove(QStringLiteral("单"));
    db::Field &summary = header.FieldByName(QStringLiteral("ZY"));
    // A long drug name makes the summary wider than its column, which PostgreSQL refuses.
    int width = summary.Size();
    if (const schema::Table *table = schema::catalog().find(kind + QStringLiteral("_ZB")))
        if (const schema::Column *column = table->column(QStringLiteral("ZY")); column && column->width > 0)
            width = column->width;
    QString text = source.isEmpty() ? name : name + QLatin1Char('[') + source + QLatin1Char(']');
    if (width > 0 && text.size() > width)
        text.truncate(width);
    // The same summary again leaves the header unchanged, so that a stored document has nothing to
    // write before its audit.
    if (!summary.IsNull() && summary.AsString() == text)
        return;
    if (header.State() == db::DatasetState::Browse)
        header.Edit();
    summary.SetAsString(text);
}

} // namespace lumora::core
