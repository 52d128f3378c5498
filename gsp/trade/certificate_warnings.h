#pragma once

#include "forms/lists/list_window.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class QCheckBox;
class QCloseEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::db {
class Connection;
}

// The partner and department certificates about to expire or expired.
namespace lumora::gsp {

// One certificate column a warning tests: its table, column and kind name.
struct CertificateColumn
{
    QString table;
    QString column;
    QString kind;
};
// The partner certificates, supplier approvals first, then buyer qualifications, each in the
// window's kind order.
const QList<CertificateColumn> &PartnerCertificateColumns();
const QList<CertificateColumn> &DepartmentCertificateColumns();

enum class CertificateView { NotExpired, Expired };

// Whether a validity text is listed in the view: it is listed by the date it reads as (any form
// the dialogs accept); "长期", "-", empty and text that is no date never are. Not expired: from
// today on and before today + days (no limit without days); expired: before today.
bool CertificateListed(const QString &validity, CertificateView view, const QDate &today, std::optional<int> days);

// Rows BM, MC, DZ, DH, LXR, ZJLX, ZJXQ: one per listed certificate, grouped by table and kind,
// each group in code order.
QList<QVariantMap> PartnerCertificateWarnings(db::Connection &connection, CertificateView view, const QDate &today,
                                              std::optional<int> days);
// The enabled departments' three licences; LXR is the quality manager ZLFZR.
QList<QVariantMap> DepartmentCertificateWarnings(db::Connection &connection, CertificateView view,
                                                 const QDate &today, std::optional<int> days);

// The days a warning window's box reads as: text that is not a whole number is 0.
int WarningDays(const QString &text);

// The filter panel, the days kept in [Public] and the table column editor of both windows.
class CertificateWarningWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~CertificateWarningWindow() override;

    QRadioButton *rbValid = nullptr;
    QRadioButton *rbExpired = nullptr;
    QCheckBox *cbLimit = nullptr; // 限制离过期天数<=; unticked lifts the day limit
    QLineEdit *edDays = nullptr;
    QPushButton *tbBL = nullptr;

    void tbHZClick() override;
    void tbBLClick();

protected:
    CertificateWarningWindow(QWidget *owner, forms::ListWindowDef def, const QString &daysKey,
                             const QString &validCaption, const QString &expiredCaption);
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_daysKey;
};

// "企业证件过期提预警".
class TFormGSP_ZJGQTX_QY : public CertificateWarningWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZJGQTX_QY(QWidget *owner = nullptr);
};

// "部门证件过期提预警".
class TFormGSP_ZJGQTX_BM : public CertificateWarningWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZJGQTX_BM(QWidget *owner = nullptr);
};

} // namespace lumora::gsp
