#pragma once

#include "gsp/frame/register.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace lumora::db {
class Connection;
}

// Master-data change requests: an operator names one field of one drug, partner or approval row
// with its new content; an approver agrees, which writes exactly that field, or refuses.
// Requests about business documents are only recorded.
namespace lumora::gsp {

// A kind of request: its radio caption, where its code is looked up and, for the master kinds,
// the table whose catalogue offers the items and whose row of `keyColumn` = BM agreement writes.
struct ChangeKind
{
    QString kind;    // LX
    QString caption; // of the radio button
    QString table;   // empty for 业务数据
    QString keyColumn;
    bool drug = false;  // looked up in BM_YP, else BM_WLDW
    QString notFound;   // the look-up's message when nothing matches
};

// In the dialog's order; the last is 业务数据.
const QList<ChangeKind> &ChangeKinds();
// 业务数据's document kinds in their list's order with their header tables.
const QList<std::pair<QString, QString>> &ChangeDocumentKinds();

// Whether agreement may write the column: declared on the table and no key, picture, posted
// figure (a partner's balances and member figures) nor an approval's opinion, signature or audit.
bool ChangeableColumn(const QString &table, const QString &column);
// The catalogue descriptions of the table's changeable columns, by XH.
QStringList ChangeItems(db::Connection &connection, const QString &table);
// The changeable column an item describes on the kind's table; empty when there is none.
QString ChangeColumn(db::Connection &connection, const QString &kind, const QString &item);
// "变更项目[item]不能通过数据修改申请修改！"
QString UnchangeableItemMessage(const QString &item);

// Agrees the pending request: it turns "同意" by a conditional update, then the one field is
// written, in one transaction. Returns why it was refused (nothing written), empty when done;
// a database failure throws after the rollback.
QString AgreeChangeRequest(db::Connection &connection, qint64 id, const QString &approver, const QDateTime &at);
// Refuses the pending request, conditionally alike.
QString RefuseChangeRequest(db::Connection &connection, qint64 id, const QString &approver, const QDateTime &at);

RegisterDef ChangeRequestRegister();
RegisterDef ChangeApprovalRegister();

// "数据修改申请".
class TFormGSP_SJXGJL_Add : public RegisterDialog
{
    Q_OBJECT

public:
    TFormGSP_SJXGJL_Add(QWidget *owner, const RegisterDef &def, db::Dataset *rows);

    int Kind() const { return m_kind; }
    QRadioButton *KindButton(int kind) const { return m_kinds.value(kind).radio; }
    // The code edit (业务数据: the number), the name (the document date) and the item combo (the
    // document kinds) of a kind.
    QLineEdit *CodeEdit(int kind) const { return m_kinds.value(kind).code; }
    QLineEdit *NameEdit(int kind) const { return m_kinds.value(kind).name; }
    QComboBox *ItemBox(int kind) const { return m_kinds.value(kind).item; }
    QPushButton *ChoiceButton(int kind) const { return m_kinds.value(kind).choice; }
    QCheckBox *HistoryBox() const { return m_history; }

    // A kind chosen; by the operator it clears code, name and item.
    void ChooseKind(int kind, bool byOperator);
    // The text in the chosen kind's code edit looked up: typed (the wider search) or chosen.
    void LookUp(const QString &text, bool typed);
    void btChoiceClick();

protected:
    bool checkRecord() override;
    void writeRecord() override;

private:
    struct KindControls
    {
        QRadioButton *radio = nullptr;
        QLineEdit *code = nullptr;
        QLineEdit *name = nullptr;
        QComboBox *item = nullptr;
        QPushButton *choice = nullptr;
    };

    void loaded();
    void showKind();
    void setText(const char *field, const QString &value);

    QList<KindControls> m_kinds;
    QCheckBox *m_history = nullptr;
    int m_kind = 0;
    bool m_showing = false;
};

// "数据修改记录".
class TFormGSP_SJXGJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SJXGJL_List(QWidget *owner = nullptr);

    // 0 同意, 1 不同意, 2 全部.
    QRadioButton *OpinionButton(int index) const { return m_opinions.value(index); }
    void tbHZClick() override;

protected:
    void runEntry(db::Dataset *rows) override;

private:
    QList<QRadioButton *> m_opinions;
};

// "数据修改审批": the pending requests, agreed or refused here.
class TFormGSP_SJXGJL_Audit : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_SJXGJL_Audit(QWidget *owner = nullptr);

    QPushButton *AgreeButton() const { return m_agree; }
    QPushButton *RefuseButton() const { return m_refuse; }
    void btAgreeClick();
    void btRefuseClick();

private:
    void decide(bool agree);

    QPushButton *m_agree = nullptr, *m_refuse = nullptr;
};

} // namespace lumora::gsp
