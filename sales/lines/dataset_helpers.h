#pragma once

// Small dataset helpers the sales rules share.

#include "core/figures/rounding.h"
#include "platform/db/dataset.h"

namespace lumora::sales::detail {

inline QString text(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsString();
}

inline double number(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsFloat();
}

inline bool flag(const db::Dataset &ds, const char *field)
{
    return text(ds, field).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

// Writes a figure only when it changes, so an unchanged row stays unmodified.
inline void setFigure(db::Dataset &ds, const char *field, double value, int decimals = 4)
{
    db::Field &f = ds.FieldByName(QLatin1String(field));
    if (!f.IsNull() && core::sameValue(f.AsFloat(), value, decimals))
        return;
    f.SetAsFloat(value);
}

inline void clearField(db::Dataset &ds, const char *field)
{
    db::Field &f = ds.FieldByName(QLatin1String(field));
    if (!f.IsNull())
        f.Clear();
}

inline void postIfEditing(db::Dataset &ds)
{
    if (ds.State() != db::DatasetState::Browse)
        ds.Post();
}

// The cursor goes back where it was, also when a step throws.
class KeepRecNo
{
public:
    explicit KeepRecNo(db::Dataset &ds) : m_ds(ds), m_recNo(ds.RecNo()) {}
    ~KeepRecNo()
    {
        if (m_ds.Active() && m_recNo >= 1 && m_recNo <= m_ds.RecordCount())
            m_ds.SetRecNo(m_recNo);
    }
    KeepRecNo(const KeepRecNo &) = delete;
    KeepRecNo &operator=(const KeepRecNo &) = delete;

private:
    db::Dataset &m_ds;
    int m_recNo;
};

} // namespace lumora::sales::detail
