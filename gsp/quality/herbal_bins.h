#pragma once

#include "gsp/frame/register.h"

// The herbal-piece bins: each filling and each clearing of a dispensing bin, done by one worker
// and verified by a second.
namespace lumora::gsp {

RegisterDef BinFillingRegister();
RegisterDef BinClearingRegister();

// The entry dialog of both: the workers offered are the employees of the record's department,
// and the date stays the business date (or the stored one) while bill dates are locked.
class HerbalBinDialog : public RegisterDialog
{
    Q_OBJECT

public:
    HerbalBinDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows);

private:
    void attach();
    void offerWorkers();

    QStringList m_workers;
    db::Dataset m_employees;
};

class HerbalBinWindow : public RegisterWindow
{
    Q_OBJECT

public:
    using RegisterWindow::RegisterWindow;

protected:
    void runEntry(db::Dataset *rows) override;
};

// "中药饮片装斗复核记录".
class TFormGSP_ZYYPZDFHJL_List : public HerbalBinWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZYYPZDFHJL_List(QWidget *owner = nullptr) : HerbalBinWindow(owner, BinFillingRegister()) {}
};

// "中药饮片清斗复核记录".
class TFormGSP_ZYYPQDFHJL_List : public HerbalBinWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZYYPQDFHJL_List(QWidget *owner = nullptr) : HerbalBinWindow(owner, BinClearingRegister()) {}
};

} // namespace lumora::gsp
