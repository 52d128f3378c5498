/*
 * Holds the program's list of document kinds and answers what follows from a kind's settings, such
 * as its header fields and whether only the review form audits it. Registration and lookup go
 * through one case-insensitive search over one shared container, so a code typed in any case
 * reaches the same entry. Callers get pointers into that container, not copies.
 */
#include "forms/documents/kinds.h"

#include "core/session/session.h"

#include <deque>

namespace lumora::documents {

namespace {

// A deque keeps the addresses FindDocumentKind hands out while kinds are added.
std::deque<DocumentKind> &registry()
{
    // Built on the first call, so a registration made during static initialisation in another
    // source still finds it ready.
    static std::deque<DocumentKind> kinds;
    return kinds;
}

DocumentKind *find(const QString &kind)
{
    for (DocumentKind &k : registry())
        if (k.kind.compare(kind, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

} // namespace

QString DocumentKind::departmentColumn() const
{
    return header == HeaderSection::Transfer ? QStringLiteral("DCBMBM") : QStringLiteral("BMBM");
}

QList<HeaderPlace> DocumentKind::headerPlaces() const
{
    switch (header) {
    case HeaderSection::Partner: {
        QList<HeaderPlace> places;
        // An empty label alone drops the partner from the places; partnerKind is not consulted.
        if (!partnerLabel.isEmpty())
            places << HeaderPlace{QStringLiteral("DWBM"), QStringLiteral("DWMC"), partnerLabel};
        places << HeaderPlace{QStringLiteral("BMBM"), QStringLiteral("BMMC"), QStringLiteral("部门")};
        return places;
    }
    case HeaderSection::DepartmentWarehouse: {
        QList<HeaderPlace> places;
        if (!partnerLabel.isEmpty())
            places << HeaderPlace{QStringLiteral("DWBM"), QStringLiteral("DWMC"), partnerLabel};
        places << HeaderPlace{QStringLiteral("BMBM"), QStringLiteral("BMMC"), QStringLiteral("部门")}
               << HeaderPlace{QStringLiteral("CKBM"), QStringLiteral("CKMC"), QStringLiteral("仓库")};
        return places;
    }
    case HeaderSection::Department:
        return {{QStringLiteral("BMBM"), QStringLiteral("BMMC"), QStringLiteral("部门")}};
    case HeaderSection::None:
        return {};
    case HeaderSection::Transfer:
        return {{QStringLiteral("DCBMBM"), QStringLiteral("DCBMMC"), QStringLiteral("调出部门")},
                {QStringLiteral("DCCKBM"), QStringLiteral("DCCKMC"), QStringLiteral("调出仓库")},
                {QStringLiteral("DRBMBM"), QStringLiteral("DRBMMC"), QStringLiteral("调入部门")},
                {QStringLiteral("DRCKBM"), QStringLiteral("DRCKMC"), QStringLiteral("调入仓库")}};
    }
    return {};
}

void RegisterDocumentKind(const DocumentKind &kind)
{
    // Overwriting in place means holders of the pointer see the new description at once, and the
    // kind keeps its position in DocumentKinds.
    if (DocumentKind *known = find(kind.kind))
        *known = kind;
    else
        registry().push_back(kind);
}

const DocumentKind *FindDocumentKind(const QString &kind)
{
    return find(kind);
}

QList<const DocumentKind *> DocumentKinds()
{
    QList<const DocumentKind *> kinds;
    for (const DocumentKind &k : registry())
        kinds << &k;
    return kinds;
}

bool DocumentKind::auditsOnlyInReview() const
{
    if (!auditOnlyInReview)
        return false;
    // A given reviewOnlyWhen replaces StrictGspFlow instead of adding to it. Either is read on
    // every call, so a changed setting counts without registering again.
    return reviewOnlyWhen ? reviewOnlyWhen() : core::Settings().StrictGspFlow;
}

QString HeaderTableOf(const QString &kind)
{
    const DocumentKind *found = FindDocumentKind(kind);
    // A registered kind answers in its registered spelling: "rkd" gives "RKD_ZB" if registered as
    // "RKD" without a table. An unknown code keeps the caller's spelling.
    return found ? found->headerTable() : kind + QStringLiteral("_ZB");
}

} // namespace lumora::documents
