#pragma once

#include "gsp/frame/register.h"

class QTimeEdit;

// The store's pharmacists and the record of their arrivals at and departures from the post.
namespace lumora::gsp {

RegisterDef PharmacistRegister();
RegisterDef OnDutyRegister();

// A pharmacist: a certificate valid a year from the business date for a new one.
class PharmacistDialog : public RegisterDialog
{
    Q_OBJECT

public:
    PharmacistDialog(QWidget *owner, db::Dataset *rows);
};

// An on-duty event: the name chosen from the pharmacists copies their sex, age and ID number;
// the date picker and a time picker beside it make the moment of service.
class OnDutyDialog : public RegisterDialog
{
    Q_OBJECT

public:
    OnDutyDialog(QWidget *owner, db::Dataset *rows);

    QTimeEdit *TimeEdit() const { return m_time; }

protected:
    bool checkRecord() override;

private:
    void loaded();
    void copyPharmacist();

    QTimeEdit *m_time = nullptr;
};

// "药师信息表".
class TFormGSP_YSXX_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YSXX_List(QWidget *owner = nullptr) : RegisterWindow(owner, PharmacistRegister()) {}

protected:
    void runEntry(db::Dataset *rows) override;
};

// "药师在岗服务记录".
class TFormGSP_YSZGFWJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YSZGFWJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, OnDutyRegister()) {}

protected:
    void runEntry(db::Dataset *rows) override;
};

} // namespace lumora::gsp
