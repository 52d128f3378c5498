#pragma once

#include "gsp/frame/register.h"

class QDateEdit;

// Drug recalls announced by a recalling enterprise, and drugs retrieved after their sale.
namespace lumora::gsp {

RegisterDef RecallRegister();
RegisterDef RetrievalRegister();

// The entry dialog of both: the batch's expiry has a picker of its own beside the record's date.
class RecallDialog : public RegisterDialog
{
    Q_OBJECT

public:
    RecallDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows);

    QDateEdit *ExpiryEdit() const { return m_expiry; }

protected:
    bool checkRecord() override;

private:
    void loaded();
    void storeExpiry();

    QDateEdit *m_expiry = nullptr;
};

class RecallWindow : public RegisterWindow
{
    Q_OBJECT

public:
    using RegisterWindow::RegisterWindow;

protected:
    void runEntry(db::Dataset *rows) override;
};

// "药品召回记录".
class TFormGSP_YPZHJL_List : public RecallWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPZHJL_List(QWidget *owner = nullptr) : RecallWindow(owner, RecallRegister()) {}
};

// "药品追回记录".
class TFormGSP_YPZHJL2_List : public RecallWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPZHJL2_List(QWidget *owner = nullptr) : RecallWindow(owner, RetrievalRegister()) {}
};

} // namespace lumora::gsp
